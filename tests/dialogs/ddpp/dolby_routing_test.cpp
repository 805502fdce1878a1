// The routing lists of a Dolby dialog: default, preset and stored custom assignments, the
// connect menu, and the channel map read back from the lists.

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QListWidget>
#include <QMenu>

#include <array>
#include <vector>

#include "dolbyrouting.h"
#include "dolbyrules.h"
#include "qcomboboxex.h"

using namespace kxdolby;

namespace {

// Gives each test a ChannelRouting attached to its own preset combo, output list and input list,
// so what one call leaves in the widgets is what the next call reads. Row i of the input list
// names the input that feeds row i of the output list. The widgets are declared ahead of routing,
// so they are built before it and are destroyed after it.
struct Lists {
    Lists() : routing("DdppEncDlgClass")
    {
        fillRoutingPresets(&combo, "DdppEncDlgClass");
        routing.attach(&combo, &out, &in);
    }
    // Input numbers the input list shows, row by row (0 for a row naming none).
    std::vector<int> inputs() const
    {
        std::vector<int> v;
        // A leftover row is not dropped but shows up as 0, so a list that was not cleared fails
        // the comparison.
        for (int i = 0; i < in.count(); ++i)
            v.push_back(routing.inputNumber(in.item(i)->text()));
        return v;
    }
    QStringList outputs() const
    {
        QStringList rows;
        for (int i = 0; i < out.count(); ++i)
            rows << out.item(i)->text();
        return rows;
    }
    QComboBoxEx combo;
    QListWidget out;
    QListWidget in;
    ChannelRouting routing;
};

} // namespace

// Name and number must be inverses for inputs 1 to 6. The values 0 and 7 lie just outside that
// range and give an empty name, the number 0 or a null action.
TEST(DolbyRoutingLists, InputNamesAndNumbers)
{
    Lists l;
    for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(l.routing.inputName(n), QStringLiteral("Input channel %1").arg(n));
        EXPECT_EQ(l.routing.inputNumber(l.routing.inputName(n)), n);
        EXPECT_EQ(l.routing.connectAction(n)->text(), QStringLiteral("Connect to channel %1").arg(n));
        EXPECT_TRUE(l.routing.connectAction(n)->isCheckable());
    }
    EXPECT_TRUE(l.routing.inputName(0).isEmpty());
    EXPECT_TRUE(l.routing.inputName(7).isEmpty());
    EXPECT_EQ(l.routing.inputNumber(QStringLiteral("Input channel 7")), 0);
    EXPECT_EQ(l.routing.connectAction(0), nullptr);
    // In an exclusive group Qt unchecks the former action when another is checked, so the menu
    // marks at most one input as connected.
    EXPECT_TRUE(l.routing.connectAction(1)->actionGroup()->isExclusive());
}

// Filling by configuration item and filling by that item's acmod and lfeon must give the same
// rows.
TEST(DolbyRoutingLists, OutputRowsOfBothForms)
{
    Lists l;
    for (int item = 0; item < 12; ++item) {
        l.routing.fillOutputChannelsOfConfiguration(item);
        // Copied before the second fill overwrites the same list.
        const QStringList byItem = l.outputs();
        l.routing.fillOutputChannels(kConfigurations[item].acmod, kConfigurations[item].lfeon);
        EXPECT_EQ(l.outputs(), byItem) << item;
        EXPECT_EQ(l.outputs(), outputRowNamesOfConfiguration(item));
    }
    // Item 11 has just left six rows, so a count of 0 shows that an item past the table still
    // clears the list.
    l.routing.fillOutputChannelsOfConfiguration(12);
    EXPECT_EQ(l.out.count(), 0);
    l.routing.fillOutputChannels(2, 1);
    EXPECT_EQ(l.outputs(), (QStringList{"L", "R"}));
}

