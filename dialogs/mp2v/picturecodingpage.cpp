#include "picturecodingpage.h"

#include "mp2vlabels.h"

template <>
const KxPageTable& kxPageTable<Ui::IPictureCodingPage>()
{
    static const KxPageTable table("PictureCodingPage", {
        {"chromaFormatList", "Chroma Format", kxItemList(chromaFormatLabels)},
        {"dcPrecList", "DC Precision", kxItemList(dcPrecisionLabels)},
        {"predDCTList", "Prediction/DCT", kxItemList(predictionDCTLabels)},
        {"qScaleList", "Quantization Scale", kxItemList(quantScaleLabels)},
        {"vlcFormatList", "VLC Format", kxItemList(vlcFormatLabels)},
        {"scanOrderList", "Scanning Order", kxItemList(scanOrderLabels)},
    });
    return table;
}
