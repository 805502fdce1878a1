/*
 * Lets the user describe a raw picture file (size, pixel format, offset, rate, field order) while
 * a live decoder shows the result. init opens the decoder, fills the lists, restores what was
 * stored for the file and only then connects the slots. From there the edit slots lead to
 * applyParams, which copies the form into the decoder, and updatePreview, which reads back
 * picture, frame count and duration. storeSettings and getParams read the decoder, not the form,
 * so applyParams has to run before them. runRawImportDialog takes one dialog from opening to the
 * returned parameters.
 */
#include "rawimport.h"

#include <QPalette>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "qpreviewframe.h"
#include "ui_rawimport.h"

namespace {

struct CommonSize {
    const char* name;
    int width;
    int height;
};

// fillLists packs each size into one int, so a height must fit in 16 bits. The sizes are multiples
// of 8, which lets the sliders, counting in steps of 8, stand exactly on them.
const CommonSize kCommonSizes[] = {
    {"SQCIF", 128, 96},
    {"QCIF", 176, 144},
    {"Apple iPod", 320, 240},
    {"SIF - VideoCD NTSC", 352, 240},
    {"CIF - VideoCD PAL", 352, 288},
    {"SVCD NTSC", 480, 480},
    {"SVCD PAL", 480, 576},
    {"DVD NTSC", 704, 480},
    {"DVD NTSC", 720, 480},
    {"DVD PAL", 704, 576},
    {"DVD PAL", 720, 576},
    {"HD 720p", 1280, 720},
    {"HD 1080i", 1440, 1080},
    {"HD 1080i", 1920, 1080},
};

struct FrameRate {
    const char* text;
    double rate;
};

// "other" has to stay first: its rate of 0 sends applyParams to the custom edit, and onFramerate,
// restoreSettings and descriptionProblem test for index 0. Fractional rates are kept as quotients,
// 30000 / 1001 being about 29.97003, not as the rounded text shown.
const FrameRate kFrameRates[] = {
    {QT_TRANSLATE_NOOP("RawImport", "other"), 0.0},
    {QT_TRANSLATE_NOOP("RawImport", "12.5"), 12.5},
    {QT_TRANSLATE_NOOP("RawImport", "23.976"), 24000.0 / 1001.0},
    {QT_TRANSLATE_NOOP("RawImport", "24"), 24.0},
    {QT_TRANSLATE_NOOP("RawImport", "25"), 25.0},
    {QT_TRANSLATE_NOOP("RawImport", "29.97"), 30000.0 / 1001.0},
    {QT_TRANSLATE_NOOP("RawImport", "30"), 30.0},
    {QT_TRANSLATE_NOOP("RawImport", "50"), 50.0},
    {QT_TRANSLATE_NOOP("RawImport", "59.94"), 60000.0 / 1001.0},
    {QT_TRANSLATE_NOOP("RawImport", "60"), 60.0},
};

struct PixelFormat {
    const char* text;
    uint32_t fourcc;
};

// The code becomes the item data by which restoreSettings finds an entry again, so a stored choice
// does not depend on the order here.
const PixelFormat kPixelFormats[] = {
    {"BGR3  24-bit RGB", 0x33524742u},
    {"BGR3  24-bit non alligned", 0x55524742u},
    {"BGR4  32-bit RGB", 0x34524742u},
    {"ARGB  32-bit RGB", 0x42475241u},
    {"UYVY  16-bit YUV packed", 0x59565955u},
    {"YUYV(YUY2)  16-bit YUV packed", 0x56595559u},
    {"YV12  12-bit YUV planar", 0x32315659u},
    {"I420  12-bit YUV planar", 0x30323449u},
    {"BGR6  48-bit RGB", 0x36524742u},
};

// Positions in kFrameRates and kPixelFormats: 4 is the rate 25 and 2 the entry "BGR4  32-bit RGB".
// An entry inserted before them shifts the default.
const int kDefaultRateIndex = 4;
const int kDefaultFormatIndex = 2;
const int kMaxOffset = 1000000;

// The stored keys of a file's description and the decoder parameters they come from.
const struct {
    // restoreSettings looks these names up literally, so a renamed key leaves values stored under
    // the old name unread.
    const char* key;
    const char* param;
} kStoredKeys[] = {
    {"width", "video0/width"},
    {"height", "video0/height"},
    {"FOURCC", "video0/FOURCC"},
    {"extendedFOURCC", "extendedFOURCC"},
    {"invert", "invert"},
    {"offset", "offset"},
    {"framerate", "video0/framerate"},
    {"interlacedFlag", "video0/interlacedFlag"},
    {"fieldOrderFile", "video0/fieldOrderFile"},
};

void setTextColour(QLineEdit* edit, Qt::GlobalColor colour)
{
    QPalette pal = edit->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Text, QColor(colour));
    edit->setPalette(pal);
}

