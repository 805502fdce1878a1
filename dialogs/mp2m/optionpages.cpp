#include "optionpages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

#include "mp2mtexts.h"
#include "ui_delayoptionpage.h"
#include "ui_generaloptionpage.h"
#include "ui_miscpage.h"
#include "ui_packoptionpage.h"
#include "ui_videooptionpage.h"

GeneralOptionPage::GeneralOptionPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IGeneralOptionPage>())
{
    ui->setupUi(this);
    registerControl(ui->vbrCheck, "VBR Muxing");
    registerControl(ui->seqHeadCheck, "Align Sequence Headers");
    registerControl(ui->progEndCodeCheck, "Write Program End Code");
    registerControl(ui->vcdAudioCheck, "Pad VCD Audio");
    registerControl(ui->svcdScanCheck, "Add SVCD Scan Offsets");
    connect(ui->vbrCheck, &QCheckBox::toggled, this, &GeneralOptionPage::slotToggleVBRMuxing);
    connect(ui->seqHeadCheck, &QCheckBox::toggled, this, &GeneralOptionPage::slotToggleSeqHeaders);
    connect(ui->progEndCodeCheck, &QCheckBox::toggled, this, &GeneralOptionPage::slotToggleProgEndCode);
    connect(ui->vcdAudioCheck, &QCheckBox::toggled, this, &GeneralOptionPage::slotToggleVCDAudioPad);
    connect(ui->svcdScanCheck, &QCheckBox::toggled, this, &GeneralOptionPage::slotToggleSVCDScanOffsets);
}

GeneralOptionPage::~GeneralOptionPage() = default;

void GeneralOptionPage::slotToggleVBRMuxing(bool on) { emitChange(ui->vbrCheck, on); }
void GeneralOptionPage::slotToggleSeqHeaders(bool on) { emitChange(ui->seqHeadCheck, on); }
void GeneralOptionPage::slotToggleProgEndCode(bool on) { emitChange(ui->progEndCodeCheck, on); }
void GeneralOptionPage::slotToggleVCDAudioPad(bool on) { emitChange(ui->vcdAudioCheck, on); }
void GeneralOptionPage::slotToggleSVCDScanOffsets(bool on) { emitChange(ui->svcdScanCheck, on); }

DelayOptionPage::DelayOptionPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IDelayOptionPage>())
{
    ui->setupUi(this);
    registerControl(ui->sectorDelaySpin, "Sector Delay");
    registerControl(ui->videoDelaySpin, "Video Delay");
    registerControl(ui->audioDelaySpin, "Audio Delay");
    connect(ui->sectorDelaySpin, &QSpinBox::valueChanged, this, &DelayOptionPage::slotChangeSectorDelay);
    connect(ui->videoDelaySpin, &QSpinBox::valueChanged, this, &DelayOptionPage::slotChangeVideoDelay);
    connect(ui->audioDelaySpin, &QSpinBox::valueChanged, this, &DelayOptionPage::slotChangeAudioDelay);
}

DelayOptionPage::~DelayOptionPage() = default;

void DelayOptionPage::slotChangeSectorDelay(int ms) { emitChange(ui->sectorDelaySpin, ms); }
void DelayOptionPage::slotChangeVideoDelay(int ms) { emitChange(ui->videoDelaySpin, ms); }
void DelayOptionPage::slotChangeAudioDelay(int ms) { emitChange(ui->audioDelaySpin, ms); }

PackOptionPage::PackOptionPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IPackOptionPage>())
{
    ui->setupUi(this);
    registerControl(ui->sizeSpin, "Sector Size");
    registerControl(ui->packetsSpin, "Packets Per Pack");
    registerControl(ui->rateSpin, "Mux Rate");
    registerControl(ui->paddingSpin, "Extra Padding Packets");
    connect(ui->sizeSpin, &QSpinBox::valueChanged, this, &PackOptionPage::slotChangeSectorSize);
    connect(ui->packetsSpin, &QSpinBox::valueChanged, this, &PackOptionPage::slotChangePacketsPerPack);
    connect(ui->rateSpin, &QSpinBox::valueChanged, this, &PackOptionPage::slotChangeMuxRate);
    connect(ui->paddingSpin, &QSpinBox::valueChanged, this, &PackOptionPage::slotChangePaddingPackets);
}

PackOptionPage::~PackOptionPage() = default;

void PackOptionPage::slotChangeSectorSize(int bytes) { emitChange(ui->sizeSpin, bytes); }
void PackOptionPage::slotChangePacketsPerPack(int packets) { emitChange(ui->packetsSpin, packets); }
void PackOptionPage::slotChangeMuxRate(int kbps) { emitChange(ui->rateSpin, kbps); }
void PackOptionPage::slotChangePaddingPackets(int packets) { emitChange(ui->paddingSpin, packets); }

VideoOptionPage::VideoOptionPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IVideoOptionPage>())
{
    ui->setupUi(this);
    registerControl(ui->bufferSizeSpin, "Video Buffer Size");
    registerControl(ui->timestampList, "Timestamp Mode");
    registerControl(ui->telecineList, "Telecine Mode");
    connect(ui->bufferSizeSpin, &QSpinBox::valueChanged, this, &VideoOptionPage::slotChangeBufferSize);
    connect(ui->timestampList, &QComboBox::textActivated, this, &VideoOptionPage::slotChangeTimestampMode);
    connect(ui->telecineList, &QComboBox::textActivated, this, &VideoOptionPage::slotChangeTelecineMode);
}

VideoOptionPage::~VideoOptionPage() = default;

void VideoOptionPage::initLists()
{
    ui->timestampList->clear();
    ui->telecineList->clear();
    for (const char* const* name = timestampModeNames; *name; ++name)
        ui->timestampList->addItem(tr(*name));
    ui->label->hide();
    ui->bufferSizeSpin->hide();
    ui->label_3->hide();
    ui->telecineList->hide();
}

void VideoOptionPage::slotChangeBufferSize(int kbytes) { emitChange(ui->bufferSizeSpin, kbytes); }
void VideoOptionPage::slotChangeTimestampMode(const QString& text) { emitChange(ui->timestampList, text); }
void VideoOptionPage::slotChangeTelecineMode(const QString& text) { emitChange(ui->telecineList, text); }

MiscPage::MiscPage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IMiscPage>())
{
    ui->setupUi(this);
    registerControl(ui->pcrLimitSpin, "PCR Limit");
    registerControl(ui->psiLimitSpin, "PSI Limit");
    registerControl(ui->networkSpin, "Network ID");
    registerControl(ui->transportSpin, "Transport ID");
    connect(ui->pcrLimitSpin, &QSpinBox::valueChanged, this, &MiscPage::slotChangePCRlimit);
    connect(ui->psiLimitSpin, &QSpinBox::valueChanged, this, &MiscPage::slotChangePSIlimit);
    connect(ui->networkSpin, &QSpinBox::valueChanged, this, &MiscPage::slotChangeNetwork);
    connect(ui->transportSpin, &QSpinBox::valueChanged, this, &MiscPage::slotChangeTransport);
}

MiscPage::~MiscPage() = default;

void MiscPage::slotChangePCRlimit(int ms) { emitChange(ui->pcrLimitSpin, ms); }
void MiscPage::slotChangePSIlimit(int ms) { emitChange(ui->psiLimitSpin, ms); }
void MiscPage::slotChangeNetwork(int id) { emitChange(ui->networkSpin, id); }
void MiscPage::slotChangeTransport(int id) { emitChange(ui->transportSpin, id); }

#include "moc_optionpages.cpp"
