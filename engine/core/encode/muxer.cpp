// Encoder and multiplexer bases.

#include <algorithm>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include <map>
#include <mutex>
#include <string>

#include "kxplugcore/muxer.h"

// ----- KxEncoder -----

KxEncoder::KxEncoder() = default;

// The back pointer is cleared only while it still names this object. If another encoder has
// attached to the same stream since, its registration is left intact.
KxEncoder::~KxEncoder()
{
    if (m_out && m_out->atachee() == this)
        m_out->setAtachee(nullptr);
}

void* KxEncoder::getInterface(int)
{
    return nullptr;
}

// Sets up a two-way link: the encoder remembers the stream and the stream remembers the encoder.
// Passing null only resets m_out. The stream is not deleted by the detach or the destructor, so
// ownership stays outside.
int KxEncoder::attachOutStream(KxBufStream* out)
{
    m_out = out;
    if (out)
        out->setAtachee(this);
    return 0;
}

int KxEncoder::detachOutStream()
{
    if (m_out && m_out->atachee() == this)
        m_out->setAtachee(nullptr);
    m_out = nullptr;
    return 0;
}

// Default for modules that take no frames: it reports an error naming the module.
int KxEncoder::writeFrame(const KxFrame*)
{
    return _setErr(-1, "%s: this module does not encode frames", name());
}

KxIProgramSetup::~KxIProgramSetup() = default;

// ----- KxMuxer -----

KxMuxer::KxMuxer() = default;
KxMuxer::~KxMuxer() = default;

void* KxMuxer::getInterface(int id)
{
    // The cast fixes the address as that of the KxMuxer part before it becomes void*, so a caller
    // must cast the result back to KxMuxer* and to no other type.
    return id == KX_INTERFACE_MUXER ? static_cast<KxMuxer*>(this) : nullptr;
}

int KxMuxer::flush()
{
    return 0;
}

namespace {

std::mutex& elementaryLock()
{
    static std::mutex m;
    return m;
}

// A function-local static is built on first use, so registrations made during static
// initialization of other source files find a live map. Hold elementaryLock() while using the
// returned reference.
std::map<std::string, KxElementaryMuxFn>& elementaryMuxers()
{
    static std::map<std::string, KxElementaryMuxFn> m;
    return m;
}

} // namespace

void kxRegisterElementaryMux(const char* muxerName, KxElementaryMuxFn fn)
{
    if (!muxerName)
        return;
    std::lock_guard<std::mutex> l(elementaryLock());
    // Registering the same name again replaces the earlier function.
    elementaryMuxers()[muxerName] = fn;
}

KxElementaryMuxFn kxElementaryMux(const char* muxerName)
{
    std::lock_guard<std::mutex> l(elementaryLock());
    auto it = elementaryMuxers().find(muxerName ? muxerName : "");
    return it == elementaryMuxers().end() ? nullptr : it->second;
}

int KxMuxer::muxElementaryStreams(KxFileMuxConfig& config, KxBufStream& out)
{
    // The lock is released once the lookup returns, so the registered function runs without it and
    // may use the registry itself.
    if (KxElementaryMuxFn fn = kxElementaryMux(name()))
        return fn(this, config, out);
    return _setErr(-1, "%s: multiplexing of elementary-stream files is not supported", name());
}

// Applies every entry even after a failure and returns the first negative code. With results 0,
// -3, -1 the caller gets -3.
int KxMuxer::setStreamParams(int type, int index, const AnyDict& params)
{
    int first = 0;
    for (const auto& [key, v] : params) {
        const int rc = setStreamParam(type, index, key.c_str(), v);
        if (rc < 0 && first == 0)
            first = rc;
    }
    return first;
}

void KxMuxer::getStreamParams(int type, int index, AnyDict& out)
{
    // Clearing first means a missing stream or a non-dictionary value yields an empty result,
    // never leftovers from the caller.
    out.clear();
    KxBufStream* bs = stream(type, index);
    if (!bs)
        return;
    const Any s = bs->param("stream");
    if (s.type() == Any::Dict)
        out = s.asDict();
}

int KxMuxer::setStreamParam(int type, int index, const char* name, const Any& value)
{
    KxBufStream* bs = stream(type, index);
    if (!bs || !name)
        return errorCode();
    // Reads the whole "stream" dictionary, changes one key and stores it back, so the other keys
    // survive. A value of another type is replaced by a fresh dictionary.
    Any s = bs->param("stream");
    if (s.type() != Any::Dict)
        s = AnyDict();
    s.asDict().set(name, value);
    bs->setParam("stream", s);
    return 0;
}

void KxMuxer::getStreamParam(int type, int index, const char* name, Any& value)
{
    AnyDict d;
    getStreamParams(type, index, d);
    value = name ? d.get(name) : Any();
}

int KxMuxer::writePacket(int, int, KxBufStream*, const KxPacket&)
{
    return _setErr(-1, "%s: writePacket not implemented", name());
}

