// The multiplexer library itself: exported names, per-type defaults, settings checks and
// the PID rules of its set-up calls.

#include <dlfcn.h>

#include <cstring>

#include "kx_mux_mp2.h"
#include "muxdefaults.h"
#include "mptsmux_test_util.h"

using namespace mptstest;

namespace {

// Checks the C entry points of the library by calling them directly, without the plug-in around
// them. Settings blocks are filled with a type's defaults, changed field by field and passed to
// the check, whose result codes are compared. The set-up test then follows the order the calls
// need: create a multiplexer, initialise its transport stream, add programs and streams, finish,
// free. MemOut stands in for the output file there, so the test can see whether anything was
// written. Its handle holds a bare pointer to the MemOut, which therefore has to stay in place as
// long as the handle is in use.
struct MemOut {
    std::vector<uint8_t> bytes;
    KxOutHandle handle()
    {
        KxOutHandle h{};
        h.opaque = this;
        // The callbacks capture nothing and get their object back through the opaque pointer.
        // Returning n reports the whole block as written.
        h.write = [](void* o, const uint8_t* d, int n) {
            static_cast<MemOut*>(o)->bytes.insert(static_cast<MemOut*>(o)->bytes.end(), d, d + n);
            return n;
        };
        h.seek = [](void*, int64_t, int) -> int64_t { return -1; };
        h.path = "";
        return h;
    }
};

// The block starts uninitialised and the return value is dropped, so this suits types that have
// defaults. The tests here pass 4 and 5.
mp2muxer_set_struct defaults(int type)
{
    mp2muxer_set_struct s;
    mpegOutMP2MuxDefaults(&s, type);
    return s;
}

} // namespace

TEST(KxMuxMp2, DialogFunctionsAreExportedByName)
{
    const std::string file = std::string(KX_TEST_BIN_DIR) + "/libkx_mux_mp2.so";
    void* h = dlopen(file.c_str(), RTLD_NOW);
    ASSERT_NE(h, nullptr) << dlerror();
    // The library's own declarations: the entries are called as the types they have.
    using DefaultsFn = decltype(&mpegOutMP2MuxDefaults);
    using CheckFn = decltype(&mpegOutMP2MuxChkSettings);
    // Taking the types from the header keeps these casts in step with the declarations, since
    // dlsym itself gives an untyped pointer.
    auto def = reinterpret_cast<DefaultsFn>(dlsym(h, "mpegOutMP2MuxDefaults"));
    auto chk = reinterpret_cast<CheckFn>(dlsym(h, "mpegOutMP2MuxChkSettings"));
    ASSERT_NE(def, nullptr);
    ASSERT_NE(chk, nullptr);
    mp2muxer_set_struct s;
    def(&s, 27);
    EXPECT_EQ(s.mplex_type, 27);
    EXPECT_EQ(chk(&KxCodec::get_rc, &s, 0, 0), 0);
    // Both function pointers dangle from here on, so the calls have to come before this.
    dlclose(h);
}

TEST(KxMuxMp2, DefaultsSetTheTypeOfEveryTransportStreamType)
{
    for (int type : {5, 8, 11, 12, 18, 19, 24, 26, 27, 44}) {
        mp2muxer_set_struct s;
        // The 0xEE fill makes a field that the defaults leave unwritten visible, such as the last
        // reserved byte checked below.
        std::memset(&s, 0xEE, sizeof s);
        ASSERT_NE(mpegOutMP2MuxDefaults(&s, type), nullptr) << type;
        EXPECT_EQ(s.mplex_type, type);
        EXPECT_EQ(s.sector_size, 188);
        EXPECT_EQ(s.packets_per_pack, 1);
        EXPECT_EQ(s.reserved_95[124], 0);
        EXPECT_EQ(mpegOutMP2MuxChkSettings(nullptr, &s, 2, 0), 0) << type;
        mp2muxer_ext_struct e;
        EXPECT_EQ(mpegOutMP2MuxExtDefaults(&e, type), 0);
    }
    // A type without defaults gives null, yet the block is still written: its type becomes 7, the
    // value that stands for no type.
    mp2muxer_set_struct s;
    EXPECT_EQ(mpegOutMP2MuxDefaults(&s, 7), nullptr);
    EXPECT_EQ(s.mplex_type, 7);
    EXPECT_EQ(mpegOutMP2MuxDefaults(nullptr, 5), nullptr);
}

