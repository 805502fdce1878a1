#include "bitratepage.h"

#include "mp4vlabels.h"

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
                                      // Constant bit rate 0, variable 1, constant quality 2, constant quantizer 3.
                                      .modeRows("Bitrate Mode", kMp4vBitrateModes, true, {{"targetRateLabel targetRateSpin", 0x3}, {"maxRateLabel maxRateSpin", 0x2}, {"vbvBufferLabel vbvBufferSpin", 0x3}, {"quantizerLabel quantizerSpin", 0x4}, {"quantILabel quantISpin quantPLabel quantPSpin quantBLabel quantBSpin minQuantLabel "
                                                                                                                                                                                                                                                     "minQuantSpin maxQuantLabel maxQuantSpin",
                                                                                                                                                                                                                                                     0x8}});