// A stored pixel format: an unsigned number, or a FOURCC written as its four characters.
bool storedFourcc(const Any& v, uint32_t& out)
{
    if (v.isNumber()) {
        // applyParams hands the code over as a signed int, so one above 0x7fffffff may come back
        // negative; the cast restores its 32 bits.
        out = static_cast<uint32_t>(v.asInt64());
        return true;
    }
    if (v.isText()) {
        const std::string t = v.asString();
        if (t.size() != 4)
            return false;
        out = kxFourcc(t[0], t[1], t[2], t[3]);
        return true;
    }
    return false;
}

// The rate of a stored frame rate: a KxFramerate, or anything that converts to a double.
bool storedRate(const Any& v, double& out)
{
    // A conversion that throws counts as no rate, so a damaged entry cannot stop the dialog from
    // opening.
    try {
        if (v.type() == Any::Framerate) {
            out = v.asFramerate().fps();
            return true;
        }
        if (v.isNumber()) {
            out = v.asDouble();
            return true;
        }
        if (v.isText()) {
            bool ok = false;
            out = anyToQString(v).toDouble(&ok);
            return ok;
        }
    } catch (const std::exception&) {
    }
    return false;
}

double anyRate(const Any& v)
{
    double r = 0;
    return storedRate(v, r) ? r : 0.0;
}

bool validRate(double r)
{
    return r > 0.1 && r < 1000;
}

} // namespace

// ------------------------------------------------------------------ construction

RawImport::RawImport(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::rawimportClass>())
{
    ui->setupUi(this);
    QPalette pal = ui->preview->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setBrush(g, QPalette::Window, QBrush(Qt::black, Qt::SolidPattern));
    ui->preview->setPalette(pal);
    ui->preview->setAutoFillBackground(true);
    ui->preview->setText(QString());
}

RawImport::~RawImport()
{
    // The view lets go of the decoder's frame before the decoder goes.
    ui->preview->setFrame(nullptr, 0);
    delete decoder;
    decoder = nullptr;
}

const char* RawImport::settingsRootTag()
{
    return "rawImport";
}

std::string RawImport::fileKey(const Any& fileName)
{
    return KxUtil::md5Digest(fileName, 32);
}

AnyDict RawImport::readSettings()
{
    AnyDict record;
    Any root;
    // A failed read or a foreign root tag counts as no settings. storeSettings then starts from an
    // empty record.
    if (restoreXmlDict(KxHalvexApp::rawImportSettingsFile(), record, root) != 0 ||
        !(root == settingsRootTag()))
        return AnyDict();
    return record;
}

