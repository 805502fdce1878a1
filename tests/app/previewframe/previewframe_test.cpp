// The frame view: frames of a generated clip through the filter chain of each view mode
// (read from a filter chain holder of real filter panels) into the shown image,
// placement, zoom and scroll bars, painting, and crop editing with the mouse through the
// crop panel's filter.

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QStatusBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cropper/cropper.h"
#include "filterholder2/brightnessconfig.h"
#include "filterholder2/deinterlacer.h"
#include "filterholder2/flip.h"
#include "filterholder2/timecodeconfig.h"
#include "kx_filter_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/process.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"
#include "qpreviewframe.h"
#include "ui_brightnessconfig.h"
#include "ui_cropper.h"

namespace {

// 160x120, 4:2:0, lossless: red, lime, blue and white quarters (top left, top right,
// bottom left, bottom right), five frames.
std::string quarters()
{
    return kxfix::make("quarters.mkv",
                       {"-f", "lavfi", "-i",
                        "color=c=red:s=160x120:r=25:d=0.2,"
                        "drawbox=x=80:y=0:w=80:h=60:color=lime:t=fill,"
                        "drawbox=x=0:y=60:w=80:h=60:color=blue:t=fill,"
                        "drawbox=x=80:y=60:w=80:h=60:color=white:t=fill",
                        "-c:v", "ffv1", "-pix_fmt", "yuv420p"});
}

const QColor kRed(255, 0, 0), kLime(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255), kBlack(0, 0, 0);

bool near(QRgb px, const QColor& c, int tol = 40)
{
    return std::abs(qRed(px) - c.red()) <= tol && std::abs(qGreen(px) - c.green()) <= tol &&
           std::abs(qBlue(px) - c.blue()) <= tol;
}

std::string rgb(QRgb px)
{
    return std::to_string(qRed(px)) + "," + std::to_string(qGreen(px)) + "," + std::to_string(qBlue(px));
}

// Decoded frames of the clip, kept for the whole program.
class Clip {
public:
    static Clip& get()
    {
        static Clip clip;
        return clip;
    }
    KxFrame* frame(int n) { return n < static_cast<int>(m_frames.size()) ? m_frames[n].get() : nullptr; }

private:
    Clip()
    {
        const std::string file = quarters();
        std::unique_ptr<KxDecodePipe> dec(KxDecFactory::decodePipe(Any(file)));
        if (!dec || dec->enableStream(KX_STREAM_VIDEO, 0) == 0)
            return;
        for (int i = 0; i < 3 && dec->decodeFrame(0) == 0; ++i) {
            std::lock_guard<std::mutex> g(dec->frameLock());
            auto f = std::make_unique<KxFrame>();
            f->copy(*dec->currentFrame(0));
            f->position = dec->currentFrame(0)->position;
            m_frames.push_back(std::move(f));
        }
    }
    std::vector<std::unique_ptr<KxFrame>> m_frames;
};

// A custom filter entry of module `name`; `front` false puts it after the built-in ones.
AnyDict customEntry(const char* name, bool front, const AnyDict& params = {})
{
    AnyDict d = kxfix::filterState(name, params);
    d.set("_front", Any(front ? 1 : 0));
    return d;
}

using kxfix::StatePanel;

std::vector<std::string> chain(QPreviewFrame& v)
{
    std::vector<std::string> names;
    auto* p = dynamic_cast<KxProcessPipe*>(v.pipe());
    for (int i = 0; p && i < p->nrFilters(); ++i)
        names.push_back(p->filter(i)->name());
    return names;
}

using Names = std::vector<std::string>;

class PreviewFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = Clip::get().frame(0);
        ASSERT_NE(frame, nullptr) << "the clip did not decode";
        view = std::make_unique<QPreviewFrame>();
        view->resize(200, 160);
        view->show();
        holder = std::make_unique<kxfix::TestHolder>();
    }

    // A crop panel told the clip's picture size, switched on.
    Cropper* addCropper(int mode, const KxRect& box, double frameAspect = 4.0 / 3.0)
    {
        Cropper* w = holder->add(new Cropper);
        w->setInputSize(160, 120, frameAspect);
        KxCodec* c = w->codec();
        c->setParam("mode", Any(mode));
        if (!box.isEmpty())
            c->setParam("cropBox", Any(box));
        w->codecChanged();
        w->setFilterOn(true);
        return w;
    }
    // A custom filter panel holding `state`.
    void addCustom(const AnyDict& state) { holder->add(new StatePanel(state, false)); }

    QImage shown() { return view->grab().toImage(); }

    void press(const QPoint& p) { QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, p); }
    void release(const QPoint& p) { QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, p); }
    void move(const QPoint& p)
    {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), view->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &e);
    }
    KxRect box(FilterWidget* w) { return w->codec()->getParam("cropBox").asRect(); }

    KxFrame* frame = nullptr;
    std::unique_ptr<QPreviewFrame> view;
    std::unique_ptr<kxfix::TestHolder> holder;
};

} // namespace

// ------------------------------------------------------------------ processing

