// The encode pipe: output file, multiplexer and one encoder per output stream.

#include "kxplugcore/encodepipe.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

#include "../media/pcmframe.h"
#include "../registry_p.h"
#include "kxplugcore/avptr.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/readcheck.h"

namespace {

const char* const kDefaultMuxer = "mpegpsmux";

bool is(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

bool moduleExists(const std::string& name)
{
    return kx_registry()->module(name.c_str()) != nullptr;
}

// A codec as the user knows it, for messages: its module's description ("the VC-1 video
// encoder"), or the name in quotes when no module has it.
std::string userName(const std::string& name)
{
    const KxModule* m = kx_registry()->module(name.c_str());
    if (m && m->desc() && *m->desc())
        return std::string("the ") + m->desc();
    return "\"" + name + "\"";
}

KxModule* makeEncodePipeModule()
{
    return new KxSimpleModule<KxEncodePipe>("encpipe", "Encode pipe", KX_MODULE_SINK, "Encode pipe");
}

} // namespace

KX_BUILTIN_MODULE(makeEncodePipeModule);

KxEncodePipe* KxEncodePipe::create()
{
    if (std::unique_ptr<KxEncodePipe> p = kxNewCodec<KxEncodePipe>("encpipe"))
        return p.release();
    auto* p = new KxEncodePipe();
    if (p->init() != 0) {
        delete p;
        return nullptr;
    }
    return p;
}

KxEncodePipe::KxEncodePipe() = default;

KxEncodePipe::~KxEncodePipe()
{
    // A pipe given up while open leaves no file behind.
    if (m_opened) {
        m_holdOutput = true;
        close();
        discardOutput();
    }
    for (Stream& s : m_streams)
        delete s.enc;
    delete m_muxer;
    delete m_output;
}

int KxEncodePipe::init()
{
    if (state() != Created)
        return 0;
    declareParam("filename", Any::Invalid, Any(""));
    declareParam("twoPass", Any::Int32, 0);
    const int rc = KxCodec::init();
    if (moduleExists(kDefaultMuxer))
        setMuxer(kDefaultMuxer);
    return rc;
}

// ------------------------------------------------------------------ multiplexer

AnyVector KxEncodePipe::carried(int type) const
{
    AnyVector out;
    if (!m_muxer)
        return out;
    const AnyVector all = type == KX_STREAM_VIDEO    ? m_muxer->videoCodecs()
                          : type == KX_STREAM_AUDIO  ? m_muxer->audioCodecs()
                          : type == KX_STREAM_SUBPIC ? m_muxer->subtitleCodecs()
                                                     : AnyVector();
    for (const Any& n : all)
        if (n.isText() && moduleExists(n.asString()))
            out.append(n);
    return out;
}

std::string KxEncodePipe::defaultCodec(int type) const
{
    const AnyVector c = carried(type);
    return c.empty() ? std::string() : c[0].asString();
}

KxEncoder* KxEncodePipe::newEncoder(const char* name)
{
    std::unique_ptr<KxEncoder> e = kxNewCodec<KxEncoder>(name);
    if (e && e->hasParam("pal"))
        e->setParam("pal", m_pal);
    return e.release();
}

int KxEncodePipe::setMuxer(const char* name)
{
    if (m_opened)
        return _setErr(-1, "setMuxer - the output is open");
    std::unique_ptr<KxMuxer> mux = name ? kxNewCodec<KxMuxer>(name) : nullptr;
    if (!mux)
        return _setErr(-1, "Multiplexer \"%s\" is not available", name ? name : "");
    KxMuxer* old = m_muxer;
    m_muxer = mux.release();
    // Re-attach every stream to the new multiplexer, replacing encoders it cannot carry.
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        int number = 0;
        for (Stream& s : m_streams) {
            if (s.type != t)
                continue;
            if (s.enc && !carried(t).contains(Any(s.enc->name()))) {
                const std::string def = defaultCodec(t);
                KxEncoder* e = def.empty() ? nullptr : newEncoder(def.c_str());
                delete s.enc;
                s.enc = e;
            }
            if (s.enc)
                s.enc->detachOutStream();
            KxBufStream* bs = m_muxer->addStream(t, AnyDict());
            if (s.enc && bs)
                s.enc->attachOutStream(bs);
            ++number;
        }
    }
    delete old;
    // Streams the new multiplexer cannot carry at all are dropped.
    for (int i = static_cast<int>(m_streams.size()) - 1; i >= 0; --i)
        if (!m_streams[i].enc)
            removeStream(m_streams[i].type, streamNumber(i));
    if (m_type >= 0 && m_muxer->hasParam("type"))
        m_muxer->setParam("type", m_type);
    return 0;
}

// ------------------------------------------------------------------ streams

int KxEncodePipe::nrStreams(int typeMask) const
{
    if (typeMask == 0)
        typeMask = 255;
    int n = 0;
    for (const Stream& s : m_streams)
        if (s.type & typeMask)
            ++n;
    return n;
}

