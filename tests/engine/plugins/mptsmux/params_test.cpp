// The plug-in entry, the module and the codec's parameters, settings mapping and
// store / restore.

#include <dlfcn.h>

#include <climits>
#include <cstring>

#include "kx_mux_mp2.h"
#include "kxblocks/mp2muxer_settings.h"
#include "mptsmux_test_util.h"

using namespace mptstest;

namespace {

// Drives the plug-in through its parameter interface, from loading the shared library to storing
// and restoring a codec's state. Most tests take a fresh codec, set parameters by name and read
// them back, since a parameter can change others: a profile selects a type, and a type reloads
// both settings blocks. The two helpers copy those blocks out as structs so that tests can compare
// or edit single fields and hand them back. The later tests cover blocks of the wrong size, the
// size estimate near the limits of int, and which saved value wins when a dictionary disagrees
// with itself.
mp2muxer_set_struct settingsOf(KxCodec* c)
{
    mp2muxer_set_struct s{};
    const Any b = c->getParam("settings");
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a struct. The test goes on after a mismatch, so the copy needs its own
    // size check, and a zeroed block is returned instead.
    EXPECT_EQ(b.size(), 220);
    if (b.size() == 220)
        std::memcpy(&s, b.data(), sizeof s);
    return s;
}

// Works as settingsOf does, for the 80-byte extension block: a size mismatch fails the test and
// gives back a zeroed struct.
mp2muxer_ext_struct extOf(KxCodec* c)
{
    mp2muxer_ext_struct e{};
    const Any b = c->getParam("settingsExt");
    EXPECT_EQ(b.size(), 80);
    if (b.size() == 80)
        std::memcpy(&e, b.data(), sizeof e);
    return e;
}

} // namespace

TEST(MptsMuxPlugin, PluginInitTwiceGivesOnePluginWithOneModule)
{
    const std::string file = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmptsmux_plugin.so";
    void* h = dlopen(file.c_str(), RTLD_NOW);
    ASSERT_NE(h, nullptr) << dlerror();
    auto init = reinterpret_cast<KxPluginInitFn>(dlsym(h, "plugin_init"));
    ASSERT_NE(init, nullptr);
    KxPlugin* a = init();
    KxPlugin* b = init();
    ASSERT_NE(a, nullptr);
    // The entry hands out one shared plug-in object, so a second call must not build another or
    // register the module twice.
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->name(), "mptsmux");
    EXPECT_STREQ(a->description(), "MPEG TS muxer");
    EXPECT_EQ(a->nrModules(), 1);
    EXPECT_EQ(a->getAttr("version"), Any("2.1.0.3389"));
    EXPECT_EQ(a->getAttr("versionDate"), Any("2010/08/02"));
    EXPECT_EQ(a->getAttr("debug"), Any(0));
    KxModule* m = a->module(0);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name(), "mptsmux");
    EXPECT_STREQ(m->desc(), "MPEG-TS Muxer / Multi-Program");
    EXPECT_EQ(m->getAttr("type"), Any(10));
    EXPECT_EQ(m->getAttr("displayName"), Any("MPEG Transport Stream"));
    // The plug-in, its module and their strings belong to the library, so they may not be used
    // after this.
    dlclose(h);
}

TEST(MptsMuxPlugin, EngineScanFindsTheModule)
{
    ASSERT_NE(module(), nullptr);
    auto c = newMux();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name(), "mptsmux");
    EXPECT_EQ(c->state(), KxCodec::Initialised);
    // The interface pointers are borrowed from the codec, which the unique_ptr deletes at the end
    // of the test.
    EXPECT_NE(asMuxer(c.get()), nullptr);
    EXPECT_NE(programs(c.get()), nullptr);
    EXPECT_EQ(static_cast<KxEncoder*>(c.get())->getInterface(3), nullptr);
}

