// DdpEncDlg: how a 75-byte block is shown, what the controls enable, and what comes back.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QSlider>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

#include "ddp_test_helpers.h"
#include "ddpencdlg.h"
#include "dolbyrouting.h"
#include "dolbyrules.h"
#include "qcomboboxex.h"
#include "ui_ddpencdlg.h"

using namespace ddptest;

namespace {

// Loads a block into a fresh dialog and reads it back with no control touched, so any difference
// from the input is the dialog's own doing. Tests compare the result with bytes(in) for blocks
// that must survive, or with a block edited to hold the replacement codes.
Block roundTrip(const ddpro_a_settings& in)
{
    DdpEncDlg dlg;
    dlg.setSettings(&in);
    Block out;
    // Filled with a marker first: a byte that getSettings leaves unwritten stays 0xEE and breaks
    // the comparison, instead of matching by chance. The dialog therefore has to return all 75
    // bytes, including those that have no control.
    out.fill(0xEE);
    dlg.getSettings(out.data());
    return out;
}

// The block is taken by value, so the caller's copy is unchanged. Only the two coding fields are
// replaced: inputChannels and channelMap keep their old values, and a test that compares whole
// blocks has to set those to suit the new configuration itself.
ddpro_a_settings withConfiguration(ddpro_a_settings s, int acmod, int lfeon)
{
    s.acmod = uint8_t(acmod);
    s.lfeon = uint8_t(lfeon);
    return s;
}

// An item can be disabled while its combo box is enabled, so the flag is read from the model. This
// matters because setCurrentIndex in code still selects a disabled item; only a user is held back
// by the flag.
bool selectable(const QComboBox* combo, int item)
{
    return combo->model()->flags(combo->model()->index(item, 0)) & Qt::ItemIsEnabled;
}

// Gives the kbit/s stored as item data, not the displayed text, in list order. A comparison with
// ac3RatesFrom thus checks the order of the list as well as which rates are enabled.
std::vector<int> selectableRates(const QComboBox* combo)
{
    std::vector<int> rates;
    for (int i = 0; i < combo->count(); ++i) {
        if (selectable(combo, i))
            rates.push_back(combo->itemData(i).toInt());
    }
    return rates;
}

// The AC-3 rates from `lowest` kbit/s up.
std::vector<int> ac3RatesFrom(int lowest)
{
    std::vector<int> rates;
    // The fixed floor of 56 applies whatever `lowest` is, so AC-3's 32, 40 and 48 kbit/s are not
    // expected even for mono. With `lowest` at 128 the result starts at 128.
    for (int kbps : kxb_ac3_kbps) {
        if (kbps >= 56 && kbps >= lowest)
            rates.push_back(kbps);
    }
    return rates;
}

// Reads the input list from the top, one number per output row. The numbers are parsed from the
// item texts by the routing object, so this checks what the user sees and not the stored map. Its
// rows run L, R, C, unlike the channelMap order that mapOf returns.
std::vector<int> inputRows(DdpEncDlg& dlg)
{
    std::vector<int> v;
    QListWidget* in = dlg.form()->listInChannels;
    for (int i = 0; i < in->count(); ++i)
        v.push_back(dlg.routing().inputNumber(in->item(i)->text()));
    return v;
}

// The stored order is L, C, R, Ls, Rs, LFE, with 0 for an output that has no input. List rows 1,
// 2, 3 for L, R, C therefore appear here as 1, 3, 2.
std::vector<int> mapOf(const ddpro_a_settings& s)
{
    return std::vector<int>(s.channelMap, s.channelMap + 6);
}

// One character per channel-dependent control, '1' where enabled, in the order: LFE
// low-pass, 90 degree, 3 dB, Dolby Headphone, Dolby Surround mode, centre Lt/Rt, centre
// Lo/Ro, surround Lt/Rt, surround Lo/Ro, downmix, Surround EX, A/D converter.
std::string enabledControls(DdpEncDlg& dlg)
{
    Ui::DdpEncDlgClass* ui = dlg.form();
    // The position in this array is the position in the mask strings, so adding or moving a
    // control means editing each string the tests compare with. isEnabled() gives the effective
    // state: a control inside a disabled parent also counts as '0'.
    const QWidget* controls[] = {ui->checkLowpass, ui->checkBox90Degree,
                                 ui->checkBox3dBAtt, ui->comboBoxHead,
                                 ui->comboBoxSurroundMode, ui->comboBoxCenterT,
                                 ui->comboBoxCenterO, ui->comboBoxSurroundT,
                                 ui->comboBoxSurroundO, ui->comboBoxStereoDownmix,
                                 ui->comboBoxSurroundEX, ui->comboBoxAD};
    std::string s;
    for (const QWidget* w : controls)
        s += w->isEnabled() ? '1' : '0';
    return s;
}

} // namespace