int KxEncodePipe::canAddStreams(int type) const
{
    if (!m_muxer)
        return -1;
    if (type == 0)
        return canAddStreams(KX_STREAM_VIDEO) > 0 || canAddStreams(KX_STREAM_AUDIO) > 0 ? 1 : 0;
    if (type != KX_STREAM_VIDEO && type != KX_STREAM_AUDIO && type != KX_STREAM_SUBPIC)
        return -1;
    if (carried(type).empty())
        return -1;
    const int limit = type == KX_STREAM_VIDEO ? 1 : 8;
    return nrStreams(type) < limit ? limit - nrStreams(type) : 0;
}

int KxEncodePipe::indexOf(int type, int number) const
{
    int n = 0;
    for (size_t i = 0; i < m_streams.size(); ++i)
        if (m_streams[i].type == type && n++ == number)
            return static_cast<int>(i);
    return -1;
}

int KxEncodePipe::addStream(int type, const char* codec, const AnyDict& params)
{
    if (m_opened)
        return _setErr(-1, "addStream - the output is open");
    if (canAddStreams(type) <= 0)
        return _setErr(-1, "No further stream of type %d can be added", type);
    const std::string name = codec ? std::string(codec) : defaultCodec(type);
    if (!carried(type).contains(Any(name)))
        return _setErr(-1, "The multiplexer cannot carry %s", userName(name).c_str());
    KxEncoder* e = newEncoder(name.c_str());
    if (!e)
        return _setErr(-1, "Encoder \"%s\" is not available", name.c_str());
    e->setParamDict(params);
    KxBufStream* bs = m_muxer->addStream(type, AnyDict());
    if (!bs) {
        delete e;
        return _setErr(-1, "%s", m_muxer->errorDesc());
    }
    e->attachOutStream(bs);
    // Keep pipe order: after the last stream of the same or a lower type.
    size_t pos = 0;
    while (pos < m_streams.size() && m_streams[pos].type <= type)
        ++pos;
    m_streams.insert(m_streams.begin() + static_cast<long>(pos), Stream{type, e});
    return nrStreams(type) - 1;
}

int KxEncodePipe::removeStream(int type, int number)
{
    const int i = indexOf(type, number);
    if (i < 0 || m_opened)
        return -1;
    delete m_streams[i].enc;
    m_streams.erase(m_streams.begin() + i);
    if (m_muxer)
        m_muxer->removeStream(type, number);
    return 0;
}

void KxEncodePipe::removeStreams(int typeMask)
{
    if (typeMask == 0)
        typeMask = 255;
    for (int i = static_cast<int>(m_streams.size()) - 1; i >= 0; --i)
        if (m_streams[i].type & typeMask)
            removeStream(m_streams[i].type, streamNumber(i));
}

int KxEncodePipe::setCodec(int type, int number, const char* codec, const AnyDict& params)
{
    const int i = indexOf(type, number);
    if (i < 0)
        return _setErr(-1, "No stream %d of type %d", number, type);
    if (!codec || !carried(type).contains(Any(codec)))
        return _setErr(-1, "The multiplexer cannot carry %s", userName(codec ? codec : "").c_str());
    KxEncoder* e = newEncoder(codec);
    if (!e)
        return _setErr(-1, "Encoder \"%s\" is not available", codec);
    e->setParamDict(params);
    KxBufStream* bs = m_muxer->stream(type, number);
    delete m_streams[i].enc;
    m_streams[i].enc = e;
    e->attachOutStream(bs);
    return 0;
}

KxEncoder* KxEncodePipe::encoder(int type, int number) const
{
    const int i = indexOf(type, number);
    return i >= 0 ? m_streams[i].enc : nullptr;
}

int KxEncodePipe::streamType(int pipeIndex) const
{
    return pipeIndex >= 0 && pipeIndex < static_cast<int>(m_streams.size()) ? m_streams[pipeIndex].type : -1;
}

int KxEncodePipe::streamNumber(int pipeIndex) const
{
    if (pipeIndex < 0 || pipeIndex >= static_cast<int>(m_streams.size()))
        return -1;
    int n = 0;
    for (int i = 0; i < pipeIndex; ++i)
        if (m_streams[i].type == m_streams[pipeIndex].type)
            ++n;
    return n;
}

int KxEncodePipe::pipeIndex(int type, int number) const
{
    return indexOf(type, number);
}

int KxEncodePipe::setStreamParam(int type, int number, const char* name, const Any& value)
{
    if (!m_muxer || indexOf(type, number) < 0)
        return -1;
    return m_muxer->setStreamParam(type, number, name, value);
}

void KxEncodePipe::getStreamParams(int type, int number, AnyDict& out)
{
    out.clear();
    if (m_muxer)
        m_muxer->getStreamParams(type, number, out);
}

