#pragma once
// The fields both Dolby blocks carry under the same names (at other offsets), shown in and
// read from the controls both forms carry under the same object names. `Form` is a
// dialog's generated form class, `Block` its settings block.
//
// List codes are item indexes (the surround mix levels: index + 3, a code outside the list
// shown as the -6 dB the encoder writes for it); a flag is shown
// checked only for the byte 1 and stored as 0 or 1; every field is stored from its control
// whether the control is enabled or not, but for a switch that shows the one value the
// engine writes (the block keeps its own flag, as 0 or 1).

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QWidget>

#include "dolbydialog.h"
#include "dolbyrules.h"
#include "kxblocks/kxblock_common.h"

namespace kxdolby {

// The widgets of the shared routing and level slots in a form.
template <class Form>
DialogControls dialogControls(Form& ui)
{
    return {ui.comboOutSetup, ui.comboOutChannelRouting, ui.listOutChannels,
            ui.listInChannels, ui.slideDialnorm, ui.labelDialnorm,
            ui.slideMix, ui.labelMix};
}

// Shows the shared fields. A list code outside its list leaves no current item when
// `noneOutsideList`, else the list keeps its item. The sliders stop at their ends; their
// labels are the dialog's to write.
template <class Form, class Block>
void showSharedFields(Form& ui, const Block& s, bool noneOutsideList)
{
    auto select = noneOutsideList ? selectCodeOrNone : selectCode;
    select(ui.comboBoxBitstreamMode, s.bsmod);
    ui.slideDialnorm->setValue(-int(s.dialnorm));
    select(ui.comboBoxAD, s.adconvtyp);
    ui.slideMix->setValue(int(s.mixlevel) + 80);
    select(ui.comboBoxRoom, s.roomtyp);
    select(ui.comboBoxHead, s.dheadphonmod);

    showFlag(ui.checkBoxOriginal, s.origbs);
    showFlag(ui.checkBoxCopyright, s.copyrightb);
    showFlag(ui.checkBoxDeemphasis, s.deemphasis);
    showFlag(ui.checkDCfilter, s.dcFilter);
    showFlag(ui.checkBoxBandFIlter, s.bandwidthFilter);
    showFlag(ui.checkLowpass, s.lfeLowpass);
    showFlag(ui.checkBox90Degree, s.phaseShift90);
    showFlag(ui.checkBox3dBAtt, s.surroundAttenuation);

    select(ui.comboBoxLineCompression, s.lineModeProfile);
    select(ui.comboBoxRFCompression, s.rfModeProfile);
    select(ui.comboBoxCenterT, s.ltrtcmixlev);
    select(ui.comboBoxCenterO, s.lorocmixlev);
    // A surround level outside the list is shown as the level the encoder writes for it.
    select(ui.comboBoxSurroundT, int(kxb_surround_mix_code(s.ltrtsurmixlev)) - 3);
    select(ui.comboBoxSurroundO, int(kxb_surround_mix_code(s.lorosurmixlev)) - 3);
    select(ui.comboBoxSurroundMode, s.dsurmod);
    select(ui.comboBoxSurroundEX, s.dsurexmod);
    select(ui.comboBoxStereoDownmix, s.dmixmod);
}

// Stores the shared fields, the configuration (acmod, lfeon), the routing item and the
// channel map the lists show.
template <class Form, class Block>
void storeSharedFields(const Form& ui, const ChannelRouting& routing, Block& s)
{
    acmodFromConfiguration(ui.comboOutSetup, &s.acmod);
    s.lfeon = lfeonOfConfiguration(ui.comboOutSetup->currentIndex());

    s.bsmod = codeOf(ui.comboBoxBitstreamMode);
    s.dialnorm = uint8_t(-ui.slideDialnorm->value());
    s.adconvtyp = codeOf(ui.comboBoxAD);
    s.mixlevel = uint8_t(ui.slideMix->value() - 80);
    s.roomtyp = codeOf(ui.comboBoxRoom);
    s.dheadphonmod = codeOf(ui.comboBoxHead);

    s.origbs = flagOf(ui.checkBoxOriginal);
    s.copyrightb = flagOf(ui.checkBoxCopyright);
    storeFlag(ui.checkBoxDeemphasis, s.deemphasis);
    storeFlag(ui.checkDCfilter, s.dcFilter);
    storeFlag(ui.checkBoxBandFIlter, s.bandwidthFilter);
    storeFlag(ui.checkLowpass, s.lfeLowpass);
    storeFlag(ui.checkBox90Degree, s.phaseShift90);
    storeFlag(ui.checkBox3dBAtt, s.surroundAttenuation);

    s.lineModeProfile = codeOf(ui.comboBoxLineCompression);
    s.rfModeProfile = codeOf(ui.comboBoxRFCompression);
    s.ltrtcmixlev = codeOf(ui.comboBoxCenterT);
    s.lorocmixlev = codeOf(ui.comboBoxCenterO);
    s.ltrtsurmixlev = codeOf(ui.comboBoxSurroundT, 3);
    s.lorosurmixlev = codeOf(ui.comboBoxSurroundO, 3);
    s.dsurmod = codeOf(ui.comboBoxSurroundMode);
    s.dsurexmod = codeOf(ui.comboBoxSurroundEX);
    s.dmixmod = codeOf(ui.comboBoxStereoDownmix);

    s.routing = codeOf(ui.comboOutChannelRouting);
    routing.channelMapFromLists(s.channelMap);
}

// Enables the channel-dependent controls for a configuration item (nothing changes for
// an item outside 0..11). The mix levels, the downmix and Surround EX also need
// `extendedOn`.
template <class Form>
void enableChannelControls(Form& ui, int configurationItem, bool extendedOn)
{
    if (configurationItem < 0 || configurationItem >= kConfigurationCount)
        return;
    const ConfigurationControls c = controlsOfConfiguration(configurationItem);
    ui.comboBoxHead->setEnabled(c.stereoOnly);
    ui.comboBoxSurroundMode->setEnabled(c.stereoOnly);
    ui.comboBoxCenterT->setEnabled(c.threeFront && extendedOn);
    ui.comboBoxCenterO->setEnabled(c.threeFront && extendedOn);
    ui.comboBoxSurroundT->setEnabled(c.surround && extendedOn);
    ui.comboBoxSurroundO->setEnabled(c.surround && extendedOn);
    ui.comboBoxStereoDownmix->setEnabled(c.downmix && extendedOn);
    ui.comboBoxSurroundEX->setEnabled(c.twoSurround && extendedOn);
}

} // namespace kxdolby
