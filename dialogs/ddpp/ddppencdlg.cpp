#include "ddppencdlg.h"

#include <cstring>

#include "dolbyrules.h"
#include "ui_ddppencdlg.h"

using namespace kxdolby;

namespace {

constexpr const char* kContext = "DdppEncDlgClass";

} // namespace

DdppEncDlg::DdppEncDlg(QWidget* parent)
    : DolbyDialog(parent, kContext), m_ui(std::make_unique<Ui::DdppEncDlgClass>())
{
    std::memset(&m_s, 0, sizeof m_s);
    m_ui->setupUi(this);

    m_comboType = m_ui->comboType;
    m_comboBitrate = m_ui->comboBitrate;
    m_comboOutSetup = m_ui->comboOutSetup;
    m_comboRouting = m_ui->comboOutChannelRouting;
    m_listOut = m_ui->listOutChannels;
    m_listIn = m_ui->listInChannels;

    connect(m_comboType, &QComboBox::currentIndexChanged, this, &DdppEncDlg::oncomboType);
    connect(m_comboOutSetup, &QComboBox::currentIndexChanged, this, &DdppEncDlg::oncomboOutSetup);
    attachControls({m_comboOutSetup, m_comboRouting, m_listOut, m_listIn, m_ui->slideDialnorm,
                    m_ui->labelDialnorm, m_ui->slideMix, m_ui->labelMix},
                   &m_s.inputChannels, m_s.channelMap);
}

DdppEncDlg::~DdppEncDlg() = default;

void DdppEncDlg::setSettings(const void* block)
{
    std::memcpy(&m_s, block, sizeof m_s);
    const uint8_t acmod = m_s.acmod;
    const uint8_t lfeon = m_s.lfeon;

    showSampleRate(m_s.fscod, m_s.doubleSampleRate);
    m_ui->lineEditInputChs->setText(QString::number(m_s.inputChannels));

    fillOutputTypes();
    selectOutputType(m_s.outputType);

    loadConfigurationAndRouting(acmod, lfeon, m_s.routing, false);

    fillBitrates(m_comboBitrate);
    updateBitrateAvailability(m_comboBitrate, acmod, m_s.outputType);
    selectBitrate(m_comboBitrate, m_s.bitrate);

    loadChannelLists(acmod, lfeon);
    showControls();
}

void DdppEncDlg::getSettings(void* out)
{
    m_s.outputType = codeOf(m_comboType);
    acmodFromConfiguration(m_comboOutSetup, &m_s.acmod);
    m_s.lfeon = lfeonOfConfiguration(m_comboOutSetup->currentIndex());
    m_s.bitrate = uint16_t(m_comboBitrate->currentData().toInt());
    m_s.bsmod = codeOf(m_ui->comboBoxBitstreamMode);
    m_s.dialnorm = uint8_t(-m_ui->slideDialnorm->value());
    m_s.adconvtyp = codeOf(m_ui->comboBoxAD);
    m_s.mixlevel = uint8_t(m_ui->slideMix->value() - 80);
    m_s.roomtyp = codeOf(m_ui->comboBoxRoom);
    m_s.dheadphonmod = codeOf(m_ui->comboBoxHead);
    m_s.origbs = flagOf(m_ui->checkBoxOriginal);
    m_s.copyrightb = flagOf(m_ui->checkBoxCopyright);
    m_s.deemphasis = flagOf(m_ui->checkBoxDeemphasis);
    m_s.dcFilter = flagOf(m_ui->checkDCfilter);
    m_s.bandwidthFilter = flagOf(m_ui->checkBoxBandFIlter);
    m_s.lfeLowpass = flagOf(m_ui->checkLowpass);
    m_s.phaseShift90 = flagOf(m_ui->checkBox90Degree);
    m_s.surroundAttenuation = flagOf(m_ui->checkBox3dBAtt);
    m_s.lineModeProfile = codeOf(m_ui->comboBoxLineCompression);
    m_s.lineModeProfile2 = codeOf(m_ui->comboBoxLineCompression2);
    m_s.rfModeProfile = codeOf(m_ui->comboBoxRFCompression);
    m_s.rfModeProfile2 = codeOf(m_ui->comboBoxRFCompression2);
    m_s.ltrtcmixlev = codeOf(m_ui->comboBoxCenterT);
    m_s.lorocmixlev = codeOf(m_ui->comboBoxCenterO);
    m_s.ltrtsurmixlev = codeOf(m_ui->comboBoxSurroundT, 3);
    m_s.lorosurmixlev = codeOf(m_ui->comboBoxSurroundO, 3);
    m_s.dsurmod = codeOf(m_ui->comboBoxSurroundMode);
    m_s.dsurexmod = codeOf(m_ui->comboBoxSurroundEX);
    m_s.dmixmod = codeOf(m_ui->comboBoxStereoDownmix);
    m_s.doubleSampleRate = flagOf(m_ui->checkBox2xSampleRate);
    m_s.routing = codeOf(m_comboRouting);
    routing().channelMapFromLists(m_s.channelMap);
    std::memcpy(out, &m_s, sizeof m_s);
}

void DdppEncDlg::fillOutputTypes()
{
    m_comboType->clear();
    for (const char* text : {"Dolby Digital Plus", "Dolby Digital ", "Dolby Digital Plus / HDDVD",
                             "Dolby Digital / Blu-ray"})
        m_comboType->addItem(QString::fromLatin1(text));
}

