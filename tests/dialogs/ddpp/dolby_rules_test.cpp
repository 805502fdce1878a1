// The Dolby bitrate list and the channel-configuration list: contents, selection and
// which items stay available.

#include <gtest/gtest.h>

#include <QComboBox>

#include <vector>

#include "dolbyrules.h"
#include "qcomboboxex.h"

using namespace kxdolby;

namespace {

// Returns the rates, not the item positions, of the items whose model flags include ItemIsEnabled.
// The current selection plays no part.
std::vector<int> selectableRates(QComboBox& combo)
{
    std::vector<int> rates;
    auto* model = combo.model();
    for (int i = 0; i < combo.count(); ++i) {
        if (model->flags(model->index(i, 0)) & Qt::ItemIsEnabled)
            rates.push_back(combo.itemData(i).toInt());
    }
    return rates;
}

// An item counts as disabled when it has lost both the enabled and the selectable flag; losing
// just one of them would not list it here.
std::vector<int> disabledItems(QComboBox& combo)
{
    std::vector<int> items;
    auto* model = combo.model();
    for (int i = 0; i < combo.count(); ++i) {
        const Qt::ItemFlags f = model->flags(model->index(i, 0));
        if (!(f & Qt::ItemIsEnabled) && !(f & Qt::ItemIsSelectable))
            items.push_back(i);
    }
    return items;
}

// Builds the expected rates from a floor upwards. The Dolby Digital list is shorter than
// kBitratesKbps: it runs from 56 to 640 and leaves out rates in between, such as 104. A floor of 0
// returns the whole chosen list.
std::vector<int> ratesFrom(int lowest, bool dolbyDigital)
{
    static const int dd[] = {56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
    std::vector<int> out;
    if (dolbyDigital) {
        for (int r : dd)
            if (r >= lowest)
                out.push_back(r);
    } else {
        for (int r : kBitratesKbps)
            if (r >= lowest)
                out.push_back(r);
    }
    return out;
}

} // namespace

// Texts carry three decimals. Rates below 100 are padded with a leading space, and from 1000 up a
// dot also separates the thousands, so 1008 reads "1.008.000". The number itself is kept as item
// data, which the other tests read instead of parsing the text.
TEST(DolbyBitrates, ListHoldsTheSixtyTwoRatesWithTheirTexts)
{
    QComboBoxEx combo;
    fillBitrates(&combo);
    ASSERT_EQ(combo.count(), 62);
    struct {
        int item;
        int kbps;
        const char* text;
    } cases[] = {
        {0, 32, " 32.000"},
        {3, 56, " 56.000"},
        {8, 96, " 96.000"},
        {9, 104, "104.000"},
        {37, 640, "640.000"},
        {38, 704, "704.000"},
        {43, 1008, "1.008.000"},
        {48, 1512, "1.512.000"},
        {61, 3024, "3.024.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(combo.itemData(c.item).toInt(), c.kbps) << c.item;
        EXPECT_EQ(combo.itemText(c.item), QString::fromLatin1(c.text)) << c.item;
    }
    // Strictly rising rates rule out duplicates and let an item's position stand for its rank.
    for (int i = 1; i < 62; ++i)
        EXPECT_LT(kBitratesKbps[i - 1], kBitratesKbps[i]);
    // Refilling makes every item available again and does not duplicate.
    updateBitrateAvailability(&combo, 7, 1);
    fillBitrates(&combo);
    EXPECT_EQ(combo.count(), 62);
    EXPECT_TRUE(disabledItems(combo).empty());
}

// A rate between two entries goes down to the lower one: 703 gives 640 because the next entry is
// 704. Anything below the first entry gives 32. The last two cases fit a value cut to 16 unsigned
// bits: 65536 + 96 becomes 96, and -1 becomes 65535, which is above the list and so selects 3024.
TEST(DolbyBitrates, SelectTakesTheLargestRateNotAbove)
{
    QComboBoxEx combo;
    fillBitrates(&combo);
    struct {
        int kbps;
        int rate;
    } cases[] = {{100, 96}, {10, 32}, {5000, 3024}, {0, 32}, {39, 32}, {40, 40}, {96, 96}, {641, 640}, {703, 640}, {3024, 3024}, {65536 + 96, 96}, {-1, 3024}};
    for (const auto& c : cases) {
        selectBitrate(&combo, c.kbps);
        EXPECT_EQ(combo.currentData().toInt(), c.rate) << c.kbps;
    }
}

// Two limits combine. Types 1, 3 and 7 keep just the Dolby Digital rates, while 0 and 2 keep the
// full list. The acmod then sets a floor: 96 for 2, 128 for 3 and 4, 160 for 5 and 6, 192 for 7.
// Modes 1, 0 and 9 add no floor.
TEST(DolbyBitrates, AvailabilityByOutputTypeAndCodingMode)
{
    struct {
        int type;
        int acmod;
        std::vector<int> rates;
    } cases[] = {
        {1, 7, {192, 224, 256, 320, 384, 448, 512, 576, 640}},
        {3, 7, {192, 224, 256, 320, 384, 448, 512, 576, 640}},
        {0, 1, ratesFrom(0, false)},
        {2, 1, ratesFrom(0, false)},
        {0, 2, ratesFrom(96, false)},
        {0, 3, ratesFrom(128, false)},
        {2, 4, ratesFrom(128, false)},
        {0, 5, ratesFrom(160, false)},
        {0, 6, ratesFrom(160, false)},
        {0, 7, ratesFrom(192, false)},
        {0, 0, ratesFrom(0, false)},
        {0, 9, ratesFrom(0, false)},
        {1, 1, ratesFrom(56, true)},
        {1, 2, ratesFrom(96, true)},
        {1, 4, ratesFrom(128, true)},
        {3, 6, ratesFrom(160, true)},
        {7, 1, ratesFrom(56, true)},
    };
    for (const auto& c : cases) {
        QComboBoxEx combo;
        fillBitrates(&combo);
        // Item 5 lies below 96 kbps, which is item 8, so in the cases with a floor the current
        // item itself is greyed and must still stay current.
        combo.setCurrentIndex(5);
        updateBitrateAvailability(&combo, uint8_t(c.acmod), uint8_t(c.type));
        EXPECT_EQ(selectableRates(combo), c.rates) << "type " << c.type << " acmod " << c.acmod;
        // Availability never moves the selection, and an unavailable item is still selectable
        // by index.
        EXPECT_EQ(combo.currentIndex(), 5);
    }
    QComboBoxEx combo;
    fillBitrates(&combo);
    // Configuration 11 is acmod 7 and configuration 1 is acmod 2. Running both on one combo shows
    // that the second update brings back rates the first had disabled.
    updateBitrateAvailabilityForConfiguration(&combo, 11, 1);
    EXPECT_EQ(selectableRates(combo), (std::vector<int>{192, 224, 256, 320, 384, 448, 512, 576, 640}));
    updateBitrateAvailabilityForConfiguration(&combo, 1, 0);
    EXPECT_EQ(selectableRates(combo), ratesFrom(96, false));
}

// The ten items run from 32 to 104. Type 1 removes those below 56 and also 104, and the ranges
// that would reach past item 9 must be harmless.
TEST(DolbyBitrates, AvailabilityOnAShortListDisablesOnlyWhatExists)
{
    QComboBoxEx combo;
    for (int i = 0; i < 10; ++i)
        combo.addItem(QString::number(kBitratesKbps[i]), kBitratesKbps[i]);
    updateBitrateAvailability(&combo, 1, 1);
    EXPECT_EQ(selectableRates(combo), (std::vector<int>{56, 64, 80, 96}));
}

// Both ends of the range are inclusive. A last item beyond the end, or one before the first, means
// "through to the end": with five items, 3 to 1 disables 3 and 4. A first item beyond the end
// disables nothing, whatever the last one is.
TEST(DolbyCombo, DisableRangeRules)
{
    struct {
        unsigned first;
        unsigned last;
        std::vector<int> disabled;
    } cases[] = {
        {1, 3, {1, 2, 3}},
        {3, 1, {3, 4}},
        {2, 99, {2, 3, 4}},
        {0, 0, {0}},
        {4, 4, {4}},
        {5, 6, {}},
        {9, 2, {}},
    };
    for (const auto& c : cases) {
        QComboBoxEx combo;
        for (int i = 0; i < 5; ++i)
            combo.addItem(QString::number(i));
        disableComboRange(&combo, c.first, c.last);
        EXPECT_EQ(disabledItems(combo), c.disabled) << c.first << ".." << c.last;
        enableAllItems(&combo);
        EXPECT_TRUE(disabledItems(combo).empty());
    }
    // With no items, even 0 to 0 is out of range, and the call must not add any.
    QComboBoxEx empty;
    disableComboRange(&empty, 0, 0);
    EXPECT_EQ(empty.count(), 0);
}

// Greying is driven by the data under Qt::UserRole + 10. The integer 1 counts as true, while false
// and a missing value (item 3) leave the item available.
TEST(DolbyCombo, ItemModelGreysOnlyItemsMarkedTrue)
{
    QComboBoxEx combo;
    EXPECT_EQ(combo.objectName(), QStringLiteral("QComboBoxExClass"));
    EXPECT_NE(qobject_cast<ExItemModel*>(combo.model()), nullptr);
    for (int i = 0; i < 4; ++i)
        combo.addItem(QString::number(i));
    combo.setItemData(0, QVariant(true), Qt::UserRole + 10);
    combo.setItemData(1, QVariant(false), Qt::UserRole + 10);
    combo.setItemData(2, QVariant(1), Qt::UserRole + 10);
    EXPECT_EQ(disabledItems(combo), (std::vector<int>{0, 2}));
    // Greying blocks the user's choice, not the program's: setCurrentIndex still reaches a greyed
    // item.
    combo.setCurrentIndex(0);
    EXPECT_EQ(combo.currentIndex(), 0);
}

// Checks the table in both directions: from item to text, acmod, lfeon and rows, and from acmod
// and lfeon back to the item. The number that opens each text is the channel count, LFE included.
// The texts name L, C, R, but the rows are ordered L, R, C.
TEST(DolbyConfigurations, TableTextsCodesAndRows)
{
    struct {
        const char* text;
        int acmod;
        int lfeon;
        QStringList rows;
    } table[] = {
        {"1 = 1/0 (C)", 1, 0, {"C"}},
        {"2 = 2/0 (L, R)", 2, 0, {"L", "R"}},
        {"3 = 3/0 (L, C, R)", 3, 0, {"L", "R", "C"}},
        {"4 = 3/0 + LFE", 3, 1, {"L", "R", "C", "LFE"}},
        {"3 = 2/1 (L, R, Ls)", 4, 0, {"L", "R", "Ls"}},
        {"4 = 2/1 + LFE", 4, 1, {"L", "R", "Ls", "LFE"}},
        {"4 = 3/1 (L, C, R, Ls)", 5, 0, {"L", "R", "C", "Ls"}},
        {"5 = 3/1 + LFE", 5, 1, {"L", "R", "C", "Ls", "LFE"}},
        {"4 = 2/2 (L, R, Ls, Rs)", 6, 0, {"L", "R", "Ls", "Rs"}},
        {"5 = 2/2 + LFE", 6, 1, {"L", "R", "Ls", "Rs", "LFE"}},
        {"5 = 3/2 (L, C, R, Ls, Rs)", 7, 0, {"L", "R", "C", "Ls", "Rs"}},
        {"6 = 3/2 + LFE", 7, 1, {"L", "R", "C", "Ls", "Rs", "LFE"}},
    };
    QComboBoxEx combo;
    fillChannelConfigurations(&combo);
    ASSERT_EQ(combo.count(), 12);
    for (int item = 0; item < 12; ++item) {
        const auto& row = table[item];
        EXPECT_EQ(combo.itemText(item), QString::fromLatin1(row.text));
        EXPECT_EQ(acmodOfConfiguration(item), row.acmod);
        EXPECT_EQ(lfeonOfConfiguration(item), row.lfeon);
        EXPECT_EQ(outputRowNamesOfConfiguration(item), row.rows) << item;
        EXPECT_EQ(outputRowNames(row.acmod, row.lfeon), row.rows) << item;
        EXPECT_EQ(configurationItem(row.acmod, row.lfeon), item);
        combo.setCurrentIndex(item);
        // Starts at 0, which no table row uses, so a call that wrote nothing would be noticed.
        uint8_t acmod = 0;
        acmodFromConfiguration(&combo, &acmod);
        EXPECT_EQ(acmod, row.acmod);
    }
    // acmod 1 and 2 never get an LFE row; any LFE flag counts from acmod 3 up.
    EXPECT_EQ(outputRowNames(2, 1), (QStringList{"L", "R"}));
    // Row names take any nonzero flag as LFE, here 7. Selecting a configuration is stricter, as
    // the next test shows with a flag of 2.
    EXPECT_EQ(outputRowNames(4, 7), (QStringList{"L", "R", "Ls", "LFE"}));
    EXPECT_TRUE(outputRowNames(0, 0).isEmpty());
    EXPECT_TRUE(outputRowNames(8, 1).isEmpty());
    EXPECT_TRUE(outputRowNamesOfConfiguration(-1).isEmpty());
    EXPECT_TRUE(outputRowNamesOfConfiguration(12).isEmpty());
    // Items outside the table give an acmod of -1 but an lfeon of 0, so the lfeon alone does not
    // reveal a bad item.
    EXPECT_EQ(acmodOfConfiguration(12), -1);
    EXPECT_EQ(lfeonOfConfiguration(-1), 0);

    // Without a current item the output variable keeps its former value, so callers must set it
    // beforehand.
    combo.setCurrentIndex(-1);
    uint8_t kept = 5;
    acmodFromConfiguration(&combo, &kept);
    EXPECT_EQ(kept, 5);
}

// For acmod 1 the LFE flag is ignored, even at 9, and 2 with the flag set still selects plain 2/0.
// From acmod 3 up, 0 and 1 pick one of two neighbouring items, while larger flags match nothing.
TEST(DolbyConfigurations, SelectionByCodingModeAndLfe)
{
    struct {
        int acmod;
        int lfeon;
        int selected;
    } cases[] = {
        {1, 0, 0},
        {1, 1, 0},
        {1, 9, 0},
        {2, 0, 1},
        {2, 1, 1},
        {3, 0, 2},
        {3, 1, 3},
        {4, 0, 4},
        {4, 1, 5},
        {5, 1, 7},
        {6, 0, 8},
        {7, 0, 10},
        {7, 1, 11},
        // Left alone: the previous item (6) stays.
        {0, 0, 6},
        {8, 0, 6},
        {3, 2, 6},
        {7, 255, 6},
    };
    for (const auto& c : cases) {
        QComboBoxEx combo;
        fillChannelConfigurations(&combo);
        // Item 6 is not the target of any valid case, so ending there means that the call left the
        // selection alone.
        combo.setCurrentIndex(6);
        selectChannelConfiguration(&combo, uint8_t(c.acmod), uint8_t(c.lfeon));
        EXPECT_EQ(combo.currentIndex(), c.selected) << c.acmod << "/" << c.lfeon;
    }
}

TEST(DolbyRouting, ListAndAvailability)
{
    QComboBoxEx combo;
    fillRoutingPresets(&combo, "DdppEncDlgClass");
    ASSERT_EQ(combo.count(), 8);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Default"));
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Custom"));
    EXPECT_EQ(combo.itemText(7), QStringLiteral("Preset 6: C, L, R, Ls, Rs, LFE"));

    // Items 2 to 7 are the six presets. Custom, item 1, stays available in every case below.
    const std::vector<int> presets{2, 3, 4, 5, 6, 7};
    struct {
        int acmod;
        int lfeon;
        std::vector<int> disabled;
    } onLoad[] = {
        {1, 0, presets},
        {2, 0, presets},
        {6, 1, presets},
        {7, 0, presets},
        {7, 1, {}},
        {0, 0, {}},
        {8, 0, {}},
        {7, 2, {}},
    };
    for (const auto& c : onLoad) {
        updateRoutingAvailabilityForAcmod(&combo, uint8_t(c.acmod), uint8_t(c.lfeon));
        EXPECT_EQ(disabledItems(combo), c.disabled) << c.acmod << "/" << c.lfeon;
    }
    struct {
        int inputs;
        int rows;
        int item;
        std::vector<int> disabled;
    } onChange[] = {
        {6, 6, 11, {}},
        {6, 5, 10, {0, 2, 3, 4, 5, 6, 7}},
        {2, 2, 1, presets},
        {5, 6, 11, {0, 2, 3, 4, 5, 6, 7}},
        {1, 1, 0, presets},
    };
    for (const auto& c : onChange) {
        updateRoutingAvailability(&combo, c.inputs, c.rows, c.item);
        EXPECT_EQ(disabledItems(combo), c.disabled) << c.inputs << " " << c.rows << " " << c.item;
    }
}

TEST(DolbyRouting, DefaultAssignmentTable)
{
    // The outer index is rows - 1 and the inner one inputs - 1; each digit is the input for one
    // output row. Five rows from four inputs give "12134": L=1, R=2, C=1, Ls=3, Rs=4. Surplus
    // inputs stay unused, so two rows read "12" from two inputs upwards. Six by six gives
    // "123564", which puts input 4 on LFE, the last row.
    const char* table[6][6] = {
        {"1", "1", "1", "1", "1", "1"},
        {"11", "12", "12", "12", "12", "12"},
        {"111", "121", "123", "123", "123", "123"},
        {"1111", "1212", "1231", "1234", "1234", "1234"},
        {"11111", "12112", "12312", "12134", "12345", "12345"},
        {"111111", "121121", "123123", "123444", "123453", "123564"},
    };
    for (int rows = 1; rows <= 6; ++rows) {
        for (int inputs = 1; inputs <= 6; ++inputs) {
            std::string got;
            for (int n : defaultAssignment(rows, inputs))
                got += char('0' + n);
            EXPECT_EQ(got, table[rows - 1][inputs - 1]) << rows << " rows, " << inputs << " inputs";
        }
    }
    // A count of 0 or 7 on either side yields an empty assignment instead of a clipped one.
    for (auto [rows, inputs] : {std::pair{0, 2}, {7, 2}, {2, 0}, {2, 7}})
        EXPECT_TRUE(defaultAssignment(rows, inputs).empty());
}

// The argument is the position in the routing list, so preset 1 is item 2; Default, Custom and
// item 8 give an empty result. A preset's text names the channel each input carries, while the
// result lists the input for each row. Preset 6, "C, L, R, Ls, Rs, LFE", has C on input 1, so rows
// L, R, C get 2, 3, 1.
TEST(DolbyRouting, PresetAssignments)
{
    const std::vector<int> expected[6] = {
        {1, 2, 5, 3, 4, 6},
        {1, 3, 2, 4, 5, 6},
        {1, 5, 3, 2, 4, 6},
        {1, 2, 3, 5, 6, 4},
        {1, 4, 2, 5, 3, 6},
        {2, 3, 1, 4, 5, 6},
    };
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ(presetAssignment(p + 2), expected[p]) << "preset " << p + 1;
    EXPECT_TRUE(presetAssignment(0).empty());
    EXPECT_TRUE(presetAssignment(1).empty());
    EXPECT_TRUE(presetAssignment(8).empty());
    // Six rows from six inputs by default route like preset 4.
    EXPECT_EQ(defaultAssignment(6, 6), presetAssignment(5));
}

// The second argument is the default level, and the suffix appears when the two are equal. The
// same rule serves negative and positive levels.
TEST(DolbyLevels, LabelTexts)
{
    EXPECT_EQ(levelLabelText(-27, -27), QStringLiteral("-27 dB (default)"));
    EXPECT_EQ(levelLabelText(-31, -27), QStringLiteral("-31 dB"));
    EXPECT_EQ(levelLabelText(105, 105), QStringLiteral("105 dB (default)"));
    EXPECT_EQ(levelLabelText(80, 105), QStringLiteral("80 dB"));
}

// These indexes are the slots of a channel map, so C is 1 and R is 2 although the lists show R
// before C. Names must match exactly and in case; anything else gives -1, which must not be used
// as a slot.
TEST(DolbyChannels, IndexInTheCodingOrder)
{
    struct {
        const char* name;
        int index;
    } cases[] = {{"L", 0}, {"C", 1}, {"R", 2}, {"Ls", 3}, {"Rs", 4}, {"LFE", 5}, {"l", -1}, {"", -1}, {"LF", -1}, {"Input channel 1", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(channelIndex(QString::fromLatin1(c.name)), c.index) << c.name;
}
