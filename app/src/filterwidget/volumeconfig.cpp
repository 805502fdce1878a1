/*
 * Keeps a slider and a mute box in step with two parameters of the engine filter. User changes run
 * from widget to filter and out as a signal, while readParams runs the other way with _updating
 * set, so that its own widget writes do not come back as user changes. The advanced dialog edits
 * the filter directly, which is why an accepted run ends with readParams.
 */
#include "volumeconfig.h"

#include <cmath>

#include "filterdialog.h"
#include "icons/kxicons.h"
#include "kxprompt.h"
#include "ui_volumeconfig.h"

VolumeConfig::VolumeConfig(QWidget* parent)
    : EngineFilterWidget("avol", parent), ui(std::make_unique<Ui::AudioVolumeConfigClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    ui->volume->setRange(-240, 60);
    ui->volume->setSingleStep(2);
    readParams();
    connect(ui->advanced, &QToolButton::clicked, this, &VolumeConfig::onAdvanced);
    connect(ui->volume, &QSlider::valueChanged, this, &VolumeConfig::onChangeVolume);
    connect(ui->mute, &QCheckBox::toggled, this, &VolumeConfig::onMute);
}

VolumeConfig::~VolumeConfig() = default;

void VolumeConfig::readParams()
{
    _updating = true;
    const Any mute = _codec.get("mute");
    const Any volume = _codec.get("volume");
    ui->mute->setChecked(mute.isNumber() && mute.asInt() != 0);
    // The slider counts tenths of a dB: -3.25 gives -32.5, which lround takes away from zero to
    // -33, shown as -3.3dB. A missing or non-numeric value shows as 0.
    ui->volume->setValue(volume.isNumber() ? static_cast<int>(std::lround(volume.asDouble() * 10)) : 0);
    enableVolume(!ui->mute->isChecked());
    // Needed here because onChangeVolume returns early while _updating is set, and setValue
    // signals nothing when the position stays the same.
    showVolumeText();
    _updating = false;
}

void VolumeConfig::showVolumeText()
{
    ui->volumeText->setText(QString::asprintf("%.1fdB", ui->volume->value() / 10.0));
}

void VolumeConfig::enableVolume(bool on)
{
    ui->volume->setEnabled(on);
    ui->volumeText->setEnabled(on);
}

void VolumeConfig::onChangeVolume()
{
    if (_updating)
        return;
    const double v = ui->volume->value() / 10.0;
    showVolumeText();
    _codec.set("volume", Any(v));
    emit filterParamsChanged(this, AnyDict{{"volume", Any(v)}, {"_filterName_", Any(_codec.name())}});
}

void VolumeConfig::onMute()
{
    if (_updating)
        return;
    const int m = ui->mute->isChecked() ? 1 : 0;
    _codec.set("mute", Any(m));
    enableVolume(m == 0);
    emit filterParamsChanged(this, AnyDict{{"mute", Any(m)}, {"_filterName_", Any(_codec.name())}});
}

void VolumeConfig::onAdvanced()
{
    const int result = _codec ? FilterDialog::run(_codec.get(), this, nullptr, 1) : int(FilterDialog::Unsupported);
    if (result == FilterDialog::Accepted) {
        readParams();
        emit filterChanged(this);
    } else if (result == FilterDialog::Unsupported) {
        KxPrompt::information(this, tr("Can not configure filter"),
                              QStringLiteral("Filter does not support configuration interface"));
    }
}

#include "moc_volumeconfig.cpp"
