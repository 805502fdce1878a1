// The dialog's mapping between the blocks and the pages' named fields.

#include <gtest/gtest.h>

#include "mp2m_test_helpers.h"
#include "mp2mstate.h"
#include "mp2mtexts.h"

using namespace mp2mtest;

namespace {

// Tests the translation between the settings blocks and the named fields of the dialog pages.
// mp2mOpenBlock first gives the block a type that has a name, mp2mStateOf then turns the blocks
// into a ConfigState with value and enabled flag per field, and mp2mApplyState writes edited
// fields back. All three need the map of type names to numbers, which is built once here and
// shared read-only. Restoring a preset also needs a function that fills in defaults, so calls that
// restore none pass a null pointer for it.
const QMap<QString, int>& types()
{
    static const QMap<QString, int> t = mp2mMuxerTypes();
    return t;
}

} // namespace

TEST(Mp2mState, TheTwentyTypesInNameOrder)
{
    // QMap keeps its keys sorted, so the first and last names check the order as well as the
    // content.
    const QStringList names = types().keys();
    ASSERT_EQ(names.size(), 20);
    EXPECT_EQ(names.first(), "AVC HD");
    EXPECT_EQ(names.last(), "Transport Stream");
    EXPECT_EQ(types().value("MPEG-2 Blu-ray Disc"), 27);
    // Type 26 has no name of its own and gives an empty text. mp2mOpenBlock has to replace such a
    // type before the state is built, as a later test shows.
    EXPECT_EQ(mp2mMuxerTypeName(types(), 26), "");
}

