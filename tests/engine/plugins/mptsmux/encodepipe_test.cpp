// The multiplexer driven by the engine's encode pipe and encoders.

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "kxblocks/mp2muxer_settings.h"
#include "kxplugcore/encodepipe.h"
#include "kx_frame_fixtures.h"
#include "kx_ts_model.h"
#include "kx_ts_reader.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "mptsmux_test_util.h"

using namespace mptstest;

using kxfix::movingPicture;
using kxfix::toneBlock;

namespace {

// An encode pipe over `muxer` with MPEG-2 video (352x288, 25 frames a second) and `sounds`
// MPEG audio streams (48 kHz); null when a module refuses (a test failure is recorded).
std::unique_ptr<KxEncodePipe> mpegPipe(const char* muxer, int sounds)
{
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->setMuxer(muxer), 0) << pipe->errorDesc();
    if (pipe->addStream(KX_STREAM_VIDEO, "mpegvenc") < 0) {
        ADD_FAILURE() << pipe->errorDesc();
        return nullptr;
    }
    pipe->videoEncoder(0)->setParam("width", 352);
    pipe->videoEncoder(0)->setParam("height", 288);
    pipe->videoEncoder(0)->setParam("framerate", KxFramerate(25, 1));
    for (int a = 0; a < sounds; ++a) {
        if (pipe->addStream(KX_STREAM_AUDIO, "mpegaenc") < 0) {
            ADD_FAILURE() << pipe->errorDesc();
            return nullptr;
        }
        pipe->audioEncoder(a)->setParam("samplerate", 48000);
    }
    return pipe;
}

// Writes `frames` moving pictures and the tone that goes with each into every sound of an
// opened pipe, then closes it.
void writeFrames(KxEncodePipe& pipe, int frames, int sounds)
{
    for (int n = 0; n < frames; ++n) {
        KxFrame f = movingPicture(352, 288, n);
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
        for (int a = 0; a < sounds; ++a) {
            KxPcm p = toneBlock(48000, 2, 1920, int64_t(n) * 1920);
            ASSERT_EQ(pipe.writeSamples(a, &p), 0) << pipe.errorDesc();
        }
    }
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

} // namespace

TEST(MptsMuxEncodePipe, EncodersFeedTwoPrograms)
{
    ASSERT_NE(module(), nullptr);
    std::unique_ptr<KxEncodePipe> pipe = mpegPipe("mptsmux", 1);
    ASSERT_TRUE(pipe);
    KxIProgramSetup* progs = pipe->programs();
    ASSERT_NE(progs, nullptr);
    ProgramInfo first{1, 0x200, 0}, second{2, 0x300, 0};
    progs->setProgram(0, &first);
    progs->addProgram(&second);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "PID", 0x211), 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "program_PID", 0x200), 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 0, "PID", 0x311), 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 0, "program_PID", 0x300), 0);

    const std::string out = kxfix::path("pipe.ts");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    writeFrames(*pipe, 50, 1);

    const std::string text = ffprobe({"-show_entries", "program=pmt_pid:program_stream=id,codec_name", "-of", "flat"}, out);
    EXPECT_NE(text.find("programs.program.0.pmt_pid=512"), std::string::npos) << text;
    EXPECT_NE(text.find("programs.program.0.streams.stream.0.id=\"0x211\""), std::string::npos) << text;
    EXPECT_NE(text.find("programs.program.1.pmt_pid=768"), std::string::npos) << text;
    EXPECT_NE(text.find("programs.program.1.streams.stream.0.id=\"0x311\""), std::string::npos) << text;
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg2video");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "mp2");
    EXPECT_EQ(std::atoi(ffprobe({"-count_frames", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames",
                                 "-of", "default=nw=1:nk=1"},
                                out)
                            .c_str()),
              50);
    EXPECT_NEAR(kxfix::probeDouble(out, "a:0", "stream=duration"), 2.0, 0.1);
    int rc = 0;
    EXPECT_EQ(decodeErrors(out, rc), "");
}