KxIProgramSetup* KxEncodePipe::programs() const
{
    return m_muxer ? static_cast<KxIProgramSetup*>(m_muxer->getInterface(KX_INTERFACE_PROGRAM_SETUP)) : nullptr;
}

// ------------------------------------------------------------------ profiles

namespace {

// Built-in profiles: multiplexer with its multiplex type, video and audio encoders with
// their types. The multiplexer also receives the profile code as "profile" where it knows
// that parameter (the transport-stream multiplexer derives its multiplex type from it).
// Constant-rate transport streams also name their multiplex rate and the constant video
// rate it is chosen for (0: the types' own). A profile whose format does not fix the scan
// type codes an interlaced source interlaced, in the source's field order ("scanFromSource"
// of the video encoder); the others keep their video type's scan: the disc and broadcast
// types their own, MP4 progressive pictures for players that show frames, not fields.
// The broadcast AVC transport streams put an access unit delimiter before every picture,
// as the DVB and ATSC rules for H.264 ask, and signal the video's HRD, whose buffering
// periods tell the multiplexer how far ahead of its decoding time the video must be sent
// (the disc types do both of their own).
// A variable-rate video whose type peaks above what its multiplex can carry beside the
// sound and the tables has its peak held down ("videoPeak", bit/s) and, where the format
// sets one, its buffer ("videoBuffer", bits): the decoder's buffer model takes the video in
// at the peak rate whenever its buffer has room, so over a demanding stretch of any length
// a multiplex with less room for it delivers the pictures late.
struct ProfileRow {
    int code;
    const char* muxer;
    int muxType;
    const char* video;
    int videoType;
    const char* audio;
    int videoRate = 0;
    int muxRate = 0;
    bool scanFromSource = false;
    bool broadcastAvc = false;
    int videoPeak = 0;
    int videoBuffer = 0;
};

// Video types of the AVC encoder that stand for the disc and broadcast formats.
enum AvcType { AvcHigh = 3,
               AvcBluRay = 4,
               AvcHd = 5,
               AvcSdInterlaced = 6,
               AvcHdInterlaced = 7 };
// The MPEG-2 video type of Blu-ray HD video.
constexpr int kMpeg2BluRayHd = 27;

// ATSC's 19.39 Mbit/s multiplex carries AVC HD video of at most 17.5 Mbit/s: beside Dolby
// Digital at 448 kbit/s, the tables, the clock references and the packet and PES headers
// (about 2.5 % of the video) a twentieth of the rate stays to spare. Its buffer is the one
// ATSC's video rules (A/53) set, 488 units of 16,384 bits, which the peak fills in 0.46 s.
constexpr int kAtscHdPeak = 17500000;
constexpr int kAtscVideoBuffer = 488 * 16384;
// AVCHD's 24 Mbit/s carries AVC video of at most 22 Mbit/s beside Dolby Digital at up to
// 640 kbit/s, the tables and the headers.
constexpr int kAvchdPeak = 22000000;
// A DVD's 10.08 Mbit/s carries MPEG-2 video of at most 8 Mbit/s beside 48 kHz 16-bit stereo
// LPCM (1.536 Mbit/s) and the packs' headers (a fiftieth of each).
constexpr int kDvdLpcmPeak = 8000000;

const ProfileRow kProfileRows[] = {
    // Program streams.
    {0x1000001, "mpegpsmux", 0, "mpegvenc", 0, "mpegaenc"},
    {0x1000002, "mpegpsmux", 4, "mpegvenc", 4, "ddproaenc"},
    {0x1000003, "mpegpsmux", 4, "mpegvenc", 4, "mpegpcmenc", 0, 0, false, false, kDvdLpcmPeak},
    // Transport streams of the suite's multi-program multiplexer.
    {0x100000a, "mptsmux", 5, "mpegvenc", 2, "mpegaenc"},
    {0x100000d, "mptsmux", 8, "mpegvenc", 8, "mpegaenc"},
    {0x100000f, "mptsmux", 18, "mpegvenc", 18, "mpegaenc"},
    // Blu-ray and AVCHD: HD video; "MPEG-2 Blu-ray" is the older code of "Blu-ray MPEG-2".
    {0x1000010, "mptsmux", 26, "mpegvenc", kMpeg2BluRayHd, "ddproaenc"},
    {0x1000021, "mptsmux", 44, "h264venc", AvcHd, "ddproaenc", 0, 0, false, false, kAvchdPeak},
    {0x2030001, "mptsmux", 27, "mpegvenc", kMpeg2BluRayHd, "ddproaenc"},
    {0x2030002, "mptsmux", 26, "mpegvenc", kMpeg2BluRayHd, "ddproaenc"},
    {0x2030003, "mptsmux", 27, "h264venc", AvcBluRay, "ddproaenc"},
    {0x2030004, "mptsmux", 26, "h264venc", AvcBluRay, "ddproaenc"},
    {0x2030005, "mptsmux", 27, "vc1venc", 0, "ddproaenc"},
    {0x2030006, "mptsmux", 26, "vc1venc", 0, "ddproaenc"},
    {0x2120001, "mptsmux", 44, "h264venc", AvcHd, "ddproaenc", 0, 0, false, false, kAvchdPeak},
    {0x2140001, "mptsmux", 11, "h264venc", AvcSdInterlaced, "ddproaenc", 0, 0, false, true},
    {0x2140002, "mptsmux", 12, "h264venc", AvcHdInterlaced, "ddproaenc", 0, 0, false, true, kAtscHdPeak, kAtscVideoBuffer},
    {0x2140003, "mptsmux", 8, "h264venc", AvcSdInterlaced, "mpegaenc", 0, 0, false, true},
    {0x2140004, "mptsmux", 8, "h264venc", AvcHdInterlaced, "mpegaenc", 0, 0, false, true},
    {0x2150001, "mptsmux", 18, "mpegvenc", 18, "mpegaenc"},
    // HDV 1080i at a constant rate that holds its 25 Mbit/s video, like HDV 720p's 19.7.
    {0x2150002, "mptsmux", 19, "mpegvenc", 19, "mpegaenc", 0, 27000000},
    // Constant rate: the multiplex rate holds the video at its rate with or without the
    // transport-stream rate adjustment, the audio and the tables.
    {0x2160000, "mptsmux", 5, "mpegvenc", 2, "mpegaenc", 6000000, 7000000},
    {0x2160001, "mptsmux", 5, "h264venc", AvcHigh, "mpegaenc", 10000000, 12000000, true, true},
    // Capture: the picture and sound as the capture device gives them.
    {0x216000F, "rawmux", 0, "rawvenc", 0, "rawaenc"},
    // Transport streams of the single-program multiplexer.
    {0x1000050, "mpegtsmux", 5, "mpegvenc", 2, "mpegaenc"},
    {0x1000051, "mpegtsmux", 5, "h264venc", AvcHigh, "ddplusproaenc", 0, 0, true},
    // MP4.
    {0x1000030, "mp4mux", 0, "h264venc", 0, "aacaenc"},
    {0x1000031, "mp4mux", 0, "mpeg4venc", 0, "aacaenc"},
    // Elementary streams.
    {0x1000040, "rawmux", 0, "mpegvenc", 2, "mpegaenc"},
    {0x1000041, "rawmux", 0, "mj2kvenc", 0, nullptr},
};

// Sets a parameter a module may not know; refusals are ignored.
void trySet(KxCodec* c, const char* name, const Any& v)
{
    try {
        c->setParam(name, v);
    } catch (const KxException&) {
    }
}

// Holds a variable-rate video encoder's peak rate to `peak` (its average with it) and sets
// its buffer to `buffer` bits; 0 leaves either as the encoder's type has it.
void holdVideoPeak(KxCodec* video, int peak, int buffer)
{
    if (!video)
        return;
    if (const Any b = video->getParam("bitrate"); peak > 0 && b.type() == Any::Bitrate) {
        KxBitrate r = b.asBitrate();
        if (r.mode == KxBitrate::Variable && r.max > peak) {
            r.max = peak;
            r.target = std::min(r.target, peak);
            trySet(video, "bitrate", r);
        }
    }
    if (buffer > 0)
        trySet(video, "bufferSize", buffer);
}

} // namespace