TEST_F(PreviewFrameTest, AFrameWithoutFiltersIsConvertedAndShownCentred)
{
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_EQ(view->pixelAspect(), 1.0);
    EXPECT_EQ(chain(*view), Names{"scaler"});
    const QImage img = view->image();
    ASSERT_EQ(img.size(), QSize(160, 120));
    const struct {
        QPoint at;
        QColor colour;
    } quarters[] = {{{20, 20}, kRed}, {{140, 20}, kLime}, {{20, 100}, kBlue}, {{140, 100}, kWhite}};
    for (const auto& q : quarters)
        EXPECT_TRUE(near(img.pixel(q.at), q.colour)) << q.at.x() << "," << q.at.y() << ": " << rgb(img.pixel(q.at));

    // Centred in the 198x158 area inside the margin, with a blue frame around it.
    EXPECT_EQ(view->offset(), QPoint(19, 19));
    const QImage g = shown();
    for (const auto& q : quarters)
        EXPECT_TRUE(near(g.pixel(q.at + QPoint(20, 20)), q.colour)) << rgb(g.pixel(q.at + QPoint(20, 20)));
    EXPECT_EQ(QColor(g.pixel(19, 60)), QColor("cornflowerblue"));
    EXPECT_EQ(QColor(g.pixel(100, 140)), QColor("cornflowerblue"));

    // A frame without a picture drops the image; a null frame as well.
    KxFrame empty;
    view->setFrame(&empty, 4.0 / 3.0);
    EXPECT_FALSE(view->hasImage());
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_TRUE(view->hasImage());
    view->setFrame(nullptr, 0);
    EXPECT_FALSE(view->hasImage());
    EXPECT_FALSE(view->hasFrame());
}

TEST_F(PreviewFrameTest, A32BitFrameAtTheDisplaySizeNeedsNoFilter)
{
    KxFrame bgra;
    ASSERT_EQ(bgra.init(KX_FOURCC_BGR4, 64, 48), 0);
    uint8_t* p = bgra.plane(0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* px = p + y * bgra.stride(0) + x * 4;
            px[0] = 200, px[1] = 100, px[2] = 50, px[3] = 255;
        }
    view->setFrame(&bgra, 4.0 / 3.0);
    EXPECT_TRUE(chain(*view).empty());
    const QImage img = view->image();
    ASSERT_EQ(img.size(), QSize(64, 48));
    EXPECT_EQ(img.pixel(10, 10) & 0xffffffu, 0x3264c8u);
    // At another zoom the final scaler comes back.
    view->setZoom(2.0);
    EXPECT_EQ(chain(*view), Names{"scaler"});
    EXPECT_EQ(view->image().size(), QSize(128, 96));
    view->setFrame(nullptr, 0);
}

