/*
 * Maps two radio buttons to the filter parameter "mode"; _updating tells changes made by the user
 * from those made while the filter is being read.
 */
#include "timecodeconfig.h"
#include "ui_timecodeconfig.h"

TimecodeConfig::TimecodeConfig(QWidget* parent)
    : EngineFilterWidget("timecode", parent), ui(std::make_unique<Ui::TimecodeConfigClass>())
{
    ui->setupUi(this);
    readParams();
    connect(ui->timecode, &QRadioButton::toggled, this, &TimecodeConfig::onChange);
    connect(ui->frameNumber, &QRadioButton::toggled, this, &TimecodeConfig::onChange);
}

TimecodeConfig::~TimecodeConfig() = default;

// Any mode other than "Timecode" shows as the frame number; _updating keeps onChange() from
// writing that choice back.
void TimecodeConfig::readParams()
{
    _updating = true;
    if (_codec.get("mode") == "Timecode")
        ui->timecode->setChecked(true);
    else
        ui->frameNumber->setChecked(true);
    _updating = false;
}

void TimecodeConfig::onChange()
{
    if (_updating)
        return;
    const Any wanted(ui->timecode->isChecked() ? "Timecode" : "Frame Number");
    // A switch toggles both buttons; the second signal finds the mode already written.
    if (_codec.get("mode") == wanted)
        return;
    _codec.set("mode", wanted);
    emit filterChanged(this);
}

#include "moc_timecodeconfig.cpp"
