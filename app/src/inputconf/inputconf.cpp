/*
 * Dialog that edits a single stream parameter, picked by name. The constructor reads the current
 * value, fills the control that belongs to the name and shows only that control's group; value()
 * later reads the same control back. An empty Any from value() means no override, and is also the
 * result for an unknown name, for which all groups stay hidden. Nothing here writes to the stream:
 * the caller takes value() and applies it.
 */
#include "inputconf.h"

#include <QDoubleValidator>
#include <QLocale>

#include <cmath>
#include <cstring>
#include <string>

#include "helpers.h"
#include "inputfile.h"
#include "kxicons.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxtext.h"
#include "kxplugcore/kxtypes.h"
#include "ui_inputconf.h"

namespace {

struct ColourFormat {
    const char* text;
    uint32_t code;
};

// The one code used for this layout in the list; canonicalFourcc maps YUY2 onto it so that lookups
// match.
constexpr uint32_t kFourccYUYV = kxFourcc('Y', 'U', 'Y', 'V');

const ColourFormat kRgb[] = {
    {"BGRA", kxFourcc('B', 'G', 'R', 'A')},
    {"ARGB", kxFourcc('A', 'R', 'G', 'B')},
    {"BGR4", KX_FOURCC_BGR4},
};
const ColourFormat kPackedYuv[] = {
    {"UYVY", KX_FOURCC_UYVY},
    {"YUYV(YUY2)", kFourccYUYV},
};
const ColourFormat kPlanarYuv[] = {
    {"YV12", KX_FOURCC_YV12},
    {"I420", KX_FOURCC_I420},
};

// A half-open range of formats, end being one past the last, so that tables of different lengths
// can be walked alike.
struct Family {
    const ColourFormat* begin;
    const ColourFormat* end;
};

// Formats grouped by how the pixels are stored. UYVY and YUYV differ only in byte order, YV12 and
// I420 only in the order of the chroma planes, so setupFourcc offers a known format just its own
// group.
const Family kFamilies[] = {
    {std::begin(kRgb), std::end(kRgb)},
    {std::begin(kPackedYuv), std::end(kPackedYuv)},
    {std::begin(kPlanarYuv), std::end(kPlanarYuv)},
};

// Decoders name some layouts by a second code; they stand for the same entry.
uint32_t canonicalFourcc(uint32_t code)
{
    if (code == KX_FOURCC_YUY2)
        return kFourccYUYV;
    if (code == kxFourcc('I', 'Y', 'U', 'V'))
        return KX_FOURCC_I420;
    return code;
}

bool isParam(const Any& name, const char* which)
{
    return name == which;
}

} // namespace

InputConf::InputConf(InputStream* stream, const char* paramName, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::InputConfigurator>()), m_paramName(paramName ? Any(paramName) : Any())
{
    kxInitIcons();
    ui->setupUi(this);
    const std::string name = paramName ? paramName : "";
    // Without a stream or a name this stays empty, and each setup below has a branch for a missing
    // value.
    const Any current = stream && paramName ? stream->param(paramName) : Any();

    if (name == "FOURCC") {
        setupFourcc(current.isNumber() ? static_cast<uint32_t>(current.asInt64()) : 0u);
    } else if (name == "frameAspect") {
        setupAspect(stream);
    } else if (name == "framerate") {
        // A rate may come as a Framerate or as a plain number. Zero, negative or other values fall
        // back to a default KxFramerate.
        if (current.type() == Any::Framerate)
            ui->framerate->setFramerate(current.asFramerate());
        else if (current.isNumber() && current.asDouble() > 0)
            ui->framerate->setFramerate(KxFramerate(current.asDouble()));
        else
            ui->framerate->setFramerate(KxFramerate());
    } else if (name == "encoding") {
        setupEncoding(current);
    } else if (name == "duration") {
        setupDuration(current);
    }

    ui->durationGroup->setVisible(name == "duration");
    ui->colorspaceGroup->setVisible(name == "FOURCC");
    ui->aspectGroup->setVisible(name == "frameAspect");
    ui->framerateGroup->setVisible(name == "framerate");
    ui->encodingGroup->setVisible(name == "encoding");
}

InputConf::~InputConf() = default;