TEST_F(PreviewFrameTest, TheChainFollowsTheViewMode)
{
    Flip* flip = holder->add(new Flip);
    flip->setFilterOn(true);
    addCropper(1, KxRect(96, 72, 159, 119)); // the white quarter's lower right part
    // A filter under its own name in the state: only the output view runs it.
    FilterWidget* bright = holder->add(new StatePanel(kxfix::filterState("brightness"), true));
    bright->setFilterOn(true);
    holder->add(new TimecodeConfig); // off
    BrightnessConfig* custom = holder->add(new BrightnessConfig);
    custom->codec()->setParam("_front", Any(0)); // after the built-in filters
    custom->setFilterOn(true);
    view->setFilterHolder(holder.get());

    const struct {
        int mode;
        Names chain;
        bool cropShown;
    } cases[] = {
        {QPreviewFrame::InputView, {"flipper", "brightness", "scaler"}, true},
        // The cropped 64x48 picture is scaled to the output size before the post filters.
        {QPreviewFrame::OutputView, {"flipper", "cropper", "brightness", "scaler", "brightness", "scaler"}, false},
        {QPreviewFrame::CropView, {"flipper", "scaler"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        view->setViewMode(c.mode);
        view->setFrame(frame, 4.0 / 3.0);
        EXPECT_EQ(chain(*view), c.chain);
        if (c.cropShown)
            EXPECT_EQ(view->cropRect(), KxRect(96, 72, 159, 119));
        else
            EXPECT_TRUE(view->cropRect().isEmpty());
    }
    // In the output view the picture is the cropped part: white (lifted by brightness).
    view->setViewMode(QPreviewFrame::OutputView);
    bright->setFilterOn(false);
    custom->setFilterOn(false);
    flip->setFilterOn(false);
    view->filtersChanged();
    EXPECT_EQ(chain(*view), (Names{"cropper", "scaler"}));
    QImage img = view->image();
    ASSERT_EQ(img.size(), QSize(160, 120));
    for (QPoint p : {QPoint(2, 2), QPoint(80, 60), QPoint(157, 117)})
        EXPECT_TRUE(near(img.pixel(p), kWhite)) << rgb(img.pixel(p));

    // The flipper turns the picture upside down in every view.
    view->setViewMode(QPreviewFrame::InputView);
    flip->setFilterOn(true);
    view->filtersChanged();
    img = view->image();
    EXPECT_TRUE(near(img.pixel(20, 20), kBlue)) << rgb(img.pixel(20, 20));
    EXPECT_TRUE(near(img.pixel(140, 100), kLime)) << rgb(img.pixel(140, 100));
}

// What the output view shows is what a transcode writes: a custom filter marked "front"
// runs before the crop in both. The written file is decoded from outside and compared
// with the view's picture.
TEST_F(PreviewFrameTest, TheOutputViewShowsThePictureATranscodeWrites)
{
    // The upper middle of the picture (red | lime); flipped before the crop it is the
    // lower middle (blue | white).
    addCropper(1, KxRect(40, 0, 119, 59));
    addCustom(customEntry("flipper", true, {{"_on", Any(1)}}));
    view->setFilterHolder(holder.get());
    view->setViewMode(QPreviewFrame::OutputView);
    view->setTargetSize(QSize(160, 120));
    view->setFrame(frame, 4.0 / 3.0);
    const QImage preview = view->image().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(preview.size(), QSize(160, 120));

    QTemporaryDir dir;
    const std::string out = dir.filePath("written.yuv").toStdString();
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(quarters())));
    ASSERT_TRUE(in) << KxDecFactory::lastError();
    std::unique_ptr<KxEncodePipe> enc(KxEncodePipe::create());
    ASSERT_EQ(enc->setMuxer("rawmux"), 0) << enc->errorDesc();
    ASSERT_GE(enc->addStream(KX_STREAM_VIDEO, "rawvenc"), 0) << enc->errorDesc();
    KxCodec* venc = enc->encoder(KX_STREAM_VIDEO, 0);
    ASSERT_EQ(venc->setParam("width", Any(160)), 0);
    ASSERT_EQ(venc->setParam("height", Any(120)), 0);
    ASSERT_EQ(venc->setParam("framerate", Any(KxFramerate(25, 1))), 0);
    enc->setParam("filename", Any(out));
    FiltersState fs;
    holder->getState(fs, true);
    ProcessParams params;
    params.setFilters(fs);
    KxTranscoder t;
    t.setEncoder(enc.get());
    ASSERT_EQ(t.link(in.get(), KX_STREAM_VIDEO, 0, 0, params), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();

    const std::string rgbFile = dir.filePath("written.rgb").toStdString();
    ASSERT_EQ(kxfix::run({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "160x120",
                          "-i", out, "-frames:v", "1", "-pix_fmt", "rgb24", "-f", "rawvideo", rgbFile}),
              0);
    const std::string written = kxfix::contents(rgbFile);
    ASSERT_EQ(written.size(), 160u * 120u * 3u);
    // Both halves carry the flipped colours; away from the seam and the borders every
    // sample agrees within the two paths' colour conversions.
    EXPECT_TRUE(near(preview.pixel(30, 60), kBlue)) << rgb(preview.pixel(30, 60));
    EXPECT_TRUE(near(preview.pixel(130, 60), kWhite)) << rgb(preview.pixel(130, 60));
    int worst = 0;
    for (int y = 4; y < 116; ++y)
        for (int x = 4; x < 156; ++x) {
            if (std::abs(x - 80) < 6)
                continue;
            const QRgb px = preview.pixel(x, y);
            const auto* w = reinterpret_cast<const unsigned char*>(written.data()) + (y * 160 + x) * 3;
            worst = std::max({worst, std::abs(qRed(px) - w[0]), std::abs(qGreen(px) - w[1]), std::abs(qBlue(px) - w[2])});
        }
    EXPECT_LE(worst, 12);
}

// An interlaced output of another height: the output view brings the picture to it field
// by field, as the encoder does, so each field keeps its own instant. A 1080i picture whose
// top field shows an edge (white left of it) at 800 and whose bottom field shows it at 960,
// for a 720x576 4:3 interlaced output: between bars, 3/8 across, 300 and 360.
TEST_F(PreviewFrameTest, TheOutputViewOfAnInterlacedOutputKeepsItsFieldsApart)
{
    KxFrame fields;
    ASSERT_EQ(fields.init(KX_FOURCC_I420, 1920, 1080), 0);
    for (int y = 0; y < 1080; ++y) {
        uint8_t* line = fields.plane(0) + static_cast<ptrdiff_t>(y) * fields.stride(0);
        const int edge = (y & 1) ? 960 : 800;
        std::memset(line, 235, static_cast<size_t>(edge));
        std::memset(line + edge, 16, static_cast<size_t>(1920 - edge));
    }
    for (int p = 1; p < 3; ++p)
        std::memset(fields.plane(p), 128, static_cast<size_t>(fields.stride(p)) * fields.height(p));
    fields.valid = 1;
    fields.position = 0;
    fields.framerate = KxFramerate(25, 1, KxFramerate::TopFirst);
    fields.fieldOrder = 1;
    view->setViewMode(QPreviewFrame::OutputView);
    view->setTargetSize(QSize(720, 576), 4.0 / 3.0, true);
    view->setFrame(&fields, 16.0 / 9.0);
    const QImage img = view->image();
    ASSERT_EQ(img.height(), 576);
    const double across = img.width() / 720.0;
    auto edgeIn = [&](int y) {
        double white = 0;
        for (int x = 0; x < img.width(); ++x)
            white += std::clamp((qGray(img.pixel(x, y)) - 16) / 219.0, 0.0, 1.0);
        return white / across;
    };
    for (int y : {200, 288, 360}) {
        EXPECT_NEAR(edgeIn(y), 300, 3) << "top field, line " << y;
        EXPECT_NEAR(edgeIn(y + 1), 360, 3) << "bottom field, line " << y + 1;
    }
    view->setFrame(nullptr, 0);
}

TEST_F(PreviewFrameTest, ACropperWithBordersRunsInEveryView)
{
    // A 16:9 picture letterboxed to 4:3: 20 black lines above and below.
    Cropper* crop = addCropper(5, KxRect(), 16.0 / 9.0);
    ASSERT_EQ(crop->codec()->getParam("padTop"), Any(20));
    view->setFilterHolder(holder.get());
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_EQ(chain(*view), (Names{"cropper", "scaler"}));
    EXPECT_TRUE(view->cropRect().isEmpty());
    QImage img = view->image();
    ASSERT_EQ(img.size(), QSize(160, 120));
    EXPECT_TRUE(near(img.pixel(20, 3), kBlack)) << rgb(img.pixel(20, 3));
    EXPECT_TRUE(near(img.pixel(20, 116), kBlack)) << rgb(img.pixel(20, 116));
    EXPECT_TRUE(near(img.pixel(20, 30), kRed)) << rgb(img.pixel(20, 30));

    // In crop view the vertical scale uses three quarters of the pixel aspect.
    view->setViewMode(QPreviewFrame::CropView);
    view->filtersChanged();
    EXPECT_DOUBLE_EQ(view->effectivePixelAspect(), 0.75);
    EXPECT_EQ(view->displayHeight(), 160);
    EXPECT_EQ(view->image().size(), QSize(160, 160));
}

TEST_F(PreviewFrameTest, AHalfSizeDeinterlacerHalvesToAnEvenHeight)
{
    // 4:2:0 frames of 575 lines: the deinterlacer gives 286. In the output view the picture
    // is then brought to the output size as the encoder brings it (fitted), before the
    // filters that follow, whatever that size is.
    KxFrame odd;
    ASSERT_EQ(odd.init(KX_FOURCC_I420, 64, 575), 0);
    for (int p = 0; p < odd.nrPlanes(); ++p)
        std::memset(odd.plane(p), 128, static_cast<size_t>(odd.stride(p)) * odd.height(p));
    Deinterlacer* dei = holder->add(new Deinterlacer);
    dei->codec()->setParam("half_size", Any(1));
    dei->setFilterOn(true);
    addCustom(customEntry("brightness", false));
    view->setFilterHolder(holder.get());
    view->setViewMode(QPreviewFrame::OutputView);
    for (int height : {286, 287}) {
        view->setTargetSize(QSize(64, height));
        view->setFrame(&odd, 4.0 / 3.0);
        EXPECT_EQ(chain(*view), (Names{"deinterlace", "scaler", "brightness", "scaler"})) << height;
        // The view's own deinterlacer, run once more on the frame.
        auto* p = dynamic_cast<KxProcessPipe*>(view->pipe());
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->filter(0)->pushFrame(&odd), 0);
        const KxFrame* halved = p->filter(0)->outputFrame();
        ASSERT_NE(halved, nullptr);
        EXPECT_EQ(halved->height(0), 286);
    }
    view->setFrame(nullptr, 0);
}