// The programs of one transport stream share its clock: every PCR of every program gives
// the arrival time of its packet on the line through the other programs' PCRs around it,
// within the 500 ns the system allows, so a receiver of any one program times the stream
// as a receiver of another does. Video in the first program, a sound in each other one,
// with the default (variable-rate) settings.
TEST(MptsMuxEncodePipe, ProgramsShareOneClock)
{
    ASSERT_NE(module(), nullptr);
    for (int programs : {2, 3}) {
        SCOPED_TRACE(std::to_string(programs) + " programs");
        std::unique_ptr<KxEncodePipe> pipe = mpegPipe("mptsmux", programs - 1);
        ASSERT_TRUE(pipe);
        ASSERT_EQ(pipe->muxer()->setParam("useDefaultPIDs", 0), 0);
        KxIProgramSetup* progs = pipe->programs();
        ASSERT_NE(progs, nullptr);
        ProgramInfo first{1, 0x1E0, 0};
        progs->setProgram(0, &first);
        ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "PID", 0x1E1), 0);
        ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "program_PID", 0x1E0), 0);
        for (int a = 0; a + 1 < programs; ++a) {
            ProgramInfo p{2 + a, 0x1F0 + 0x10 * a, 0};
            progs->addProgram(&p);
            ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, a, "PID", 0x1F1 + 0x10 * a), 0);
            ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, a, "program_PID", 0x1F0 + 0x10 * a), 0);
        }
        const std::string out = kxfix::path("clock" + std::to_string(programs) + ".ts");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        writeFrames(*pipe, 75, programs - 1);

        const kxts::Reader ts(out);
        ASSERT_TRUE(ts.ok()) << ts.error();
        ASSERT_EQ(ts.programs().size(), static_cast<size_t>(programs));
        std::set<int> clocks;
        for (const auto& [pmt, prog] : ts.programs()) {
            EXPECT_GT(ts.pcrsOf(prog.pcrPid).size(), 40u) << kxts::Reader::hex(prog.pcrPid);
            clocks.insert(prog.pcrPid);
        }
        ASSERT_EQ(clocks.size(), static_cast<size_t>(programs)) << "each program has a clock of its own";
        std::string where;
        const double ns = ts.worstClockDisagreementNs(&where);
        EXPECT_LE(ns, 500.0) << where;
        std::printf("[clock] %d programs: worst disagreement %.0f ns (%s), %lld packets\n", programs, ns,
                    where.c_str(), static_cast<long long>(ts.packets()));
        const std::vector<std::string> late = ts.latePes();
        EXPECT_TRUE(late.empty()) << late.size() << " PES packets late, first " << late.front();
        // On that clock every program's tables come in time and no buffer overflows.
        const kxmodel::TsModel model = kxmodel::walkTs(out);
        ASSERT_TRUE(model.ok()) << model.error;
        EXPECT_LE(model.worstTableGapMs, 100.0) << kxmodel::TsModel::hex(model.worstTablePid);
        EXPECT_LE(model.worstPcrGapMs, 40.0);
        for (const auto& [pid, pm] : model.pids)
            EXPECT_LE(pm.worstFill, kxmodel::kTbSize) << kxmodel::TsModel::hex(pid) << " at packet " << pm.worstFillPacket;
        int rc = 0;
        EXPECT_EQ(decodeErrors(out, rc), "");
    }
}

