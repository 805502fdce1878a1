/*
 * Binds the controls of the five option sections to the field names used in the dialog's state.
 * Each table row pairs a control's object name in the form with a field name, plus the item names
 * where a list is filled from the code. The field names must match those that mp2mStateOf and
 * mp2mApplyState use, because a value is matched to its control by that text alone. Only the video
 * section needs code of its own, to fill its list and hide two rows.
 */
#include "optionpages.h"

#include "mp2mtexts.h"

KX_FORM_TABLE(Ui::IGeneralOptionPage) = KxPageTable("GeneralOptionPage", {
                                                                             {"vbrCheck", "VBR Muxing"},
                                                                             {"seqHeadCheck", "Align Sequence Headers"},
                                                                             {"progEndCodeCheck", "Write Program End Code"},
                                                                             {"vcdAudioCheck", "Pad VCD Audio"},
                                                                             {"svcdScanCheck", "Add SVCD Scan Offsets"},
                                                                         });

KX_FORM_TABLE(Ui::IDelayOptionPage) = KxPageTable("DelayOptionPage", {
                                                                         {"sectorDelaySpin", "Sector Delay"},
                                                                         {"videoDelaySpin", "Video Delay"},
                                                                         {"audioDelaySpin", "Audio Delay"},
                                                                     });

// "Mux Rate" is in kbit/s here but is multiplied by 1000 for the block and truncated on the way
// back: 1,500,999 shows as 1,500 and becomes 1,500,000 if that value is sent back.
KX_FORM_TABLE(Ui::IPackOptionPage) = KxPageTable("PackOptionPage", {
                                                                       {"sizeSpin", "Sector Size"},
                                                                       {"packetsSpin", "Packets Per Pack"},
                                                                       {"rateSpin", "Mux Rate"},
                                                                       {"paddingSpin", "Extra Padding Packets"},
                                                                   });

// Only the timestamp row names an item list; the telecine row has none, which matches the list
// being left empty and hidden.
KX_FORM_TABLE(Ui::IVideoOptionPage) = KxPageTable("VideoOptionPage", {
                                                                         {"bufferSizeSpin", "Video Buffer Size"},
                                                                         {"timestampList", "Timestamp Mode", kxItemList(timestampModeNames)},
                                                                         {"telecineList", "Telecine Mode"},
                                                                     });

KX_FORM_TABLE(Ui::IMiscPage) = KxPageTable("MiscPage", {
                                                           {"pcrLimitSpin", "PCR Limit"},
                                                           {"psiLimitSpin", "PSI Limit"},
                                                           {"networkSpin", "Network ID"},
                                                           {"transportSpin", "Transport ID"},
                                                       });

// Call this before a state is applied, so that the "Timestamp Mode" text finds its entry in the
// list.
void VideoOptionPage::initLists()
{
    fillLists();
    ui->telecineList->clear();
    // Labels are separate widgets, so each is hidden along with its control; otherwise a caption
    // would remain beside an empty space.
    ui->label->hide();
    ui->bufferSizeSpin->hide();
    ui->label_3->hide();
    ui->telecineList->hide();
}
