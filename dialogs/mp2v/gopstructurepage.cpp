/*
 * Binds the controls for picture distances, closed GOPs, leading B pictures and automatic
 * placement to their state fields. It is a table only, and its two lists take their entries from
 * the shared label arrays.
 */
#include "gopstructurepage.h"

#include "mp2vlabels.h"

// No pair rule is attached here, unlike the bitrate table, so the table itself does not tie the
// minimum distance to the maximum.
KX_FORM_TABLE(Ui::IGOPStructurePage) = KxPageTable("GOPStructurePage", {
                                                                           {"minIDistanceSpin", "Min. I-Frame Distance"},
                                                                           {"maxIDistanceSpin", "Max. I-Frame Distance"},
                                                                           {"maxPDistanceSpin", "Max. P-Frame Distance"},
                                                                           {"closedGOPSpin", "Closed GOP"},
                                                                           {"leadingBList", "Leading Bs", kxItemList(leadingBLabels)},
                                                                           {"autoGOPList", "Auto GOP Placement", kxItemList(autoGOPLabels)},
                                                                       });