TEST(Mp2mState, ControlsAreEnabledByTheTypesFamily)
{
    // The types fall into two groups. Transport types (MPEG_TS, MPEG_AVCHD) enable only the
    // padding packets. The others enable sector size, packets per pack and end code, and some add
    // one control of their own: VCD the audio pad, SVCD the scan offsets, MPEG-1 and MPEG-2 the
    // header alignment.
    struct Case {
        int type;
        bool padding, sectorSize, packets, endCode, vcdPad, svcdOffsets, alignHeaders;
    } const cases[] = {
        {MPEG_TS, true, false, false, false, false, false, false},
        {MPEG_DVD, false, true, true, true, false, false, false},
        {MPEG_VCD, false, true, true, true, true, false, false},
        {MPEG_SVCD, false, true, true, true, false, true, false},
        {MPEG_MPEG1, false, true, true, true, false, false, true},
        {MPEG_MPEG2, false, true, true, true, false, false, true},
        {MPEG_AVCHD, true, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mp2muxer_set_struct s = defaultsOf(c.type);
        const ConfigState st = mp2mStateOf(s, zeroed<mp2muxer_ext_struct>(), types(), 0);
        // The count is the same for each type: a field that does not apply is disabled, not left
        // out.
        EXPECT_EQ(st.size(), 18);
        EXPECT_EQ(st.entry("Extra Padding Packets").enabled, c.padding);
        EXPECT_EQ(st.entry("Sector Size").enabled, c.sectorSize);
        EXPECT_EQ(st.entry("Packets Per Pack").enabled, c.packets);
        EXPECT_EQ(st.entry("Write Program End Code").enabled, c.endCode);
        EXPECT_EQ(st.entry("Pad VCD Audio").enabled, c.vcdPad);
        EXPECT_EQ(st.entry("Add SVCD Scan Offsets").enabled, c.svcdOffsets);
        EXPECT_EQ(st.entry("Align Sequence Headers").enabled, c.alignHeaders);
        EXPECT_TRUE(st.entry("Muxer Type").enabled);
        EXPECT_TRUE(st.entry("Mux Rate").enabled);
    }
    mp2muxer_set_struct s = defaultsOf(MPEG_TS);
    // The same type was enabled with flags 0 above, so the edit flags alone lock the type here.
    EXPECT_FALSE(mp2mStateOf(s, zeroed<mp2muxer_ext_struct>(), types(), kMp2mEditFlags).entry("Muxer Type").enabled);
}

TEST(Mp2mState, ValuesTravelAsThePagesShowThem)
{
    // The page shows whole kbit/s, rounded down: 19392658 / 1000 gives 19392.
    mp2muxer_set_struct s = defaultsOf(MPEG_ATSC); // 19392658 bit/s
    s.video_delay_ms = 5000000000LL;
    s.vcd_audio_pad = 2; // only 1 counts as on
    s.frame_timestamps = 1;
    mp2muxer_ext_struct e = zeroed<mp2muxer_ext_struct>();
    e.network_id = 4660;
    const ConfigState st = mp2mStateOf(s, e, types(), 0);
    EXPECT_EQ(st.fieldValue("Muxer Type"), "MPEG-2 ATSC");
    EXPECT_EQ(st.fieldValue("Mux Rate"), 19392);
    EXPECT_EQ(st.fieldValue("Video Delay").toLongLong(), 5000000000LL);
    EXPECT_EQ(st.fieldValue("Pad VCD Audio"), false);
    EXPECT_EQ(st.fieldValue("Timestamp Mode"), onlyIAndPText);
    EXPECT_EQ(st.fieldValue("Network ID"), 4660);

    // Any change writes the shown rate back, and the fields the state carries.
    mp2mApplyState(s, e, ConfigState{{"Pad VCD Audio", ConfigValue(true, true)}}, types(), nullptr);
    // Applying the state just as it was read must settle: 19392 is written as 19392000, which
    // shows as 19392 again. The 658 bit/s below the shown unit are gone after the first write.
    mp2mApplyState(s, e, mp2mStateOf(s, e, types(), 0), types(), nullptr);
    EXPECT_EQ(s.user_mux_rate_bps, 19392000);
    // The stored 2 showed as off. Switching the field on writes a plain 1.
    EXPECT_EQ(s.vcd_audio_pad, 1);
    EXPECT_EQ(s.video_delay_ms, 5000000000LL);
    // The state names just three fields. Those missing from it are not reset.
    ConfigState edits;
    edits.insert("Timestamp Mode", QStringLiteral("Only I"), true);
    edits.insert("PSI Limit", 90, true);
    edits.insert("Sector Delay", 12, true);
    mp2mApplyState(s, e, edits, types(), nullptr);
    EXPECT_EQ(s.frame_timestamps, 2);
    EXPECT_EQ(e.PSI_LIMIT, 90);
    EXPECT_EQ(s.sectors_delay, 12);
    // Mode texts are matched by case. "only i" is not recognised, so the mode falls to 0 and does
    // not keep the 2 set by "Only I".
    mp2mApplyState(s, e, ConfigState{{"Timestamp Mode", ConfigValue(QStringLiteral("only i"), true)}}, types(), nullptr);
    EXPECT_EQ(s.frame_timestamps, 0);
}

TEST(Mp2mState, TypesWithoutANameAndPresets)
{
    // The first three stored values show the name of another number, in line with
    // mplexTypeFromPresetId: 26 shows the name of type 27. Only MPEG_NONE loads defaults.
    struct Case {
        int stored;
        const char* shown;
        bool defaults;
    } const cases[] = {
        {4113, "MPEG-1 DVD", false},
        {26, "MPEG-2 Blu-ray Disc", false},
        {16, "MPEG-2 DVD-VR", false},
        {MPEG_NONE, "MPEG-2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        mp2muxer_set_struct s = defaultsOf(MPEG_TS);
        // Serves as a marker: it survives when only the type is replaced and turns to 0 when the
        // defaults are loaded.
        s.user_mux_rate_bps = 4000000;
        s.mplex_type = c.stored;
        // Must run before mp2mStateOf, which would find no name for these stored types.
        mp2mOpenBlock(s, types(), [](mp2muxer_set_struct* b, int t) { muxTypeDefaults(b, t); return b; });
        const ConfigState st = mp2mStateOf(s, zeroed<mp2muxer_ext_struct>(), types(), 0);
        EXPECT_EQ(st.fieldValue("Muxer Type"), c.shown);
        EXPECT_EQ(s.user_mux_rate_bps, c.defaults ? 0 : 4000000) << "the other fields stay";
        if (c.defaults) {
            EXPECT_EQ(s.sector_size, 2048);
        }
    }

    // Choosing a type keeps every other value; "Restore Preset" takes the defaults.
    mp2muxer_set_struct s = defaultsOf(MPEG_DVD);
    mp2muxer_ext_struct e = zeroed<mp2muxer_ext_struct>();
    // No defaults function is passed, so the type is all that can change. The sector size of 2048
    // still comes from the DVD block.
    mp2mApplyState(s, e, ConfigState{{"Muxer Type", ConfigValue(QStringLiteral("Transport Stream"), true)}}, types(), nullptr);
    EXPECT_EQ(s.mplex_type, MPEG_TS);
    EXPECT_EQ(s.sector_size, 2048);
    auto library = [](mp2muxer_set_struct* b, int t) { muxTypeDefaults(b, t); return b; };
    mp2mApplyState(s, e, ConfigState{{"Restore Preset", ConfigValue(QStringLiteral("Transport Stream"), true)}}, types(), library);
    const mp2muxer_set_struct ts = defaultsOf(MPEG_TS);
    // Comparing the whole block shows that nothing of the DVD settings is left after the restore.
    EXPECT_EQ(std::memcmp(&s, &ts, sizeof s), 0);
    // This defaults function ignores the requested type and clears the block. The dialog then
    // shows the type the function left behind, not the "Transport Stream" that was asked for.
    mp2mApplyState(s, e, ConfigState{{"Restore Preset", ConfigValue(QStringLiteral("Transport Stream"), true)}}, types(),
                   [](mp2muxer_set_struct* b, int) { std::memset(static_cast<void*>(b), 0, sizeof *b); return b; });
    EXPECT_EQ(mp2mStateOf(s, e, types(), 0).fieldValue("Muxer Type"), "MPEG-1");
}

// A field the multiplexer does not write comes disabled; where it writes one value whatever
// the block holds (no start delay, no padding packets, no scan offsets), the field shows
// that value, else the block's. The block keeps its own values through an edit of another
// field; a field the multiplexer writes shows the block's value, enabled.
TEST(Mp2mState, UnwrittenFieldsShowWhatTheMultiplexerWrites)
{
    mp2muxer_set_struct s = defaultsOf(MPEG_SVCD);
    s.sectors_delay = 700;
    s.extra_padding_packs = 3;
    s.mux_SVCD_scan_offsets = 1;
    s.packets_per_pack = 2;
    const mp2muxer_ext_struct e = zeroed<mp2muxer_ext_struct>();
    // These are the names of the block's members, while the state below is asked by the labels of
    // the pages.
    const QStringList unapplied = {"sectors_delay", "extra_padding_packs", "mux_SVCD_scan_offsets", "packets_per_pack"};
    const ConfigState st = mp2mStateOf(s, e, types(), 0, unapplied);
    // Packets per pack has no fixed written value, so it shows the block's own 2 even though it is
    // disabled.
    const struct {
        const char* field;
        QVariant shown;
    } cases[] = {{"Sector Delay", QVariant::fromValue<qlonglong>(0)},
                 {"Extra Padding Packets", 0},
                 {"Add SVCD Scan Offsets", false},
                 {"Packets Per Pack", 2}};
    for (const auto& c : cases) {
        EXPECT_FALSE(st.isEnabled(c.field)) << c.field;
        EXPECT_EQ(st.fieldValue(c.field), c.shown) << c.field << " shows " << st.fieldValue(c.field).toString().toStdString();
    }

    // The same block without the list is the counter-check: the values 700 and on come back,
    // enabled.
    const ConfigState own = mp2mStateOf(s, e, types(), 0);
    EXPECT_EQ(own.fieldValue("Sector Delay").toLongLong(), 700);
    EXPECT_TRUE(own.isEnabled("Sector Delay"));
    EXPECT_EQ(own.fieldValue("Add SVCD Scan Offsets"), true);
    EXPECT_TRUE(own.isEnabled("Add SVCD Scan Offsets"));

    mp2muxer_ext_struct edited = e;
    // Only the edited field is handed over. The zeros shown for disabled fields therefore never
    // reach the block, and the stored 700, 3, 1 and 2 survive.
    mp2mApplyState(s, edited, ConfigState{{"PSI Limit", ConfigValue(90, true)}}, types(), nullptr);
    EXPECT_EQ(s.sectors_delay, 700);
    EXPECT_EQ(s.extra_padding_packs, 3);
    EXPECT_EQ(s.mux_SVCD_scan_offsets, 1);
    EXPECT_EQ(s.packets_per_pack, 2);
}
