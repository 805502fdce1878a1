// The raw video import dialog on raw files generated with ffmpeg: the built-in lists, the
// description going to the dialog's decoder with its preview frame, frame count and
// duration, refused values, the description remembered per file, and the whole road
// through the input panel (dialog, OK, a decode pipe of the described pictures).

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRadioButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kx_read_file.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "project/inputfile.h"
#include "project/project.h"
#include "qpreviewframe.h"
#include "rawimport.h"
#include "transcoder/transcodermain.h"
#include "ui_rawimport.h"
#include "kx_input_wait.h"

namespace {

class RawEnvironment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    // The project is created once for the whole program, so files opened by one test can still be
    // in it when the next starts.
    void prepare() override { app->createProject(); }
};

// The environment is registered during static initialisation, before the tests run. Googletest
// takes ownership of it, so the pointer must not be deleted here.
RawEnvironment* env = static_cast<RawEnvironment*>(::testing::AddGlobalTestEnvironment(new RawEnvironment));

// ---- media

const uint32_t kI420 = 0x30323449u;
// A FOURCC keeps its first letter in the lowest byte: 55 59 56 59 read upwards from there spells
// UYVY.
const uint32_t kUYVY = 0x59565955u;
const uint32_t kBGR4 = 0x34524742u;

// A raw file: its picture format and, per plane, bytes per line and lines.
struct RawFile {
    std::string path;
    uint32_t fourcc;
    int width;
    int height;
    int frames;
    int offset; // bytes before the first picture
    // The first number is bytes, not pixels: a UYVY line of 96 pixels is 192 bytes.
    std::vector<std::pair<int, int>> planes;

    // The sum covers one picture without the header. For I420 at 176x144 it is 25344 + 6336 + 6336
    // = 38016.
    int frameBytes() const
    {
        int n = 0;
        for (auto [w, h] : planes)
            n += w * h;
        return n;
    }
};

// The rawvideo output places the pictures directly one after another with no header, so picture n
// begins at n times the picture size.
std::string rawFile(const char* name, const char* pixFmt, int w, int h, int frames)
{
    return kxfix::make(name, {"-f", "lavfi", "-i", "testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25",
                              "-frames:v", std::to_string(frames), "-pix_fmt", pixFmt, "-f", "rawvideo"});
}

RawFile i420()
{
    return {kxfix::rawI420(), kI420, 176, 144, 10, 0, {{176, 144}, {88, 72}, {88, 72}}};
}

RawFile uyvy()
{
    return {rawFile("uyvy96x64.raw", "uyvy422", 96, 64, 4), kUYVY, 96, 64, 4, 0, {{192, 64}}};
}

RawFile bgra()
{
    // Four bytes a pixel make a line of 64 pixels 256 bytes long, in a single plane.
    return {rawFile("bgra64x64.rgb", "bgra", 64, 64, 3), kBGR4, 64, 64, 3, 0, {{256, 64}}};
}

// 24-bit BGR, described as the FOURCC given.
RawFile bgr24(uint32_t fourcc)
{
    // A line is 64 x 3 = 192 bytes, already a multiple of 4. Padding lines to four bytes would
    // change nothing, so the same file suits both 24-bit descriptions.
    return {rawFile("bgr64x64.rgb", "bgr24", 64, 64, 2), fourcc, 64, 64, 2, 0, {{192, 64}}};
}

// Three I420 64x64 pictures behind a header of 100 bytes.
RawFile withHeader()
{
    const std::string src = rawFile("i420-64x64.yuv", "yuv420p", 64, 64, 3);
    const std::string out = kxfix::path("header.yuv");
    // The file is built once and then reused. Its size is 100 + 3 x 6144 = 18532 bytes.
    if (!QFileInfo::exists(QString::fromStdString(out))) {
        std::vector<uint8_t> bytes(100, 0x5a);
        const std::vector<uint8_t> pics = kxfix::wholeFileBytes(src);
        bytes.insert(bytes.end(), pics.begin(), pics.end());
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return {out, kI420, 64, 64, 3, 100, {{64, 64}, {32, 32}, {32, 32}}};
}

// A copy of a raw file under another name (a file of its own for the remembered settings).
RawFile copyOf(RawFile f, const char* name)
{
    const std::string dst = kxfix::path(name);
    // QFile::copy refuses to overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(QString::fromStdString(dst));
    QFile::copy(QString::fromStdString(f.path), QString::fromStdString(dst));
    f.path = dst;
    return f;
}

// The bytes of picture n as the file holds them (flipped: lines of each plane bottom up).
std::vector<uint8_t> expectedPicture(const RawFile& f, int n, bool flipped = false)
{
    const std::vector<uint8_t> all = kxfix::wholeFileBytes(f.path);
    std::vector<uint8_t> out;
    // The start is computed as size_t from the header and the picture number. With the 100-byte
    // header, picture 2 of 6144 bytes starts at 100 + 12288 = 12388.
    size_t pos = static_cast<size_t>(f.offset) + static_cast<size_t>(n) * f.frameBytes();
    for (auto [w, h] : f.planes) {
        for (int y = 0; y < h; ++y) {
            const int line = flipped ? h - 1 - y : y;
            auto first = all.begin() + static_cast<std::ptrdiff_t>(pos + static_cast<size_t>(line) * w);
            out.insert(out.end(), first, first + w);
        }
        pos += static_cast<size_t>(w) * h;
    }
    return out;
}

// Lines in a frame lie a stride apart, which may be more than their w bytes of picture. Copying
// just those w bytes gives the same tight layout as expectedPicture, so the two can be compared
// directly.
std::vector<uint8_t> pictureBytes(const KxFrame& frame, const RawFile& f)
{
    std::vector<uint8_t> out;
    for (size_t p = 0; p < f.planes.size(); ++p) {
        const auto [w, h] = f.planes[p];
        const uint8_t* base = frame.plane(static_cast<int>(p));
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), base + static_cast<std::ptrdiff_t>(y) * frame.stride(static_cast<int>(p)),
                       base + static_cast<std::ptrdiff_t>(y) * frame.stride(static_cast<int>(p)) + w);
    }
    return out;
}

