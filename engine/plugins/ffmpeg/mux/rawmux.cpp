// The multiplexer of elementary-stream files over libavformat.

#include "avmuxer_p.h"

#include <cctype>
#include <cstring>

#include "../encode/videoenc.h"
#include "kxblocks/aac_a_settings.h"
#include "kxplugcore/registry.h"
#include "muxmodules.h"

namespace kxff {

struct RawFormat {
    const char* codec;
    const char* format;
    const char* ext;
};

static const RawFormat kRawFormats[] = {
    {"mpeg1video", "mpeg1video", "m1v"},
    {"mpeg2video", "mpeg2video", "m2v"},
    {"h264", "h264", "264"},
    {"mpeg4", "m4v", "m4v"},
    {"h263", "h263", "263"},
    {"jpeg2000", "image2", "j2k"},
    {"rawvideo", "rawvideo", "yuv"},
    {"mp2", "mp2", "mp2"},
    {"ac3", "ac3", "ac3"},
    {"eac3", "eac3", "ec3"},
    {"aac", "adts", "aac"},
    {"pcm_s16le", "s16le", "pcm"},
    {"pcm_dvd", "data", "lpcm"},
};

const RawFormat* rawFormatOf(const std::string& codec)
{
    for (const auto& f : kRawFormats)
        if (codec == f.codec)
            return &f;
    return nullptr;
}

// What an encoder's module names of its elementary stream (its attributes
// "elementaryFormat" and "extension": the encoders of one row, encode/blockcodec.h); ""
// when it names nothing.
static std::string namedByModule(KxCodec* enc, const char* attribute)
{
    const Any& v = enc ? enc->attrs().get(attribute) : Any::invalid();
    return v.isText() ? v.asString() : std::string();
}

// Whether a video encoder module is one of those (carried as its module says).
static bool namesItsFormat(const Any& moduleInfo)
{
    if (moduleInfo.type() != Any::Dict)
        return false;
    const AnyDict& d = moduleInfo.asDict();
    return d.get("elementaryFormat").isText() && d.get("extension").isText();
}

// The file extension of an encoder module's elementary stream ("" for none).
static std::string rawExtOfModule(const std::string& module, KxCodec* enc)
{
    if (module == "mpegvenc")
        return enc && mpegvIsMpeg1(enc->getParam("type").asInt()) ? "m1v" : "m2v";
    if (module.find("h264") != std::string::npos) return "264";
    if (module == "mpeg4venc") return "m4v";
    if (module == "mj2kvenc") return "j2k";
    if (module.find("vc1") != std::string::npos) return "vc1";
    if (module == "rawvenc") return "yuv";
    if (module == "mpegaenc") return "mp2";
    if (module == "ddproaenc") return "ac3";
    if (module == "ddplusproaenc") return "ec3";
    if (module == "aacaenc") return "aac";
    if (module == "mpegpcmenc") return "lpcm";
    if (module == "rawaenc") return "pcm";
    return namedByModule(enc, "extension");
}

// Whether a stream of that extension is written as numbered pictures (one file each).
static bool numberedExt(const std::string& ext)
{
    for (const auto& f : kRawFormats)
        if (ext == f.ext)
            return std::strcmp(f.format, "image2") == 0;
    return false;
}

static bool isWaveName(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".wav";
}

// The elementary-stream format of AAC from the encoder's settings block: ADTS headers
// (marked MPEG-2 when the block asks for it), LOAS/LATM, or bare access units.
static const char* aacFormat(KxCodec* enc, AVDictionary** opts)
{
    if (!enc)
        return "adts";
    Any v;
    enc->getParam("settings", v);
    if (v.type() != Any::Block || v.size() != AAC_A_SETTINGS_SIZE || !v.data())
        return "adts";
    aac_a_settings s;
    std::memcpy(&s, v.data(), sizeof s);
    if (s.header == 2)
        return "latm";
    if (s.header == 0)
        return "data";
    if (s.mpeg_version == 6)
        av_dict_set(opts, "write_mpeg2", "1", 0);
    return "adts";
}

class RawMux : public AvMuxer {
public:
    ~RawMux() override
    {
        if (state() == Open)
            closeWriters(true);
    }

protected:
    void declareBlocks() override
    {
        declareBlockParam("settings", nullptr, 4096);
        declareParam("splitVideo", Any::Int32, 1);
        declareParam("rawAsPng", Any::Int32, 0);
        declareParam("splitAudio", Any::Int32, 0);
    }
    // The encoders of one row (encode/blockcodec.h) come after the others, in registry order.
    AnyVector videoCodecs() const override
    {
        AnyVector codecs{"mpegvenc", "h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "mj2kvenc", "rawvenc", "vc1venc", "stdvc1venc"};
        for (const Any& info : kx_registry()->modules(KX_MODULE_VENC))
            if (namesItsFormat(info))
                codecs.append(info.asDict().get("name"));
        return codecs;
    }
    AnyVector audioCodecs() const override
    {
        return {"mpegaenc", "mpegpcmenc", "aacaenc", "ddproaenc", "ddplusproaenc", "rawaenc"};
    }

    bool onGetParam(const char* n, Any& v) override
    {
        if (is(n, "extension")) {
            // One extension per stream, in stream order ("m2v,mp2").
            std::string exts;
            for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
                for (int i = 0; i < nrStreams(t); ++i) {
                    KxCodec* enc = stream(t, i)->atachee();
                    const std::string e = enc ? rawExtOfModule(enc->name(), enc) : std::string();
                    if (e.empty())
                        continue;
                    if (!exts.empty())
                        exts += ",";
                    exts += e;
                }
            if (exts.empty())
                v.clear();
            else
                v = exts;
            return true;
        }
        if (is(n, "estimateSecKb")) {
            v = 0.0;
            return true;
        }
        // One file per stream: the engine's output-file rule asks this.
        if (is(n, "filePerStream")) {
            v = 1;
            return true;
        }
        // One flag per stream (video, then audio): 1 for a stream written as numbered
        // pictures, whose files the engine names as a series.
        if (is(n, "numberedStreams")) {
            AnyVector flags;
            for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
                for (int i = 0; i < nrStreams(t); ++i) {
                    KxCodec* enc = stream(t, i)->atachee();
                    flags.append(numberedExt(enc ? rawExtOfModule(enc->name(), enc) : std::string()) ? 1 : 0);
                }
            v = flags;
            return true;
        }
        if (is(n, "writtenFiles")) {
            v = writtenFiles();
            return true;
        }
        return AvMuxer::onGetParam(n, v);
    }

    int writePacket(int type, int index, KxBufStream* bs, const KxPacket& pkt) override
    {
        const int r = AvMuxer::writePacket(type, index, bs, pkt);
        if (r == 0)
            for (const Slot& s : m_map)
                if (s.type == type && s.index == index)
                    ++m_written[writerIndex(s.writer)].pictures;
        return r;
    }

    int openWriters(std::string& err) override
    {
        const Any fn = m_out->param("filename");
        const std::string path = fn.isText() ? fn.asString() : std::string();
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                     ? path.substr(0, dot)
                                     : path;
        bool mainUsed = false;
        m_written.clear();
        // The names the engine worked out for this output, one per stream in this order, and
        // the patterns of the streams written as numbered pictures.
        const Any names = m_out->param("files");
        const Any series = m_out->param("series");
        size_t slot = 0;
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
            for (int i = 0; i < nrStreams(t); ++i, ++slot) {
                KxBufStream* bs = stream(t, i);
                if (!bs->enabled())
                    continue;
                if (!bs->hasFormat()) {
                    err = "stream without a format (its encoder is not open)";
                    return -1;
                }
                const KxStreamFormat f = bs->format();
                const RawFormat* rf = rawFormatOf(f.codec);
                const std::string namedFormat = namedByModule(bs->atachee(), "elementaryFormat");
                const std::string namedExt = namedByModule(bs->atachee(), "extension");
                const RawFormat named{f.codec.c_str(), namedFormat.c_str(), namedExt.c_str()};
                if (!rf && !namedFormat.empty() && !namedExt.empty())
                    rf = &named;
                if (!rf) {
                    err = "no elementary-stream format for " + f.codec;
                    return -1;
                }
                auto w = std::make_unique<AvWriter>();
                std::string target;
                std::string why; // the output's reason when it cannot be created
                KxOutHandle h{};
                if (std::strcmp(rf->format, "image2") == 0) {
                    // One file per picture; the main file is no stream's.
                    if (series.type() != Any::Vector || static_cast<int>(slot) >= series.asVector().size() ||
                        !series.asVector()[static_cast<int>(slot)].isText() ||
                        series.asVector()[static_cast<int>(slot)].asString().empty()) {
                        err = "no file names for the pictures of " + f.codec;
                        return -1;
                    }
                    target = series.asVector()[static_cast<int>(slot)].asString();
                    mainUsed = true;
                } else if (!mainUsed) {
                    h = m_out->outBitstream(1);
                    target = h.path ? h.path : path;
                    why = m_out->outputError();
                    mainUsed = true;
                } else {
                    target = stem + (i ? "_" + std::to_string(i) : std::string()) + "." + rf->ext;
                    if (names.type() == Any::Vector && static_cast<int>(slot) < names.asVector().size() &&
                        names.asVector()[static_cast<int>(slot)].isText())
                        target = names.asVector()[static_cast<int>(slot)].asString();
                    auto* extra = new KxBufStream();
                    extra->init(AnyDict{{"filename", target}, {"stage", m_out->param("stage")}});
                    m_extra.emplace_back(extra);
                    h = extra->outBitstream(1);
                    why = extra->outputError();
                }
                // Plain PCM in a file named ".wav" gets the WAVE header players need.
                const char* format = rf->format;
                if (isWaveName(target) && (f.codec == "pcm_s16le" || f.codec == "pcm_s24le" ||
                                           f.codec == "pcm_s32le" || f.codec == "pcm_u8"))
                    format = "wav";
                AVDictionary* opts = nullptr;
                if (f.codec == "aac")
                    format = aacFormat(bs->atachee(), &opts);
                if (w->open(format, &h, target, err, why)) {
                    av_dict_free(&opts);
                    return -1;
                }
                // Each picture is an output file like any other.
                if (std::strcmp(rf->format, "image2") == 0)
                    w->writeFilesThrough(m_out->param("stage"));
                AVStream* st = w->addStream(f, 0);
                if (!st) {
                    av_dict_free(&opts);
                    return -1;
                }
                if (std::strcmp(rf->format, "image2") == 0)
                    av_dict_set(&opts, "start_number", "0", 0);
                const int r = w->writeHeader(&opts, err);
                av_dict_free(&opts);
                if (r)
                    return -1;
                m_map.push_back(Slot{t, i, w.get(), st->index});
                m_writers.push_back(std::move(w));
                m_written.push_back(Written{target, std::strcmp(rf->format, "image2") == 0, 0});
            }
        }
        return 0;
    }

