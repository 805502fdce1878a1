// Every built-in preset delivers the format its name promises, judged from outside: by
// GStreamer's demuxers, parsers and libmpeg2 decoder, by MediaInfo, by dvdauthor and by a
// transport-stream reader of the test's own. One row per preset, with a source that shows
// what the format must do (576i top field first 4:3, 1080i top field first, 720p50,
// 23.976p) and the checks the format needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kx_avsync.h"
#include "kx_h264_syntax.h"
#include "kx_hard_sources.h"
#include "kx_media_fixtures.h"
#include "kx_ts_model.h"
#include "kx_ts_reader.h"
#include "kxblocks/h264_v_settings.h"
#include "kxblocks/mp2muxer_settings.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/transcoder.h"

namespace {

namespace fs = std::filesystem;

// ---- sources (one second each)

enum class Src { Sd576i,
                 Hd1080i,
                 Hd720p,
                 Film,
                 Hd1080iLong, // four seconds
                 Hard,        // one and a half seconds that no encoder codes cheaply
                 Hard1080i,   // two seconds of such pictures, interlaced
                 Hard576i };

std::string sourceClip(Src s)
{
    const std::string seconds = s == Src::Hd1080iLong ? "4" : s == Src::Hard ? "1.5"
                                                                             : "1";
    const std::vector<std::string> tone = {"-f", "lavfi", "-i",
                                           "sine=frequency=440:sample_rate=48000:duration=" + seconds};
    auto clip = [&](const char* name, const std::string& video, std::vector<std::string> codec) {
        std::vector<std::string> a = {"-f", "lavfi", "-i", video};
        a.insert(a.end(), tone.begin(), tone.end());
        a.insert(a.end(), codec.begin(), codec.end());
        a.insert(a.end(), {"-c:a", "mp2", "-ac", "2", "-b:a", "192k", "-t", seconds});
        return kxfix::make(name, a);
    };
    switch (s) {
    case Src::Sd576i:
        return clip("fmt576i.mpg", "testsrc2=size=720x576:rate=50,tinterlace=interleave_top,setfield=tff",
                    {"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-top", "1", "-aspect", "4:3", "-b:v", "6M",
                     "-f", "vob"});
    case Src::Hd1080iLong:
        return clip("fmt1080i_4s.ts", "testsrc2=size=1920x1080:rate=50,tinterlace=interleave_top,setfield=tff",
                    {"-c:v", "libx264", "-preset", "ultrafast", "-flags", "+ildct+ilme", "-x264opts", "tff=1"});
    case Src::Hd1080i:
        return clip("fmt1080i.ts", "testsrc2=size=1920x1080:rate=50,tinterlace=interleave_top,setfield=tff",
                    {"-c:v", "libx264", "-preset", "ultrafast", "-flags", "+ildct+ilme", "-x264opts", "tff=1"});
    case Src::Hd720p:
        return clip("fmt720p.ts", "testsrc2=size=1280x720:rate=50", {"-c:v", "libx264", "-preset", "ultrafast"});
    case Src::Film:
        return clip("fmtfilm.ts", "testsrc2=size=1280x720:rate=24000/1001",
                    {"-c:v", "libx264", "-preset", "ultrafast"});
    case Src::Hard:
        // Fresh noise in every picture, a hue sweep and a rotation over the test pattern:
        // nothing to predict from one picture to the next, so the encoders spend what
        // their buffers allow from the first picture on.
        return clip("fmthard.ts",
                    "testsrc2=size=960x540:rate=25,noise=alls=24:allf=t,hue=H=2*PI*t/3:s=1.4,"
                    "rotate=a=0.4*t:fillcolor=gray",
                    {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "20"});
    case Src::Hard1080i:
    case Src::Hard576i:
        return kxfix::hardInterlacedClip(s == Src::Hard1080i);
    }
    return {};
}

const char* sourceName(Src s)
{
    switch (s) {
    case Src::Sd576i: return "576i";
    case Src::Hd1080i: return "1080i";
    case Src::Hd720p: return "720p";
    case Src::Film: return "23.976p";
    case Src::Hd1080iLong: return "1080i (4 s)";
    case Src::Hard: return "a hard source";
    case Src::Hard1080i: return "a hard 1080i source";
    case Src::Hard576i: return "a hard 576i source";
    }
    return "";
}

// ---- what a row expects

enum class Out {
    Ps,   // MPEG program stream
    Ts,   // 188-byte transport stream
    M2ts, // 192-byte transport stream with the BDAV PID plan
    Mp4,
    Es,      // elementary stream files
    Frames,  // one file per picture
    Raw,     // uncompressed pictures
    Refused, // the format's encoder cannot work here: refused before any file exists
};

enum class Scan { Progressive,
                  Interlaced,
                  Tff };

struct Row {
    const char* preset;
    Src src;
    Out out;
    int width, height;
    double aspect; // display aspect; 0: square pixels
    double fps;
    Scan scan;
    int64_t cbr;              // mux rate of a constant-rate stream, 0 for variable rate
    bool dvd;                 // dvdauthor builds a title set of it with no warning
    const char* encoding;     // what the AVC encoder's settings record must hold (MediaInfo)
    const char* registration; // "HDMV" when the PMT must carry it, "" when it must not
};

// clang-format off
const Row kRows[] = {
    {"MPEG-1 PS", Src::Hd720p, Out::Ps, 352, 288, 4.0 / 3, 25, Scan::Progressive, 0, false, nullptr, nullptr},
    {"DVD", Src::Sd576i, Out::Ps, 720, 576, 4.0 / 3, 25, Scan::Interlaced, 0, true, nullptr, nullptr},
    {"DVD LPCM", Src::Sd576i, Out::Ps, 720, 576, 4.0 / 3, 25, Scan::Interlaced, 0, true, nullptr, nullptr},
    {"MPEG-2 TS", Src::Sd576i, Out::Ts, 720, 576, 4.0 / 3, 25, Scan::Interlaced, 0, false, nullptr, nullptr},
    {"MPEG-2 DVB", Src::Sd576i, Out::Ts, 720, 576, 4.0 / 3, 25, Scan::Interlaced, 0, false, nullptr, nullptr},
    {"MPEG-2 HDV HD1", Src::Hd720p, Out::Ts, 1280, 720, 16.0 / 9, 25, Scan::Progressive, 19700000, false, nullptr, nullptr},
    {"MPEG-2 Blu-ray", Src::Hd1080i, Out::M2ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false, nullptr, ""},
    {"AVC HD TS", Src::Hd1080i, Out::M2ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false,
     "interlaced=tff.*bluray_compat=1.*b_pyramid=[01].*keyint=(1?[0-9]|2[0-5]) .*nal_hrd=vbr", "HDMV"},
    {"Blu-ray MPEG-2 (HDMV)", Src::Hd1080i, Out::M2ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false, nullptr, "HDMV"},
    {"Blu-ray MPEG-2", Src::Hd1080i, Out::M2ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false, nullptr, ""},
    {"Blu-ray AVC (HDMV)", Src::Hd1080i, Out::M2ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false,
     "interlaced=tff.*bluray_compat=1.*b_pyramid=[01].*keyint=(1?[0-9]|2[0-5]) .*nal_hrd=vbr", "HDMV"},
    {"Blu-ray AVC", Src::Hd1080i, Out::M2ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false,
     "interlaced=tff.*bluray_compat=1.*b_pyramid=[01].*keyint=(1?[0-9]|2[0-5]) .*nal_hrd=vbr", ""},
    {"Blu-ray VC-1 (HDMV)", Src::Hd1080i, Out::Refused, 0, 0, 0, 0, Scan::Progressive, 0, false, nullptr, nullptr},
    {"Blu-ray VC-1", Src::Hd1080i, Out::Refused, 0, 0, 0, 0, Scan::Progressive, 0, false, nullptr, nullptr},
    {"AVCHD", Src::Hd1080i, Out::M2ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false,
     "interlaced=tff.*bluray_compat=1.*b_pyramid=[01].*keyint=(1?[0-9]|2[0-5]) .*nal_hrd=vbr", "HDMV"},
    {"AVC ATSC", Src::Sd576i, Out::Ts, 720, 576, 4.0 / 3, 25, Scan::Tff, 19392658, false, "interlaced=tff", nullptr},
    {"AVC ATSC HD", Src::Hd1080i, Out::Ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 19392658, false, "interlaced=tff", nullptr},
    {"AVC DVB", Src::Sd576i, Out::Ts, 720, 576, 4.0 / 3, 25, Scan::Tff, 0, false, "interlaced=tff", nullptr},
    {"AVC DVB HD", Src::Hd1080i, Out::Ts, 1920, 1080, 16.0 / 9, 25, Scan::Tff, 0, false, "interlaced=tff", nullptr},
    {"HDV 720p", Src::Hd720p, Out::Ts, 1280, 720, 16.0 / 9, 25, Scan::Progressive, 19700000, false, nullptr, nullptr},
    {"HDV 1080i", Src::Hd1080i, Out::Ts, 1440, 1080, 16.0 / 9, 25, Scan::Tff, 27000000, false, nullptr, nullptr},
    {"MPEG-2 TS CBR", Src::Sd576i, Out::Ts, 720, 576, 4.0 / 3, 25, Scan::Interlaced, 7000000, false, nullptr, nullptr},
    {"AVC TS CBR", Src::Hd720p, Out::Ts, 1920, 1080, 0, 25, Scan::Progressive, 12000000, false, nullptr, nullptr},
    {"Capture", Src::Hd720p, Out::Raw, 720, 576, 4.0 / 3, 25, Scan::Progressive, 0, false, nullptr, nullptr},
    {"MPEG-2 TS single program", Src::Hd720p, Out::Ts, 720, 576, 4.0 / 3, 25, Scan::Interlaced, 0, false, nullptr, nullptr},
    {"AVC TS E-AC-3", Src::Film, Out::Ts, 1920, 1080, 0, 25, Scan::Progressive, 0, false, nullptr, nullptr},
    {"AVC MP4", Src::Film, Out::Mp4, 1280, 720, 0, 25, Scan::Progressive, 0, false, nullptr, nullptr},
    {"MPEG-4 MP4", Src::Hd720p, Out::Mp4, 720, 576, 4.0 / 3, 25, Scan::Progressive, 0, false, nullptr, nullptr},
    {"MPEG elementary streams", Src::Sd576i, Out::Es, 720, 576, 4.0 / 3, 25, Scan::Interlaced, 0, false, nullptr, nullptr},
    {"Motion JPEG 2000", Src::Hd720p, Out::Frames, 720, 576, 0, 25, Scan::Progressive, 0, false, nullptr, nullptr},
};
// clang-format on

// ---- outside judges

// Output of a shell command line (standard error joined to standard output).
std::string shell(const std::string& line, int* rc = nullptr)
{
    std::string out;
    const int r = kxfix::run({"sh", "-c", line + " 2>&1"}, &out);
    if (rc)
        *rc = r;
    return out;
}

std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

// What GStreamer makes of a file's first video stream: the caps its parser gives the
// sink, the number of pictures (access units, or decoded pictures with `decode`) and the
// time from the first picture's start to the last one's end.
struct GstVideo {
    std::map<std::string, std::string> caps;
    int pictures = 0;
    double seconds = 0;
    std::string log;
};

GstVideo gstVideo(const std::string& file, bool decode)
{
    GstVideo g;
    const std::string caps = "'video/x-h264;video/mpeg,systemstream=(boolean)false;image/x-j2c;image/x-jpc'";
    const std::string tail = decode ? " ! mpeg2dec ! fakesink name=sink silent=false" : " ! fakesink name=sink silent=false";
    g.log = shell("gst-launch-1.0 -v filesrc location=" + quoted(file) + " ! parsebin name=p p. ! " + caps + tail);
    std::istringstream in(g.log);
    std::string line;
    double first = -1, end = 0;
    const std::regex capsLine(R"(/GstPipeline:pipeline0/GstFakeSink:sink\.GstPad:sink: caps = [^,]+, (.*))");
    // The picture's time: its presentation time, or its decode time where a parser of an
    // elementary stream gives no other.
    const std::regex chain(
        R"(chain   \*+ \(sink:sink\).*?(?:pts|dts): (\d+):(\d+):([\d.]+),(?: pts: none,)? duration: (\d+):(\d+):([\d.]+))");
    for (std::smatch m; std::getline(in, line);) {
        if (std::regex_search(line, m, capsLine)) {
            std::string rest = m[1];
            const std::regex field(R"(([\w-]+)=\([\w]+\)([^,]+))");
            for (std::sregex_iterator it(rest.begin(), rest.end(), field), e; it != e; ++it)
                g.caps[(*it)[1]] = (*it)[2];
        } else if (std::regex_search(line, m, chain)) {
            ++g.pictures;
            const double pts = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
            const double dur = std::stod(m[4]) * 3600 + std::stod(m[5]) * 60 + std::stod(m[6]);
            if (first < 0 || pts < first)
                first = pts;
            end = std::max(end, pts + dur);
        }
    }
    g.seconds = first < 0 ? 0 : end - first;
    return g;
}

// MediaInfo's values of the first video stream.
std::map<std::string, std::string> mediaInfoVideo(const std::string& file)
{
    static const char* const kFields[] = {"ScanType", "ScanOrder", "Width", "Height", "DisplayAspectRatio",
                                          "Encoded_Library_Settings", "Format"};
    std::string inform = "Video;";
    for (const char* f : kFields)
        inform += std::string(f) + "=%" + f + "%\\n";
    std::map<std::string, std::string> v;
    std::istringstream in(shell("mediainfo " + quoted("--Inform=" + inform) + " " + quoted(file)));
    std::string line;
    while (std::getline(in, line))
        if (const size_t eq = line.find('='); eq != std::string::npos && !v.count(line.substr(0, eq)))
            v[line.substr(0, eq)] = line.substr(eq + 1);
    return v;
}

// dvdauthor's warnings when it builds a title set of the file ("" when there are none).
std::string dvdauthorWarnings(const std::string& file)
{
    const std::string dir = kxfix::freshDir("dvd-" + fs::path(file).stem().string());
    const std::string log = shell("VIDEO_FORMAT=PAL dvdauthor -o " + quoted(dir) + " -t " + quoted(file));
    std::string warnings;
    std::istringstream in(log);
    std::string line;
    int n = 0;
    while (std::getline(in, line))
        if (line.find("WARN") != std::string::npos || line.find("ERR") != std::string::npos)
            if (++n <= 5)
                warnings += line + "\n";
    if (n > 5)
        warnings += "... " + std::to_string(n) + " in all\n";
    if (!fs::exists(fs::path(dir) / "VIDEO_TS"))
        warnings += "no VIDEO_TS folder:\n" + log;
    return warnings;
}

// AVC video.
bool isAvcVideo(const Row& r)
{
    return std::string(r.preset).find("AVC") != std::string::npos;
}

// MPEG-1/2 video (libmpeg2 decodes it), as against AVC and MPEG-4 part 2.
bool isMpegVideo(const Row& r)
{
    const std::string p = r.preset;
    return p.find("AVC") == std::string::npos && p.find("MPEG-4") == std::string::npos && p != "MPEG-1 PS";
}

// The outside judges a row needs that this machine lacks, "" when it has them all:
// GStreamer's demuxer and parser of the row's format, libmpeg2's decoder for MPEG-2 video,
// MediaInfo, and dvdauthor for the DVD rows (tools/deps.sh installs them all).
std::string missingJudges(const Row& r)
{
    if (r.out == Out::Refused || r.out == Out::Raw || r.out == Out::Frames)
        return {};
    std::string missing;
    auto need = [&](bool there, const std::string& what) {
        if (!there)
            missing += (missing.empty() ? "" : ", ") + what;
    };
    auto program = [](const std::string& name) { return kxfix::run({"sh", "-c", "command -v " + name}) == 0; };
    auto element = [](const char* name) { return kxfix::run({"gst-inspect-1.0", "--exists", name}) == 0; };
    need(program("gst-launch-1.0") && program("gst-inspect-1.0"), "gst-launch-1.0 and gst-inspect-1.0");
    need(program("mediainfo"), "mediainfo");
    if (r.dvd)
        need(program("dvdauthor"), "dvdauthor");
    if (!program("gst-inspect-1.0"))
        return missing;
    const char* demuxer = r.out == Out::Ps ? "mpegpsdemux" : r.out == Out::Mp4 ? "qtdemux"
                                                         : r.out == Out::Es    ? nullptr
                                                                               : "tsdemux";
    const std::string p = r.preset;
    const char* parser = p.find("AVC") != std::string::npos      ? "h264parse"
                         : p.find("MPEG-4") != std::string::npos ? "mpeg4videoparse"
                                                                 : "mpegvideoparse";
    for (const char* e : {"parsebin", "fakesink", demuxer, parser, isMpegVideo(r) ? "mpeg2dec" : nullptr})
        if (e)
            need(element(e), std::string("GStreamer element ") + e);
    return missing;
}

// ---- the transcode

struct Result {
    std::string error; // "" when the transcode ran to its end
    std::string file;
    double tableLimitMs = 100; // the PAT/PMT repetition the multiplexer is set to keep
};

// Transcodes the file `source` with a built-in preset, changed by `change` (an error text)
// if given.
Result transcodeFile(const char* preset, const std::string& source,
                     const std::function<std::string(KxEncodePipe*)>& change = {})
{
    kxfix::loadPlugins();
    Result res;
    std::string name = preset;
    for (char& c : name)
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(source)));
    if (!in)
        return {"cannot open the source: " + KxDecFactory::lastError(), {}};
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    const int index = kxPresetMgr()->builtinIndexOf(Any(preset));
    if (index < 0)
        return {"no built-in preset of that name", {}};
    if (out->applyPreset(kxPresetMgr()->builtinPreset(index), KX_MODE_PAL, 0) != 0)
        return {std::string("preset refused: ") + out->errorDesc(), {}};
    if (change) {
        name += "_changed";
        if (const std::string err = change(out.get()); !err.empty())
            return {err, {}};
    }
    const Any ext = out->getParam("extension");
    std::string e = ext.isText() ? ext.asString() : "out";
    e = e.substr(0, e.find(','));
    res.file = kxfix::freshDir(name) + "/" + name + "." + e;
    // The transport-stream multiplexer's own limit; others are held to the 100 ms that
    // broadcast receivers count on.
    AnyDict mux;
    if (out->muxer()->store(mux) == 0 && mux.get("extSettingsDict").type() == Any::Dict) {
        const Any& limit = mux.get("extSettingsDict").asDict().get("PSI_LIMIT");
        if (limit.isNumber() && limit.asInt() > 0)
            res.tableLimitMs = limit.asInt();
    }
    out->setParam("filename", Any(res.file));
    KxTranscoder t;
    t.setEncoder(out.get());
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        if (out->nrStreams(type) > 0 && t.link(in.get(), type, 0, 0, ProcessParams()) != 0)
            return {std::string("link: ") + t.errorDesc(), res.file};
    if (t.transcode(true) != 0)
        res.error = t.errorDesc();
    return res;
}

