#pragma once
// "Picture Coding Style" section: chroma format, DC precision, prediction/DCT, quantiser
// scale, intra VLC table and scanning order, each a combo box of its label list.

#include "kxdlg/formpage.h"
#include "ui_picturecodingpage.h"

KX_FORM_PAGE(PictureCodingPage, Ui::IPictureCodingPage);
