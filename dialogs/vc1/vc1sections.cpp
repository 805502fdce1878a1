/*
 * Sets up the three sections of the advanced tab as tables of widgets and field names, from which
 * the framework's form pages do the work. Only the GOP structure section has code of its own, run
 * after a state has been applied, to keep the scene change controls in step with their check box.
 */
#include "vc1sections.h"

#include "vc1labels.h"

namespace {

// The sensitivity belongs to the detection: enabled with it, whatever its own flag.
void applySceneChange(KxFormPage& page, const ConfigState&)
{
    // The cast is unchecked and holds only because this function is registered on the
    // GOPStructurePage table alone; another page's table must not use it.
    Ui::IGOPStructurePage* ui = static_cast<GOPStructurePage&>(page).form();
    // Reads the box rather than the state, so it relies on the controls having been set already.
    const bool detect = ui->sceneChangeCheck->isChecked();
    ui->sceneChangeSlider->setEnabled(detect);
    ui->sensibilityLabel->setEnabled(detect);
    ui->sceneChangeLabel->setEnabled(detect);
    // The number is refreshed even while detection is off, so the greyed label still matches the
    // slider.
    ui->sceneChangeLabel->setText(QString::number(ui->sceneChangeSlider->value()));
}

} // namespace

// The applied hook belongs to this table because the slider's enabled state depends on another
// field, which a row by itself does not express.
KX_FORM_TABLE(Ui::IGOPStructurePage) = KxPageTable("GOPStructurePage", {
                                                                           {"iFrameMaxSpin", "Max I Frames"},
                                                                           {"iFrameMinSpin", "Min I Frames"},
                                                                           {"bFrameCountSpin", "B Frame Count"},
                                                                           {"sceneChangeCheck", "Scene Change Detect"},
                                                                           {"sceneChangeSlider", "Scene Change Sensibility"},
                                                                           {"closedEntryCheck", "Closed Entry"},
                                                                       })
                                           .applied(&applySceneChange);

// Only the two combos name a choice list, so they are what fillLists has to fill here. The same
// lists serve the matching rows of kVc1Fields, which keeps the texts shown and the texts mapped to
// values identical.
KX_FORM_TABLE(Ui::IMotionEstimationPage) = KxPageTable("MotionEstimationPage", {
                                                                                   {"meModeList", "ME Mode", kVc1MeModes},
                                                                                   {"subPelModeList", "Sub Pixel Mode", kVc1SubPixelModes},
                                                                                   {"motionRangeSpin", "Search Range"},
                                                                                   {"allowINTER4VCheck", "Allow 4 Vectors"},
                                                                                   {"usIntensityCheck", "Intensity Compensation"},
                                                                                   {"enableVarTransformCheck", "Variable Transform"},
                                                                               });

// Each pair names a slider and the label that shows its value; a new slider needs an entry in both
// lists to have its number displayed.
KX_FORM_TABLE(Ui::IPictureCodingPage) = KxPageTable("PictureCodingPage", {
                                                                             {"adaptiveBrightnessSlider", "Adaptive Brightness"},
                                                                             {"adaptiveContrastSlider", "Adaptive Contrast"},
                                                                             {"adaptiveComplexitySlider", "Adaptive Complexity"},
                                                                         })
                                            .valueLabels({{"adaptiveBrightnessSlider", "adaptiveBrightnessLabel"}, {"adaptiveContrastSlider", "adaptiveContrastLabel"}, {"adaptiveComplexitySlider", "adaptiveComplexityLabel"}});