// Stored maps are indexed L, C, R, Ls, Rs, LFE, while the rows run L, R, C, Ls, Rs, LFE. That is
// why {2, 1, 3, ...} appears in the list as 2, 3, 1.
TEST(DolbyRoutingLists, FillByRoutingItem)
{
    const uint8_t stored[6] = {2, 1, 3, 5, 6, 4}; // L<-2, C<-1, R<-3, Ls<-5, Rs<-6, LFE<-4
    // Routing item 0 is the default, 1 is custom and 2 to 7 are presets 1 to 6. A preset needs six
    // inputs and six rows, or the list ends up empty. Custom uses the stored map when useStored is
    // set, except that five or six rows fed by a single input all get input 1. Stored numbers are
    // not limited to the input count: the 2/0 case with two inputs still shows input 3.
    struct {
        const char* what;
        int configuration;
        bool useStored;
        unsigned routingItem;
        int inputs;
        std::vector<int> shown;
    } cases[] = {
        {"default 5.1 of 6", 11, false, 0, 6, {1, 2, 3, 5, 6, 4}},
        {"default 2/0 of 6", 1, false, 0, 6, {1, 2}},
        {"custom without map is default", 11, false, 1, 6, {1, 2, 3, 5, 6, 4}},
        // Rows L, R, C, Ls, Rs, LFE face inputs 2, 3, 1, 5, 6, 4.
        {"custom with stored map", 11, true, 1, 6, {2, 3, 1, 5, 6, 4}},
        {"custom stored 2/0", 1, true, 1, 2, {2, 3}},
        {"custom 3/2 from one input", 10, true, 1, 1, {1, 1, 1, 1, 1}},
        {"custom 3/2+LFE from one input", 11, true, 1, 1, {1, 1, 1, 1, 1, 1}},
        {"custom 3/1 from one input keeps map", 6, true, 1, 1, {2, 3, 1, 5}},
        {"preset 1", 11, false, 2, 6, {1, 2, 5, 3, 4, 6}},
        {"preset 6", 11, true, 7, 6, {2, 3, 1, 4, 5, 6}},
        {"preset with five inputs", 11, false, 3, 5, {}},
        {"preset with five rows", 10, false, 3, 6, {}},
        {"unknown routing", 11, false, 8, 6, {}},
        {"no inputs", 11, false, 0, 0, {}},
        {"seven inputs", 11, false, 0, 7, {}},
    };
    for (const auto& c : cases) {
        Lists l;
        l.routing.fillOutputChannelsOfConfiguration(c.configuration);
        // The extra row proves that the list is cleared even in the cases that end with nothing in
        // it.
        l.in.addItem(QStringLiteral("stale"));
        l.routing.fillRoutingLists(&l.in, c.useStored, unsigned(l.out.count()), c.routingItem,
                                   c.inputs, stored);
        EXPECT_EQ(l.inputs(), c.shown) << c.what;
    }
    Lists empty;
    empty.in.addItem(QStringLiteral("stale"));
    empty.routing.fillRoutingLists(&empty.in, false, 0, 0, 6, stored);
    EXPECT_EQ(empty.in.count(), 0);
}

// A skipped channel adds no row, so later inputs move up. Input 1, stored for Ls, lands in the
// second row, which faces R.
TEST(DolbyRoutingLists, StoredMapSkipsChannelsWithoutInput)
{
    Lists l;
    l.routing.fillOutputChannelsOfConfiguration(11);
    const uint8_t map[6] = {2, 0, 7, 1, 3, 4};
    l.routing.fillChannelList(&l.in, &l.out, map);
    // L<-2, R (7) skipped, C (0) skipped, Ls<-1, Rs<-3, LFE<-4.
    EXPECT_EQ(l.inputs(), (std::vector<int>{2, 1, 3, 4}));
}

