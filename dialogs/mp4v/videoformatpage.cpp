/*
 * Describes the video format form as a table that ties each control to a state field and, for
 * lists, to its values. Two things go beyond plain binding: the keep-aspect group, which links the
 * ratio list to width and height, and applyPixelsAndFields, which runs on an applied state and
 * enables the controls that depend on another field's value.
 */
#include "videoformatpage.h"

#include "kxdlg/keepaspect.h"
#include "mp4vlabels.h"

namespace {

// The incoming state decides, not the controls: the custom pair follows a custom aspect
// the list may change, the field order an interlaced structure.
void applyPixelsAndFields(KxFormPage& page, const ConfigState& state)
{
    // The cast is unchecked, so this function may only be attached to the table of
    // VideoFormatPage.
    Ui::IVideoFormatPage* ui = static_cast<VideoFormatPage&>(page).form();
    // A disabled list, for example under a pixel aspect lock, keeps the pair disabled even when
    // the state says "Custom". The list must therefore have its enabled state before this runs.
    // The literal has to equal the text the state carries.
    const bool custom = ui->pixelARList->isEnabled() &&
                        state.fieldValue(QStringLiteral("Pixel Aspect Ratio")).toString() == QLatin1String("Custom");
    ui->pixelXSpin->setEnabled(custom);
    ui->pixelYSpin->setEnabled(custom);
    ui->pixelLabel2->setEnabled(custom);
    // The structure is read from the state because its list is always off and its enabled state
    // tells nothing.
    const bool interlaced =
        state.fieldValue(QStringLiteral("Picture Structure")).toString() == QLatin1String("Interlaced Frame");
    ui->fieldOrderList->setEnabled(interlaced);
    ui->fieldOrderLabel->setEnabled(interlaced);
}

} // namespace

// The first name is the control's object name in the form, the second the state field; renaming
// either side breaks the link. aspectRatioList has a null field because the ratio is no setting of
// the encoder: it only steers width and height through keepAspect.
KX_FORM_TABLE(Ui::IVideoFormatPage) = KxPageTable("VideoFormatPage", {
                                                                         {"aspectRatioList", nullptr, kKxAspectRatios},
                                                                         {"widthSpin", "Horizontal Size"},
                                                                         {"heightSpin", "Vertical Size"},
                                                                         {"framerateList", "Frame Rate", kMp4vFrameRates},
                                                                         {"pixelARList", "Pixel Aspect Ratio", kMp4vPixelAspects},
                                                                         {"pixelXSpin", "Pixel X"},
                                                                         {"pixelYSpin", "Pixel Y"},
                                                                         {"interlaceList", "Picture Structure", kMp4vPictureStructures},
                                                                         {"fieldOrderList", "Field Order", kMp4vFieldOrders},
                                                                         {"deinterlaceCheck", "Deinterlace"},
                                                                         {"alternateScanCheck", "Alternative Scan"},
                                                                     })
                                          .keepAspect("aspectRatioCheck", "aspectRatioList", "widthSpin", "heightSpin")
                                          .alwaysOff("interlaceList interlaceLabel")
                                          .applied(&applyPixelsAndFields);