TEST_F(PreviewFrameTest, AMissingCustomFilterIsLoggedAndLeftOut)
{
    addCustom(customEntry("no-such-filter", true));
    addCustom(customEntry("flipper", true));
    addCustom(customEntry("logo", false, {{"filename", Any(kxfix::path("missing-logo.png"))}}));
    view->setFilterHolder(holder.get());
    const size_t before = kx_log()->size();
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_EQ(chain(*view), (Names{"flipper", "scaler"}));
    const auto entries = kx_log()->readFrom(before);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, 2);
    EXPECT_EQ(entries[0].text, "Can not restore filter no-such-filter, non existent filter");
    EXPECT_EQ(entries[1].text, "Can not restore filter logo from state dict");
    EXPECT_TRUE(near(view->image().pixel(20, 20), kBlue)) << "the custom flipper ran";
}

TEST_F(PreviewFrameTest, LiveParameterChangesReachTheFilterInTheChain)
{
    BrightnessConfig* b = holder->add(new BrightnessConfig);
    b->setFilterOn(true);
    view->setFilterHolder(holder.get());
    view->setViewMode(QPreviewFrame::OutputView);
    view->setFrame(frame, 4.0 / 3.0);
    ASSERT_EQ(chain(*view), (Names{"brightness", "scaler"}));
    const QRgb before = view->image().pixel(20, 100); // blue
    // The panel's live change: brightness 0.5 from its slider.
    QObject::connect(b, &FilterWidget::filterParamsChanged, view.get(),
                     [this](FilterWidget*, const AnyDict& params) { view->applyFilterParams(params); });
    b->form().brightness->setValue(75);
    const QRgb after = view->image().pixel(20, 100);
    EXPECT_GT(qRed(after) + qGreen(after), qRed(before) + qGreen(before) + 100) << rgb(before) << " -> " << rgb(after);
    EXPECT_EQ(chain(*view), (Names{"brightness", "scaler"})) << "no rebuild";
    // An unknown filter name changes nothing.
    view->applyFilterParams({{"_filterName_", Any("logo")}, {"xpos", Any(3)}});
    EXPECT_EQ(view->image().pixel(20, 100), after);
}

