#pragma once
// "Bitrate" section: the rate-control mode and the values it uses (target and maximum
// bitrate in kbit/s and buffer size in 16 kbit units for the bitrate modes, I/P/B
// quantisers for the quantiser modes); only the mode's rows are shown, after a state and
// after the user's choice of a mode. The target never goes above the maximum: raising
// one past the other sends both.

#include "kxdlg/formpage.h"
#include "ui_bitratepage.h"

KX_FORM_TABLE(Ui::IBitratePage);

class BitratePage : public KxFormPageOf<Ui::IBitratePage> {
public:
    using KxFormPageOf::KxFormPageOf;

    // Sets the controls, then shows the rows of the state's "Bitrate Mode".
    void applyState(const ConfigState& state) override;

protected:
    void userChange(QObject* control, const QVariant& value) override;

private:
    void showRowsFor(const QString& mode);
};
