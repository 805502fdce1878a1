/*
 * Connects a dialog's form widgets to the routing object and turns block bytes into control states
 * and back. attachControls has to run first, because the loading steps work through the widgets
 * and block pointers it keeps. On loading, loadConfigurationAndRouting sets both combo boxes and
 * loadChannelLists then builds the rows; a later change of configuration goes through
 * routeForConfiguration instead. Routing and slider signals end in slots that refill lists or
 * rewrite labels.
 */
#include "dolbydialog.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>

#include "dolbyrules.h"
#include "kxdlg/unwrittenwidgets.h"

namespace kxdolby {

namespace {

// The sliders show the negated dialnorm field and mixlevel + 80, so these defaults stand for the
// block bytes 27 and 25.
constexpr int kDialnormDefault = -27;
constexpr int kMixDefault = 105;

} // namespace

DolbyDialog::DolbyDialog(QWidget* parent, const char* translationContext)
    : QDialog(parent), m_routing(translationContext)
{
}

DolbyDialog::~DolbyDialog() = default;

void DolbyDialog::attachControls(const DialogControls& controls, const uint8_t* inputChannels,
                                 const uint8_t* channelMap)
{
    m_c = controls;
    // Only the addresses are kept, so inputChannels() and the map follow later changes of the
    // block without another call.
    m_inputChannels = inputChannels;
    m_channelMap = channelMap;
    m_routing.attach(m_c.comboOutChannelRouting, m_c.listOutChannels, m_c.listInChannels);

    connect(m_c.comboOutChannelRouting, &QComboBox::currentIndexChanged, this,
            &DolbyDialog::oncomboRouting);
    connect(m_c.listOutChannels, &QWidget::customContextMenuRequested, this,
            &DolbyDialog::onContext);
    void (DolbyDialog::*const connectSlots[6])() = {&DolbyDialog::onA1, &DolbyDialog::onA2,
                                                    &DolbyDialog::onA3, &DolbyDialog::onA4,
                                                    &DolbyDialog::onA5, &DolbyDialog::onA6};
    for (int k = 1; k <= 6; ++k)
        connect(m_routing.connectAction(k), &QAction::triggered, this, connectSlots[k - 1]);
    connect(m_c.slideDialnorm, &QSlider::valueChanged, this, &DolbyDialog::onSliderDialnorm);
    connect(m_c.slideMix, &QSlider::valueChanged, this, &DolbyDialog::onSliderMix);

    m_c.listInChannels->setEnabled(false);
    m_c.listOutChannels->setEnabled(false);
}

void DolbyDialog::loadConfigurationAndRouting(uint8_t acmod, uint8_t lfeon, uint8_t routingCode,
                                              bool noneOutsideList)
{
    fillChannelConfigurations(m_c.comboOutSetup);
    enableAllItems(m_c.comboOutSetup);
    selectChannelConfiguration(m_c.comboOutSetup, acmod, lfeon);

    // Selecting a routing item can emit currentIndexChanged and so fill the input list with a
    // default assignment at once; loadChannelLists replaces those rows afterwards.
    fillRoutingPresets(m_c.comboOutChannelRouting, m_routing.translationContext());
    updateRoutingAvailabilityForAcmod(m_c.comboOutChannelRouting, acmod, lfeon);
    if (noneOutsideList)
        selectCodeOrNone(m_c.comboOutChannelRouting, routingCode);
    else
        selectCode(m_c.comboOutChannelRouting, routingCode);
}

void DolbyDialog::loadChannelLists(uint8_t acmod, uint8_t lfeon)
{
    m_routing.fillOutputChannels(acmod, lfeon);
    m_c.listInChannels->clear();
    // The output rows come first because their count is an argument here. With no current routing
    // item, -1 becomes a huge unsigned number that matches no routing, and the input list stays
    // empty.
    m_routing.fillRoutingLists(m_c.listInChannels, true, unsigned(m_c.listOutChannels->count()),
                               unsigned(m_c.comboOutChannelRouting->currentIndex()),
                               inputChannels(), m_channelMap);
    m_routing.buildConnectMenu(uint8_t(inputChannels()));
}

void DolbyDialog::routeForConfiguration()
{
    const int configuration = m_c.comboOutSetup->currentIndex();
    m_routing.fillOutputChannelsOfConfiguration(configuration);
    const int rows = m_c.listOutChannels->count();
    updateRoutingAvailability(m_c.comboOutChannelRouting, inputChannels(), rows, configuration);
    // setCurrentIndex emits nothing when the item is already selected, so the input list is
    // refilled below rather than left to oncomboRouting. For example, 6 input channels and 2 rows
    // select Custom.
    if (m_c.comboOutChannelRouting->count() > kRoutingCustom)
        m_c.comboOutChannelRouting->setCurrentIndex(inputChannels() != rows ? kRoutingCustom
                                                                            : kRoutingDefault);
    m_c.listInChannels->clear();
    m_routing.fillRoutingLists(m_c.listInChannels, false, unsigned(rows),
                               unsigned(m_c.comboOutChannelRouting->currentIndex()),
                               inputChannels(), m_channelMap);
}

void DolbyDialog::oncomboRouting(int index)
{
    m_routing.routingChanged(index, inputChannels(), m_channelMap);
}

void DolbyDialog::onContext()
{
    m_routing.showConnectMenu();
}

void DolbyDialog::onA1() { m_routing.connectCurrentRow(1); }
void DolbyDialog::onA2() { m_routing.connectCurrentRow(2); }
void DolbyDialog::onA3() { m_routing.connectCurrentRow(3); }
void DolbyDialog::onA4() { m_routing.connectCurrentRow(4); }
void DolbyDialog::onA5() { m_routing.connectCurrentRow(5); }
void DolbyDialog::onA6() { m_routing.connectCurrentRow(6); }

void DolbyDialog::onSliderDialnorm(int value)
{
    m_c.labelDialnorm->setText(levelLabelText(value, kDialnormDefault));
}

void DolbyDialog::onSliderMix(int value)
{
    m_c.labelMix->setText(levelLabelText(value, kMixDefault));
}

void selectCode(QComboBox* combo, int code)
{
    if (code >= 0 && code < combo->count())
        combo->setCurrentIndex(code);
}

void selectCodeOrNone(QComboBox* combo, int code)
{
    combo->setCurrentIndex(code >= 0 && code < combo->count() ? code : -1);
}

uint8_t codeOf(const QComboBox* combo, int offset)
{
    // Item 1 with offset 3 gives 4; no current item gives 255 with offset 0 and 2 with offset 3.
    return uint8_t(combo->currentIndex() + offset);
}

void showFlag(QCheckBox* box, uint8_t value)
{
    box->setChecked(value == 1);
}

uint8_t flagOf(const QCheckBox* box)
{
    return box->isChecked() ? 1 : 0;
}

void storeFlag(const QCheckBox* box, uint8_t& field)
{
    // A box that shows the engine's value says nothing about the block, so the old byte is only
    // normalised: 1 stays 1, 2 becomes 0.
    field = kxShowsEngineValue(box) ? uint8_t(field == 1 ? 1 : 0) : flagOf(box);
}

} // namespace kxdolby

#include "moc_dolbydialog.cpp"
