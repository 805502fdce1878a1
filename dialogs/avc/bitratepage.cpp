/*
 * Adds to the page table the rules that join several bitrate controls. Incoming state goes through
 * applyState, which sets the controls first, then the visible rows, then the labels and limits of
 * the units. A change of a control goes through along: the base settles the rate pair, then the
 * one-second buffer is worked out from the resulting target and put into the same state, so that
 * dependent values leave together. The one-second check is read straight from its widget whenever
 * the buffer is computed or enabled.
 */
#include "bitratepage.h"

#include <climits>

#include <QSignalBlocker>

#include "avclabels.h"
#include "kxblocks/h264_v_settings.h"

// Each row ties a widget to the name its value travels under; the mode list also brings its
// choices. The three unit radios share one row, so the units travel as a single number.
KX_FORM_TABLE(Ui::IBitratePage) = KxPageTable("BitratePage", {
                                                                 {"bitrateModeList", "Bitrate Mode", kAvcBitrateModes},
                                                                 {"targetRateSpin", "Target Bitrate"},
                                                                 {"maxRateSpin", "Max Bitrate"},
                                                                 {"bitrateBufferSpin", "Bitrate Buffer"},
                                                                 {"iSizeSpin", "I Size"},
                                                                 {"pSizeSpin", "P Size"},
                                                                 {"bSizeSpin", "B Size"},
                                                                 {"brSizeSpin", "Br Size"},
                                                                 {"quantISpin", "I Quantizer"},
                                                                 {"quantPSpin", "P Quantizer"},
                                                                 {"quantBSpin", "B Quantizer"},
                                                                 {"maxQuantSpin", "Max Quantizer"},
                                                                 {"minQuantSpin", "Min Quantizer"},
                                                                 {"hrdCheck", "HRD"},
                                                                 {"vbvInitialSpin", "VBV Initial"},
                                                                 {"vbvTargetSpin", "VBV Target"},
                                                                 kxGroupRow("units1Radio units2Radio units3Radio", "Units"),
                                                             })
                                      .ratePair("targetRateSpin", "maxRateSpin");

BitratePage::BitratePage(QWidget* parent)
    : KxFormPageOf(parent)
{
    // The check is no field: it ties the buffer to the target and sends what follows.
    connect(ui->onesecCheck, &QCheckBox::toggled, this, [this](bool checked) {
        ui->bitrateBufferSpin->setEnabled(!checked);
        ConfigState state;
        // Uses the path of an edited target, so the rate pair and the buffer end up in one state.
        // When the check goes off, applyOneSecondBuffer returns early and the buffer keeps its
        // last value.
        along(ui->targetRateSpin, ui->targetRateSpin->value(), state);
        emit stateChanged(state);
    });
}

void BitratePage::applyUnitsState(QButtonGroup* group, const ConfigState& state)
{
    applyControl(group, state.entry(fieldOf(group)));
}

void BitratePage::applyState(const ConfigState& state)
{
    // The controls come first, because applyUnits below may lower a maximum and has to cut the
    // value just set, not the one before it.
    KxFormPageOf::applyState(state);
    showRows(state.fieldValue(fieldOf(ui->bitrateModeList)).toString(),
             state.fieldValue(fieldOf(ui->hrdCheck)).toInt());
    // Units that are no number leave ok false, and the labels, maxima and steps stay as they were.
    bool ok = false;
    const int units = state.fieldValue(fieldOf(buttonGroup())).toInt(&ok);
    if (ok)
        applyUnits(units);
    // Done last, so that the one-second check has the final say over whether the buffer can be
    // edited.
    ui->bitrateBufferSpin->setEnabled(!ui->onesecCheck->isChecked());
}

