// Multiplexing runs of the transport-stream multiplexer: real files checked with ffprobe.

#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kx_mux_mp2.h"
#include "kx_ts_model.h"
#include "kxplugcore/log.h"
#include "mptsmux_test_util.h"

using namespace mptstest;

namespace {

// One multiplexer with its output stream and file. The members initialise in the order they are
// declared, and mux and progs are taken from codec, so codec has to stay first. Both are plain
// pointers and must not be used once codec is reset.
struct MuxRun {
    std::unique_ptr<KxCodec> codec = newMux();
    KxMuxer* mux = asMuxer(codec.get());
    KxIProgramSetup* progs = programs(codec.get());
    KxBufStream out;
    std::string path;

    explicit MuxRun(const std::string& name) : path(kxfix::path(name))
    {
        // The overload with an error code keeps a missing file from throwing. A file left by an
        // earlier run has to go, as several tests check that a failed open() leaves none.
        std::error_code ec;
        std::filesystem::remove(path, ec);
        out.init(AnyDict{{"filename", path}});
    }
    // Members are destroyed in reverse order, which would end `out` before the codec that was
    // attached to it. Resetting the codec here lets it go while its output still exists.
    ~MuxRun() { codec.reset(); }
    void attach() { static_cast<KxEncoder*>(codec.get())->attachOutStream(&out); }
    // Opens, feeds the clip's video and audio (`times` times over) into the first streams,
    // closes.
    int runClip(int times = 1)
    {
        // Attaching comes before open(), which refuses to start without an output.
        attach();
        if (const int r = codec->open())
            return r;
        // A stream the test did not add is skipped, so the same run serves video alone, audio
        // alone or both.
        KxBufStream* v = mux->stream(KX_STREAM_VIDEO, 0);
        KxBufStream* a = mux->stream(KX_STREAM_AUDIO, 0);
        if (v)
            feed(v, muxClip(), AVMEDIA_TYPE_VIDEO, times);
        if (a)
            feed(a, muxClip(), AVMEDIA_TYPE_AUDIO, times);
        // A negative result ends the run before close(); the codec is then left to the destructor.
        const int p = mux->process();
        if (p < 0)
            return p;
        return codec->close();
    }
};

using kxfix::flatValues;

int countFrames(const std::string& file, const std::string& sel)
{
    // ffprobe decodes the stream to count its frames and prints the bare number. Output that does
    // not start with a number turns into 0, so a failed probe shows up as a wrong count.
    return std::atoi(ffprobe({"-count_frames", "-select_streams", sel, "-show_entries", "stream=nb_read_frames", "-of",
                              "default=nw=1:nk=1"},
                             file)
                         .c_str());
}

int packetsOf(const std::string& file, AVMediaType t)
{
    // This stream belongs to no multiplexer: the clip is fed into it just for the number of
    // packets, which the tests hold against the frames found in the written file.
    KxBufStream bs;
    return feed(&bs, file, t);
}

// The clock value is in ticks of 27 MHz, so 27000 make a millisecond. The offset is where the
// packet starts in the file, which lets a test turn bytes between two clock values into a bit
// rate.
struct TsPacketInfo {
    int pid;
    int64_t pcr; // -1: none
    size_t offset;
};

// `size` is the distance from packet to packet and `prefix` the number of bytes before the
// packet's sync byte: 188 and 0 for a plain stream. An incomplete packet at the end is ignored.
std::vector<TsPacketInfo> parseTs(const std::vector<uint8_t>& d, size_t size, size_t prefix)
{
    std::vector<TsPacketInfo> out;
    for (size_t off = 0; off + size <= d.size(); off += size) {
        const uint8_t* p = d.data() + off + prefix;
        // The PID has 13 bits: the low five of the second byte and all of the third. Bytes ending
        // in 0x02 and 0x11 give 0x211, which is 529.
        TsPacketInfo i{((p[1] & 0x1F) << 8) | p[2], -1, off};
        // The PCR is optional and is read when three things hold: the packet has an adaptation
        // field, the field is at least 7 bytes long (one of flags and six of PCR), and its PCR
        // flag is set. A field of length 0 has no flags byte, so the length is tested before the
        // flags.
        if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
            // The base is a 33-bit count at 90 kHz, spread over four bytes and the top bit of a
            // fifth. The first byte is widened before its shift because 25 places up it no longer
            // fits 32 bits.
            const int64_t base = (int64_t(p[6]) << 25) | (p[7] << 17) | (p[8] << 9) | (p[9] << 1) | (p[10] >> 7);
            const int ext = ((p[10] & 1) << 8) | p[11];
            // One 90 kHz tick is 300 ticks of 27 MHz, and the 9-bit extension counts those in
            // between.
            i.pcr = base * 300 + ext;
        }
        out.push_back(i);
    }
    return out;
}