TEST(MptsMuxParams, FreshCodecValues)
{
    auto c = newMux();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getParam("type"), Any(5));
    EXPECT_EQ(c->getParam("mpegSubtype"), Any(5));
    EXPECT_EQ(c->getParam("profile"), Any(0x100000a));
    EXPECT_EQ(c->getParam("useDefaultPIDs"), Any(1));
    EXPECT_EQ(c->getParam("_newMuxerApi"), Any(1));
    EXPECT_EQ(c->getParam("extension"), Any("mpg"));
    EXPECT_EQ(c->getParam("disableAAC_HE"), Any(0));
    EXPECT_EQ(c->getParam("AAC_LATM_Ok"), Any(1));
    EXPECT_FALSE(c->getParam("maxFileSize").isValid());
    EXPECT_EQ(c->getParam("estimateSecKb"), Any(0.0));
    EXPECT_EQ(c->getParam("videoNecessary"), Any(0));
    EXPECT_EQ(c->getParam("programsSupported"), Any(1));
    EXPECT_EQ(c->getParam("muxRate"), Any(0));
    EXPECT_EQ(c->getParam("maxStreams"),
              Any(AnyDict{{"total", 32}, {"vids", 1}, {"auds", 32}, {"subs", 0}}));
    // A fresh codec already describes one program, number 1 on PID 1000, with an empty stream
    // list.
    EXPECT_EQ(c->getParam("programInfo"),
              Any(AnyVector{Any(AnyDict{{"number", 1}, {"PID", 1000}, {"streams", AnyVector()}})}));
    const mp2muxer_set_struct s = settingsOf(c.get());
    EXPECT_EQ(s.mplex_type, 5);
    EXPECT_EQ(s.sector_size, 188);
    // Reading an unknown name gives an invalid value, whereas writing one throws, as the obsolete
    // keys test shows.
    EXPECT_FALSE(c->getParam("noSuchParameter").isValid());
}

// One row: the profile set first, the type then asked for, and the type the codec settles on.
struct TypeCase {
    int profile;
    int requested;
    int expected;
};

class MptsMuxTypeSelection : public ::testing::TestWithParam<TypeCase> {};

TEST_P(MptsMuxTypeSelection, TypeFollowsProfileAndResetsBlocks)
{
    const TypeCase tc = GetParam();
    auto c = newMux();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->setParam("profile", tc.profile), 0);
    // Marks the settings with a rate that is not a default. If selecting the type kept it, the
    // comparison with the library's defaults would fail.
    ASSERT_EQ(c->setParam("muxRate", 1234567), 0);
    ASSERT_EQ(c->setParam("type", tc.requested), 0);
    EXPECT_EQ(c->getParam("type"), Any(tc.expected));
    // The blocks hold the library defaults of the chosen type.
    mp2muxer_set_struct want{};
    mp2muxer_ext_struct wantExt{};
    // The expected blocks are built for the type the codec settled on, not the one asked for.
    mpegOutMP2MuxDefaults(&want, tc.expected);
    mpegOutMP2MuxExtDefaults(&wantExt, tc.expected);
    const mp2muxer_set_struct s = settingsOf(c.get());
    const mp2muxer_ext_struct e = extOf(c.get());
    EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0);
    EXPECT_EQ(std::memcmp(&e, &wantExt, sizeof e), 0);
    EXPECT_EQ(s.mplex_type, tc.expected);
    EXPECT_EQ(c->getParam("extension"), Any(tc.expected == 44 ? "m2ts" : "mpg"));
}

// The profile decides which requests are honoured. Under 0x100000a a request for 44 is kept, while
// 7 and 3 fall back to 5. Under 0x2140001 a request for 5 becomes 11, but 8 is kept. Under
// 0x1000022 a request for 9 gives 27 and one for 8 gives 26.
INSTANTIATE_TEST_SUITE_P(Table, MptsMuxTypeSelection,
                         ::testing::Values(TypeCase{0x100000a, 7, 5}, TypeCase{0x100000a, 44, 44},
                                           TypeCase{0x100000a, 3, 5}, TypeCase{0x2140001, 5, 11},
                                           TypeCase{0x2140001, 8, 8}, TypeCase{0x2140002, 5, 12},
                                           TypeCase{0x2150002, 5, 19}, TypeCase{0x2120001, 5, 44},
                                           TypeCase{0x1000022, 9, 27}, TypeCase{0x1000022, 8, 26},
                                           TypeCase{0x1000029, 5, 26}, TypeCase{0x1000029, 9, 27},
                                           TypeCase{0x2160007, 27, 5}));

TEST(MptsMuxParams, ProfileSelectsTypeThroughProfileTable)
{
    struct {
        int profile;
        int type;
    } const cases[] = {{0x100000d, 8}, {0x100000f, 18}, {0x1000010, 26}, {0x1000021, 44}, {0x2150002, 19}, {0x2030003, 27}, {0x2140004, 8}, {0x2999999, 5}, {0x1000001, 5}};
    for (const auto& tc : cases) {
        // A new codec for each row, so a type chosen by the previous profile cannot pass for the
        // result of this one.
        auto c = newMux();
        ASSERT_EQ(c->setParam("profile", tc.profile), 0);
        EXPECT_EQ(c->getParam("type"), Any(tc.type)) << std::hex << tc.profile;
        EXPECT_EQ(c->getParam("profile"), Any(tc.profile));
    }
    auto c = newMux();
    c->setParam("profile", 0x2150002);
    const mp2muxer_set_struct s = settingsOf(c.get());
    // Setting the profile alone also loads the blocks of its type: the 400 ms delay comes with
    // type 19.
    EXPECT_EQ(s.video_delay_ms, 400);
    EXPECT_EQ(c->getParam("extension"), Any("mpg"));
}