bool KxEncodePipe::isBuiltinProfile(int profile)
{
    for (const ProfileRow& r : kProfileRows)
        if (r.code == profile)
            return true;
    return false;
}

int KxEncodePipe::applyProfile(int profile, int mode)
{
    const ProfileRow* row = nullptr;
    for (const ProfileRow& r : kProfileRows)
        if (r.code == profile)
            row = &r;
    if (!row)
        return _setErr(-1, "No built-in preset has the profile %d", profile);
    if (m_opened)
        return _setErr(-1, "applyProfile - the output is open");
    // The errors name the preset as users read it.
    const std::string name = kxBuiltinPresetName(profile);
    // Every module first: a profile whose modules are missing changes nothing.
    for (const char* m : {row->muxer, row->video, row->audio})
        if (m && !moduleExists(m))
            return _setErr(-1, "The preset \"%s\" needs the module \"%s\", which is not loaded", name.c_str(), m);
    // A module that refuses part of the profile leaves the pipe as it was.
    AnyDict saved;
    store(saved);
    const int savedPal = m_pal, savedType = m_type;
    auto fail = [&] {
        const std::string err = errorDesc();
        removeStreams(255);
        restore(saved);
        m_pal = savedPal;
        m_type = savedType;
        return _setErr(-1, "The preset \"%s\": %s", name.c_str(), err.c_str());
    };
    if (mode == KX_MODE_PAL || mode == KX_MODE_NTSC)
        m_pal = mode == KX_MODE_PAL ? 1 : 0;
    if (setMuxer(row->muxer) != 0)
        return fail();
    removeStreams(255);
    if (m_muxer->hasParam("profile") || std::strcmp(row->muxer, "mptsmux") == 0)
        trySet(m_muxer, "profile", profile);
    if (addStream(KX_STREAM_VIDEO, row->video) < 0)
        return fail();
    if (row->audio && addStream(KX_STREAM_AUDIO, row->audio) < 0)
        return fail();
    m_type = row->videoType;
    trySet(encoder(KX_STREAM_VIDEO, 0), "type", row->videoType);
    if (m_muxer->hasParam("type"))
        trySet(m_muxer, "type", row->muxType);
    // Blu-ray MPEG-2 HD is 1080i top field first, as HD cameras and broadcasts give it (the
    // video type's own default is bottom field first).
    if (row->videoType == kMpeg2BluRayHd && std::strcmp(row->video, "mpegvenc") == 0)
        trySet(encoder(KX_STREAM_VIDEO, 0), "interlaced", static_cast<int>(KxFramerate::TopFirst));
    if (row->videoRate > 0)
        trySet(encoder(KX_STREAM_VIDEO, 0), "bitrate", KxBitrate(KxBitrate::Constant, 0, 0, row->videoRate, row->videoRate));
    if (row->muxRate > 0)
        trySet(m_muxer, "muxRate", row->muxRate);
    if (row->scanFromSource)
        trySet(encoder(KX_STREAM_VIDEO, 0), "scanFromSource", 1);
    if (row->broadcastAvc) {
        trySet(encoder(KX_STREAM_VIDEO, 0), "accessUnitDelimiters", 1);
        trySet(encoder(KX_STREAM_VIDEO, 0), "hrdSignalled", 1);
    }
    holdVideoPeak(encoder(KX_STREAM_VIDEO, 0), row->videoPeak, row->videoBuffer);
    m_profile = profile;
    return 0;
}