void InputConf::setupFourcc(uint32_t fourcc)
{
    QComboBox* list = ui->colorspace;
    // Example: YUY2 becomes YUYV, which selects the packed YUV family. The list then holds UYVY,
    // YUYV(YUY2) and the reset entry, with index 1 current.
    const uint32_t code = canonicalFourcc(fourcc);
    const Family* family = nullptr;
    for (const Family& f : kFamilies)
        for (const ColourFormat* c = f.begin; c != f.end; ++c)
            if (c->code == code)
                family = &f;
    // A code outside the three families: every format is offered and the decoder's own
    // value ("Reset to original") stays current.
    for (const Family& f : kFamilies) {
        if (family && family != &f)
            continue;
        for (const ColourFormat* c = f.begin; c != f.end; ++c)
            list->addItem(QString::fromLatin1(c->text), QVariant(static_cast<qint32>(c->code)));
    }
    // The data 0 marks the reset entry; value() turns it into an empty Any.
    list->addItem(tr("Reset to original"), QVariant(0));
    // Item data and search key are both qint32, which findData needs for a match. For an unknown
    // code the list has 3 + 2 + 2 = 7 formats, so the reset entry at index 7 becomes current.
    const int at = family ? list->findData(QVariant(static_cast<qint32>(code))) : list->count() - 1;
    list->setCurrentIndex(at);
}

void InputConf::setupEncoding(const Any& current)
{
    QComboBox* list = ui->encoding;
    for (const Any& e : KxText::availableEncodings()) {
        if (e.type() != Any::Dict)
            continue;
        const Any& id = e.asDict().get("identifier");
        if (!id.isNumber())
            continue;
        list->addItem(anyToQString(e.asDict().get("name")), QVariant(id.asInt()));
    }
    // Filling a combo box makes its first item current. The -1 used for no value, and returned by
    // findData for an unlisted identifier, clears that, so value() gives an empty Any instead of
    // an encoding nobody chose.
    list->setCurrentIndex(current.isNumber() ? list->findData(QVariant(current.asInt())) : -1);
}

void InputConf::setupDuration(const Any& current)
{
    // The line edit owns the validator. value() fetches it again for its locale and repeats the
    // range check, since a validator lets unfinished text stay in the field.
    auto* validator = new QDoubleValidator(MinDuration, MaxDuration, 2, ui->duration);
    ui->duration->setValidator(validator);
    // A duration the decoder gives in another kind starts the field empty.
    if (current.type() == Any::Time)
        ui->duration->setText(QString::number(current.asMediaTime().seconds(), 'g', 6));
    else if (current.isNumber())
        ui->duration->setText(QString::number(current.asDouble(), 'g', 6));
}

void InputConf::setupAspect(InputStream* stream)
{
    KxDecodePipe* pipe = stream ? stream->decodePipe() : nullptr;
    int width = 0, height = 0;
    double ratio = 0;
    // Size and ratio are asked of the decode pipe by stream type and number. An answer that is not
    // a number counts as 0, as does everything when there is no pipe.
    if (pipe) {
        const Any w = pipe->streamParam(stream->type(), stream->number(), "width");
        const Any h = pipe->streamParam(stream->type(), stream->number(), "height");
        const Any a = pipe->streamParam(stream->type(), stream->number(), "frameAspect");
        width = w.isNumber() ? w.asInt() : 0;
        height = h.isNumber() ? h.asInt() : 0;
        ratio = a.isNumber() ? a.asDouble() : 0.0;
    }
    ui->frameAspect->init(true);
    ui->frameAspect->setAspect(ratio, width, height);
}

Any InputConf::value() const
{
    if (isParam(m_paramName, "FOURCC")) {
        const QVariant d = ui->colorspace->currentData();
        const qint32 code = d.isValid() ? d.toInt() : 0;
        return code == 0 ? Any() : Any(static_cast<int>(code));
    }
    if (isParam(m_paramName, "framerate"))
        return ui->framerate->framerate();
    if (isParam(m_paramName, "encoding")) {
        // With no current item the data is invalid, which leaves the encoding unset.
        const QVariant d = ui->encoding->currentData();
        return d.isValid() ? Any(d.toInt()) : Any();
    }
    if (isParam(m_paramName, "frameAspect")) {
        double ratio = 0;
        int width = 0, height = 0;
        ui->frameAspect->aspect(ratio, width, height);
        // The comparison rejects zero, negative ratios and NaN; isfinite adds infinity, which a
        // division by a zero height could give.
        return ratio > 0 && std::isfinite(ratio) ? Any(ratio) : Any();
    }
    if (isParam(m_paramName, "duration")) {
        const QString text = ui->duration->text().trimmed();
        const QValidator* v = ui->duration->validator();
        bool ok = false;
        // Parsing starts with the validator's locale, so the text is read by the rules it was
        // typed under. setupDuration fills the field through QString::number, which writes a
        // decimal point in every locale; the second attempt reads that form when the locale
        // refuses it.
        double seconds = (v ? v->locale() : QLocale()).toDouble(text, &ok);
        if (!ok)
            seconds = text.toDouble(&ok);
        // Outside the field's range the value is no duration either: the decoder's own
        // value comes back rather than a zero or endless stream.
        if (!ok || !std::isfinite(seconds) || seconds < MinDuration || seconds > MaxDuration)
            return Any();
        return Any(seconds);
    }
    return Any();
}

#include "moc_inputconf.cpp"