// On failure the answer is false and decoder is null, the state in which applyParams,
// updatePreview and getParams do nothing more and onOk rejects.
bool RawImport::init(const QString& fileName)
{
    // Prepared before: the widgets are set up again without running the slots.
    if (decoder) {
        // The list has to name every widget that connectSlots connects. One left out would run its
        // slot during the setup below and be connected twice afterwards.
        for (QObject* w : std::initializer_list<QObject*>{
                 ui->fourcc, ui->offset, ui->inverted, ui->progressive, ui->topFirst, ui->bottomFirst, ui->fieldOrderFile,
                 ui->framerate, ui->customFramerate, ui->width, ui->height, ui->widthSlider, ui->heightSlider, ui->common,
                 ui->frameNrSlider, ui->cancelNotRaw, ui->ok, ui->cancel})
            w->disconnect(this);
        ui->preview->setFrame(nullptr, 0);
    }

    // 1. The decoder.
    delete decoder;
    decoder = nullptr;
    try {
        decoder = kxNewCodec<KxDecodePipe>("rawdec").release();
        if (!decoder)
            return false;
        if (decoder->state() == KxCodec::Created)
            decoder->init();
        // Our decoder follows the description while it is edited, and opens files that
        // hold no whole picture of the first guess.
        decoder->setParam("describe", Any(1));
        // 2. Open it on the file.
        if (decoder->setParam("filename", qStringToAny(fileName)) != 0 || decoder->open() != 0) {
            kx_dbg()->log(KX_DBG_WARNING, "RawImport: the raw decoder cannot open %s: %s",
                          fileName.toUtf8().constData(), decoder->errorDesc());
            delete decoder;
            decoder = nullptr;
            return false;
        }
        // 3. Its picture stream.
        decoder->enableStream(KX_STREAM_VIDEO, 0);
    } catch (const std::exception& e) {
        kx_dbg()->log(KX_DBG_ERROR, "RawImport: %s", e.what());
        // Reached also when something throws after the decoder was taken over; deleting a null
        // pointer does nothing.
        delete decoder;
        decoder = nullptr;
        return false;
    }

    // 4. The lists.
    fillLists();

    // 5. Offset.
    const Any size = decoder->getParam("filesize");
    const qint64 bytes = size.isNumber() ? size.asInt64() : 0;
    // The offset ends at the file size or at kMaxOffset, whichever is smaller: a file of 300 bytes
    // allows 0..300, one of 5000000 bytes 0..1000000. The 64-bit clamp comes before the cast so
    // that large files do not overflow the int.
    ui->offset->setRange(0, static_cast<int>(std::clamp<qint64>(bytes, 0, kMaxOffset)));
    ui->offset->setValue(0);
    ui->customFramerate->hide();
    // The form's starting state (matters when the dialog is prepared a second time).
    ui->inverted->setChecked(false);
    ui->progressive->setChecked(true);
    ui->fieldOrderFile->setChecked(false);
    ui->fieldOrderFile->setEnabled(false);
    setTextColour(ui->width, Qt::black);
    setTextColour(ui->height, Qt::black);
    setTextColour(ui->customFramerate, Qt::black);

    // 6. Size.
    ui->widthSlider->setRange(8, 512);
    ui->heightSlider->setRange(8, 512);
    ui->widthSlider->setValue(90);
    ui->heightSlider->setValue(72);
    ui->width->setText(QStringLiteral("720"));
    ui->height->setText(QStringLiteral("576"));

    // 7. Frames.
    const Any frames = decoder->getParam("video0/frames");
    ui->frameNrSlider->setRange(0, frames.isNumber() ? frames.asInt() - 1 : -1);
    ui->frameNrSlider->setValue(0);
    syncing = false;

    // 8. What was chosen for this file before.
    restoreSettings(fileName);

    // 9. - 10.
    connectSlots();
    // Nothing has reached the decoder from the form so far; this one call passes on defaults and
    // restored values together.
    applyParams();
    updatePreview();
    ui->preview->setMinimumSize(200, 200);
    otherImporterChosen = false;

    // 11.
    setWindowTitle(tr("Raw file import [%1]").arg(shortenPath(fileName, 60)));
    return true;
}

