// An engine plug-in for the tests only: fake encoders and a fake multiplexer, for paths the
// FFmpeg modules never take.
//
// * "testvenc", "testaenc", "testsubenc": encoders of video, audio and subtitle streams.
//   Every frame becomes one small packet ("<codec> <n>"); a null frame ends the stream.
//   The video and audio encoders take the format parameters and the ranges of a real
//   encoder, all unset until a test sets them: video "width", "height", "pal",
//   "framerate", "frameAspect", "performance", "twoPassPossible" with "sizeRange",
//   "palRange", "framerateRange", "performanceRange", "allowedTypes"; audio "samplerate",
//   "channels", "bitsPerSample", "he", "heAllowed" with "samplerateRange",
//   "channelsRange", "channelsRangeDesc"; both "bitrateRange". Once a range is set, a
//   value outside it is refused (-2) and the encoder keeps its value.
// * "testp2mux": a multiplexer that carries all three (subtitle streams included) and can
//   write a P2 card folder: with "createFolderStructure" 1 the output goes to
//   <folder of the output file>/CONTENTS/CLIP/<base>.XML, with the folders VIDEO, AUDIO and
//   CLIP made first; otherwise to the output file itself. The output is text, one line per
//   packet: "<type> <index> <pts> <size>". Parameters: "folderStructureText" (read:
//   {"text", "path"}), "createFolderStructure" (0/1; anything else throws
//   KxParamException), "correctBasename" (in/out: a base name in, the P2 form out: six
//   characters, the first four digits, the last two digits or 'A'..'Z'), "extension".

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"

