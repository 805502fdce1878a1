#pragma once
// "Bitrate" section of the VC-1 basic tab: rate-control mode, target and maximum bit rate
// (the target never above the maximum: moving one past the other sends both), the
// bitrate buffer, the VBV fullness in one of three units and the quantizers of the
// constant-quantizer mode. Only the rows the mode uses are shown; the VBV ranges follow
// the unit, the buffer and the maximum rate of the last state.

#include <QButtonGroup>

#include "kxdlg/formpage.h"
#include "ui_bitratepage.h"

KX_FORM_TABLE(Ui::IBitratePage);

class BitratePage : public KxFormPageOf<Ui::IBitratePage> {
public:
    using KxFormPageOf::KxFormPageOf;

    void fillModeList() { fillLists(); }
    // Sets the controls, then the visible rows by the mode and the VBV maxima and steps by
    // the unit (a VBV value above its new maximum is cut and sent).
    void applyState(const ConfigState& state) override;
    void applyComboState(QComboBox* combo, const ConfigState& state);
    void applySpinState(QSpinBox* spin, const ConfigState& state);
    void applyUnitsState(QButtonGroup* group, const ConfigState& state);

    QButtonGroup* unitsGroup() { return buttonGroup(); }
};