// The block travels as raw bytes, so a field that moves would change the meaning of stored
// settings without any compile error. The offsets are not contiguous: the six map entries that
// mapOf reads occupy 6 to 11, and the next listed field is at 13.
TEST(DdpBlock, FieldOffsets)
{
    // Size and alignment are checked at compile time. An alignment of 1 means that the compiler
    // inserts no padding and that the struct may be laid over a byte buffer at any address.
    static_assert(sizeof(ddpro_a_settings) == 75);
    static_assert(alignof(ddpro_a_settings) == 1);
    const struct {
        const char* field;
        size_t offset;
        size_t expected;
    } table[] = {
        {"acmod", offsetof(ddpro_a_settings, acmod), 0},
        {"bitrateIndex", offsetof(ddpro_a_settings, bitrateIndex), 1},
        {"lfeon", offsetof(ddpro_a_settings, lfeon), 2},
        {"lfeLowpass", offsetof(ddpro_a_settings, lfeLowpass), 3},
        {"inputChannels", offsetof(ddpro_a_settings, inputChannels), 4},
        {"routing", offsetof(ddpro_a_settings, routing), 5},
        {"channelMap", offsetof(ddpro_a_settings, channelMap), 6},
        {"dialnorm", offsetof(ddpro_a_settings, dialnorm), 13},
        {"dcFilter", offsetof(ddpro_a_settings, dcFilter), 14},
        {"lineModeProfile", offsetof(ddpro_a_settings, lineModeProfile), 15},
        {"rfModeProfile", offsetof(ddpro_a_settings, rfModeProfile), 16},
        {"deemphasis", offsetof(ddpro_a_settings, deemphasis), 19},
        {"fscod", offsetof(ddpro_a_settings, fscod), 20},
        {"bandwidthFilter", offsetof(ddpro_a_settings, bandwidthFilter), 21},
        {"phaseShift90", offsetof(ddpro_a_settings, phaseShift90), 22},
        {"surroundAttenuation", offsetof(ddpro_a_settings, surroundAttenuation), 23},
        {"extendedBsi", offsetof(ddpro_a_settings, extendedBsi), 24},
        {"dmixmod", offsetof(ddpro_a_settings, dmixmod), 25},
        {"ltrtcmixlev", offsetof(ddpro_a_settings, ltrtcmixlev), 26},
        {"ltrtsurmixlev", offsetof(ddpro_a_settings, ltrtsurmixlev), 27},
        {"lorocmixlev", offsetof(ddpro_a_settings, lorocmixlev), 28},
        {"lorosurmixlev", offsetof(ddpro_a_settings, lorosurmixlev), 29},
        {"dsurexmod", offsetof(ddpro_a_settings, dsurexmod), 30},
        {"dheadphonmod", offsetof(ddpro_a_settings, dheadphonmod), 31},
        {"adconvtyp", offsetof(ddpro_a_settings, adconvtyp), 32},
        {"copyrightb", offsetof(ddpro_a_settings, copyrightb), 33},
        {"origbs", offsetof(ddpro_a_settings, origbs), 34},
        {"bsmod", offsetof(ddpro_a_settings, bsmod), 35},
        {"audprodie", offsetof(ddpro_a_settings, audprodie), 36},
        {"mixlevel", offsetof(ddpro_a_settings, mixlevel), 37},
        {"roomtyp", offsetof(ddpro_a_settings, roomtyp), 38},
        {"dsurmod", offsetof(ddpro_a_settings, dsurmod), 41},
    };
    for (const auto& f : table)
        EXPECT_EQ(f.offset, f.expected) << f.field;
}

// No block is loaded here, so these are the states the form itself sets. The tests that call
// setSettings check what loading changes.
TEST(DdpDialog, FormTextsListsAndRanges)
{
    DdpEncDlg dlg;
    Ui::DdpEncDlgClass* ui = dlg.form();
    EXPECT_EQ(dlg.objectName(), QStringLiteral("DdpEncDlgClass"));
    EXPECT_EQ(dlg.windowTitle(),
              QStringLiteral("Dolby Digital Professional Audio Encoder - Advanced Settings"));
    EXPECT_EQ(dlg.size(), QSize(486, 567));
    EXPECT_EQ(ui->tabThe->currentIndex(), 0);
    EXPECT_EQ(ui->tabThe->tabText(0), QStringLiteral("Preprocessing"));
    EXPECT_EQ(ui->tabThe->tabText(1), QStringLiteral("Bitstream info"));
    EXPECT_EQ(ui->tabThe->tabText(2), QStringLiteral("Mixing"));
    // The texts as the form has them, trailing blanks and spelling included.
    EXPECT_EQ(ui->label->text(), QStringLiteral("Dialog normalization "));
    EXPECT_EQ(ui->label_13->text(), QStringLiteral("A/D converter "));
    EXPECT_EQ(ui->label_6->text(), QStringLiteral("Prefered downmix"));
    EXPECT_EQ(ui->groupBox_3->title(), QStringLiteral("Dynamic ramge compression"));
    EXPECT_EQ(ui->comboBoxBitstreamMode->itemText(2), QStringLiteral("Visualy impaired"));
    EXPECT_EQ(ui->checkBoxPIEnable->text(), QStringLiteral("Mixing level\nRoom type"));
    EXPECT_EQ(ui->checkExtendedBitstream->text(), QStringLiteral("Extended bitstream parameters"));
    EXPECT_EQ(itemTexts(ui->comboBoxStereoDownmix), (std::vector<std::string>{"None", "Lt/Rt", "Lo/Ro"}));
    EXPECT_EQ(itemTexts(ui->comboBoxSurroundO),
              (std::vector<std::string>{"- 1.5 dB", "- 3.0 dB", "- 4.5 dB", "- 6.0 dB", "-inf dB"}));
    EXPECT_EQ(ui->comboBoxCenterO->count(), 8);
    EXPECT_EQ(ui->comboBoxRoom->count(), 3);
    // The level labels still hold the form's placeholder, because a text with a number only
    // appears once a block has been loaded or a slider has moved.
    EXPECT_EQ(ui->labelDialnorm->text(), QStringLiteral("TextLabel"));
    EXPECT_EQ(ui->labelMix->text(), QStringLiteral("TextLabel"));
    for (const QSlider* s : {ui->slideDialnorm, ui->slideMix})
        EXPECT_EQ(s->pageStep(), 5);
    // This slider holds the negated dialnorm field, so stored values 1 to 31 become -1 to -31. The
    // mixing slider holds the stored value plus 80, so 0 to 31 becomes 80 to 111.
    EXPECT_EQ(ui->slideDialnorm->minimum(), -31);
    EXPECT_EQ(ui->slideDialnorm->maximum(), -1);
    EXPECT_EQ(ui->slideMix->minimum(), 80);
    EXPECT_EQ(ui->slideMix->maximum(), 111);
    EXPECT_FALSE(ui->listInChannels->isEnabled());
    EXPECT_FALSE(ui->listOutChannels->isEnabled());
    // With this policy Qt emits customContextMenuRequested instead of handling the menu itself,
    // which leaves it to the dialog to show the connect menu.
    EXPECT_EQ(ui->listOutChannels->contextMenuPolicy(), Qt::CustomContextMenu);
    // The form must create the extended combo class for these three lists. The cast gives null for
    // a plain QComboBox, so the check fails if the form is changed back to the standard widget.
    for (QComboBox* c : {ui->comboOutSetup, ui->comboOutChannelRouting, ui->comboBitrate})
        EXPECT_NE(qobject_cast<QComboBoxEx*>(c), nullptr) << c->objectName().toStdString();
    // What the Plus dialog has and this one has not.
    for (const char* absent : {"comboType", "checkBox2xSampleRate", "comboBoxLineCompression2",
                               "comboBoxRFCompression2", "comboBox_3", "comboBox_4"})
        EXPECT_EQ(dlg.findChild<QWidget*>(QString::fromLatin1(absent)), nullptr) << absent;
}

