#pragma once
// "Video Format" section of the MPEG-4 basic tab: frame size (optionally kept at an
// aspect ratio), frame rate, pixel aspect (from the list or a custom X:Y pair), picture
// structure, field order and the deinterlace and alternative-scan switches. The custom
// pair and the field order are enabled from the state the dialog sends back; the picture
// structure is shown, never edited.

#include "kxdlg/formpage.h"
#include "ui_videoformatpage.h"

KX_FORM_PAGE(VideoFormatPage, Ui::IVideoFormatPage);