TEST_F(PreviewFrameTest, SuspendedUpdatesKeepTheImage)
{
    view->setFrame(frame, 4.0 / 3.0);
    const QImage before = view->image();
    view->setUpdatesSuspended(true);
    Flip* flip = holder->add(new Flip);
    flip->setFilterOn(true);
    view->setFilterHolder(holder.get());
    view->filtersChanged();
    EXPECT_EQ(view->image(), before);
    KxFrame empty;
    view->setFrame(&empty, 1.0);
    EXPECT_TRUE(view->hasImage());
    view->setUpdatesSuspended(false);
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_TRUE(near(view->image().pixel(20, 20), kBlue));
}

TEST_F(PreviewFrameTest, ASnapshotIsRenderedAtThePictureSize)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    EXPECT_FALSE(view->saveScreenshot(file)) << "nothing to render";
    view->setZoom(0.5);
    view->setFrame(frame, 16.0 / 9.0); // pixel aspect 4/3: 160x90 in input view
    EXPECT_EQ(view->image().size(), QSize(80, 44));
    ASSERT_TRUE(view->saveScreenshot(file));
    QImage shot(file);
    ASSERT_EQ(shot.size(), QSize(160, 88));
    EXPECT_TRUE(near(shot.pixel(10, 10), kRed)) << rgb(shot.pixel(10, 10));
    EXPECT_TRUE(near(shot.pixel(150, 80), kWhite)) << rgb(shot.pixel(150, 80));
}

// ------------------------------------------------------------------ display

TEST_F(PreviewFrameTest, ALargePictureScrollsByBarsDragAndKeys)
{
    QScrollBar h(Qt::Horizontal), v(Qt::Vertical);
    view->setScrollBars(&h, &v);
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_FALSE(h.isEnabled());
    EXPECT_FALSE(v.isEnabled());

    view->setZoom(2.0); // 320x240 in 198x158
    EXPECT_EQ(view->image().size(), QSize(320, 240));
    ASSERT_TRUE(h.isEnabled());
    EXPECT_EQ(h.maximum(), 122);
    EXPECT_EQ(h.pageStep(), 198);
    EXPECT_EQ(h.value(), 61);
    EXPECT_EQ(v.maximum(), 82);
    EXPECT_EQ(v.value(), 41);
    EXPECT_EQ(view->offset(), QPoint(-61, -41));

    h.setValue(0);
    EXPECT_EQ(view->offset().x(), 0);
    EXPECT_TRUE(near(shown().pixel(5, 5), kRed));

    // Dragging pans (crop editing allows it); the bars follow and clamp.
    view->setCropEditing(true);
    EXPECT_TRUE(view->hasMouseTracking());
    press(QPoint(100, 80));
    EXPECT_EQ(view->dragMode(), QPreviewFrame::DragPan);
    move(QPoint(70, 70));
    EXPECT_EQ(h.value(), 30);
    EXPECT_EQ(v.value(), 51);
    move(QPoint(-200, 300));
    EXPECT_EQ(h.value(), 122);
    EXPECT_EQ(v.value(), 0);
    release(QPoint(-200, 300));
    EXPECT_EQ(view->dragMode(), QPreviewFrame::DragNone);

    // Arrow keys move a bar by a tenth of its range.
    const struct {
        Qt::Key key;
        QScrollBar* bar;
        int from, to;
    } keys[] = {{Qt::Key_Right, &h, 50, 38}, {Qt::Key_Left, &h, 50, 62}, {Qt::Key_Up, &v, 40, 48}, {Qt::Key_Down, &v, 40, 32}};
    for (const auto& k : keys) {
        k.bar->setValue(k.from);
        QKeyEvent e(QEvent::KeyPress, k.key, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &e);
        EXPECT_TRUE(e.isAccepted());
        EXPECT_EQ(k.bar->value(), k.to) << k.key;
    }
    // Back at 1.0 the bars are off and the keys go to the parent.
    view->setZoom(1.0);
    EXPECT_FALSE(h.isEnabled());
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &e);
    EXPECT_FALSE(e.isAccepted());
}

TEST_F(PreviewFrameTest, FitModeFollowsTheWidgetSize)
{
    view->setFrame(frame, 4.0 / 3.0);
    view->setZoom(0);
    EXPECT_DOUBLE_EQ(view->zoom(), 198.0 / 160); // width-bound: 158/120 is larger
    EXPECT_EQ(view->zoom(true), 0.0);
    EXPECT_EQ(view->image().size(), QSize(198, 148));
    view->resize(322, 402);
    EXPECT_EQ(view->image().size(), QSize(320, 240)) << "a resize rebuilds in fit mode";
    EXPECT_EQ(view->offset(), QPoint(0, 80));

    // At a fixed zoom a resize only re-centres.
    view->setZoom(1.0);
    view->resize(300, 200);
    EXPECT_EQ(view->image().size(), QSize(160, 120));
    EXPECT_EQ(view->offset(), QPoint(69, 39));

    // Fit or 100 %: a fitting picture at 1.0 until the next resize.
    view->setFitOr100();
    EXPECT_EQ(view->zoom(), 1.0);
    EXPECT_EQ(view->image().size(), QSize(160, 120));
    view->resize(200, 160);
    EXPECT_FALSE(view->fitOr100());
    EXPECT_DOUBLE_EQ(view->zoom(), 198.0 / 160);

    // Pixel aspect: a 16:9 picture keeps its width and is squeezed vertically.
    view->setZoom(1.0);
    view->setImageAspect(16.0 / 9.0);
    EXPECT_EQ(view->image().size(), QSize(160, 90));
}

