/*
 * Describes the bitrate section as one table: which control carries which state key, which two
 * rates are coupled, and which rows each rate-control mode uses. The page class adds no logic, so
 * a change to its behaviour is mostly a change to this table. The mode list fills the combo and
 * also serves the mode rules, which keeps the two in the same terms.
 */
#include "bitratepage.h"

#include "kxblocks/m4_v_settings.h"
#include "mp4vlabels.h"

// Each mode rule joins a space-separated group of controls with a mask of the modes that use it,
// so a label and its spin box change together. Constant bitrate has its bit in the target rate and
// VBV rows; variable bitrate has it in those and in the maximum rate. Constant quality uses
// quantizerSpin alone, whose key "Quantizer" is stored in the quality field, and constant
// quantizer uses the I, P, B, minimum and maximum spins. A new mode needs its bit in every row it
// uses.
KX_FORM_TABLE(Ui::IBitratePage) = KxPageTable("BitratePage", {
                                                                 {"brModeList", "Bitrate Mode", kMp4vBitrateModes},
                                                                 {"targetRateSpin", "Target Bitrate"},
                                                                 {"maxRateSpin", "Max Bitrate"},
                                                                 {"vbvBufferSpin", "VBV Buffer"},
                                                                 {"limitBitrateCheck", "Limit Bitrate"},
                                                                 {"quantizerSpin", "Quantizer"},
                                                                 {"quantISpin", "Quantizer I"},
                                                                 {"quantPSpin", "Quantizer P"},
                                                                 {"quantBSpin", "Quantizer B"},
                                                                 {"minQuantSpin", "Quantizer Min"},
                                                                 {"maxQuantSpin", "Quantizer Max"},
                                                             })
                                      .ratePair("targetRateSpin", "maxRateSpin")
                                      // Rates for the constant and variable bit rates (a peak for the variable one only),
                                      // the quality for constant quality, the quantizers for constant quantizer.
                                      .modeRows("Bitrate Mode", kMp4vBitrateModes, true, {
                                                                                             {"targetRateLabel targetRateSpin", kxModeBit(MP4V_RATE_CONSTANT) | kxModeBit(MP4V_RATE_VARIABLE)},
                                                                                             {"maxRateLabel maxRateSpin", kxModeBit(MP4V_RATE_VARIABLE)},
                                                                                             {"vbvBufferLabel vbvBufferSpin", kxModeBit(MP4V_RATE_CONSTANT) | kxModeBit(MP4V_RATE_VARIABLE)},
                                                                                             {"quantizerLabel quantizerSpin", kxModeBit(MP4V_RATE_CONST_QUALITY)},
                                                                                             {"quantILabel quantISpin quantPLabel quantPSpin quantBLabel quantBSpin minQuantLabel "
                                                                                              "minQuantSpin maxQuantLabel maxQuantSpin",
                                                                                              kxModeBit(MP4V_RATE_CONST_QUANTIZER)},
                                                                                         });
