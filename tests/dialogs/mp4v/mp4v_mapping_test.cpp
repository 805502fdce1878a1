// The MPEG-4 field table and the dialog's rules around it: what each setting sends to the
// pages, and what a page's answer stores.

#include <QCheckBox>

#include "mp4v_dialog_fixture.h"
#include "mp4vpages.h"

using namespace mp4vtest;

namespace {

// What the table sends for one field of a block (no entry: an invalid value).
ConfigValue sent(const m4_v_settings& s, const char* field, unsigned flags = 0)
{
    const KxFieldRow* row = kMp4vFields.find(QString::fromLatin1(field));
    // ASSERT needs a function that returns void, so the test goes on after a missing row, and the
    // null check below keeps the pointer from being followed.
    EXPECT_NE(row, nullptr) << field;
    ConfigState state;
    KxMappingContext ctx;
    ctx.flags = flags;
    if (row)
        kxSendField(*row, &s, ctx, state);
    return state.entry(QString::fromLatin1(field));
}

} // namespace

TEST(Mp4vFieldTable, ValuesTravelAsTheirKinds)
{
    // Several of these values lie outside what the pages offer, to separate fields that pass a
    // number on from fields that need a text for it.
    m4_v_settings s = presetBlock(13, 1);
    s.scene_change = 5;
    s.rc_mode = 4;
    s.quant_type = 2;
    s.me_f_code = 7;
    s.interlace_mode = 3;
    s.pixel_aspect_ratio = 15;
    EXPECT_EQ(sent(s, "Scene Change Detect").value, QVariant(5)) << "a switch goes as stored";
    EXPECT_FALSE(sent(s, "Bitrate Mode").value.isValid());
    EXPECT_FALSE(sent(s, "Quantization Type").value.isValid());
    // A code n from 1 to 7 stands for a range of 2 to the power n + 4 each way: 1 gives 32 and 7
    // gives 2048. The blanks belong to the text.
    EXPECT_EQ(sent(s, "Search Range").value.toString(), "[-2048, 2047]");
    // Choosing this text on the page stores 1, but a stored 3 is shown as interlaced too.
    EXPECT_EQ(sent(s, "Picture Structure").value.toString(), "Interlaced Frame");
    EXPECT_EQ(sent(s, "Pixel Aspect Ratio").value.toString(), "Custom");
    s.pixel_aspect_ratio = 7;
    EXPECT_FALSE(sent(s, "Pixel Aspect Ratio").value.isValid());
    // The 7 has no text; it is replaced so that the flags alone decide the checks that follow.
    s.pixel_aspect_ratio = 1;
    // The locks of the host's flags.
    for (const char* field : {"Horizontal Size", "Vertical Size", "Pixel Aspect Ratio", "Pixel X", "Pixel Y"})
        EXPECT_FALSE(sent(s, field, kHostFlags).enabled) << field;
    // The same flags leave these three open, so a lock belongs to single rows and not to the whole
    // table.
    for (const char* field : {"Bitrate Mode", "Deinterlace", "Limit Bitrate"})
        EXPECT_TRUE(sent(s, field, kHostFlags).enabled) << field;
    EXPECT_EQ(kMp4vFields.find(QStringLiteral("Profile"))->lock, 0u);
    EXPECT_EQ(kMp4vFields.find(QStringLiteral("Level"))->lock, 0u);
}

