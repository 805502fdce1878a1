#include "vc1sections.h"

#include "vc1labels.h"

namespace {

// The sensitivity belongs to the detection: enabled with it, whatever its own flag.
void applySceneChange(KxFormPage& page, const ConfigState&)
{
    Ui::IGOPStructurePage* ui = static_cast<GOPStructurePage&>(page).form();
    const bool detect = ui->sceneChangeCheck->isChecked();
    ui->sceneChangeSlider->setEnabled(detect);
    ui->sensibilityLabel->setEnabled(detect);
    ui->sceneChangeLabel->setEnabled(detect);
    ui->sceneChangeLabel->setText(QString::number(ui->sceneChangeSlider->value()));
}

} // namespace

template <>
const KxPageTable& kxPageTable<Ui::IGOPStructurePage>()
{
    static const KxPageTable table = KxPageTable("GOPStructurePage", {
        {"iFrameMaxSpin", "Max I Frames"},
        {"iFrameMinSpin", "Min I Frames"},
        {"bFrameCountSpin", "B Frame Count"},
        {"sceneChangeCheck", "Scene Change Detect"},
        {"sceneChangeSlider", "Scene Change Sensibility"},
        {"closedEntryCheck", "Closed Entry"},
    }).applied(&applySceneChange);
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IMotionEstimationPage>()
{
    static const KxPageTable table("MotionEstimationPage", {
        {"meModeList", "ME Mode", kxItems(kVc1MeModes)},
        {"subPelModeList", "Sub Pixel Mode", kxItems(kVc1SubPixelModes)},
        {"motionRangeSpin", "Search Range"},
        {"allowINTER4VCheck", "Allow 4 Vectors"},
        {"usIntensityCheck", "Intensity Compensation"},
        {"enableVarTransformCheck", "Variable Transform"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IPictureCodingPage>()
{
    static const KxPageTable table = KxPageTable("PictureCodingPage", {
        {"adaptiveBrightnessSlider", "Adaptive Brightness"},
        {"adaptiveContrastSlider", "Adaptive Contrast"},
        {"adaptiveComplexitySlider", "Adaptive Complexity"},
    }).valueLabels({{"adaptiveBrightnessSlider", "adaptiveBrightnessLabel"},
                    {"adaptiveContrastSlider", "adaptiveContrastLabel"},
                    {"adaptiveComplexitySlider", "adaptiveComplexityLabel"}});
    return table;
}
