#pragma once
// "Bitrate" section of the VC-1 basic tab: rate-control mode, target and maximum bit rate
// (the target never above the maximum: moving one past the other sends both), the
// bitrate buffer, the VBV fullness in one of three units and the quantizers of the
// constant-quantizer mode. Only the rows the mode uses are shown; the VBV ranges follow
// the unit, the buffer and the maximum rate of the last state.

#include <memory>

#include <QButtonGroup>

#include "kxdlg/configpage.h"

class QAbstractButton;
class QComboBox;
class QSpinBox;

namespace Ui {
class IBitratePage;
}

class BitratePage : public KxConfigPage {
    Q_OBJECT
public:
    explicit BitratePage(QWidget* parent = nullptr);
    ~BitratePage() override;

    void fillModeList();
    // Sets the controls, then the visible rows by the mode and the VBV maxima and steps by
    // the unit (a VBV value above its new maximum is cut and sent).
    void applyState(const ConfigState& state) override;
    void applyComboState(QComboBox* combo, const ConfigState& state);
    void applySpinState(QSpinBox* spin, const ConfigState& state);
    void applyUnitsState(QButtonGroup* group, const ConfigState& state);

    Ui::IBitratePage* form() const { return ui.get(); }
    QButtonGroup* unitsGroup() { return &m_units; }

public slots:
    void slotChangeMode(const QString& mode);
    void slotChangeTargetRate(int v);
    void slotChangeMaxRate(int v);
    void slotChangeBitrateBuffer(int v);
    void slotChangeUnits(QAbstractButton* button);
    void slotChangeVBVBuffer(int v);
    void slotChangeVBVInitial(int v);
    void slotChangeQuantI(int v);
    void slotChangeQuantP(int v);
    void slotChangeQuantB(int v);
    void slotChangeMaxQuant(int v);

private:
    void showRows(const QString& mode);

    std::unique_ptr<Ui::IBitratePage> ui;
    QButtonGroup m_units;
};