// The same from one of the sources above.
Result transcode(const char* preset, Src src, const std::function<std::string(KxEncodePipe*)>& change = {})
{
    return transcodeFile(preset, sourceClip(src), change);
}

// ---- the timing model of every system-stream preset

// The multiplex rate a row's format allows (bit/s; 0: no stated rate): Blu-ray 48 Mbit/s,
// AVCHD 24 Mbit/s, a constant-rate stream its own rate.
double rateLimitOf(const Row& r)
{
    const std::string p = r.preset;
    if (r.cbr > 0)
        return static_cast<double>(r.cbr);
    if (r.out != Out::M2ts)
        return 0;
    return p == "AVCHD" || p == "AVC HD TS" ? 24e6 : 48e6;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

// The system target decoder's model walked over `res`, the output of `r` from `src`: every
// buffer of every stream (TB, MB and EB of a picture stream, TB and B of a sound) within the
// sizes the stream declares at the rates it declares, no access unit late, nothing declared
// beyond its level; no 100 ms window above the format's rate, PCRs and tables in time; in
// program streams each stream's buffer within its declared size, nothing decoded before
// its data arrived, and no two clock references more than 0.7 s apart. `walked`: the model
// of a transport stream, when the caller has walked it already.
void checkTimingModel(const Row& r, Src src, const Result& res, const kxmodel::TsModel* walked = nullptr)
{
    if (r.out == Out::Ps) {
        const kxmodel::PsModel ps = kxmodel::walkPs(res.file);
        ASSERT_TRUE(ps.ok()) << ps.error;
        std::printf("[model] %s from %s: %d packs, largest %zu bytes, worst SCR interval %.1f ms\n", r.preset,
                    sourceName(src), ps.packs, ps.largestPack, ps.worstScrGapMs);
        for (const auto& [key, st] : ps.streams)
            std::printf("[model]   stream 0x%X %s: buffer %.0f of %.0f bytes, %lld of %lld units late\n", key,
                        st.what.c_str(), st.walk.worstEb, st.bufferSize, static_cast<long long>(st.walk.late),
                        static_cast<long long>(st.walk.units));
        EXPECT_GT(ps.packs, 1);
        EXPECT_LE(ps.worstScrGapMs, 700.0) << "at pack " << ps.worstScrPack;
        EXPECT_GE(ps.streams.size(), 2u) << "a picture and a sound stream walked";
        const std::vector<std::string> faults = ps.bufferFaults();
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << joined(faults);
        return;
    }
    kxmodel::TsModel own;
    if (!walked)
        own = kxmodel::walkTs(res.file);
    const kxmodel::TsModel& ts = walked ? *walked : own;
    ASSERT_TRUE(ts.ok()) << ts.error;
    std::printf("[model] %s from %s: worst buffer %.0f bytes (PID 0x%04X), worst 100 ms rate %.2f Mbit/s, "
                "worst PCR interval %.1f ms, worst table interval %.1f ms, peak rate %.2f Mbit/s\n",
                r.preset, sourceName(src), ts.worstFill, ts.worstFillPid, ts.worstRate / 1e6, ts.worstPcrGapMs,
                ts.worstTableGapMs, std::max(ts.peakArrivalRate, ts.peakPcrRate) / 1e6);
    for (const auto& [pid, m] : ts.pids)
        if (m.streamType > 0)
            std::printf("[model]   %s %s: TB %.0f, MB %.0f of %.0f, %s %.0f of %.0f bytes, %lld of %lld units late\n",
                        kxmodel::TsModel::hex(pid).c_str(), m.decoder.what.c_str(), m.walk.worstTb, m.walk.worstMb,
                        m.decoder.mbSize, m.decoder.leak ? "EB" : "B", m.walk.worstEb, m.decoder.ebSize,
                        static_cast<long long>(m.walk.late), static_cast<long long>(m.walk.units));
    // Counters first: a stream that fails them fails everything after.
    const std::vector<std::string> cc = ts.continuityFaults();
    EXPECT_TRUE(cc.empty()) << cc.front();
    const std::vector<std::string> faults = ts.bufferFaults();
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << joined(faults);
    for (const auto& [pid, m] : ts.pids) {
        if (m.rx > 0) {
            EXPECT_LE(m.worstFill, kxmodel::kTbSize)
                << kxmodel::TsModel::hex(pid) << " overflows its transport buffer at packet " << m.worstFillPacket;
        }
        if (pid != 0x1FFF && pid > 0x1F && m.streamType > 0 && m.streamType != 0x06) {
            EXPECT_GT(m.rx, 0) << kxmodel::TsModel::hex(pid) << " of stream type " << m.streamType << " is modelled";
            EXPECT_GT(m.decoder.ebSize, 0) << kxmodel::TsModel::hex(pid) << " of stream type " << m.streamType
                                           << " has its elementary or main buffer modelled";
        }
    }
    EXPECT_GE(ts.pids.size(), 4u) << "PAT, PMT, video and audio";
    if (const double limit = rateLimitOf(r); limit > 0) {
        // One packet more than the rate holds may start inside a window.
        EXPECT_LE(ts.worstRate, limit + 188 * 8 * 10) << "100 ms window above " << limit / 1e6 << " Mbit/s";
        // Nor does any stretch between two PCRs, or two arrival stamps, run faster.
        EXPECT_LE(ts.peakPcrRate, limit * 1.001) << "between two PCRs";
        if (r.out == Out::M2ts) {
            EXPECT_LE(ts.peakArrivalRate, limit * 1.001) << "between two arrival stamps";
        }
    }
    EXPECT_LE(ts.worstPcrGapMs, 100.0);
    EXPECT_LE(ts.worstTableGapMs, 100.0) << kxmodel::TsModel::hex(ts.worstTablePid);
}

class PresetFormat : public ::testing::TestWithParam<Row> {};

// The peak rate a video stream declares for its decoder's buffer model (bit/s): AVC's first
// HRD schedule, MPEG-2's sequence header (FFmpeg's header trace reads both); 0 when it
// declares none.
double declaredPeakRate(const std::string& file, bool avc)
{
    const std::map<std::string, int64_t> syntax = kxfix::h264Syntax(file);
    auto value = [&](const char* name) {
        const auto it = syntax.find(name);
        return it == syntax.end() ? int64_t(-1) : it->second;
    };
    if (avc) {
        const int64_t v = value("bit_rate_value_minus1[0]"), scale = value("bit_rate_scale");
        return v < 0 || scale < 0 ? 0 : static_cast<double>((v + 1) << (6 + scale));
    }
    const int64_t v = value("bit_rate_value"), ext = value("bit_rate_extension");
    return v < 0 ? 0 : static_cast<double>(((std::max<int64_t>(ext, 0) << 18) | v) * 400);
}

// Bytes of every packet of a stream, summed (as ffprobe reads them).
double elementaryBytes(const std::string& file, const std::string& select)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-select_streams", select, "-show_entries", "packet=size", "-of", "csv=p=0", file},
               &out);
    std::istringstream in(out);
    double sum = 0;
    for (std::string line; std::getline(in, line);)
        sum += std::atof(line.c_str());
    return sum;
}

