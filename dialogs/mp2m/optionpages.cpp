#include "optionpages.h"

#include "mp2mtexts.h"

template <>
const KxPageTable& kxPageTable<Ui::IGeneralOptionPage>()
{
    static const KxPageTable table("GeneralOptionPage", {
        {"vbrCheck", "VBR Muxing"},
        {"seqHeadCheck", "Align Sequence Headers"},
        {"progEndCodeCheck", "Write Program End Code"},
        {"vcdAudioCheck", "Pad VCD Audio"},
        {"svcdScanCheck", "Add SVCD Scan Offsets"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IDelayOptionPage>()
{
    static const KxPageTable table("DelayOptionPage", {
        {"sectorDelaySpin", "Sector Delay"},
        {"videoDelaySpin", "Video Delay"},
        {"audioDelaySpin", "Audio Delay"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IPackOptionPage>()
{
    static const KxPageTable table("PackOptionPage", {
        {"sizeSpin", "Sector Size"},
        {"packetsSpin", "Packets Per Pack"},
        {"rateSpin", "Mux Rate"},
        {"paddingSpin", "Extra Padding Packets"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IVideoOptionPage>()
{
    static const KxPageTable table("VideoOptionPage", {
        {"bufferSizeSpin", "Video Buffer Size"},
        {"timestampList", "Timestamp Mode", kxItemList(timestampModeNames)},
        {"telecineList", "Telecine Mode"},
    });
    return table;
}

template <>
const KxPageTable& kxPageTable<Ui::IMiscPage>()
{
    static const KxPageTable table("MiscPage", {
        {"pcrLimitSpin", "PCR Limit"},
        {"psiLimitSpin", "PSI Limit"},
        {"networkSpin", "Network ID"},
        {"transportSpin", "Transport ID"},
    });
    return table;
}

void VideoOptionPage::initLists()
{
    fillLists();
    ui->telecineList->clear();
    ui->label->hide();
    ui->bufferSizeSpin->hide();
    ui->label_3->hide();
    ui->telecineList->hide();
}
