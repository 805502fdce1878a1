// The multiplexer dialog's fields as they reach the file: each case changes one field in
// the dialog of the built plug-in, presses OK, transcodes a clip through the engine's
// MPEG multiplexer ("mpegpsmux" or "mpegtsmux") and reads the field back from the output
// with our own pack and packet readers or ffprobe, against an output of the settings as
// they were. Fields these multiplexers cannot write are shown disabled. The program
// stream's two delays, set together, are read against its first clock reference.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QSpinBox>

#include "kx_read_file.h"
#include "kx_dialog_plugin_loader.h"
#include "kx_dialog_test_helpers.h"
#include "kx_ts_reader.h"
#include "kx_media_fixtures.h"
#include "kx_ts_model.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/filemux.h"
#include "kxplugcore/transcoder.h"
#include "kxprompt.h"
#include "mp2m_test_helpers.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& path)
{
    return kxfix::wholeFileBytes(path);
}

// What a program stream holds: where its packs begin, the first pack's multiplex rate
// (bit/s) and whether it ends with the program end code.
struct PsLayout {
    std::vector<int64_t> packs;
    int64_t muxRate = 0;
    bool endCode = false;
    // The most common distance between two packs: the sector size.
    int64_t sector() const
    {
        std::map<int64_t, int> n;
        for (size_t k = 1; k < packs.size(); ++k)
            ++n[packs[k] - packs[k - 1]];
        auto best = std::max_element(n.begin(), n.end(), [](auto& a, auto& b) { return a.second < b.second; });
        return best == n.end() ? 0 : best->first;
    }
};

PsLayout readPs(const std::string& path)
{
    const std::vector<uint8_t> b = bytesOf(path);
    PsLayout out;
    size_t pos = 0;
    while (pos + 4 <= b.size()) {
        if (b[pos] || b[pos + 1] || b[pos + 2] != 1) {
            ++pos; // not a start code: look for the next one
            continue;
        }
        const int code = b[pos + 3];
        if (code != 0xB9 && pos + 6 > b.size())
            break;
        if (code == 0xB9) {
            out.endCode = pos + 4 == b.size();
            pos += 4;
        } else if (code == 0xBA && pos + 14 <= b.size()) {
            out.packs.push_back(static_cast<int64_t>(pos));
            const bool mpeg2 = (b[pos + 4] & 0xC0) == 0x40;
            const int64_t rate = mpeg2 ? (b[pos + 10] << 14 | b[pos + 11] << 6 | b[pos + 12] >> 2)
                                       : ((b[pos + 9] & 0x7F) << 15 | b[pos + 10] << 7 | b[pos + 11] >> 1);
            if (out.packs.size() == 1)
                out.muxRate = rate * 50 * 8;
            pos += mpeg2 ? 14 + (b[pos + 13] & 7) : 12;
        } else if (code >= 0xBB) {
            pos += 6 + (b[pos + 4] << 8 | b[pos + 5]);
        } else {
            ++pos;
        }
    }
    return out;
}

// What a transport stream holds: the PAT's transport stream id and how many PATs, the
// SDT's original network id, and the times of the PCRs (s).
struct TsLayout {
    int transportId = -1;
    int networkId = -1;
    int pats = 0;
    std::vector<double> pcrs;
    double medianPcrGap() const
    {
        std::vector<double> gaps;
        for (size_t k = 1; k < pcrs.size(); ++k)
            gaps.push_back(pcrs[k] - pcrs[k - 1]);
        if (gaps.empty())
            return 0;
        std::sort(gaps.begin(), gaps.end());
        return gaps[gaps.size() / 2];
    }
};

