// The built-in presets whose multiplexer writes several programs, each made into a
// transport stream of two or three programs by the engine's own encoders from a source no
// encoder codes cheaply, and walked by the decoder model (kx_ts_model.h): no stream
// declares a buffer beyond its level, and every buffer of every stream (TB, MB and EB of
// the pictures, TB and B of every sound) stays within its bounds, none run over, none run
// dry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "kx_hard_sources.h"
#include "kx_media_fixtures.h"
#include "kx_ts_model.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/transcoder.h"

namespace {

struct ProgramCase {
    const char* preset;
    bool hd;      // from the hard 1080i source, else the hard 576i one
    int programs; // the preset's own program, and one more sound in a program of its own each
};

// Every preset whose multiplexer takes programs (PresetProgramsTable checks the list): the
// suite's own multiplexer at its plain, DVB and ATSC types and FFmpeg's, whose "single
// program" preset a user may give more. The MPEG-2 presets from both sources, in two
// programs and in three. An encode pipe carries one picture stream, so the further programs
// carry a sound each.
// clang-format off
const ProgramCase kCases[] = {
    {"MPEG-2 TS", false, 2},
    {"MPEG-2 TS", true, 3},
    {"MPEG-2 DVB", true, 2},
    {"MPEG-2 DVB", false, 3},
    {"MPEG-2 TS single program", true, 2},
    {"AVC ATSC", false, 2},
    {"AVC ATSC HD", true, 2},
    {"AVC DVB", false, 3},
    {"AVC DVB HD", true, 2},
    {"AVC TS CBR", true, 2},
    {"AVC TS E-AC-3", false, 2},
};
// clang-format on

std::unique_ptr<KxEncodePipe> presetPipe(const char* preset, std::string& error)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    const int index = kxPresetMgr()->builtinIndexOf(Any(preset));
    if (index < 0) {
        error = "no built-in preset of that name";
        return nullptr;
    }
    if (pipe->applyPreset(kxPresetMgr()->builtinPreset(index), KX_MODE_PAL, 0) != 0) {
        error = std::string("preset refused: ") + pipe->errorDesc();
        return nullptr;
    }
    return pipe;
}

// Whether the multiplexer a preset sets up takes more than one program.
bool writesPrograms(KxEncodePipe& pipe)
{
    return pipe.programs() != nullptr && pipe.muxer()->getParam("programsSupported") == Any(1);
}

struct Output {
    std::string error; // "" when the transcode ran to its end
    std::string file;
    int muxRate = 0; // bit/s of a constant-rate multiplex, else 0
};

// The preset's output from the source, its own program (the picture and the sound) first
// and every further program a copy of its sound, as the output page adds a program: a
// stream of the preset's audio encoder with the preset's audio settings.
Output transcodePrograms(const ProgramCase& c)
{
    Output res;
    std::unique_ptr<KxEncodePipe> out = presetPipe(c.preset, res.error);
    if (!out)
        return res;
    if (!writesPrograms(*out))
        return {"the preset's multiplexer writes one program only", {}};
    if (out->nrStreams(KX_STREAM_VIDEO) != 1 || out->nrStreams(KX_STREAM_AUDIO) != 1)
        return {"the preset has other than one picture and one sound stream", {}};
    KxIProgramSetup* progs = out->programs();
    AnyDict sound;
    if (out->audioEncoder(0)->store(sound) != 0)
        return {std::string("the sound's settings: ") + out->audioEncoder(0)->errorDesc(), {}};
    const std::string audio = out->audioEncoder(0)->name();
    for (int p = 1; p < c.programs; ++p) {
        ProgramInfo info{};
        progs->addProgram(&info);
        const int n = out->addStream(KX_STREAM_AUDIO, audio.c_str());
        if (n < 0)
            return {std::string("another sound: ") + out->errorDesc(), {}};
        if (out->audioEncoder(n)->restore(sound) != 0)
            return {std::string("another sound's settings: ") + out->audioEncoder(n)->errorDesc(), {}};
        progs->addToProgram(progs->nrPrograms() - 1, KX_STREAM_AUDIO, n);
    }
    if (progs->nrPrograms() != c.programs)
        return {"the multiplexer holds " + std::to_string(progs->nrPrograms()) + " programs", {}};
    if (const Any rate = out->muxer()->getParam("muxRate"); rate.isNumber())
        res.muxRate = rate.asInt();

    std::string name = std::string(c.preset) + (c.hd ? "_1080i_" : "_576i_") + std::to_string(c.programs);
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    res.file = kxfix::freshDir(name) + "/" + name + ".ts";
    out->setParam("filename", Any(res.file));
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(kxfix::hardInterlacedClip(c.hd))));
    if (!in)
        return {"cannot open the source: " + KxDecFactory::lastError(), {}};
    KxTranscoder t;
    t.setEncoder(out.get());
    if (t.link(in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()) != 0)
        return {std::string("link: ") + t.errorDesc(), res.file};
    // Every sound reads the source's one (a second link reads through a clone).
    for (int a = 0; a < c.programs; ++a)
        if (t.link(in.get(), KX_STREAM_AUDIO, 0, a, ProcessParams()) != 0)
            return {std::string("link: ") + t.errorDesc(), res.file};
    if (t.transcode(true) != 0)
        res.error = t.errorDesc();
    return res;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

bool isVideo(int streamType)
{
    return streamType == 0x01 || streamType == 0x02 || streamType == 0x1B;
}

class PresetPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(PresetPrograms, EveryBufferOfEveryProgramKeepsItsBounds)
{
    const ProgramCase& c = GetParam();
    SCOPED_TRACE(std::string(c.preset) + " in " + std::to_string(c.programs) + " programs from the hard " +
                 (c.hd ? "1080i" : "576i") + " source");
    const Output res = transcodePrograms(c);
    ASSERT_EQ(res.error, "");
    const kxmodel::TsModel ts = kxmodel::walkTs(res.file);
    ASSERT_TRUE(ts.ok()) << ts.error;
    std::printf("[programs] %s, %d programs: worst 100 ms rate %.2f Mbit/s, worst PCR interval %.1f ms, worst table "
                "interval %.1f ms\n",
                c.preset, c.programs, ts.worstRate / 1e6, ts.worstPcrGapMs, ts.worstTableGapMs);
    for (const auto& [pid, m] : ts.pids)
        if (m.streamType > 0)
            std::printf("[programs]   %s of program %s: %s: TB %.0f, MB %.0f of %.0f, %s %.0f of %.0f bytes, %lld of "
                        "%lld units late\n",
                        kxmodel::TsModel::hex(pid).c_str(), kxmodel::TsModel::hex(m.program).c_str(),
                        m.decoder.what.c_str(), m.walk.worstTb, m.walk.worstMb, m.decoder.mbSize,
                        m.decoder.leak ? "EB" : "B", m.walk.worstEb, m.decoder.ebSize,
                        static_cast<long long>(m.walk.late), static_cast<long long>(m.walk.units));

    // The programs as they were set up: the picture and a sound in the first, one sound in
    // each other, every program with a clock of its own.
    ASSERT_EQ(ts.programPcrPid.size(), static_cast<size_t>(c.programs));
    std::map<int, int> videos, sounds; // by PMT PID
    for (const auto& [pid, m] : ts.pids)
        if (m.streamType > 0 && m.program >= 0)
            ++(isVideo(m.streamType) ? videos : sounds)[m.program];
    int withPicture = 0;
    for (const auto& [pmt, pcr] : ts.programPcrPid) {
        SCOPED_TRACE("program of " + kxmodel::TsModel::hex(pmt));
        EXPECT_TRUE(ts.pids.count(pcr) && ts.pids.at(pcr).packets > 0) << "its clock, " << kxmodel::TsModel::hex(pcr);
        EXPECT_EQ(sounds[pmt], 1);
        withPicture += videos[pmt];
    }
    EXPECT_EQ(withPicture, 1);

    // Every elementary stream is modelled and its access units walked through its buffers.
    for (const auto& [pid, m] : ts.pids) {
        if (m.streamType <= 0)
            continue;
        SCOPED_TRACE(kxmodel::TsModel::hex(pid) + " (" + m.decoder.what + ")");
        EXPECT_GT(m.rx, 0) << "its transport buffer is modelled";
        EXPECT_GT(m.decoder.ebSize, 0) << "its elementary or main buffer is modelled";
        if (isVideo(m.streamType)) {
            EXPECT_GT(m.decoder.mbSize, 0) << "its multiplex buffer is modelled";
            EXPECT_GE(m.walk.units, 45) << "two seconds of pictures";
            // The source fills the pictures' buffer: the walk tries its bounds.
            EXPECT_GE(m.walk.worstEb, 0.75 * m.decoder.ebSize);
        } else {
            EXPECT_GE(m.walk.units, 40) << "two seconds of sound";
        }
        // Nothing declared beyond the level: an MPEG-2 VBV, or an AVC HRD, that a decoder
        // built to the level the stream names holds.
        EXPECT_EQ(m.decoder.beyond, "");
    }
    const std::vector<std::string> cc = ts.continuityFaults();
    EXPECT_TRUE(cc.empty()) << cc.size() << " PIDs:" << joined(cc);
    const std::vector<std::string> faults = ts.bufferFaults();
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << joined(faults);
    for (const auto& [pid, m] : ts.pids)
        EXPECT_LE(m.worstFill, kxmodel::kTbSize)
            << kxmodel::TsModel::hex(pid) << " overflows its transport buffer at packet " << m.worstFillPacket;
    EXPECT_LE(ts.worstPcrGapMs, 100.0);
    EXPECT_LE(ts.worstTableGapMs, 100.0) << kxmodel::TsModel::hex(ts.worstTablePid);
    if (res.muxRate > 0) {
        // The extra sounds fit the constant rate: no 100 ms window above it (one packet more
        // than the rate holds may start inside one).
        EXPECT_LE(ts.worstRate, res.muxRate + 188 * 8 * 10) << "100 ms window above " << res.muxRate / 1e6 << " Mbit/s";
    }
}

void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << c.preset << " in " << c.programs << " programs";
}

std::string caseName(const ::testing::TestParamInfo<ProgramCase>& info)
{
    std::string out;
    for (const char* p = info.param.preset; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            out += *p;
    return out + "_" + std::to_string(info.param.programs) + "programs_fromHard" + (info.param.hd ? "1080i" : "576i");
}

INSTANTIATE_TEST_SUITE_P(Builtin, PresetPrograms, ::testing::ValuesIn(kCases), caseName);

// The table holds every built-in preset whose multiplexer writes several programs, and
// only those: a preset that comes to write several programs has its cases here.
TEST(PresetProgramsTable, CoversEveryPresetOfSeveralPrograms)
{
    kxfix::loadPlugins();
    std::set<std::string> expected, listed;
    for (int i = 0; i < kxPresetMgr()->nrBuiltinPresets(); ++i) {
        const std::string name = kxPresetMgr()->builtinPreset(i).name();
        std::string error;
        std::unique_ptr<KxEncodePipe> pipe = presetPipe(name.c_str(), error);
        if (pipe && writesPrograms(*pipe))
            expected.insert(name);
    }
    for (const ProgramCase& c : kCases)
        listed.insert(c.preset);
    EXPECT_EQ(listed, expected);
    EXPECT_GE(expected.size(), 2u);
}

} // namespace
