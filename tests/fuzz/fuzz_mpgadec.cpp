// The MPEG audio decoder library, and the AC-3 library when it lies in bin/, on their own:
// a stream handed over in pieces of sizes the input chooses, into output buffers of sizes
// it chooses (also smaller than a frame, or odd), between probes, starts and resets. What
// the decoder says it wrote must fit the buffer and be whole sample frames of the format
// it reports.

#include <dlfcn.h>

#include <string>
#include <vector>

#include "kx_fuzz_decoders.h"
#include "kxaudiodec.h"

namespace {

KxDDOpenFn ac3Open()
{
    static const KxDDOpenFn open = [] {
        void* lib = dlopen((std::string(KX_TEST_BIN_DIR) + "/libkxdddec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<KxDDOpenFn>(dlsym(lib, "open_DDin_Audio_stream")) : nullptr;
    }();
    return open;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kxfuzz::Controls c(data, size);
    const bool ac3 = c.flag() && ac3Open();
    KxAudioDecoder* d = ac3 ? ac3Open()(0, 0, 0) : kxmpgadec_create();
    if (!d)
        return 0;
    std::vector<uint8_t> buffer;
    int begins = 0;
    for (int step = 0; step < 4000 && !c.done(); ++step) {
        switch (c.pick(4)) {
        case 0: {
            // One output buffer (as the filter hands them by default, or of any size, also
            // smaller than a frame or odd), filled from the next piece or from what waits.
            size_t room = 18432;
            switch (c.pick(3)) {
            case 1: room = static_cast<size_t>(c.range(0, 64)); break;
            case 2: room = static_cast<size_t>(c.range(0, 40000)); break;
            default: break;
            }
            buffer.assign(room, 0);
            KxAudioBuffer out{buffer.data(), static_cast<intptr_t>(room)};
            d->fn->request(d, 0, KXA_OUTPUT, &out, sizeof out);
            const std::vector<uint8_t> bytes = c.flag() ? std::vector<uint8_t>() : c.stream();
            static const uint8_t none = 0;
            const int taken = d->fn->copybytes(d, bytes.empty() ? &none : bytes.data(), static_cast<int>(bytes.size()));
            const intptr_t written = d->fn->request(d, 0, KXA_WRITTEN, nullptr, 0);
            KxAudioFormat f{};
            const bool known = d->fn->request(d, 0, KXA_FORMAT, &f, sizeof f) == 0;
            if (taken < 0 || static_cast<size_t>(taken) > bytes.size() || written < 0 ||
                static_cast<size_t>(written) > room)
                __builtin_trap();
            if (written > 0 && (!known || f.channels < 1 || f.channels > 2 || f.sampleRate <= 0 ||
                                written % (2 * f.channels) != 0))
                __builtin_trap();
            break;
        }
        case 1: {
            // A probe: the stream information when a frame header was found.
            d->fn->request(d, 0, KXA_PROBE, nullptr, 0);
            const std::vector<uint8_t> bytes = c.stream();
            d->fn->copybytes(d, bytes.data(), static_cast<int>(bytes.size()));
            KxAudioInfo info;
            if (d->fn->request(d, 0, KXA_PARSE_STATE, nullptr, 0) & KXA_PS_FRAME)
                d->fn->request(d, 0, KXA_INFO, &info, sizeof info);
            break;
        }
        case 2:
            // A start makes a new codec context (the AC-3 one is large): a few per input.
            if (++begins <= 8)
                d->fn->request(d, 0, KXA_BEGIN, nullptr, 0);
            break;
        default:
            d->fn->request(d, 0, KXA_RESET, nullptr, 0);
            break;
        }
    }
    d->fn->done(d, 1);
    d->fn->release(d);
    return 0;
}