void RawImport::fillLists()
{
    ui->common->clear();
    // The item data holds width and height in one int: 720x576 becomes 720 x 65536 + 576 =
    // 47186496, which onCommon takes apart again.
    for (const CommonSize& c : kCommonSizes)
        ui->common->addItem(QString::fromLatin1(c.name) + QString::asprintf(" (%dx%d)", c.width, c.height),
                            QVariant((c.width << 16) | c.height));
    // No size is preselected. From -1 even the first entry counts as a change when chosen, and
    // onCommon ignores -1 itself.
    ui->common->setCurrentIndex(-1);

    ui->framerate->clear();
    for (const FrameRate& r : kFrameRates)
        ui->framerate->addItem(tr(r.text), QVariant(r.rate));
    ui->customFramerate->setText(QStringLiteral("12.0"));
    ui->framerate->setCurrentIndex(kDefaultRateIndex);

    ui->fourcc->clear();
    for (const PixelFormat& f : kPixelFormats)
        ui->fourcc->addItem(QString::fromLatin1(f.text), QVariant(static_cast<uint>(f.fourcc)));
    ui->fourcc->setCurrentIndex(kDefaultFormatIndex);
}

void RawImport::restoreSettings(const QString& fileName)
{
    const AnyDict record = readSettings();
    const Any& entry = record.get(fileKey(qStringToAny(fileName)));
    if (entry.type() != Any::Dict)
        return;
    const AnyDict& d = entry.asDict();

    uint32_t fourcc = 0;
    const Any* ext = d.find("extendedFOURCC");
    // The extended code wins; FOURCC is used when the extended one is absent or unreadable. A code
    // that is not in the list leaves the default format selected.
    if ((ext && storedFourcc(*ext, fourcc)) || storedFourcc(d.get("FOURCC"), fourcc)) {
        const int i = ui->fourcc->findData(QVariant(static_cast<uint>(fourcc)));
        if (i >= 0)
            ui->fourcc->setCurrentIndex(i);
    }

    double rate = 0;
    if (storedRate(d.get("framerate"), rate)) {
        int found = -1;
        // Starts at 1 because entry 0 is "other", whose rate of 0 is no real rate to match.
        for (int i = 1; i < ui->framerate->count(); ++i)
            if (KxUtil::equ(ui->framerate->itemData(i).toDouble(), rate, 1e-9))
                found = i;
        if (found > 0) {
            ui->framerate->setCurrentIndex(found);
        } else {
            ui->framerate->setCurrentIndex(0);
            // The shortest text that reads back as the same double, so a stored rate passes
            // through the edit unchanged.
            ui->customFramerate->setText(QString::number(rate, 'g', QLocale::FloatingPointShortest));
            ui->customFramerate->show();
        }
    }

    const Any& invert = d.get("invert");
    if (invert.isNumber())
        ui->inverted->setChecked(invert.asInt64() != 0);
    const Any& offset = d.get("offset");
    // Clamped for the cast to int; the spin box then limits the value further to the range init
    // took from the file size.
    if (offset.isNumber())
        ui->offset->setValue(static_cast<int>(std::clamp<qint64>(offset.asInt64(), 0, kMaxOffset)));

    const Any& width = d.get("width");
    if (width.isNumber()) {
        const qint64 w = width.asInt64();
        ui->width->setText(QString::number(w));
        // The clamp only keeps the cast in range, and the slider applies its own limits. A width
        // of 100 puts it at 12, which stands for 96, but the text stays 100 because the slider is
        // not connected yet.
        ui->widthSlider->setValue(static_cast<int>(std::clamp<qint64>(w, 0, 1 << 20) / 8));
    }
    const Any& height = d.get("height");
    if (height.isNumber()) {
        const qint64 h = height.asInt64();
        ui->height->setText(QString::number(h));
        ui->heightSlider->setValue(static_cast<int>(std::clamp<qint64>(h, 0, 1 << 20) / 8));
    }

    const Any& flag = d.get("interlacedFlag");
    // The values are those applyParams writes: 0 progressive, 1 top field first, 2 bottom field
    // first. A number other than 0 and 1 is taken as bottom field first.
    if (flag.type() == Any::Int32 && flag.asInt() != 0) {
        ui->progressive->setChecked(false);
        (flag.asInt() == 1 ? ui->topFirst : ui->bottomFirst)->setChecked(true);
        ui->fieldOrderFile->setEnabled(true);
    } else {
        ui->progressive->setChecked(true);
        ui->fieldOrderFile->setEnabled(false);
    }
    const Any& fields = d.get("fieldOrderFile");
    if (fields.type() == Any::Int32)
        ui->fieldOrderFile->setChecked(fields.asInt() != 0);
}