namespace {

bool is(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// ------------------------------------------------------------------ encoders

// Whether a value lies in a range parameter as the real encoders describe them.
using RangeCheck = bool (*)(const Any& range, const Any& value);

bool intIn(const Any& v, const AnyVector& list)
{
    if (!v.isNumber())
        return false;
    for (const Any& e : list)
        if (e.isNumber() && e.asDouble() == v.asDouble())
            return true;
    return false;
}

// A dictionary {"wmin", "wmax", "hmin", "hmax"} or a vector of {"w", "h"} entries.
bool sizeIn(const Any& range, const Any& v, const char* lo, const char* hi, const char* key)
{
    if (!v.isNumber())
        return false;
    const double x = v.asDouble();
    if (range.type() == Any::Dict) {
        const Any& a = range.asDict().get(lo);
        const Any& b = range.asDict().get(hi);
        return (!a.isNumber() || x >= a.asDouble()) && (!b.isNumber() || x <= b.asDouble());
    }
    AnyVector values;
    for (const Any& e : vectorOf(range))
        if (e.type() == Any::Dict)
            values.append(e.asDict().get(key));
    return intIn(v, values);
}
bool widthIn(const Any& r, const Any& v) { return sizeIn(r, v, "wmin", "wmax", "w"); }
bool heightIn(const Any& r, const Any& v) { return sizeIn(r, v, "hmin", "hmax", "h"); }

bool listed(const Any& range, const Any& v)
{
    return intIn(v, vectorOf(range));
}

// A vector of {"value", "name"} dictionaries (or of plain counts).
bool describedIn(const Any& range, const Any& v)
{
    AnyVector values;
    for (const Any& e : vectorOf(range))
        values.append(e.type() == Any::Dict ? e.asDict().get("value") : e);
    return intIn(v, values);
}

// Frame rates compare by their rate; the field order is the encoder's choice.
bool rateIn(const Any& range, const Any& v)
{
    return v.type() == Any::Framerate && v.asFramerate().findInVector(vectorOf(range), false, true) >= 0;
}

// A vector {minimum, maximum}; -1 (the encoder's default) is always taken.
bool spanIn(const Any& range, const Any& v)
{
    const AnyVector& r = vectorOf(range);
    if (!v.isNumber() || r.size() != 2 || !r[0].isNumber() || !r[1].isNumber())
        return false;
    const double x = v.asDouble();
    return x == -1 || (x >= r[0].asDouble() && x <= r[1].asDouble());
}

struct FormatParam {
    int streamType; // 1 video, 2 audio
    const char* name;
    int kind;          // declared kind (-1: any)
    const char* range; // the range parameter that limits it, or null
    RangeCheck check;
};

const FormatParam kFormatParams[] = {
    {KX_STREAM_VIDEO, "width", Any::Int32, "sizeRange", widthIn},
    {KX_STREAM_VIDEO, "height", Any::Int32, "sizeRange", heightIn},
    {KX_STREAM_VIDEO, "pal", Any::Int32, "palRange", listed},
    {KX_STREAM_VIDEO, "framerate", Any::Framerate, "framerateRange", rateIn},
    {KX_STREAM_VIDEO, "frameAspect", -1, nullptr, nullptr},
    {KX_STREAM_VIDEO, "performance", Any::Int32, "performanceRange", spanIn},
    {KX_STREAM_VIDEO, "twoPassPossible", Any::Int32, nullptr, nullptr},
    {KX_STREAM_AUDIO, "samplerate", Any::Int32, "samplerateRange", listed},
    {KX_STREAM_AUDIO, "channels", Any::Int32, "channelsRangeDesc", describedIn},
    {KX_STREAM_AUDIO, "bitsPerSample", Any::Int32, nullptr, nullptr},
    {KX_STREAM_AUDIO, "he", Any::Int32, nullptr, nullptr},
    {KX_STREAM_AUDIO, "heAllowed", Any::Int32, nullptr, nullptr},
};

// Range parameters a test may set (a vector unless it holds size limits).
const struct {
    int streamType;
    const char* name;
} kRangeParams[] = {
    {KX_STREAM_VIDEO, "sizeRange"},
    {KX_STREAM_VIDEO, "palRange"},
    {KX_STREAM_VIDEO, "framerateRange"},
    {KX_STREAM_VIDEO, "performanceRange"},
    {KX_STREAM_VIDEO, "allowedTypes"},
    {KX_STREAM_VIDEO, "bitrateRange"},
    {KX_STREAM_AUDIO, "samplerateRange"},
    {KX_STREAM_AUDIO, "channelsRange"},
    {KX_STREAM_AUDIO, "channelsRangeDesc"},
    {KX_STREAM_AUDIO, "bitrateRange"},
};

class FakeEncoder : public KxEncoder {
public:
    explicit FakeEncoder(int type, const char* codec) : m_type(type), m_codec(codec)
    {
        declareParam("type", Any::Int32, Any(0));
        declareParam("bitrate", Any::Bitrate, Any(KxBitrate(KxBitrate::Constant, 0, 0, 64000, 64000)));
        declareBlockParam("settings", nullptr, 64);
        for (const FormatParam& p : kFormatParams)
            if (p.streamType == type)
                declareParam(p.name, p.kind, Any(), Any(), KxParamDesc::NoStore);
        for (const auto& r : kRangeParams)
            if (r.streamType == type)
                declareParam(r.name, -1, Any(), Any(), KxParamDesc::NoStore);
    }

    int open() override
    {
        if (state() != Initialised)
            return _setErr(-1, "%s: open - invalid state", name());
        if (!m_out)
            return _setErr(-1, "%s: no output stream", name());
        KxStreamFormat f;
        f.type = m_type;
        f.codec = m_codec;
        f.timeBase = KxRatio{1, 1000};
        m_out->setFormat(f);
        m_frames = 0;
        _setState(Open);
        return 0;
    }

    int close() override
    {
        if (state() == Open && m_out && !m_out->ended())
            m_out->end();
        _setState(Initialised);
        return 0;
    }

    int writeFrame(const KxFrame* frame) override
    {
        if (state() != Open)
            return _setErr(-1, "%s: writeFrame - not open", name());
        if (!frame) {
            m_out->end();
            return 0;
        }
        const std::string data = m_codec + " " + std::to_string(m_frames);
        KxPacket p{};
        p.data = reinterpret_cast<const uint8_t*>(data.data());
        p.size = static_cast<int>(data.size());
        p.pts = p.dts = static_cast<int64_t>(frame->pts.seconds() * 1000.0 + 0.5);
        p.flags = KX_PKT_KEY;
        ++m_frames;
        ++m_framesIn;
        return m_out->putPacket(p) == 0 ? 0 : _setErr(-1, "%s: the stream has ended", name());
    }

protected:
    bool onGetParam(const char* n, Any& v) override
    {
        if (is(n, "_muxMediatype")) {
            v = 0;
            return true;
        }
        if (is(n, "previewPossible")) {
            v = m_type == KX_STREAM_VIDEO ? 1 : 0;
            return true;
        }
        if (is(n, "smartRenderingOn")) {
            v = 0;
            return true;
        }
        return KxEncoder::onGetParam(n, v);
    }

    bool onSetParam(const char* n, const Any& v, int& rc) override
    {
        for (const FormatParam& p : kFormatParams) {
            if (p.streamType != m_type || !is(n, p.name) || !p.range)
                continue;
            Any range = getParam(p.range);
            if (!range.isValid() && is(p.range, "channelsRangeDesc"))
                range = getParam("channelsRange");
            const bool limited = range.type() == Any::Vector || range.type() == Any::Dict;
            if (limited && !p.check(range, v)) {
                rc = _setErr(-2, "%s: %s is out of range for '%s'", name(), v.toString().c_str(), n);
                return true;
            }
        }
        return KxEncoder::onSetParam(n, v, rc);
    }

private:
    int m_type;
    std::string m_codec;
    int64_t m_frames = 0;
};

struct FakeVideoEncoder : FakeEncoder {
    FakeVideoEncoder() : FakeEncoder(KX_STREAM_VIDEO, "testvideo") {}
};
struct FakeAudioEncoder : FakeEncoder {
    FakeAudioEncoder() : FakeEncoder(KX_STREAM_AUDIO, "testaudio") {}
};
struct FakeSubtitleEncoder : FakeEncoder {
    FakeSubtitleEncoder() : FakeEncoder(KX_STREAM_SUBPIC, "testsubtitle") {}
};

// ------------------------------------------------------------------ multiplexer

std::string correctP2Basename(const std::string& in)
{
    std::string out;
    for (char c : in)
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out.resize(6, '0');
    for (int i = 0; i < 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(out[i])))
            out[i] = '0';
    return out;
}

class FakeP2Mux : public BaseMuxer {
public:
    FakeP2Mux() { declareParam("createFolderStructure", Any::Int32, Any(0)); }
    ~FakeP2Mux() override { m_file.close(); }