// The current picture of a pipe after moving it to frame n.
std::vector<uint8_t> pipePicture(KxDecodePipe* pipe, int n, const RawFile& f)
{
    // A failed seek or a missing frame gives an empty vector. An expected picture has bytes, so
    // the comparison then fails without a crash.
    if (pipe->seekFrame(n, 0) != 0)
        return {};
    // The frame belongs to the pipe and is read under its lock. The bytes are copied out before
    // the lock is released, so the result does not depend on what the pipe does next.
    std::lock_guard<std::mutex> g(pipe->frameLock());
    KxFrame* frame = pipe->currentFrame(0);
    return frame ? pictureBytes(*frame, f) : std::vector<uint8_t>();
}

QString qpath(const RawFile& f)
{
    return QString::fromStdString(f.path);
}

// Only the tags are removed, which leaves the visible number of a label set in bold or red.
QString plain(const QString& rich)
{
    QString t = rich;
    t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return t;
}

bool isRed(QLineEdit* edit)
{
    return edit->palette().color(QPalette::Active, QPalette::Text) == QColor(Qt::red);
}

// The file is read from disk on each call, so the caller sees what was really stored and not what
// a dialog holds in memory.
AnyDict settingsFile()
{
    AnyDict d;
    Any root;
    restoreXmlDict(KxHalvexApp::rawImportSettingsFile(), d, root);
    return d;
}

// ---- the fixture

class RawImportTest : public ::testing::Test {
protected:
    // Remembered descriptions would change the first state of a dialog, so each test begins
    // without the file. Removing a file that does not exist merely returns false.
    void SetUp() override { QFile::remove(KxHalvexApp::rawImportSettingsFile()); }
    // The runner is a global setting, so one installed for the panel tests must not reach the
    // tests that follow.
    void TearDown() override { setRawImportRunner(nullptr); }

    // A dialog prepared for the file.
    std::unique_ptr<RawImport> open(const RawFile& f)
    {
        auto d = std::make_unique<RawImport>();
        // EXPECT is needed here because the ASSERT macros only work in functions returning void.
        // The dialog is returned even if init failed.
        EXPECT_TRUE(d->init(qpath(f)));
        return d;
    }

    // Describes the file in the dialog the way a user does.
    static void describe(RawImport& d, const RawFile& f)
    {
        // Every setter acts through the control's own signals, so the decoder may see mixed
        // descriptions until the last one is set. The frame rate is not touched, so a caller
        // chooses it separately.
        Ui::rawimportClass& ui = d.form();
        ui.fourcc->setCurrentIndex(ui.fourcc->findData(QVariant(static_cast<uint>(f.fourcc))));
        ui.width->setText(QString::number(f.width));
        ui.height->setText(QString::number(f.height));
        ui.offset->setValue(f.offset);
    }
};

// ---- lists and first state