TsLayout readTs(const std::string& path)
{
    const std::vector<uint8_t> b = bytesOf(path);
    TsLayout out;
    for (size_t p = 0; p + 188 <= b.size(); p += 188) {
        const uint8_t* t = &b[p];
        if (t[0] != 0x47)
            break;
        const int pid = (t[1] & 0x1F) << 8 | t[2];
        const bool start = (t[1] & 0x40) != 0;
        size_t at = 4;
        if (t[3] & 0x20) { // adaptation field
            const int len = t[4];
            if (len > 0 && (t[5] & 0x10)) {
                const int64_t base = int64_t(t[6]) << 25 | t[7] << 17 | t[8] << 9 | t[9] << 1 | t[10] >> 7;
                out.pcrs.push_back(base / 90000.0);
            }
            at = 5 + static_cast<size_t>(len);
        }
        if (!start || !(t[3] & 0x10) || at >= 188)
            continue;
        const size_t sec = at + 1 + t[at]; // after the pointer field
        if (sec + 10 > 188)
            continue;
        if (pid == 0 && t[sec] == 0x00) {
            ++out.pats;
            out.transportId = t[sec + 3] << 8 | t[sec + 4];
        } else if (pid == 0x11 && t[sec] == 0x42) {
            out.networkId = t[sec + 8] << 8 | t[sec + 9];
        }
    }
    return out;
}

double startOf(const std::string& file, const char* stream)
{
    return kxfix::probeDouble(file, stream, "stream=start_time");
}

// The first time stamp of a program stream's stream (its PES stream id) after the first
// system clock reference, in ms, read with our own walk.
double firstTimeMs(const std::string& file, int streamId)
{
    const kxmodel::PsModel ps = kxmodel::walkPs(file);
    EXPECT_TRUE(ps.ok()) << ps.error;
    EXPECT_TRUE(!ps.scrs.empty() && ps.firstPts.count(streamId)) << "stream 0x" << std::hex << streamId;
    if (ps.scrs.empty() || !ps.firstPts.count(streamId))
        return -1;
    return ps.firstPts.at(streamId) / 90.0 - ps.scrs.front() / 27000.0;
}

constexpr int kVideoId = 0xE0, kAudioId = 0xC0;

// An encode pipe of the multiplexer with an MPEG-2 video and an MPEG audio stream.
std::unique_ptr<KxEncodePipe> pipeOf(const char* muxer)
{
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    EXPECT_EQ(pipe->setMuxer(muxer), 0) << pipe->errorDesc();
    EXPECT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0) << pipe->errorDesc();
    EXPECT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0) << pipe->errorDesc();
    pipe->videoEncoder(0)->setParam("width", 352);
    pipe->videoEncoder(0)->setParam("height", 288);
    pipe->videoEncoder(0)->setParam("framerate", KxFramerate(25, 1));
    return pipe;
}

// Transcodes the 2 s clip into `out` through the pipe: "" or the engine's reason.
std::string transcode(KxEncodePipe& pipe, const std::string& out)
{
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(kxfix::mp4())));
    if (!in)
        return "cannot open the clip";
    pipe.setParam("filename", Any(out));
    KxTranscoder t;
    t.setEncoder(&pipe);
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        if (t.link(in.get(), type, 0, 0, ProcessParams()) != 0)
            return t.errorDesc();
    return t.transcode(true) == 0 ? std::string() : std::string(t.errorDesc());
}

struct Outputs {
    std::string base; // the untouched settings
    std::string out;  // after the change
};

struct FieldCase {
    const char* name;
    const char* muxer;
    const char* control; // object name in the dialog
    int value;           // spin box value, or 0/1 for a check box
    std::function<void(const Outputs&)> judge;
};

const char* kPs = "mpegpsmux";
const char* kTs = "mpegtsmux";

