// The MPEG video decoder filter in a graph of test source, filter and test sink: the input
// chooses the connection type (with the stream's own sequence header or without one, MPEG-1
// system packets), the filter's options and what the sink takes, then hands the stream over
// in samples of sizes it chooses, with time stamps, discontinuities and attached types,
// between ends of stream, flushes and quality messages (see kx_fuzz_decoders.h).

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ds_graph.h"
#include "kx_fuzz_decoders.h"
#include "videodec.h"

namespace {

using kxdstest::Graph;
using kxfuzz::Controls;

CMediaType inputType(Controls& c, const std::vector<BYTE>& seq)
{
    switch (c.pick(6)) {
    case 1: return kxdstest::streamType(MEDIASUBTYPE_MPEG1Video);
    case 2: return kxdstest::mpeg2Type({}, c.range(-16, 2000), c.range(-16, 2000), c.range(0, 2000000));
    case 3: return kxdstest::mpeg1Type(seq);
    case 4: return kxdstest::mpeg1Type(seq, MEDIASUBTYPE_MPEG1Packet);
    case 5: return kxdstest::streamType(MEDIASUBTYPE_MPEG2_VIDEO);
    default: return kxdstest::mpeg2Type(seq);
    }
}

// Wraps a piece of the stream in an MPEG-1 system packet (with a time stamp field or not).
std::vector<BYTE> packet(Controls& c, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> p = {0, 0, 1, 0xE0, 0, 0};
    for (int n = c.range(0, 2); n > 0; --n)
        p.push_back(0xFF);
    if (c.flag())
        p.insert(p.end(), {0x21, 0x00, 0x01, 0x00, 0x01});
    else
        p.push_back(0x0F);
    p.insert(p.end(), payload.begin(), payload.end());
    const size_t length = std::min<size_t>(p.size() - 6, 0xFFFF);
    p[4] = static_cast<BYTE>(length >> 8);
    p[5] = static_cast<BYTE>(length & 0xFF);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The filter keeps its settings in the per-user store: a folder of this process's own,
    // in memory where there is such a file system (the store syncs every value it writes,
    // and the filter writes its settings back every time it goes).
    static const std::string folder = [] {
        std::string tmpl = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/kxfuzz-ds-XXXXXX" : "/tmp/kxfuzz-ds-XXXXXX";
        const char* d = mkdtemp(tmpl.data());
        return std::string(d ? d : "/tmp");
    }();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        if (folder != "/tmp")
            std::filesystem::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Controls c(data, size);
    const std::vector<BYTE> whole(c.wholeStream(), c.wholeStream() + c.wholeStreamSize());
    const CMediaType input = inputType(c, kxdstest::sequenceHeaderOf(whole));
    const bool packets = input.subtype == MEDIASUBTYPE_MPEG1Packet && !c.flag();

    HRESULT hr = S_OK;
    auto* filter = static_cast<CMpegVideoDecoder*>(static_cast<CUnknown*>(CMpegVideoDecoder::CreateInstance(nullptr, &hr)));
    if (!filter)
        return 0;
    filter->NonDelegatingAddRef();
    Graph<CMpegVideoDecoder> g(filter, input, GUID_NULL, 1 << 16);
    // Options: ShowErrorFrames, ForceFrameOutput, DecrementStopTime, SkipBFrames,
    // SkipPFrames, DecodeHalfSize, UseClampFormats, ForceOverlayMixer, AllowReordering,
    // ExportInterlaced.
    const auto options = c.integral<uint16_t>();
    const DWORD keys[] = {48, 49, 50, 80, 81, 96, 112, 16, 32, 65};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i)
        if (options & (1u << i))
            filter->SetOption(keys[i], keys[i] == 32 ? 0 : 1);
    static const GUID* subtypes[] = {&MEDIASUBTYPE_YV12, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_RGB24,
                                     &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB32};
    const size_t subtype = c.pick(8);
    if (subtype < 7)
        g.sink->acceptSubtypes = {*subtypes[subtype]};
    g.sink->mixerPinConfig = c.flag();
    g.sink->keepSamples = false;
    if (c.flag())
        g.sink->maxBytesAfterTypeChange = c.range(0, 1 << 20);
    if (FAILED(g.connectInput()) || FAILED(g.connectOutput()) || FAILED(g.graph->Run()))
        return 0;

    bool first = true;
    for (int step = 0; step < 2000 && !c.done(); ++step) {
        switch (c.pick(8)) {
        case 0:
        case 1:
        case 2: {
            std::vector<BYTE> bytes = c.stream();
            if (packets)
                bytes = packet(c, bytes);
            CTestSource::Sample s;
            s.data = bytes.data();
            s.size = bytes.size();
            const auto flags = c.integral<uint8_t>();
            s.sync = first || (flags & 1);
            s.discontinuity = flags & 2;
            if (s.sync || (flags & 4)) {
                s.start = first ? 0 : c.time();
                REFERENCE_TIME stop = 0;
                if ((flags & 8) && !__builtin_add_overflow(*s.start, c.range(-1, 1000000), &stop))
                    s.stop = stop;
            }
            CMediaType aspect;
            if (flags & 16) {
                aspect = kxdstest::mpeg2Type({});
                auto* v2 = reinterpret_cast<VIDEOINFOHEADER2*>(aspect.pbFormat);
                v2->dwPictAspectRatioX = static_cast<DWORD>(c.range(0, 300));
                v2->dwPictAspectRatioY = static_cast<DWORD>(c.range(0, 300));
                s.type = &aspect;
            }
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
        case 5:
            g.sink->sendQuality(c.flag() ? Famine : Flood, c.time());
            break;
        case 6:
            g.graph->Stop();
            g.graph->Run();
            break;
        default: {
            CTestSource::Sample s; // an empty sample
            s.discontinuity = c.flag();
            g.source->push(s);
            break;
        }
        }
    }
    g.source->endOfStream();
    g.graph->Stop();
    return 0;
}