    int open() override
    {
        if (state() != Initialised)
            return _setErr(-1, "%s: open - invalid state", name());
        if (!m_out)
            return _setErr(-1, "Output not set");
        namespace fs = std::filesystem;
        const Any fn = m_out->param("filename");
        const fs::path out(fn.isText() ? fn.asString() : std::string());
        fs::path target = out;
        if (getParam("createFolderStructure").asInt()) {
            const fs::path contents = out.parent_path() / "CONTENTS";
            std::error_code ec;
            for (const char* sub : {"CLIP", "VIDEO", "AUDIO"})
                fs::create_directories(contents / sub, ec);
            if (ec)
                return _setErr(-1, "%s: cannot create the folder structure: %s", name(), ec.message().c_str());
            target = contents / "CLIP" / (out.stem().string() + ".XML");
        }
        m_file.open(target, std::ios::binary | std::ios::trunc);
        if (!m_file)
            return _setErr(-1, "%s: cannot create \"%s\"", name(), target.string().c_str());
        m_target = target.string();
        _setState(Open);
        return 0;
    }

    int close() override
    {
        if (state() != Open)
            return 0;
        process();
        m_file.close();
        _setState(Initialised);
        return 0;
    }

    AnyVector videoCodecs() const override { return {"testvenc"}; }
    AnyVector audioCodecs() const override { return {"testaenc"}; }
    AnyVector subtitleCodecs() const override { return {"testsubenc"}; }

protected:
    int writePacket(int type, int index, KxBufStream*, const KxPacket& pkt) override
    {
        m_file << type << ' ' << index << ' ' << pkt.pts << ' ' << pkt.size << '\n';
        return m_file ? 0 : _setErr(-1, "%s: cannot write \"%s\"", name(), m_target.c_str());
    }

    bool onGetParam(const char* n, Any& v) override
    {
        if (is(n, "folderStructureText")) {
            v = AnyDict{{"text", "Create P2 folder structure"}, {"path", "CONTENTS"}};
            return true;
        }
        if (is(n, "correctBasename")) {
            if (v.isText())
                v = correctP2Basename(v.asString());
            else
                v.clear();
            return true;
        }
        if (is(n, "extension")) {
            v = "mxf";
            return true;
        }
        return BaseMuxer::onGetParam(n, v);
    }

    bool onSetParam(const char* n, const Any& v, int& rc) override
    {
        if (is(n, "createFolderStructure") &&
            (!v.isNumber() || v.asInt() < 0 || v.asInt() > 1))
            throw KxParamException("createFolderStructure: 0 or 1 expected");
        return BaseMuxer::onSetParam(n, v, rc);
    }

private:
    std::ofstream m_file;
    std::string m_target;
};

template <class T>
class FakeModule : public KxSimpleModule<T> {
public:
    FakeModule(const char* name, const char* desc, int type, const char* display, const AnyDict& attrs = {})
        : KxSimpleModule<T>(name, desc, type, display)
    {
        for (const auto& [k, v] : attrs)
            this->m_attrs.set(k, v);
    }
};

} // namespace

KX_EXPORT KxPlugin* plugin_init()
{
    static KxPlugin plugin("kxtestfakes", "Fake encoders and multiplexer for the engine tests");
    if (plugin.nrModules(0) > 0)
        return &plugin;
    plugin.setAttr("version", Any("1.0.0"));
    plugin.setAttr("versionDate", Any("2026/12/14"));
    plugin.setAttr("debug", Any(0));
    plugin.addModule(new FakeModule<FakeVideoEncoder>(
        "testvenc", "Fake video encoder", KX_MODULE_VENC, "Test Video",
        AnyDict{{"inFOURCC", AnyVector{Any(static_cast<int>(KX_FOURCC_I420))}}}));
    plugin.addModule(new FakeModule<FakeAudioEncoder>("testaenc", "Fake audio encoder", KX_MODULE_AENC, "Test Audio"));
    plugin.addModule(new FakeModule<FakeSubtitleEncoder>("testsubenc", "Fake subtitle encoder", KX_MODULE_ENCODER,
                                                         "Test Subtitles", AnyDict{{"streamType", KX_STREAM_SUBPIC}}));
    plugin.addModule(new FakeModule<FakeP2Mux>("testp2mux", "Fake P2 multiplexer", KX_MODULE_MUXER, "Test P2"));
    return &plugin;
}