const FieldCase kFieldCases[] = {
    {"SectorSize", kPs, "sizeSpin", 4096,
     [](const Outputs& o) {
         EXPECT_EQ(readPs(o.base).sector(), 2048);
         EXPECT_EQ(readPs(o.out).sector(), 4096);
     }},
    {"MuxRate", kPs, "rateSpin", 5000,
     [](const Outputs& o) { EXPECT_NEAR(double(readPs(o.out).muxRate), 5e6, 400); }},
    {"SectorDelay", kPs, "sectorDelaySpin", 1500,
     [](const Outputs& o) { EXPECT_NEAR(startOf(o.out, "v:0") - startOf(o.base, "v:0"), 1.0, 0.03); }},
    // One delay set, the other left at 0: the delayed stream's first time stamp comes as
    // much after the other's (both delays set: Mp2mDelays).
    {"VideoDelayPs", kPs, "videoDelaySpin", 500,
     [](const Outputs& o) { EXPECT_NEAR(firstTimeMs(o.out, kVideoId) - firstTimeMs(o.out, kAudioId), 500, 0.1); }},
    {"AudioDelayPs", kPs, "audioDelaySpin", 300,
     [](const Outputs& o) { EXPECT_NEAR(firstTimeMs(o.out, kAudioId) - firstTimeMs(o.out, kVideoId), 300, 0.1); }},
    {"ProgramEndCodeOff", kPs, "progEndCodeCheck", 0,
     [](const Outputs& o) {
         EXPECT_TRUE(readPs(o.base).endCode) << "MPEG-2 writes its program end code by default";
         EXPECT_FALSE(readPs(o.out).endCode);
     }},
    // A constant rate: the bytes between every two PCRs are the rate on the PCR clock (the
    // clip's pictures need about as much, so the stream runs longer than its pictures and
    // its size over their duration says nothing of the rate).
    {"MuxRateCbrTs", kTs, "rateSpin", 3000,
     [](const Outputs& o) {
         const kxts::Reader ts(o.out);
         ASSERT_TRUE(ts.ok()) << ts.error();
         const auto [lo, hi] = ts.rateRange();
         EXPECT_NEAR(lo, 3e6, 3e6 * 0.005);
         EXPECT_NEAR(hi, 3e6, 3e6 * 0.005);
     }},
    {"TransportId", kTs, "transportSpin", 1234,
     [](const Outputs& o) { EXPECT_EQ(readTs(o.out).transportId, 1234); }},
    {"NetworkId", kTs, "networkSpin", 4321, [](const Outputs& o) { EXPECT_EQ(readTs(o.out).networkId, 4321); }},
    {"PcrLimit", kTs, "pcrLimitSpin", 200,
     [](const Outputs& o) {
         EXPECT_LT(readTs(o.base).medianPcrGap(), 0.1);
         EXPECT_NEAR(readTs(o.out).medianPcrGap(), 0.2, 0.05);
     }},
    {"PsiLimit", kTs, "psiLimitSpin", 500,
     [](const Outputs& o) {
         // The tables are repeated often enough to keep every interval within the limit,
         // and no more: five times the limit, half as many tables or fewer.
         EXPECT_GE(readTs(o.base).pats, 15);
         EXPECT_LE(readTs(o.out).pats * 2, readTs(o.base).pats);
     }},
    {"VideoDelayTs", kTs, "videoDelaySpin", 500,
     [](const Outputs& o) {
         const double before = startOf(o.base, "v:0") - startOf(o.base, "a:0");
         EXPECT_NEAR(startOf(o.out, "v:0") - startOf(o.out, "a:0") - before, 0.5, 0.03);
     }},
};

// Controls of fields the multiplexer does not write: disabled in its dialog.
const std::map<std::string, std::vector<std::string>> kDisabled = {
    {kPs,
     {"packetsSpin", "vbrCheck", "seqHeadCheck", "timestampList", "paddingSpin", "pcrLimitSpin", "psiLimitSpin",
      "networkSpin", "transportSpin"}},
    {kTs, {"sectorDelaySpin", "packetsSpin", "paddingSpin", "timestampList"}},
};

