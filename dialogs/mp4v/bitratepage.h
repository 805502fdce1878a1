#pragma once
// "Bitrate" section of the MPEG-4 basic tab: rate-control mode, target and maximum bit
// rate (the target never above the maximum: moving one past the other sends both), the
// VBV buffer, the choice not to limit the bit rate by the level, the quality of the
// constant-quality mode and the quantizers of the constant-quantizer mode. Every row stays
// visible; the rows the mode does not use are disabled.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IBitratePage;
}

class BitratePage : public KxConfigPage {
    Q_OBJECT
public:
    explicit BitratePage(QWidget* parent = nullptr);
    ~BitratePage() override;

    void fillModeList();
    // Sets the controls, then enables the rows of the applied mode (the mode row, the
    // separators and the limit check box keep their own flags).
    void applyState(const ConfigState& state) override;

    Ui::IBitratePage* form() const { return ui.get(); }

public slots:
    void slotChangeMode(const QString& text);
    void slotChangeTargetRate(int v);
    void slotChangeMaxRate(int v);
    void slotChangeVBVBuffer(int v);
    void slotChangeLimitBitrate(bool on);
    void slotChangeQuantizer(int v);
    void slotChangeQuantI(int v);
    void slotChangeQuantP(int v);
    void slotChangeQuantB(int v);
    void slotChangeMinQuant(int v);
    void slotChangeMaxQuant(int v);

private:
    std::unique_ptr<Ui::IBitratePage> ui;
};
