/*
 * Declares the control tables of the three advanced sections, with no code of their own. Each row
 * gives a control's name, the state key it carries and, for a combo, the list that supplies its
 * texts. The keys must match the names in the MPEG-4 field table, which ties them to members of
 * m4_v_settings.
 */
#include "advancedsections.h"

#include "mp4vlabels.h"

// The key is the only link to the stored field: "I Frame Count" reaches max_key_interval and "B
// Frame Count" reaches bvop_count, so renaming a key here needs the same change in the field
// table.
KX_FORM_TABLE(Ui::IGOPStructurePage) = KxPageTable("GOPStructurePage", {
                                                                           {"bFrameCountSpin", "B Frame Count"},
                                                                           {"iFrameCountSpin", "I Frame Count"},
                                                                           {"adaptiveBCheck", "Adaptive B VOP"},
                                                                           {"sceneChangeCheck", "Scene Change Detect"},
                                                                       });

KX_FORM_TABLE(Ui::IPictureCodingPage) = KxPageTable("PictureCodingPage", {
                                                                             {"quantizationTypeList", "Quantization Type", kMp4vQuantTypes},
                                                                             {"adaptiveQuantCheck", "Adaptive Quantization"},
                                                                         });

// Combo rows are not always the stored values: the first search range has value 1, while "Auto",
// the last row, has value 0.
KX_FORM_TABLE(Ui::IMotionEstimationPage) = KxPageTable("MotionEstimationPage", {
                                                                                   {"allowINTER4VCheck", "Allow 4 Vectors"},
                                                                                   {"subPelModeList", "Sub Pixel Mode", kMp4vSubPelModes},
                                                                                   {"motionRangeList", "Search Range", kMp4vSearchRanges},
                                                                                   {"roundingList", "Rounding", kMp4vRoundings},
                                                                                   {"predictorsList", "Predictors", kMp4vPredictors},
                                                                                   {"speedCheck", "Speed Optimization"},
                                                                               });