TEST(KxMuxMp2, DefaultsAreTheEngineTableForEveryTypeItKnows)
{
    // The range runs past both ends of the known types, so negative and too large numbers go
    // through the same three outcomes.
    for (int type = -2; type <= 50; ++type) {
        mp2muxer_set_struct table;
        std::memset(&table, 0xEE, sizeof table);
        muxTypeDefaults(&table, type);
        mp2muxer_set_struct lib;
        // The two blocks start with different fill bytes on purpose. A byte that neither function
        // writes would stay 0xEE in one and 0x55 in the other, and the memcmp would fail. Equality
        // therefore shows that the whole block is written, not only that the named fields agree.
        std::memset(&lib, 0x55, sizeof lib);
        mp2muxer_set_struct* r = mpegOutMP2MuxDefaults(&lib, type);
        if (muxTypeHasDefaults(type)) {
            EXPECT_EQ(r, &lib) << type;
            EXPECT_EQ(std::memcmp(&table, &lib, sizeof lib), 0) << type;
        } else if (type == MPEG_HD_DVD || type == MPEG_BLURAY) {
            // Transport streams only this library writes keep its own block.
            EXPECT_EQ(r, &lib) << type;
            EXPECT_EQ(lib.mplex_type, type);
            EXPECT_EQ(lib.sector_size, 188);
            EXPECT_EQ(lib.feature_flags, type == MPEG_BLURAY ? 1 : 0);
        } else {
            EXPECT_EQ(r, nullptr) << type;
            EXPECT_EQ(lib.mplex_type, MPEG_NONE) << type;
        }
    }
}

