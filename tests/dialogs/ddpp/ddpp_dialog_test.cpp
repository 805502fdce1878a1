// DdppEncDlg: how a settings block is shown, what the controls enable, and what comes back.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>
#include <QTabWidget>

#include <vector>

#include "ddpp_test_helpers.h"
#include "ddppencdlg.h"
#include "dolbyrouting.h"
#include "dolbyrules.h"
#include "ui_ddppencdlg.h"

using namespace ddpptest;

namespace {

// Loads a block into a new dialog and reads it straight back, as OK without an edit would. The
// output starts as 0xEE bytes, so a byte that getSettings fails to write shows up as a difference
// from the expected block instead of passing as a zero.
Block roundTrip(const Block& in)
{
    DdppEncDlg dlg;
    dlg.setSettings(in.data());
    Block out;
    out.fill(0xEE);
    dlg.getSettings(out.data());
    return out;
}

// Turns the texts of the input list back into input numbers through the routing object. The vector
// follows the rows of the list (L, R, C, then the surrounds and LFE), not the byte order of
// channelMap (L, C, R, then the rest), so the two can't be compared element by element.
std::vector<int> inputRows(DdppEncDlg& dlg)
{
    std::vector<int> v;
    QListWidget* in = dlg.form()->listInChannels;
    for (int i = 0; i < in->count(); ++i)
        v.push_back(dlg.routing().inputNumber(in->item(i)->text()));
    return v;
}

// Asks the combo box's model whether a user could pick the item. A disabled item can still be the
// current one, because setCurrentIndex ignores this flag, so being shown and being selectable are
// tested separately.
bool selectable(QComboBox* combo, int item)
{
    return combo->model()->flags(combo->model()->index(item, 0)) & Qt::ItemIsEnabled;
}

} // namespace

// Pins the binary layout that setSettings and getSettings exchange as raw bytes. Size and
// alignment are checked at compile time, the offsets at run time. An alignment of 1 means there is
// no padding, so the struct can be copied to and from a byte array of the same length.
TEST(DdppBlock, LayoutOfTheSettingsBlock)
{
    static_assert(sizeof(ddplus_a_settings) == 127);
    static_assert(alignof(ddplus_a_settings) == 1);
    // The name is kept beside each offset so that a failure says which field moved. One inserted
    // byte shifts the fields after it, so expect a run of failures that starts at the first wrong
    // field.
    struct {
        const char* field;
        size_t offset;
        size_t expected;
    } table[] = {
        {"outputType", offsetof(ddplus_a_settings, outputType), 0},
        {"acmod", offsetof(ddplus_a_settings, acmod), 1},
        {"bitrate", offsetof(ddplus_a_settings, bitrate), 2},
        {"lfeon", offsetof(ddplus_a_settings, lfeon), 4},
        {"lfeLowpass", offsetof(ddplus_a_settings, lfeLowpass), 5},
        {"inputChannels", offsetof(ddplus_a_settings, inputChannels), 6},
        {"routing", offsetof(ddplus_a_settings, routing), 7},
        {"channelMap", offsetof(ddplus_a_settings, channelMap), 8},
        {"dialnorm", offsetof(ddplus_a_settings, dialnorm), 15},
        {"dcFilter", offsetof(ddplus_a_settings, dcFilter), 16},
        {"lineModeProfile", offsetof(ddplus_a_settings, lineModeProfile), 17},
        {"rfModeProfile", offsetof(ddplus_a_settings, rfModeProfile), 18},
        {"lineModeProfile2", offsetof(ddplus_a_settings, lineModeProfile2), 19},
        {"rfModeProfile2", offsetof(ddplus_a_settings, rfModeProfile2), 20},
        {"deemphasis", offsetof(ddplus_a_settings, deemphasis), 21},
        {"fscod", offsetof(ddplus_a_settings, fscod), 22},
        {"doubleSampleRate", offsetof(ddplus_a_settings, doubleSampleRate), 23},
        {"bandwidthFilter", offsetof(ddplus_a_settings, bandwidthFilter), 24},
        {"phaseShift90", offsetof(ddplus_a_settings, phaseShift90), 25},
        {"surroundAttenuation", offsetof(ddplus_a_settings, surroundAttenuation), 26},
        {"dmixmod", offsetof(ddplus_a_settings, dmixmod), 27},
        {"ltrtcmixlev", offsetof(ddplus_a_settings, ltrtcmixlev), 28},
        {"ltrtsurmixlev", offsetof(ddplus_a_settings, ltrtsurmixlev), 29},
        {"lorocmixlev", offsetof(ddplus_a_settings, lorocmixlev), 30},
        {"lorosurmixlev", offsetof(ddplus_a_settings, lorosurmixlev), 31},
        {"dsurexmod", offsetof(ddplus_a_settings, dsurexmod), 32},
        {"dheadphonmod", offsetof(ddplus_a_settings, dheadphonmod), 33},
        {"adconvtyp", offsetof(ddplus_a_settings, adconvtyp), 34},
        {"copyrightb", offsetof(ddplus_a_settings, copyrightb), 35},
        {"origbs", offsetof(ddplus_a_settings, origbs), 36},
        {"bsmod", offsetof(ddplus_a_settings, bsmod), 37},
        {"mixlevel", offsetof(ddplus_a_settings, mixlevel), 38},
        {"roomtyp", offsetof(ddplus_a_settings, roomtyp), 39},
        {"dsurmod", offsetof(ddplus_a_settings, dsurmod), 40},
        {"reserved_41", offsetof(ddplus_a_settings, reserved_41), 41},
    };
    for (const auto& f : table)
        EXPECT_EQ(f.offset, f.expected) << f.field;
    // bitrate is little-endian.
    Block b{};
    // The low byte comes first: 0x34 at offset 2 and 0x01 at offset 3 read as 0x0134, or 308.
    b[2] = 0x34;
    b[3] = 0x01;
    const uint16_t rate = fields(b).bitrate;
    EXPECT_EQ(rate, 0x134);
}