TEST(DdpDialog, OpensOnTheStoredConfigurationRateAndRouting)
{
    DdpEncDlg dlg;
    dlg.setSettings(baseBlock().data());
    Ui::DdpEncDlgClass* ui = dlg.form();
    EXPECT_EQ(ui->comboOutSetup->currentText(), QStringLiteral("6 = 3/2 + LFE"));
    // Item data carries the rate as a whole number of kbit/s, while the text shows three decimals.
    // Code that looks up a rate has to use the data.
    EXPECT_EQ(ui->comboBitrate->currentData().toInt(), 448);
    EXPECT_EQ(ui->comboBitrate->currentText(), QStringLiteral("448.000"));
    EXPECT_EQ(ui->comboOutChannelRouting->currentText(), QStringLiteral("Default"));
    EXPECT_FALSE(ui->listOutChannels->isEnabled());
    // The default routing for six inputs goes by speaker and not by row number. The rows are L, R,
    // C, Ls, Rs, LFE, so the surrounds take inputs 5 and 6 and the last row takes input 4.
    EXPECT_EQ(inputRows(dlg), (std::vector<int>{1, 2, 3, 5, 6, 4}));
    EXPECT_EQ(ui->lineEditSampleRate->text(), QStringLiteral("44100"));
    EXPECT_EQ(ui->lineEditInputChs->text(), QStringLiteral("6"));
    // The surround lists start at code 3, so the item is the code minus 3: code 4 gives item 1, "-
    // 3.0 dB".
    EXPECT_EQ(ui->comboBoxSurroundT->currentIndex(), 1); // code 4
    EXPECT_TRUE(ui->groupBoxPIE->isEnabled());
    // The connect menu has one action per input channel of the block, six here. The custom routing
    // test loads four inputs and finds four actions.
    EXPECT_EQ(dlg.routing().connectMenu()->actions().size(), 6);
}

// Indices 3 to 18 stand for 56 to 640 kbit/s and return unchanged. Any tested index outside that
// range shows 384 and is stored as 14, so opening such a block and pressing OK does change it.
TEST(DdpDialog, RateIndexComesBackAsStoredOrAs384)
{
    // Index: what the list shows and what OK stores.
    const struct {
        int index;
        int kbps;
        int stored;
    } cases[] = {
        {3, 56, 3},
        {4, 64, 4},
        {5, 80, 5},
        {6, 96, 6},
        {7, 112, 7},
        {8, 128, 8},
        {9, 160, 9},
        {10, 192, 10},
        {11, 224, 11},
        {12, 256, 12},
        {13, 320, 13},
        {14, 384, 14},
        {15, 448, 15},
        {16, 512, 16},
        {17, 576, 17},
        {18, 640, 18},
        {0, 384, 14},
        {1, 384, 14},
        {2, 384, 14},
        {19, 384, 14},
        {255, 384, 14},
    };
    for (const auto& c : cases) {
        ddpro_a_settings in = withConfiguration(baseFields(), 1, 0); // no minimum rate
        in.bitrateIndex = uint8_t(c.index);
        DdpEncDlg dlg;
        dlg.setSettings(&in);
        EXPECT_EQ(dlg.form()->comboBitrate->currentData().toInt(), c.kbps) << c.index;
        ddpro_a_settings out;
        dlg.getSettings(&out);
        EXPECT_EQ(out.bitrateIndex, c.stored) << c.index;
    }
    // A rate that AC-3 does not define, picked past the availability rule, stores 384.
    DdpEncDlg dlg;
    dlg.setSettings(baseBlock().data());
    // setCurrentIndex can select a disabled item, which a user cannot do. The conversion to an
    // index therefore needs its own fallback and cannot rely on the list having disabled the rate.
    for (int kbps : {72, 48, 704}) {
        dlg.form()->comboBitrate->setCurrentIndex(dlg.form()->comboBitrate->findData(kbps));
        EXPECT_EQ(dlg.bitrateToRateIndex(), 14) << kbps;
    }
    // With no current item the item data is invalid, and the conversion must still give the index
    // of 384 and not a value taken from an empty variant.
    dlg.form()->comboBitrate->setCurrentIndex(-1);
    EXPECT_EQ(dlg.bitrateToRateIndex(), 14);
}

