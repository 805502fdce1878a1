// The VC-1 window on the library's defaults: flags and locks, presets, profiles and the
// levels of each profile, the field mapping both ways, settings files through the window
// and drops onto its tabs.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include "vc1_test_helpers.h"
#include "vc1pages.h"

using namespace vc1test;
using kxdlgtest::itemTexts;
using kxdlgtest::stateOf;

namespace {

constexpr unsigned kFilesFlags = kAllTabsEditable | KX_DLG_LOAD_SAVE_BUTTONS;

// Zeroes the block before the library fills it, so that a whole-block memcmp does not trip over
// bytes the library leaves alone. A pal of 1 asks for the PAL defaults and 0 for the others.
vc1_v_settings defaultsOf(int type, int pal)
{
    vc1_v_settings s = zeroBlock();
    vc1OutVideoDefaultsBound()(&s, type, pal);
    return s;
}

} // namespace

// The flags disable preset, profile, size, frame rate and pixel aspect ratio, while level and
// picture structure stay open to the user.
TEST_F(Vc1DialogTest, HostFlagsLockTheFormatButNotTheLevel)
{
    auto d = open(kVc1EditFlags);
    EXPECT_EQ(d->windowTitle(), "Corvanta VC-1 Video Encoder Dialog");
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Basic Settings");
    EXPECT_EQ(tabs->tabText(1), "Advanced Settings");
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonLoad")->isHidden());
    EXPECT_FALSE(find<QComboBox>(d.get(), "presetList")->isEnabled());
    EXPECT_FALSE(find<QComboBox>(d.get(), "profileList")->isEnabled());
    EXPECT_TRUE(find<QComboBox>(d.get(), "levelList")->isEnabled());
    EXPECT_FALSE(find<QSpinBox>(d.get(), "widthSpin")->isEnabled());
    EXPECT_FALSE(find<QComboBox>(d.get(), "framerateList")->isEnabled());
    EXPECT_FALSE(find<QComboBox>(d.get(), "pixelARList")->isEnabled());
    EXPECT_TRUE(find<QComboBox>(d.get(), "interlaceList")->isEnabled());

    const auto presets = itemTexts(find<QComboBox>(d.get(), "presetList"));
    ASSERT_EQ(presets.size(), 12u);
    // The library's presets in the user's words, the engine type's by the output page's name.
    EXPECT_EQ(presets.front(), "Baseline");
    EXPECT_EQ(presets.back(), "VC-1");
    EXPECT_EQ(find<QComboBox>(d.get(), "presetList")->currentText(), "Main");
    // The names come in alphabetical order, not by profile_id, which is 3 for Advanced, 1 for Main
    // and 0 for Simple.
    EXPECT_EQ(itemTexts(find<QComboBox>(d.get(), "profileList")),
              (std::vector<std::string>{"Advanced", "Main", "Simple"}));
}