// Runs the built plug-in's dialog on an encode pipe's multiplexer.
class Mp2mDialogRun : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kxfix::loadPlugins();
        ASSERT_TRUE(kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmp2m_dlg.so", s_lib,
                                                s_supported, s_create));
    }
    static void TearDownTestSuite()
    {
        if (s_lib)
            dlclose(s_lib);
        s_lib = nullptr;
    }

    // Runs the dialog on the pipe's multiplexer: `act` on the dialog, then OK.
    void edit(KxEncodePipe& pipe, const std::function<void(QDialog*)>& act)
    {
        ASSERT_TRUE(s_create);
        const KxPrompt::Handler previous = KxPrompt::setHandler([&act](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                act(r.dialog);
                kxdlgtest::control<QPushButton>(r.dialog, "buttonOk")->click();
                a.result = r.dialog->result();
            }
            return a;
        });
        std::unique_ptr<SettingsDlg> entry(s_create(nullptr));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->edit(pipe.muxer(), nullptr), 0);
        KxPrompt::setHandler(previous);
    }

    static void* s_lib;
    static KxCodecSupportedFn s_supported;
    static KxCreateDlgFn s_create;
};

void* Mp2mDialogRun::s_lib = nullptr;
KxCodecSupportedFn Mp2mDialogRun::s_supported = nullptr;
KxCreateDlgFn Mp2mDialogRun::s_create = nullptr;

class Mp2mFields : public Mp2mDialogRun, public ::testing::WithParamInterface<FieldCase> {
protected:
    // The output of the untouched settings of a multiplexer, made once.
    static std::string baseOf(const char* muxer)
    {
        static std::map<std::string, std::string> made;
        auto it = made.find(muxer);
        if (it != made.end())
            return it->second;
        const std::string out = kxfix::path(std::string("fields-base.") + (muxer == kTs ? "ts" : "mpg"));
        std::unique_ptr<KxEncodePipe> pipe = pipeOf(muxer);
        const std::string why = transcode(*pipe, out);
        EXPECT_EQ(why, "");
        return made[muxer] = why.empty() ? out : std::string();
    }
};

TEST_P(Mp2mFields, ReachTheFile)
{
    const FieldCase& c = GetParam();
    const std::string base = baseOf(c.muxer);
    ASSERT_FALSE(base.empty());
    std::unique_ptr<KxEncodePipe> pipe = pipeOf(c.muxer);
    std::vector<std::string> enabledButUnwritten;
    edit(*pipe, [&](QDialog* d) {
        for (const std::string& name : kDisabled.at(c.muxer))
            if (QWidget* w = d->findChild<QWidget*>(QString::fromStdString(name)); !w || w->isEnabled())
                enabledButUnwritten.push_back(name);
        if (auto* spin = d->findChild<QSpinBox*>(c.control)) {
            ASSERT_TRUE(spin->isEnabled()) << c.control;
            spin->setValue(c.value);
        } else {
            auto* check = kxdlgtest::control<QCheckBox>(d, c.control);
            ASSERT_TRUE(check->isEnabled()) << c.control;
            check->setChecked(c.value != 0);
        }
    });
    EXPECT_EQ(enabledButUnwritten, std::vector<std::string>{}) << "controls of fields the multiplexer does not write";
    const std::string out = kxfix::path(std::string("fields-") + c.name + (c.muxer == kTs ? ".ts" : ".mpg"));
    ASSERT_EQ(transcode(*pipe, out), "");
    c.judge(Outputs{base, out});
}

// The clip's pictures and sound as elementary files (MPEG-2 video, MPEG audio), made once.
const std::vector<KxElementaryStream>& elementaryStreams()
{
    static const std::vector<KxElementaryStream> made = [] {
        const std::string video =
            kxfix::make("fields-es.m2v", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=2", "-c:v",
                                          "mpeg2video", "-b:v", "2M", "-f", "mpeg2video"});
        const std::string audio =
            kxfix::make("fields-es.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2",
                                          "-ac", "2", "-c:a", "mp2", "-b:a", "192k", "-f", "mp2"});
        std::vector<KxElementaryStream> streams(2);
        streams[0].type = KX_STREAM_VIDEO;
        streams[0].name = Any(video);
        streams[1].type = KX_STREAM_AUDIO;
        streams[1].name = Any(audio);
        return streams;
    }();
    return made;
}