// The lowest rate grows with the number of full-bandwidth channels, and the LFE channel does not
// raise it: 3/2 and 3/2 + LFE both start at 192. Loading and changing are tested apart because
// loading keeps the stored rate, while a change replaces it with the default.
TEST(DdpDialog, RatesOfferedByChannelConfiguration)
{
    // Configuration item, its lowest rate, and the rate a change to it selects.
    const struct {
        int item;
        int lowest;
        int defaultKbps;
        int defaultIndex;
    } cases[] = {
        {0, 56, 256, 12},
        {1, 96, 256, 12},
        {2, 128, 448, 15},
        {3, 128, 448, 15},
        {4, 128, 448, 15},
        {5, 128, 448, 15},
        {6, 160, 448, 15},
        {7, 160, 448, 15},
        {8, 160, 448, 15},
        {9, 160, 448, 15},
        {10, 192, 448, 15},
        {11, 192, 448, 15},
    };
    for (const auto& c : cases) {
        // Loaded with that configuration: the stored rate stays.
        const int acmod = kxdolby::acmodOfConfiguration(c.item);
        ddpro_a_settings in = withConfiguration(baseFields(), acmod, kxdolby::lfeonOfConfiguration(c.item));
        // Index 18, 640 kbit/s, is offered by each configuration and is the default of none. If
        // loading wrongly applied a default, 256 or 448 would show up here.
        in.bitrateIndex = 18;
        DdpEncDlg loaded;
        loaded.setSettings(&in);
        // Later checks mean nothing if acmod and lfeon did not lead back to the same list item, so
        // a mismatch ends the test.
        ASSERT_EQ(loaded.form()->comboOutSetup->currentIndex(), c.item);
        EXPECT_EQ(selectableRates(loaded.form()->comboBitrate), ac3RatesFrom(c.lowest)) << c.item;
        EXPECT_EQ(loaded.form()->comboBitrate->currentData().toInt(), 640) << c.item;

        // Chosen in the dialog: the default rate, and the same availability.
        ddpro_a_settings other = withConfiguration(baseFields(), c.item <= 1 ? 7 : 1, c.item <= 1);
        other.bitrateIndex = 18;
        DdpEncDlg changed;
        changed.setSettings(&other);
        // This has to be a real change, because Qt emits no index signal when the item is already
        // current. Items 0 and 1 therefore start from 3/2 + LFE and the others from mono. For item
        // 5 the dialog opens on item 0 at 640, and the change must bring 448.
        changed.form()->comboOutSetup->setCurrentIndex(c.item);
        EXPECT_EQ(selectableRates(changed.form()->comboBitrate), ac3RatesFrom(c.lowest)) << c.item;
        EXPECT_EQ(changed.form()->comboBitrate->currentData().toInt(), c.defaultKbps) << c.item;
        ddpro_a_settings out;
        changed.getSettings(&out);
        EXPECT_EQ(out.bitrateIndex, c.defaultIndex) << c.item;
        EXPECT_EQ(out.acmod, acmod) << c.item;
        EXPECT_EQ(out.lfeon, kxdolby::lfeonOfConfiguration(c.item)) << c.item;
    }
}

