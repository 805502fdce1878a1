#include "videoformatpage.h"

#include "avclabels.h"
#include "kxdlg/keepaspect.h"

// The keep-aspect controls are enabled only with both sizes.
template <>
const KxPageTable& kxPageTable<Ui::IVideoFormatPage>()
{
    static const KxPageTable table = KxPageTable("VideoFormatPage", {
        {"widthSpin", "Horizontal Size"},
        {"heightSpin", "Vertical Size"},
        {"framerateList", "Frame Rate", kxItems(kAvcFrameRates)},
        {"pixelXSpin", "Pixel X"},
        {"pixelYSpin", "Pixel Y"},
        {"interlaceList", "Interlace", kxItems(kAvcInterlace)},
        {"fieldOrderList", "Field Order", kxItems(kAvcFieldOrder)},
        {"pulldownList", "Pulldown", kxItems(kAvcPulldown)},
        {"chromaList", "Chroma Format", kxItems(kAvcChroma)},
        {"bitdepthLList", "Bit-depth Luma", kxItems(kAvcBitDepth)},
        {"bitdepthCList", "Bit-depth Chroma", kxItems(kAvcBitDepth)},
        {"aspectRatioList", nullptr, kxItems(kKxAspectRatios)},
    }).keepAspect("aspectRatioCheck", "aspectRatioList", "widthSpin", "heightSpin");
    return table;
}

void VideoFormatPage::addFrameRateItem(const QString& text)
{
    if (frameRateItemAdded)
        return;
    ui->framerateList->addItem(text);
    frameRateItemAdded = true;
}