TEST_F(PreviewFrameTest, CoordinatesMapBetweenWidgetAndPicture)
{
    view->setFrame(frame, 4.0 / 3.0); // offset 19, margin 1
    const struct {
        double zoom;
        int wx, wy, ix, iy;
    } cases[] = {{1.0, 20, 20, 0, 0}, {1.0, 179, 139, 159, 119}, {1.0, 10, 10, -9, -9}};
    for (const auto& c : cases) {
        view->setZoom(c.zoom);
        EXPECT_EQ(view->toImageX(c.wx), c.ix);
        EXPECT_EQ(view->toImageY(c.wy), c.iy);
    }
    EXPECT_EQ(view->toWidgetRect(KxRect(16, 16, 143, 103)), QRect(QPoint(36, 36), QPoint(163, 123)));
    view->setZoom(2.0); // 320x240: offset -61, -41
    EXPECT_EQ(view->toImageX(100), 80);
    EXPECT_EQ(view->toImageY(100), 70);
    EXPECT_EQ(view->toWidgetRect(KxRect(10, 10, 20, 20)), QRect(QPoint(-39, -19), QPoint(-19, 0)));
}

TEST_F(PreviewFrameTest, OverlaysAndTexts)
{
    view->setFrame(frame, 4.0 / 3.0);
    auto count = [](const QImage& g, const QRect& r, const QColor& c) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += QColor(g.pixel(x, y)) == c;
        return n;
    };
    const QRect topRight(100, 15, 99, 30);
    view->setViewMode(QPreviewFrame::OutputView);
    view->setShowOverlays(true);
    view->setStartStop(0, 10); // frame 0 lies inside
    EXPECT_GT(count(shown(), topRight, QColor("chartreuse")), 0);
    view->setStartStop(5, 10);
    EXPECT_GT(count(shown(), topRight, QColor("orange")), 0);
    view->setStartStop(0, -1);
    QImage g = shown();
    EXPECT_EQ(count(g, topRight, QColor("chartreuse")) + count(g, topRight, QColor("orange")), 0);
    view->setViewMode(QPreviewFrame::InputView);
    view->setStartStop(0, 10);
    g = shown();
    EXPECT_EQ(count(g, topRight, QColor("chartreuse")) + count(g, topRight, QColor("orange")), 0);
    // The pixel-shape box and the frame text are red.
    EXPECT_EQ(count(g, QRect(7, 40, 1, 30), QColor("red")), 30);

    view->setPreviewEnabled(false);
    g = shown();
    EXPECT_GT(count(g, QRect(10, 15, 150, 20), QColor("white")), 0) << "PREVIEW DISABLED";
    EXPECT_EQ(count(g, QRect(20, 20, 160, 120), QColor("cornflowerblue")), 0);
}

// ------------------------------------------------------------------ crop editing

