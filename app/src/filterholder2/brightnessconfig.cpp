/*
 * Maps three filter values to three sliders and back. A slider move goes through onChange, which
 * writes all three values and sends them out as one set; readParams goes the other way under
 * _updating, so that filling the sliders does not count as a change. The value texts are taken
 * from the filter and not from the sliders.
 */
#include "brightnessconfig.h"

#include "halvexapp/helpers.h"
#include "ui_brightnessconfig.h"

namespace {

const char* const kParams[] = {"brightness", "contrast", "gamma"};

double sliderToValue(int position)
{
    return position * 0.02 - 1;
}

// The inverse of sliderToValue, rounded to the nearest step: 0.5 gives 75, and position 75 gives
// 0.5 again.
int valueToSlider(double value)
{
    return static_cast<int>((value + 1) * 50 + 0.5);
}

} // namespace

BrightnessConfig::BrightnessConfig(QWidget* parent)
    : EngineFilterWidget("brightness", parent), ui(std::make_unique<Ui::BrightnessConfigClass>())
{
    ui->setupUi(this);
    for (QSlider* s : {ui->brightness, ui->contrast, ui->gamma}) {
        s->setRange(0, 100);
        connect(s, &QSlider::valueChanged, this, &BrightnessConfig::onChange);
    }
    connect(ui->reset, &QToolButton::clicked, this, &BrightnessConfig::onReset);
    for (QLabel* l : {ui->brightnessText, ui->contrastText, ui->gammaText}) {
        l->setMinimumWidth(45);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    readParams();
}

BrightnessConfig::~BrightnessConfig() = default;

void BrightnessConfig::readParams()
{
    // The slots are already connected when the constructor calls this. Without the flag a stored
    // 0.333 would move its slider to 67 and be overwritten with 0.34.
    _updating = true;
    QSlider* const sliders[] = {ui->brightness, ui->contrast, ui->gamma};
    for (int i = 0; i < 3; ++i)
        sliders[i]->setValue(valueToSlider(_codec.get(kParams[i]).asDouble()));
    showValues();
    _updating = false;
}

void BrightnessConfig::showValues()
{
    QLabel* const texts[] = {ui->brightnessText, ui->contrastText, ui->gammaText};
    for (int i = 0; i < 3; ++i)
        texts[i]->setText(anyToText(Any(_codec.get(kParams[i]).asDouble())));
}

void BrightnessConfig::onChange()
{
    if (_updating)
        return;
    QSlider* const sliders[] = {ui->brightness, ui->contrast, ui->gamma};
    for (int i = 0; i < 3; ++i)
        _codec.set(kParams[i], Any(sliderToValue(sliders[i]->value())));
    showValues();
    AnyDict params;
    for (const char* name : kParams)
        params.set(name, _codec.get(name));
    params.set("_filterName_", Any(_codec.name()));
    emit filterParamsChanged(this, params);
}

void BrightnessConfig::onReset()
{
    for (const char* name : kParams)
        _codec.set(name, Any(0.0));
    // Moves the sliders to 50 without running onChange, so a reset is announced once, by
    // filterChanged.
    readParams();
    emit filterChanged(this);
}

#include "moc_brightnessconfig.cpp"