// A multiplex of a fixed or limited rate carries its video at the peak rate the video
// declares: the decoder's buffer model takes the video in at that rate whenever the buffer
// has room, and an encoder may spend it for as long as its material is demanding, so a
// multiplex with less room delivers such a stretch late however far ahead it starts. The
// peak and the sound's declared rate, each with the packet overhead it shows in this
// stream, and the other PIDs at the rate they come (tables, clock references) fit the
// multiplex's rate.
void checkVideoPeakFits(const Row& r, const std::string& file, const kxts::Reader& ts, const kxts::Program& prog)
{
    const double limit = rateLimitOf(r);
    if (limit <= 0)
        return;
    const double peak = declaredPeakRate(file, isAvcVideo(r));
    ASSERT_GT(peak, 0) << "the video declares the peak rate of its buffer model";
    const double sound = kxfix::probeDouble(file, "a:0", "stream=bit_rate");
    ASSERT_GT(sound, 0) << "the sound declares its rate";
    const auto& pcrs = ts.pcrs();
    ASSERT_GE(pcrs.size(), 2u);
    const double seconds = static_cast<double>(pcrs.back().second - pcrs.front().second) / 27e6 *
                           static_cast<double>(ts.packets()) / static_cast<double>(pcrs.back().first - pcrs.front().first);
    const int video = prog.streams[0].pid, audio = prog.streams[1].pid;
    auto inPackets = [&](int pid, const char* select) {
        return static_cast<double>(ts.pids().at(pid).packets) * 188 / elementaryBytes(file, select);
    };
    double rest = 0;
    for (const auto& [pid, s] : ts.pids())
        if (pid != video && pid != audio && pid != 0x1FFF)
            rest += static_cast<double>(s.packets) * 188 * 8 / seconds;
    const double needed = peak * inPackets(video, "v:0") + sound * inPackets(audio, "a:0") + rest;
    std::printf("[peak] %s: video peak %.2f Mbit/s, sound %.0f kbit/s, tables and clock %.0f kbit/s: %.2f of %.2f Mbit/s\n",
                r.preset, peak / 1e6, sound / 1e3, rest / 1e3, needed / 1e6, limit / 1e6);
    EXPECT_LE(needed, limit) << "a video peak of " << peak / 1e6 << " Mbit/s, sound of " << sound / 1e3
                             << " kbit/s and tables of " << rest / 1e3 << " kbit/s with their packets in a multiplex of "
                             << limit / 1e6 << " Mbit/s";
}