int KxEncodePipe::setBuiltinPreset(int index, int mode)
{
    KxPresetMgr* mgr = kxPresetMgr();
    if (index < 0 || index >= mgr->nrBuiltinPresets())
        return _setErr(-1, "No built-in preset %d", index);
    return applyPreset(mgr->builtinPreset(index), mode, 0);
}

int KxEncodePipe::applyPreset(const KxPreset& preset, int mode, int)
{
    if (!preset.isValid())
        return _setErr(-2, "Preset \"%s\" cannot be used: %s", preset.name().c_str(),
                       preset.error().isText() ? preset.error().asString().c_str() : "invalid");
    const int r = preset.apply(this, mode);
    if (r != 0 && errorCode() == 0)
        return _setErr(r, "Preset \"%s\" cannot be applied", preset.name().c_str());
    if (r == 0 && !preset.encoderState().empty())
        m_profile = preset.profile();
    return r;
}

// ------------------------------------------------------------------ writing

void KxEncodePipe::failCleanup()
{
    for (Stream& s : m_streams)
        if (s.enc && s.enc->state() == Open)
            s.enc->close();
    if (m_output && m_output->outputOpen())
        m_output->closeOutput();
    // The multiplexer still points at the output: let go of it before it is freed.
    if (m_muxer)
        m_muxer->detachOutStream();
    delete m_output;
    m_output = nullptr;
    takeEveryStreamIn();
    discardOutput();
}

int KxEncodePipe::commitOutput(const std::function<bool()>& stopped)
{
    if (!m_stage)
        return 0;
    std::string err;
    const int rc = m_stage->commit(err, stopped);
    m_stage.reset();
    return rc == 0 ? 0 : _setErr(-1, "%s", err.c_str());
}

void KxEncodePipe::discardOutput()
{
    if (m_stage) {
        m_discardedInPlace = m_discardedInPlace || m_stage->replacedInPlace();
        m_stage->discard();
    }
    m_stage.reset();
}

int KxEncodePipe::outputStreamsWithFrames(int enough) const
{
    return m_stage ? m_stage->streamsWithFrames(enough) : 0;
}

bool KxEncodePipe::outputReplacedInPlace() const
{
    return (m_stage && m_stage->replacedInPlace()) || m_discardedInPlace;
}

int KxEncodePipe::open(const Any& filename)
{
    if (filename.isText())
        setParam("filename", filename);
    return open();
}