// The system target decoder's model walked over a written stream: every PID of `pids` is
// there with its continuity counters in order (and no other PID breaks them), no buffer of
// any stream (TB, MB and EB, or TB and B) runs over or dry, PCRs and tables come in time on
// each program's clock. Judged from the model `m` of the stream, or from the file at `path`
// (walked here).
void expectModel(const kxmodel::TsModel& m, const std::vector<int>& pids)
{
    // A failed ASSERT leaves this helper but not the test that called it, so the rest of the test
    // still runs and reports.
    ASSERT_TRUE(m.ok()) << m.error;
    for (int pid : pids) {
        ASSERT_TRUE(m.pids.count(pid)) << kxmodel::TsModel::hex(pid) << " is missing";
        EXPECT_GT(m.pids.at(pid).packets, 0);
        EXPECT_EQ(m.pids.at(pid).ccFaults, 0) << kxmodel::TsModel::hex(pid) << ": " << m.pids.at(pid).firstCcFault;
    }
    // The loop above looks at the PIDs the test expects; this covers the whole stream, including a
    // PID that nobody asked for.
    const std::vector<std::string> faults = m.continuityFaults();
    // front() on the empty list is never reached: the message behind << is evaluated when the
    // check fails, and then there is an entry.
    EXPECT_TRUE(faults.empty()) << faults.front();
    for (const auto& [pid, pm] : m.pids) {
        EXPECT_LE(pm.worstFill, kxmodel::kTbSize) << kxmodel::TsModel::hex(pid) << " at packet " << pm.worstFillPacket;
        // A PID with a stream type must have been given a rate. Without one its buffers would not
        // be modelled, and the check for buffer faults would pass without having tested anything.
        if (pm.streamType > 0) {
            EXPECT_GT(pm.rx, 0) << kxmodel::TsModel::hex(pid) << " is modelled";
        }
    }
    // The faults are joined into one string so that a failure prints the whole list at once.
    std::string buffers;
    for (const std::string& f : m.bufferFaults())
        buffers += "\n  " + f;
    EXPECT_EQ(buffers, "");
    // PCRs are due every 40 ms; the 0.1 ms on top is tolerance.
    EXPECT_LE(m.worstPcrGapMs, 40.0 + 0.1);
    EXPECT_LE(m.worstTableGapMs, 100.0) << kxmodel::TsModel::hex(m.worstTablePid);
}

void expectModel(const std::string& path, const std::vector<int>& pids)
{
    expectModel(kxmodel::walkTs(path), pids);
}

