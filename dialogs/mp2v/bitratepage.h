#pragma once
// "Bitrate" section: the rate-control mode and the values it uses (target and maximum
// bitrate in kbit/s and buffer size in 16 kbit units for the bitrate modes, I/P/B
// quantisers for the quantiser modes); only the mode's rows are shown. The target never
// goes above the maximum: raising one past the other sends both.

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

    void fillLists();
    // Sets the controls, then shows the rows of the state's "Bitrate Mode".
    void applyState(const ConfigState& state) override;

    Ui::IBitratePage* form() const { return ui.get(); }

public slots:
    void slotChangeMode(const QString& mode);
    void slotChangeTargetRate(int kbps);
    void slotChangeMaxRate(int kbps);
    void slotChangeBufferSize(int units);
    void slotChangeIQuant(int q);
    void slotChangePQuant(int q);
    void slotChangeBQuant(int q);

private:
    void showRowsFor(const QString& mode);

    std::unique_ptr<Ui::IBitratePage> ui;
};