    int closeWriters(bool abort) override
    {
        int r = 0;
        for (auto& w : m_writers) {
            std::string why;
            if (abort)
                w->abort();
            else if (w->finish(why)) {
                if (r == 0)
                    m_closeWhy = why;
                r = -1;
            }
        }
        m_writers.clear();
        m_extra.clear();
        m_out->closeOutput();
        m_map.clear();
        return r;
    }

private:
    // One file of the last run, or one numbered series ("clip_%05d.j2k": a file per
    // picture, counted from 0), with the packets written to it.
    struct Written {
        std::string target;
        bool numbered;
        int64_t pictures;
    };

    size_t writerIndex(const AvWriter* w) const
    {
        size_t i = 0;
        while (i + 1 < m_writers.size() && m_writers[i].get() != w)
            ++i;
        return i;
    }

    // "writtenFiles": what the last run wrote, one dictionary per file or numbered series
    // in stream order: "first" and "last" file and their "count" (a series without a
    // picture wrote no file and is left out).
    AnyVector writtenFiles() const
    {
        AnyVector out;
        for (const Written& w : m_written) {
            if (!w.numbered) {
                out.append(Any(AnyDict{{"first", w.target}, {"last", w.target}, {"count", 1}}));
                continue;
            }
            if (w.pictures <= 0)
                continue;
            char first[4096], last[4096];
            if (av_get_frame_filename2(first, sizeof first, w.target.c_str(), 0, 0) < 0 ||
                av_get_frame_filename2(last, sizeof last, w.target.c_str(), int(w.pictures - 1), 0) < 0)
                continue;
            out.append(Any(AnyDict{{"first", std::string(first)}, {"last", std::string(last)}, {"count", static_cast<int>(w.pictures)}}));
        }
        return out;
    }

    std::vector<std::unique_ptr<AvWriter>> m_writers;
    std::vector<std::unique_ptr<KxBufStream>> m_extra;
    std::vector<Written> m_written;
};

KxCodec* newRawMux() { return new RawMux; }

} // namespace kxff