// The map is built by pairing rows and writing each input number to the slot of its output
// channel. For 3/1 + LFE, rows L, R, C, Ls, LFE with inputs 1 to 5 give L=1, C=3, R=2, Ls=4, Rs=0,
// LFE=5.
TEST(DolbyRoutingLists, ChannelMapFromTheLists)
{
    struct {
        const char* what;
        int configuration;
        std::vector<int> inputs;
        std::array<uint8_t, 6> map;
    } cases[] = {
        {"5.1 default", 11, {1, 2, 3, 5, 6, 4}, {1, 3, 2, 5, 6, 4}},
        {"2/0", 1, {2, 1}, {2, 0, 1, 0, 0, 0}},
        {"1/0", 0, {4}, {0, 4, 0, 0, 0, 0}},
        {"3/1 + LFE", 7, {1, 2, 3, 4, 5}, {1, 3, 2, 4, 0, 5}},
        {"fewer input rows", 11, {6, 5}, {6, 0, 5, 0, 0, 0}},
        {"empty input list", 11, {}, {0, 0, 0, 0, 0, 0}},
        {"row naming nothing", 1, {0, 2}, {0, 0, 2, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        Lists l;
        l.routing.fillOutputChannelsOfConfiguration(c.configuration);
        for (int n : c.inputs)
            l.in.addItem(n ? l.routing.inputName(n) : QStringLiteral("none"));
        std::array<uint8_t, 6> map;
        // Filling with 9 first shows that slots without a routed input are written as 0 and not
        // merely left alone.
        map.fill(9);
        l.routing.channelMapFromLists(map.data());
        EXPECT_EQ(map, c.map) << c.what;
    }
}

TEST(DolbyRoutingLists, ConnectMenuOffersExistingInputsOnly)
{
    Lists l;
    struct {
        int inputs;
        int actions;
    } cases[] = {{1, 1}, {2, 2}, {6, 6}, {0, 0}, {7, 0}, {255, 0}, {3, 3}};
    // One menu is rebuilt for all cases, so the step from 6 to 0 inputs also checks that old
    // actions are taken out. Counts of 0 or above 6 leave the menu empty.
    for (const auto& c : cases) {
        l.routing.buildConnectMenu(uint8_t(c.inputs));
        ASSERT_EQ(l.routing.connectMenu()->actions().size(), c.actions) << c.inputs;
        for (int k = 0; k < c.actions; ++k)
            EXPECT_EQ(l.routing.connectMenu()->actions()[k], l.routing.connectAction(k + 1));
    }
    // Clearing the menu never deletes the group's actions.
    EXPECT_NE(l.routing.connectAction(6)->actionGroup(), nullptr);
}

TEST(DolbyRoutingLists, ContextMenuChecksTheFacingInputAndActionsReplaceIt)
{
    Lists l;
    l.routing.fillOutputChannelsOfConfiguration(11);
    // No stored map is passed, so custom falls back to the default order 1, 2, 3, 5, 6, 4.
    l.routing.fillRoutingLists(&l.in, false, 6, 1, 6, nullptr);
    l.routing.buildConnectMenu(6);

    EXPECT_FALSE(l.routing.prepareConnectMenu()); // no current output row yet

    l.out.setCurrentRow(2); // C, fed by input 3
    EXPECT_TRUE(l.routing.prepareConnectMenu());
    EXPECT_TRUE(l.routing.connectAction(3)->isChecked());
    EXPECT_FALSE(l.routing.connectAction(1)->isChecked());

    // The facing row is replaced in place. Input 5 already feeds Ls, and the same input may feed
    // several outputs.
    l.routing.connectCurrentRow(5);
    EXPECT_EQ(l.inputs(), (std::vector<int>{1, 2, 5, 5, 6, 4}));
    l.out.setCurrentRow(0);
    l.routing.connectCurrentRow(2);
    EXPECT_EQ(l.inputs(), (std::vector<int>{2, 2, 5, 5, 6, 4}));
    EXPECT_TRUE(l.routing.prepareConnectMenu());
    EXPECT_TRUE(l.routing.connectAction(2)->isChecked());

    // A facing row that names no input keeps the previous check.
    l.in.item(1)->setText(QStringLiteral("none"));
    l.out.setCurrentRow(1);
    EXPECT_TRUE(l.routing.prepareConnectMenu());
    EXPECT_TRUE(l.routing.connectAction(2)->isChecked());

    // The row reading "none" faces R, so slot 2 becomes 0. C takes input 5 from the third row and
    // lands in slot 1.
    uint8_t map[6];
    l.routing.channelMapFromLists(map);
    EXPECT_EQ(std::vector<uint8_t>(map, map + 6), (std::vector<uint8_t>{2, 5, 0, 5, 6, 4}));

    // Out-of-range choices change nothing.
    l.routing.connectCurrentRow(0);
    l.routing.connectCurrentRow(7);
    EXPECT_EQ(l.in.count(), 6);
}

// With two input rows, output row 4 has no facing row and connecting it would leave a gap, so
// nothing changes. Row 2 is exactly the next free position, so the input is appended.
TEST(DolbyRoutingLists, ConnectingPastTheInputListOnlyAppendsAFacingRow)
{
    Lists l;
    l.routing.fillOutputChannelsOfConfiguration(11);
    const uint8_t map[6] = {1, 0, 2, 0, 0, 0}; // only L and R stored
    l.routing.fillChannelList(&l.in, &l.out, map);
    ASSERT_EQ(l.inputs(), (std::vector<int>{1, 2}));
    l.out.setCurrentRow(4);
    l.routing.connectCurrentRow(3);
    EXPECT_EQ(l.inputs(), (std::vector<int>{1, 2}));
    l.out.setCurrentRow(2);
    l.routing.connectCurrentRow(3);
    EXPECT_EQ(l.inputs(), (std::vector<int>{1, 2, 3}));
}

TEST(DolbyRoutingLists, RoutingChangeStartsFromTheDefaultAndEnablesCustomOnly)
{
    Lists l;
    l.routing.fillOutputChannelsOfConfiguration(11);
    // Used as a map this would show 2, 3, 1, 4, 5, 6, so the custom case can tell that the default
    // was taken instead.
    const uint8_t stored[6] = {2, 1, 3, 4, 5, 6};
    struct {
        int item;
        std::vector<int> shown;
        bool outputEnabled;
    } cases[] = {
        {1, {1, 2, 3, 5, 6, 4}, true},
        {2, {1, 2, 5, 3, 4, 6}, false},
        {0, {1, 2, 3, 5, 6, 4}, false},
        {5, {1, 2, 3, 5, 6, 4}, false},
    };
    // The same lists serve all cases, so the output list has to be enabled for custom and disabled
    // again on leaving it.
    for (const auto& c : cases) {
        l.combo.setCurrentIndex(c.item);
        l.routing.routingChanged(c.item, 6, stored);
        EXPECT_EQ(l.inputs(), c.shown) << c.item;
        EXPECT_EQ(l.out.isEnabled(), c.outputEnabled) << c.item;
    }
}