int KxEncodePipe::open()
{
    if (m_opened)
        return _setErr(-1, "open - already open");
    if (!m_muxer)
        return _setErr(-1, "open - no multiplexer");
    if (m_streams.empty())
        return _setErr(-1, "open - no streams");
    const std::vector<std::string> files = KxOutputFiles::files(this);
    m_filename = files.empty() ? std::string() : files.front();
    if (m_filename.empty())
        return _setErr(-1, "open - no output file name");
    // Encoders first: one that cannot encode refuses before any file exists.
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        int number = 0;
        for (Stream& s : m_streams) {
            if (s.type != t)
                continue;
            KxBufStream* bs = m_muxer->stream(t, number++);
            if (!s.enc || !bs)
                continue;
            if (s.leftOut) {
                bs->reset();
                bs->setEnabled(false);
                continue;
            }
            bs->reset();
            bs->setEnabled(true);
            s.enc->attachOutStream(bs);
            if (t == KX_STREAM_VIDEO && m_pass > 0) {
                s.enc->setParam("pass", m_pass);
                if (m_passDir.path().empty()) {
                    failCleanup();
                    return _setErr(-1, "open - cannot make a folder for the two-pass statistics");
                }
                s.enc->setParam("passLogfile", m_passDir.path() + "/pass.log");
            }
            if (s.enc->open() != 0) {
                const std::string err = s.enc->errorDesc();
                failCleanup();
                return _setErr(-1, "%s", err.c_str());
            }
        }
    }
    // Subtitle streams without an encoder have nothing to carry.
    for (int i = 0; i < m_muxer->nrStreams(KX_STREAM_SUBPIC); ++i)
        if (!encoder(KX_STREAM_SUBPIC, i))
            m_muxer->stream(KX_STREAM_SUBPIC, i)->setEnabled(false);
    m_muxer->detachOutStream();
    delete m_output;
    m_output = new KxBufStream();
    discardOutput();
    m_discardedInPlace = false;
    m_stage = std::make_unique<KxOutputStage>();
    m_stage->setScratch(m_pass == 1); // the first of two passes is thrown away
    AnyVector all, series;
    for (const std::string& f : files)
        all.append(Any(f));
    for (const std::string& s : KxOutputFiles::series(textOf(getParam("filename")), this))
        series.append(Any(s));
    m_output->init(AnyDict{{"filename", m_filename}, {"files", all}, {"series", series}, {"stage", Any::pointer(m_stage.get())}});
    m_muxer->attachOutStream(m_output);
    if (m_muxer->open() != 0) {
        const std::string err = m_muxer->errorDesc();
        failCleanup();
        return _setErr(-1, "%s", err.c_str());
    }
    m_opened = true;
    _setState(Open);
    return 0;
}

int KxEncodePipe::writeFrame(int type, int number, const KxFrame* frame)
{
    if (!m_opened)
        return _setErr(-1, "writeFrame - not open");
    KxEncoder* e = encoder(type, number);
    if (!e)
        return _setErr(-1, "writeFrame - no stream %d of type %d", number, type);
    if (leftOut(type, number))
        return 0;
    if (e->writeFrame(frame) != 0)
        return _setErr(-1, "%s", e->errorDesc());
    const int r = m_muxer->process();
    if (r < 0)
        return _setErr(-1, "%s", m_muxer->errorDesc());
    return 0;
}

int KxEncodePipe::writeSamples(int number, const KxPcm* pcm)
{
    if (!pcm)
        return writeFrame(KX_STREAM_AUDIO, number, nullptr);
    const KxAvFrame f = kxPcmFrame(*pcm);
    if (!f)
        return _setErr(-3, "out of memory");
    KxFrame kf;
    kf.setAVFrame(f.get());
    kf.pts = pcm->pts;
    return writeFrame(KX_STREAM_AUDIO, number, &kf);
}

int KxEncodePipe::setLeftOut(int type, int number, bool out)
{
    const int i = (type == KX_STREAM_VIDEO || type == KX_STREAM_AUDIO) ? indexOf(type, number) : -1;
    if (i < 0)
        return -1;
    m_streams[static_cast<size_t>(i)].leftOut = out;
    return 0;
}

bool KxEncodePipe::leftOut(int type, int number) const
{
    const int i = indexOf(type, number);
    return i >= 0 && m_streams[static_cast<size_t>(i)].leftOut;
}

void KxEncodePipe::takeEveryStreamIn()
{
    for (Stream& s : m_streams)
        s.leftOut = false;
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        for (int i = 0; m_muxer && i < m_muxer->nrStreams(t); ++i)
            if (KxBufStream* bs = m_muxer->stream(t, i))
                bs->setEnabled(true);
}

int KxEncodePipe::close()
{
    if (!m_opened)
        return 0;
    int rc = 0;
    for (Stream& s : m_streams)
        if (s.enc && s.enc->state() == Open && s.enc->writeFrame(nullptr) != 0 && rc == 0)
            rc = _setErr(-1, "%s", s.enc->errorDesc());
    if (m_muxer->process() < 0 && rc == 0)
        rc = _setErr(-1, "%s", m_muxer->errorDesc());
    if (m_muxer->close() != 0 && rc == 0)
        rc = _setErr(-1, "%s", m_muxer->errorDesc());
    for (Stream& s : m_streams)
        if (s.enc)
            s.enc->close();
    m_muxer->detachOutStream();
    delete m_output;
    m_output = nullptr;
    m_opened = false;
    takeEveryStreamIn();
    _setState(Initialised);
    if (rc != 0)
        discardOutput();
    else if (!m_holdOutput)
        rc = commitOutput();
    return rc;
}