TEST(MptsMuxParams, ObsoleteKeysReportAndAct)
{
    auto c = newMux();
    // Created after the codec, so reports are counted from here. The count is never reset, which
    // is why the expected values run 1, 2, 3.
    AssertCounter asserts;
    EXPECT_EQ(c->setParam("mpegType", 1), 0);
    EXPECT_EQ(asserts.count(), 1);
    // The write of 1 was accepted but has no effect on what is read: the value is 2.
    EXPECT_EQ(c->getParam("mpegType"), Any(2));
    EXPECT_EQ(asserts.count(), 2);
    EXPECT_EQ(c->setParam("mpegSubtype", 8), 0);
    EXPECT_EQ(asserts.count(), 3);
    // Unlike mpegType, this old key still acts, and its value arrives in the type parameter.
    EXPECT_EQ(c->getParam("type"), Any(8));
    EXPECT_EQ(c->setParam("framerate", 25), 0);
    EXPECT_EQ(c->setParam("pulldown", 1), 0);
    // An unknown name is an exception, not an error code, so callers that only look at the return
    // value would miss it.
    EXPECT_THROW(c->setParam("noSuchParameter", 1), KxParamException);
}

TEST(MptsMuxParams, WrongSizedBlocksNeverOverrun)
{
    auto c = newMux();
    const mp2muxer_set_struct before = settingsOf(c.get());
    AssertCounter asserts;
    std::vector<uint8_t> small(100, 0xAB), big(300, 0xCD);
    // A block of the wrong size is reported but still returns 0. The part that fits is copied:
    // bytes 0 to 99 change, and the remaining 220 - 100 = 120 keep their earlier values.
    EXPECT_EQ(c->setParam("settings", Any::block(small.data(), 100)), 0);
    EXPECT_EQ(asserts.count(), 1);
    mp2muxer_set_struct s = settingsOf(c.get());
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&s)[99], 0xAB);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&s) + 100, reinterpret_cast<const uint8_t*>(&before) + 100,
                          120),
              0);
    // The opposite case: of 300 bytes only the first 80 fit, so byte 79 is the last one taken.
    EXPECT_EQ(c->setParam("settingsExt", Any::block(big.data(), 300)), 0);
    EXPECT_EQ(asserts.count(), 2);
    const mp2muxer_ext_struct e = extOf(c.get());
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&e)[79], 0xCD);
}

