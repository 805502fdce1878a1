#include "videoformatpage.h"

#include "kxdlg/keepaspect.h"
#include "vc1labels.h"

// The host's encoder takes no pulldown: shown, not chosen.
template <>
const KxPageTable& kxPageTable<Ui::IVideoFormatPage>()
{
    static const KxPageTable table = KxPageTable("VideoFormatPage", {
        {"aspectRatioList", nullptr, kxItems(kKxAspectRatios)},
        {"widthSpin", "Horizontal Size"},
        {"heightSpin", "Vertical Size"},
        {"framerateList", "Frame Rate", kxItems(kVc1FrameRates)},
        {"pixelARList", "Pixel Aspect Ratio", kxItemsFrom(&vc1PixelAspectTexts)},
        {"pixelXSpin", "Pixel X"},
        {"pixelYSpin", "Pixel Y"},
        {"interlaceList", "Picture Structure", kxItems(kVc1PictureStructures)},
        {"fieldOrderList", "Field Order", kxItems(kVc1FieldOrders)},
        {"pulldownList", "Pulldown", kxItems(kVc1Pulldowns)},
    }).keepAspect("aspectRatioCheck", "aspectRatioList", "widthSpin", "heightSpin", true)
      .alwaysOff("pulldownList pulldownLabel");
    return table;
}