void checkTransportStream(const Row& r, const std::string& file, double tableLimitMs)
{
    kxts::Reader ts(file);
    ASSERT_TRUE(ts.ok()) << ts.error();
    EXPECT_EQ(ts.packetSize(), r.out == Out::M2ts ? 192 : 188);
    EXPECT_TRUE(ts.continuityFaults().empty()) << ts.continuityFaults().size() << " faults, first "
                                               << ts.continuityFaults().front();
    ASSERT_EQ(ts.programs().size(), 1u);
    const kxts::Program& prog = ts.programs().begin()->second;
    ASSERT_EQ(prog.streams.size(), 2u) << "a video and an audio stream";
    const int video = prog.streams[0].pid;
    EXPECT_EQ(prog.pcrPid, video) << "the PCR travels with the video";
    EXPECT_LE(ts.maxPcrGapMs(), 40.0);
    // Every table (PAT, PMT, and the SIT or SDT where written) as often as the
    // multiplexer is set to repeat them, timed by the PCRs.
    ASSERT_TRUE(ts.tablePids().count(0) && ts.tablePids().count(prog.pmtPid));
    for (int pid : ts.tablePids())
        EXPECT_LE(ts.maxTableGapMs(pid), tableLimitMs) << kxts::Reader::hex(pid) << " repetition";
    const std::vector<std::string> late = ts.latePes();
    EXPECT_TRUE(late.empty()) << late.size() << " PES packets are whole only after their decode time, first "
                              << late.front();
    if (isAvcVideo(r)) {
        // An access unit delimiter begins every access unit (one to a PES), as the DVB and
        // ATSC rules for H.264 in transport streams ask and Blu-ray and AVCHD carry.
        const std::vector<std::vector<uint8_t>> units = ts.pesStarts(video);
        ASSERT_GT(units.size(), 20u);
        // A NAL unit of type 9 after a three- or four-byte start code.
        auto delimited = [](const std::vector<uint8_t>& u) {
            const size_t at = u.size() > 4 && u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == 1 ? 4 : 3;
            return u.size() > at && u[0] == 0 && u[1] == 0 && u[at - 1] == 1 && (u[at] & 0x1F) == 9;
        };
        const auto begun = std::count_if(units.begin(), units.end(), delimited);
        EXPECT_EQ(static_cast<size_t>(begun), units.size())
            << begun << " of " << units.size() << " access units begin with a delimiter";
    }
    for (const auto& [pid, s] : ts.pids())
        EXPECT_TRUE(pid <= 0x1F || (pid >= 0x20 && pid <= 0x1FFE) || pid == 0x1FFF) << pid;
    if (r.out == Out::M2ts) {
        // The BDAV plan: PMT 0x0100, video 0x1011, audio from 0x1100, SIT on 0x001F.
        EXPECT_EQ(prog.pmtPid, 0x0100);
        EXPECT_EQ(video, 0x1011);
        EXPECT_EQ(prog.streams[1].pid, 0x1100);
        EXPECT_EQ(ts.tableIds(0x001F), std::set<int>{0x7F}) << "selection information table";
    }
    if (r.registration) {
        EXPECT_EQ(prog.registration, r.registration);
    }
    checkVideoPeakFits(r, file, ts, prog);
    if (r.cbr > 0) {
        EXPECT_GT(ts.pids().count(0x1FFF) ? ts.pids().at(0x1FFF).packets : 0, 0) << "null packets fill the rate";
        const auto [lo, hi] = ts.rateRange(100.0);
        EXPECT_NEAR(lo, static_cast<double>(r.cbr), r.cbr * 0.01);
        EXPECT_NEAR(hi, static_cast<double>(r.cbr), r.cbr * 0.01);
    }
}