TEST(KxMuxMp2, EngineTableEdgeTypes)
{
    struct Case {
        int type;
        // Expected fields in the order of the rows. Row 30, for example, comes out as type 5 with
        // 188-byte sectors, while 25 and -1 both come out as type 7 with sector size 0.
        int mplexType, sectorSize, featureFlags, writePec, brokenLink, vcdAudioPad;
        int64_t videoDelay;
    } const cases[] = {
        {25, 7, 0, 0, 1, 0, 0, 0},   // listed by the dialog, no block of its own
        {30, 5, 188, 0, 1, 1, 0, 0}, // 28..31 stand for the plain transport stream
        {44, 44, 188, 1, 1, 1, 0, 0},
        {1, 1, 2324, 0, 1, 1, 1, 344},
        {4, 4, 2048, 0, 0, 0, 0, 0},
        {-1, 7, 0, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        mp2muxer_set_struct s;
        std::memset(&s, 0xEE, sizeof s);
        muxTypeDefaults(&s, c.type);
        EXPECT_EQ(s.mplex_type, c.mplexType) << c.type;
        EXPECT_EQ(s.sector_size, c.sectorSize) << c.type;
        EXPECT_EQ(s.feature_flags, c.featureFlags) << c.type;
        // Holds for the types without a block too: their sector size is 0, but the pack count is
        // still 1.
        EXPECT_EQ(s.packets_per_pack, 1) << c.type;
        EXPECT_EQ(s.write_pec, c.writePec) << c.type;
        EXPECT_EQ(s.set_broken_link, c.brokenLink) << c.type;
        EXPECT_EQ(s.vcd_audio_pad, c.vcdAudioPad) << c.type;
        EXPECT_EQ(s.video_delay_ms, c.videoDelay) << c.type;
        EXPECT_EQ(s.reserved_95[0], 0) << c.type;
    }
    muxTypeDefaults(nullptr, 5); // nothing to fill
}

TEST(KxMuxMp2, SettingsCheck)
{
    struct Case {
        const char* name;
        // Each change spoils one field of an otherwise valid block, so the result code can be tied
        // to that field.
        void (*change)(mp2muxer_set_struct&);
        int result;
    } const cases[] = {
        {"defaults", [](mp2muxer_set_struct&) {}, KXMP2_OK},
        {"unknown type", [](mp2muxer_set_struct& s) { s.mplex_type = 7; }, KXMP2_ERR_TYPE},
        {"sector size", [](mp2muxer_set_struct& s) { s.sector_size = 2048; }, KXMP2_ERR_SECTOR},
        {"packets per pack", [](mp2muxer_set_struct& s) { s.packets_per_pack = 0; }, KXMP2_ERR_SECTOR},
        {"negative rate", [](mp2muxer_set_struct& s) { s.user_mux_rate_bps = -1; }, KXMP2_ERR_RATE},
        {"tiny rate", [](mp2muxer_set_struct& s) { s.user_mux_rate_bps = 5000; }, KXMP2_ERR_RATE},
        {"delay", [](mp2muxer_set_struct& s) { s.video_delay_ms = -5; }, KXMP2_ERR_DELAY},
        {"timestamps", [](mp2muxer_set_struct& s) { s.frame_timestamps = 3; }, KXMP2_ERR_TIMESTAMPS},
        {"switch", [](mp2muxer_set_struct& s) { s.write_pec = 2; }, KXMP2_ERR_FLAG},
    };
    for (const Case& tc : cases) {
        // A fresh block for each case keeps one change from leaking into the next.
        mp2muxer_set_struct s = defaults(5);
        tc.change(s);
        EXPECT_EQ(mpegOutMP2MuxChkSettings(&KxCodec::get_rc, &s, 0, 0), tc.result) << tc.name;
    }
    EXPECT_EQ(mpegOutMP2MuxChkSettings(nullptr, nullptr, 0, 0), KXMP2_ERR_ARG);
    // Program streams have their own sector sizes.
    mp2muxer_set_struct ps = defaults(4);
    // The 2048-byte sector refused above for type 5 is accepted here, because the sector size is
    // judged together with the type.
    EXPECT_EQ(mpegOutMP2MuxChkSettings(nullptr, &ps, 0, 0), 0);
    EXPECT_EQ(mpegOutMP2MuxNew(nullptr, &ps), nullptr); // this library writes transport streams
}

TEST(KxMuxMp2, PidRulesOfTheSetUp)
{
    const mp2muxer_set_struct s = defaults(5);
    kxmp2_mux* m = mpegOutMP2MuxNew(nullptr, &s);
    ASSERT_NE(m, nullptr);
    MemOut mem;
    const KxOutHandle oh = mem.handle();
    mp2muxer_ext_struct e;
    mpegOutMP2MuxExtDefaults(&e, 5);
    // 0x11 is 17, inside the permitted range, so the clash further down is reported as a PID in
    // use and not as a range error.
    e.SDT_PID = 0x11;
    ASSERT_EQ(mpegOutMP2MuxInitTS(m, &e, &oh), 0);
    KxBufStream in1, in2;
    const KxInHandle h1 = in1.inBitstream(), h2 = in2.inBitstream();

    // The record is zeroed first, so fields not set here reach the library as 0.
    auto program = [&](int number, int pid) {
        kxmp2_program_rec r{};
        r.number = number;
        r.pid = pid;
        return mpegOutMP2MuxAddProgram(m, &r);
    };
    auto stream = [&](int kind, int pid, int parent) {
        kxmp2_stream_rec r{};
        r.kind = kind;
        r.pid = pid;
        r.parent_program_pid = parent;
        return mpegOutMP2MuxAddStream(m, &r, &h1);
    };
    EXPECT_EQ(program(1, 0x200), 0);
    // 15 and 8191 lie just outside the limits. The streams below take 16 and 8190, the lowest and
    // highest values accepted.
    EXPECT_EQ(program(2, 15), KXMP2_ERR_PID_RANGE);
    EXPECT_EQ(program(2, 8191), KXMP2_ERR_PID_RANGE);
    EXPECT_EQ(program(2, 0x200), KXMP2_ERR_PID_USED);
    EXPECT_EQ(program(2, 0x11), KXMP2_ERR_PID_USED); // the SDT's PID
    // PID 0x300 is free, which leaves the repeated number 1 as the reason for refusal.
    EXPECT_EQ(program(1, 0x300), KXMP2_ERR_PROGRAM); // number taken
    EXPECT_EQ(program(0, 0), 0);                     // library defaults
    // Zero asks for a value to be chosen, so repeating it is no clash, unlike repeating 0x200.
    EXPECT_EQ(program(0, 0), 0);
    // Programs and streams draw on one set of PIDs: a stream cannot take the PID of its own
    // program.
    EXPECT_EQ(stream(KXMP2_KIND_VIDEO, 0x200, 0x200), KXMP2_ERR_PID_USED);
    // The stream PID is free, but no program was added at 0x999.
    EXPECT_EQ(stream(KXMP2_KIND_VIDEO, 0x211, 0x999), KXMP2_ERR_PROGRAM);
    EXPECT_EQ(stream(KXMP2_KIND_VIDEO, 16, 0x200), 0);
    EXPECT_EQ(stream(KXMP2_KIND_AUDIO, 16, 0x200), KXMP2_ERR_PID_USED);
    // A parent of 0 is accepted although no program has that PID.
    EXPECT_EQ(stream(KXMP2_KIND_AUDIO, 8190, 0), 0);
    EXPECT_EQ(stream(0x123, 0, 0), KXMP2_ERR_ARG);
    EXPECT_STRNE(mpegOutMP2MuxError(m), "");
    (void)h2;
    EXPECT_EQ(mpegOutMP2MuxDone(m, 1), 0);
    // No packet was fed, so finishing must not write even the tables.
    EXPECT_TRUE(mem.bytes.empty());
    mpegOutMP2MuxFree(m);
}

TEST(KxMuxMp2, PcmAudioOnlyForBluRayTypes)
{
    kxmp2_pcm_desc pcm{};
    pcm.channels = 2;
    pcm.sample_rate = 48000;
    pcm.bits_per_sample = 16;
    kxmp2_stream_rec r{};
    r.kind = KXMP2_KIND_AUDIO;
    // The record points at pcm, so the later changes to pcm reach the check without setting this
    // again.
    r.pcm = &pcm;
    EXPECT_EQ(mpegOutMP2MuxChkAudio(nullptr, &r, 5, 0), KXMP2_ERR_AUDIO);
    EXPECT_EQ(mpegOutMP2MuxChkAudio(nullptr, &r, 27, 0), 0);
    EXPECT_EQ(mpegOutMP2MuxChkAudio(nullptr, &r, 44, 0), 0);
    pcm.sample_rate = 44100;
    EXPECT_EQ(mpegOutMP2MuxChkAudio(nullptr, &r, 27, 0), KXMP2_ERR_AUDIO);
    // The rate goes back to a valid value first, so the sample size alone causes the next refusal.
    pcm.sample_rate = 48000;
    pcm.bits_per_sample = 24;
    EXPECT_EQ(mpegOutMP2MuxChkAudio(nullptr, &r, 27, 0), KXMP2_ERR_AUDIO);
    r.pcm = nullptr;
    // Without a PCM description, type 5 passes: the refusal above came from the PCM data, not from
    // audio as such.
    EXPECT_EQ(mpegOutMP2MuxChkAudio(nullptr, &r, 5, 0), 0);
}