TEST_F(PreviewFrameTest, EdgesAndTheBoxAreDraggedWithTheCroppersSnapping)
{
    // Box 16,16 .. 143,103 shows at 36,36 .. 163,123 in the widget.
    const struct {
        const char* what;
        QPoint press, to;
        int mode;
        KxRect expected;
    } cases[] = {
        {"top, 3 above", {100, 33}, {100, 23}, QPreviewFrame::DragTop, KxRect(16, 6, 143, 103)},
        {"top, above the picture", {100, 36}, {100, 0}, QPreviewFrame::DragTop, KxRect(16, 0, 143, 103)},
        {"top, odd line snaps to even", {100, 36}, {100, 43}, QPreviewFrame::DragTop, KxRect(16, 22, 143, 101)},
        {"bottom", {100, 123}, {100, 113}, QPreviewFrame::DragBottom, KxRect(16, 16, 143, 93)},
        {"left", {36, 80}, {46, 80}, QPreviewFrame::DragLeft, KxRect(26, 16, 143, 103)},
        {"right, odd width snaps", {163, 80}, {150, 80}, QPreviewFrame::DragRight, KxRect(16, 16, 129, 103)},
        {"right, past the picture", {163, 80}, {199, 80}, QPreviewFrame::DragRight, KxRect(16, 16, 159, 103)},
        {"move", {100, 80}, {91, 70}, QPreviewFrame::DragMove, KxRect(6, 6, 133, 93)},
        {"move past the corner", {100, 80}, {0, 0}, QPreviewFrame::DragMove, KxRect(0, 0, 127, 87)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        holder = std::make_unique<kxfix::TestHolder>();
        Cropper* crop = addCropper(1, KxRect(16, 16, 143, 103));
        // The panel hears of each change once (codecChanged) and reports it.
        QSignalSpy changed(crop, &FilterWidget::filterOn);
        view->setFilterHolder(holder.get());
        view->setShowOverlays(true);
        view->setCropEditing(true);
        view->setFrame(frame, 4.0 / 3.0);
        ASSERT_EQ(view->cropRect(), KxRect(16, 16, 143, 103));
        press(c.press);
        EXPECT_EQ(view->dragMode(), c.mode);
        EXPECT_TRUE(view->patternServer()->isActive());
        move(c.to);
        EXPECT_EQ(box(crop), c.expected);
        EXPECT_EQ(view->cropRect(), c.expected);
        EXPECT_EQ(changed.count(), 1);
        // The panel's boxes show the new box.
        const Ui::CropperClass& f = crop->form();
        EXPECT_EQ(QRect(f.left->value(), f.top->value(), f.width->value(), f.height->value()),
                  QRect(c.expected.left, c.expected.top, c.expected.width(), c.expected.height()));
        release(c.to);
        EXPECT_EQ(view->dragMode(), QPreviewFrame::DragNone);
        EXPECT_FALSE(view->patternServer()->isActive());
        view->setFrame(nullptr, 0);
    }
}

TEST_F(PreviewFrameTest, InCropViewATopEdgeDragReachesTheCropPanelsBoxes)
{
    Cropper* crop = addCropper(1, KxRect(16, 16, 143, 103));
    QSignalSpy told(crop, &FilterWidget::filterOn);
    view->setFilterHolder(holder.get());
    view->setViewMode(QPreviewFrame::CropView);
    view->setCropEditing(true);
    view->setFrame(frame, 4.0 / 3.0);
    ASSERT_EQ(view->cropRect(), KxRect(16, 16, 143, 103));
    press(QPoint(100, 36));
    ASSERT_EQ(view->dragMode(), QPreviewFrame::DragTop);
    const struct {
        int toY, top, height, told;
    } steps[] = {{26, 6, 98, 1}, {26, 6, 98, 1}, {30, 10, 94, 2}}; // an unchanged box tells nothing
    for (const auto& s : steps) {
        move(QPoint(100, s.toY));
        EXPECT_EQ(crop->form().top->value(), s.top) << s.toY;
        EXPECT_EQ(crop->form().height->value(), s.height) << s.toY;
        EXPECT_EQ(crop->form().left->value(), 16);
        EXPECT_EQ(told.count(), s.told) << s.toY;
    }
    release(QPoint(100, 30));
}

TEST_F(PreviewFrameTest, APressFourPixelsAwayFromAnEdgeStartsNoEdgeDrag)
{
    Cropper* crop = addCropper(1, KxRect(16, 16, 143, 103));
    view->setFilterHolder(holder.get());
    view->setFrame(frame, 4.0 / 3.0);
    // Without crop editing nothing happens.
    press(QPoint(100, 33));
    EXPECT_EQ(view->dragMode(), QPreviewFrame::DragNone);
    release(QPoint(100, 33));

    view->setCropEditing(true);
    const struct {
        QPoint at;
        int mode;
    } cases[] = {{{100, 33}, QPreviewFrame::DragTop}, {{100, 32}, QPreviewFrame::DragNone}, {{100, 39}, QPreviewFrame::DragTop}, {{100, 40}, QPreviewFrame::DragMove}, {{32, 80}, QPreviewFrame::DragNone}, {{33, 80}, QPreviewFrame::DragLeft}, {{166, 80}, QPreviewFrame::DragRight}, {{100, 126}, QPreviewFrame::DragBottom}};
    for (const auto& c : cases) {
        press(c.at);
        EXPECT_EQ(view->dragMode(), c.mode) << c.at.x() << "," << c.at.y();
        release(c.at);
    }
    // Hovering shows what a press would do.
    const struct {
        QPoint at;
        Qt::CursorShape shape;
    } hover[] = {{{100, 34}, Qt::SizeVerCursor}, {{35, 80}, Qt::SizeHorCursor}, {{100, 80}, Qt::SizeAllCursor}, {{10, 10}, Qt::ArrowCursor}};
    for (const auto& h : hover) {
        move(h.at);
        EXPECT_EQ(view->cursor().shape(), h.shape) << h.at.x() << "," << h.at.y();
    }
    // In mode 4 (fixed 4:3 box) the edges stay; the box is still moved.
    crop->codec()->setParam("mode", Any(4));
    view->filtersChanged();
    const KxRect r = view->cropRect();
    const QRect wr = view->toWidgetRect(r);
    press(QPoint(wr.center().x(), wr.top()));
    EXPECT_NE(view->dragMode(), QPreviewFrame::DragTop);
    release(QPoint(wr.center().x(), wr.top()));
}

TEST_F(PreviewFrameTest, ADragStoppedByTheLimitsChangesNothing)
{
    Cropper* crop = addCropper(1, KxRect(0, 0, 127, 87));
    QSignalSpy changed(crop, &FilterWidget::filterOn);
    view->setFilterHolder(holder.get());
    view->setCropEditing(true);
    view->setFrame(frame, 4.0 / 3.0);
    press(QPoint(80, 70)); // inside the box at the picture's corner
    ASSERT_EQ(view->dragMode(), QPreviewFrame::DragMove);
    move(QPoint(60, 50)); // further up and left
    EXPECT_EQ(box(crop), KxRect(0, 0, 127, 87));
    EXPECT_EQ(changed.count(), 0);
    release(QPoint(60, 50));
}

TEST_F(PreviewFrameTest, WithBordersTheBoxIsNeitherDrawnNorMoved)
{
    addCropper(5, KxRect(), 16.0 / 9.0);
    view->setFilterHolder(holder.get());
    view->setCropEditing(true);
    view->setShowOverlays(true);
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_TRUE(view->cropRect().isEmpty());
    press(QPoint(100, 80));
    EXPECT_EQ(view->dragMode(), QPreviewFrame::DragNone);
    release(QPoint(100, 80));
    const QImage g = shown();
    int coral = 0;
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x)
            coral += QColor(g.pixel(x, y)) == QColor("coral");
    EXPECT_EQ(coral, 0);
}

