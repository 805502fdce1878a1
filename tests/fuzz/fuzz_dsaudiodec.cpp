// The MPEG audio decoder filter in a graph of test source, filter and test sink: the input
// chooses the connection type (MPEG audio of every form the filter takes, DVD LPCM, AC-3
// when its library lies in bin/), then hands the stream over in samples of sizes it
// chooses (LPCM and AC-3 in PES packets or bare, MPEG-1 system packets), with time stamps
// and discontinuities, between ends of stream and flushes (see kx_fuzz_decoders.h). Every
// delivered sample holds whole sample frames of its output format.

#include <dlfcn.h>

#include <cstring>

#include "audiodec.h"
#include "ds_graph.h"
#include "kx_fuzz_decoders.h"

namespace {

using kxdstest::Graph;
using kxfuzz::Controls;

enum class Input { Mpeg,
                   Lpcm,
                   Ac3 };

CMediaType waveType(const GUID& major, const GUID& subtype, WORD tag, WORD channels, DWORD rate, ULONG size, WORD layer)
{
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    BYTE* p = mt.AllocFormatBuffer(size);
    MPEG1WAVEFORMAT f{};
    f.wfx.wFormatTag = tag;
    f.wfx.nChannels = channels;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.wBitsPerSample = 16;
    f.wfx.nBlockAlign = static_cast<WORD>(2 * channels);
    f.wfx.nAvgBytesPerSec = rate * 2 * channels;
    f.fwHeadLayer = layer;
    std::memcpy(p, &f, std::min<size_t>(size, sizeof f));
    return mt;
}

CMediaType inputType(Controls& c, Input& kind)
{
    const WORD channels = static_cast<WORD>(c.range(1, 6));
    static const DWORD rates[] = {44100, 48000, 32000, 22050, 24000, 16000, 96000, 8000};
    const DWORD rate = rates[c.pick(8)];
    kind = Input::Mpeg;
    switch (c.pick(7)) {
    case 1: return kxdstest::streamType(MEDIASUBTYPE_MPEG1Audio);
    case 2: return waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet, WAVE_FORMAT_MPEG, channels, rate, 40, 2);
    case 3: return waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, WAVE_FORMAT_MPEG, channels, rate, 18, 0);
    case 4: return waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, channels, rate, 40, 1);
    case 5:
        kind = Input::Lpcm;
        return waveType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, std::min<WORD>(channels, 2), rate, 18, 0);
    case 6:
        kind = Input::Ac3;
        return waveType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_DOLBY_AC3, channels, rate, 18, 0);
    default:
        return waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, channels, rate, 40, 2);
    }
}

// A piece of the stream in a packet: a PES packet of private stream 1 (LPCM or AC-3, with
// its private header) or an MPEG-1 system packet.
std::vector<BYTE> packet(Controls& c, Input kind, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> p;
    if (kind == Input::Mpeg) {
        p = {0, 0, 1, 0xC0, 0, 0};
        if (c.flag())
            p.insert(p.end(), {0x21, 0x00, 0x01, 0x00, 0x01});
        else
            p.push_back(0x0F);
    } else {
        p = {0, 0, 1, 0xBD, 0, 0, 0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
        if (kind == Input::Lpcm)
            p.insert(p.end(), {0xA0, 0x01, 0x00, 0x04, 0x00, 0x01, 0x80});
        else
            p.insert(p.end(), {0x80, 0x01, 0x00, 0x01});
    }
    p.insert(p.end(), payload.begin(), payload.end());
    const size_t length = std::min<size_t>(p.size() - 6, 0xFFFF);
    p[4] = static_cast<BYTE>(length >> 8);
    p[5] = static_cast<BYTE>(length & 0xFF);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The filter loads the AC-3 library when it is made and unloads it when it goes: held
    // loaded here, the library's coverage counters stay where the fuzzer reads them.
    static void* const ac3 = dlopen(KX_TEST_BIN_DIR "/libkxdddec.so", RTLD_NOW | RTLD_LOCAL);
    (void)ac3;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Controls c(data, size);
    Input kind = Input::Mpeg;
    const CMediaType input = inputType(c, kind);
    const bool packets = (kind != Input::Mpeg || input.subtype == MEDIASUBTYPE_MPEG1Packet) && !c.flag();

    CMpegAudioDecoder::SetLibraryFolder(KX_TEST_BIN_DIR);
    HRESULT hr = S_OK;
    auto* filter = static_cast<CMpegAudioDecoder*>(static_cast<CUnknown*>(CMpegAudioDecoder::CreateInstance(nullptr, &hr)));
    if (!filter)
        return 0;
    filter->NonDelegatingAddRef();
    Graph<CMpegAudioDecoder> g(filter, input, GUID_NULL, 1 << 16);
    g.sink->keepSamples = false;
    // The output format as the sink sees it: the connection's, then each attached type.
    int channels = 0, blockAlign = 0;
    g.sink->onSample = [&](const CTestSink::Received& r) {
        if (r.type && r.type->cbFormat >= sizeof(WAVEFORMATEX)) {
            const auto* w = reinterpret_cast<const WAVEFORMATEX*>(r.type->pbFormat);
            channels = w->nChannels;
            blockAlign = w->nBlockAlign;
        }
        if (channels < 1 || channels > 2 || blockAlign != 2 * channels || r.data.size() % static_cast<size_t>(blockAlign))
            __builtin_trap();
    };
    if (FAILED(g.connectInput()) || FAILED(g.connectOutput()))
        return 0;
    {
        const CMediaType out = g.sink->connectionType();
        const auto* w = reinterpret_cast<const WAVEFORMATEX*>(out.pbFormat);
        channels = w->nChannels;
        blockAlign = w->nBlockAlign;
    }
    if (FAILED(g.graph->Run()))
        return 0;

    bool first = true;
    for (int step = 0; step < 2000 && !c.done(); ++step) {
        switch (c.pick(6)) {
        case 0:
        case 1:
        case 2: {
            std::vector<BYTE> bytes = c.stream();
            if (packets)
                bytes = packet(c, kind, bytes);
            CTestSource::Sample s;
            s.data = bytes.data();
            s.size = bytes.size();
            const auto flags = c.integral<uint8_t>();
            s.sync = first || (flags & 1);
            s.discontinuity = flags & 2;
            if (s.sync || (flags & 4))
                s.start = first ? 0 : c.time();
            first = false;
            g.source->push(s);
            break;
        }
        case 3:
            g.source->endOfStream();
            break;
        case 4:
            g.source->beginFlush();
            g.source->endFlush();
            break;
        default:
            g.graph->Stop();
            g.graph->Run();
            break;
        }
    }
    g.source->endOfStream();
    g.graph->Stop();
    return 0;
}