// A level_id means something only within its profile: 2 is High under Main but Level 2 under
// Advanced. The list therefore has to change along with the profile.
TEST_F(Vc1DialogTest, TheLevelListFollowsTheProfile)
{
    auto d = open();
    auto* profiles = find<QComboBox>(d.get(), "profileList");
    auto* levels = find<QComboBox>(d.get(), "levelList");
    struct Case {
        int profile;
        int level;
        std::vector<std::string> items;
        const char* profileText;
        const char* levelText;
    };
    // The last case uses profile_id 2, which has no name in the profile list; the level list is
    // then empty and both boxes show no text.
    const Case cases[] = {
        {0, 1, {"Low", "Medium"}, "Simple", "Medium"},
        {1, 2, {"High", "Low", "Medium"}, "Main", "High"},
        {3, 100, {"Auto", "Level 0", "Level 1", "Level 2", "Level 3", "Level 4"}, "Advanced", "Auto"},
        {2, 0, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        // Fields are written straight into the working block and settingsToState then brings the
        // controls in line; slotReceiveState, used below, goes the other way, from named terms
        // into the block.
        d->working().profile_id = c.profile;
        d->working().level_id = c.level;
        d->settingsToState();
        EXPECT_EQ(itemTexts(levels), c.items);
        EXPECT_EQ(profiles->currentText(), c.profileText);
        EXPECT_EQ(levels->currentText(), c.levelText);
    }

    // A new profile keeps the level's name where the previous profile's table has it.
    d->working().profile_id = 1;
    d->working().level_id = 2;
    d->settingsToState();
    // Advanced has no level named High, so the name is looked up in Main's table, which gives 2.
    // That number is kept and reads as Level 2 in the new list.
    d->slotReceiveState(stateOf({{"Profile", "Advanced"}, {"Level", "High"}}));
    EXPECT_EQ(d->working().profile_id, 3);
    EXPECT_EQ(d->working().level_id, 2);
    EXPECT_EQ(levels->currentText(), "Level 2");
    // A profile alone resets the level.
    d->slotReceiveState(stateOf({{"Profile", "Main"}}));
    EXPECT_EQ(d->working().profile_id, 1);
    EXPECT_EQ(d->working().level_id, 0);
    // An unknown profile name maps to Simple.
    d->slotReceiveState(stateOf({{"Profile", "Ultra"}, {"Level", "Medium"}}));
    EXPECT_EQ(d->working().profile_id, 0);
    EXPECT_EQ(d->working().level_id, 1);
}

TEST_F(Vc1DialogTest, PresetsLoadTheLibraryDefaultsOfTheShownFamily)
{
    auto d = open();
    // The number in the preset's name is the type handed to the library, so the block must equal
    // the defaults of type 11 byte for byte. The dialog opens on the PAL family, hence the 1
    // below.
    d->slotChangePreset("Main (type 11)");
    vc1_v_settings expected = defaultsOf(11, 1);
    EXPECT_EQ(std::memcmp(&d->working(), &expected, sizeof expected), 0);
    EXPECT_EQ(find<QComboBox>(d.get(), "presetList")->currentText(), "Main (type 11)");

    // The current frame rate picks the family: 25, its double 50 and its half 12.5 restore the PAL
    // defaults, while 29.97 in either form and 24 restore the others.
    const struct {
        double rate;
        int pal;
    } restores[] = {{25.0, 1}, {50.0, 1}, {12.5, 1}, {30000.0 / 1001.0, 0}, {29.97, 0}, {24.0, 0}};
    for (const auto& r : restores) {
        SCOPED_TRACE(r.rate);
        d->working().frame_rate = r.rate;
        // The size of 64 travels with the restore and must not end up in the block, which has to
        // equal the defaults of type 4 in full.
        d->slotReceiveState(stateOf({{"Restore Preset", "D1"}, {"Horizontal Size", 64}}));
        expected = defaultsOf(4, r.pal);
        EXPECT_EQ(std::memcmp(&d->working(), &expected, sizeof expected), 0);
    }
}

TEST_F(Vc1DialogTest, FieldsTravelBothWays)
{
    auto d = open();
    auto* pixelAR = find<QComboBox>(d.get(), "pixelARList");
    auto* pixelX = find<QSpinBox>(d.get(), "pixelXSpin");
    auto* fieldOrder = find<QComboBox>(d.get(), "fieldOrderList");
    auto* pulldown = find<QComboBox>(d.get(), "pulldownList");
    auto* rate = find<QComboBox>(d.get(), "framerateList");

    d->working().sar_width = 4;
    d->working().sar_height = 3;
    d->working().interlace_mode = 0;
    d->working().video_pulldown_flag = 3;
    d->working().frame_rate = 29.97;
    d->settingsToState();
    EXPECT_EQ(pixelAR->currentText(), "Custom");
    EXPECT_EQ(pixelX->value(), 4);
    EXPECT_EQ(find<QSpinBox>(d.get(), "pixelYSpin")->value(), 3);
    EXPECT_FALSE(fieldOrder->isEnabled());
    EXPECT_EQ(fieldOrder->currentText(), "Top Field First");
    // No entry stands for a pulldown flag of 3, so nothing is selected.
    EXPECT_EQ(pulldown->currentIndex(), -1);
    // The list holds 30000/1001, about 29.97003; the rounded 29.97 written into the block is not
    // equal to it and selects nothing.
    EXPECT_EQ(rate->currentIndex(), -1);

    d->working().interlace_mode = 2;
    // A field order of 5 still shows as Bot Field First, so the box does not depend on the value
    // being exactly 1.
    d->working().field_order = 5;
    d->working().frame_rate = 30000.0 / 1001.0;
    d->settingsToState();
    EXPECT_TRUE(fieldOrder->isEnabled());
    EXPECT_EQ(fieldOrder->currentText(), "Bot Field First");
    EXPECT_EQ(rate->currentText(), "29.97");

    // "Custom" sets nothing itself; the pixel terms that come with it do.
    d->slotReceiveState(stateOf({{"Pixel Aspect Ratio", "Custom"}, {"Pixel X", 8}}));
    EXPECT_EQ(d->working().sar_width, 8);
    EXPECT_EQ(d->working().sar_height, 3);
    d->slotReceiveState(stateOf({{"Pixel Aspect Ratio", "16:11"}}));
    EXPECT_EQ(d->working().sar_width, 16);
    EXPECT_EQ(d->working().sar_height, 11);
    EXPECT_EQ(pixelAR->currentText(), "16:11");

    // The rows run in order on one dialog and build on the same block: Constant Quantizer runs
    // before Constant Bitrate, which therefore has to change the mode to pass.
    const struct {
        const char* field;
        QVariant value;
        std::function<int(const vc1_v_settings&)> read;
        int expected;
    } rows[] = {
        {"Picture Structure", "Progressive", [](const vc1_v_settings& s) { return s.interlace_mode; }, 0},
        {"Field Order", "Top Field First", [](const vc1_v_settings& s) { return s.field_order; }, 0},
        {"Pulldown", "3:2 P", [](const vc1_v_settings& s) { return s.video_pulldown_flag; }, 5},
        {"Bitrate Mode", "Constant Quantizer", [](const vc1_v_settings& s) { return s.bit_rate_mode; }, VC1_RATE_CONST_QUANTIZER},
        {"Bitrate Mode", "Constant Bitrate", [](const vc1_v_settings& s) { return s.bit_rate_mode; }, VC1_RATE_CONSTANT},
        {"Bitrate Mode", "Nonsense", [](const vc1_v_settings& s) { return s.bit_rate_mode; }, VC1_RATE_CONSTANT},
        {"ME Mode", "Full", [](const vc1_v_settings& s) { return s.me_mode; }, 2},
        {"Sub Pixel Mode", "Half-pixel", [](const vc1_v_settings& s) { return s.me_subpel; }, 1},
        {"Scene Change Detect", false, [](const vc1_v_settings& s) { return s.vcsd_mode; }, 0},
        {"Closed Entry", true, [](const vc1_v_settings& s) { return s.closed_entry; }, 1},
        {"Adaptive Contrast", -35, [](const vc1_v_settings& s) { return s.adaptive_quant_strength[1]; }, -35},
        {"Adaptive Complexity", 12, [](const vc1_v_settings& s) { return s.adaptive_quant_strength[2]; }, 12},
        {"Quantizer Max", 40, [](const vc1_v_settings& s) { return s.max_qp; }, 40},
        {"VBV Buffer", 77, [](const vc1_v_settings& s) { return s.vbv_buffer_fullness_trg; }, 77},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        d->slotReceiveState(stateOf({{r.field, r.value}}));
        EXPECT_EQ(r.read(d->working()), r.expected);
    }
    // A frame rate is stored as the list's exact double.
    d->slotReceiveState(stateOf({{"Frame Rate", "59.94"}}));
    EXPECT_EQ(d->working().frame_rate, 60000.0 / 1001.0);
    // 59.9 is not in the list, so the rate stored just before stays.
    d->slotReceiveState(stateOf({{"Frame Rate", "59.9"}}));
    EXPECT_EQ(d->working().frame_rate, 60000.0 / 1001.0);
}

// ------------------------------------------------------------------ files and drops

class Vc1FilesDialogTest : public Vc1DialogTest {
protected:
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

TEST_F(Vc1FilesDialogTest, SaveWritesThePulldownChosenAndLoadShowsSnappedRates)
{
    auto d = open(kFilesFlags);
    d->slotReceiveState(stateOf({{"Pulldown", "2:3"}}));
    // The path is queued before the slot runs, since the scripted prompt answers the file dialog
    // the slot opens. It has no suffix; the save adds .ini.
    script.pushPath(file("mine"));
    d->slotSaveSettings();
    ASSERT_TRUE(QFile::exists(file("mine.ini")));
    auto saved = std::make_unique<vc1_param_set>();
    // Zeroed first, so the pulldown of 1 read back for 2:3 can come only from the file.
    std::memset(static_cast<void*>(saved.get()), 0, sizeof *saved);
    ASSERT_EQ(loadParamSet(saved.get(), file("mine.ini").toUtf8().constData()), 0);
    EXPECT_EQ(saved->settings.video_pulldown_flag, 1);

    QFile f(file("rate.cfg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Loading replaces the rounded 59.94 by the list's 60000/1001, about 59.94006, which is why
    // the box finds its entry, unlike the 29.97 set directly in the block earlier.
    f.write("[VC1 Settings]\nframe_rate = 59.94\nprofile_id = 3\nlevel_id = 100\n");
    f.close();
    script.pushPath(file("rate.cfg"));
    d->slotLoadSettings();
    EXPECT_EQ(d->working().frame_rate, 60000.0 / 1001.0);
    EXPECT_EQ(find<QComboBox>(d.get(), "framerateList")->currentText(), "59.94");
    EXPECT_EQ(d->working().bit_rate, 0) << "what the file lacks is zero";
}

TEST_F(Vc1FilesDialogTest, AnUpperCaseSuffixIsRefusedAloudAndWritesNothing)
{
    auto d = open(kFilesFlags);
    script.pushPath(file("x.INI"));
    d->slotSaveSettings();
    EXPECT_FALSE(QFile::exists(file("x.INI")));
    int warnings = 0;
    // Other prompts may be in the records, so only warnings are counted, and exactly one must name
    // the refused path.
    for (const auto& r : script.records()) {
        if (r.kind == KxPrompt::Kind::Warning) {
            ++warnings;
            EXPECT_EQ(r.title, "Corvanta VC-1 Video Encoder");
            EXPECT_EQ(r.text, QString("Can not save settings to %1.").arg(file("x.INI")));
        }
    }
    EXPECT_EQ(warnings, 1);
}

TEST_F(Vc1FilesDialogTest, OnlyLowerCaseSettingsFilesMayBeDropped)
{
    // This set is 176 wide while the dialog starts at 720, so the width tells whether the file was
    // loaded.
    auto other = presetSet(0, 1);
    ASSERT_EQ(saveConfigFile(other.get(), file("a.cfg").toUtf8().constData()), 0);
    // The copies share the bytes of a.cfg, so a refusal comes from the suffix alone. On a file
    // system that ignores case, a.CFG would be a.cfg itself.
    QFile::copy(file("a.cfg"), file("a.CFG"));
    QFile::copy(file("a.cfg"), file("a.m2v"));
    QFile::copy(file("a.cfg"), file("a.txt"));

    auto d = open(kFilesFlags);
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    for (const char* refused : {"a.CFG", "a.m2v", "a.txt"})
        EXPECT_FALSE(kxdlgtest::sendUrl(tabs, QEvent::DragEnter, file(refused))) << refused;
    // Entering accepts the drag without loading anything; the width changes on the drop.
    EXPECT_TRUE(kxdlgtest::sendUrl(tabs, QEvent::DragEnter, file("a.cfg")));
    EXPECT_EQ(d->working().def_horizontal_size, 720);
    EXPECT_TRUE(kxdlgtest::sendUrl(tabs, QEvent::Drop, file("a.cfg")));
    EXPECT_EQ(d->working().def_horizontal_size, 176);
    EXPECT_EQ(find<QSpinBox>(d.get(), "widthSpin")->value(), 176);
}
