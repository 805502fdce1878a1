// Bitrates for a wanted output size.

#include <algorithm>
#include <cmath>

#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"

namespace {

// The encoder's rate limits: a pair range {min, max} or a list of rates.
void limits(KxCodec* enc, int& lo, int& hi)
{
    // 0 means "no limit known"; targetBitrate tests for it before it clamps.
    lo = 0;
    hi = 0;
    const Any r = enc->getParam("bitrateRange");
    if (r.type() != Any::Vector)
        return;
    for (const Any& e : r.asVector()) {
        // An entry is either the range itself or a dictionary that holds it under "range".
        const AnyDict* d = e.type() == Any::Dict ? &e.asDict() : nullptr;
        const Any& range = d ? d->get("range") : e;
        auto consider = [&](const Any& v) {
            if (v.type() == Any::Pair) {
                // Several entries merge into the widest span: {32000, 192000} and {64000, 320000}
                // give 32000 to 320000.
                lo = lo == 0 ? v.asPair().first : std::min(lo, v.asPair().first);
                hi = std::max(hi, v.asPair().second);
            } else if (v.isNumber() && v.asInt() > 0) {
                lo = lo == 0 ? v.asInt() : std::min(lo, v.asInt());
                hi = std::max(hi, v.asInt());
            }
        };
        if (range.type() == Any::Vector)
            for (const Any& x : range.asVector())
                consider(x);
        else
            consider(range);
    }
}

int currentRate(KxCodec* enc)
{
    const Any b = enc->getParam("bitrate");
    if (b.type() != Any::Bitrate)
        return 0;
    // A bitrate without a target falls back to its peak, so it still has a weight when rates are
    // shared out.
    return b.asBitrate().target > 0 ? b.asBitrate().target : b.asBitrate().max;
}

KxBitrate withTarget(KxCodec* enc, int bps)
{
    const Any cur = enc->getParam("bitrate");
    KxBitrate b = cur.type() == Any::Bitrate ? cur.asBitrate() : KxBitrate();
    // Other modes are switched to Constant, where the peak below equals the target.
    if (b.mode != KxBitrate::Constant && b.mode != KxBitrate::Variable)
        b.mode = KxBitrate::Constant;
    b.target = bps;
    // Variable mode gets a quarter of headroom: a target of 4000000 needs a max of at least
    // 5000000, and a higher existing max stays.
    if (b.mode == KxBitrate::Variable)
        b.max = std::max(b.max, bps + bps / 4);
    else
        b.max = bps;
    return b;
}

} // namespace

// Fills one bitrate per stream, in stream order, with an empty one where an encoder is missing, so
// indexes match the pipe's. The encoders themselves are not changed.
bool KxUtil::targetBitrate(KxEncodePipe* pipe, int wantedBps, AnyVector& video, AnyVector& audio)
{
    video.clear();
    audio.clear();
    if (!pipe || wantedBps <= 0)
        return false;
    const int nv = pipe->nrStreams(KX_STREAM_VIDEO);
    const int na = pipe->nrStreams(KX_STREAM_AUDIO);
    // Audio keeps its rate.
    int64_t audioTotal = 0;
    for (int i = 0; i < na; ++i) {
        KxCodec* a = pipe->audioEncoder(i);
        const int r = a ? currentRate(a) : 0;
        audioTotal += r;
        audio.append(a ? Any(withTarget(a, r)) : Any(KxBitrate()));
    }
    int64_t left = wantedBps - audioTotal;
    int64_t achieved = audioTotal;
    if (nv > 0) {
        std::vector<int> weight(nv, 1);
        int64_t wsum = 0;
        for (int i = 0; i < nv; ++i) {
            KxCodec* v = pipe->videoEncoder(i);
            // The minimum of 1 keeps wsum above zero for the division below, even when no encoder
            // reports a rate.
            weight[i] = std::max(1, v ? currentRate(v) : 1);
            wsum += weight[i];
        }
        for (int i = 0; i < nv; ++i) {
            KxCodec* v = pipe->videoEncoder(i);
            if (!v) {
                video.append(Any(KxBitrate()));
                continue;
            }
            // Video shares what audio leaves, by current rate: 5000000 wanted less 200000 audio is
            // 4800000, which weights of 3000000 and 1000000 split into 3600000 and 1200000. The
            // product needs 64 bits.
            int64_t share = left > 0 ? left * weight[i] / wsum : 0;
            int lo = 0, hi = 0;
            limits(v, lo, hi);
            // What clamping adds or cuts is not spread over the other streams; `achieved` records
            // the difference for the final test.
            if (lo > 0)
                share = std::max<int64_t>(share, lo);
            if (hi > 0)
                share = std::min<int64_t>(share, hi);
            share = std::max<int64_t>(share, 1000);
            achieved += share;
            video.append(Any(withTarget(v, static_cast<int>(share))));
        }
    } else if (na > 0 && audioTotal > 0) {
        // Audio only: the audio streams share the wanted rate.
        audio.clear();
        // The sum starts again because it already held the old audio rates. For 300000 wanted,
        // rates of 128000 and 64000 become 200000 and 100000.
        achieved = 0;
        for (int i = 0; i < na; ++i) {
            KxCodec* a = pipe->audioEncoder(i);
            const int share = static_cast<int>(int64_t(wantedBps) * (a ? currentRate(a) : 0) / audioTotal);
            achieved += share;
            audio.append(a ? Any(withTarget(a, share)) : Any(KxBitrate()));
        }
    }
    // True when the sum is within about ten percent of the wish: for 5000000, roughly 4545455 to
    // 5500000. The lists are filled either way.
    return achieved > 0 && achieved <= wantedBps * 1.1 && achieved * 1.1 >= wantedBps;
}
