/*
 * Edits a private copy of a settings block that has four output types, with the bit rate stored as
 * the number behind the list item. The default rate depends on output type and channel
 * configuration together, so a change of either updates the available rates and then selects the
 * default. setSettings selects both before it applies the stored rate, which would otherwise be
 * lost to that default. getSettings stores the controls into the copy and passes on the whole
 * block.
 */
#include "ddppencdlg.h"

#include <cstring>

#include "dolbyfields.h"
#include "kxdlg/unwrittenwidgets.h"
#include "ui_ddppencdlg.h"

using namespace kxdolby;

namespace {

constexpr const char* kContext = "DdppEncDlgClass";

} // namespace

DdppEncDlg::DdppEncDlg(QWidget* parent)
    : DolbyDialog(parent, kContext), ui(std::make_unique<Ui::DdppEncDlgClass>())
{
    std::memset(&m_s, 0, sizeof m_s);
    ui->setupUi(this);

    connect(ui->comboType, &QComboBox::currentIndexChanged, this, &DdppEncDlg::oncomboType);
    connect(ui->comboOutSetup, &QComboBox::currentIndexChanged, this,
            &DdppEncDlg::oncomboOutSetup);
    attachControls(dialogControls(*ui), &m_s.inputChannels, m_s.channelMap);
    kxShowUnwritten(this, "ddpp");
}

DdppEncDlg::~DdppEncDlg() = default;

void DdppEncDlg::setSettings(const void* block)
{
    std::memcpy(&m_s, block, sizeof m_s);
    const uint8_t acmod = m_s.acmod;
    const uint8_t lfeon = m_s.lfeon;

    showSampleRate(m_s.fscod, m_s.doubleSampleRate);
    ui->lineEditInputChs->setText(QString::number(m_s.inputChannels));

    fillOutputTypes();
    // Selected before the configuration, because the configuration slot reads the current type to
    // choose rates.
    selectOutputType(m_s.outputType);

    loadConfigurationAndRouting(acmod, lfeon, m_s.routing, false);

    fillBitrates(ui->comboBitrate);
    updateBitrateAvailability(ui->comboBitrate, acmod, m_s.outputType);
    selectBitrate(ui->comboBitrate, m_s.bitrate);

    loadChannelLists(acmod, lfeon);
    // Comes last, because selecting type 2 or 3 above has set the two compression lists to their
    // first item.
    showControls();
}

void DdppEncDlg::getSettings(void* out)
{
    storeSharedFields(*ui, routing(), m_s);
    m_s.outputType = codeOf(ui->comboType);
    // Without a current item the data converts to 0, and that is what gets stored.
    m_s.bitrate = uint16_t(ui->comboBitrate->currentData().toInt());
    m_s.lineModeProfile2 = codeOf(ui->comboBoxLineCompression2);
    m_s.rfModeProfile2 = codeOf(ui->comboBoxRFCompression2);
    storeFlag(ui->checkBox2xSampleRate, m_s.doubleSampleRate);
    std::memcpy(out, &m_s, sizeof m_s);
}

void DdppEncDlg::fillOutputTypes()
{
    // The positions are the type codes 0 to 3, so the order must stay. Adding the first item to
    // the empty list makes it current and already runs oncomboType; setSettings selects the stored
    // rate later.
    ui->comboType->clear();
    for (const char* text : {"Dolby Digital Plus", "Dolby Digital ", "Dolby Digital Plus / HDDVD",
                             "Dolby Digital / Blu-ray"})
        ui->comboType->addItem(QString::fromLatin1(text));
}

void DdppEncDlg::selectOutputType(int type)
{
    // A type above 3 changes nothing, which right after filling leaves the first item selected.
    if (type >= 0 && type <= 3)
        ui->comboType->setCurrentIndex(type);
}

void DdppEncDlg::showSampleRate(uint8_t fscod, uint8_t doubleSampleRate)
{
    ui->lineEditSampleRate->setText(sampleRateText(fscod));
    ui->checkBox2xSampleRate->setChecked(doubleSampleRate != 0);
}

void DdppEncDlg::selectDefaultBitrate()
{
    ui->comboBitrate->setCurrentIndex(
        defaultBitrateItem(ui->comboType->currentIndex(), ui->comboOutSetup->currentIndex()));
}

void DdppEncDlg::enableForConfiguration(int item)
{
    // The AC-3 dialog passes its extended bit-stream check here; with a fixed true the controls
    // depend on the configuration alone.
    enableChannelControls(*ui, item, true);
}

void DdppEncDlg::showControls()
{
    showSharedFields(*ui, m_s, false);
    // The labels take the slider positions, so a block value beyond a slider's end is shown as the
    // end.
    onSliderDialnorm(ui->slideDialnorm->value());
    onSliderMix(ui->slideMix->value());
    selectCode(ui->comboBoxLineCompression2, m_s.lineModeProfile2);
    selectCode(ui->comboBoxRFCompression2, m_s.rfModeProfile2);
    showFlag(ui->checkBox2xSampleRate, m_s.doubleSampleRate);
}

void DdppEncDlg::oncomboType(int index)
{
    // The disc types take no compression profile (their lists stay disabled for every type).
    if (index == 2 || index == 3) {
        // Going back to type 0 or 1 does not bring the earlier profiles back.
        ui->comboBoxLineCompression->setCurrentIndex(0);
        ui->comboBoxRFCompression->setCurrentIndex(0);
    }
    updateBitrateAvailabilityForConfiguration(ui->comboBitrate,
                                              ui->comboOutSetup->currentIndex(),
                                              uint8_t(ui->comboType->currentIndex()));
    selectDefaultBitrate();
}

void DdppEncDlg::oncomboOutSetup(int index)
{
    // The available rates are updated before the default is selected, and the routing follows the
    // new configuration.
    updateBitrateAvailabilityForConfiguration(ui->comboBitrate,
                                              ui->comboOutSetup->currentIndex(),
                                              uint8_t(ui->comboType->currentIndex()));
    selectDefaultBitrate();
    routeForConfiguration();
    enableForConfiguration(index);
}

#include "moc_ddppencdlg.cpp"