// The estimate scales a payload count by sector size over payload per sector and rounds up. For
// type 5 a packet carries 188 - 4 = 184 bytes, so 1840 becomes 1840 * 188 / 184 = 1880. For
// 2101000000 the quotient is 2146673913.04, giving 2146673914. Aligned sequence headers add one
// sector afterwards, and the sum is limited again: 2101792407 gives 2147483547, which is 100 below
// the largest int, so another 188 does not fit.
TEST(MptsMuxParams, CorrectEstimate)
{
    // A block with a type, sector size or pack size the multiplexer does not take is refused,
    // the muxer keeping the block it had.
    struct Case {
        // The first four are written into the settings block, then come the count passed in and
        // the one expected back. Rows marked as refused never reach the estimate, so their last
        // number is not used.
        int type, sector, perPack, align, in, out;
        bool refused = false;
    } const cases[] = {
        {5, 188, 1, 0, 1840, 1880},       // 184 payload bytes per packet
        {5, 188, 1, 1, 1840, 1880 + 188}, // aligned sequence headers add a sector
        {8, 188, 1, 0, 152, 188},         // other types: (188 - 22 - 14) payload
        {0, 2048, 1, 0, 2018, 2048},      // MPEG-1: (2048 - 18 - 12) payload
        {32, 188, 1, 0, 1000, 0, true},   // no such type
        {5, 188, 0, 0, 1000, 1000},       // no packets per pack: the count unchanged
        {8, 30, 1, 0, 1000, 1000},        // no room for payload: the count unchanged
        {5, 4, 1, 0, 1000, 1000},         // 0 payload bytes
        // Near 2 GB the estimate passes the largest int: it stays there.
        {5, 188, 1, 0, INT_MAX, INT_MAX},
        {5, 188, 1, 0, 2101000000, 2146673914},
        {5, 188, 1, 0, 2102000000, INT_MAX},
        {5, 188, 1, 1, 2101000000, 2146673914 + 188},
        {5, 188, 1, 1, 2101792407, INT_MAX}, // the estimate fits, the added sector does not
        {8, 37, 1, 0, 100000000, INT_MAX},   // 1 payload byte in 37
        {5, 188, 1, 0, INT_MIN, INT_MIN},
        {5, INT_MAX, 1, 1, 1, INT_MAX, true},
    };
    for (const Case& tc : cases) {
        auto c = newMux();
        // Starting from the codec's own block leaves the other fields valid, so acceptance depends
        // on the four set here.
        mp2muxer_set_struct s = settingsOf(c.get());
        s.mplex_type = tc.type;
        s.sector_size = tc.sector;
        s.packets_per_pack = tc.perPack;
        s.align_sequence_headers = tc.align;
        if (tc.refused) {
            const mp2muxer_set_struct had = settingsOf(c.get());
            // Refusal is a negative return here, not an exception, and the comparison below covers
            // the whole block to show that nothing was partly copied.
            EXPECT_LT(c->setParam("settings", Any::block(&s, sizeof s)), 0) << tc.type << " " << tc.sector;
            const mp2muxer_set_struct now = settingsOf(c.get());
            EXPECT_EQ(std::memcmp(&had, &now, sizeof had), 0);
            continue;
        }
        ASSERT_EQ(c->setParam("settings", Any::block(&s, sizeof s)), 0);
        // This parameter works in both directions: the variable carries the count in and is
        // overwritten with the estimate.
        Any v(tc.in);
        c->getParam("correctEstimate", v);
        EXPECT_EQ(v, Any(tc.out)) << tc.type << " " << tc.sector << " " << tc.perPack << " " << tc.in << ": "
                                  << v.asInt();
    }
    // Any settings and any count: an answer, never undefined behaviour (the sanitizer build
    // stops at the first).
    const int counts[] = {INT_MIN, -1000000, -1, 0, 1, 184, 1000000, 2000000000, INT_MAX};
    const int sectors[] = {INT_MIN, -188, 0, 1, 4, 23, 37, 188, 2048, 65536, INT_MAX};
    const int perPack[] = {INT_MIN, -1, 0, 1, 2, 50, 1000000, INT_MAX};
    // One codec serves the whole sweep. A refused block leaves the last accepted one in place, and
    // the four varied fields are set again on each pass.
    auto c = newMux();
    for (int type : {0, 1, 5, 8, 32})
        for (int sector : sectors)
            for (int k : perPack) {
                mp2muxer_set_struct s = settingsOf(c.get());
                s.mplex_type = type;
                s.sector_size = sector;
                s.packets_per_pack = k;
                s.align_sequence_headers = 1;
                // The limits of what is accepted: sector sizes 0 to 65536 and 0 to 1000 packets
                // per pack. Zero is allowed in both, though the estimate then has nothing to work
                // with. Of the 5 * 11 * 8 = 440 combinations, 4 * 8 * 4 = 128 are taken, and each
                // of those is tried with all 9 counts.
                const bool taken = type != 32 && sector >= 0 && sector <= 65536 && k >= 0 && k <= 1000;
                ASSERT_EQ(c->setParam("settings", Any::block(&s, sizeof s)) == 0, taken)
                    << type << " " << sector << " " << k << ": " << c->errorDesc();
                if (!taken)
                    continue;
                for (int n : counts) {
                    Any v(n);
                    c->getParam("correctEstimate", v);
                    ASSERT_EQ(v.type(), Any::Int32);
                    // A product that wrapped round would typically show up as a negative answer to
                    // a count that was not negative.
                    if (n >= 0 && sector > 0 && k > 0 && type != 32) {
                        EXPECT_GE(v.asInt(), 0) << type << " " << sector << " " << k << " " << n;
                    }
                }
            }
    // Set up after the sweep, so the single report expected comes from the text value, which must
    // also be left as it was.
    AssertCounter asserts;
    Any text("x");
    c->getParam("correctEstimate", text);
    EXPECT_EQ(text, Any("x"));
    EXPECT_EQ(asserts.count(), 1);
}