TEST_F(PreviewFrameTest, TheCropFrameMarchesOnlyWhileDragged)
{
    addCropper(1, KxRect(16, 16, 143, 103));
    view->setFilterHolder(holder.get());
    view->setCropEditing(true);
    view->setShowOverlays(true);
    view->setFrame(frame, 4.0 / 3.0);
    // The top edge from x 36 to 163 at y 36: coral everywhere at rest.
    auto topEdge = [&] {
        const QImage g = shown();
        QString s;
        for (int x = 36; x < 60; ++x)
            s += QColor(g.pixel(x, 36)) == QColor("coral") ? QLatin1Char('#') : QLatin1Char('.');
        return s;
    };
    EXPECT_EQ(topEdge(), QString(24, QLatin1Char('#')));
    press(QPoint(100, 80));
    ASSERT_EQ(view->dragMode(), QPreviewFrame::DragMove);
    // Dashes of 8 and gaps of 4; each tick moves them 2 pixels along the edge.
    const QString phase0 = topEdge();
    EXPECT_TRUE(phase0.contains(QStringLiteral("########....########"))) << phase0.toStdString();
    for (int tick = 1; tick <= 6; ++tick) {
        ASSERT_TRUE(QMetaObject::invokeMethod(view->patternServer(), "_onTimeout"));
        const QString phase = topEdge();
        const int shift = (2 * tick) % 12;
        // Shifted right by `shift`: what was at x is now at x + shift.
        EXPECT_EQ(phase.mid(shift), phase0.left(24 - shift)) << "tick " << tick << ": " << phase.toStdString();
        EXPECT_FALSE(phase.contains(QStringLiteral("#.#")) || phase.contains(QStringLiteral(".#."))) << phase.toStdString();
    }
    release(QPoint(100, 80));
    EXPECT_EQ(topEdge(), QString(24, QLatin1Char('#')));
}

TEST_F(PreviewFrameTest, RepaintsCanBeAskedForFromAnyThread)
{
    view->setFrame(frame, 4.0 / 3.0);
    QSignalSpy asked(view.get(), &QPreviewFrame::doUpdate);
    view->updateImg(true);
    EXPECT_EQ(asked.count(), 1);
    view->updateImg();
    EXPECT_EQ(asked.count(), 1) << "a direct update";

    // A disabled preview processes nothing.
    view->setFrame(nullptr, 0);
    view->setPreviewEnabled(false);
    view->setFrame(frame, 4.0 / 3.0);
    EXPECT_FALSE(view->hasImage());
    view->setPreviewEnabled(true);
    view->updateImg();
    EXPECT_TRUE(view->hasImage());
}

TEST_F(PreviewFrameTest, ThePixelProbeReportsTheColourUnderTheMouse)
{
    QMainWindow* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("transcoderClass"))
            main = qobject_cast<QMainWindow*>(w);
    ASSERT_NE(main, nullptr);
    view->setFrame(frame, 4.0 / 3.0); // the picture at 20,20
    main->statusBar()->clearMessage();
    move(QPoint(30, 30));
    EXPECT_TRUE(main->statusBar()->currentMessage().isEmpty()) << "the probe is off";
    view->setPixelProbe(true);
    EXPECT_TRUE(view->hasMouseTracking());
    const QRgb px = view->image().pixel(150, 110);
    move(QPoint(170, 130));
    const QString expected = QString::asprintf("pixel @ 150x110 -> r=%d, g=%d,  b=%d", qRed(px), qGreen(px), qBlue(px));
    EXPECT_EQ(main->statusBar()->currentMessage(), expected);
    EXPECT_TRUE(near(px, kWhite));
    const auto recent = kx_dbg()->recent();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.back().text, expected.toStdString());
    // Outside the picture nothing is reported.
    main->statusBar()->clearMessage();
    move(QPoint(5, 5));
    EXPECT_TRUE(main->statusBar()->currentMessage().isEmpty());
    view->setPixelProbe(false);
    EXPECT_FALSE(view->hasMouseTracking());
}