// Compares the enabled state reached by loading a block with the state reached by operating the
// controls. Both ways have to end in the same mask for each of the 12 configurations with the
// switch on and off.
TEST(DdpDialog, ChannelControlsFollowConfigurationAndExtendedSwitch)
{
    // See enabledControls for the order; first with the switch on, then off. The LFE
    // low-pass filter and the surround processing (the first three) are never offered:
    // FFmpeg's encoder cannot apply them.
    const char* expectedOn[12] = {
        "000000000001",
        "000110000001",
        "000001100101",
        "000001100101",
        "000000011101",
        "000000011101",
        "000001111101",
        "000001111101",
        "000000011111",
        "000000011111",
        "000001111111",
        "000001111111",
    };
    // Only 2/0, item 1, keeps something enabled with the switch off: the headphone and Dolby
    // Surround lists, at positions 4 and 5. In the table above it also has the A/D converter at
    // position 12, which depends on the switch alone.
    const char* expectedOff[12] = {
        "000000000000",
        "000110000000",
        "000000000000",
        "000000000000",
        "000000000000",
        "000000000000",
        "000000000000",
        "000000000000",
        "000000000000",
        "000000000000",
        "000000000000",
        "000000000000",
    };
    for (int item = 0; item < 12; ++item) {
        const int acmod = kxdolby::acmodOfConfiguration(item);
        for (int extended : {1, 0}) {
            const char* const want = extended ? expectedOn[item] : expectedOff[item];
            ddpro_a_settings in = withConfiguration(baseFields(), acmod, kxdolby::lfeonOfConfiguration(item));
            in.extendedBsi = uint8_t(extended);
            DdpEncDlg loaded;
            loaded.setSettings(&in);
            EXPECT_EQ(enabledControls(loaded), want) << "loaded " << item << " extended " << extended;

            // The same by the switch, and by choosing the configuration.
            ddpro_a_settings start = baseFields();
            start.extendedBsi = uint8_t(1 - extended);
            DdpEncDlg chosen;
            // Opens with the switch in the opposite state, so that setChecked below really toggles
            // it and its signal fires. The base block is already 3/2 + LFE, so for item 11 only
            // the switch changes anything.
            chosen.setSettings(&start);
            chosen.form()->checkExtendedBitstream->setChecked(extended == 1);
            chosen.form()->comboOutSetup->setCurrentIndex(item);
            EXPECT_EQ(enabledControls(chosen), want) << "chosen " << item << " extended " << extended;
        }
    }
}

// Disabling a control must not clear its field. The user can turn the extended switch off and on
// again without losing the levels, and the block keeps them meanwhile.
TEST(DdpDialog, DisabledControlsKeepTheirValues)
{
    ddpro_a_settings in = baseFields();
    DdpEncDlg dlg;
    dlg.setSettings(&in);
    dlg.form()->checkExtendedBitstream->setChecked(false);
    ASSERT_FALSE(dlg.form()->comboBoxAD->isEnabled());
    ASSERT_FALSE(dlg.form()->comboBoxSurroundEX->isEnabled());
    ddpro_a_settings out;
    dlg.getSettings(&out);
    // Only the switch byte may differ. Comparing all the bytes also catches a disabled list that
    // is written as no selection.
    ddpro_a_settings want = in;
    want.extendedBsi = 0;
    EXPECT_EQ(bytes(out), bytes(want));

    // Turning it on again enables what 3/2 + LFE has (but the filter and surround
    // processing, which are never offered).
    dlg.form()->checkExtendedBitstream->setChecked(true);
    EXPECT_EQ(enabledControls(dlg), "000001111111");
}

TEST(DdpDialog, ProductionInformationSwitchGovernsMixingLevelAndRoom)
{
    // Only the value 1 means on. A stored 2 is read as off, like 0, and is written back as 0,
    // while the mixing level and room type stay in the block.
    for (int stored : {0, 2}) {
        ddpro_a_settings in = baseFields();
        in.audprodie = uint8_t(stored);
        DdpEncDlg dlg;
        dlg.setSettings(&in);
        Ui::DdpEncDlgClass* ui = dlg.form();
        EXPECT_FALSE(ui->checkBoxPIEnable->isChecked()) << stored;
        EXPECT_FALSE(ui->groupBoxPIE->isEnabled()) << stored;
        ddpro_a_settings out;
        dlg.getSettings(&out);
        EXPECT_EQ(out.audprodie, 0) << stored;
        EXPECT_EQ(out.mixlevel, 20) << stored; // still stored while disabled
        EXPECT_EQ(out.roomtyp, 2) << stored;

        // The group must follow the check box in both directions while the dialog is open, not
        // just at load time.
        ui->checkBoxPIEnable->setChecked(true);
        EXPECT_TRUE(ui->groupBoxPIE->isEnabled());
        dlg.getSettings(&out);
        EXPECT_EQ(out.audprodie, 1);
        ui->checkBoxPIEnable->setChecked(false);
        EXPECT_FALSE(ui->groupBoxPIE->isEnabled());
    }
}

// A label is written from the block at load time, while the value stored on OK comes from the
// slider. The two differ only for numbers outside the slider's range. Mixing level 200 shows "280
// dB" (200 + 80), the slider stops at 111, and 31 is stored; dialnorm 40 shows "-40 dB" and is
// stored as 31.
TEST(DdpDialog, LevelLabelsShowTheStoredNumbers)
{
    const struct {
        int dialnorm;
        int mixlevel;
        int dialnormSlider;
        const char* dialnormLabel;
        int mixSlider;
        const char* mixLabel;
        int dialnormStored;
        int mixStored;
    } cases[] = {
        {27, 25, -27, "-27 dB (default)", 105, "105 dB (default)", 27, 25},
        {20, 0, -20, "-20 dB", 80, "80 dB", 20, 0},
        {1, 31, -1, "-1 dB", 111, "111 dB", 1, 31},
        // Outside the sliders: the label keeps the block's number until the slider moves.
        {0, 200, -1, "0 dB", 111, "280 dB", 1, 31},
        {40, 32, -31, "-40 dB", 111, "112 dB", 31, 31},
    };
    for (const auto& c : cases) {
        ddpro_a_settings in = baseFields();
        in.dialnorm = uint8_t(c.dialnorm);
        in.mixlevel = uint8_t(c.mixlevel);
        DdpEncDlg dlg;
        dlg.setSettings(&in);
        Ui::DdpEncDlgClass* ui = dlg.form();
        EXPECT_EQ(ui->slideDialnorm->value(), c.dialnormSlider) << c.dialnorm;
        EXPECT_EQ(ui->labelDialnorm->text(), QString::fromLatin1(c.dialnormLabel)) << c.dialnorm;
        EXPECT_EQ(ui->slideMix->value(), c.mixSlider) << c.mixlevel;
        EXPECT_EQ(ui->labelMix->text(), QString::fromLatin1(c.mixLabel)) << c.mixlevel;
        ddpro_a_settings out;
        dlg.getSettings(&out);
        EXPECT_EQ(out.dialnorm, c.dialnormStored) << c.dialnorm;
        EXPECT_EQ(out.mixlevel, c.mixStored) << c.mixlevel;
    }
    DdpEncDlg dlg;
    dlg.setSettings(baseBlock().data());
    dlg.form()->slideDialnorm->setValue(-27);
    EXPECT_EQ(dlg.form()->labelDialnorm->text(), QStringLiteral("-27 dB (default)"));
    // Once the slider moves, the label follows it, and the "(default)" suffix belongs to 105 only:
    // 110 appears without it.
    dlg.form()->slideMix->setValue(110);
    EXPECT_EQ(dlg.form()->labelMix->text(), QStringLiteral("110 dB"));
}

