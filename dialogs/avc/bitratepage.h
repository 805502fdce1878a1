#pragma once
// "Bitrate" section of the AVC basic tab: rate-control mode, target and maximum bit rate
// (the target never above the maximum: moving one past the other sends both), HRD, the
// buffers in one of three units (with the option to tie the bitrate buffer to one second
// of the target), maximum frame sizes and the quantizers of the quality modes. Only the
// rows the mode uses are shown.

#include <QButtonGroup>

#include "kxdlg/formpage.h"
#include "ui_bitratepage.h"

KX_FORM_TABLE(Ui::IBitratePage);

class BitratePage : public KxFormPageOf<Ui::IBitratePage> {
public:
    explicit BitratePage(QWidget* parent = nullptr);

    void fillModeList() { fillLists(); }
    // Sets the controls, then the visible rows, the buffer labels, maxima and steps of
    // the units (a VBV value above its new maximum is cut and sent), and the bitrate
    // buffer's enabled state.
    void applyState(const ConfigState& state) override;
    // The units group's setter (the page mechanism's rule for a button group).
    void applyUnitsState(QButtonGroup* group, const ConfigState& state);
    // With the one-second check on: "Bitrate Buffer" for one second of rate into state
    // (bytes in units 0, bits otherwise), shown at once.
    void applyOneSecondBuffer(ConfigState& state, int rate);

    QButtonGroup* unitsGroup() { return buttonGroup(); }

protected:
    // The rate pair, then the one-second buffer of a new target (also one the maximum
    // brought down) or of new units.
    void along(QObject* control, const QVariant& value, ConfigState& state) override;

private:
    void showRows(const QString& mode, int hrd);
    void applyUnits(int units);
};