TEST_P(PresetFormat, DeliversItsFormat)
{
    const Row& r = GetParam();
    SCOPED_TRACE(std::string(r.preset) + " from " + sourceName(r.src));
    if (const std::string missing = missingJudges(r); !missing.empty())
        GTEST_SKIP() << "cannot judge the output: missing " << missing << " (tools/deps.sh installs them)";
    const Result res = transcode(r.preset, r.src);
    if (r.out == Out::Refused) {
        EXPECT_NE(res.error, "");
        EXPECT_TRUE(res.file.empty() || !fs::exists(res.file)) << "nothing is written";
        return;
    }
    ASSERT_EQ(res.error, "");
    ASSERT_TRUE(r.out == Out::Frames || fs::exists(res.file)) << res.file;
    kxmodel::TsModel walk;
    if (r.out == Out::Ts || r.out == Out::M2ts) {
        // The counters of every PID, before anything that reads the stream's contents.
        walk = kxmodel::walkTs(res.file);
        ASSERT_TRUE(walk.ok()) << walk.error;
        for (const auto& [pid, m] : walk.pids)
            EXPECT_EQ(m.ccFaults, 0) << kxmodel::TsModel::hex(pid) << ": " << m.firstCcFault;
        EXPECT_GE(walk.pids.size(), 4u) << "PAT, PMT, video and audio";
    }

    if (r.out == Out::Raw) {
        // Uncompressed 4:2:0 pictures: their number from the file's size.
        const double frame = r.width * r.height * 1.5;
        EXPECT_NEAR(fs::file_size(res.file) / frame, r.fps, 1.0);
        return;
    }
    if (r.out == Out::Frames) {
        int files = 0;
        for (const auto& e : fs::directory_iterator(fs::path(res.file).parent_path()))
            files += fs::file_size(e.path()) > 0 ? 1 : 0;
        EXPECT_NEAR(files, r.fps, 1.0);
        return;
    }

    const GstVideo g = gstVideo(res.file, false);
    ASSERT_GT(g.pictures, 0) << g.log.substr(0, 3000);
    if (isMpegVideo(r)) {
        // libmpeg2 decodes the pictures (those after the last reference one it shows only
        // when the stream ends with a sequence end code, which HDV streams do not write).
        const GstVideo decoded = gstVideo(res.file, true);
        EXPECT_GE(decoded.pictures, g.pictures - 2) << decoded.log.substr(0, 3000);
    }
    EXPECT_NEAR(g.pictures, r.fps, 1.0) << "pictures in one second";
    EXPECT_NEAR(g.seconds, 1.0, 1.0 / r.fps + 0.001);
    const std::map<std::string, std::string> mi = mediaInfoVideo(res.file);
    EXPECT_EQ(mi.at("Width"), std::to_string(r.width));
    EXPECT_EQ(mi.at("Height"), std::to_string(r.height));
    const double dar = std::atof(mi.at("DisplayAspectRatio").c_str());
    // 4:3 also as BT.601 pixel shapes give it at 352 or 720 pixels (up to 2.5 % wider or narrower).
    EXPECT_NEAR(dar, r.aspect > 0 ? r.aspect : double(r.width) / r.height, 0.035);
    switch (r.scan) {
    case Scan::Progressive:
        EXPECT_EQ(mi.at("ScanType"), "Progressive");
        break;
    case Scan::Interlaced:
        EXPECT_NE(mi.at("ScanType").find("Interlaced"), std::string::npos) << mi.at("ScanType");
        break;
    case Scan::Tff:
        EXPECT_TRUE(mi.at("ScanType").find("Interlaced") != std::string::npos || mi.at("ScanType") == "MBAFF")
            << mi.at("ScanType");
        EXPECT_EQ(mi.at("ScanOrder"), "TFF") << "the field order of the source";
        break;
    }
    if (r.encoding) {
        EXPECT_TRUE(std::regex_search(mi.at("Encoded_Library_Settings"), std::regex(r.encoding)))
            << mi.at("Encoded_Library_Settings");
    }
    if (r.out == Out::Ts || r.out == Out::M2ts)
        checkTransportStream(r, res.file, res.tableLimitMs);
    if (r.dvd) {
        EXPECT_EQ(dvdauthorWarnings(res.file), "");
    }
    // The timing model from the interlaced SD or HD source (PresetTimingModel has the other).
    if ((r.out == Out::Ps || r.out == Out::Ts || r.out == Out::M2ts) && (r.src == Src::Sd576i || r.src == Src::Hd1080i)) {
        SCOPED_TRACE("the timing model");
        checkTimingModel(r, r.src, res, r.out == Out::Ps ? nullptr : &walk);
    }
}