TEST_F(Mp4vDialogTest, SettingsShowOnThePages)
{
    struct Case {
        const char* name;
        std::function<void(m4_v_settings&)> set;
        const char* control;
        const char* text; // the combo's current text ("" : no item)
        bool enabled;
    };
    // A number without an item leaves the combo empty but usable, so the user can still choose.
    // The literal 29.97 is such a case: it differs from 30000/1001, about 29.97003, and the list
    // is matched exactly. A progressive picture disables the field order and still shows the
    // stored one.
    const Case cases[] = {
        {"level 0b", [](m4_v_settings& s) { s.level_id = 10; }, "levelList", "Level 0b", true},
        {"level 4", [](m4_v_settings& s) { s.level_id = 4; }, "levelList", "Level 4", true},
        {"unknown level", [](m4_v_settings& s) { s.level_id = 6; }, "levelList", "", true},
        {"unknown profile", [](m4_v_settings& s) { s.profile_id = 3; }, "profileList", "", true},
        {"field order 2", [](m4_v_settings& s) { s.field_order = 2; s.interlace_mode = 1; }, "fieldOrderList",
         "Top Field First", true},
        {"progressive", [](m4_v_settings& s) { s.field_order = 0; s.interlace_mode = 0; }, "fieldOrderList",
         "Bottom Field First", false},
        {"rate mode 4", [](m4_v_settings& s) { s.rc_mode = 4; }, "brModeList", "", true},
        {"quantization 2", [](m4_v_settings& s) { s.quant_type = 2; }, "quantizationTypeList", "", true},
        {"29.97 off the list", [](m4_v_settings& s) { s.frame_rate = 29.97; }, "framerateList", "", true},
        {"exact 29.97", [](m4_v_settings& s) { s.frame_rate = 30000.0 / 1001; }, "framerateList", "29.97", true},
        {"f_code 8", [](m4_v_settings& s) { s.me_f_code = 8; }, "motionRangeList", "", true},
        {"f_code 0", [](m4_v_settings& s) { s.me_f_code = 0; }, "motionRangeList", "Auto", true},
        {"f_code 1", [](m4_v_settings& s) { s.me_f_code = 1; }, "motionRangeList", "[  -32,   31]", true},
        {"rounding 2", [](m4_v_settings& s) { s.rounding_control = 2; }, "roundingList", "", true},
        {"predictors 3", [](m4_v_settings& s) { s.me_extended_predictors = 3; }, "predictorsList", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set is filled anew before the change, so no case sees what an earlier one left. The
        // dialog is opened after both because it takes its values from the set.
        set = presetSet(kPresetD1, 1);
        c.set(set->settings);
        auto d = open(kTabs);
        QComboBox* box = combo(d.get(), c.control);
        EXPECT_EQ(box->currentText(), c.text);
        // An empty text alone could also come from a blank item; the index of -1 rules that out.
        EXPECT_EQ(box->currentIndex() >= 0, c.text[0] != 0);
        EXPECT_EQ(box->isEnabled(), c.enabled);
    }
}

TEST_F(Mp4vDialogTest, AnswersOfThePagesAreStored)
{
    struct Case {
        const char* name;
        std::function<void(m4_v_settings&)> start;
        ConfigState answer;
        std::function<void(const m4_v_settings&)> then;
    };
    // Showing and storing are not mirror images. A field order of 2 shows as Top Field First and
    // comes back as 1, and a switch of 5 comes back as 1. An unknown text leaves the search range
    // alone but sets the level to 0. A video type replaces the whole block, so both the 320 and
    // the 640 are gone.
    const Case cases[] = {
        {"field order back", [](m4_v_settings& s) { s.field_order = 2; }, stateOf({{"Field Order", "Top Field First"}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.field_order, 1); }},
        {"bottom first", nullptr, stateOf({{"Field Order", "Bottom Field First"}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.field_order, 0); }},
        {"a switch back", [](m4_v_settings& s) { s.scene_change = 5; }, stateOf({{"Scene Change Detect", true}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.scene_change, 1); }},
        {"a number as a switch", nullptr, stateOf({{"Allow 4 Vectors", 7}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.me_4mv, 1); }},
        {"limit bitrate", nullptr, stateOf({{"Limit Bitrate", true}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.no_limit_bitrate_by_level, 1); }},
        {"rate mode kept", [](m4_v_settings& s) { s.rc_mode = 4; }, stateOf({{"Target Bitrate", 5000000}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.rc_mode, 4); EXPECT_EQ(s.target_bitrate, 5000000); }},
        {"unknown text keeps", nullptr, stateOf({{"Search Range", "[-2048,2047]"}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.me_f_code, 0); }},
        {"range with its blanks", nullptr, stateOf({{"Search Range", "[-2048, 2047]"}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.me_f_code, 7); }},
        {"unknown level is 0", nullptr, stateOf({{"Level", "Level 9"}}),
         [](const m4_v_settings& s) { EXPECT_EQ(s.level_id, 0); }},
        {"frame rate text", nullptr, stateOf({{"Frame Rate", "23.98"}}),
         [](const m4_v_settings& s) {
             double r;
             std::memcpy(&r, reinterpret_cast<const char*>(&s) + 332, 8);
             EXPECT_EQ(r, 24000.0 / 1001);
         }},
        {"a preset wins over the other keys", [](m4_v_settings& s) { s.width = 320; },
         stateOf({{"Video Type", "CIF"}, {"Horizontal Size", 640}}),
         [](const m4_v_settings& s) { EXPECT_EQ(kxdlgtest::bytesOf(s), kxdlgtest::bytesOf(presetBlock(11, 1))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set = presetSet(kPresetD1, 1);
        // The case of an unknown range text expects this 0 to be kept, so it is set here, before a
        // case's own start can change it.
        set->settings.me_f_code = 0;
        // Some cases have no start, and calling an empty std::function throws.
        if (c.start)
            c.start(set->settings);
        auto d = open(kTabs);
        d->stateToSettings(c.answer);
        c.then(d->working());
    }
}

TEST_F(Mp4vDialogTest, TheCheckDuringConstructionReturnsAtOnce)
{
    set->settings.min_quantizer = 20;
    set->settings.max_quantizer = 10;
    auto d = open(kTabs);
    EXPECT_TRUE(script.records().isEmpty());
    // The two limits contradict each other, yet no box appears and the 20 stays: with these flags
    // nothing is reported or corrected at construction.
    EXPECT_EQ(d->working().min_quantizer, 20);
    // With the Load and Save buttons and no 0x20 the check runs at start, as boxes while
    // the Info window is not shown.
    d = open(kTabs | KX_DLG_LOAD_SAVE_BUTTONS);
    // The first dialog left no record, so the box belongs to the second one. ASSERT keeps the
    // access to the first record from running on an empty list.
    ASSERT_EQ(boxes(KxPrompt::Kind::Critical), 1);
    EXPECT_EQ(script.records()[0].title, "Corvanta MPEG-4 part 2/H263 Video Encoder");
}