void DdppEncDlg::selectOutputType(int type)
{
    if (type >= 0 && type <= 3)
        m_comboType->setCurrentIndex(type);
}

void DdppEncDlg::showSampleRate(uint8_t fscod, uint8_t doubleSampleRate)
{
    m_ui->lineEditSampleRate->setText(sampleRateText(fscod));
    m_ui->checkBox2xSampleRate->setChecked(doubleSampleRate != 0);
}

void DdppEncDlg::selectDefaultBitrate()
{
    m_comboBitrate->setCurrentIndex(
        defaultBitrateItem(m_comboType->currentIndex(), m_comboOutSetup->currentIndex()));
}

void DdppEncDlg::enableForConfiguration(int item)
{
    if (item < 0 || item > 11)
        return;
    const ConfigurationControls c = controlsOfConfiguration(item);
    m_ui->checkLowpass->setEnabled(c.lfe);
    m_ui->checkBox90Degree->setEnabled(c.surround);
    m_ui->checkBox3dBAtt->setEnabled(c.surround);
    m_ui->comboBoxSurroundT->setEnabled(c.surround);
    m_ui->comboBoxSurroundO->setEnabled(c.surround);
    m_ui->comboBoxCenterT->setEnabled(c.threeFront);
    m_ui->comboBoxCenterO->setEnabled(c.threeFront);
    m_ui->comboBoxStereoDownmix->setEnabled(c.downmix);
    m_ui->comboBoxSurroundEX->setEnabled(c.twoSurround);
    m_ui->comboBoxHead->setEnabled(c.stereoOnly);
    m_ui->comboBoxSurroundMode->setEnabled(c.stereoOnly);
}

void DdppEncDlg::showControls()
{
    selectCode(m_ui->comboBoxBitstreamMode, m_s.bsmod);
    m_ui->slideDialnorm->setValue(-int(m_s.dialnorm));
    onSliderDialnorm(m_ui->slideDialnorm->value());
    selectCode(m_ui->comboBoxAD, m_s.adconvtyp);
    m_ui->slideMix->setValue(int(m_s.mixlevel) + 80);
    onSliderMix(m_ui->slideMix->value());
    selectCode(m_ui->comboBoxRoom, m_s.roomtyp);
    selectCode(m_ui->comboBoxHead, m_s.dheadphonmod);
    showFlag(m_ui->checkBoxOriginal, m_s.origbs);
    showFlag(m_ui->checkBoxCopyright, m_s.copyrightb);
    showFlag(m_ui->checkBoxDeemphasis, m_s.deemphasis);
    showFlag(m_ui->checkDCfilter, m_s.dcFilter);
    showFlag(m_ui->checkBoxBandFIlter, m_s.bandwidthFilter);
    showFlag(m_ui->checkLowpass, m_s.lfeLowpass);
    showFlag(m_ui->checkBox90Degree, m_s.phaseShift90);
    showFlag(m_ui->checkBox3dBAtt, m_s.surroundAttenuation);
    selectCode(m_ui->comboBoxLineCompression, m_s.lineModeProfile);
    selectCode(m_ui->comboBoxRFCompression, m_s.rfModeProfile);
    selectCode(m_ui->comboBoxLineCompression2, m_s.lineModeProfile2);
    selectCode(m_ui->comboBoxRFCompression2, m_s.rfModeProfile2);
    selectCode(m_ui->comboBoxCenterT, m_s.ltrtcmixlev);
    selectCode(m_ui->comboBoxCenterO, m_s.lorocmixlev);
    selectCode(m_ui->comboBoxSurroundT, int(m_s.ltrtsurmixlev) - 3);
    selectCode(m_ui->comboBoxSurroundO, int(m_s.lorosurmixlev) - 3);
    selectCode(m_ui->comboBoxSurroundMode, m_s.dsurmod);
    selectCode(m_ui->comboBoxSurroundEX, m_s.dsurexmod);
    selectCode(m_ui->comboBoxStereoDownmix, m_s.dmixmod);
    showFlag(m_ui->checkBox2xSampleRate, m_s.doubleSampleRate);
}

void DdppEncDlg::oncomboType(int index)
{
    if (index == 2 || index == 3) {
        m_ui->comboBoxLineCompression->setCurrentIndex(0);
        m_ui->comboBoxRFCompression->setCurrentIndex(0);
        m_ui->comboBoxLineCompression->setEnabled(false);
        m_ui->comboBoxRFCompression->setEnabled(false);
    } else if (index == 0 || index == 1) {
        m_ui->comboBoxLineCompression->setEnabled(true);
        m_ui->comboBoxRFCompression->setEnabled(true);
    }
    updateBitrateAvailabilityForConfiguration(m_comboBitrate, m_comboOutSetup->currentIndex(),
                                              uint8_t(m_comboType->currentIndex()));
    selectDefaultBitrate();
}

void DdppEncDlg::oncomboOutSetup(int index)
{
    updateBitrateAvailabilityForConfiguration(m_comboBitrate, m_comboOutSetup->currentIndex(),
                                              uint8_t(m_comboType->currentIndex()));
    selectDefaultBitrate();
    routeForConfiguration();
    enableForConfiguration(index);
}