void PrintTo(const Row& r, std::ostream* os)
{
    *os << r.preset;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string n = info.param.preset;
    std::string out;
    for (char c : n)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

INSTANTIATE_TEST_SUITE_P(Builtin, PresetFormat, ::testing::ValuesIn(kRows), rowName);

// Every built-in preset has its row.
TEST(PresetFormatTable, CoversEveryBuiltinPreset)
{
    kxfix::loadPlugins();
    const int n = kxPresetMgr()->nrBuiltinPresets();
    for (int i = 0; i < n; ++i) {
        const std::string name = kxPresetMgr()->builtinPreset(i).name();
        bool found = false;
        for (const Row& r : kRows)
            found |= name == r.preset;
        EXPECT_TRUE(found) << name;
    }
}

// ---- the timing model from the other sources

struct ModelCase {
    const Row* row;
    Src src;
};

std::vector<ModelCase> modelCases()
{
    std::vector<ModelCase> cases;
    for (const Row& r : kRows)
        if (r.out == Out::Ps || r.out == Out::Ts || r.out == Out::M2ts)
            for (Src s : {Src::Sd576i, Src::Hd1080i})
                if (s != r.src)
                    cases.push_back({&r, s});
    // Program streams also from a source longer than the 0.7 s between clock references
    // times several.
    for (const Row& r : kRows)
        if (r.out == Out::Ps && std::string(r.preset) != "DVD LPCM")
            cases.push_back({&r, Src::Hd1080iLong});
    return cases;
}

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.row->preset << " from " << sourceName(c.src);
}

class PresetTimingModel : public ::testing::TestWithParam<ModelCase> {};

// The model over the output of an interlaced SD and HD source (the row's own source is
// modelled by its PresetFormat case, from the same transcode).
TEST_P(PresetTimingModel, OutputKeepsTheModel)
{
    const ModelCase& c = GetParam();
    const Row& r = *c.row;
    SCOPED_TRACE(std::string(r.preset) + " from " + sourceName(c.src));
    const Result res = transcode(r.preset, c.src);
    ASSERT_EQ(res.error, "");
    checkTimingModel(r, c.src, res);
}

std::string modelCaseName(const ::testing::TestParamInfo<ModelCase>& info)
{
    std::string out;
    for (const char* c = info.param.row->preset; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)))
            out += *c;
    const Src s = info.param.src;
    return out + "_from" + (s == Src::Sd576i ? "576i" : s == Src::Hd1080i ? "1080i"
                                                    : s == Src::Hard1080i ? "Hard1080i"
                                                    : s == Src::Hard576i  ? "Hard576i"
                                                                          : "1080i4s");
}

INSTANTIATE_TEST_SUITE_P(Builtin, PresetTimingModel, ::testing::ValuesIn(modelCases()), modelCaseName);

// ---- every buffer from sources that fill them

// Every transport- and program-stream preset, on both multiplexers' roads, from an
// interlaced HD and an SD source whose pictures no encoder codes cheaply: the video
// encoders spend what their buffer models allow from the first picture on, so every
// decoder buffer the stream declares is filled as far as the multiplex lets it, and the
// walk of the whole model (PresetTimingModel's) finds none run over, none run dry.
std::vector<ModelCase> hardCases()
{
    std::vector<ModelCase> cases;
    for (const Row& r : kRows)
        if (r.out == Out::Ps || r.out == Out::Ts || r.out == Out::M2ts)
            for (Src s : {Src::Hard1080i, Src::Hard576i})
                cases.push_back({&r, s});
    return cases;
}

class PresetHardModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(PresetHardModel, EveryBufferKeepsItsBounds)
{
    const ModelCase& c = GetParam();
    SCOPED_TRACE(std::string(c.row->preset) + " from " + sourceName(c.src));
    const Result res = transcode(c.row->preset, c.src);
    ASSERT_EQ(res.error, "");
    checkTimingModel(*c.row, c.src, res);
}

INSTANTIATE_TEST_SUITE_P(Builtin, PresetHardModel, ::testing::ValuesIn(hardCases()), modelCaseName);

// ---- the start of a demanding stream

class PresetStartDelivery : public ::testing::TestWithParam<Row> {};

// From a source whose first pictures cost all that the video encoder's buffer allows, every
// PES of every AVC transport-stream preset is whole in the decoder (its last byte arrived,
// on the PCR clock) by its decode time, and every picture whole in its elementary buffer
// (through the multiplex buffer, at the rate the stream declares) by then: the multiplexer
// sends the start of the stream as early as the encoder's buffer model expects it. The AVC
// presets' buffers start up to 1.8 s full; the MPEG-2 encoders' buffers hold a fraction of
// a second, and their presets meet the same checks from the table's sources (PresetFormat).
TEST_P(PresetStartDelivery, EveryPesIsWholeByItsDecodeTime)
{
    const Row& r = GetParam();
    SCOPED_TRACE(std::string(r.preset) + " from " + sourceName(Src::Hard));
    const Result res = transcode(r.preset, Src::Hard);
    ASSERT_EQ(res.error, "");
    kxts::Reader ts(res.file);
    ASSERT_TRUE(ts.ok()) << ts.error();
    const std::vector<std::string> late = ts.latePes();
    EXPECT_TRUE(late.empty()) << late.size() << " PES packets are whole only after their decode time, first "
                              << late.front() << ", last " << late.back();
    const kxmodel::TsModel model = kxmodel::walkTs(res.file);
    ASSERT_TRUE(model.ok()) << model.error;
    for (const auto& [pid, m] : model.pids)
        EXPECT_EQ(m.walk.late, 0) << kxmodel::TsModel::hex(pid) << " (" << m.decoder.what << "): " << m.walk.late
                                  << " of " << m.walk.units
                                  << " access units not whole in their buffer by their decode time, first "
                                  << m.walk.firstLate;
}

std::vector<Row> avcTransportStreamRows()
{
    std::vector<Row> rows;
    for (const Row& r : kRows)
        if ((r.out == Out::Ts || r.out == Out::M2ts) && isAvcVideo(r))
            rows.push_back(r);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Builtin, PresetStartDelivery, ::testing::ValuesIn(avcTransportStreamRows()), rowName);

