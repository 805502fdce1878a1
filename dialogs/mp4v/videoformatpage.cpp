#include "videoformatpage.h"

#include "kxdlg/keepaspect.h"
#include "mp4vlabels.h"

namespace {

// The incoming state decides, not the controls: the custom pair follows a custom aspect
// the list may change, the field order an interlaced structure.
void applyPixelsAndFields(KxFormPage& page, const ConfigState& state)
{
    Ui::IVideoFormatPage* ui = static_cast<VideoFormatPage&>(page).form();
    const bool custom = ui->pixelARList->isEnabled() &&
                        state.fieldValue(QStringLiteral("Pixel Aspect Ratio")).toString() == QLatin1String("Custom");
    ui->pixelXSpin->setEnabled(custom);
    ui->pixelYSpin->setEnabled(custom);
    ui->pixelLabel2->setEnabled(custom);
    const bool interlaced =
        state.fieldValue(QStringLiteral("Picture Structure")).toString() == QLatin1String("Interlaced Frame");
    ui->fieldOrderList->setEnabled(interlaced);
    ui->fieldOrderLabel->setEnabled(interlaced);
}

} // namespace

template <>
const KxPageTable& kxPageTable<Ui::IVideoFormatPage>()
{
    static const KxPageTable table = KxPageTable("VideoFormatPage", {
        {"aspectRatioList", nullptr, kxItems(kKxAspectRatios)},
        {"widthSpin", "Horizontal Size"},
        {"heightSpin", "Vertical Size"},
        {"framerateList", "Frame Rate", kxItems(kMp4vFrameRates)},
        {"pixelARList", "Pixel Aspect Ratio", kxItems(kMp4vPixelAspects)},
        {"pixelXSpin", "Pixel X"},
        {"pixelYSpin", "Pixel Y"},
        {"interlaceList", "Picture Structure", kxItems(kMp4vPictureStructures)},
        {"fieldOrderList", "Field Order", kxItems(kMp4vFieldOrders)},
        {"deinterlaceCheck", "Deinterlace"},
        {"alternateScanCheck", "Alternative Scan"},
    }).keepAspect("aspectRatioCheck", "aspectRatioList", "widthSpin", "heightSpin")
      .alwaysOff("interlaceList interlaceLabel")
      .applied(&applyPixelsAndFields);
    return table;
}
