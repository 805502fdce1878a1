#pragma once
// "Video Format" section of the AVC basic tab: frame size (optionally kept at an aspect
// ratio), frame rate, pixel aspect, picture structure, field order, pulldown, chroma
// format and bit depths. A frame rate outside the list can be added once as an extra item.

#include "kxdlg/formpage.h"
#include "ui_videoformatpage.h"

KX_FORM_TABLE(Ui::IVideoFormatPage);

class VideoFormatPage : public KxFormPageOf<Ui::IVideoFormatPage> {
public:
    using KxFormPageOf::KxFormPageOf;

    // Appends text to the frame-rate combo the first time only.
    void addFrameRateItem(const QString& text);

private:
    bool frameRateItemAdded = false;
};
