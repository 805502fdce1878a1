/*
 * Builds media types with or without an MPEG sequence header and wires a decoder between a test
 * source and a test sink. A caller takes the header from an elementary stream, packs it into a
 * type and gives that type to Graph together with a new filter. The input side is connected first,
 * then the output, then the graph runs; start() does the three in this order. Filter pointers stay
 * usable only as long as the Graph object lives.
 */
#pragma once
// Media types of MPEG video streams and a graph of test source, decoder filter and test
// sink: shared by the filter tests and the filters' fuzz targets (no test framework here).

#include <cstring>
#include <vector>

#include "testsink.h"
#include "testsource.h"

namespace kxdstest {

// The sequence header (with its extension) at the start of an elementary stream.
inline std::vector<BYTE> sequenceHeaderOf(const std::vector<BYTE>& es)
{
    // Starts at 4 to step over the stream's own first start code, then stops at the first group
    // (B8) or picture (00) start code. Without one the result is empty.
    for (size_t i = 4; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] == 0xB8 || es[i + 3] == 0x00))
            return std::vector<BYTE>(es.begin(), es.begin() + static_cast<long>(i));
    return {};
}

inline CMediaType mpeg2Type(const std::vector<BYTE>& seq, LONG w = 0, LONG h = 0, REFERENCE_TIME avg = 0)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    BYTE* p = mt.AllocFormatBuffer(static_cast<ULONG>(kMpeg2SeqHeaderOffset + seq.size()));
    MPEG2VIDEOINFO info{};
    info.hdr.rcSource = RECT{0, 0, w, h};
    info.hdr.AvgTimePerFrame = avg;
    info.hdr.bmiHeader.biWidth = w;
    info.hdr.bmiHeader.biHeight = h;
    info.cbSequenceHeader = static_cast<DWORD>(seq.size());
    // Only the fixed part up to the offset is copied; the sequence header follows right there,
    // with its length in cbSequenceHeader.
    std::memcpy(p, &info, kMpeg2SeqHeaderOffset);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!seq.empty())
        std::memcpy(p + kMpeg2SeqHeaderOffset, seq.data(), seq.size());
    return mt;
}

inline CMediaType mpeg1Type(const std::vector<BYTE>& seq, const GUID& subtype = MEDIASUBTYPE_MPEG1Payload)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_MPEGVideo);
    BYTE* p = mt.AllocFormatBuffer(static_cast<ULONG>(kMpeg1SeqHeaderOffset + seq.size()));
    MPEG1VIDEOINFO info{};
    info.cbSequenceHeader = static_cast<DWORD>(seq.size());
    std::memcpy(p, &info, kMpeg1SeqHeaderOffset);
    if (!seq.empty())
        std::memcpy(p + kMpeg1SeqHeaderOffset, seq.data(), seq.size());
    return mt;
}

inline CMediaType streamType(const GUID& subtype)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Stream);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

// Source → filter → sink in a test graph. The graph owns the filters.
template <class Filter>
struct Graph {
    CTestGraph* graph = kxNewRef<CTestGraph>();
    CTestSource* source = nullptr;
    Filter* filter = nullptr;
    CTestSink* sink = nullptr;

    // Takes over the caller's one reference to f.
    Graph(Filter* f, const CMediaType& input, REFCLSID sourceClsid = GUID_NULL, LONG sourceBuffer = 65536)
        : filter(f)
    {
        source = kxNewRef<CTestSource>(input, sourceClsid, sourceBuffer);
        sink = kxNewRef<CTestSink>();
        graph->AddFilter(source, u"source");
        graph->AddFilter(static_cast<IBaseFilter*>(filter), u"decoder");
        graph->AddFilter(sink, u"sink");
        // The graph holds its own references after AddFilter, so these are dropped and releasing
        // the graph frees the filters.
        source->Release();
        static_cast<IBaseFilter*>(filter)->Release();
        sink->Release();
    }
    ~Graph() { graph->Release(); }
    IPin* in() { return filter->GetPin(0); }
    IPin* out() { return filter->GetPin(1); }
    HRESULT connectInput() { return graph->ConnectDirect(source->pin(), in(), &source->type); }
    // A null type leaves the choice of format to the two pins.
    HRESULT connectOutput(const AM_MEDIA_TYPE* mt = nullptr) { return graph->ConnectDirect(out(), sink->pin(), mt); }
    // Connects both sides and runs the graph; the first failure.
    HRESULT start()
    {
        HRESULT hr = connectInput();
        if (SUCCEEDED(hr))
            hr = connectOutput();
        if (SUCCEEDED(hr))
            hr = graph->Run();
        return hr;
    }
    std::vector<CTestGraph::Event> eventsOf(long code) const
    {
        std::vector<CTestGraph::Event> out;
        for (const auto& e : graph->events())
            if (e.code == code)
                out.push_back(e);
        return out;
    }
};

} // namespace kxdstest