// True when the debug log holds a line containing `text`.
bool logged(const std::string& text)
{
    // Searches all recent entries, including those of earlier runs, so a test calls clearRecent()
    // before the run it wants to judge.
    for (const KxLogEntry& e : kx_dbg()->recent())
        if (e.text.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(MptsMuxRun, TwoProgramsWithChosenPids)
{
    MuxRun r("two_programs.ts");
    ASSERT_NE(r.mux, nullptr);
    ProgramInfo first{1, 0x200, 0};
    // A new multiplexer already has a program at index 0, so the first is replaced and the second
    // is added, which gives it index 1.
    ASSERT_EQ(r.progs->setProgram(0, &first), 0);
    ProgramInfo second{2, 0x300, 0};
    ASSERT_EQ(r.progs->addProgram(&second), 1);
    // A stream names its parent by the program's PID and not by its index, so the programs are set
    // up before the streams.
    ASSERT_NE(r.mux->addStream(KX_STREAM_VIDEO, AnyDict{{"stream", AnyDict{{"PID", 0x211}, {"program_PID", 0x200}}}}), nullptr);
    ASSERT_NE(r.mux->addStream(KX_STREAM_AUDIO, AnyDict{{"stream", AnyDict{{"PID", 0x311}, {"program_PID", 0x300}}}}), nullptr);
    kx_dbg()->clearRecent();
    ASSERT_EQ(r.runClip(), 0) << r.codec->errorDesc();
    EXPECT_TRUE(logged("mptsmux: deny_missing_streams set to 0"));
    // The log writes PIDs in decimal: 0x200 is 512, 0x300 is 768, 0x211 is 529 and 0x311 is 785.
    EXPECT_TRUE(logged("[mptsmux] Added program#0, program_PID=512, program_number=1"));
    EXPECT_TRUE(logged("[mptsmux] Added program#1, program_PID=768, program_number=2"));
    EXPECT_TRUE(logged("[mptsmux] Added video stream PID=529, parent_program_PID=512"));
    EXPECT_TRUE(logged("[mptsmux] Added audio stream PID=785, parent_program_PID=768"));
    EXPECT_TRUE(logged("mptsmux: Calling MuxDone..."));
    EXPECT_TRUE(logged("mptsmux: MuxDone result=0."));

    const auto progs = flatValues(ffprobe({"-show_entries", "program=program_id,pmt_pid,pcr_pid:program_stream=id,codec_name",
                                           "-of", "flat"},
                                          r.path));
    EXPECT_EQ(progs.at("programs.program.0.program_id"), "1");
    EXPECT_EQ(progs.at("programs.program.0.pmt_pid"), std::to_string(0x200));
    // The video is the first stream of program 1, so the program's clock travels on its PID.
    EXPECT_EQ(progs.at("programs.program.0.pcr_pid"), std::to_string(0x211));
    EXPECT_EQ(progs.at("programs.program.0.streams.stream.0.id"), "0x211");
    EXPECT_EQ(progs.at("programs.program.0.streams.stream.0.codec_name"), "mpeg2video");
    // No second stream here means that the audio did not end up in the first program as well.
    EXPECT_EQ(progs.count("programs.program.0.streams.stream.1.id"), 0u);
    EXPECT_EQ(progs.at("programs.program.1.program_id"), "2");
    EXPECT_EQ(progs.at("programs.program.1.pmt_pid"), std::to_string(0x300));
    EXPECT_EQ(progs.at("programs.program.1.streams.stream.0.id"), "0x311");
    EXPECT_EQ(progs.at("programs.program.1.streams.stream.0.codec_name"), "mp2");

    // Each program carries its clock on its first stream, at least every 40 ms.
    std::map<int, std::vector<int64_t>> pcrs;
    // Clock values are collected by PID because each program has its own; gaps measured across
    // both would hide one that comes too late.
    for (const auto& p : parseTs(readFile(r.path), 188, 0))
        if (p.pcr >= 0)
            pcrs[p.pid].push_back(p.pcr);
    ASSERT_EQ(pcrs.size(), 2u);
    for (const auto& [pid, list] : pcrs) {
        EXPECT_TRUE(pid == 0x211 || pid == 0x311) << pid;
        for (size_t i = 1; i < list.size(); ++i)
            EXPECT_LE(list[i] - list[i - 1], 40 * 27000) << pid;
    }
    int rc = 0;
    EXPECT_EQ(decodeErrors(r.path, rc), "");
    EXPECT_EQ(rc, 0);
    // As many frames as the clip has packets: nothing was lost or doubled on the way.
    EXPECT_EQ(countFrames(r.path, "v:0"), packetsOf(muxClip(), AVMEDIA_TYPE_VIDEO));
    EXPECT_EQ(countFrames(r.path, "a:0"), packetsOf(muxClip(), AVMEDIA_TYPE_AUDIO));
    // PID 0 is the PAT; the rest are the two PMTs and the two streams.
    expectModel(r.path, {0, 0x200, 0x300, 0x211, 0x311});
    EXPECT_NEAR(kxfix::probeDouble(r.path, "v:0", "stream=duration"), 2.0, 0.1);
    EXPECT_NEAR(kxfix::probeDouble(r.path, "a:0", "stream=duration"), 2.0, 0.1);
}

// Several programs share one clock at one constant rate, and the tables go again as a
// group (the PAT, then each program's PMT) that waits for the PCRs and its own transport
// buffers: over a minute of them, with AVC pictures in the first program and a sound in
// each, every table still comes within its 100 ms on each program's clock, timed from the
// first byte of one section to the last byte of the packet that begins the next, with a
// millisecond to spare for a receiver that recovers the clock less finely.
TEST(MptsMuxRun, ProgramsKeepTheirTablesInTimeForAMinute)
{
    MuxRun r("programs_minute.ts");
    ASSERT_NE(r.mux, nullptr);
    ASSERT_EQ(r.codec->setParam("muxRate", 20000000), 0);
    std::vector<int> pids = {0};
    for (int p = 0; p < 3; ++p) {
        // Gives programs 1, 2 and 3 on PIDs 0x200, 0x300 and 0x400, with their sounds on 0x212,
        // 0x312 and 0x412.
        ProgramInfo info{1 + p, 0x200 + 0x100 * p, 0};
        // Index 0 exists from the start and is replaced; the others are appended, and the index
        // returned must match p, since the programs are told apart by it below.
        if (p == 0) {
            ASSERT_EQ(r.progs->setProgram(0, &info), 0);
        } else {
            ASSERT_EQ(r.progs->addProgram(&info), p);
        }
        const AnyDict place{{"PID", 0x212 + 0x100 * p}, {"program_PID", 0x200 + 0x100 * p}};
        if (p == 0) {
            ASSERT_NE(r.mux->addStream(KX_STREAM_VIDEO, AnyDict{{"stream", AnyDict{{"PID", 0x211}, {"program_PID", 0x200}}}}),
                      nullptr);
        }
        ASSERT_NE(r.mux->addStream(KX_STREAM_AUDIO, AnyDict{{"stream", place}}), nullptr);
        pids.insert(pids.end(), {0x200 + 0x100 * p, 0x212 + 0x100 * p});
    }
    pids.push_back(0x211);
    r.attach();
    ASSERT_EQ(r.codec->open(), 0) << r.codec->errorDesc();
    const std::string clip = avcClip();
    // The clip is played 30 times over to reach the minute; the check for more than 59 s below
    // confirms that the whole of it was written.
    feed(r.mux->stream(KX_STREAM_VIDEO, 0), clip, AVMEDIA_TYPE_VIDEO, 30);
    // Audio streams are counted across programs. One was added per program in order, so audio
    // index a is the sound of program a.
    for (int a = 0; a < 3; ++a)
        feed(r.mux->stream(KX_STREAM_AUDIO, a), clip, AVMEDIA_TYPE_AUDIO, 30);
    ASSERT_GE(r.mux->process(), 0) << r.codec->errorDesc();
    ASSERT_EQ(r.codec->close(), 0) << r.codec->errorDesc();
    // The file is walked once, and the model serves both the checks here and expectModel() below.
    const kxmodel::TsModel m = kxmodel::walkTs(r.path);
    ASSERT_TRUE(m.ok()) << m.error;
    std::printf("[tables] three programs, %.1f s: longest table interval %.3f ms (%s)\n", m.seconds, m.worstTableGapMs,
                kxmodel::TsModel::hex(m.worstTablePid).c_str());
    EXPECT_GT(m.seconds, 59.0);
    EXPECT_LE(m.worstTableGapMs, 99.0) << kxmodel::TsModel::hex(m.worstTablePid);
    expectModel(m, pids);
}

TEST(MptsMuxRun, SingleProgramDefaultsAndConstantRate)
{
    MuxRun r("cbr.ts");
    ASSERT_EQ(r.codec->setParam("muxRate", 4000000), 0);
    r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    r.mux->addStream(KX_STREAM_AUDIO, AnyDict());
    kx_dbg()->clearRecent();
    ASSERT_EQ(r.runClip(), 0) << r.codec->errorDesc();
    EXPECT_FALSE(logged("[mptsmux] Added program#")); // a single program of type 5: no record
    const auto progs = flatValues(ffprobe({"-show_entries", "program=program_id,pmt_pid:program_stream=id", "-of", "flat"},
                                          r.path));
    // Library defaults: program 1 on PID 0x1000, streams from 0x100.
    EXPECT_EQ(progs.at("programs.program.0.program_id"), "1");
    // A lone program with nothing chosen leaves the PIDs to the library, which takes 0x1000
    // (4096), not the 1000 that the program setup reports.
    EXPECT_EQ(progs.at("programs.program.0.pmt_pid"), std::to_string(0x1000));
    EXPECT_EQ(progs.at("programs.program.0.streams.stream.0.id"), "0x100");
    EXPECT_EQ(progs.at("programs.program.0.streams.stream.1.id"), "0x101");

    const std::vector<uint8_t> data = readFile(r.path);
    // A whole number of packets: the file does not end inside one.
    ASSERT_EQ(data.size() % 188, 0u);
    const auto pkts = parseTs(data, 188, 0);
    int nulls = 0;
    // Points into pkts, which must not change while these are in use.
    std::vector<const TsPacketInfo*> pcrs;
    size_t lastPat = 0;
    double maxPatGap = 0;
    for (const auto& p : pkts) {
        // Null packets on PID 0x1FFF fill the gaps that the streams leave at a constant rate, so a
        // file without them was not padded to the rate.
        nulls += p.pid == 0x1FFF;
        if (p.pcr >= 0)
            pcrs.push_back(&p);
        if (p.pid == 0) {
            // At a constant rate a distance in bytes is a time: 50000 bytes are 400000 bits, or
            // 0.1 s at 4 Mbit/s. The first gap runs from the start of the file, so a late first
            // PAT counts too.
            maxPatGap = std::max(maxPatGap, double(p.offset - lastPat) * 8 / 4000000);
            lastPat = p.offset;
        }
    }
    EXPECT_GT(nulls, 0);
    // Ends the test before front() and back() below if there are too few clock values to measure a
    // rate.
    ASSERT_GT(pcrs.size(), 10u);
    // Bytes between PCRs match the chosen rate exactly, PCRs come at least every 40 ms and
    // the PAT every 100 ms.
    const double seconds = double(pcrs.back()->pcr - pcrs.front()->pcr) / 27e6;
    const double rate = double(pcrs.back()->offset - pcrs.front()->offset) * 8 / seconds;
    // The tolerance is a thousandth of the rate.
    EXPECT_NEAR(rate, 4000000, 4000);
    // 40 ms are 1080000 ticks; the extra 2700 allow 0.1 ms, as in expectModel().
    for (size_t i = 1; i < pcrs.size(); ++i)
        EXPECT_LE(pcrs[i]->pcr - pcrs[i - 1]->pcr, 40 * 27000 + 27000 / 10);
    EXPECT_LE(maxPatGap, 0.101);
    // The null packets are listed as well, so their PID has to be present.
    expectModel(r.path, {0, 0x1000, 0x100, 0x101, 0x1FFF});
    int rc = 0;
    EXPECT_EQ(decodeErrors(r.path, rc), "");
}

TEST(MptsMuxRun, Type44WritesTimestampedPackets)
{
    MuxRun r("hd.m2ts");
    ASSERT_EQ(r.codec->setParam("type", 44), 0);
    ASSERT_EQ(r.codec->getParam("extension"), Any("m2ts"));
    r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    r.mux->addStream(KX_STREAM_AUDIO, AnyDict());
    ASSERT_EQ(r.runClip(), 0) << r.codec->errorDesc();
    const std::vector<uint8_t> data = readFile(r.path);
    ASSERT_GT(data.size(), 0u);
    // Each packet of this type is 192 bytes: four bytes of arrival time, then the usual 188.
    EXPECT_EQ(data.size() % 192, 0u);
    // Counted over the file and checked afterwards, so a broken file gives one failure and not one
    // for each packet.
    size_t bad = 0, backwards = 0;
    uint32_t lastAts = 0;
    for (size_t off = 0; off + 192 <= data.size(); off += 192) {
        // The sync byte follows the four bytes of arrival time.
        bad += data[off + 4] != 0x47;
        // The arrival time is the low 30 bits; the top two bits are masked off because they do not
        // belong to it. At 27 MHz it wraps after 2^30 ticks, about 39.8 s.
        const uint32_t ats = (uint32_t(data[off]) << 24 | data[off + 1] << 16 | data[off + 2] << 8 | data[off + 3]) &
                             0x3FFFFFFF;
        // Equal times are not counted; just a step back is.
        backwards += ats < lastAts;
        lastAts = ats;
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(backwards, 0u); // arrival times rise (2 s stay far from the 30-bit wrap)
    // This type has its own default PIDs: the streams are on 0x1011 and 0x1100, not on 0x100 and
    // 0x101 as at type 5.
    expectModel(r.path, {0, 0x1F, 0x100, 0x1011, 0x1100});
    EXPECT_EQ(kxfix::probe(r.path, "v:0", "stream=codec_name"), "mpeg2video");
    EXPECT_EQ(kxfix::probe(r.path, "a:0", "stream=codec_name"), "mp2");
    int rc = 0;
    EXPECT_EQ(decodeErrors(r.path, rc), "");
}

TEST(MptsMuxRun, Type19AddsTheDefaultProgramAfterItsStreams)
{
    MuxRun r("hdv2.ts");
    ASSERT_EQ(r.codec->setParam("type", 19), 0);
    r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    r.mux->addStream(KX_STREAM_AUDIO, AnyDict());
    kx_dbg()->clearRecent();
    ASSERT_EQ(r.runClip(), 0) << r.codec->errorDesc();
    // The record shows zeros because nothing was chosen for this program. The library fills them
    // in, so the file has program 1 with its PMT on 0x1000.
    EXPECT_TRUE(logged("[mptsmux] Added program#0, program_PID=0, program_number=0"));
    EXPECT_FALSE(logged("[mptsmux] Setting video stream delay to"));
    const auto progs = flatValues(ffprobe({"-show_entries", "program=program_id,pmt_pid", "-of", "flat"}, r.path));
    EXPECT_EQ(progs.at("programs.program.0.program_id"), "1");
    // One program in all: the default one is not written a second time.
    EXPECT_EQ(progs.count("programs.program.1.program_id"), 0u);
    expectModel(r.path, {0, 0x1000, 0x100, 0x101});
    // The type's 400 ms delays move both streams alike.
    EXPECT_NEAR(kxfix::probeDouble(r.path, "v:0", "stream=start_time") -
                    kxfix::probeDouble(r.path, "a:0", "stream=start_time"),
                0.0, 0.05);
}

TEST(MptsMuxRun, OpenWithoutStreamsOrOutputFails)
{
    {
        MuxRun r("none.ts");
        r.attach();
        EXPECT_EQ(r.codec->open(), -1);
        EXPECT_STREQ(r.codec->errorDesc(), "No enabled streams");
        // The same codec is tried again after each refusal, which works because a failed open()
        // returns it to Initialised.
        r.mux->addStream(KX_STREAM_SUBPIC, AnyDict()); // subpicture streams do not count
        EXPECT_EQ(r.codec->open(), -1);
        EXPECT_STREQ(r.codec->errorDesc(), "No enabled streams");
        // The stream is there but disabled, so it counts as little as none at all.
        r.mux->addStream(KX_STREAM_VIDEO, AnyDict())->setEnabled(false);
        EXPECT_EQ(r.codec->open(), -1);
        EXPECT_STREQ(r.codec->errorDesc(), "No enabled streams");
        // The streams are checked before the output file is created.
        EXPECT_FALSE(std::filesystem::exists(r.path));
        EXPECT_EQ(r.codec->state(), KxCodec::Initialised);
    }
    {
        MuxRun r("nooutput.ts");
        // attach() is left out on purpose. The stream is needed to get past the check for enabled
        // streams and reach the one for the output.
        r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
        AssertCounter asserts;
        EXPECT_EQ(r.codec->open(), -1);
        EXPECT_STREQ(r.codec->errorDesc(), "Output not set");
        EXPECT_EQ(asserts.count(), 1);
        EXPECT_FALSE(std::filesystem::exists(r.path));
        EXPECT_EQ(r.codec->state(), KxCodec::Initialised);
    }
}

TEST(MptsMuxRun, CloseTwiceAndParametersWhileOpen)
{
    MuxRun r("close.ts");
    r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    EXPECT_EQ(r.codec->close(), 0); // not open: nothing happens
    r.attach();
    ASSERT_EQ(r.codec->open(), 0) << r.codec->errorDesc();
    EXPECT_EQ(r.codec->state(), KxCodec::Open);
    {
        // The block limits the counter to the refused call.
        AssertCounter asserts;
        EXPECT_EQ(r.codec->setParam("muxRate", 1000000), -1);
        EXPECT_STREQ(r.codec->errorDesc(), "setParam - invalid state");
        EXPECT_EQ(asserts.count(), 1);
    }
    // The test does not call process() itself, so close() has to bring out what was fed; the probe
    // at the end confirms that the video reached the file.
    feed(r.mux->stream(KX_STREAM_VIDEO, 0), muxClip(), AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(r.codec->close(), 0);
    // Closing a second time succeeds and changes nothing.
    EXPECT_EQ(r.codec->close(), 0);
    EXPECT_EQ(r.codec->state(), KxCodec::Initialised);
    // The same call that was refused while open is accepted once the codec is back in Initialised.
    EXPECT_EQ(r.codec->setParam("muxRate", 1000000), 0);
    EXPECT_EQ(kxfix::probe(r.path, "v:0", "stream=codec_name"), "mpeg2video");
}

TEST(MptsMuxRun, RefusedPidsFailOpenAndLeaveNoFile)
{
    // Each refusal names the stream or program and the reason.
    struct Case {
        const char* name;
        int videoPid;
        int secondProgramPid;
        const char* error;
        bool chosenPids = false; // PIDs chosen in the settings, not the defaults
    } const cases[] = {
        {"below range", 5, 0, "Can not add video stream 0: Stream PID 5 outside 16..8190"},
        {"negative", -5, 0, "Can not add video stream 0: Stream PID -5 outside 16..8190"},
        {"above range", 8191, 0, "Can not add video stream 0: Stream PID 8191 outside 16..8190"},
        {"program PID", 0x300, 0x300,
         "Cannot add video stream 0 to program 1 (program_PID=768): Stream PID 768 already in use"},
        {"same program PID", 0x211, 0x200,
         "Cannot add program#1, program_PID=512, program_number=2: Program PID 512 already in use"},
        {"PID 0 of a chosen PID", 0, 0, "video stream 0: PID 0 is no stream's PID; choose one within 16 .. 8190", true},
        {"PID 0 in a program", 0, 0x300, "video stream 0: PID 0 is no stream's PID; choose one within 16 .. 8190",
         true},
    };
    // Settings take any PID as given, and the refusal comes at open(). That is why the calls that
    // set up programs and streams are not checked here, while the result, text, state and file
    // are.
    for (const Case& tc : cases) {
        MuxRun r("refused.ts");
        if (tc.chosenPids) {
            // With the defaults on, PID 0 asks the library to choose. With them off it is a chosen
            // value outside 16..8190, and open() refuses it.
            ASSERT_EQ(r.codec->setParam("useDefaultPIDs", 0), 0);
        }
        ProgramInfo first{1, 0x200, 0};
        r.progs->setProgram(0, &first);
        int parent = 0x200;
        if (tc.secondProgramPid) {
            // For the case "same program PID" this is 0x200 again, the PID the first program
            // already has; the table of programs accepts it and open() reports 512 as in use.
            ProgramInfo second{2, tc.secondProgramPid, 0};
            r.progs->addProgram(&second);
            // The video goes to the second program if there is one. With the PID 0x300 for both,
            // the stream then meets the PID of its own program.
            parent = tc.secondProgramPid;
        }
        r.mux->addStream(KX_STREAM_VIDEO, AnyDict{{"stream", AnyDict{{"PID", tc.videoPid}, {"program_PID", parent}}}});
        // Gives the first program an input too, since a program without enabled streams would be
        // skipped and its PID would not take part in the clash.
        if (tc.secondProgramPid)
            r.mux->addStream(KX_STREAM_AUDIO, AnyDict{{"stream", AnyDict{{"program_PID", 0x200}}}});
        r.attach();
        AssertCounter asserts;
        EXPECT_EQ(r.codec->open(), -1) << tc.name;
        EXPECT_STREQ(r.codec->errorDesc(), tc.error) << tc.name;
        EXPECT_EQ(r.codec->state(), KxCodec::Initialised) << tc.name;
        EXPECT_FALSE(std::filesystem::exists(r.path)) << tc.name;
    }
}

TEST(MptsMuxRun, ElementaryFilesAreMultiplexed)
{
    const std::string v = kxfix::make("es.m2v", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v",
                                                 "mpeg2video", "-bf", "2", "-g", "12", "-b:v", "1M", "-f", "mpeg2video"});
    const std::string a = kxfix::make("es.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=48000",
                                                 "-ac", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
    ASSERT_FALSE(v.empty());
    ASSERT_FALSE(a.empty());
    auto c = newMux();
    KxFileMuxConfig cfg;
    KxElementaryStream ev;
    ev.type = KX_STREAM_VIDEO;
    ev.name = v;
    KxElementaryStream ea;
    ea.type = KX_STREAM_AUDIO;
    ea.name = a;
    cfg.streams = {ev, ea};
    KxBufStream out;
    const std::string path = kxfix::path("files.ts");
    out.init(AnyDict{{"filename", path}});
    // One call opens, feeds and closes; the output is handed over here and not attached
    // beforehand.
    ASSERT_EQ(asMuxer(c.get())->muxElementaryStreams(cfg, out), 0) << c->errorDesc();
    EXPECT_EQ(c->state(), KxCodec::Initialised);
    const auto streams = flatValues(ffprobe({"-show_entries", "stream=codec_name", "-of", "flat"}, path));
    EXPECT_EQ(streams.at("streams.stream.0.codec_name"), "mpeg2video");
    EXPECT_EQ(streams.at("streams.stream.1.codec_name"), "mp2");
    // Two files in, two streams out.
    EXPECT_EQ(streams.count("streams.stream.2.codec_name"), 0u);
    // 25 pictures a second for 2 s make 50.
    EXPECT_EQ(countFrames(path, "v:0"), 50);
    EXPECT_NEAR(kxfix::probeDouble(path, "a:0", "stream=duration"), 2.0, 0.1);
    expectModel(path, {0, 0x1000, 0x100, 0x101});
    int rc = 0;
    EXPECT_EQ(decodeErrors(path, rc), "");

    // A file that is no elementary stream is refused with a report.
    KxFileMuxConfig bad;
    KxElementaryStream eb;
    eb.type = KX_STREAM_VIDEO;
    // The name ends like a video file but the content is text, so the refusal rests on what is in
    // the file. The codec from the run above is used again.
    eb.name = kxfix::writeText("bad.m2v", "not video");
    bad.streams = {eb};
    KxBufStream out2;
    out2.init(AnyDict{{"filename", kxfix::path("bad.ts")}});
    AssertCounter asserts;
    EXPECT_EQ(asMuxer(c.get())->muxElementaryStreams(bad, out2), -1);
    EXPECT_EQ(asserts.count(), 1);
}

TEST(MptsMuxRun, ProgramTableLongerThanOnePacket)
{
    MuxRun r("many.ts");
    // An entry takes at least 5 bytes, so 36 need 180. With the 12 bytes before them and the 4 of
    // the checksum the section has 196, more than the 184 a packet can carry.
    constexpr int audios = 35; // 36 stream entries: the PMT needs two packets
    r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    for (int i = 0; i < audios; ++i)
        r.mux->addStream(KX_STREAM_AUDIO, AnyDict());
    r.attach();
    ASSERT_EQ(r.codec->open(), 0) << r.codec->errorDesc();
    feed(r.mux->stream(KX_STREAM_VIDEO, 0), muxClip(), AVMEDIA_TYPE_VIDEO);
    for (int i = 0; i < audios; ++i)
        feed(r.mux->stream(KX_STREAM_AUDIO, i), muxClip(), AVMEDIA_TYPE_AUDIO);
    ASSERT_EQ(r.codec->close(), 0) << r.codec->errorDesc();
    EXPECT_EQ(kxfix::probe(r.path, "", "format=nb_streams"), std::to_string(audios + 1));
    const auto progs = flatValues(ffprobe({"-show_entries", "program=nb_streams", "-of", "flat"}, r.path));
    EXPECT_EQ(progs.at("programs.program.0.nb_streams"), std::to_string(audios + 1));
    // The last of the 35 audio streams, counted from 0, so the entries in the second packet were
    // read as well.
    EXPECT_EQ(kxfix::probe(r.path, "a:34", "stream=codec_name"), "mp2");
    std::vector<int> pids = {0, 0x1000};
    // Includes i == audios, as the video takes 0x100 and the sounds 0x101 to 0x123.
    for (int i = 0; i <= audios; ++i)
        pids.push_back(0x100 + i);
    expectModel(r.path, pids);
}

TEST(MptsMuxRun, ProgramWithoutEnabledStreamsIsSkipped)
{
    MuxRun r("skipped.ts");
    ProgramInfo second{2, 0x300, 0};
    r.progs->addProgram(&second);
    r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    r.mux->addStream(KX_STREAM_AUDIO, AnyDict{{"stream", AnyDict{{"program_PID", 0x300}}}});
    r.attach();
    kx_dbg()->clearRecent();
    ASSERT_EQ(r.codec->open(), 0) << r.codec->errorDesc();
    // open() has already declared both programs by now, so disabling the audio no longer removes
    // its program; the records for both are expected below.
    r.mux->stream(KX_STREAM_AUDIO, 0)->setEnabled(false); // after open: the audio is not fed
    feed(r.mux->stream(KX_STREAM_VIDEO, 0), muxClip(), AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(r.codec->close(), 0);
    EXPECT_TRUE(logged("[mptsmux] Added program#0, program_PID=1000, program_number=1"));
    EXPECT_TRUE(logged("[mptsmux] Added program#1, program_PID=768, program_number=2"));

    MuxRun s("skipped2.ts");
    ProgramInfo other{2, 0x300, 0};
    s.progs->addProgram(&other);
    s.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    // Disabled before open(), so this time the second program has no input when the programs are
    // set up, and it is left out.
    s.mux->addStream(KX_STREAM_AUDIO, AnyDict{{"stream", AnyDict{{"program_PID", 0x300}}}})->setEnabled(false);
    s.attach();
    kx_dbg()->clearRecent();
    // open() resets the streams but keeps them disabled.
    ASSERT_EQ(s.codec->open(), 0) << s.codec->errorDesc();
    feed(s.mux->stream(KX_STREAM_VIDEO, 0), muxClip(), AVMEDIA_TYPE_VIDEO);
    ASSERT_EQ(s.codec->close(), 0);
    EXPECT_TRUE(logged("[mptsmux] Skipping program #1, no inputs"));
    const auto progs = flatValues(ffprobe({"-show_entries", "program=pmt_pid", "-of", "flat"}, s.path));
    // Decimal 1000, the multiplexer's own choice and not the library's 0x1000: two programs are
    // configured, even though one is skipped.
    EXPECT_EQ(progs.at("programs.program.0.pmt_pid"), "1000");
    EXPECT_EQ(progs.count("programs.program.1.pmt_pid"), 0u);
}

TEST(MptsMuxRun, SettingsTheLibraryRefusesFailOpen)
{
    MuxRun r("badsettings.ts");
    Any b = r.codec->getParam("settings");
    // The size is checked before the bytes are copied into the struct.
    ASSERT_EQ(b.size(), 220);
    mp2muxer_set_struct s;
    // The settings travel as one block of bytes. Starting from the current ones and changing a
    // single field leaves that field as the reason for the refusal.
    std::memcpy(&s, b.data(), sizeof s);
    s.sector_size = 2048; // no transport stream
    // The block is accepted here; the library judges its contents when open() creates the muxer.
    ASSERT_EQ(r.codec->setParam("settings", Any::block(&s, sizeof s)), 0);
    r.mux->addStream(KX_STREAM_VIDEO, AnyDict());
    r.attach();
    AssertCounter asserts;
    EXPECT_EQ(r.codec->open(), -1);
    EXPECT_STREQ(r.codec->errorDesc(), "Failed to create muxer object");
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(r.codec->state(), KxCodec::Initialised);
    EXPECT_FALSE(std::filesystem::exists(r.path));
}

TEST(MptsMuxRun, StartTimeCorrectionsDelayTheLaterStream)
{
    // Audio start minus video start of a run with the given stream starts (seconds).
    auto offset = [](const std::string& name, double videoStart, double audioStart) {
        MuxRun r(name);
        // The start is given as a MediaTime for the video and as a plain number of seconds for the
        // audio, so both forms are covered.
        r.mux->addStream(KX_STREAM_VIDEO, AnyDict{{"srStartTime", MediaTime::fromSeconds(videoStart)}});
        r.mux->addStream(KX_STREAM_AUDIO, AnyDict{{"srStartTime", audioStart}});
        // Cleared for each run, so that logged() after the call sees the lines of this run and not
        // those of the one before.
        kx_dbg()->clearRecent();
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this lambda
        // returns a double.
        EXPECT_EQ(r.runClip(), 0) << r.codec->errorDesc();
        return kxfix::probeDouble(r.path, "a:0", "stream=start_time") -
               kxfix::probeDouble(r.path, "v:0", "stream=start_time");
    };
    // Even with equal starts the two streams need not begin at the same time in the file. This
    // difference is taken off each result below, leaving the shift made by the correction.
    const double base = offset("srbase.ts", 0.0, 0.0);
    EXPECT_FALSE(logged("stream delay to"));

    // The stream that starts later is delayed by the difference. Starts of 1.25 and 1.0 delay the
    // video by 250 ms, so audio minus video falls by 0.25. A difference of 0.0004 s is under a
    // millisecond and gives no delay and no line.
    const struct {
        const char* file;
        double video, audio;
        const char* line; // expected log line, null: no delay line at all
        double shift;     // expected change of audio minus video start
    } cases[] = {
        {"sr_a250.ts", 0.0, 0.25, "[mptsmux] Setting audio stream delay to 250ms.", 0.25},
        {"sr_v250.ts", 1.25, 1.0, "[mptsmux] Setting video stream delay to 250ms.", -0.25},
        {"sr_a0.ts", 0.0, 0.0004, nullptr, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const double got = offset(c.file, c.video, c.audio);
        if (c.line)
            EXPECT_TRUE(logged(c.line));
        else
            EXPECT_FALSE(logged("stream delay to"));
        // The tolerance of 30 ms is well below the 250 ms shift, so a missing delay or one on the
        // wrong stream fails.
        EXPECT_NEAR(got - base, c.shift, 0.03);
    }
}