// Interleaves the enabled inputs by time: each round picks the stream with the earliest next
// packet and hands that packet to writePacket. Returns 0 when an input has to be waited for, 1
// when no enabled input has anything left, or the negative code from writePacket.
int KxMuxer::process()
{
    static const int kTypes[] = {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC};
    for (;;) {
        KxBufStream* best = nullptr;
        int bestType = 0, bestIndex = 0;
        double bestTime = 0;
        for (int type : kTypes) {
            const int n = nrStreams(type);
            for (int i = 0; i < n; ++i) {
                KxBufStream* bs = stream(type, i);
                if (!bs || !bs->enabled())
                    continue;
                double t;
                if (bs->peekTime(t)) {
                    // With video at 0.04 and audio at 0.02, audio goes first. The strict
                    // comparison gives ties to the stream scanned earlier, so video precedes audio
                    // at equal times.
                    if (!best || t < bestTime) {
                        best = bs;
                        bestType = type;
                        bestIndex = i;
                        bestTime = t;
                    }
                } else if (!bs->ended()) {
                    // Returns even if a candidate was already found, because the packet still to
                    // come on this input might be earlier. Ended streams are passed over and hold
                    // nothing up.
                    return 0; // this input would block: wait for it to keep the order
                }
            }
        }
        if (!best)
            return 1;
        KxPacket pkt{};
        if (best->read(&pkt) != KX_READ_DATA)
            continue;
        const int rc = writePacket(bestType, bestIndex, best, pkt);
        if (rc < 0)
            return rc;
    }
}

bool KxMuxer::onGetParam(const char* name, Any& value)
{
    if (std::string_view(name) == "videoCodecs") {
        value = videoCodecs();
        return true;
    }
    if (std::string_view(name) == "audioCodecs") {
        value = audioCodecs();
        return true;
    }
    if (std::string_view(name) == "subtitleCodecs") {
        value = subtitleCodecs();
        return true;
    }
    return KxEncoder::onGetParam(name, value);
}

// ----- BaseMuxer -----

BaseMuxer::BaseMuxer() = default;

// The lists own their streams, so pointers handed out by addStream or stream die with the muxer.
BaseMuxer::~BaseMuxer()
{
    for (auto* list : {&m_video, &m_audio, &m_subpic}) {
        for (KxBufStream* bs : *list)
            delete bs;
        list->clear();
    }
}

std::vector<KxBufStream*>& BaseMuxer::streams(int type)
{
    switch (type) {
    case 1: return m_video;
    case 2: return m_audio;
    case 4: return m_subpic;
    default:
        kxAssertFail("BaseMuxer::streams", "unknown stream type");
        return m_video;
    }
}

KxBufStream* BaseMuxer::addStream(int type, const AnyDict& params)
{
    if (type != KX_STREAM_VIDEO && type != KX_STREAM_AUDIO && type != KX_STREAM_SUBPIC) {
        _setErr(-1, "Add stream: unknown stream type %d", type);
        return nullptr;
    }
    // Until it is put in the list, the new stream belongs to this function, which must delete it
    // if init fails.
    auto* bs = new KxBufFifoDbg(this);
    AnyDict p = params;
    p.set("type", type);
    if (bs->init(p) != 0) {
        delete bs;
        _setErr(-1, "Add stream: init failed");
        return nullptr;
    }
    if (bs->param("stream").type() != Any::Dict)
        bs->setParam("stream", AnyDict{{"PID", 0}, {"program_PID", 0}});
    std::vector<KxBufStream*>& list = streams(type);
    list.push_back(bs);
    const Any& sp = params.get("stream");
    // This must follow push_back, since parameters are set by looking the stream up by type and
    // index. The third stream of a type gets index 2.
    if (sp.type() == Any::Dict)
        setStreamParams(type, static_cast<int>(list.size()) - 1, sp.asDict());
    return bs;
}

// Type values act as mask bits, so one call can clear several lists. A zero mask removes nothing,
// unlike in nrStreams, where zero counts all types.
void BaseMuxer::removeStreams(int typeMask)
{
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        if (!(typeMask & type))
            continue;
        for (KxBufStream* bs : streams(type))
            delete bs;
        streams(type).clear();
    }
}

void BaseMuxer::removeStream(int type, int index)
{
    std::vector<KxBufStream*>& list = streams(type);
    if (index < 0 || index >= static_cast<int>(list.size()))
        return;
    delete list[index];
    // Later streams of this type move down by one, so indexes saved by callers go stale: after
    // removing index 0, the former index 1 is 0.
    list.erase(list.begin() + index);
}

// Adds up the lists selected by the mask. With one video, two audio and one subpicture stream,
// mask 5 gives 2 and mask 0 gives 4.
int BaseMuxer::nrStreams(int typeMask)
{
    if (typeMask == 0)
        typeMask = 255;
    int n = 0;
    if (typeMask & 1) n += static_cast<int>(m_video.size());
    if (typeMask & 2) n += static_cast<int>(m_audio.size());
    if (typeMask & 4) n += static_cast<int>(m_subpic.size());
    return n;
}

KxBufStream* BaseMuxer::stream(int type, int index)
{
    // Unknown types are turned away here because streams() would raise an assertion failure for
    // them; callers get null instead, as for an index out of range.
    if (type != KX_STREAM_VIDEO && type != KX_STREAM_AUDIO && type != KX_STREAM_SUBPIC)
        return nullptr;
    std::vector<KxBufStream*>& list = streams(type);
    return index >= 0 && index < static_cast<int>(list.size()) ? list[index] : nullptr;
}

int BaseMuxer::setStreamParam(int type, int index, const char* name, const Any& value)
{
    return KxMuxer::setStreamParam(type, index, name, value);
}

void BaseMuxer::getStreamParam(int type, int index, const char* name, Any& value)
{
    KxMuxer::getStreamParam(type, index, name, value);
}

void BaseMuxer::getStreamParams(int type, int index, AnyDict& out)
{
    KxMuxer::getStreamParams(type, index, out);
}