// Multiplexes the elementary files without encoding them, through the pipe's multiplexer
// as its settings stand (the GUI's elementary-stream remux): "" or the engine's reason.
std::string remux(KxEncodePipe& pipe, const std::string& out)
{
    AnyDict state;
    pipe.muxer()->store(state);
    KxFileMuxConfig job;
    job.setMuxerState(state);
    for (const KxElementaryStream& es : elementaryStreams()) {
        if (!es.name.isText() || es.name.asString().empty())
            return "no elementary files";
        job.addStream(es);
    }
    job.setFilename(Any(out));
    KxFileMux mux;
    return mux.remux(job, true) == 0 ? std::string() : mux.errorDesc();
}

// The same fields on the elementary road: chosen in the dialog, then the elementary files
// remuxed through the multiplexer with its settings, against a remux of the settings as
// they were.
TEST_P(Mp2mFields, ReachTheFileOfARemux)
{
    const FieldCase& c = GetParam();
    static std::map<std::string, std::string> bases;
    if (!bases.count(c.muxer)) {
        const std::string base = kxfix::path(std::string("remux-base.") + (c.muxer == kTs ? "ts" : "mpg"));
        std::unique_ptr<KxEncodePipe> pipe = pipeOf(c.muxer);
        ASSERT_EQ(remux(*pipe, base), "");
        bases[c.muxer] = base;
    }
    std::unique_ptr<KxEncodePipe> pipe = pipeOf(c.muxer);
    edit(*pipe, [&](QDialog* d) {
        if (auto* spin = d->findChild<QSpinBox*>(c.control))
            spin->setValue(c.value);
        else
            kxdlgtest::control<QCheckBox>(d, c.control)->setChecked(c.value != 0);
    });
    const std::string out = kxfix::path(std::string("remux-") + c.name + (c.muxer == kTs ? ".ts" : ".mpg"));
    ASSERT_EQ(remux(*pipe, out), "");
    c.judge(Outputs{bases[c.muxer], out});
}

INSTANTIATE_TEST_SUITE_P(Fields, Mp2mFields, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Mp2mDelays : public Mp2mDialogRun {};

// The video and audio delays set together in the dialog, on a multiplexer of the type a
// preset gives it: each is the distance of its stream's first time stamp from the first
// system clock reference, read with our own program-stream walk, in a transcode and in a
// remux of elementary files alike. A sector delay beside them is the least time before
// the first decoding: the streams go later together where theirs comes sooner.
TEST_F(Mp2mDelays, EachDelayIsItsStreamsFirstTimeStampAfterTheFirstClockReference)
{
    struct Case {
        const char* name;
        int type; // the multiplex type the preset sets
        int videoMs, audioMs, sectorMs;
        bool remuxed;
        double videoAt, audioAt; // the first time stamps after the first clock reference
    };
    const Case cases[] = {
        {"DVD", 4, 500, 300, 0, false, 500, 300},
        {"MPEG-2, audio before video", 2, 400, 700, 0, false, 400, 700},
        {"DVD, elementary files", 4, 500, 300, 0, true, 500, 300},
        // The audio, decoded first at 300 ms, waits for the sector delay.
        {"MPEG-2 with a sector delay", 2, 500, 300, 800, false, 1000, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxEncodePipe> pipe = pipeOf(kPs);
        ASSERT_EQ(pipe->muxer()->setParam("type", c.type), 0);
        edit(*pipe, [&c](QDialog* d) {
            kxdlgtest::control<QSpinBox>(d, "videoDelaySpin")->setValue(c.videoMs);
            kxdlgtest::control<QSpinBox>(d, "audioDelaySpin")->setValue(c.audioMs);
            kxdlgtest::control<QSpinBox>(d, "sectorDelaySpin")->setValue(c.sectorMs);
        });
        const std::string out = kxfix::path(std::string("delays-") + std::to_string(&c - cases) + ".mpg");
        ASSERT_EQ(c.remuxed ? remux(*pipe, out) : transcode(*pipe, out), "");
        EXPECT_NEAR(firstTimeMs(out, kVideoId), c.videoAt, 0.1) << "video";
        EXPECT_NEAR(firstTimeMs(out, kAudioId), c.audioAt, 0.1) << "audio";
    }
}

} // namespace