// Opening and accepting a block must not alter it. This holds only for blocks whose map agrees
// with what the lists would show, since the map is written from the routing and not copied. Each
// variant therefore sets channel count, map and configuration together.
TEST(DdpDialog, UnchangedOkGivesTheSameBlock)
{
    // Blocks with every field inside its range; the channel map is the one the lists show.
    std::vector<std::pair<const char*, ddpro_a_settings>> blocks;
    blocks.emplace_back("5.1 default routing", baseFields());
    ddpro_a_settings stereo = withConfiguration(baseFields(), 2, 0);
    stereo.inputChannels = 2;
    // Routing 1 is Custom, which makes the dialog take the stored map. The map below crosses the
    // channels: L from input 2, R from input 1, and 0 for the centre, which 2/0 does not have.
    stereo.routing = 1;
    const uint8_t swapped[6] = {2, 0, 1, 0, 0, 0};
    std::memcpy(stereo.channelMap, swapped, 6);
    stereo.extendedBsi = 0;
    stereo.audprodie = 0;
    // Index 6 is 96 kbit/s, the lowest rate offered for 2/0, so this also covers the edge of the
    // availability rule. The mono block does the same with index 3, 56 kbit/s.
    stereo.bitrateIndex = 6;
    stereo.fscod = 0;
    blocks.emplace_back("2/0 custom, switches off", stereo);
    ddpro_a_settings mono = withConfiguration(baseFields(), 1, 0);
    mono.inputChannels = 1;
    // Mono is coded as the centre channel, so its only input goes in the second slot of the map
    // and not in the first.
    const uint8_t centre[6] = {0, 1, 0, 0, 0, 0};
    std::memcpy(mono.channelMap, centre, 6);
    mono.bitrateIndex = 3;
    // Code 3 is the first entry of the surround list and so the smallest code that comes back
    // unchanged.
    mono.ltrtsurmixlev = 3;
    mono.fscod = 2;
    blocks.emplace_back("1/0", mono);
    ddpro_a_settings five = withConfiguration(baseFields(), 7, 0);
    five.inputChannels = 5;
    // With five inputs there is no LFE input between the fronts and the surrounds, so Ls and Rs
    // take 4 and 5 where the six-input default has 5 and 6. The LFE slot is 0.
    const uint8_t fiveMap[6] = {1, 3, 2, 4, 5, 0};
    std::memcpy(five.channelMap, fiveMap, 6);
    five.bsmod = 0;
    five.dmixmod = 0;
    five.lfeLowpass = 0;
    five.copyrightb = 1;
    five.deemphasis = 1;
    five.phaseShift90 = 1;
    blocks.emplace_back("3/2 five inputs", five);
    for (const auto& [what, in] : blocks)
        EXPECT_EQ(roundTrip(in), bytes(in)) << what;
}

