#pragma once
// "GOP Structure" section: I-frame distance limits, P-frame distance, closed-GOP
// interval, leading B pictures and automatic GOP placement. No rules between its fields.

#include "kxdlg/formpage.h"
#include "ui_gopstructurepage.h"

KX_FORM_PAGE(GOPStructurePage, Ui::IGOPStructurePage);
