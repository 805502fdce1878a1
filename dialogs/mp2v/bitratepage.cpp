/*
 * Shows the bitrate section and keeps its visible rows in step with the rate-control mode. The
 * table binds the controls to their fields and ties the target rate to the maximum. Both ways a
 * mode can change, an incoming state and a user's choice, end in showRowsFor.
 */
#include "bitratepage.h"

#include "mp2vlabels.h"

KX_FORM_TABLE(Ui::IBitratePage) = KxPageTable("BitratePage", {
                                                                 {"brModeList", "Bitrate Mode", kxItemList(brModeLabels)},
                                                                 {"targetRateSpin", "Target Bitrate"},
                                                                 {"maxRateSpin", "Max Bitrate"},
                                                                 {"bufferSizeSpin", "Buffer Size"},
                                                                 {"iQuantSpin", "IQuant"},
                                                                 {"pQuantSpin", "PQuant"},
                                                                 {"bQuantSpin", "BQuant"},
                                                             })
                                      .ratePair("targetRateSpin", "maxRateSpin");

// Rows are updated here as well as in userChange, because setting the controls from a state does
// not count as a user edit.
void BitratePage::applyState(const ConfigState& state)
{
    KxFormPageOf::applyState(state);
    showRowsFor(state.fieldValue(fieldOf(ui->brModeList)).toString());
}

// Derives each row's visibility from the mode's code. Constant bitrate shows target and buffer
// size, variable adds the maximum, and both quantiser modes show the three quantisers instead; any
// other code hides all of them.
void BitratePage::showRowsFor(const QString& mode)
{
    const int code = mp2vBrModeOf(mode);
    const bool cbr = code == MP2V_RATE_CONSTANT;
    const bool vbr = code == MP2V_RATE_VARIABLE;
    const bool cq = code == MP2V_RATE_CONST_QUANTIZER || code == MP2V_RATE_CONST_QUANTIZER_STRICT;
    // The emptiness test is separate from the code, so an empty mode hides the rows whatever
    // mp2vBrModeOf returns for it.
    const bool rate = !mode.isEmpty() && (cbr || vbr);
    ui->targetRateLabel->setVisible(rate);
    ui->targetRateSpin->setVisible(rate);
    ui->maxRateLabel->setVisible(!mode.isEmpty() && vbr);
    ui->maxRateSpin->setVisible(!mode.isEmpty() && vbr);
    ui->bufferSizeLabel->setVisible(rate);
    ui->bufferSizeSpin->setVisible(rate);
    // The casts give the list one element type; labels and spin boxes mixed would not deduce.
    for (QWidget* w : {static_cast<QWidget*>(ui->iQuantLabel), static_cast<QWidget*>(ui->iQuantSpin),
                       static_cast<QWidget*>(ui->pQuantLabel), static_cast<QWidget*>(ui->pQuantSpin),
                       static_cast<QWidget*>(ui->bQuantLabel), static_cast<QWidget*>(ui->bQuantSpin)})
        w->setVisible(!mode.isEmpty() && cq);
}

void BitratePage::userChange(QObject* control, const QVariant& value)
{
    KxFormPageOf::userChange(control, value);
    if (control == ui->brModeList)
        showRowsFor(value.toString());
}