// ------------------------------------------------------------------ parameters

bool KxEncodePipe::onGetParam(const char* name, Any& value)
{
    if (is(name, "availableCodecs")) {
        AnyVector muxers;
        for (const Any& m : kx_registry()->modules(KX_MODULE_MUXER))
            if (m.type() == Any::Dict)
                muxers.append(m.asDict().get("name"));
        value = AnyDict{{"vcodecs", carried(1)}, {"acodecs", carried(2)}, {"muxers", muxers}};
        if (!carried(4).empty())
            value.asDict().set("scodecs", carried(4));
        return true;
    }
    if (is(name, "extension")) {
        if (m_muxer)
            m_muxer->getParam("extension", value);
        else
            value.clear();
        return true;
    }
    if (is(name, "estimateSecKb")) {
        double kb = 0;
        for (const Stream& s : m_streams) {
            if (!s.enc)
                continue;
            const Any b = s.enc->getParam("bitrate");
            if (b.type() == Any::Bitrate)
                kb += b.asBitrate().target / 8000.0;
        }
        value = kb * 1.02;
        return true;
    }
    if (is(name, "enableSetSize")) {
        KxEncoder* v = encoder(KX_STREAM_VIDEO, 0);
        value = v && v->getParam("sizeRange").type() == Any::Dict ? 1 : 0;
        return true;
    }
    if (is(name, "pass")) {
        value = m_pass;
        return true;
    }
    if (is(name, "profile")) {
        value = m_profile;
        return true;
    }
    if (is(name, "muxerName") || is(name, "videoName") || is(name, "audioName")) {
        KxCodec* c = is(name, "muxerName") ? static_cast<KxCodec*>(m_muxer)
                                           : encoder(is(name, "videoName") ? KX_STREAM_VIDEO : KX_STREAM_AUDIO, 0);
        if (c)
            value = c->name();
        else
            value.clear();
        return true;
    }
    if (is(name, "type")) {
        value = m_type;
        return true;
    }
    if (is(name, "pal")) {
        value = m_pal;
        return true;
    }
    if (is(name, "muxer")) {
        if (m_muxer)
            value = m_muxer->name();
        else
            value.clear();
        return true;
    }
    return KxCodec::onGetParam(name, value);
}

bool KxEncodePipe::onSetParam(const char* name, const Any& v, int& rc)
{
    rc = 0;
    if (is(name, "twoPass")) {
        const int on = v.isNumber() ? v.asInt() : 0;
        if (on) {
            KxEncoder* e = encoder(KX_STREAM_VIDEO, 0);
            if (!e || !e->getParam("twoPassPossible").asBool())
                throw KxParamException("twoPass: the video encoder cannot encode in two passes");
        }
        m_twoPass = on ? 1 : 0;
        value("twoPass") = m_twoPass;
        return true;
    }
    if (is(name, "pass")) {
        m_pass = v.isNumber() ? v.asInt() : 0;
        if (m_pass == 0)
            m_passDir.remove();
        return true;
    }
    if (is(name, "type")) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - 'type' takes a number");
            return true;
        }
        m_type = v.asInt();
        if (KxEncoder* e = encoder(KX_STREAM_VIDEO, 0))
            e->setParam("type", m_type);
        if (m_muxer && m_muxer->hasParam("type"))
            m_muxer->setParam("type", m_type);
        return true;
    }
    if (is(name, "pal")) {
        m_pal = v.isNumber() && v.asInt() ? 1 : 0;
        for (Stream& s : m_streams)
            if (s.enc && s.enc->hasParam("pal"))
                s.enc->setParam("pal", m_pal);
        return true;
    }
    return KxCodec::onSetParam(name, v, rc);
}

int KxEncodePipe::store(AnyDict& state)
{
    state.clear();
    state.set("name", Any(name()[0] ? name() : "encpipe"));
    AnyDict mux;
    if (m_muxer)
        m_muxer->store(mux);
    state.set("muxer", mux);
    AnyVector streams;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const Stream& s = m_streams[i];
        AnyDict enc;
        if (s.enc)
            s.enc->store(enc);
        AnyDict sp;
        getStreamParams(s.type, streamNumber(static_cast<int>(i)), sp);
        streams.append(AnyDict{{"type", s.type}, {"encoder", enc}, {"stream", sp}});
    }
    state.set("streams", streams);
    state.set("filename", getParam("filename"));
    state.set("twoPass", m_twoPass);
    state.set("profile", m_profile);
    return 0;
}

