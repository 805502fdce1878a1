/*
 * Edits a private copy of the AC-3 settings block. setSettings replaces the copy and fills the
 * controls in a fixed order, because selecting a configuration runs slots that choose a default
 * bit rate and routing; the stored rate and fields are therefore applied afterwards. getSettings
 * writes the controls over the copy and hands out the whole block, so bytes without a control keep
 * their loaded values.
 */
#include "ddpencdlg.h"

#include <cstring>

#include "dolbyfields.h"
#include "kxdlg/unwrittenwidgets.h"
#include "ui_ddpencdlg.h"

using namespace kxdolby;

namespace {

constexpr const char* kContext = "DdpEncDlgClass";

// The AC-3 rate indexes the dialog writes; 0..2 (32, 40, 48 kbit/s) stay unavailable.
constexpr int kFirstRateIndex = 3;
constexpr int kLastRateIndex = 18;
constexpr int kFallbackRateIndex = 14; // 384 kbit/s

} // namespace

DdpEncDlg::DdpEncDlg(QWidget* parent)
    : DolbyDialog(parent, kContext), ui(std::make_unique<Ui::DdpEncDlgClass>())
{
    // Gives the copy defined bytes even if getSettings is called before any block was loaded.
    std::memset(&m_s, 0, sizeof m_s);
    ui->setupUi(this);

    connect(ui->comboOutSetup, &QComboBox::currentIndexChanged, this,
            &DdpEncDlg::oncomboOutSetup);
    // The base gets pointers into m_s. setSettings overwrites m_s in place, so they keep pointing
    // at the current block.
    attachControls(dialogControls(*ui), &m_s.inputChannels, m_s.channelMap);
    kxShowUnwritten(this, "ddp");
    connect(ui->checkBoxPIEnable, &QCheckBox::stateChanged, this, &DdpEncDlg::onPIEnable);
    connect(ui->checkExtendedBitstream, &QCheckBox::toggled, this,
            &DdpEncDlg::onExtendedBitstream);
}

DdpEncDlg::~DdpEncDlg() = default;

void DdpEncDlg::setSettings(const void* block)
{
    std::memcpy(&m_s, block, sizeof m_s);
    // The slots run on the way (default bit rate, routing); the last steps set what counts.
    const uint8_t acmod = m_s.acmod;
    const uint8_t lfeon = m_s.lfeon;

    ui->lineEditSampleRate->setText(sampleRateText(m_s.fscod));
    ui->lineEditInputChs->setText(QString::number(m_s.inputChannels));

    loadConfigurationAndRouting(acmod, lfeon, m_s.routing, true);

    // The list needs its items before availability can be set and a rate selected.
    fillBitrates(ui->comboBitrate);
    updateBitrateAvailability(ui->comboBitrate, acmod, kOutputTypeDolbyDigital);
    selectRateIndex(m_s.bitrateIndex);

    loadChannelLists(acmod, lfeon);
    settingsToControls();
}

void DdpEncDlg::settingsToControls()
{
    showSharedFields(*ui, m_s, true);
    // The labels show the block's numbers even where the sliders stop at their ends.
    onSliderDialnorm(-int(m_s.dialnorm));
    // The stored mix level counts from 80, so 25 is shown as 105.
    onSliderMix(int(m_s.mixlevel) + 80);
    showFlag(ui->checkBoxPIEnable, m_s.audprodie);
    ui->groupBoxPIE->setEnabled(m_s.audprodie == 1);
    showFlag(ui->checkExtendedBitstream, m_s.extendedBsi);
    ui->comboBoxAD->setEnabled(m_s.extendedBsi == 1);
    // Reads the extended bit-stream check, so that check must already show the block's value.
    updateChannelControls(ui->comboOutSetup->currentIndex());
}

void DdpEncDlg::getSettings(void* out)
{
    storeSharedFields(*ui, routing(), m_s);
    m_s.bitrateIndex = bitrateToRateIndex();
    m_s.audprodie = flagOf(ui->checkBoxPIEnable);
    m_s.extendedBsi = flagOf(ui->checkExtendedBitstream);
    std::memcpy(out, &m_s, sizeof m_s);
}

void DdpEncDlg::selectRateIndex(int rateIndex)
{
    if (rateIndex < kFirstRateIndex || rateIndex > kLastRateIndex)
        rateIndex = kFallbackRateIndex;
    // An item at or past the end of the list leaves the selection as it is.
    const int item = bitrateItem(kxb_ac3_kbps[rateIndex]);
    if (item < ui->comboBitrate->count())
        ui->comboBitrate->setCurrentIndex(item);
}

uint8_t DdpEncDlg::bitrateToRateIndex() const
{
    // The item data is in kbit/s; both sides are scaled by 1000 before the comparison, so 640
    // matches at index 18. Without a current item the data reads as 0, matches no rate and ends in
    // the fallback.
    const int bps = ui->comboBitrate->currentData().toInt() * 1000;
    for (int i = kFirstRateIndex; i <= kLastRateIndex; ++i) {
        if (kxb_ac3_kbps[i] * 1000 == bps)
            return uint8_t(i);
    }
    return kFallbackRateIndex;
}

void DdpEncDlg::updateChannelControls(int item)
{
    enableChannelControls(*ui, item, ui->checkExtendedBitstream->isChecked());
}

void DdpEncDlg::oncomboOutSetup(int index)
{
    const int configuration = ui->comboOutSetup->currentIndex();
    updateBitrateAvailabilityForConfiguration(ui->comboBitrate, configuration,
                                              kOutputTypeDolbyDigital);
    // Comes after the availability update, which works on the same list, and replaces whatever
    // rate was selected before.
    ui->comboBitrate->setCurrentIndex(defaultBitrateItem(kOutputTypeDolbyDigital, configuration));
    routeForConfiguration();
    updateChannelControls(index);
}

void DdpEncDlg::onPIEnable(int state)
{
    ui->groupBoxPIE->setEnabled(state == Qt::Checked);
}

void DdpEncDlg::onExtendedBitstream(bool on)
{
    ui->comboBoxAD->setEnabled(on);
    // The channel controls also depend on this check, so they are worked out again for the
    // unchanged configuration.
    updateChannelControls(ui->comboOutSetup->currentIndex());
}

#include "moc_ddpencdlg.cpp"