// DVD LPCM packets read from outside: every packet's header says how many audio frames
// (1/600 s of samples each) begin in it, points its first-access-unit pointer at the first
// byte of the first of them, and carries that frame's time as its time stamp; a packet
// without a time stamp declares no frame.
TEST(PresetFormatLpcm, PacketHeadersFollowTheirFrames)
{
    const Result res = transcode("DVD LPCM", Src::Sd576i);
    ASSERT_EQ(res.error, "");
    std::vector<kxmodel::LpcmPacket> packets;
    const kxmodel::PsModel ps = kxmodel::walkPs(res.file, &packets);
    ASSERT_TRUE(ps.ok()) << ps.error;
    ASSERT_GT(packets.size(), 20u);
    ASSERT_TRUE(packets.front().hasPts) << "the first packet is timed";
    const int64_t start = packets.front().pts;
    int64_t bytes = 0; // sample bytes before the packet
    int framesSeen = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const kxmodel::LpcmPacket& p = packets[i];
        SCOPED_TRACE("packet " + std::to_string(i) + " in pack " + std::to_string(p.pack));
        ASSERT_EQ(p.track, 0);
        ASSERT_EQ(p.bytesPerFrame, 48000 / 600 * 2 * 2) << "48 kHz 16-bit stereo";
        const int64_t frame = p.bytesPerFrame;
        const int64_t first = (bytes + frame - 1) / frame; // the first frame beginning here
        const int64_t offset = first * frame - bytes;      // where it begins in the samples
        const int64_t size = static_cast<int64_t>(p.payload);
        const int begins = offset < size ? static_cast<int>((size - offset - 1) / frame + 1) : 0;
        if (!p.hasPts) {
            EXPECT_EQ(p.frames, 0);
        } else {
            EXPECT_EQ(p.frames, begins);
            if (begins) {
                // The pointer counts from its own last byte (header byte 3); the samples
                // begin after the 7 header bytes.
                EXPECT_EQ(3 + p.pointer, 7 + offset) << "the pointer lands on the frame's first byte";
                EXPECT_EQ(p.pts, start + first * 90000 / 600) << "the time stamp of frame " << first;
                ++framesSeen;
            }
        }
        bytes += size;
    }
    EXPECT_GT(framesSeen, static_cast<int>(packets.size()) / 2) << "most packets are timed";
    EXPECT_NEAR(static_cast<double>(bytes) / (48000 * 4), 1.0, 0.05) << "one second of samples";
}

// The LPCM time stamps against the pictures' (the case above reads each stamp against the
// first one only): from a source whose sound and pictures start together, the first audio
// frame carries the first picture's time, and every beep sounds with its flash.
TEST(PresetFormatLpcm, FirstFrameIsTimedWithTheFirstPicture)
{
    kxsync::SyncClipSpec spec;
    spec.name = "lpcm_sync.mkv";
    spec.width = 720;
    spec.height = 576;
    spec.sar = "16/15";
    spec.duration = 2.0;
    spec.events = {0.4, 1.2};
    const std::string src = kxsync::makeSyncClip(spec);
    ASSERT_FALSE(src.empty());
    const kxsync::SyncReport in = kxsync::measureSync(src);
    ASSERT_NEAR(in.audioStart, in.videoStart, 1e-6) << "the source starts its sound with its pictures";
    const Result res = transcodeFile("DVD LPCM", src);
    ASSERT_EQ(res.error, "");
    std::vector<kxmodel::LpcmPacket> packets;
    const kxmodel::PsModel ps = kxmodel::walkPs(res.file, &packets);
    ASSERT_TRUE(ps.ok()) << ps.error;
    ASSERT_FALSE(packets.empty());
    const kxmodel::LpcmPacket& first = packets.front();
    ASSERT_TRUE(first.hasPts);
    ASSERT_GT(first.frames, 0);
    ASSERT_EQ(first.pointer, 4) << "frame 0 begins the first packet";
    const int64_t picture = std::llround(kxfix::probeDouble(res.file, "v:0", "stream=start_time") * 90000);
    ASSERT_GT(picture, 0);
    EXPECT_NEAR(static_cast<double>(first.pts), static_cast<double>(picture), 1.0)
        << "audio frame 0 at " << first.pts << ", the first picture at " << picture << " (90 kHz)";
    const kxsync::SyncReport out = kxsync::measureSync(res.file);
    ASSERT_EQ(out.offsets.size(), spec.events.size()) << kxsync::describe(out);
    EXPECT_LE(out.worst(), 0.003) << kxsync::describe(out);
}

// ---- the start of a program stream

// Whatever the multiplexer's delays, no stream of a program stream is decoded before its
// data is there: where a video or audio delay puts a stream's first decoding at or just after
// the first clock reference (the other stream's delay set, its own left at 0), or a sector
// delay of a millisecond starts the decoding at once, every stream goes later together, as
// far as its buffers take to fill at the multiplex rate. Walked with the program-stream
// target decoder: no access unit decoded before its last byte arrived, no buffer above the
// size its stream declares.
TEST(PresetFormatPsStart, NoStreamIsDecodedBeforeItsDataArrives)
{
    struct Delays {
        const char* name;
        int64_t videoMs, audioMs, sectorMs;
    };
    const Delays delays[] = {{"a video delay alone", 500, 0, 0},
                             {"an audio delay alone", 0, 300, 0},
                             {"a sector delay of a millisecond", 0, 0, 1}};
    for (const char* preset : {"DVD", "DVD LPCM", "MPEG-1 PS"})
        for (const Delays& d : delays) {
            SCOPED_TRACE(std::string(preset) + " with " + d.name);
            const Result res = transcode(preset, Src::Sd576i, [&d](KxEncodePipe* pipe) -> std::string {
                KxCodec* mux = pipe->muxer();
                Any block = mux->getParam("settings");
                mp2muxer_set_struct s;
                if (block.type() != Any::Block || block.size() != int(sizeof s))
                    return "no multiplexer settings block";
                std::memcpy(static_cast<void*>(&s), block.data(), sizeof s);
                s.video_delay_ms = d.videoMs;
                s.audio_delay_ms = d.audioMs;
                s.sectors_delay = d.sectorMs;
                if (mux->setParam("settings", Any::block(&s, sizeof s)) != 0)
                    return std::string("block refused: ") + mux->errorDesc();
                return {};
            });
            ASSERT_EQ(res.error, "");
            const kxmodel::PsModel ps = kxmodel::walkPs(res.file);
            ASSERT_TRUE(ps.ok()) << ps.error;
            EXPECT_GE(ps.streams.size(), 2u);
            const std::vector<std::string> faults = ps.bufferFaults();
            EXPECT_TRUE(faults.empty()) << faults.size() << " faults:" << joined(faults);
        }
}

// The AVC transport-stream presets leave the scan type to the source: a 1080i source is
// coded interlaced in its own field order (its progressive rows above stay progressive),
// as the DVB and ATSC presets code it; the preset's own settings keep their scan.
TEST(PresetFormatScan, AvcTransportStreamsCodeAnInterlacedSourceInterlaced)
{
    for (const char* preset : {"AVC TS CBR", "AVC TS E-AC-3"}) {
        SCOPED_TRACE(preset);
        Result res;
        int kept = -1;
        res = transcode(preset, Src::Hd1080i, [&](KxEncodePipe* pipe) -> std::string {
            kept = pipe->videoEncoder(0)->getParam("interlaced").asInt();
            return {};
        });
        ASSERT_EQ(res.error, "");
        EXPECT_EQ(kept, 0) << "the preset itself is progressive";
        EXPECT_EQ(kxfix::probe(res.file, "v:0", "stream=field_order"), "tt");
        if (kxfix::run({"sh", "-c", "command -v mediainfo"}) == 0) {
            const std::map<std::string, std::string> mi = mediaInfoVideo(res.file);
            EXPECT_TRUE(mi.at("ScanType").find("Interlaced") != std::string::npos || mi.at("ScanType") == "MBAFF")
                << mi.at("ScanType");
            EXPECT_EQ(mi.at("ScanOrder"), "TFF");
            EXPECT_NE(mi.at("Encoded_Library_Settings").find("interlaced=tff"), std::string::npos)
                << mi.at("Encoded_Library_Settings");
        }
    }
}

