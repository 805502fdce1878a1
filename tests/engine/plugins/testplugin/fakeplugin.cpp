// An engine plug-in for the tests only: fake encoders and a fake multiplexer, for paths the
// FFmpeg modules never take.
//
// * "testvenc", "testaenc", "testsubenc": encoders of video, audio and subtitle streams.
//   Every frame becomes one small packet ("<codec> <n>"); a null frame ends the stream.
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

class FakeEncoder : public KxEncoder {
public:
    explicit FakeEncoder(int type, const char* codec) : m_type(type), m_codec(codec)
    {
        declareParam("type", Any::Int32, Any(0));
        declareParam("bitrate", Any::Bitrate, Any(KxBitrate(KxBitrate::Constant, 0, 0, 64000, 64000)));
        declareBlockParam("settings", nullptr, 64);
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
        if (is(n, "_muxMediatype")) { v = 0; return true; }
        if (is(n, "previewPossible")) { v = m_type == 1 ? 1 : 0; return true; }
        if (is(n, "smartRenderingOn")) { v = 0; return true; }
        return KxEncoder::onGetParam(n, v);
    }

private:
    int m_type;
    std::string m_codec;
    int64_t m_frames = 0;
};

struct FakeVideoEncoder : FakeEncoder {
    FakeVideoEncoder() : FakeEncoder(1, "testvideo") {}
};
struct FakeAudioEncoder : FakeEncoder {
    FakeAudioEncoder() : FakeEncoder(2, "testaudio") {}
};
struct FakeSubtitleEncoder : FakeEncoder {
    FakeSubtitleEncoder() : FakeEncoder(4, "testsubtitle") {}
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
        if (is(n, "extension")) { v = "mxf"; return true; }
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

}  // namespace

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
                                                         "Test Subtitles", AnyDict{{"streamType", 4}}));
    plugin.addModule(new FakeModule<FakeP2Mux>("testp2mux", "Fake P2 multiplexer", KX_MODULE_MUXER, "Test P2"));
    return &plugin;
}
