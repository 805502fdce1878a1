// The MPEG-1/2 video decoder library on its own: the input is an elementary stream handed
// over in pieces of sizes the input chooses, between requests the input chooses too
// (output descriptions and picture copies into buffers of their exact size, times, resets,
// looks for a sequence header, picture information). Control values are read from the end
// of the input, stream bytes from its front (see kx_fuzz_decoders.h).

#include <deque>
#include <vector>

#include "kx_fuzz_decoders.h"
#include "kxmpgvdec.h"

namespace {

using kxfuzz::Controls;

// An output description of a fourcc and size the input chooses, over `buffer` (resized to
// hold exactly the picture as the filter lays it out).
KxVideoOutput describe(Controls& c, kxfuzz::GuardedBuffer& buffer)
{
    static const uint32_t fourccs[] = {
        kxfuzz::fourcc("YV12"), kxfuzz::fourcc("I420"), kxfuzz::fourcc("YUY2"), kxfuzz::fourcc("YuYv"),
        kxfuzz::fourcc("UYVY"), kxfuzz::fourcc("BGR3"), kxfuzz::fourcc("R565"), kxfuzz::fourcc("R555"),
        kxfuzz::fourcc("BGR4"), kxfuzz::fourcc("R32C"), kxfuzz::fourcc("BGRA"), kxfuzz::fourcc("none")};
    KxVideoOutput out{};
    out.fourcc = fourccs[c.pick(sizeof fourccs / sizeof fourccs[0])];
    // 16 x 16 when the controls have run out.
    out.width = 16 + c.range(0, 112) - c.range(0, 15);
    out.height = 16 + c.range(0, 112) - c.range(0, 15);
    kxfuzz::layOut(out, buffer, c.flag());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Controls c(data, size);
    KxMpgVDecoder* d = kxmpgvdec_create();
    if (!d)
        return 0;
    d->fn->request(d, c.flag() ? KXV_OPT_DISPLAY_ORDER : 0, KXV_OPTIONS, nullptr, 0);
    d->fn->request(d, 0, KXV_RESET, nullptr, 0);
    // The buffers handed with an output description live until the decoder is gone; none
    // is ever written past.
    std::deque<kxfuzz::GuardedBuffer> outputs;
    kxfuzz::GuardedBuffer copy;
    auto checkGuards = [&] {
        if (!copy.intact())
            __builtin_trap();
        for (const auto& b : outputs)
            if (!b.intact())
                __builtin_trap();
    };
    for (int step = 0; step < 4000 && !c.done(); ++step) {
        switch (c.pick(10)) {
        case 0: {
            // The next piece; a picture it makes ready is looked at and, unless the input
            // says not to, copied out as the filter does in display order.
            const std::vector<uint8_t> bytes = c.stream();
            const int taken = d->fn->copybytes(d, bytes.data(), static_cast<int>(bytes.size()));
            if (taken < 0 || static_cast<size_t>(taken) > bytes.size())
                __builtin_trap();
            const auto state = static_cast<uint32_t>(d->fn->request(d, 0, KXV_PARSE_STATE2, nullptr, 0));
            if (state & KXV_PS_SEQUENCE) {
                KxSequenceInfo seq;
                d->fn->request(d, 0, KXV_SEQ_INFO, &seq, sizeof seq);
                if (!c.flag())
                    d->fn->request(d, 0, KXV_BEGIN, nullptr, 0);
            }
            if (state & KXV_PS_PICTURE) {
                uint8_t info[KXV_PICINFO_SIZE];
                d->fn->request(d, 0, KXV_PIC_INFO, info, sizeof info);
                int64_t t = 0;
                d->fn->request(d, 0, KXV_PIC_TIME, &t, sizeof t);
                if (!c.flag()) {
                    KxVideoOutput out = describe(c, copy);
                    const uint32_t half = c.flag() ? KXV_HALF : 0;
                    d->fn->request(d, half, KXV_COPY, &out, sizeof out);
                }
            }
            break;
        }
        case 1: {
            // At most 256 buffers (of up to 64 KB) for the pictures to come; then none.
            KxVideoOutput out{};
            if (outputs.size() < 256) {
                outputs.emplace_back();
                out = describe(c, outputs.back());
            }
            const int skip = c.range(0, 3);
            d->fn->request(d, skip, KXV_OUTPUT, &out, sizeof out);
            break;
        }
        case 2: {
            KxVideoOutput out = describe(c, copy);
            const uint32_t half = c.flag() ? KXV_HALF : 0;
            d->fn->request(d, half, KXV_COPY, &out, sizeof out);
            break;
        }
        case 3: {
            int64_t t = c.time();
            d->fn->request(d, 0, KXV_TIME, &t, sizeof t);
            break;
        }
        case 4: {
            uint8_t info[KXV_PICINFO_SIZE];
            d->fn->request(d, 0, KXV_PIC_INFO_SHORT, info, KXV_PICINFO_SHORT_SIZE);
            d->fn->request(d, 0, KXV_PARSE_STATE, nullptr, 0);
            break;
        }
        case 5:
            d->fn->copybytes(d, nullptr, 0); // the end of the data: drains
            break;
        case 6: {
            static const uint8_t none = 0;
            d->fn->copybytes(d, &none, 0); // nothing yet
            break;
        }
        case 7:
            d->fn->request(d, 0, KXV_RESET, nullptr, 0);
            break;
        case 8:
            d->fn->request(d, 0, KXV_SEQ_ONLY, nullptr, 0);
            break;
        default:
            d->fn->request(d, 0, KXV_BEGIN, nullptr, 0);
            break;
        }
        checkGuards();
    }
    for (int i = 0; i < 64; ++i)
        d->fn->copybytes(d, nullptr, 0);
    checkGuards();
    d->fn->done(d, 1);
    d->fn->release(d);
    return 0;
}
