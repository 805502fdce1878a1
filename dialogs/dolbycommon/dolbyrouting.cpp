/*
 * Shows which input channel feeds each output row, using two list widgets whose rows face each
 * other by index. The row texts themselves carry the assignment: names built in the constructor go
 * into the input list, and inputNumber turns them back into numbers for the map or the menu.
 * attach must come before the lists are used. Loading or a routing change refills the input list,
 * the connect menu replaces single rows, and channelMapFromLists turns the result back into bytes.
 */
#include "dolbyrouting.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QListWidget>

#include "dolbyrules.h"

namespace kxdolby {

// The context pointer is kept as it is, so its string must outlive this object.
ChannelRouting::ChannelRouting(const char* translationContext) : m_context(translationContext)
{
    for (int k = 1; k <= 6; ++k)
        m_inputNames[size_t(k - 1)] = tr("Input channel %1").arg(k);
    m_group = new QActionGroup(&m_menu);
    m_group->setExclusive(true);
    for (int k = 1; k <= 6; ++k) {
        // A QAction whose parent is a QActionGroup joins that group, which also owns it.
        QAction* a = new QAction(tr("Connect to channel %1").arg(k), m_group);
        a->setCheckable(true);
        m_actions[size_t(k - 1)] = a;
    }
}

ChannelRouting::~ChannelRouting()
{
    // The group takes its actions with it; the menu and the names follow as members.
    delete m_group;
}

QString ChannelRouting::tr(const char* text) const
{
    return QCoreApplication::translate(m_context, text);
}

void ChannelRouting::attach(QComboBox* routing, QListWidget* outputList, QListWidget* inputList)
{
    m_routing = routing;
    m_out = outputList;
    m_in = inputList;
}

QString ChannelRouting::inputName(int n) const
{
    return n >= 1 && n <= 6 ? m_inputNames[size_t(n - 1)] : QString();
}

int ChannelRouting::inputNumber(const QString& text) const
{
    for (int k = 1; k <= 6; ++k) {
        if (text == m_inputNames[size_t(k - 1)])
            return k;
    }
    return 0;
}

QAction* ChannelRouting::connectAction(int k) const
{
    return k >= 1 && k <= 6 ? m_actions[size_t(k - 1)] : nullptr;
}

void ChannelRouting::fillOutputChannels(uint8_t acmod, uint8_t lfeon)
{
    m_out->clear();
    for (const QString& row : outputRowNames(acmod, lfeon))
        m_out->addItem(tr(row.toLatin1().constData()));
}

void ChannelRouting::fillOutputChannelsOfConfiguration(int item)
{
    m_out->clear();
    for (const QString& row : outputRowNamesOfConfiguration(item))
        m_out->addItem(tr(row.toLatin1().constData()));
}

void ChannelRouting::fillRoutingLists(QListWidget* inputList, bool useStoredMap,
                                      unsigned outputRows, unsigned routingItem,
                                      int inputChannels, const uint8_t* channelMap)
{
    inputList->clear();
    if (outputRows < 1 || outputRows > 6 || inputChannels < 1 || inputChannels > 6)
        return;
    std::vector<int> inputs;
    if (routingItem == kRoutingDefault || (routingItem == kRoutingCustom && !useStoredMap)) {
        inputs = defaultAssignment(int(outputRows), inputChannels);
    } else if (routingItem == kRoutingCustom) {
        // A single input facing five or six rows takes the default assignment even when the stored
        // map was asked for.
        if (outputRows >= 5 && inputChannels == 1) {
            inputs = defaultAssignment(int(outputRows), inputChannels);
        } else {
            fillChannelList(inputList, m_out, channelMap);
            return;
        }
    } else if (routingItem < unsigned(kRoutingCount)) {
        // Presets need six channels on both sides; 5 rows with 6 inputs leave the input list
        // empty.
        if (outputRows == 6 && inputChannels == 6)
            inputs = presetAssignment(int(routingItem));
    }
    for (int n : inputs)
        inputList->addItem(inputName(n));
}

void ChannelRouting::fillChannelList(QListWidget* inputList, QListWidget* outputList,
                                     const uint8_t* channelMap)
{
    if (!channelMap || !outputList)
        return;
    for (int row = 0; row < outputList->count(); ++row) {
        const int index = channelIndex(outputList->item(row)->text());
        if (index < 0)
            continue;
        const int n = channelMap[index];
        if (n >= 1 && n <= 6)
            inputList->addItem(inputName(n));
    }
}

void ChannelRouting::buildConnectMenu(uint8_t inputChannels)
{
    // The actions belong to the group and not to the menu, so clear() removes them without
    // deleting them and they can be added again.
    m_menu.clear();
    if (inputChannels < 1 || inputChannels > 6)
        return;
    for (int k = 0; k < inputChannels; ++k)
        m_menu.addAction(m_actions[size_t(k)]);
}

void ChannelRouting::mapOutputRow(QListWidget* inputList, int row, uint8_t* channelMap) const
{
    if (!m_out || row < 0 || row >= m_out->count() || row >= inputList->count())
        return;
    // The row number ties the lists together: if the output text has index 2 and faces "Input
    // channel 5", byte 2 becomes 5.
    const int index = channelIndex(m_out->item(row)->text());
    const int n = inputNumber(inputList->item(row)->text());
    if (index >= 0 && n > 0)
        channelMap[index] = uint8_t(n);
}

void ChannelRouting::channelMapFromLists(uint8_t* channelMap) const
{
    // mapOutputRow writes only recognised pairs, so old bytes would survive without this reset.
    for (int i = 0; i < 6; ++i)
        channelMap[i] = 0;
    for (int row = 0; row < 6 && row < m_in->count(); ++row)
        mapOutputRow(m_in, row, channelMap);
}

void ChannelRouting::routingChanged(int index, int inputChannels, const uint8_t* channelMap)
{
    m_in->clear();
    // The stored map is not used here, so leaving Custom and coming back drops connections made by
    // hand.
    fillRoutingLists(m_in, false, unsigned(m_out->count()), unsigned(m_routing->currentIndex()),
                     inputChannels, channelMap);
    m_out->setEnabled(index == kRoutingCustom);
}

bool ChannelRouting::prepareConnectMenu()
{
    const int row = m_out->currentRow();
    if (row < 0)
        return false;
    if (row < m_in->count()) {
        const int k = inputNumber(m_in->item(row)->text());
        // setChecked emits no triggered signal, so marking the action does not run a connect slot;
        // the exclusive group unchecks the previous one.
        if (k > 0)
            m_actions[size_t(k - 1)]->setChecked(true);
    }
    return true;
}

void ChannelRouting::showConnectMenu()
{
    if (prepareConnectMenu())
        m_menu.exec(QCursor::pos());
}

void ChannelRouting::connectCurrentRow(int k)
{
    const int row = m_out->currentRow();
    // A row equal to the count is allowed: with 3 input rows, row 3 takes nothing, deletes null
    // and appends, while row 4 is refused.
    if (row < 0 || k < 1 || k > 6 || row > m_in->count())
        return;
    // A row past the end of the input list can only be appended when it keeps facing
    // its output row.
    delete m_in->takeItem(row);
    m_in->insertItem(row, inputName(k));
}

} // namespace kxdolby
