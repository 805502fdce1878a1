#include "advancedsections.h"

#include "mp4vlabels.h"

template <>
const KxPageTable& kxPageTable<Ui::IGOPStructurePage>()
{
    static const KxPageTable table("GOPStructurePage", {
        {"bFrameCountSpin", "B Frame Count"},
        {"iFrameCountSpin", "I Frame Count"},
        {"adaptiveBCheck", "Adaptive B VOP"},
        {"sceneChangeCheck", "Scene Change Detect"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IPictureCodingPage>()
{
    static const KxPageTable table("PictureCodingPage", {
        {"quantizationTypeList", "Quantization Type", kxItems(kMp4vQuantTypes)},
        {"adaptiveQuantCheck", "Adaptive Quantization"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IMotionEstimationPage>()
{
    static const KxPageTable table("MotionEstimationPage", {
        {"allowINTER4VCheck", "Allow 4 Vectors"},
        {"subPelModeList", "Sub Pixel Mode", kxItems(kMp4vSubPelModes)},
        {"motionRangeList", "Search Range", kxItems(kMp4vSearchRanges)},
        {"roundingList", "Rounding", kxItems(kMp4vRoundings)},
        {"predictorsList", "Predictors", kxItems(kMp4vPredictors)},
        {"speedCheck", "Speed Optimization"},
    });
    return table;
}
