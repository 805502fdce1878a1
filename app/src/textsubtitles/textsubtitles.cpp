/*
 * Carries edits from the form to the engine filter of the attached panel, and the filter's values
 * back into the form. setFilter has to come first: while no codec is set, readFilterParams and
 * write return at once. The edit slots turn their field into an Any and pass it to write, which
 * sets the parameter and then emits filterChanged. readFilterParams blocks this object's signals,
 * and the slots test for that, so filling the fields does not write the values back.
 */
#include "textsubtitles.h"

#include <QDoubleValidator>
#include <QSignalBlocker>

#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"
#include "ui_textsubtitles.h"

TextSubtitles::TextSubtitles(QWidget* parent)
    : FilterWidget(parent), ui(std::make_unique<Ui::TextSubtitles>())
{
    kxInitIcons();
    ui->setupUi(this);
    ui->fontFile->setReadOnly(true);
    connect(ui->loadFontFile, &QPushButton::clicked, this, &TextSubtitles::_onLoadFont);
    // valueChanged is also emitted when the program calls setValue, which is why the slot must
    // test signalsBlocked. The combo box's activated and the line edits' editingFinished come from
    // the user only.
    connect(ui->fontSize, qOverload<int>(&QSpinBox::valueChanged), this, &TextSubtitles::_onFontSize);
    connect(ui->encoding, qOverload<int>(&QComboBox::activated), this, &TextSubtitles::_onEncoding);
    connect(ui->delay, &QLineEdit::editingFinished, this, &TextSubtitles::_onDelay);
    connect(ui->speed, &QLineEdit::editingFinished, this, &TextSubtitles::_onSpeed);
}

TextSubtitles::~TextSubtitles() = default;

void TextSubtitles::setFilter(FilterWidget* subtitle)
{
    _subtitleFilter = subtitle;
    _codec = subtitle ? subtitle->codec() : nullptr;
    if (subtitle)
        connect(this, &FilterWidget::filterChanged, subtitle, &FilterWidget::filterChanged);
    if (!_codec) {
        kxAssertFail("src\\textsubtitles(32)", nullptr);
        return;
    }
    const Any paramSet = _codec->getParam("paramSet");
    if (paramSet.type() == Any::Vector) {
        for (const Any& d : paramSet.asVector()) {
            if (d.type() != Any::Dict || d.asDict().get("name").asString() != "speed")
                continue;
            const AnyDict& range = d.asDict().get("range").asDict();
            // The two decimals match the format readFilterParams writes. Standard notation rules
            // out exponents, and the speed edit owns the validator as its parent.
            auto* v = new QDoubleValidator(range.get("min").asDouble(), range.get("max").asDouble(), 2, ui->speed);
            v->setNotation(QDoubleValidator::StandardNotation);
            ui->speed->setValidator(v);
        }
    }
    const Any encodings = _codec->getParam("encodingRange");
    // Each entry carries the engine's identifier as item data, so the order of the list is free to
    // differ from the identifiers.
    if (encodings.type() == Any::Vector)
        for (const Any& e : encodings.asVector())
            ui->encoding->addItem(anyToQString(e.asDict().get("name")), e.asDict().get("identifier").asInt());
}

void TextSubtitles::readFilterParams()
{
    if (!_codec)
        return;
    const QSignalBlocker block(this);
    const Any font = _codec->getParam("font_filename");
    if (!font.isText())
        kxAssertFail("src\\textsubtitles(61)", nullptr);
    ui->fontFile->setText(anyToQString(font));
    // findData gives -1 for an identifier that is not in the list, and the box then shows no
    // selection.
    ui->encoding->setCurrentIndex(ui->encoding->findData(_codec->getParam("encoding").asInt()));
    ui->fontSize->setValue(_codec->getParam("font_size").asInt());
    ui->delay->setText(QString::number(_codec->getParam("delay").asDouble(), 'f', 2));
    ui->speed->setText(QString::number(_codec->getParam("speed").asDouble(), 'f', 2));
}

void TextSubtitles::write(const char* name, const Any& value)
{
    if (!_codec)
        return;
    try {
        // A refused value is logged and not announced: filterChanged is emitted only after
        // setParam has returned normally.
        _codec->setParam(name, value);
    } catch (const KxParamException& e) {
        kx_dbg()->log(2, "TextSubtitles: the subtitle filter refuses %s: %s", name, e.what());
        return;
    }
    emit filterChanged(_subtitleFilter);
}

void TextSubtitles::_onFontSize(int size)
{
    if (signalsBlocked())
        return;
    write("font_size", Any(size));
}

void TextSubtitles::_onEncoding(int index)
{
    if (signalsBlocked())
        return;
    write("encoding", Any(ui->encoding->itemData(index).toInt()));
}

void TextSubtitles::_onDelay()
{
    if (signalsBlocked())
        return;
    bool ok = false;
    const double v = ui->delay->text().toDouble(&ok);
    // A text that is not a number is sent as a delay of 0, unlike the speed, which is then not
    // sent at all.
    write("delay", Any(ok ? v : 0.0));
}

void TextSubtitles::_onSpeed()
{
    if (signalsBlocked())
        return;
    bool ok = false;
    const double v = ui->speed->text().toDouble(&ok);
    // The validator keeps a text outside the range from finishing; nothing else is sent.
    if (ok)
        write("speed", Any(v));
}

void TextSubtitles::_onLoadFont()
{
    if (signalsBlocked())
        return;
    const QString file = KxPrompt::getOpenFileName(this, QStringLiteral("Select font file"), ui->fontFile->text(),
                                                   tr("Font Files (*.ttf *.otf)"));
    // An empty name means the dialog was cancelled; the present font stays.
    if (file.isEmpty())
        return;
    {
        // The inner scope ends the blocking before write is called. If it lasted longer, the
        // filterChanged emitted there would be lost.
        const QSignalBlocker block(this);
        ui->fontFile->setText(file);
    }
    write("font_filename", Any(file.toStdU16String()));
}

#include "moc_textsubtitles.cpp"
