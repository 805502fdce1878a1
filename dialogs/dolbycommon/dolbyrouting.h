#pragma once
// The channel routing of a Dolby Digital dialog: the output list (one row per coded
// channel), the input list facing it, the routing choice and the connect menu with which
// a custom routing is edited.

#include <QMenu>
#include <QString>

#include <array>
#include <cstdint>

class QAction;
class QActionGroup;
class QComboBox;
class QListWidget;

namespace kxdolby {

class ChannelRouting {
public:
    // Texts are translated in the given context (the dialog's).
    explicit ChannelRouting(const char* translationContext);
    ~ChannelRouting();
    ChannelRouting(const ChannelRouting&) = delete;
    ChannelRouting& operator=(const ChannelRouting&) = delete;

    const char* translationContext() const { return m_context; }

    // The dialog's widgets, taken once its form is built.
    void attach(QComboBox* routing, QListWidget* outputList, QListWidget* inputList);

    // "Input channel 1" .. "Input channel 6" for n = 1..6, empty otherwise.
    QString inputName(int n) const;
    // The input channel (1..6) a row text names, 0 for any other text.
    int inputNumber(const QString& text) const;

    QMenu* connectMenu() { return &m_menu; }
    // Action k (1..6), "Connect to channel k".
    QAction* connectAction(int k) const;

    // Output rows of acmod/lfeon, or of a configuration item (translated row texts).
    void fillOutputChannels(uint8_t acmod, uint8_t lfeon);
    void fillOutputChannelsOfConfiguration(int item);

    // Refills the input list for the routing item: the default assignment, the stored
    // map (Custom on load), or a preset (six rows, six inputs only).
    void fillRoutingLists(QListWidget* inputList, bool useStoredMap, unsigned outputRows,
                          unsigned routingItem, int inputChannels, const uint8_t* channelMap);
    // One input row per output row, naming the stored input of that channel; a map byte
    // outside 1..6 appends no row.
    void fillChannelList(QListWidget* inputList, QListWidget* outputList,
                         const uint8_t* channelMap);
    // Offers the first n connect actions for n = 1..6; any other n leaves the menu empty.
    void buildConnectMenu(uint8_t inputChannels);
    // Rewrites the six map bytes from the lists (0 where no input row names a channel).
    void channelMapFromLists(uint8_t* channelMap) const;
    void mapOutputRow(QListWidget* inputList, int row, uint8_t* channelMap) const;

    // The routing choice changed: default assignment for the new item, output list
    // enabled exactly for Custom.
    void routingChanged(int index, int inputChannels, const uint8_t* channelMap);
    // Before the connect menu shows: checks the action of the input facing the current
    // output row. False when there is no current output row.
    bool prepareConnectMenu();
    // prepareConnectMenu, then the menu modally at the mouse position.
    void showConnectMenu();
    // Action k chosen: the input row facing the current output row now names input k.
    void connectCurrentRow(int k);

private:
    QString tr(const char* text) const;

    const char* m_context;
    std::array<QString, 6> m_inputNames;
    QMenu m_menu;
    QActionGroup* m_group = nullptr;
    std::array<QAction*, 6> m_actions{};
    QComboBox* m_routing = nullptr;
    QListWidget* m_out = nullptr;
    QListWidget* m_in = nullptr;
};

} // namespace kxdolby
