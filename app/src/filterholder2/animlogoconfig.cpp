/*
 * Connects the logo panel's widgets with the parameters of its filter state, _codec. readParams
 * fills the widgets from _codec, and the two change slots write them back and announce it:
 * onChangeFilter for the movie and the loop switch, onChangeParam for opacity, scale and offsets.
 * The movie has no field of its own; the file label holds it, so onBrowse changes the label first
 * and then lets onChangeFilter store it. _updating keeps readParams from being taken for user
 * input.
 */
#include "animlogoconfig.h"

#include <QFileInfo>

#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "ui_animlogoconfig.h"

AnimLogoConfig::AnimLogoConfig(QWidget* parent)
    : EngineFilterWidget("animatedlogo", parent), ui(std::make_unique<Ui::AnimatedlogoConfigClass>()), _offsetValidator(0, 4096)
{
    kxInitIcons();
    ui->setupUi(this);
    // The ranges are set before readParams because a slider clamps a value to the range it has at
    // that moment.
    ui->opacity->setRange(0, 100);
    ui->scale->setRange(25, 100);
    ui->offsetX->setValidator(&_offsetValidator);
    ui->offsetY->setValidator(&_offsetValidator);
    readParams();
    connect(ui->loop, &QCheckBox::toggled, this, &AnimLogoConfig::onChangeFilter);
    connect(ui->opacity, &QSlider::valueChanged, this, &AnimLogoConfig::onChangeParam);
    connect(ui->scale, &QSlider::valueChanged, this, &AnimLogoConfig::onChangeParam);
    connect(ui->offsetX, &QLineEdit::textChanged, this, &AnimLogoConfig::onChangeParam);
    connect(ui->offsetY, &QLineEdit::textChanged, this, &AnimLogoConfig::onChangeParam);
    connect(ui->browse, &QToolButton::clicked, this, &AnimLogoConfig::onBrowse);
}

// _offsetValidator is declared after ui and is destroyed before it, while the edits, as child
// widgets, live on until the QWidget base goes.
AnimLogoConfig::~AnimLogoConfig()
{
    // The edits go before the validator they share.
    ui->offsetX->setValidator(nullptr);
    ui->offsetY->setValidator(nullptr);
}

QString AnimLogoConfig::noMovieText() const
{
    return tr("Please select logo movie file...");
}

void AnimLogoConfig::readParams()
{
    // Each setter below may fire a change slot, which would write back widgets that are only
    // partly filled.
    _updating = true;
    ui->loop->setChecked(_codec.get("loop").asInt() != 0);
    const Any file = _codec.get("filename");
    const QString path = file.isText() ? anyToQString(file) : QString();
    ui->filenameLabel->setText(path.isEmpty() ? noMovieText() : path);
    ui->filenameLabel->setToolTip(path);
    // The 0.5 rounds to the nearest step: 0.29 * 100 is slightly below 29 as a double and would be
    // cut to 28 without it.
    ui->opacity->setValue(static_cast<int>(_codec.get("alpha").asDouble() * 100 + 0.5));
    ui->scale->setValue(_codec.get("scale").asInt());
    ui->offsetX->setText(QString::asprintf("%d", _codec.get("xpos").asInt()));
    ui->offsetY->setText(QString::asprintf("%d", _codec.get("ypos").asInt()));
    showValues();
    _updating = false;
}

void AnimLogoConfig::showValues()
{
    ui->opacityText->setText(QString::asprintf("%d%%", ui->opacity->value()));
    ui->scaleText->setText(QString::asprintf("%d%%", ui->scale->value()));
}

void AnimLogoConfig::onChangeFilter()
{
    if (_updating)
        return;
    const QString shown = ui->filenameLabel->fullText();
    // The placeholder stands for "no movie" and is stored as an empty name. It is recognised by
    // comparing texts, so readParams and this slot must both take it from noMovieText.
    _codec.set("filename", qStringToAny(shown == noMovieText() ? QString() : shown));
    _codec.set("loop", Any(ui->loop->isChecked() ? 1 : 0));
    showValues();
    emit filterChanged(this);
}

void AnimLogoConfig::onChangeParam()
{
    if (_updating)
        return;
    _codec.set("scale", Any(ui->scale->value()));
    _codec.set("alpha", Any(ui->opacity->value() / 100.0));
    _codec.set("xpos", Any(numberOf(ui->offsetX->text())));
    _codec.set("ypos", Any(numberOf(ui->offsetY->text())));
    showValues();
    AnyDict params;
    // The values are read back from _codec, so the signal carries what was stored: a slider at 50
    // is sent as an alpha of 0.5. The movie and the loop switch are not included.
    for (const char* name : {"xpos", "ypos", "alpha", "scale"})
        params.set(name, _codec.get(name));
    params.set("_filterName_", Any(_codec.name()));
    emit filterParamsChanged(this, params);
}

void AnimLogoConfig::onBrowse()
{
    QStringList filters;
    const AnyVector exts = kx_registry()->inputExts(true, true);
    if (!exts.empty()) {
        QString movies = QStringLiteral("Movies ");
        for (const Any& ext : exts)
            movies += QLatin1Char(' ') + anyToQString(ext);
        filters << movies;
    }
    // "*" and not "*.*": files without a dot in their name are movies too.
    filters << QStringLiteral("Any file (*)");
    const QString last = appSettings()->animatedLogoFile();
    const QString start = last.isEmpty() ? QString() : QFileInfo(last).absoluteFilePath();
    const QString file =
        KxPrompt::getOpenFileName(this, QStringLiteral("Select logo movie file"), start, filters.join(QLatin1Char('\n')));
    // A cancelled dialog gives an empty name; the label, the stored setting and the filter then
    // stay as they were.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    appSettings()->setAnimatedLogoFile(file);
    ui->filenameLabel->setText(file);
    ui->filenameLabel->setToolTip(file);
    // Must follow the change of the label, from which it reads the file name.
    onChangeFilter();
}

#include "moc_animlogoconfig.cpp"