void RawImport::connectSlots()
{
    connect(ui->fourcc, &QComboBox::currentIndexChanged, this, &RawImport::onFourCC);
    connect(ui->offset, &QSpinBox::valueChanged, this, &RawImport::onOffset);
    connect(ui->inverted, &QCheckBox::stateChanged, this, &RawImport::onInvert);
    for (QRadioButton* b : {ui->progressive, ui->topFirst, ui->bottomFirst})
        connect(b, &QRadioButton::toggled, this, &RawImport::onInterlaced);
    connect(ui->fieldOrderFile, &QCheckBox::toggled, this, &RawImport::onFieldOrderFile);
    connect(ui->framerate, &QComboBox::currentIndexChanged, this, &RawImport::onFramerate);
    connect(ui->customFramerate, &QLineEdit::textChanged, this, &RawImport::onCustomFramerate);
    connect(ui->width, &QLineEdit::textChanged, this, &RawImport::onWidth);
    connect(ui->height, &QLineEdit::textChanged, this, &RawImport::onHeight);
    connect(ui->widthSlider, &QSlider::valueChanged, this, &RawImport::onWidthSlider);
    connect(ui->heightSlider, &QSlider::valueChanged, this, &RawImport::onHeightSlider);
    connect(ui->common, &QComboBox::currentIndexChanged, this, &RawImport::onCommon);
    connect(ui->frameNrSlider, &QSlider::valueChanged, this, &RawImport::onSeek);
    connect(ui->cancelNotRaw, &QPushButton::clicked, this, &RawImport::onCancelNoRaw);
    connect(ui->ok, &QPushButton::clicked, this, &RawImport::onOk);
    // Goes straight to reject, leaving otherImporterChosen false, which is how runRawImportDialog
    // tells a plain cancel from onCancelNoRaw.
    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// ------------------------------------------------------------------ decoder

void RawImport::setDecoderParam(const char* name, const Any& value)
{
    try {
        // A refusal is only logged and the callers go on, so whoever needs the outcome has to ask
        // the decoder, as descriptionProblem does with the frame count.
        if (decoder->setParam(name, value) < 0)
            kx_dbg()->log(KX_DBG_WARNING, "RawImport: %s refused: %s", name, decoder->errorDesc());
    } catch (const std::exception& e) {
        kx_dbg()->log(KX_DBG_ERROR, "RawImport: %s: %s", name, e.what());
    }
}

void RawImport::applyParams()
{
    if (!decoder)
        return;
    bool ok = false;
    const int width = ui->width->text().toInt(&ok, 10);
    // Wider limits than in sizeEdited, and the same as in descriptionProblem: a restored width of
    // 50 is used although it could not be set by slider. A number outside them is not sent, and
    // the decoder keeps its last one.
    if (ok && width >= 1 && width <= 4096)
        setDecoderParam("width", Any(width));
    const int height = ui->height->text().toInt(&ok, 10);
    if (ok && height >= 1 && height <= 4096)
        setDecoderParam("height", Any(height));

    setDecoderParam("offset", Any(static_cast<long long>(ui->offset->value())));
    if (ui->fourcc->currentIndex() >= 0)
        setDecoderParam("FOURCC", Any(static_cast<int>(ui->fourcc->currentData().toUInt())));

    double rate = ui->framerate->currentData().toDouble();
    ok = true;
    // Only the "other" entry has rate 0, and then the custom text decides. ok was set to true
    // above because a listed rate involves no parsing that could fail.
    if (rate == 0.0)
        rate = ui->customFramerate->text().toDouble(&ok);
    if (ok && validRate(rate))
        setDecoderParam("framerate", Any(rate));

    setDecoderParam("invert", Any(ui->inverted->isChecked() ? 1 : 0));

    // Asked for after size, offset and format are in, since the count depends on them. With no
    // count, or a count of 0, the upper end is -1 and Qt leaves 0 as the only position. If a
    // shorter range moves a connected slider, onSeek refreshes the preview from within this call.
    const Any frames = decoder->getParam("video0/frames");
    ui->frameNrSlider->setRange(0, frames.isNumber() ? frames.asInt() - 1 : -1);

    if (ui->progressive->isChecked()) {
        setDecoderParam("interlacedFlag", Any(0));
        ui->fieldOrderFile->setEnabled(false);
    } else {
        ui->fieldOrderFile->setEnabled(true);
        setDecoderParam("interlacedFlag", Any(ui->topFirst->isChecked() ? 1 : 2));
        // Written for interlaced pictures only; a progressive description leaves the decoder's
        // value as it was.
        setDecoderParam("fieldOrderFile", Any(ui->fieldOrderFile->isChecked() ? 1 : 0));
    }
}

void RawImport::updatePreview()
{
    if (!decoder)
        return;
    const int n = ui->frameNrSlider->value();
    bool shown = false;
    ui->preview->setShowOverlays(false);
    try {
        const double pixelAspect = [&] {
            const Any pa = decoder->getParam("video0/pixelAspect");
            return pa.isNumber() && pa.asDouble() > 0 ? pa.asDouble() : 1.0;
        }();
        if (decoder->seekFrame(static_cast<int64_t>(n), 0) == 0) {
            // The frame belongs to the decoder, so the lock is held until setFrame has converted
            // it; the view keeps nothing of it afterwards.
            std::lock_guard<std::mutex> lock(decoder->frameLock());
            KxFrame* frame = decoder->currentFrame(0);
            // The view takes the picture's display aspect; the decoder describes its pixels.
            const double displayAspect =
                frame && frame->height() > 0 ? frame->width() * pixelAspect / frame->height() : 0.0;
            ui->preview->setFrame(frame, displayAspect);
            shown = frame != nullptr;
        }
    } catch (const std::exception& e) {
        kx_dbg()->log(KX_DBG_ERROR, "RawImport: preview: %s", e.what());
    }
    // A failed seek, a missing frame or an exception blanks the view, so an old picture is not
    // mistaken for the result of the new description.
    if (!shown)
        ui->preview->setFrame(nullptr, 0);

    const Any ff = decoder->getParam("framesFloat");
    const double frames = ff.isNumber() ? ff.asDouble() : 0.0;
    // Rounds to the nearest whole count to see whether the file divides evenly into frames. 100
    // gives 100 and is shown plain; 100.3 also gives 100, differs, and turns red, a hint that
    // size, format or offset do not suit the file.
    const double whole = std::trunc(frames + 0.5);
    const QString count = QString::number(frames, 'g');
    ui->totalFrames->setText(KxUtil::equ(whole, frames, 1e-8)
                                 ? QStringLiteral("<b>%1</b>").arg(count)
                                 : QStringLiteral("<b><font color='red'>%1</font></b>").arg(count));

    const double fps = anyRate(decoder->getParam("video0/framerate"));
    char buf[64] = "0:00:00:000";
    // The cast drops a partial last frame from the duration. Without a usable rate the zero text
    // above stays.
    if (fps > 0)
        KxUtil::printPos(static_cast<int64_t>(frames), fps, buf);
    ui->duration->setText(QStringLiteral("<b>%1</b>").arg(QString::fromLatin1(buf)));
    ui->frameNr->setText(QStringLiteral("<b>%1</b>").arg(n));
}

// ------------------------------------------------------------------ slots

void RawImport::onFourCC()
{
    applyParams();
    updatePreview();
}

void RawImport::onOffset()
{
    applyParams();
    updatePreview();
}

void RawImport::onInvert()
{
    applyParams();
    updatePreview();
}

void RawImport::onInterlaced()
{
    // Runs for the button that goes off as well as for the one that goes on; applyParams reads the
    // buttons themselves, so it does not matter which one called.
    applyParams();
    updatePreview();
}

void RawImport::onFieldOrderFile()
{
    applyParams();
    updatePreview();
}

void RawImport::onFramerate()
{
    if (ui->framerate->currentIndex() != 0) {
        ui->customFramerate->hide();
        applyParams();
        updatePreview();
        return;
    }
    ui->customFramerate->show();
    // Showing the edit changes no text and so sends no signal; the rate already in it has to be
    // checked and applied from here.
    onCustomFramerate();
}

void RawImport::onCustomFramerate()
{
    bool ok = false;
    const double rate = ui->customFramerate->text().toDouble(&ok);
    if (ok && validRate(rate)) {
        setTextColour(ui->customFramerate, Qt::black);
        applyParams();
        updatePreview();
    } else {
        // While the text is no usable rate the decoder and the preview keep the last good one.
        setTextColour(ui->customFramerate, Qt::red);
    }
}

void RawImport::sizeEdited(QLineEdit* edit, QSlider* slider)
{
    bool ok = false;
    const int v = edit->text().toInt(&ok, 10);
    // Odd numbers and those outside 64..4096 turn red and trigger no update, so the preview does
    // not follow each digit of a number being typed: on the way to 720, the texts 7 and 72 differ
    // in that only 72 is applied.
    if (ok && v >= 64 && v <= 4096 && v % 2 == 0) {
        // syncing keeps the slider from writing back. For a typed 100 the slider goes to 12, and
        // without the flag onWidthSlider or onHeightSlider would replace the text with 96.
        syncing = true;
        slider->setValue(v / 8);
        syncing = false;
        setTextColour(edit, Qt::black);
        applyParams();
        updatePreview();
    } else {
        setTextColour(edit, Qt::red);
    }
}

void RawImport::onWidth()
{
    sizeEdited(ui->width, ui->widthSlider);
}

void RawImport::onHeight()
{
    sizeEdited(ui->height, ui->heightSlider);
}

void RawImport::onWidthSlider()
{
    if (!syncing)
        ui->width->setText(QString::number(ui->widthSlider->value() * 8));
}

void RawImport::onHeightSlider()
{
    if (!syncing)
        ui->height->setText(QString::number(ui->heightSlider->value() * 8));
}

void RawImport::onCommon()
{
    const int i = ui->common->currentIndex();
    if (i < 0)
        return;
    const int data = ui->common->itemData(i).toInt();
    const int width = data >> 16;
    const int height = data & 0xffff;
    // Each slider that moves sets its text and so runs a full update of its own; for a moment the
    // new width is combined with the old height.
    ui->widthSlider->setValue(width / 8);
    ui->heightSlider->setValue(height / 8);
    // A slider already at the size's position writes nothing: write the texts that still
    // show another size (after a typed value the slider may stand where the size puts it).
    if (ui->width->text() != QString::number(width))
        ui->width->setText(QString::number(width));
    if (ui->height->text() != QString::number(height))
        ui->height->setText(QString::number(height));
}

void RawImport::onSeek()
{
    updatePreview();
}

void RawImport::onCancelNoRaw()
{
    otherImporterChosen = true;
    reject();
}

// Answers with the text to show the user, or an empty string when the description can be used. The
// form is checked first, because applyParams silently skips values out of range and the decoder
// would be judged by older ones. The decoder must exist, which onOk makes sure of.
QString RawImport::descriptionProblem()
{
    bool ok = false;
    const int width = ui->width->text().toInt(&ok, 10);
    if (!ok || width < 1 || width > 4096)
        return tr("The width \"%1\" is not a whole number from 1 to 4096.").arg(ui->width->text());
    const int height = ui->height->text().toInt(&ok, 10);
    if (!ok || height < 1 || height > 4096)
        return tr("The height \"%1\" is not a whole number from 1 to 4096.").arg(ui->height->text());
    if (ui->framerate->currentIndex() == 0) {
        const double rate = ui->customFramerate->text().toDouble(&ok);
        if (!ok || !validRate(rate))
            return tr("The frame rate \"%1\" is not a number between 0.1 and 1000.").arg(ui->customFramerate->text());
    }
    // What is shown is what the decoder takes.
    applyParams();
    updatePreview();
    // The last word is the decoder's: valid numbers may still describe a picture larger than what
    // the file holds after the offset.
    const Any frames = decoder->getParam("video0/frames");
    if (!frames.isNumber() || frames.asInt64() < 1)
        return tr("With this description the file does not hold one whole frame of %1x%2 pixels after "
                  "the first %3 bytes. Check the size, the pixel format and the offset.")
            .arg(width)
            .arg(height)
            .arg(ui->offset->value());
    return QString();
}

void RawImport::storeSettings()
{
    // Read again and extended, so that the entries of other files survive the rewrite.
    AnyDict record = readSettings();
    AnyDict entry;
    for (const auto& k : kStoredKeys) {
        const Any v = decoder->getParam(k.param);
        // A parameter the decoder does not have is left out, and restoreSettings then keeps the
        // default for it.
        if (v.isValid())
            entry.set(k.key, v);
    }
    // This key must equal the one restoreSettings builds from the file name, or the entry is not
    // found next time; init gave the decoder that same name.
    record.set(fileKey(decoder->getParam("filename")), Any(entry));
    const QString path = KxHalvexApp::rawImportSettingsFile();
    // A failed write costs only the remembered settings; the import itself goes on.
    if (storeXmlDict(path, record, settingsRootTag()) != 0)
        kx_dbg()->log(KX_DBG_WARNING, "RawImport: cannot write %s", path.toUtf8().constData());
}

void RawImport::onOk()
{
    if (!decoder) {
        reject();
        return;
    }
    const QString problem = descriptionProblem();
    if (!problem.isEmpty()) {
        KxPrompt::warning(this, tr("Raw file import"), problem);
        // The dialog stays open so the user can correct the description.
        return;
    }
    // Stored after descriptionProblem, whose applyParams call has brought the decoder in line with
    // the form.
    storeSettings();
    accept();
}

void RawImport::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The view starts at zoom 1, actual size; the first resize switches it to fitting the widget.
    ui->preview->setZoom(0);
}

