// Matching encoder formats to their sources.

#include "kxplugcore/formatmatch.h"

#include <cmath>

#include "kxplugcore/codec.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"

namespace {

// Sets the value when the encoder takes it; true when it changed.
bool take(KxCodec* enc, const char* name, const Any& value)
{
    if (!value.isValid())
        return false;
    // A value already in place is no change, so the match functions do not count it.
    if (enc->getParam(name) == value)
        return false;
    try {
        if (enc->setParam(name, value) != 0)
            return false;
    } catch (const KxException& e) {
        kx_dbg()->log(8, "KxFormatMatcher: %s not taken: %s", name, e.what());
        return false;
    }
    // The value is read back because an encoder may accept a call yet store something else; just
    // an exact match counts as changed.
    return enc->getParam(name) == value;
}

// A target rate from a source rate, in the encoder's current bitrate mode.
Any rateFrom(KxCodec* enc, const Any& srcRate)
{
    // An invalid result makes take() leave the encoder's bitrate alone.
    if (!srcRate.isNumber() || srcRate.asDouble() <= 0)
        return Any();
    const Any cur = enc->getParam("bitrate");
    if (cur.type() != Any::Bitrate)
        return Any();
    KxBitrate b = cur.asBitrate();
    const int bps = static_cast<int>(srcRate.asDouble());
    // Mode and other fields stay. A peak below the new target is raised to it: with 8000000 from
    // the source, a max of 6000000 becomes 8000000, while 9000000 and 0 stay.
    b.target = bps;
    if (b.max > 0 && b.max < bps)
        b.max = bps;
    return Any(b);
}

} // namespace

KxFormatMatcher::KxFormatMatcher(int flags, int, const KxPreset* preset)
    : m_flags(flags & ~Pal), m_preset(preset)
{
}

// Returns how many encoder parameters changed, so 0 is a valid result; -1 means no source, no
// encoder or no such stream.
int KxFormatMatcher::matchVideo(KxDecodePipe* src, int number, KxCodec* enc)
{
    if (!src || !enc || number < 0 || number >= src->nrStreams(KX_STREAM_VIDEO))
        return -1;
    int n = 0;
    if (m_flags & Dimensions) {
        const Any w = src->videoParam(number, "width");
        const Any h = src->videoParam(number, "height");
        // Both sizes must be known, or a new width would be paired with the encoder's old height.
        if (w.isNumber() && h.isNumber()) {
            n += take(enc, "width", Any(w.asInt()));
            n += take(enc, "height", Any(h.asInt()));
        }
    }
    if (m_flags & Framerate) {
        const Any fr = src->videoParam(number, "framerate");
        if (fr.type() == Any::Framerate) {
            // A rate of the encoder's list equal to the source's, field order kept.
            const Any range = enc->getParam("framerateRange");
            Any want = fr;
            if (range.type() == Any::Vector) {
                // When the encoder lists its rates, a source rate outside the list leaves `want`
                // invalid and the encoder keeps its own.
                want = Any();
                // The tolerance joins 29.97 with 30000/1001 (about 0.00003 apart) but keeps 29.97
                // and 30 separate.
                for (const Any& r : range.asVector())
                    if (r.type() == Any::Framerate &&
                        std::abs(r.asFramerate().fps() - fr.asFramerate().fps()) < 0.001) {
                        want = r;
                        break;
                    }
            }
            n += take(enc, "framerate", want);
        }
    }
    if (m_flags & VideoBitrate)
        n += take(enc, "bitrate", rateFrom(enc, src->videoParam(number, "vBitrate")));
    if (m_flags & Aspect)
        n += take(enc, "frameAspect", src->videoParam(number, "frameAspect"));
    return n;
}

int KxFormatMatcher::matchAudio(KxDecodePipe* src, int number, KxCodec* enc)
{
    if (!src || !enc || number < 0 || number >= src->nrStreams(KX_STREAM_AUDIO))
        return -1;
    int n = 0;
    // Brings numbers to integer form for the encoder; a parameter the source does not give stays
    // invalid, and take() skips it.
    auto asInt = [](const Any& v) { return v.isNumber() ? Any(v.asInt()) : Any(); };
    if (m_flags & Channels)
        n += take(enc, "channels", asInt(src->audioParam(number, "channels")));
    if (m_flags & Samplerate)
        n += take(enc, "samplerate", asInt(src->audioParam(number, "samplerate")));
    if (m_flags & AudioBitrate)
        n += take(enc, "bitrate", rateFrom(enc, src->audioParam(number, "aBitrate")));
    if (m_flags & BitsPerSample)
        n += take(enc, "bitsPerSample", asInt(src->audioParam(number, "bitsPerSample")));
    return n;
}