TEST(MptsMuxParams, StoreRestoreRoundTrip)
{
    auto a = newMux();
    ASSERT_EQ(a->setParam("profile", 0x2140001), 0);
    ASSERT_EQ(a->getParam("type"), Any(11));
    // Must follow the profile, because choosing a type reloads the blocks and would wipe the rate.
    ASSERT_EQ(a->setParam("muxRate", 5000000), 0);
    mp2muxer_ext_struct e = extOf(a.get());
    e.PSI_LIMIT = 77;
    e.transport_id = 4242;
    ASSERT_EQ(a->setParam("settingsExt", Any::block(&e, sizeof e)), 0);
    ASSERT_EQ(a->setParam("useDefaultPIDs", 0), 0);
    AnyDict d;
    ASSERT_EQ(a->store(d), 0);
    // Compared as an ordered list, so a key that is added, dropped or moved fails here, as a
    // change in the number of entries does below.
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"name", "profile", "type", "settingsDict", "extSettingsDict",
                                                  "useDefaultPIDs", "programs"}));
    EXPECT_EQ(d.get("settingsDict").asDict().size(), 23);
    EXPECT_EQ(d.get("extSettingsDict").asDict().size(), 9);

    auto b = newMux();
    ASSERT_EQ(b->restore(d), 0);
    EXPECT_EQ(b->getParam("profile"), Any(0x2140001));
    EXPECT_EQ(b->getParam("type"), Any(11));
    EXPECT_EQ(b->getParam("useDefaultPIDs"), Any(0));
    // Compares the whole 220-byte block, so a field missing from the stored dictionary shows up if
    // it differs from the default.
    EXPECT_EQ(b->getParam("settings"), a->getParam("settings"));
    EXPECT_EQ(b->getParam("settingsExt"), a->getParam("settingsExt"));

    // Another module's dictionary is refused and changes nothing.
    auto c = newMux();
    AnyDict other = d;
    other.set("name", "mpegtsmux");
    // The name is checked before anything is applied: the dictionary holds type 11 and flag 0, yet
    // the codec keeps its fresh values 5 and 1.
    EXPECT_EQ(c->restore(other), -1);
    EXPECT_STREQ(c->errorDesc(), "restore - invalid name");
    EXPECT_EQ(c->getParam("type"), Any(5));
    EXPECT_EQ(c->getParam("useDefaultPIDs"), Any(1));
}

TEST(MptsMuxParams, RestoreWithoutSettingsStillAppliesTheRest)
{
    auto a = newMux();
    mp2muxer_ext_struct e = extOf(a.get());
    e.network_id = 99;
    a->setParam("settingsExt", Any::block(&e, sizeof e));
    a->setParam("useDefaultPIDs", 0);
    AnyDict d;
    a->store(d);
    // The dictionary now lacks its settings and names a type other than the one it was stored
    // with, so each remaining entry has to be applied on its own.
    d.remove("settingsDict");
    d.set("type", 44);
    auto b = newMux();
    // A missing settings entry is not a failure: the call returns 0 and leaves only a message
    // behind.
    EXPECT_EQ(b->restore(d), 0);
    EXPECT_STREQ(b->errorDesc(), "restore - settings not found");
    EXPECT_EQ(b->getParam("type"), Any(44));
    // The saved extension block must end up on top of whatever defaults come with type 44, or the
    // 99 would be lost.
    EXPECT_EQ(extOf(b.get()).network_id, 99);
    // Type 44 has no PID information: the flag stays set.
    EXPECT_EQ(b->getParam("useDefaultPIDs"), Any(1));
    // A binary "settings" block serves in place of the dictionary.
    mp2muxer_set_struct s = settingsOf(a.get());
    s.user_mux_rate_bps = 2500000;
    d.set("settings", Any::block(&s, sizeof s));
    auto c = newMux();
    EXPECT_EQ(c->restore(d), 0);
    EXPECT_EQ(c->getParam("muxRate"), Any(2500000));
    EXPECT_EQ(settingsOf(c.get()).mplex_type, 44); // re-synced with the type
}

TEST(MptsMuxParams, SettingsBlockTypeMayDifferFromMember)
{
    auto c = newMux();
    mp2muxer_set_struct s = settingsOf(c.get());
    s.mplex_type = 8;
    ASSERT_EQ(c->setParam("settings", Any::block(&s, sizeof s)), 0);
    // Writing the block leaves the type parameter alone, so the codec now holds two types, 5 in
    // the member and 8 in the block.
    EXPECT_EQ(c->getParam("type"), Any(5));
    // The PID range follows the block's type ...
    const Any r = c->getParam("streamPIDRange");
    ASSERT_EQ(r.type(), Any::Dict);
    EXPECT_EQ(r.asDict().get("range"), Any::pair(48, 8182));
    // ... and restore re-syncs the block with the member.
    AnyDict d;
    c->store(d);
    auto b = newMux();
    b->restore(d);
    // The dictionary carried both types, and the member's 5 replaces the 8 in the restored block.
    EXPECT_EQ(settingsOf(b.get()).mplex_type, 5);
}
