/*
 * Binds the widgets of the bit rate form to named settings fields and shows a settings state in
 * them. The table lists the widgets, their fields and the rows that belong to each rate mode; the
 * methods look up a control's field name and take that field's entry from the state. A full state
 * goes first into the controls and then into the VBV ranges, which are worked out from what the
 * controls hold.
 */
#include "bitratepage.h"

#include "kxblocks/vc1_v_settings.h"
#include "kxdlg/vbvrange.h"
#include "vc1labels.h"

// Field names must match the rows of kVc1Fields, since the name links a widget to its place in the
// block. The three radio buttons share one row and so stand for one field, "Units". vbvGroup is
// listed with the two bit rate modes, so the quantizer mode hides it together with the rates.
KX_FORM_TABLE(Ui::IBitratePage) = KxPageTable("BitratePage", {
                                                                 {"brModeList", "Bitrate Mode", kVc1BitrateModes},
                                                                 {"targetRateSpin", "Target Bitrate"},
                                                                 {"maxRateSpin", "Max Bitrate"},
                                                                 {"bitrateBufferSpin", "Bitrate Buffer"},
                                                                 kxGroupRow("unitsPercentRadio unitsBitsRadio unitsTimeRadio", "Units"),
                                                                 {"vbvBufferSpin", "VBV Buffer"},
                                                                 {"vbvInitialSpin", "VBV Initial"},
                                                                 {"quantISpin", "Quantizer I"},
                                                                 {"quantPSpin", "Quantizer P"},
                                                                 {"quantBSpin", "Quantizer B"},
                                                                 {"maxQuantSpin", "Quantizer Max"},
                                                             })
                                      .ratePair("targetRateSpin", "maxRateSpin")
                                      // Rates for the constant and variable bit rates, quantizers for the quantizer mode.
                                      .modeRows("Bitrate Mode", kVc1BitrateModes, false, {
                                                                                             {"targetRateLabel targetRateSpin maxRateLabel maxRateSpin bitrateBufferLabel "
                                                                                              "bitrateBufferSpin vbvGroup",
                                                                                              kxModeBit(VC1_RATE_CONSTANT) | kxModeBit(VC1_RATE_VARIABLE)},
                                                                                             {"quantILabel quantISpin quantPLabel quantPSpin quantBLabel quantBSpin maxQuantLabel "
                                                                                              "maxQuantSpin",
                                                                                              kxModeBit(VC1_RATE_CONST_QUANTIZER)},
                                                                                         });

void BitratePage::applyComboState(QComboBox* combo, const ConfigState& state)
{
    applyControl(combo, state.entry(fieldOf(combo)));
}

void BitratePage::applySpinState(QSpinBox* spin, const ConfigState& state)
{
    applyControl(spin, state.entry(fieldOf(spin)));
}

void BitratePage::applyUnitsState(QButtonGroup* group, const ConfigState& state)
{
    applyControl(group, state.entry(fieldOf(group)));
}

void BitratePage::applyState(const ConfigState& given)
{
    // A state without units counts as per cent.
    ConfigState state = given;
    const QString unitsField = fieldOf(buttonGroup());
    // Only the local copy gets the default, so the radio buttons and the range below work from the
    // same unit 0 and the caller's state stays as it was.
    if (!state.contains(unitsField))
        state.insert(unitsField, 0, true);
    // Has to come before the range: the buffer size and the maximum rate are read back from the
    // spin boxes, which take this state's values only in this call.
    KxFormPageOf::applyState(state);
    kxApplyVbvRange(kxVbvRange(state.fieldValue(unitsField).toInt(), ui->bitrateBufferSpin->value(),
                               ui->maxRateSpin->value()),
                    {ui->vbvBufferSpin, ui->vbvInitialSpin});
}
