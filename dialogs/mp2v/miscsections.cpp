/*
 * Defines the tables for the input format and stream structure sections, whose behaviour otherwise
 * comes from the shared form page. Each row links a form control to the field name under which its
 * value travels.
 */
#include "miscsections.h"

#include "mp2vlabels.h"

// The check box and the list are separate fields with similar names, "Use Incoming Field Order"
// and "Incoming Field Order"; swapping them would send a bool where a text belongs.
KX_FORM_TABLE(Ui::IInputFormatPage) = KxPageTable("InputFormatPage", {
                                                                         {"inverseColorRangeCheck", "Inverse Color Range"},
                                                                         {"incomingFieldOrderCheck", "Use Incoming Field Order"},
                                                                         {"incomingFieldOrderList", "Incoming Field Order", kxItemList(fieldOrderLabels)},
                                                                     });

// All five rows are check boxes, so none needs an item list.
KX_FORM_TABLE(Ui::IStreamStructurePage) = KxPageTable("StreamStructurePage", {
                                                                                 {"writeSMPTE328MCheck", "Write SMPTE 328M Timecode"},
                                                                                 {"writePDECheck", "Write Picture Display Extension"},
                                                                                 {"writeSDECheck", "Write Sequence Display Extension"},
                                                                                 {"writeSeqHdrCheck", "Write Sequence Header Every GOP"},
                                                                                 {"writeSECCheck", "Write Sequence End Code"},
                                                                             });