TEST_F(RawImportTest, InitFillsTheListsAndStartsFromTheDefaults)
{
    const RawFile f = i420();
    auto d = open(f);
    Ui::rawimportClass& ui = d->form();

    ASSERT_EQ(ui.common->count(), 14);
    EXPECT_EQ(ui.common->itemText(0), QStringLiteral("SQCIF (128x96)"));
    // A size is packed into one integer with the width in the upper 16 bits: 128x96 gives 128 x
    // 65536 + 96 = 8388704.
    EXPECT_EQ(ui.common->itemData(0).toInt(), (128 << 16) | 96);
    EXPECT_EQ(ui.common->itemText(13), QStringLiteral("HD 1080i (1920x1080)"));
    // No common size is selected at first, although the default 720x576 is in the list.
    EXPECT_EQ(ui.common->currentIndex(), -1);
    EXPECT_EQ(ui.common->maxVisibleItems(), 20);

    const QStringList rates = {"other", "12.5", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
    // The data holds the exact fraction behind a rounded text: 23.976 stands for 24000/1001. The 0
    // marks "other", whose rate comes from the custom field.
    const double data[] = {0.0, 12.5, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    ASSERT_EQ(ui.framerate->count(), rates.size());
    for (int i = 0; i < rates.size(); ++i) {
        EXPECT_EQ(ui.framerate->itemText(i), rates[i]);
        EXPECT_DOUBLE_EQ(ui.framerate->itemData(i).toDouble(), data[i]);
    }
    EXPECT_EQ(ui.framerate->currentIndex(), 4);
    EXPECT_EQ(ui.customFramerate->text(), QStringLiteral("12.0"));
    EXPECT_TRUE(ui.customFramerate->isHidden());

    const struct {
        const char* text;
        // The first two formats show the same four letters but have different values, so code has
        // to go by the item data and not by the text.
        uint value;
    } formats[] = {{"BGR3  24-bit RGB", 0x33524742}, {"BGR3  24-bit non alligned", 0x55524742}, {"BGR4  32-bit RGB", 0x34524742}, {"ARGB  32-bit RGB", 0x42475241}, {"UYVY  16-bit YUV packed", 0x59565955}, {"YUYV(YUY2)  16-bit YUV packed", 0x56595559}, {"YV12  12-bit YUV planar", 0x32315659}, {"I420  12-bit YUV planar", 0x30323449}, {"BGR6  48-bit RGB", 0x36524742}};
    ASSERT_EQ(ui.fourcc->count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(ui.fourcc->itemText(i), QLatin1String(formats[i].text));
        EXPECT_EQ(ui.fourcc->itemData(i).toUInt(), formats[i].value);
    }
    EXPECT_EQ(ui.fourcc->currentIndex(), 2);

    EXPECT_EQ(ui.offset->minimum(), 0);
    // This product is the size of the file, 380160 bytes, which is below the upper limit of a
    // million.
    EXPECT_EQ(ui.offset->maximum(), 176 * 144 * 3 / 2 * 10);
    EXPECT_EQ(ui.width->text(), QStringLiteral("720"));
    EXPECT_EQ(ui.height->text(), QStringLiteral("576"));
    // The sliders count in steps of 8 pixels: 720 / 8 = 90 and 576 / 8 = 72. Their range of 8 to
    // 512 therefore means 64 to 4096 pixels.
    EXPECT_EQ(ui.widthSlider->value(), 90);
    EXPECT_EQ(ui.heightSlider->value(), 72);
    EXPECT_EQ(ui.widthSlider->minimum(), 8);
    EXPECT_EQ(ui.widthSlider->maximum(), 512);
    EXPECT_TRUE(ui.progressive->isChecked());
    EXPECT_FALSE(ui.fieldOrderFile->isEnabled());
    EXPECT_FALSE(d->otherImporterChosen);
    EXPECT_EQ(ui.preview->minimumSize(), QSize(200, 200));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Raw file import [%1]").arg(shortenPath(qpath(f), 60)));

    // The first guess (720x576, 32-bit) went to the decoder: not a whole number of frames.
    KxDecodePipe* dec = d->decodePipe();
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->getParam("width"), Any(720));
    // The parameter holds the FOURCC as a signed integer, so it is cast back before being compared
    // with the unsigned constant.
    EXPECT_EQ(static_cast<uint32_t>(dec->getParam("FOURCC").asInt()), kBGR4);
    EXPECT_TRUE(ui.totalFrames->text().contains(QStringLiteral("color='red'")));
    // The count is 380160 / 1658880, shown as 0.229167 with the six digits that the format 'g'
    // gives by default.
    EXPECT_EQ(plain(ui.totalFrames->text()), QString::number(380160.0 / (720 * 576 * 4), 'g'));
}

TEST_F(RawImportTest, FormHoldsItsTexts)
{
    RawImport d;
    Ui::rawimportClass& ui = d.form();
    EXPECT_EQ(d.objectName(), QStringLiteral("rawimportClass"));
    EXPECT_EQ(d.size(), QSize(634, 516));
    // Texts are compared letter for letter, so a changed label must be changed here too. For
    // label_9 the tags are removed first and only the words count.
    const struct {
        QString shown;
        const char* text;
    } texts[] = {
        {ui.groupBox->title(), "General"},
        {ui.groupBox_2->title(), "Dimensions"},
        {ui.groupBox_3->title(), "Interlaced video"},
        {ui.Info->title(), "Info"},
        {ui.Preview->title(), "Preview frame"},
        {ui.label->text(), "FOURCC:"},
        {ui.label_2->text(), "Offset (bytes):"},
        {ui.label_3->text(), "Frame rate:"},
        {ui.label_6->text(), "Common:"},
        {ui.label_4->text(), "Width:"},
        {ui.label_5->text(), "Height:"},
        {ui.label_7->text(), "Total frames:"},
        {ui.label_8->text(), "Duration:"},
        {ui.inverted->text(), "Upside down"},
        {ui.progressive->text(), "Progressive"},
        {ui.topFirst->text(), "Interlaced/top first"},
        {ui.bottomFirst->text(), "Interlaced/bottom first"},
        {ui.fieldOrderFile->text(), "Input are fields"},
        {ui.fieldOrderFile->whatsThis(),
         "Fields are separated in the original file, i.e. they are not interlaced but one whole field foollows "
         "another one."},
        {plain(ui.label_9->text()), "64..4096  even numbers only!"},
        {ui.ok->text(), "OK"},
        {ui.ok->shortcut().toString(), "Ctrl+O"},
        {ui.cancel->text(), "Cancel"},
        {ui.cancel->toolTip(), "Cancel opening this file"},
        {ui.cancel->shortcut().toString(), "Ctrl+C"},
        {ui.cancelNotRaw->text(), "Other Importer"},
        {ui.cancelNotRaw->toolTip(),
         "This file is not raw, try other decoders if they are registered for this extension"},
        {ui.cancelNotRaw->shortcut().toString(), "Ctrl+I"},
        {ui.preview->text(), ""},
    };
    for (const auto& t : texts)
        EXPECT_EQ(t.shown, QLatin1String(t.text));
    EXPECT_TRUE(ui.progressive->isChecked());
    EXPECT_TRUE(ui.preview->autoFillBackground());
    // The inactive group is named because it is the one Qt paints with while another window has
    // the focus.
    EXPECT_EQ(ui.preview->palette().color(QPalette::Inactive, QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(d.decodePipe(), nullptr); // the constructor leaves the engine alone
}

TEST_F(RawImportTest, ASecondInitStartsAfreshForTheOtherFile)
{
    const RawFile first = copyOf(i420(), "first.yuv");
    const RawFile second = uyvy();
    AnyDict record;
    // Settings are keyed by the file, so this record applies to the second file only. The first
    // one starts from the defaults.
    record.set(RawImport::fileKey(qStringToAny(qpath(second))),
               Any(AnyDict{{"width", Any(96)}, {"height", Any(64)}, {"FOURCC", Any(static_cast<int>(kUYVY))}}));
    ASSERT_EQ(storeXmlDict(KxHalvexApp::rawImportSettingsFile(), record, "rawImport"), 0);

    RawImport d;
    ASSERT_TRUE(d.init(qpath(first)));
    describe(d, first);
    // These two controls are moved away from their defaults and the stored record does not mention
    // them. Finding them reset after the second init proves that nothing carries over from the
    // first file.
    d.form().inverted->setChecked(true);
    d.form().topFirst->setChecked(true);
    ASSERT_TRUE(d.init(qpath(second)));
    Ui::rawimportClass& ui = d.form();
    EXPECT_FALSE(ui.inverted->isChecked());
    EXPECT_TRUE(ui.progressive->isChecked());
    EXPECT_EQ(ui.fourcc->currentData().toUInt(), kUYVY);
    EXPECT_EQ(d.decodePipe()->getParam("filename"), Any(second.path));
    EXPECT_EQ(ui.totalFrames->text(), QStringLiteral("<b>4</b>"));
    // The file's pictures show, and every control is connected once.
    ui.frameNrSlider->setValue(3);
    EXPECT_EQ(ui.frameNr->text(), QStringLiteral("<b>3</b>"));
    EXPECT_TRUE(pipePicture(d.decodePipe(), 3, second) == expectedPicture(second, 3));
    QSignalSpy rejected(&d, &QDialog::rejected);
    QTest::mouseClick(ui.cancel, Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);
}

TEST_F(RawImportTest, OffsetRangeEndsAtTheFileSizeOrAMillionBytes)
{
    // The offset limit is the smaller of the file size and 1000000. Five million bytes hold three
    // whole frames, 3 x 1658880 = 4976640, so the last index is 2. With 500 bytes there is no
    // whole frame and the slider stays at 0.
    const struct {
        const char* name;
        size_t bytes;
        int max;
        int lastFrame; // 720x576 at 32 bits: 1658880 bytes a frame
    } cases[] = {{"five-million.raw", 5000000, 1000000, 2}, {"five-hundred.raw", 500, 500, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = kxfix::writeText(c.name, std::string(c.bytes, '\x10'));
        RawImport d;
        ASSERT_TRUE(d.init(QString::fromStdString(path)));
        EXPECT_EQ(d.form().offset->maximum(), c.max);
        EXPECT_EQ(d.form().frameNrSlider->maximum(), c.lastFrame);
    }
}

TEST_F(RawImportTest, AFileTheRawDecoderCannotReadIsRefused)
{
    RawImport d;
    EXPECT_FALSE(d.init(QString::fromStdString(kxfix::path("missing.yuv"))));
    EXPECT_EQ(d.decodePipe(), nullptr);
    AnyDict params;
    // The entry put in beforehand shows that getParams empties the dictionary when there is no
    // decoder, and does not just leave it as it was.
    params.set("x", Any(1));
    d.getParams(params);
    EXPECT_TRUE(params.empty());
}

// ---- describing

TEST_F(RawImportTest, TheDescriptionShowsItsFramesCountAndDuration)
{
    // The duration is frames divided by the rate, with milliseconds cut off and not rounded: 10 /
    // 25 = 0.400, 4 / 50 = 0.080, 3 / 12.5 = 0.240, 3 / 60 = 0.050 and 2 / 24 = 0.0833, shown as
    // 083. The index selects an item of the frame-rate list.
    const struct {
        const char* what;
        RawFile file;
        int rateIndex;
        const char* duration;
    } cases[] = {
        {"I420 176x144 at 25", i420(), 4, "0:00:00:400"},
        {"UYVY 96x64 at 50", uyvy(), 7, "0:00:00:080"},
        {"BGR4 64x48 at 12.5", bgra(), 1, "0:00:00:240"},
        {"I420 after a header", withHeader(), 9, "0:00:00:050"},
        {"BGR3 24-bit", bgr24(0x33524742u), 3, "0:00:00:083"},
        {"BGR3 24-bit non aligned", bgr24(0x55524742u), 3, "0:00:00:083"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = open(c.file);
        Ui::rawimportClass& ui = d->form();
        ui.framerate->setCurrentIndex(c.rateIndex);
        describe(*d, c.file);

        KxDecodePipe* dec = d->decodePipe();
        EXPECT_EQ(dec->getParam("video0/width"), Any(c.file.width));
        EXPECT_EQ(dec->getParam("video0/height"), Any(c.file.height));
        EXPECT_EQ(dec->getParam("video0/frames"), Any(c.file.frames));
        EXPECT_EQ(ui.totalFrames->text(), QStringLiteral("<b>%1</b>").arg(c.file.frames));
        EXPECT_EQ(ui.duration->text(), QStringLiteral("<b>%1</b>").arg(QLatin1String(c.duration)));
        EXPECT_EQ(ui.frameNrSlider->maximum(), c.file.frames - 1);

        // Each position of the frame slider shows that picture of the file.
        for (int n : {c.file.frames - 1, 0, 1}) {
            // A slider signals only when its value changes. The order last, 0, 1 makes each value
            // differ from the one before, even with two frames (1, 0, 1), and it includes a step
            // backwards.
            ui.frameNrSlider->setValue(n);
            EXPECT_EQ(ui.frameNr->text(), QStringLiteral("<b>%1</b>").arg(n));
            // The lock lasts until the end of this round, so it is free again before the next
            // slider move sends the decoder to another frame.
            std::lock_guard<std::mutex> g(dec->frameLock());
            KxFrame* frame = dec->currentFrame(0);
            ASSERT_NE(frame, nullptr) << n;
            EXPECT_EQ(frame->position, n);
            EXPECT_TRUE(pictureBytes(*frame, c.file) == expectedPicture(c.file, n)) << "frame " << n;
        }
        // The decoder's pixels are square: the preview keeps the picture's proportions.
        EXPECT_NEAR(ui.preview->pixelAspect(), 1.0, 1e-9) << c.file.width << "x" << c.file.height;
        EXPECT_FALSE(ui.preview->showOverlays());
    }
}

TEST_F(RawImportTest, ThePreviewShowsThePicturesColours)
{
    const RawFile f = bgra();
    auto d = open(f);
    describe(*d, f);
    d->form().frameNrSlider->setValue(2);
    QPreviewFrame* preview = d->form().preview;
    // At 100 % the view's image has the picture's own size: pixel for pixel the file's.
    preview->setZoom(1.0);
    const QImage img = preview->image();
    ASSERT_EQ(img.size(), QSize(64, 64));
    const std::vector<uint8_t> pic = expectedPicture(f, 2);
    // Corners and inner points together would reveal a picture that is shifted, mirrored or read
    // with a wrong line length.
    for (QPoint p : {QPoint(0, 0), QPoint(63, 0), QPoint(31, 20), QPoint(5, 63)}) {
        // The file has 256 bytes a line and 4 a pixel, so the point (31, 20) is at 20 x 256 + 31 x
        // 4 = 5244.
        const uint8_t* px = &pic[static_cast<size_t>(p.y() * 256 + p.x() * 4)];
        // QImage gives a pixel as alpha, red, green, blue from the top byte down, while the file
        // stores blue first. The alpha byte is masked out, as only the colours are compared.
        EXPECT_EQ(img.pixel(p) & 0xffffffu, (uint(px[2]) << 16) | (uint(px[1]) << 8) | px[0]) << p.x() << "," << p.y();
    }
    // A description without a whole frame leaves nothing to show.
    d->form().width->setText(QStringLiteral("4000"));
    EXPECT_FALSE(preview->hasFrame());
    // A new size of the dialog fits the picture again.
    d->resize(700, 600);
    // The dialog is not shown, and Qt holds back the resize event of a hidden widget, so it is
    // delivered by hand.
    QResizeEvent ev(QSize(700, 600), QSize(634, 516));
    QCoreApplication::sendEvent(d.get(), &ev);
    // The zoom was set to 1 above, so a 0 here shows that the fixed zoom has given way to fitting.
    EXPECT_EQ(preview->zoom(true), 0.0);
}

TEST_F(RawImportTest, UpsideDownAndInterlacingGoToTheDecoder)
{
    const RawFile f = i420();
    auto d = open(f);
    describe(*d, f);
    Ui::rawimportClass& ui = d->form();
    KxDecodePipe* dec = d->decodePipe();

    ui.inverted->setChecked(true);
    EXPECT_EQ(dec->getParam("invert"), Any(1));
    EXPECT_TRUE(pipePicture(dec, 3, f) == expectedPicture(f, 3, true));
    ui.inverted->setChecked(false);
    EXPECT_TRUE(pipePicture(dec, 3, f) == expectedPicture(f, 3));

    // The flag is 0 for progressive, 1 for top first and 2 for bottom first. The order of the rows
    // matters: the last one expects the field setting 1 left by the row before, because choosing
    // progressive disables that box but does not clear it.
    const struct {
        QRadioButton* button;
        bool fields;
        int flag;
        int fieldOrderFile;
    } cases[] = {
        {ui.topFirst, false, 1, 0},
        {ui.bottomFirst, true, 2, 1},
        {ui.topFirst, true, 1, 1},
        {ui.progressive, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->text().toStdString());
        c.button->setChecked(true);
        // The box is disabled for progressive pictures, so it is set only for the interlaced rows.
        if (c.button != ui.progressive)
            ui.fieldOrderFile->setChecked(c.fields);
        EXPECT_EQ(ui.fieldOrderFile->isEnabled(), c.button != ui.progressive);
        EXPECT_EQ(dec->getParam("video0/interlacedFlag"), Any(c.flag));
        EXPECT_EQ(dec->getParam("video0/fieldOrderFile"), Any(c.fieldOrderFile));
        EXPECT_EQ(dec->getParam("video0/framerate").asFramerate().interlaced() != 0, c.flag != 0);
    }
}

TEST_F(RawImportTest, TypedSizesAreCheckedAndKeepTheSlidersInStep)
{
    const RawFile f = i420();
    auto d = open(f);
    Ui::rawimportClass& ui = d->form();
    KxDecodePipe* dec = d->decodePipe();

    // Typed widths: only even values of 64..4096 are applied at once.
    const struct {
        // The slider follows a valid width rounded down to a step: 722 / 8 = 90.25 leaves it at
        // 90, while 4096 moves it to 512. A refused text leaves both the slider and the decoder
        // where they were.
        const char* text;
        bool valid;
        int slider;
    } cases[] = {{"721", false, 90}, {"722", true, 90}, {"62", false, 90}, {"4098", false, 90}, {"abc", false, 90}, {"", false, 90}, {"4096", true, 512}, {"64", true, 8}};
    int applied = 720;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case starts from 720. If the slider moves, it writes that text itself. After 722
        // it already stands at 90 and writes nothing, so the text has to be set separately.
        ui.widthSlider->setValue(90);
        if (ui.width->text() != QStringLiteral("720"))
            ui.width->setText(QStringLiteral("720"));
        ui.width->setText(QLatin1String(c.text));
        EXPECT_EQ(isRed(ui.width), !c.valid);
        EXPECT_EQ(ui.widthSlider->value(), c.slider);
        EXPECT_EQ(ui.width->text(), QLatin1String(c.text)); // the slider writes nothing back
        applied = c.valid ? QString::fromLatin1(c.text).toInt() : 720;
        EXPECT_EQ(dec->getParam("width"), Any(applied));
    }

    // A red width still goes to the decoder with the next change of another control.
    ui.width->setText(QStringLiteral("721"));
    // The decoder still has 64, the width of the last case above.
    EXPECT_EQ(dec->getParam("width"), Any(64));
    ui.inverted->setChecked(true);
    EXPECT_EQ(dec->getParam("width"), Any(721));

    // A slider writes its value x 8.
    ui.heightSlider->setValue(18);
    EXPECT_EQ(ui.height->text(), QStringLiteral("144"));
    EXPECT_EQ(dec->getParam("height"), Any(144));

    // Common sizes move both sliders, which write both texts.
    ui.common->setCurrentIndex(13);
    // 1920 / 8 = 240 and 1080 / 8 = 135, so this size falls exactly on slider steps.
    EXPECT_EQ(ui.widthSlider->value(), 240);
    EXPECT_EQ(ui.heightSlider->value(), 135);
    EXPECT_EQ(ui.width->text(), QStringLiteral("1920"));
    EXPECT_EQ(ui.height->text(), QStringLiteral("1080"));
    EXPECT_EQ(dec->getParam("width"), Any(1920));
    EXPECT_EQ(dec->getParam("height"), Any(1080));

    // A size whose slider position is already taken still writes its texts.
    ui.width->setText(QStringLiteral("722"));
    ui.common->setCurrentIndex(10); // DVD PAL 720x576: the width slider stands at 90 already
    EXPECT_EQ(ui.width->text(), QStringLiteral("720"));
    EXPECT_EQ(ui.height->text(), QStringLiteral("576"));
    EXPECT_EQ(dec->getParam("width"), Any(720));
}

TEST_F(RawImportTest, OtherFrameRatesAreTypedAndChecked)
{
    const RawFile f = i420();
    auto d = open(f);
    describe(*d, f);
    Ui::rawimportClass& ui = d->form();
    KxDecodePipe* dec = d->decodePipe();

    ui.framerate->setCurrentIndex(0);
    EXPECT_FALSE(ui.customFramerate->isHidden());
    EXPECT_DOUBLE_EQ(dec->getParam("framerate").asDouble(), 12.0); // the field's first text

    const struct {
        const char* text;
        bool valid;
        double rate;
        const char* duration;
    } cases[] = {{"1000", false, 12.0, nullptr}, {"0.1", false, 12.0, nullptr}, {"x", false, 12.0, nullptr}, {"0.2", true, 0.2, "0:00:50:000"}, {"15", true, 15.0, "0:00:00:666"}, {"999.5", true, 999.5, "0:00:00:010"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Going back to 12 before each text makes a refused one recognisable: the decoder must
        // then still report 12, whatever the previous case set.
        ui.customFramerate->setText(QStringLiteral("12.0"));
        ui.customFramerate->setText(QLatin1String(c.text));
        EXPECT_EQ(isRed(ui.customFramerate), !c.valid);
        EXPECT_DOUBLE_EQ(dec->getParam("framerate").asDouble(), c.rate);
        if (c.duration) {
            EXPECT_EQ(ui.duration->text(), QStringLiteral("<b>%1</b>").arg(QLatin1String(c.duration)));
        }
    }
    ui.framerate->setCurrentIndex(5);
    EXPECT_TRUE(ui.customFramerate->isHidden());
    // The rate comes from the item's data, so it is the exact fraction and not the 29.97 of the
    // text.
    EXPECT_DOUBLE_EQ(dec->getParam("video0/framerate").asFramerate().fps(), 30000.0 / 1001);
}

TEST_F(RawImportTest, AnOffsetThatLeavesAPartFrameShowsTheCountInRed)
{
    const RawFile f = withHeader();
    auto d = open(f);
    RawFile noOffset = f;
    noOffset.offset = 0;
    describe(*d, noOffset);
    Ui::rawimportClass& ui = d->form();
    // Without the offset the header counts as picture data: 18532 / 6144 gives 3.01628 frames.
    // With the offset of 100 exactly 18432 bytes remain, which are three frames.
    EXPECT_EQ(ui.totalFrames->text(),
              QStringLiteral("<b><font color='red'>%1</font></b>").arg(QString::number((3 * 6144 + 100) / 6144.0, 'g')));
    ui.offset->setValue(100);
    EXPECT_EQ(ui.totalFrames->text(), QStringLiteral("<b>3</b>"));
    EXPECT_TRUE(pipePicture(d->decodePipe(), 2, f) == expectedPicture(f, 2));
}

// ---- OK, Cancel, Other Importer

TEST_F(RawImportTest, OkRemembersTheDescriptionAndTheNextDialogStartsFromIt)
{
    // The file gets a name of its own, so what is remembered here cannot affect a test that uses
    // the shared one.
    const RawFile f = copyOf(uyvy(), "remembered.raw");
    // An entry of the input tree for another file (same file format) stays.
    const std::string otherKey = RawImport::fileKey(Any("/media/clip.mj2"));
    AnyDict before;
    before.set(otherKey, Any(AnyDict{{"fr", Any(KxFramerate(24000, 1001))}}));
    ASSERT_EQ(storeXmlDict(KxHalvexApp::rawImportSettingsFile(), before, "rawImport"), 0);

    {
        // The first dialog lives only in this block. It is gone before the file is read back, so
        // the second dialog can know the choices only from disk.
        auto d = open(f);
        describe(*d, f);
        Ui::rawimportClass& ui = d->form();
        ui.framerate->setCurrentIndex(0);
        ui.customFramerate->setText(QStringLiteral("15"));
        ui.inverted->setChecked(true);
        ui.bottomFirst->setChecked(true);
        ui.fieldOrderFile->setChecked(true);
        QTest::mouseClick(ui.ok, Qt::LeftButton);
        EXPECT_EQ(d->result(), QDialog::Accepted);

        AnyDict params;
        d->getParams(params);
        EXPECT_EQ(params.get("width"), Any(96));
        EXPECT_EQ(params.get("offset").asInt64(), 0);
        EXPECT_TRUE(params.get("extendedFOURCC").isValid());
    }

    const AnyDict stored = settingsFile();
    // The other entry must survive the rewrite with its type intact: a frame rate has to come back
    // as a frame rate and not as a number or text.
    EXPECT_EQ(stored.get(otherKey).asDict().get("fr").type(), Any::Framerate);
    const Any& entry = stored.get(RawImport::fileKey(qStringToAny(qpath(f))));
    ASSERT_EQ(entry.type(), Any::Dict);
    const AnyDict& e = entry.asDict();
    // The exact size reveals a key that was added or dropped. Eight of the nine are read below.
    EXPECT_EQ(e.size(), 9u);
    EXPECT_EQ(e.get("width"), Any(96));
    EXPECT_EQ(e.get("height"), Any(64));
    EXPECT_EQ(static_cast<uint32_t>(e.get("FOURCC").asInt64()), kUYVY);
    EXPECT_EQ(e.get("invert"), Any(1));
    EXPECT_EQ(e.get("offset").asInt64(), 0);
    EXPECT_EQ(e.get("framerate").type(), Any::Framerate);
    EXPECT_DOUBLE_EQ(e.get("framerate").asFramerate().fps(), 15.0);
    EXPECT_EQ(e.get("interlacedFlag"), Any(2));
    EXPECT_EQ(e.get("fieldOrderFile"), Any(1));

    // The next dialog for the file starts from what was chosen.
    auto again = open(f);
    Ui::rawimportClass& ui = again->form();
    EXPECT_EQ(ui.fourcc->currentData().toUInt(), kUYVY);
    // A rate of 15 is not in the list, so the dialog goes back to "other" and puts the number into
    // the custom field.
    EXPECT_EQ(ui.framerate->currentIndex(), 0);
    EXPECT_FALSE(ui.customFramerate->isHidden());
    EXPECT_EQ(ui.customFramerate->text(), QStringLiteral("15"));
    EXPECT_TRUE(ui.inverted->isChecked());
    EXPECT_EQ(ui.width->text(), QStringLiteral("96"));
    EXPECT_EQ(ui.height->text(), QStringLiteral("64"));
    EXPECT_EQ(ui.widthSlider->value(), 12);
    EXPECT_EQ(ui.heightSlider->value(), 8);
    EXPECT_TRUE(ui.bottomFirst->isChecked());
    EXPECT_TRUE(ui.fieldOrderFile->isEnabled());
    EXPECT_TRUE(ui.fieldOrderFile->isChecked());
    EXPECT_EQ(ui.totalFrames->text(), QStringLiteral("<b>4</b>"));
    // The restored "upside down" reaches the decoder as well, so the flipped picture is expected.
    EXPECT_TRUE(pipePicture(again->decodePipe(), 1, f) == expectedPicture(f, 1, true));
}

TEST_F(RawImportTest, StoredValuesAreReadTheWayTheyWereWritten)
{
    const RawFile f = copyOf(i420(), "stored.yuv");
    const std::string key = RawImport::fileKey(qStringToAny(qpath(f)));
    // An entry holds only the keys its case is about, and the dialog keeps its defaults for the
    // rest. The check runs on the form right after init.
    const struct {
        const char* what;
        Any entry;
        std::function<void(Ui::rawimportClass&)> check;
    } cases[] = {
        {"a rate of 25 selects its item", Any(AnyDict{{"framerate", Any(KxFramerate(25, 1))}}),
         [](Ui::rawimportClass& ui) {
             EXPECT_EQ(ui.framerate->currentIndex(), 4);
             EXPECT_TRUE(ui.customFramerate->isHidden());
         }},
        {"a rate of 29.97 as a number", Any(AnyDict{{"framerate", Any(30000.0 / 1001)}}),
         [](Ui::rawimportClass& ui) { EXPECT_EQ(ui.framerate->currentIndex(), 5); }},
        {"bottom first from flag 2", Any(AnyDict{{"interlacedFlag", Any(2)}}),
         [](Ui::rawimportClass& ui) {
             EXPECT_TRUE(ui.bottomFirst->isChecked());
             EXPECT_TRUE(ui.fieldOrderFile->isEnabled());
         }},
        {"a flag of another kind is ignored", Any(AnyDict{{"interlacedFlag", Any(1.0)}, {"fieldOrderFile", Any(1.0)}}),
         [](Ui::rawimportClass& ui) {
             EXPECT_TRUE(ui.progressive->isChecked());
             EXPECT_FALSE(ui.fieldOrderFile->isChecked());
         }},
        {"the extended FOURCC wins", Any(AnyDict{{"FOURCC", Any(static_cast<int>(kI420))}, {"extendedFOURCC", Any("UYVY")}}),
         [](Ui::rawimportClass& ui) { EXPECT_EQ(ui.fourcc->currentData().toUInt(), kUYVY); }},
        {"an unknown FOURCC keeps the default", Any(AnyDict{{"FOURCC", Any(0x12345678)}}),
         [](Ui::rawimportClass& ui) { EXPECT_EQ(ui.fourcc->currentIndex(), 2); }},
        {"an entry that is no dictionary", Any(7),
         [](Ui::rawimportClass& ui) { EXPECT_EQ(ui.width->text(), QStringLiteral("720")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AnyDict record;
        record.set(key, c.entry);
        // The record is written before the dialog is opened, because the dialog starts from the
        // file's contents. It holds just the entry of this case.
        ASSERT_EQ(storeXmlDict(KxHalvexApp::rawImportSettingsFile(), record, "rawImport"), 0);
        auto d = open(f);
        c.check(d->form());
    }

    // A damaged file counts as empty.
    QFile bad(KxHalvexApp::rawImportSettingsFile());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Both elements are left open, so this is not well-formed XML and cannot be parsed to its end.
    bad.write("<rawImport version=\"1\"><int k=\"x\">");
    bad.close();
    auto d = open(f);
    EXPECT_EQ(d->form().width->text(), QStringLiteral("720"));
}

TEST_F(RawImportTest, CancelAndOtherImporterLeaveTheSettingsAlone)
{
    const RawFile f = i420();
    const struct {
        const char* what;
        bool other;
    } cases[] = {{"Cancel", false}, {"Other Importer", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = open(f);
        describe(*d, f);
        QTest::mouseClick(c.other ? d->form().cancelNotRaw : d->form().cancel, Qt::LeftButton);
        EXPECT_EQ(d->result(), QDialog::Rejected);
        // Both buttons end the dialog with Rejected, so this flag is the only thing that tells a
        // caller to go on with another importer.
        EXPECT_EQ(d->otherImporterChosen, c.other);
        EXPECT_FALSE(QFileInfo::exists(KxHalvexApp::rawImportSettingsFile()));
    }
}

TEST_F(RawImportTest, OkRefusesADescriptionThatCannotBeTaken)
{
    const RawFile f = i420();
    const struct {
        const char* what;
        const char* width;
        const char* rate; // null: the item "25"
        const char* message;
    } cases[] = {
        {"width not a number", "abc", nullptr, "The width \"abc\" is not a whole number from 1 to 4096."},
        {"width too large", "5000", nullptr, "The width \"5000\" is not a whole number from 1 to 4096."},
        {"bad rate", "176", "1000", "The frame rate \"1000\" is not a number between 0.1 and 1000."},
        {"no whole frame", "4096", nullptr,
         "With this description the file does not hold one whole frame of 4096x144 pixels after the first 0 "
         "bytes. Check the size, the pixel format and the offset."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = open(f);
        describe(*d, f);
        Ui::rawimportClass& ui = d->form();
        ui.width->setText(QLatin1String(c.width));
        if (c.rate) {
            ui.framerate->setCurrentIndex(0);
            ui.customFramerate->setText(QLatin1String(c.rate));
        }
        // The script has to exist before the click, because the warning is raised while the click
        // is handled. It is made anew for each case, so its records hold that case alone.
        KxPrompt::Script script;
        // A new dialog's result is 0, the same as Rejected. Setting -1 first makes it visible that
        // the click ended the dialog in neither way.
        d->setResult(-1);
        QTest::mouseClick(ui.ok, Qt::LeftButton);
        EXPECT_EQ(d->result(), -1); // neither accepted nor rejected
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Warning);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Raw file import"));
        EXPECT_EQ(script.records()[0].text, QLatin1String(c.message));
        EXPECT_FALSE(QFileInfo::exists(KxHalvexApp::rawImportSettingsFile()));
    }
}

// ---- through the input panel

class PanelRawTest : public RawImportTest {
protected:
    // The base class clears the remembered settings first. The dialog is then installed as the
    // runner before the panel that will need it is made.
    void SetUp() override
    {
        RawImportTest::SetUp();
        installRawImportDialog();
        panel = std::make_unique<InputSelector>();
    }
    // The order matters: opening work must finish first, then the inputs are dropped and the panel
    // is deleted. The prompt handler goes after that, as it refers to this fixture and to the
    // panel. The base class removes the runner last.
    void TearDown() override
    {
        EXPECT_TRUE(kxfix::waitForInputsIdle(panel.get()));
        panel->onAboutToLoadProject();
        panel.reset();
        KxPrompt::setHandler(nullptr);
        RawImportTest::TearDown();
    }
    // Every dialog the panel runs is handled by `act`, which answers with the dialog's result.
    void onDialog(std::function<void(RawImport&)> act)
    {
        // The callback is copied into the handler, because the handler stays installed after
        // onDialog has returned.
        KxPrompt::setHandler([this, act](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            auto* d = qobject_cast<RawImport*>(r.dialog);
            // Prompts other than the raw import dialog get their default answer and are noted as
            // title and text, so a test can show that none appeared.
            if (r.kind != KxPrompt::Kind::Dialog || !d) {
                others.append(r.title + QLatin1Char('|') + r.text);
                return KxPrompt::defaultAnswer(r);
            }
            ++dialogs;
            EXPECT_EQ(d->parentWidget(), panel.get());
            act(*d);
            // The handler stands in for running the dialog, so the result left by the clicked
            // button has to be handed back to the panel.
            a.result = d->result();
            return a;
        });
    }

    std::unique_ptr<InputSelector> panel;
    int dialogs = 0;
    QStringList others;
};

TEST_F(PanelRawTest, AnAcceptedDescriptionOpensTheFileWithIt)
{
    const RawFile f = copyOf(uyvy(), "panel.raw");
    onDialog([&](RawImport& d) {
        describe(d, f);
        d.form().inverted->setChecked(true);
        d.form().framerate->setCurrentIndex(7);
        QTest::mouseClick(d.form().ok, Qt::LeftButton);
    });
    // The project is shared by all tests of the program, so the new file is found by the
    // difference in the count and not by a fixed number.
    const int before = project()->inputFiles()->count();
    EXPECT_EQ(panel->openFile(qStringToAny(qpath(f)), nullptr, true, nullptr), 0);
    EXPECT_EQ(dialogs, 1);
    ASSERT_EQ(project()->inputFiles()->count(), before + 1);
    KxDecodePipe* pipe = project()->inputFiles()->last()->decodePipe();
    ASSERT_NE(pipe, nullptr);
    EXPECT_STREQ(pipe->name(), "rawdec");
    EXPECT_EQ(pipe->state(), KxCodec::Open);
    EXPECT_EQ(pipe->getParam("video0/width"), Any(96));
    EXPECT_EQ(pipe->getParam("video0/height"), Any(64));
    EXPECT_EQ(pipe->getParam("video0/frames"), Any(4));
    EXPECT_DOUBLE_EQ(pipe->getParam("video0/framerate").asFramerate().fps(), 50.0);
    // The order includes a step back from 3 to 2. The pictures are expected flipped, because
    // "upside down" was ticked in the dialog.
    for (int n : {0, 3, 2})
        EXPECT_TRUE(pipePicture(pipe, n, f) == expectedPicture(f, n, true)) << "frame " << n;

    // Opened again, the dialog offers what was chosen.
    panel->onAboutToLoadProject();
    // The values are copied out inside the callback, as the dialog is only within reach while the
    // panel is asking.
    QString width;
    bool inverted = false;
    int rate = -1;
    onDialog([&](RawImport& d) {
        width = d.form().width->text();
        inverted = d.form().inverted->isChecked();
        rate = d.form().framerate->currentIndex();
        QTest::mouseClick(d.form().cancel, Qt::LeftButton);
    });
    // Cancelling makes openFile return -1, where the accepted dialog gave 0 above.
    EXPECT_EQ(panel->openFile(qStringToAny(qpath(f)), nullptr, true, nullptr), -1);
    EXPECT_EQ(width, QStringLiteral("96"));
    EXPECT_TRUE(inverted);
    EXPECT_EQ(rate, 7);
    EXPECT_TRUE(others.isEmpty()) << others.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PanelRawTest, CancelGivesTheFileUpAndOtherImporterOpensItTheOrdinaryWay)
{
    const RawFile f = i420();
    const struct {
        const char* what;
        bool other;
        int rc;
    } cases[] = {{"Cancel", false, -1}, {"Other Importer", true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs = 0;
        onDialog([&](RawImport& d) {
            QTest::mouseClick(c.other ? d.form().cancelNotRaw : d.form().cancel, Qt::LeftButton);
        });
        QSignalSpy started(panel.get(), &InputSelector::openStarted);
        const int before = project()->inputFiles()->count();
        EXPECT_EQ(panel->openFile(qStringToAny(qpath(f)), nullptr, true, nullptr), c.rc);
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(started.count(), c.other ? 1 : 0);
        // The ordinary opening may still be running when openFile returns, so the panel must be
        // idle before the project is looked at or cleared.
        EXPECT_TRUE(kxfix::waitForInputsIdle(panel.get()));
        // Only Cancel promises an unchanged project. Whether another module takes the raw file is
        // left open here.
        if (!c.other) {
            EXPECT_EQ(project()->inputFiles()->count(), before);
        }
        EXPECT_FALSE(QFileInfo::exists(KxHalvexApp::rawImportSettingsFile()));
        panel->onAboutToLoadProject();
    }
}

TEST_F(PanelRawTest, AFileTheDialogCannotTakeGoesToTheOrdinaryModules)
{
    // Chosen under "Open Media Using...", a file the raw decoder cannot read.
    const QString missing = QString::fromStdString(kxfix::path("gone.yuv"));
    onDialog([&](RawImport&) { ADD_FAILURE() << "no dialog expected"; });
    bool notRaw = false;
    // The return value alone does not say why nothing was opened. The flag, false beforehand, must
    // become true to send the caller on to the other modules.
    EXPECT_FALSE(panel->openAsRawVideo(missing, &notRaw, true));
    EXPECT_TRUE(notRaw);
    EXPECT_EQ(dialogs, 0);
}

// ---- the raw decoder outside the dialog

TEST(RawDecoderDescribe, OnlyADescribingDecoderOpensAFileWithoutAWholeFrame)
{
    const std::string small = kxfix::writeText("small.raw", std::string(1000, '\x20'));
    for (int describe : {0, 1}) {
        SCOPED_TRACE(describe);
        std::unique_ptr<KxCodec> c(kx_registry()->newCodec("rawdec"));
        // The codec stays owned by the smart pointer, and p is only a view of it as a pipe.
        auto* p = dynamic_cast<KxDecodePipe*>(c.get());
        ASSERT_NE(p, nullptr);
        // A new codec may already be past its first state, so init is called only if it is still
        // needed.
        if (p->state() == KxCodec::Created)
            p->init();
        // The mode has to be set before open, because it decides whether a file without one whole
        // frame is accepted.
        p->setParam("describe", Any(describe));
        p->setParam("filename", Any(small));
        EXPECT_EQ(p->open() == 0, describe == 1);
        if (describe) {
            EXPECT_EQ(p->getParam("video0/frames"), Any(0));
            // It follows a new description at once.
            p->setParam("width", Any(10));
            p->setParam("height", Any(10));
            p->setParam("FOURCC", Any(static_cast<int>(kI420)));
            EXPECT_EQ(p->state(), KxCodec::Open) << p->errorDesc();
            // A 10x10 picture in I420 takes 100 + 25 + 25 = 150 bytes, so 1000 bytes hold 6.67
            // pictures. The whole count is cut to 6, which makes 5 the last frame that can be
            // sought.
            EXPECT_DOUBLE_EQ(p->getParam("framesFloat").asDouble(), 1000 / 150.0);
            EXPECT_EQ(p->getParam("video0/frames"), Any(6));
            EXPECT_EQ(p->seekFrame(5, 0), 0);
        }
    }
}

} // namespace