// ------------------------------------------------------------------ the input panel's hook

RawImportResult runRawImportDialog(QWidget* parent, const QString& fileName, AnyDict& params)
{
    // The dialog owns the decoder, so the parameters have to be fetched before it goes out of
    // scope. params is written only on acceptance.
    auto dialog = std::make_unique<RawImport>(parent);
    if (!dialog->init(fileName))
        return RawImportResult::InitFailed;
    if (KxPrompt::execDialog(dialog.get(), dialog->windowTitle()) == QDialog::Accepted) {
        dialog->getParams(params);
        return RawImportResult::Accepted;
    }
    return dialog->otherImporterChosen ? RawImportResult::OtherImporter : RawImportResult::Cancelled;
}

void installRawImportDialog()
{
    setRawImportRunner(&runRawImportDialog);
}

void RawImport::getParams(AnyDict& params) const
{
    params.clear();
    if (!decoder)
        return;
    const Any video0 = decoder->getParam("video0");
    // Replaces the whole dictionary, which is why the two values from outside "video0" are added
    // after it.
    if (video0.type() == Any::Dict)
        params = video0.asDict();
    params.set("offset", decoder->getParam("offset"));
    params.set("extendedFOURCC", decoder->getParam("extendedFOURCC"));
}

#include "moc_rawimport.cpp"
