#include "advancedsections.h"

#include "avclabels.h"

// The "fixed distance" box belongs to no field and drives no rule: kept out of sight.
template <>
const KxPageTable& kxPageTable<Ui::IGOPStructurePage>()
{
    static const KxPageTable table = KxPageTable("GOPStructurePage", {
        {"sceneDetectCheck", "Scene Detection"},
        {"iFrameIntervalSpin", "Interval I"},
        {"iFrameForceSpin", "Force I"},
        {"idrSpin", "IDR Marker"},
        {"adaptiveBCheck", "Adaptive B"},
        {"piramydBCheck", "Piramyd B"},
        {"bBetweenIPSpin", "B Between"},
        {"bAsReferenceCheck", "Reference B"},
    }).hidden("fixedICheck");
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IMotionEstimationPage>()
{
    static const KxPageTable table("MotionEstimationPage", {
        {"macroSearchList", "Macroblock Search", kxItems(kAvcMacroblockSearch)},
        {"subSearchList", "Subpixel Search", kxItems(kAvcSubpixelSearch)},
        {"refFramesSpin", "Num Reference"},
        {"searchRangeSpin", "Motion Search"},
        {"weightedPCheck", "Weighted P"},
        {"fastRefCheck", "Fast Reference"},
        {"fastSubCheck", "Fast Subblock"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IRateDistortionPage>()
{
    static const KxPageTable table = KxPageTable("RateDistortionPage", {
        {"fastIntraCheck", "Fast Intra"},
        {"fastInterCheck", "Fast Inter"},
        {"simpleRDCheck", "Simple RD"},
        {"hadamardCheck", "Hadamard"},
        {"brightnessSlider", "Brightness"},
        {"contrastSlider", "Contrast"},
        {"complexitySlider", "Complexity"},
    }).valueLabels({{"brightnessSlider", "brightnessLabel"}, {"contrastSlider", "contrastLabel"},
                    {"complexitySlider", "complexityLabel"}});
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IMiscPage>()
{
    static const KxPageTable table("MiscPage", {
        {"deblockingCheck", "Deblocking"},
        {"entropyList", "Entropy", kxItems(kAvcEntropy)},
        {"slicesSpin", "Slices"},
        {"threadsSpin", "Threads"},
    });
    return table;
}
