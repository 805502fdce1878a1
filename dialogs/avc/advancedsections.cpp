/*
 * Ties the widgets of the four advanced sections to the fields they edit. A row pairs a widget's
 * object name with a field name, and a combo's row adds the list of its choices. The field names
 * are the ones avcfields.cpp gives a place in the settings block, so a value passes from widget to
 * field name to block member. Both names are plain strings the compiler does not check: a rename
 * has to be made in the form or in avcfields.cpp as well, odd spellings such as "Piramyd B"
 * included.
 */
#include "advancedsections.h"

#include "avclabels.h"

// The "fixed distance" box belongs to no field and drives no rule: kept out of sight.
KX_FORM_TABLE(Ui::IGOPStructurePage) = KxPageTable("GOPStructurePage", {
                                                                           {"sceneDetectCheck", "Scene Detection"},
                                                                           {"iFrameIntervalSpin", "Interval I"},
                                                                           {"iFrameForceSpin", "Force I"},
                                                                           {"idrSpin", "IDR Marker"},
                                                                           {"adaptiveBCheck", "Adaptive B"},
                                                                           {"piramydBCheck", "Piramyd B"},
                                                                           {"bBetweenIPSpin", "B Between"},
                                                                           {"bAsReferenceCheck", "Reference B"},
                                                                       })
                                           .hidden("fixedICheck");

// The two combos use the same choice lists as their rows in avcfields.cpp, so item texts and
// stored values cannot drift apart. Field names do not always follow the widget: "Motion Search"
// is the number from searchRangeSpin and ends in search_range, unlike the two search lists above
// it.
KX_FORM_TABLE(Ui::IMotionEstimationPage) = KxPageTable("MotionEstimationPage", {
                                                                                   {"macroSearchList", "Macroblock Search", kAvcMacroblockSearch},
                                                                                   {"subSearchList", "Subpixel Search", kAvcSubpixelSearch},
                                                                                   {"refFramesSpin", "Num Reference"},
                                                                                   {"searchRangeSpin", "Motion Search"},
                                                                                   {"weightedPCheck", "Weighted P"},
                                                                                   {"fastRefCheck", "Fast Reference"},
                                                                                   {"fastSubCheck", "Fast Subblock"},
                                                                               });

// The three sliders share one array in the block, adaptive_quant_strength, as elements 0, 1 and 2
// in the order brightness, contrast, complexity. Each is also paired with a label for its value,
// so a new slider needs an entry in both lists.
KX_FORM_TABLE(Ui::IRateDistortionPage) = KxPageTable("RateDistortionPage", {
                                                                               {"fastIntraCheck", "Fast Intra"},
                                                                               {"fastInterCheck", "Fast Inter"},
                                                                               {"simpleRDCheck", "Simple RD"},
                                                                               {"hadamardCheck", "Hadamard"},
                                                                               {"brightnessSlider", "Brightness"},
                                                                               {"contrastSlider", "Contrast"},
                                                                               {"complexitySlider", "Complexity"},
                                                                           })
                                             .valueLabels({{"brightnessSlider", "brightnessLabel"}, {"contrastSlider", "contrastLabel"}, {"complexitySlider", "complexityLabel"}});

// Only the entropy row needs a choice list: it stores 0 for CAVLC and 1 for CABAC. The two spin
// boxes carry plain numbers, which go to slice_arg and num_threads.
KX_FORM_TABLE(Ui::IMiscPage) = KxPageTable("MiscPage", {
                                                           {"deblockingCheck", "Deblocking"},
                                                           {"entropyList", "Entropy", kAvcEntropy},
                                                           {"slicesSpin", "Slices"},
                                                           {"threadsSpin", "Threads"},
                                                       });
