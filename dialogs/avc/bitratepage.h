#pragma once
// "Bitrate" section of the AVC basic tab: rate-control mode, target and maximum bit rate
// (the target never above the maximum: moving one past the other sends both), HRD, the
// buffers in one of three units (with the option to tie the bitrate buffer to one second
// of the target), maximum frame sizes and the quantizers of the quality modes. Only the
// rows the mode uses are shown.

#include <memory>

#include <QButtonGroup>

#include "kxdlg/configpage.h"

class QAbstractButton;

namespace Ui {
class IBitratePage;
}

class BitratePage : public KxConfigPage {
    Q_OBJECT
public:
    explicit BitratePage(QWidget* parent = nullptr);
    ~BitratePage() override;

    void fillModeList();
    // Sets the controls, then the visible rows, the buffer labels, maxima and steps of
    // the units (a VBV value above its new maximum is cut and sent), and the bitrate
    // buffer's enabled state.
    void applyState(const ConfigState& state) override;
    // The units group's setter (the page mechanism's rule for a button group).
    void applyUnitsState(QButtonGroup* group, const ConfigState& state);
    // With the one-second check on: "Bitrate Buffer" for one second of rate into state
    // (bytes in units 0, bits otherwise), shown at once.
    void applyOneSecondBuffer(ConfigState& state, int rate);

    Ui::IBitratePage* form() const { return ui.get(); }
    QButtonGroup* unitsGroup() { return &m_units; }

public slots:
    void slotChangeBitrateMode(const QString& mode);
    void slotChangeTargetRate(int v);
    void slotChangeMaxRate(int v);
    void slotChangeBuffer(int v);
    void slotChangeISize(int v);
    void slotChangePSize(int v);
    void slotChangeBSize(int v);
    void slotChangeBrSize(int v);
    void slotChangeQuantI(int v);
    void slotChangeQuantP(int v);
    void slotChangeQuantB(int v);
    void slotChangeQuantMax(int v);
    void slotChangeQuantMin(int v);
    void slotChangeHRD(bool on);
    void slotChangeVBVInitial(int v);
    void slotChangeVBVTarget(int v);
    void slotChangeUnits(QAbstractButton* button);
    void slotChangeOneSec(bool checked);

private:
    void showRows(const QString& mode, int hrd);
    void applyUnits(int units);
    // "Max Bitrate" = v into state (and the spin box) when v is above the maximum.
    void raiseMaximum(ConfigState& state, int v);

    std::unique_ptr<Ui::IBitratePage> ui;
    QButtonGroup m_units;
};