// Checks the form as built, then loads a block before looking at the list contents and the labels.
// Counts and texts are compared exactly because other tests address list items by position.
TEST(DdppDialog, FormAndFixedLists)
{
    DdppEncDlg dlg;
    Ui::DdppEncDlgClass* ui = dlg.form();
    EXPECT_EQ(dlg.objectName(), QStringLiteral("DdppEncDlgClass"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Dolby Digital Plus Audio Encoder - Advanced Settings"));
    EXPECT_EQ(ui->tabThe->currentIndex(), 0);
    EXPECT_EQ(ui->tabThe->tabText(0), QStringLiteral("Preprocessing"));
    EXPECT_EQ(ui->tabThe->tabText(1), QStringLiteral("Bitstream info"));
    EXPECT_EQ(ui->tabThe->tabText(2), QStringLiteral("Mixing"));
    EXPECT_FALSE(ui->listInChannels->isEnabled());
    EXPECT_FALSE(ui->listOutChannels->isEnabled());
    EXPECT_EQ(ui->listOutChannels->contextMenuPolicy(), Qt::CustomContextMenu);
    // The slider shows the negative of the stored dialnorm, so -31 to -1 stands for bytes 31 to 1.
    // There is no position for 0, which is why a stored 0 comes back as 1.
    EXPECT_EQ(ui->slideDialnorm->minimum(), -31);
    EXPECT_EQ(ui->slideDialnorm->maximum(), -1);
    // The slider shows the stored mixlevel plus 80, so its 32 positions from 80 to 111 dB cover
    // bytes 0 to 31. The 100 dB read below is a stored 20.
    EXPECT_EQ(ui->slideMix->minimum(), 80);
    EXPECT_EQ(ui->slideMix->maximum(), 111);

    dlg.setSettings(baseBlock().data());
    ASSERT_EQ(ui->comboType->count(), 4);
    // Item positions are the stored outputType values, so this order is part of the block format.
    // The space at the end of the second name belongs to the item text and the comparison needs
    // it.
    const char* types[] = {"Dolby Digital Plus", "Dolby Digital ", "Dolby Digital Plus / HDDVD",
                           "Dolby Digital / Blu-ray"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ui->comboType->itemText(i), QString::fromLatin1(types[i]));
    EXPECT_EQ(ui->comboBitrate->count(), 62);
    EXPECT_EQ(ui->comboOutSetup->count(), 12);
    EXPECT_EQ(ui->comboOutChannelRouting->count(), 8);
    EXPECT_EQ(ui->comboBoxSurroundT->count(), 5);
    EXPECT_EQ(ui->comboBoxCenterT->count(), 8);
    EXPECT_EQ(ui->comboBoxStereoDownmix->itemText(3), QStringLiteral("Pro Logic II"));
    EXPECT_EQ(ui->lineEditSampleRate->text(), QStringLiteral("44100"));
    EXPECT_EQ(ui->lineEditInputChs->text(), QStringLiteral("6"));
    EXPECT_EQ(ui->labelDialnorm->text(), QStringLiteral("-24 dB"));
    EXPECT_EQ(ui->labelMix->text(), QStringLiteral("100 dB"));
    // Moving the slider from code has to refresh the label through the slider's change signal. The
    // suffix belongs to one value of each slider, -27 here and 105 for the mix level; the -24 and
    // 100 loaded above show none.
    ui->slideDialnorm->setValue(-27);
    EXPECT_EQ(ui->labelDialnorm->text(), QStringLiteral("-27 dB (default)"));
    ui->slideMix->setValue(105);
    EXPECT_EQ(ui->labelMix->text(), QStringLiteral("105 dB (default)"));
    // The bit-stream type controls never change and never reach the block.
    EXPECT_FALSE(ui->comboBox_3->isEnabled());
    EXPECT_FALSE(ui->comboBox_4->isEnabled());
    EXPECT_EQ(ui->comboBox_3->currentText(), QStringLiteral("Independent"));
    EXPECT_EQ(ui->comboBox_4->currentText(), QStringLiteral("0"));
}

// The stream carries one independent substream numbered 0, whatever the dialog is given: each
// list shows its own value of that, says why, and keeps showing it when something tries to
// set another item; the block is left as it came.
TEST(DdppDialog, StreamTypeAndSubstreamIdShowWhatTheEncoderWrites)
{
    const Block in = baseBlock();
    DdppEncDlg dlg;
    dlg.setSettings(in.data());
    auto* ui = dlg.form();
    const struct {
        QComboBox* list;
        int other; // an item the code tries to set (-1: none)
        const char* shows;
        const char* tip;
    } lists[] = {
        {ui->comboBox_3, 1, "Independent", "Not written by this encoder: FFmpeg's encoder writes one independent substream."},
        {ui->comboBox_4, -1, "0", "Not written by this encoder: FFmpeg's encoder numbers its one substream 0."},
    };
    for (const auto& l : lists) {
        // Adds the list's name to failures inside this iteration, since both lists run through the
        // same checks.
        SCOPED_TRACE(l.list->objectName().toStdString());
        EXPECT_FALSE(l.list->isEnabled());
        EXPECT_EQ(l.list->toolTip(), QString::fromLatin1(l.tip));
        EXPECT_EQ(l.list->currentText(), QString::fromLatin1(l.shows));
        // Being disabled stops the user but not code, so the dialog itself has to put its item
        // back. For the second list the index is -1, which clears a combo box's selection, and the
        // text must still read 0 afterwards.
        l.list->setCurrentIndex(l.other);
        EXPECT_EQ(l.list->currentText(), QString::fromLatin1(l.shows));
    }
    Block out;
    out.fill(0xEE);
    dlg.getSettings(out.data());
    EXPECT_EQ(out, in);
}

// Holds as long as each value in the base block is one its control can show. The bytes without a
// control must be carried over from setSettings, because the output buffer holds nothing useful
// beforehand.
TEST(DdppDialog, UnchangedOkGivesTheSameBlock)
{
    const Block in = baseBlock();
    EXPECT_EQ(roundTrip(in), in);
}

// Loading fits a stored value to what its control can hold, and OK writes back the fitted value.
// Each case changes a field or two and compares the whole block, so a side effect on another field
// fails as well.
TEST(DdppDialog, OkNormalisesWhatTheControlsCannotShow)
{
    struct Case {
        const char* what;
        std::function<void(ddplus_a_settings&)> stored;
        std::function<void(ddplus_a_settings&)> expected;
    };
    // Out-of-range values are handled in two ways. Numbers go to the nearer end of their range:
    // dialnorm 40 becomes 31, bitrate 10 becomes 32. Codes fall back to item 0: output type 4
    // becomes 0 rather than 3, and profile 9 becomes 0. Flags count as on for exactly 1, so 2 and
    // 255 both read as off.
    const Case cases[] = {
        {"flag byte 2 reads off", [](auto& s) { s.dcFilter = 2; s.origbs = 255; },
         [](auto& s) { s.dcFilter = 0; s.origbs = 0; }},
        {"2x sample rate 2 reads off", [](auto& s) { s.doubleSampleRate = 2; },
         [](auto& s) { s.doubleSampleRate = 0; }},
        {"2x sample rate 1", [](auto& s) { s.doubleSampleRate = 1; },
         [](auto& s) { s.doubleSampleRate = 1; }},
        {"bitrate between list rates", [](auto& s) { s.bitrate = 450; }, [](auto& s) { s.bitrate = 448; }},
        {"bitrate below the list", [](auto& s) { s.bitrate = 10; }, [](auto& s) { s.bitrate = 32; }},
        {"bitrate above the list", [](auto& s) { s.bitrate = 5000; }, [](auto& s) { s.bitrate = 3024; }},
        {"dialnorm 0", [](auto& s) { s.dialnorm = 0; }, [](auto& s) { s.dialnorm = 1; }},
        {"dialnorm 40", [](auto& s) { s.dialnorm = 40; }, [](auto& s) { s.dialnorm = 31; }},
        {"mixlevel 40", [](auto& s) { s.mixlevel = 40; }, [](auto& s) { s.mixlevel = 31; }},
        {"mixlevel 0", [](auto& s) { s.mixlevel = 0; }, [](auto& s) { s.mixlevel = 0; }},
        {"output type 4", [](auto& s) { s.outputType = 4; }, [](auto& s) { s.outputType = 0; }},
        {"output type 3", [](auto& s) { s.outputType = 3; }, [](auto& s) { s.outputType = 3; }},
        {"unknown profile code", [](auto& s) { s.rfModeProfile2 = 9; },
         [](auto& s) { s.rfModeProfile2 = 0; }},
        // Shown, and so kept, as the -6 dB it is written as.
        {"surround level 1", [](auto& s) { s.lorosurmixlev = 1; },
         [](auto& s) { s.lorosurmixlev = 6; }},
        {"fscod and inputs shown only", [](auto& s) { s.fscod = 7; s.reserved_14 = 1; },
         [](auto& s) { s.fscod = 7; s.reserved_14 = 1; }},
    };
    for (const Case& c : cases) {
        // Input and expectation start from separate copies of the base block, so a case can change
        // one without touching the other.
        ddplus_a_settings in = fields(baseBlock());
        c.stored(in);
        ddplus_a_settings want = fields(baseBlock());
        c.expected(want);
        EXPECT_EQ(roundTrip(bytes(in)), bytes(want)) << c.what;
    }
}

// acmod and lfeon together select one item of the configuration list, so they are fitted as a
// pair. A stereo or mono block with LFE keeps its acmod and loses the LFE: 2/1 becomes 2/0. A pair
// with a value out of range falls back to mono as a whole: 5/2 becomes 1/0, not 5/0, and 8/1 also
// loses its LFE.
TEST(DdppDialog, OkNormalisesTheChannelConfiguration)
{
    struct {
        int acmod;
        int lfeon;
        int acmodBack;
        int lfeonBack;
    } cases[] = {
        {2, 1, 2, 0},
        {1, 1, 1, 0},
        {0, 0, 1, 0},
        {8, 1, 1, 0},
        {5, 2, 1, 0},
        {3, 1, 3, 1},
        {6, 0, 6, 0},
        {7, 1, 7, 1},
    };
    for (const auto& c : cases) {
        ddplus_a_settings in = fields(baseBlock());
        in.acmod = uint8_t(c.acmod);
        in.lfeon = uint8_t(c.lfeon);
        const Block before = bytes(in);
        const Block after = roundTrip(before);
        const ddplus_a_settings out = fields(after);
        EXPECT_EQ(out.acmod, c.acmodBack) << c.acmod << "/" << c.lfeon;
        EXPECT_EQ(out.lfeon, c.lfeonBack) << c.acmod << "/" << c.lfeon;
        // The bytes the dialog never edits come back as they were.
        EXPECT_EQ(after[6], before[6]);
        // Offset 6 is inputChannels, 14 the byte between the six map entries and dialnorm, 22
        // fscod, and the reserved bytes start at 41. Bytes 7 to 13 are left out of the comparison,
        // because routing and map depend on how many output rows the configuration has.
        EXPECT_EQ(after[14], before[14]);
        EXPECT_EQ(after[22], before[22]);
        EXPECT_TRUE(std::equal(after.begin() + 41, after.end(), before.begin() + 41));
    }
}

// For mono with output type 1, 48 kbit/s is in the list but disabled. Loading still selects it and
// OK returns it; moving to a selectable rate on load would change a stored setting the user never
// touched.
TEST(DdppDialog, StoredBitrateShownEvenWhenNotSelectable)
{
    ddplus_a_settings in = fields(baseBlock());
    in.outputType = 1;
    in.acmod = 1;
    in.lfeon = 0;
    in.bitrate = 48;
    DdppEncDlg dlg;
    dlg.setSettings(&in);
    QComboBox* rates = dlg.form()->comboBitrate;
    EXPECT_EQ(rates->currentData().toInt(), 48);
    EXPECT_FALSE(selectable(rates, rates->currentIndex()));
    ddplus_a_settings out;
    dlg.getSettings(&out);
    EXPECT_EQ(out.bitrate, 48);
}

// Covers how the output type affects the first pair of compression profiles. Loading type 3 and
// switching to type 1 both keep the stored 4 and 5, while choosing type 2 sets the pair to 0. The
// lists are disabled throughout, so the user can't set them back by hand.
TEST(DdppDialog, OutputTypeDrivesCompressionControls)
{
    ddplus_a_settings in = fields(baseBlock());
    in.outputType = 3;
    in.lineModeProfile = 4;
    in.rfModeProfile = 5;
    DdppEncDlg dlg;
    dlg.setSettings(&in);
    Ui::DdppEncDlgClass* ui = dlg.form();
    EXPECT_FALSE(ui->comboBoxLineCompression->isEnabled());
    EXPECT_FALSE(ui->comboBoxRFCompression->isEnabled());
    EXPECT_EQ(ui->comboBoxLineCompression->currentIndex(), 4);
    EXPECT_EQ(ui->comboBoxRFCompression->currentIndex(), 5);
    EXPECT_EQ(ui->comboBitrate->currentData().toInt(), 448);

    // FFmpeg's encoders write no compression words: the lists stay disabled for every type.
    ui->comboType->setCurrentIndex(1);
    EXPECT_FALSE(ui->comboBoxLineCompression->isEnabled());
    EXPECT_FALSE(ui->comboBoxRFCompression->isEnabled());
    EXPECT_EQ(ui->comboBoxLineCompression->currentIndex(), 4);

    // Unlike the switch to type 1, this one changes stored values: both first profiles go to item
    // 0, and getSettings below must return those zeros rather than the 4 and 5 that were loaded.
    ui->comboType->setCurrentIndex(2);
    EXPECT_FALSE(ui->comboBoxLineCompression->isEnabled());
    EXPECT_FALSE(ui->comboBoxRFCompression->isEnabled());
    EXPECT_EQ(ui->comboBoxLineCompression->currentIndex(), 0);
    EXPECT_EQ(ui->comboBoxRFCompression->currentIndex(), 0);
    // The second profiles are never touched by the output type.
    EXPECT_EQ(ui->comboBoxLineCompression2->currentIndex(), 3);
    ddplus_a_settings out;
    dlg.getSettings(&out);
    EXPECT_EQ(out.outputType, 2);
    EXPECT_EQ(out.lineModeProfile, 0);
    EXPECT_EQ(out.rfModeProfile, 0);
}

// Loading keeps the stored rate, but a later change of type or configuration replaces it with the
// default for the new combination. With type 1, going from configuration 11 to 1 first shows the
// stored 640 and then 256.
TEST(DdppDialog, ChangingTypeOrConfigurationSelectsTheDefaultBitrate)
{
    struct {
        int type;
        int fromConfiguration;
        int toConfiguration;
        int kbps;
    } cases[] = {
        {0, 1, 11, 768},
        {1, 1, 11, 448},
        {2, 1, 11, 768},
        {3, 1, 11, 448},
        {0, 11, 0, 192},
        {1, 11, 1, 256},
        {3, 11, 4, 448},
    };
    for (const auto& c : cases) {
        ddplus_a_settings in = fields(baseBlock());
        in.outputType = uint8_t(c.type);
        in.acmod = uint8_t(kxdolby::acmodOfConfiguration(c.fromConfiguration));
        // Of the two starting configurations in the table, 11 has an LFE and 1 has none. A row
        // starting from another configuration with LFE, such as 7, would load as 6 with this
        // expression and fail the index check below.
        in.lfeon = uint8_t(c.fromConfiguration == 11);
        in.bitrate = 640;
        DdppEncDlg dlg;
        dlg.setSettings(&in);
        EXPECT_EQ(dlg.form()->comboOutSetup->currentIndex(), c.fromConfiguration);
        EXPECT_EQ(dlg.form()->comboBitrate->currentData().toInt(), 640);
        // The target has to differ from the loaded configuration, since a combo box sends no
        // change signal when its current item is set again.
        dlg.form()->comboOutSetup->setCurrentIndex(c.toConfiguration);
        EXPECT_EQ(dlg.form()->comboBitrate->currentData().toInt(), c.kbps)
            << "type " << c.type << " to " << c.toConfiguration;
    }
    // A new output type replaces the user's rate too.
    DdppEncDlg dlg;
    dlg.setSettings(baseBlock().data());
    dlg.form()->comboType->setCurrentIndex(1);
    EXPECT_EQ(dlg.form()->comboBitrate->currentData().toInt(), 448);
    EXPECT_FALSE(selectable(dlg.form()->comboBitrate, 39)); // 768 kbit/s
    // The rate now goes from 448 to 768, the default of type 0 for 5.1. The same item was disabled
    // a moment ago under type 1, so the selectable rates must follow the type as well.
    dlg.form()->comboType->setCurrentIndex(0);
    EXPECT_EQ(dlg.form()->comboBitrate->currentData().toInt(), 768);
}

// Loads each of the twelve configurations and compares the enabled state of eleven controls with a
// row of the table.
TEST(DdppDialog, ConfigurationEnablesItsControls)
{
    // Order: lowpass, 90 degree, 3 dB, surround Lt/Rt, surround Lo/Ro, centre Lt/Rt,
    // centre Lo/Ro, downmix, surround EX, headphone, surround mode. The first three are
    // never offered: FFmpeg's encoder cannot apply them.
    const char* expected[12] = {
        "00000000000",
        "00000000011",
        "00000111000",
        "00000111000",
        "00011001000",
        "00011001000",
        "00011111000",
        "00011111000",
        "00011001100",
        "00011001100",
        "00011111100",
        "00011111100",
    };
    // The item number is the row in the table. Item 11 reads 00011111100: both surround levels,
    // both centre levels, downmix and surround EX are on, while headphone and surround mode, which
    // item 1 (stereo) alone enables, are off.
    for (int item = 0; item < 12; ++item) {
        ddplus_a_settings in = fields(baseBlock());
        in.acmod = uint8_t(kxdolby::acmodOfConfiguration(item));
        // From item 3 on, the odd items are the ones with LFE. Item 1 is odd too but is plain
        // stereo, hence the lower bound.
        in.lfeon = uint8_t(item >= 3 && item % 2 == 1);
        DdppEncDlg dlg;
        dlg.setSettings(&in);
        Ui::DdppEncDlgClass* ui = dlg.form();
        ASSERT_EQ(ui->comboOutSetup->currentIndex(), item);
        // The order must match the columns of the table, because a flag is tied to its control by
        // position alone.
        const QWidget* controls[11] = {ui->checkLowpass, ui->checkBox90Degree,
                                       ui->checkBox3dBAtt, ui->comboBoxSurroundT,
                                       ui->comboBoxSurroundO, ui->comboBoxCenterT,
                                       ui->comboBoxCenterO, ui->comboBoxStereoDownmix,
                                       ui->comboBoxSurroundEX, ui->comboBoxHead,
                                       ui->comboBoxSurroundMode};
        // Collecting the flags into one string lets a failure show the whole row, so a shifted
        // column is easy to tell from a single wrong control.
        std::string got;
        for (const QWidget* w : controls)
            got += w->isEnabled() ? '1' : '0';
        EXPECT_EQ(got, expected[item]) << "configuration " << item;
    }
}

// Follows the routing from a stored custom map through a configuration with five rows and back to
// six. A change of configuration drops the custom map, and returning to the first configuration
// doesn't bring it back.
TEST(DdppDialog, RoutingOnLoadAndOnConfigurationChange)
{
    // Stored custom map for 5.1: L from input 2, C from input 1.
    ddplus_a_settings in = fields(baseBlock());
    in.routing = 1;
    // The bytes are in the order L, C, R, Ls, Rs, LFE, while the list shows R before C. The map 2,
    // 1, 3, 4, 5, 6 therefore appears as rows 2, 3, 1, 4, 5, 6.
    const uint8_t map[6] = {2, 1, 3, 4, 5, 6};
    std::memcpy(in.channelMap, map, 6);
    DdppEncDlg dlg;
    dlg.setSettings(&in);
    Ui::DdppEncDlgClass* ui = dlg.form();
    EXPECT_EQ(ui->comboOutChannelRouting->currentIndex(), 1);
    EXPECT_TRUE(ui->listOutChannels->isEnabled());
    EXPECT_EQ(inputRows(dlg), (std::vector<int>{2, 3, 1, 4, 5, 6}));
    EXPECT_EQ(dlg.routing().connectMenu()->actions().size(), 6);
    // Presets are offered for 3/2 + LFE.
    EXPECT_TRUE(selectable(ui->comboOutChannelRouting, 4));

    // Fewer output rows than the six input channels: Custom with the default assignment.
    ui->comboOutSetup->setCurrentIndex(10);
    // Configuration 10 is 3/2 without LFE, so five rows face six inputs. Default and the presets
    // are disabled, Custom is forced, and the rows count up from 1 to 5.
    EXPECT_EQ(ui->comboOutChannelRouting->currentIndex(), 1);
    EXPECT_FALSE(selectable(ui->comboOutChannelRouting, 0));
    EXPECT_FALSE(selectable(ui->comboOutChannelRouting, 2));
    EXPECT_EQ(inputRows(dlg), (std::vector<int>{1, 2, 3, 4, 5}));

    // Back to six rows: Default again.
    ui->comboOutSetup->setCurrentIndex(11);
    // With six rows the default order gives Ls and Rs inputs 5 and 6 and the LFE row input 4, as
    // the last three numbers below show. Without an LFE row, the surrounds took 4 and 5 instead.
    EXPECT_EQ(ui->comboOutChannelRouting->currentIndex(), 0);
    EXPECT_FALSE(ui->listOutChannels->isEnabled());
    EXPECT_EQ(inputRows(dlg), (std::vector<int>{1, 2, 3, 5, 6, 4}));
    EXPECT_TRUE(selectable(ui->comboOutChannelRouting, 7));
}

// Edits the map in one dialog, saves it, and opens the result in a second one. The inner scope
// destroys the first dialog, so the saved bytes are all that can carry the map over.
TEST(DdppDialog, CustomMapSurvivesOkAndReopening)
{
    ddplus_a_settings in = fields(baseBlock());
    Block saved;
    {
        DdppEncDlg dlg;
        dlg.setSettings(&in);
        Ui::DdppEncDlgClass* ui = dlg.form();
        ui->comboOutChannelRouting->setCurrentIndex(1);
        ASSERT_TRUE(ui->listOutChannels->isEnabled());
        // The assignment applies to the current row of the output list, so the row must be chosen
        // first. Two ways in are used: the onA2 slot gives L input 2, and the menu action for
        // input 1 gives it to C. The rows go from 1, 2, 3, 5, 6, 4 to 2, 2, 1, 5, 6, 4.
        ui->listOutChannels->setCurrentRow(0); // L
        dlg.onA2();
        ui->listOutChannels->setCurrentRow(2); // C
        dlg.routing().connectAction(1)->trigger();
        EXPECT_EQ(inputRows(dlg), (std::vector<int>{2, 2, 1, 5, 6, 4}));
        dlg.getSettings(saved.data());
    }
    const ddplus_a_settings out = fields(saved);
    EXPECT_EQ(out.routing, 1);
    // Input 2 feeds both L and R and input 3 feeds nothing; the map keeps such duplicates. In byte
    // order C comes second, which gives 2, 1, 2, 5, 6, 4.
    EXPECT_EQ(std::vector<int>(out.channelMap, out.channelMap + 6),
              (std::vector<int>{2, 1, 2, 5, 6, 4}));
    DdppEncDlg again;
    again.setSettings(saved.data());
    EXPECT_EQ(inputRows(again), (std::vector<int>{2, 2, 1, 5, 6, 4}));
}

// With four input channels the connect menu has four actions, and choosing preset 3 leaves the
// input list empty. OK still stores the preset number, but writes zeros over all six map entries
// so that the old map isn't saved beside it.
TEST(DdppDialog, PresetWithoutSixInputsLeavesAnEmptyMap)
{
    ddplus_a_settings in = fields(baseBlock());
    in.inputChannels = 4;
    DdppEncDlg dlg;
    dlg.setSettings(&in);
    Ui::DdppEncDlgClass* ui = dlg.form();
    EXPECT_EQ(dlg.routing().connectMenu()->actions().size(), 4);
    ui->comboOutChannelRouting->setCurrentIndex(3);
    EXPECT_EQ(ui->listInChannels->count(), 0);
    ddplus_a_settings out;
    dlg.getSettings(&out);
    EXPECT_EQ(out.routing, 3);
    EXPECT_EQ(std::vector<int>(out.channelMap, out.channelMap + 6), std::vector<int>(6, 0));
    EXPECT_EQ(out.inputChannels, 4);
}

TEST(DdppDialog, ContextMenuOnTheOutputListOpensAndCloses)
{
    ddplus_a_settings in = fields(baseBlock());
    // Custom routing is what enables the output list and lets its rows be reassigned.
    in.routing = 1;
    DdppEncDlg dlg;
    dlg.setSettings(&in);
    dlg.form()->listOutChannels->setCurrentRow(3); // Ls, fed by input 5
    bool shown = false;
    // The timer must be set before the signal is emitted. Opening the menu blocks inside emit
    // until it closes, and the zero timeout fires in the menu's own event loop. There it records
    // which popup is open and closes it, so that emit can return. The captured locals are still
    // alive then because emit hasn't returned.
    QTimer::singleShot(0, qApp, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        shown = popup == dlg.routing().connectMenu();
        if (popup)
            popup->close();
    });
    emit dlg.form()->listOutChannels->customContextMenuRequested(QPoint(1, 1));
    EXPECT_TRUE(shown);
    // The check mark belongs to the input that feeds the current row, so it shows that the menu
    // was set up for Ls and not for another row.
    EXPECT_TRUE(dlg.routing().connectAction(5)->isChecked());
}

// Walks the focus chain from the first listed widget and compares the order in which the listed
// names turn up. The chain also holds labels, pages and inner parts of widgets, which are skipped.
TEST(DdppDialog, TabOrderRunsThroughTheMainSettingsThenTheTabs)
{
    const QStringList order = {
        "lineEditSampleRate", "lineEditInputChs", "checkBox2xSampleRate", "comboType",
        "comboOutSetup", "comboOutChannelRouting", "listOutChannels", "listInChannels",
        "comboBitrate", "comboBoxBitstreamMode", "slideDialnorm", "tabThe",
        "checkBoxDeemphasis", "checkDCfilter", "checkBoxBandFIlter", "checkLowpass",
        "checkBox90Degree", "checkBox3dBAtt", "comboBoxLineCompression", "comboBoxRFCompression",
        "comboBoxLineCompression2", "comboBoxRFCompression2", "buttonBox", "comboBox_3",
        "comboBox_4", "comboBoxAD", "slideMix", "comboBoxRoom", "comboBoxHead",
        "checkBoxOriginal", "checkBoxCopyright", "comboBoxCenterT", "comboBoxCenterO",
        "comboBoxSurroundT", "comboBoxSurroundO", "comboBoxSurroundMode", "comboBoxSurroundEX",
        "comboBoxStereoDownmix"};
    DdppEncDlg dlg;
    QWidget* start = dlg.findChild<QWidget*>(order.first());
    ASSERT_NE(start, nullptr);
    QStringList seen;
    QWidget* w = start;
    do {
        // A compound widget takes part through its focus proxy (the tab widget's bar).
        QString name = w->objectName();
        // Climbs from the widget until a name from the list is found. A parent lends its name if
        // the widget is its focus proxy or both have the same one. Two null proxies count as
        // equal, so an inner part without a proxy can take the name of a listed parent that has
        // none either.
        for (QWidget* p = w; p && !order.contains(name); p = p->parentWidget()) {
            if (p->focusProxy() == w || p->focusProxy() == w->focusProxy())
                name = p->objectName();
        }
        // The inner parts of one compound widget can yield the same name several times; its first
        // appearance fixes its place.
        if (order.contains(name) && !seen.contains(name))
            seen << name;
        w = w->nextInFocusChain();
    } while (w && w != start);
    // Tabbing skips the pages not shown: with the first tab current the focus runs from the
    // tab bar through "Preprocessing" to the buttons; the other pages keep their own order.
    auto shownOnly = [&](const QStringList& names, bool shown) {
        QStringList out;
        for (const QString& n : names) {
            // The dialog is never shown here, so isVisible would be false for all its widgets.
            // isVisibleTo tells whether the widget would appear if the dialog did, which separates
            // the current tab page from the hidden ones.
            if (dlg.findChild<QWidget*>(n)->isVisibleTo(&dlg) == shown)
                out << n;
        }
        return out.join(QLatin1Char(' ')).toStdString();
    };
    // The two groups are compared separately, so the test fixes the order within each group but
    // not how hidden widgets are interleaved with shown ones.
    EXPECT_EQ(shownOnly(seen, true), shownOnly(order, true));
    EXPECT_EQ(shownOnly(seen, false), shownOnly(order, false));
    EXPECT_EQ(seen.size(), order.size());
    // Makes sure the hidden group really holds the second tab's widgets, since two empty strings
    // would also have compared equal above.
    EXPECT_NE(shownOnly(order, false).find("comboBox_3 comboBox_4 comboBoxAD"), std::string::npos);
}

// The fields FFmpeg's E-AC-3 and AC-3 encoders cannot write are shown disabled whatever
// the output type and configuration, and keep their bytes.
TEST(DdppDialog, FieldsTheEncoderCannotWriteAreShownDisabled)
{
    // Sixteen combinations: the four output types, each with mono, stereo, 3/1 with LFE and 3/2
    // with LFE.
    for (int type = 0; type < 4; ++type) {
        for (int item : {0, 1, 7, 11}) {
            ddplus_a_settings in = fields(baseBlock());
            in.outputType = uint8_t(type);
            in.acmod = uint8_t(kxdolby::acmodOfConfiguration(item));
            in.lfeon = uint8_t(kxdolby::lfeonOfConfiguration(item));
            // Set to 1 so that the checks at the end can tell a kept byte from one that was
            // cleared.
            in.deemphasis = 1;
            in.lfeLowpass = 1;
            in.doubleSampleRate = 1;
            DdppEncDlg dlg;
            dlg.setSettings(&in);
            Ui::DdppEncDlgClass* ui = dlg.form();
            // Switches to another type and back, so the code that reacts to a type change runs as
            // well as the loading code. Setting the loaded type again would send no signal.
            ui->comboType->setCurrentIndex(type == 0 ? 1 : 0);
            ui->comboType->setCurrentIndex(type);
            const QWidget* unwritten[] = {ui->comboBoxLineCompression, ui->comboBoxRFCompression,
                                          ui->comboBoxLineCompression2, ui->comboBoxRFCompression2,
                                          ui->checkBoxDeemphasis, ui->checkDCfilter,
                                          ui->checkBoxBandFIlter, ui->checkLowpass,
                                          ui->checkBox90Degree, ui->checkBox3dBAtt,
                                          ui->checkBox2xSampleRate};
            for (const QWidget* w : unwritten)
                EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " type " << type << " item " << item;
            ddplus_a_settings out;
            dlg.getSettings(&out);
            EXPECT_EQ(out.deemphasis, 1);
            EXPECT_EQ(out.lfeLowpass, 1);
            EXPECT_EQ(out.doubleSampleRate, 1);
            // The second profiles are compared but the first pair is not, because selecting output
            // type 2 sets lineModeProfile and rfModeProfile to 0.
            EXPECT_EQ(out.lineModeProfile2, in.lineModeProfile2);
            EXPECT_EQ(out.rfModeProfile2, in.rfModeProfile2);
        }
    }
}
