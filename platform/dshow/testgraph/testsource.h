#pragma once
// A source filter with one output pin "Out": it offers one chosen media type, reports a
// chosen class identifier, and pushes samples (payload, times, flags, attached type) to
// the connected input pin on the caller's thread.

#include <optional>

#include "testgraph.h"

class CTestSource : public CBaseFilter {
public:
    CTestSource(const CMediaType& type, REFCLSID clsid, LONG bufferSize = 65536);
    ~CTestSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    struct Sample {
        const BYTE* data = nullptr;
        size_t size = 0;
        std::optional<REFERENCE_TIME> start, stop;
        bool sync = false;
        bool discontinuity = false;
        const AM_MEDIA_TYPE* type = nullptr;
    };
    // Delivers one sample; the input pin's result.
    HRESULT push(const Sample& s);
    // Cuts `data` into samples of `chunk` bytes; the first is a sync point at time 0 (when
    // `firstTime`). Stops at the first failure and returns it.
    HRESULT pushAll(const std::vector<BYTE>& data, size_t chunk, bool firstTime = true);
    HRESULT endOfStream();
    HRESULT beginFlush();
    HRESULT endFlush();
    IPin* pin();
    CMediaType type;

private:
    class OutPin;
    CCritSec m_lock;
    OutPin* m_pin = nullptr;
    LONG m_bufferSize;
};