TEST(MptsMuxEncodePipe, PcmAudioGoesIntoBluRayStreamsOnly)
{
    // Refused at type 5: the library's audio check fails the open.
    {
        auto mux = newMux();
        std::unique_ptr<KxCodec> pcm(kx_registry()->newCodec("mpegpcmenc"));
        ASSERT_NE(pcm, nullptr);
        KxBufStream* bs = asMuxer(mux.get())->addStream(KX_STREAM_AUDIO, AnyDict());
        bs->setAtachee(pcm.get());
        KxBufStream out;
        out.init(AnyDict{{"filename", kxfix::path("pcm5.ts")}});
        static_cast<KxEncoder*>(mux.get())->attachOutStream(&out);
        EXPECT_EQ(mux->open(), -1);
        // The message names the stream and why it cannot be carried.
        const std::string why = mux->errorDesc();
        EXPECT_NE(why.find("Can not add audio stream 0 (mpegpcmenc: LPCM, 48000 Hz, 2 channels"), std::string::npos)
            << why;
        EXPECT_NE(why.find("LPCM audio cannot be carried by multiplex type 5"), std::string::npos) << why;
        EXPECT_FALSE(std::filesystem::exists(kxfix::path("pcm5.ts")));
        bs->setAtachee(nullptr);
        static_cast<KxEncoder*>(mux.get())->detachOutStream();
    }
    struct Case {
        int type;
        int openResult;
    } const cases[] = {{27, 0}, {44, 0}};
    for (const Case& tc : cases) {
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        ASSERT_EQ(pipe->setMuxer("mptsmux"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegpcmenc"), 0) << pipe->errorDesc();
        ASSERT_EQ(pipe->muxer()->setParam("type", tc.type), 0);
        pipe->videoEncoder(0)->setParam("width", 352);
        pipe->videoEncoder(0)->setParam("height", 288);
        pipe->videoEncoder(0)->setParam("framerate", KxFramerate(25, 1));
        pipe->audioEncoder(0)->setParam("samplerate", 48000);
        const std::string out = kxfix::path("pcm" + std::to_string(tc.type) + (tc.type == 44 ? ".m2ts" : ".ts"));
        ASSERT_EQ(pipe->open(Any(out)), tc.openResult) << tc.type << " " << pipe->errorDesc();
        if (tc.openResult != 0)
            continue;
        writeFrames(*pipe, 50, 1);
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "pcm_bluray");
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=channels"), "2");
        EXPECT_NEAR(kxfix::probeDouble(out, "a:0", "stream=duration"), 2.0, 0.1);
        int rc = 0;
        EXPECT_EQ(decodeErrors(out, rc), "");
        // The tone comes back as a tone: its level survives the byte order.
        std::string stats;
        kxfix::run({"ffmpeg", "-nostdin", "-v", "error", "-i", out, "-map", "0:a", "-af",
                    "astats=metadata=1:reset=0:measure_perchannel=none:measure_overall=RMS_level,"
                    "ametadata=print:key=lavfi.astats.Overall.RMS_level:file=-",
                    "-f",
                    "null", "-"},
                   &stats);
        const size_t pos = stats.rfind("RMS_level=");
        ASSERT_NE(pos, std::string::npos) << stats;
        EXPECT_NEAR(std::atof(stats.c_str() + pos + 10), -15.2, 1.5) << stats.substr(pos);
    }
}

// A stored encode pipe whose streams name a program the multiplexer does not list (a file
// written before multiplexers kept their programs) restores with that program, and the
// debug log holds no error about it: the program is there before the stream is put into it.
TEST(MptsMuxEncodePipe, RestoringAStreamOfAProgramNotListedLogsNoError)
{
    ASSERT_NE(module(), nullptr);
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->setMuxer("mptsmux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0) << pipe->errorDesc();
    ASSERT_EQ(pipe->muxer()->setParam("useDefaultPIDs", 0), 0);
    ProgramInfo second{2, 480, 0};
    pipe->programs()->addProgram(&second);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "PID", 481), 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "program_PID", 480), 0);
    AnyDict state;
    ASSERT_EQ(pipe->store(state), 0);
    AnyDict mux = state.get("muxer").asDict();
    mux.remove("programs");
    state.set("muxer", mux);

    kx_dbg()->clearRecent();
    std::unique_ptr<KxEncodePipe> restored(KxEncodePipe::create());
    ASSERT_EQ(restored->restore(state), 0) << restored->errorDesc();
    for (const KxLogEntry& e : kx_dbg()->recent())
        EXPECT_EQ(e.text.find("program_PID"), std::string::npos) << e.text;
    Any parent;
    restored->muxer()->getStreamParam(KX_STREAM_VIDEO, 0, "program_PID", parent);
    EXPECT_EQ(parent, Any(480));
}

// Which multiplex types are transport streams is one rule. The MICROMV, D-VHS and HD DVD
// types are transport streams: the program-stream multiplexer takes them as its own plain
// type (MPEG-2) with its own defaults, the FFmpeg transport-stream multiplexer keeps them,
// the suite's takes its plain transport stream (it writes none of the three); each then
// writes the kind of stream its settings say.
TEST(MplexTypeKind, TransportStreamTypesAreMappedToEachMultiplexersOwnKind)
{
    ASSERT_NE(module(), nullptr);
    struct Case {
        const char* muxer;
        int type;
        int typeAfter;
        int sectorSize;
        const char* format; // ffprobe's format_name of the output
    };
    std::vector<Case> cases;
    for (int t : {MPEG_MICROMV, MPEG_DVHS, MPEG_HD_DVD}) {
        ASSERT_EQ(mplexTypeKind(t), MPEG_KIND_TRANSPORT) << t;
        cases.push_back({"mpegpsmux", t, MPEG_MPEG2, 2048, "mpeg"});
        cases.push_back({"mpegtsmux", t, t, 188, "mpegts"});
        cases.push_back({"mptsmux", t, MPEG_TS, 188, "mpegts"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.muxer) + " given type " + std::to_string(c.type));
        std::unique_ptr<KxEncodePipe> pipe = mpegPipe(c.muxer, 1);
        ASSERT_TRUE(pipe);
        ASSERT_EQ(pipe->muxer()->setParam("type", c.type), 0) << pipe->muxer()->errorDesc();
        EXPECT_EQ(pipe->muxer()->getParam("type").asInt(), c.typeAfter);
        const Any block = pipe->muxer()->getParam("settings");
        ASSERT_EQ(block.size(), static_cast<int>(sizeof(mp2muxer_set_struct)));
        mp2muxer_set_struct s;
        std::memcpy(&s, block.data(), sizeof s);
        EXPECT_EQ(s.mplex_type, c.typeAfter);
        EXPECT_EQ(s.sector_size, c.sectorSize);

        const std::string out = kxfix::path("kind_" + std::string(c.muxer) + std::to_string(c.type) + ".mpg");
        ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
        writeFrames(*pipe, 25, 1);
        EXPECT_EQ(kxfix::probe(out, "", "format=format_name"), c.format);
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg2video");
    }
}
