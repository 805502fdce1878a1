#include "ddppencdlg.h"

#include <cstring>

#include "dolbyfields.h"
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

    connect(m_ui->comboType, &QComboBox::currentIndexChanged, this, &DdppEncDlg::oncomboType);
    connect(m_ui->comboOutSetup, &QComboBox::currentIndexChanged, this,
            &DdppEncDlg::oncomboOutSetup);
    attachControls(dialogControls(*m_ui), &m_s.inputChannels, m_s.channelMap);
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

    fillBitrates(m_ui->comboBitrate);
    updateBitrateAvailability(m_ui->comboBitrate, acmod, m_s.outputType);
    selectBitrate(m_ui->comboBitrate, m_s.bitrate);

    loadChannelLists(acmod, lfeon);
    showControls();
}

void DdppEncDlg::getSettings(void* out)
{
    storeSharedFields(*m_ui, routing(), m_s);
    m_s.outputType = codeOf(m_ui->comboType);
    m_s.bitrate = uint16_t(m_ui->comboBitrate->currentData().toInt());
    m_s.lineModeProfile2 = codeOf(m_ui->comboBoxLineCompression2);
    m_s.rfModeProfile2 = codeOf(m_ui->comboBoxRFCompression2);
    m_s.doubleSampleRate = flagOf(m_ui->checkBox2xSampleRate);
    std::memcpy(out, &m_s, sizeof m_s);
}

void DdppEncDlg::fillOutputTypes()
{
    m_ui->comboType->clear();
    for (const char* text : {"Dolby Digital Plus", "Dolby Digital ", "Dolby Digital Plus / HDDVD",
                             "Dolby Digital / Blu-ray"})
        m_ui->comboType->addItem(QString::fromLatin1(text));
}

void DdppEncDlg::selectOutputType(int type)
{
    if (type >= 0 && type <= 3)
        m_ui->comboType->setCurrentIndex(type);
}

void DdppEncDlg::showSampleRate(uint8_t fscod, uint8_t doubleSampleRate)
{
    m_ui->lineEditSampleRate->setText(sampleRateText(fscod));
    m_ui->checkBox2xSampleRate->setChecked(doubleSampleRate != 0);
}

void DdppEncDlg::selectDefaultBitrate()
{
    m_ui->comboBitrate->setCurrentIndex(
        defaultBitrateItem(m_ui->comboType->currentIndex(), m_ui->comboOutSetup->currentIndex()));
}

void DdppEncDlg::enableForConfiguration(int item)
{
    enableChannelControls(*m_ui, item, true);
}

void DdppEncDlg::showControls()
{
    showSharedFields(*m_ui, m_s, false);
    onSliderDialnorm(m_ui->slideDialnorm->value());
    onSliderMix(m_ui->slideMix->value());
    selectCode(m_ui->comboBoxLineCompression2, m_s.lineModeProfile2);
    selectCode(m_ui->comboBoxRFCompression2, m_s.rfModeProfile2);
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
    updateBitrateAvailabilityForConfiguration(m_ui->comboBitrate,
                                              m_ui->comboOutSetup->currentIndex(),
                                              uint8_t(m_ui->comboType->currentIndex()));
    selectDefaultBitrate();
}

void DdppEncDlg::oncomboOutSetup(int index)
{
    updateBitrateAvailabilityForConfiguration(m_ui->comboBitrate,
                                              m_ui->comboOutSetup->currentIndex(),
                                              uint8_t(m_ui->comboType->currentIndex()));
    selectDefaultBitrate();
    routeForConfiguration();
    enableForConfiguration(index);
}

#include "moc_ddppencdlg.cpp"