// A code with no list item leaves the list at index -1, and -1 in an unsigned byte is 255. The
// surround levels are the exception and become 6, the code for -6 dB. Unknown flag values become
// 0, and fields that are only displayed, such as fscod, return as they came.
TEST(DdpDialog, CodesOutsideTheirListsAreWrittenBackAsNoSelection)
{
    const struct {
        const char* what;
        // `stored` edits the block that goes in and `expected` edits a second copy of the base
        // block. Each starts from baseFields(), so a byte that `expected` does not mention must
        // come back with its base value.
        std::function<void(ddpro_a_settings&)> stored;
        std::function<void(ddpro_a_settings&)> expected;
    } cases[] = {
        {"bsmod 9", [](auto& s) { s.bsmod = 9; }, [](auto& s) { s.bsmod = 255; }},
        // A surround level outside the list shows (and so keeps) the -6 dB it is written as.
        {"ltrtsurmixlev 1", [](auto& s) { s.ltrtsurmixlev = 1; }, [](auto& s) { s.ltrtsurmixlev = 6; }},
        {"lorosurmixlev 8", [](auto& s) { s.lorosurmixlev = 8; }, [](auto& s) { s.lorosurmixlev = 6; }},
        {"dmixmod 3 (no Pro Logic II here)", [](auto& s) { s.dmixmod = 3; }, [](auto& s) { s.dmixmod = 255; }},
        {"ltrtcmixlev 8", [](auto& s) { s.ltrtcmixlev = 8; }, [](auto& s) { s.ltrtcmixlev = 255; }},
        {"room, headphone, surround, EX 3",
         [](auto& s) { s.roomtyp = 3; s.dheadphonmod = 3; s.dsurmod = 3; s.dsurexmod = 3; },
         [](auto& s) { s.roomtyp = 255; s.dheadphonmod = 255; s.dsurmod = 255; s.dsurexmod = 255; }},
        {"adconvtyp 2, profiles 6",
         [](auto& s) { s.adconvtyp = 2; s.lineModeProfile = 6; s.rfModeProfile = 200; },
         [](auto& s) { s.adconvtyp = 255; s.lineModeProfile = 255; s.rfModeProfile = 255; }},
        {"routing 9", [](auto& s) { s.routing = 9; },
         [](auto& s) { s.routing = 255; std::memset(s.channelMap, 0, 6); }},
        {"flag bytes other than 1 read off",
         [](auto& s) { s.dcFilter = 2; s.origbs = 255; s.extendedBsi = 2; s.lfeLowpass = 3; },
         [](auto& s) { s.dcFilter = 0; s.origbs = 0; s.extendedBsi = 0; s.lfeLowpass = 0; }},
        {"acmod 2 with LFE", [](auto& s) { s.acmod = 2; s.lfeon = 1; s.inputChannels = 2; },
         [](auto& s) {
             s.acmod = 2;
             // The list has no 2/0 entry with LFE, so the flag is dropped while acmod stays. Two
             // inputs then map straight to L and R, which leaves 1, 0, 2 in the stored order.
             s.lfeon = 0;
             s.inputChannels = 2;
             const uint8_t map[6] = {1, 0, 2, 0, 0, 0};
             std::memcpy(s.channelMap, map, 6);
         }},
        {"acmod 0 (dual mono)", [](auto& s) { s.acmod = 0; s.lfeon = 0; },
         [](auto& s) { s.acmod = 1; s.lfeon = 0; std::memset(s.channelMap, 0, 6); }},
        {"shown-only fields kept", [](auto& s) { s.fscod = 7; s.inputChannels = 6; },
         [](auto& s) { s.fscod = 7; }},
    };
    for (const auto& c : cases) {
        ddpro_a_settings in = baseFields();
        c.stored(in);
        ddpro_a_settings want = baseFields();
        c.expected(want);
        EXPECT_EQ(roundTrip(in), bytes(want)) << c.what;
    }
    // What these look like: no current item (the surround level: the -6 dB written), an
    // empty sample rate.
    ddpro_a_settings in = baseFields();
    in.bsmod = 9;
    in.ltrtsurmixlev = 1;
    in.fscod = 3;
    in.routing = 9;
    DdpEncDlg dlg;
    dlg.setSettings(&in);
    EXPECT_EQ(dlg.form()->comboBoxBitstreamMode->currentIndex(), -1);
    EXPECT_EQ(dlg.form()->comboBoxSurroundT->currentText(), "- 6.0 dB");
    EXPECT_EQ(dlg.form()->comboOutChannelRouting->currentIndex(), -1);
    // An unknown routing gives the dialog no assignment to show, so the input list is empty. This
    // matches the "routing 9" case above, where the map comes back as zeros.
    EXPECT_EQ(dlg.form()->listInChannels->count(), 0);
    EXPECT_TRUE(dlg.form()->lineEditSampleRate->text().isEmpty());
}

TEST(DdpDialog, CustomRoutingThroughTheConnectMenu)
{
    ddpro_a_settings in = baseFields();
    in.inputChannels = 4;
    // Declared outside the scope below, so that only these bytes outlive the first dialog. The
    // second dialog can then restore the routing from the block alone.
    Block saved;
    {
        DdpEncDlg dlg;
        dlg.setSettings(&in);
        Ui::DdpEncDlgClass* ui = dlg.form();
        // These action pointers are used until the end of the scope, so the dialog must not
        // rebuild the menu when the routing mode or the current row changes.
        const QList<QAction*> offered = dlg.routing().connectMenu()->actions();
        ASSERT_EQ(offered.size(), 4);
        EXPECT_EQ(offered[3]->text(), QStringLiteral("Connect to channel 4"));

        ui->comboOutChannelRouting->setCurrentIndex(1); // Custom
        ASSERT_TRUE(ui->listOutChannels->isEnabled());
        // With fewer inputs than outputs, the remaining rows repeat the highest input: rows 4 to 6
        // all show input 4.
        EXPECT_EQ(inputRows(dlg), (std::vector<int>{1, 2, 3, 4, 4, 4}));
        ASSERT_EQ(ui->listOutChannels->item(0)->text(), QStringLiteral("L"));
        ASSERT_EQ(ui->listOutChannels->item(2)->text(), QStringLiteral("C"));
        // An action connects whichever output row is current when it fires, so the row has to be
        // set before each trigger.
        ui->listOutChannels->setCurrentRow(0);
        offered[1]->trigger(); // "Connect to channel 2"
        ui->listOutChannels->setCurrentRow(2);
        // Called directly because no context menu is opened here. It moves the check mark to the
        // input that feeds the current row, which is why it has to follow setCurrentRow.
        ASSERT_TRUE(dlg.routing().prepareConnectMenu());
        EXPECT_TRUE(offered[2]->isChecked()); // C is fed by input 3
        offered[0]->trigger();                // "Connect to channel 1"
        EXPECT_EQ(inputRows(dlg), (std::vector<int>{2, 2, 1, 4, 4, 4}));
        dlg.getSettings(saved.data());
    }
    const ddpro_a_settings out = fields(saved);
    EXPECT_EQ(out.routing, 1);
    // The rows showed L=2, R=2, C=1. Storing swaps the second and third places, hence 2, 1, 2.
    EXPECT_EQ(mapOf(out), (std::vector<int>{2, 1, 2, 4, 4, 4})); // L, C, R, Ls, Rs, LFE

    DdpEncDlg again;
    again.setSettings(saved.data());
    EXPECT_EQ(again.form()->comboOutChannelRouting->currentIndex(), 1);
    EXPECT_EQ(inputRows(again), (std::vector<int>{2, 2, 1, 4, 4, 4}));
}

