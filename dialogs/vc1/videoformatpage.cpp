#include "videoformatpage.h"

#include "kxdlg/keepaspect.h"
#include "vc1labels.h"

// The host's encoder takes no pulldown: shown, not chosen.
KX_FORM_TABLE(Ui::IVideoFormatPage) = KxPageTable("VideoFormatPage", {
                                                                         {"aspectRatioList", nullptr, kKxAspectRatios},
                                                                         {"widthSpin", "Horizontal Size"},
                                                                         {"heightSpin", "Vertical Size"},
                                                                         {"framerateList", "Frame Rate", kVc1FrameRates},
                                                                         {"pixelARList", "Pixel Aspect Ratio", &vc1PixelAspectTexts},
                                                                         {"pixelXSpin", "Pixel X"},
                                                                         {"pixelYSpin", "Pixel Y"},
                                                                         {"interlaceList", "Picture Structure", kVc1PictureStructures},
                                                                         {"fieldOrderList", "Field Order", kVc1FieldOrders},
                                                                         {"pulldownList", "Pulldown", kVc1Pulldowns},
                                                                     })
                                          .keepAspect("aspectRatioCheck", "aspectRatioList", "widthSpin", "heightSpin", true)
                                          .alwaysOff("pulldownList pulldownLabel");