// A settings block with 3:2 pulldown at 29.97 frames a second, fed a film source: the
// output is shown at the block's rate for the source's length (pictures carrying a repeated
// field count one and a half), never at the film's own rate.
TEST(PresetFormatSettings, PulldownBlockIsShownAtItsOwnRate)
{
    const Result res = transcode("AVC MP4", Src::Film, [](KxEncodePipe* pipe) -> std::string {
        KxCodec* video = pipe->videoEncoder(0);
        const Any block = video->getParam("settings");
        h264_v_settings s;
        if (block.type() != Any::Block || block.size() != int(sizeof s))
            return "no AVC settings block";
        std::memcpy(static_cast<void*>(&s), block.data(), sizeof s);
        s.frame_rate = 30000.0 / 1001;
        s.interlace_mode = 0;
        s.video_pulldown_flag = 5; // 3:2 on a progressive sequence
        if (video->setParam("settings", Any::block(&s, sizeof s)) != 0)
            return std::string("block refused: ") + video->errorDesc();
        return {};
    });
    ASSERT_EQ(res.error, "");
    const std::string frames =
        shell("ffprobe -v error -select_streams v:0 -show_entries frame=repeat_pict -of csv=p=0 " + quoted(res.file));
    std::istringstream in(frames);
    double shown = 0;
    int pictures = 0;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            shown += 1 + std::atoi(line.c_str()) / 2.0;
            ++pictures;
        }
    ASSERT_GT(pictures, 0) << frames;
    EXPECT_NEAR(shown, 30000.0 / 1001, 1.0) << pictures << " pictures";
    EXPECT_NEAR(kxfix::probeDouble(res.file, "v:0", "stream=duration"), 1.0, 1001.0 / 30000 + 0.001);
}


// The built-in AVC presets code with x264's usual analysis: scene cuts detected, B
// pictures placed adaptively, weighted P prediction (progressive pictures), variance-based
// adaptive quantisation at its usual strength, the hexagon search over 16 pixels,
// quarter-pel refinement and the deblocking filter at no offset; the disc presets too.
TEST(PresetFormatSettings, AvcPresetsKeepTheUsualAnalysis)
{
    const struct {
        const char* preset;
        Src src;
    } cases[] = {
        {"AVC MP4", Src::Film},
        {"AVC TS CBR", Src::Hd720p},
        {"AVC DVB", Src::Sd576i},
        {"Blu-ray AVC", Src::Hd1080i},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        const Result res = transcode(c.preset, c.src);
        ASSERT_EQ(res.error, "");
        const std::map<std::string, std::string> options = kxfix::x264Options(res.file);
        ASSERT_FALSE(options.empty()) << "no x264 options in the stream";
        const std::pair<const char*, const char*> expected[] = {
            {"aq", "1:1.00"},
            {"me", "hex"},
            {"me_range", "16"},
            {"subme", "6"},
            {"scenecut", "40"},
            {"deblock", "1:0:0"},
        };
        for (const auto& [name, value] : expected) {
            ASSERT_EQ(options.count(name), 1u) << name;
            EXPECT_EQ(options.at(name), value) << name;
        }
        // x264 weights P pictures of progressive streams only.
        ASSERT_EQ(options.count("interlaced"), 1u);
        ASSERT_EQ(options.count("weightp"), 1u);
        if (options.at("interlaced") == "0") {
            EXPECT_NE(options.at("weightp"), "0") << "weighted P prediction";
        }
        ASSERT_EQ(options.count("bframes"), 1u);
        ASSERT_NE(options.at("bframes"), "0") << "the preset codes B pictures";
        ASSERT_EQ(options.count("b_adapt"), 1u);
        EXPECT_EQ(options.at("b_adapt"), "1");
    }
}

// ---- table repetition on sources that strain it

// Every table keeps its interval on the PCR clock (and, in 192-byte streams, on the arrival
// stamps) where the scheduling strains it: a Blu-ray stream from a source whose pictures
// are hard to code, which runs between long bursts of pictures and runs paced by the
// sound, and a low-rate E-AC-3 stream (pictures at 150 kbit/s, E-AC-3 at 96 kbit/s) whose
// writer sees few packets to send its tables with.
TEST(PresetFormatTables, TablesComeInTimeOnStrainingSources)
{
    struct Case {
        const char* preset;
        const char* video; // lavfi source, 4 s
        std::function<std::string(KxEncodePipe*)> change;
    };
    const Case cases[] = {
        {"Blu-ray MPEG-2", "mandelbrot=size=720x576:rate=25,tinterlace=interleave_top,setfield=tff", {}},
        {"AVC TS E-AC-3", "testsrc2=size=352x288:rate=24000/1001",
         [](KxEncodePipe* pipe) -> std::string {
             KxCodec* video = pipe->videoEncoder(0);
             if (video->setParam("width", 352) || video->setParam("height", 288) || video->setParam("bitrate", 150000))
                 return std::string("video: ") + video->errorDesc();
             if (pipe->audioEncoder(0)->setParam("bitrate", 96000))
                 return std::string("audio: ") + pipe->audioEncoder(0)->errorDesc();
             return {};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preset) + " from " + c.video);
        std::string name = std::string("tables_") + c.preset + ".mkv";
        std::replace(name.begin(), name.end(), ' ', '_');
        const std::string clip = kxfix::make(name, {"-f", "lavfi", "-i", c.video, "-f", "lavfi", "-i",
                                                    "sine=frequency=440:sample_rate=48000:duration=4", "-c:v",
                                                    "mpeg2video", "-q:v", "2", "-c:a", "mp2", "-t", "4"});
        const Result res = transcodeFile(c.preset, clip, c.change);
        ASSERT_EQ(res.error, "");
        const kxts::Reader ts(res.file);
        ASSERT_TRUE(ts.ok()) << ts.error();
        std::string intervals;
        for (int pid : ts.tablePids()) {
            EXPECT_LE(ts.maxTableGapMs(pid), 100.0) << kxts::Reader::hex(pid) << " repetition";
            intervals += " " + kxts::Reader::hex(pid) + " " + std::to_string(ts.maxTableGapMs(pid)) + " ms";
        }
        std::printf("[tables] %s: %lld packets, longest intervals:%s\n", c.preset, static_cast<long long>(ts.packets()),
                    intervals.c_str());
        const kxmodel::TsModel model = kxmodel::walkTs(res.file);
        ASSERT_TRUE(model.ok()) << model.error;
        EXPECT_LE(model.worstTableGapMs, 100.0) << kxmodel::TsModel::hex(model.worstTablePid);
    }
}

} // namespace
