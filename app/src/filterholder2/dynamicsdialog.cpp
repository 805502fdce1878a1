/*
 * Copies a DynamicsSettings into the dialog's check boxes and spin boxes and back. Two tables pair
 * each widget with its field through pointers to members, and setSettings and getSettings both
 * walk them, so a new setting needs just one table row to work in both directions. The caller
 * fills the dialog before showing it and reads it afterwards; nothing is written to the settings
 * in between.
 */
#include "dynamicsdialog.h"
#include "ui_dynamicsdialog.h"

#include <cmath>

namespace {

using Form = Ui::DynamicsDialog;

// Names a widget and a field without binding them to an object; the form and the settings are
// supplied when the table is walked.
struct Switch {
    QCheckBox* Form::*box;
    bool DynamicsSettings::*field;
};

struct Value {
    QSpinBox* Form::*box;
    float DynamicsSettings::*field;
};

const Switch kSwitches[] = {
    {&Form::checkUseLimiter, &DynamicsSettings::limiterActive},
    {&Form::checkUseCompressor, &DynamicsSettings::compressorActive},
    {&Form::checkUseExpander, &DynamicsSettings::expanderActive},
    {&Form::checkUseNoisegate, &DynamicsSettings::noisegateActive},
};

const Value kValues[] = {
    {&Form::spinLimiterThreshold, &DynamicsSettings::limiterLevel},
    {&Form::spinLimiterAttack, &DynamicsSettings::limiterAttack},
    {&Form::spinLimiterRelease, &DynamicsSettings::limiterRelease},
    {&Form::spinCompressorThreshold, &DynamicsSettings::compressorLevel},
    {&Form::spinCompressorRatio, &DynamicsSettings::compressorRatio},
    {&Form::spinCompressorAttack, &DynamicsSettings::compressorAttack},
    {&Form::spinCompressorRelease, &DynamicsSettings::compressorRelease},
    {&Form::spinExpanderThreshold, &DynamicsSettings::expanderLevel},
    {&Form::spinExpanderRatio, &DynamicsSettings::expanderRatio},
    {&Form::spinExpanderAttack, &DynamicsSettings::expanderAttack},
    {&Form::spinExpanderRelease, &DynamicsSettings::expanderRelease},
    {&Form::spinNoisegateThreshold, &DynamicsSettings::noisegateLevel},
    {&Form::spinNoisegateAttack, &DynamicsSettings::noisegateAttack},
    {&Form::spinNoisegateRelease, &DynamicsSettings::noisegateRelease},
};

// `v` truncated toward zero within the box's range, without converting a value that
// does not fit an int (or is no number) to int.
int spinValue(const QSpinBox& box, float v)
{
    const double t = std::trunc(static_cast<double>(v));
    // Written as a negated comparison because every comparison with NaN is false, so NaN ends here
    // too. In a box from 0 to 100, 7.9 gives 7, 250 gives 100, and -3 and NaN give 0.
    if (!(t >= box.minimum()))
        return box.minimum();
    if (t > box.maximum())
        return box.maximum();
    return static_cast<int>(t);
}

} // namespace

DynamicsDialog::DynamicsDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::DynamicsDialog>())
{
    ui->setupUi(this);
}

DynamicsDialog::~DynamicsDialog() = default;

void DynamicsDialog::setSettings(const DynamicsSettings& settings)
{
    for (const Switch& s : kSwitches)
        (ui.get()->*s.box)->setChecked(settings.*s.field);
    for (const Value& v : kValues) {
        // get() is needed because unique_ptr has no ->* operator.
        QSpinBox* box = ui.get()->*v.box;
        box->setValue(spinValue(*box, settings.*v.field));
    }
}

// Overwrites only the fields named in the tables. The boxes hold whole numbers, so a level of
// -20.7 that passed through setSettings comes back as -20 if the box's range admits it, even when
// the user changed nothing.
void DynamicsDialog::getSettings(DynamicsSettings& settings) const
{
    for (const Switch& s : kSwitches)
        settings.*s.field = (ui.get()->*s.box)->isChecked();
    for (const Value& v : kValues)
        settings.*v.field = static_cast<float>((ui.get()->*v.box)->value());
}

#include "moc_dynamicsdialog.cpp"
