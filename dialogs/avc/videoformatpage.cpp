/*
 * Describes the video format controls in a table that the shared form page works from, so only the
 * frame-rate list needs code of its own. The aspect list has no field name, since it steers width
 * and height and is not a setting itself.
 */
#include "videoformatpage.h"

#include "avclabels.h"
#include "kxdlg/keepaspect.h"

// The keep-aspect controls are enabled only with both sizes.
KX_FORM_TABLE(Ui::IVideoFormatPage) = KxPageTable("VideoFormatPage", {
                                                                         {"widthSpin", "Horizontal Size"},
                                                                         {"heightSpin", "Vertical Size"},
                                                                         {"framerateList", "Frame Rate", kAvcFrameRates},
                                                                         {"pixelXSpin", "Pixel X"},
                                                                         {"pixelYSpin", "Pixel Y"},
                                                                         {"interlaceList", "Interlace", kAvcInterlace},
                                                                         {"fieldOrderList", "Field Order", kAvcFieldOrder},
                                                                         {"pulldownList", "Pulldown", kAvcPulldown},
                                                                         {"chromaList", "Chroma Format", kAvcChroma},
                                                                         {"bitdepthLList", "Bit-depth Luma", kAvcBitDepth},
                                                                         {"bitdepthCList", "Bit-depth Chroma", kAvcBitDepth},
                                                                         {"aspectRatioList", nullptr, kKxAspectRatios},
                                                                     })
                                          .keepAspect("aspectRatioCheck", "aspectRatioList", "widthSpin", "heightSpin");

// Makes room for a rate the fixed list does not hold. The flag belongs to the page, so a second
// call changes nothing, even with a different text: after "12.5", a later "7" is dropped.
void VideoFormatPage::addFrameRateItem(const QString& text)
{
    if (frameRateItemAdded)
        return;
    // Appended at the end, so the positions of the items already listed do not move.
    ui->framerateList->addItem(text);
    frameRateItemAdded = true;
}
