#pragma once
// "Bitrate" section of the MPEG-4 basic tab: rate-control mode, target and maximum bit
// rate (the target never above the maximum: moving one past the other sends both), the
// VBV buffer, the choice not to limit the bit rate by the level, the quality of the
// constant-quality mode and the quantizers of the constant-quantizer mode. Every row stays
// visible; after a state the rows the mode does not use are disabled (the mode row, the
// separators and the limit check box keep their own flags).

#include "kxdlg/formpage.h"
#include "ui_bitratepage.h"

KX_FORM_TABLE(Ui::IBitratePage);

class BitratePage : public KxFormPageOf<Ui::IBitratePage> {
public:
    using KxFormPageOf::KxFormPageOf;
    void fillModeList() { fillLists(); }
};