void BitratePage::showRows(const QString& mode, int hrd)
{
    // The mode arrives as its text, so each mode number is turned into its text for the
    // comparison.
    const auto modeText = [](int value) {
        return kxChoiceText(kAvcBitrateModes, KX_COUNT(kAvcBitrateModes), value);
    };
    const bool cbr = mode == modeText(AVC_RATE_CONSTANT);
    const bool vbr = mode == modeText(AVC_RATE_VARIABLE);
    const bool cq = mode == modeText(AVC_RATE_CONST_QUANTIZER);
    const bool aq = mode == modeText(AVC_RATE_AVERAGE_QUANTIZER);
    // With HRD 1, variable rate shows target, maximum and buffers; constant rate shows the same
    // without the maximum. Without HRD both show the target alone. A mode that matches none of the
    // four hides the rates and the quantizers.
    const bool rate = cbr || vbr;
    ui->targetRateLabel->setVisible(rate);
    ui->targetRateSpin->setVisible(rate);
    ui->maxRateLabel->setVisible(vbr && hrd == 1);
    ui->maxRateSpin->setVisible(vbr && hrd == 1);
    ui->groupBoxBuffers->setVisible(rate && hrd == 1);
    ui->bitrateBufferSpin->setVisible(rate && hrd == 1);
    for (QWidget* w : {static_cast<QWidget*>(ui->quantILabel), static_cast<QWidget*>(ui->quantISpin),
                       static_cast<QWidget*>(ui->quantPLabel), static_cast<QWidget*>(ui->quantPSpin),
                       static_cast<QWidget*>(ui->quantBLabel), static_cast<QWidget*>(ui->quantBSpin),
                       static_cast<QWidget*>(ui->maxQuantLabel), static_cast<QWidget*>(ui->maxQuantSpin),
                       static_cast<QWidget*>(ui->minQuantLabel), static_cast<QWidget*>(ui->minQuantSpin)})
        w->setVisible(cq || aq);
    // The frame sizes go away only for the constant quantizer; the average quantizer shows them
    // together with the quantizers.
    for (QWidget* w : {static_cast<QWidget*>(ui->iSizeLabel), static_cast<QWidget*>(ui->iSizeSpin),
                       static_cast<QWidget*>(ui->pSizeLabel), static_cast<QWidget*>(ui->pSizeSpin),
                       static_cast<QWidget*>(ui->bSizeLabel), static_cast<QWidget*>(ui->bSizeSpin),
                       static_cast<QWidget*>(ui->brSizeLabel), static_cast<QWidget*>(ui->brSizeSpin)})
        w->setVisible(!cq);
}

// Units outside 0-2 leave the labels, maxima and steps as they are.
void BitratePage::applyUnits(int units)
{
    // Indexed by the units number, so the row order must match the radio ids. The buffer step is
    // the same amount in each row, as 1024 bytes are 8192 bits. Only the percent row limits the
    // VBV values, to 100.
    const struct {
        const char* buffer;
        const char* initial;
        const char* target;
        int maxInitial;
        int stepBuffer;
        int stepVbv;
    } table[] = {
        {"Bitrate buffer (bytes)", "VBV buffer initial (%)", "VBV buffer target (%)", 100, 1024, 1},
        {"Bitrate buffer (bits)", "VBV buffer initial (bits)", "VBV buffer target (bits)", INT_MAX, 8192, 8192},
        {"Bitrate buffer (bits)", "VBV buffer initial (90 kHz)", "VBV buffer target (90 kHz)", INT_MAX, 8192, 1},
    };
    if (units < 0 || units > 2)
        return;
    const auto& u = table[units];
    ui->bitrateBufferLabel->setText(QString::fromLatin1(u.buffer));
    ui->vbvInitialLabel->setText(QString::fromLatin1(u.initial));
    ui->vbvTargetLabel->setText(QString::fromLatin1(u.target));
    // Signals stay live: a VBV value cut by its new maximum is sent as a change.
    ui->bitrateBufferSpin->setMaximum(INT_MAX);
    // Going from units 1 with a VBV value of 500000 to units 0 cuts it to 100.
    ui->vbvInitialSpin->setMaximum(u.maxInitial);
    ui->vbvTargetSpin->setMaximum(u.maxInitial);
    ui->bitrateBufferSpin->setSingleStep(u.stepBuffer);
    ui->vbvInitialSpin->setSingleStep(u.stepVbv);
    ui->vbvTargetSpin->setSingleStep(u.stepVbv);
}

void BitratePage::applyOneSecondBuffer(ConfigState& state, int rate)
{
    if (!ui->onesecCheck->isChecked())
        return;
    // A rate of 8000000 gives 1000000 bytes in units 0 and 8000000 bits in the others. With no
    // radio checked the id is -1, which counts as bits.
    const int size = buttonGroup()->checkedId() == 0 ? rate / 8 : rate;
    state.insert(fieldOf(ui->bitrateBufferSpin), size, true);
    // Shown at once; the box stays disabled while the check is on.
    const QSignalBlocker blocker(ui->bitrateBufferSpin);
    // Signals are blocked because the size already travels in state; otherwise the box would
    // report the same change a second time.
    ui->bitrateBufferSpin->setValue(size);
}

void BitratePage::along(QObject* control, const QVariant& value, ConfigState& state)
{
    // The base goes first, since the rate pair may add the other rate to state and the branches
    // below look for it.
    KxFormPageOf::along(control, value, state);
    if (control == ui->targetRateSpin)
        applyOneSecondBuffer(state, value.toInt());
    else if (control == ui->maxRateSpin && state.contains(fieldOf(ui->targetRateSpin)))
        applyOneSecondBuffer(state, value.toInt());
    else if (control == buttonGroup())
        applyOneSecondBuffer(state, ui->targetRateSpin->value());
}