TEST(DdpDialog, NewConfigurationReroutesTheInputs)
{
    DdpEncDlg dlg;
    dlg.setSettings(baseBlock().data());
    Ui::DdpEncDlgClass* ui = dlg.form();
    // Six inputs into five rows: Custom with the default assignment.
    ui->comboOutSetup->setCurrentIndex(10);
    EXPECT_EQ(ui->comboOutChannelRouting->currentIndex(), 1);
    // Six inputs do not fit five outputs, so Default and the tested preset cannot be chosen and
    // the dialog falls back to Custom. The rows take inputs 1 to 5 and input 6 goes unused.
    EXPECT_FALSE(selectable(ui->comboOutChannelRouting, 0));
    EXPECT_FALSE(selectable(ui->comboOutChannelRouting, 2));
    EXPECT_EQ(inputRows(dlg), (std::vector<int>{1, 2, 3, 4, 5}));
    ddpro_a_settings out;
    dlg.getSettings(&out);
    EXPECT_EQ(out.routing, 1);
    // 3/2 has no LFE row, and its slot in the map must be 0 and not the value left from the
    // six-row layout.
    EXPECT_EQ(mapOf(out), (std::vector<int>{1, 3, 2, 4, 5, 0}));
    // Back to six rows: Default, presets offered again.
    ui->comboOutSetup->setCurrentIndex(11);
    EXPECT_EQ(ui->comboOutChannelRouting->currentIndex(), 0);
    EXPECT_TRUE(selectable(ui->comboOutChannelRouting, 7));
    EXPECT_FALSE(ui->listOutChannels->isEnabled());
}

// The fields FFmpeg's AC-3 encoder cannot write are shown disabled whatever the
// configuration and the extended switch, and keep their bytes.
TEST(DdpDialog, FieldsTheEncoderCannotWriteAreShownDisabled)
{
    for (int item = 0; item < 12; ++item) {
        for (int extended : {0, 1}) {
            ddpro_a_settings in = withConfiguration(baseFields(), kxdolby::acmodOfConfiguration(item),
                                                    kxdolby::lfeonOfConfiguration(item));
            in.extendedBsi = uint8_t(extended);
            // Set to 1 so that showing and storing can be told apart: the boxes below must be
            // unchecked, yet OK must return 1. If OK read these boxes, the three fields would come
            // back as 0.
            in.deemphasis = 1;
            in.lfeLowpass = 1;
            in.surroundAttenuation = 1;
            DdpEncDlg dlg;
            dlg.setSettings(&in);
            Ui::DdpEncDlgClass* ui = dlg.form();
            // These eight controls stay disabled in both loops, so neither the configuration code
            // nor the extended switch may enable them. A new control that the encoder cannot
            // honour belongs in this array.
            const QWidget* unwritten[] = {ui->comboBoxLineCompression, ui->comboBoxRFCompression,
                                          ui->checkBoxDeemphasis, ui->checkDCfilter,
                                          ui->checkBoxBandFIlter, ui->checkLowpass,
                                          ui->checkBox90Degree, ui->checkBox3dBAtt};
            for (const QWidget* w : unwritten)
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " item " << item;
            // The switches show what the stream gets: no filter, no surround processing.
            for (const QCheckBox* box : {ui->checkBoxDeemphasis, ui->checkDCfilter, ui->checkBoxBandFIlter,
                                         ui->checkLowpass, ui->checkBox90Degree, ui->checkBox3dBAtt})
                EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString() << " item " << item;
            ddpro_a_settings out;
            dlg.getSettings(&out);
            // Compared with the input and not with fixed numbers, because the two profile lists,
            // though disabled, still have to hold and return the codes they were loaded with.
            EXPECT_EQ(out.lineModeProfile, in.lineModeProfile);
            EXPECT_EQ(out.rfModeProfile, in.rfModeProfile);
            EXPECT_EQ(out.deemphasis, 1);
            EXPECT_EQ(out.dcFilter, in.dcFilter);
            EXPECT_EQ(out.bandwidthFilter, in.bandwidthFilter);
            EXPECT_EQ(out.lfeLowpass, 1);
            EXPECT_EQ(out.phaseShift90, in.phaseShift90);
            EXPECT_EQ(out.surroundAttenuation, 1);
        }
    }
}