// The program a restored stream names ("program_PID") must be one of the multiplexer's. A
// state written before multiplexers kept their programs names programs it no longer lists:
// such a program is added again with that PMT PID. 0 ok, else the error is set.
int KxEncodePipe::restoreProgramOf(int type, int number, const AnyDict& streamParams, bool programsStored)
{
    KxIProgramSetup* progs = programs();
    const Any& want = streamParams.get("program_PID");
    if (!progs || !want.isValid())
        return 0;
    std::string list;
    int lastNumber = 0;
    for (int i = 0; i < progs->nrPrograms(); ++i) {
        ProgramInfo p{};
        progs->program(i, &p);
        if (want.isNumber() && p.pid == want.asInt())
            return 0;
        list += (list.empty() ? "" : ", ") + std::to_string(p.pid);
        lastNumber = std::max(lastNumber, p.number);
    }
    const char* kind = type == KX_STREAM_VIDEO ? "video" : type == KX_STREAM_AUDIO ? "audio"
                                                                                   : "subpicture";
    if (!want.isNumber() || want.asInt() < 16 || want.asInt() > 8190)
        return _setErr(-1, "restore - %s stream %d: 'program_PID' is %s, not a PID within 16 .. 8190", kind,
                       number + 1, want.isNumber() ? std::to_string(want.asInt()).c_str() : "not a number");
    if (programsStored)
        return _setErr(-1, "restore - %s stream %d: 'program_PID' is %d, not one of the multiplexer's programs (%s)",
                       kind, number + 1, want.asInt(), list.c_str());
    ProgramInfo added{lastNumber + 1, want.asInt(), 0};
    progs->addToProgram(progs->addProgram(&added), type, number);
    return 0;
}

int KxEncodePipe::restore(const AnyDict& state)
{
    const Any& n = state.get("name");
    if (!n.isText() || (n.asString() != "encpipe" && n.asString() != name()))
        return _setErr(-1, "restore - invalid name");
    const Any& mux = state.get("muxer");
    if (mux.type() != Any::Dict || !mux.asDict().get("name").isText())
        return _setErr(-1, "restore - no multiplexer");
    // The numbers read below are checked first: a state that holds one out of range (a
    // damaged file) is refused before anything changes.
    KxReadCheck check("encoder state");
    int twoPass = 0, profile = 0;
    if (!check.integer(state, "twoPass", INT_MIN, INT_MAX, false, &twoPass) ||
        !check.integer(state, "profile", INT_MIN, INT_MAX, false, &profile))
        return _setErr(-1, "restore - %s", check.error().c_str());
    const Any& streams = state.get("streams");
    if (streams.type() == Any::Vector) {
        for (const Any& e : streams.asVector()) {
            int type = 0;
            if (e.type() == Any::Dict && !check.integer(e.asDict(), "type", INT_MIN, INT_MAX, false, &type))
                return _setErr(-1, "restore - %s", check.error().c_str());
        }
    }
    removeStreams(255);
    // The state stands alone: the type an earlier profile gave the pipe is no part of it (a
    // state whose multiplexer keeps no settings of its own would take that profile's
    // multiplex type).
    m_type = -1;
    if (setMuxer(mux.asDict().get("name").asString().c_str()) != 0)
        return -1;
    if (m_muxer->restore(mux.asDict()) != 0)
        return _setErr(-1, "%s: %s", m_muxer->name(), m_muxer->errorDesc());
    if (streams.type() == Any::Vector) {
        for (const Any& e : streams.asVector()) {
            if (e.type() != Any::Dict)
                continue;
            const AnyDict& d = e.asDict();
            int type = 0;
            check.integer(d, "type", INT_MIN, INT_MAX, false, &type);
            const AnyDict& enc = d.get("encoder").type() == Any::Dict ? d.get("encoder").asDict() : AnyDict::null();
            const std::string codec = enc.get("name").isText() ? enc.get("name").asString() : std::string();
            const int number = addStream(type, codec.empty() ? nullptr : codec.c_str());
            if (number < 0)
                return -1;
            if (!enc.empty() && encoder(type, number)->restore(enc) != 0)
                return _setErr(-1, "%s: %s", encoder(type, number)->name(), encoder(type, number)->errorDesc());
            if (d.get("stream").type() == Any::Dict) {
                // The stream's program first: a program the state names but the multiplexer
                // no longer lists is added again, so setting the stream into it does not fail.
                if (restoreProgramOf(type, number, d.get("stream").asDict(), mux.asDict().isSet("programs")) != 0)
                    return -1;
                m_muxer->setStreamParams(type, number, d.get("stream").asDict());
            }
        }
    }
    if (state.get("filename").isText())
        setParam("filename", state.get("filename"));
    m_twoPass = twoPass;
    value("twoPass") = m_twoPass;
    m_profile = profile;
    return 0;
}
