#pragma once
// The two sections of the "Miscellaneous" tab: how the encoder takes its incoming frames
// (InputFormatPage) and which optional elements it writes into the stream
// (StreamStructurePage). No rules of their own.

#include "kxdlg/formpage.h"
#include "ui_inputformatpage.h"
#include "ui_streamstructurepage.h"

KX_FORM_PAGE(InputFormatPage, Ui::IInputFormatPage);
KX_FORM_PAGE(StreamStructurePage, Ui::IStreamStructurePage);
