/*
 * Describes the page purely as a table, in which each row ties a combo box of the form to a field
 * name and the label list that supplies its items.
 */
#include "picturecodingpage.h"

#include "mp2vlabels.h"

// The first string of a row has to match the widget's name in the form, so renaming a combo box
// there means changing it here too.
KX_FORM_TABLE(Ui::IPictureCodingPage) = KxPageTable("PictureCodingPage", {
                                                                             {"chromaFormatList", "Chroma Format", kxItemList(chromaFormatLabels)},
                                                                             {"dcPrecList", "DC Precision", kxItemList(dcPrecisionLabels)},
                                                                             {"predDCTList", "Prediction/DCT", kxItemList(predictionDCTLabels)},
                                                                             {"qScaleList", "Quantization Scale", kxItemList(quantScaleLabels)},
                                                                             {"vlcFormatList", "VLC Format", kxItemList(vlcFormatLabels)},
                                                                             {"scanOrderList", "Scanning Order", kxItemList(scanOrderLabels)},
                                                                         });
