#pragma once
// "Video Format" section of the VC-1 basic tab: frame size (optionally kept at a display
// ratio), frame rate, pixel aspect ratio from the list or as a custom X:Y pair, picture
// structure, field order and pulldown. The keep-aspect check box is enabled only with
// both sizes, the ratio combo exactly while the check box is checked. The pulldown is
// shown but never editable here.

#include "kxdlg/formpage.h"
#include "ui_videoformatpage.h"

KX_FORM_PAGE(VideoFormatPage, Ui::IVideoFormatPage);
