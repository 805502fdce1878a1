#pragma once
// A sink (renderer) filter with one input pin "In". It accepts the chosen subtypes (all
// when none are chosen), proposes chosen types in order, hands out its own allocator
// (optionally granting fewer buffers than asked, or smaller ones once the running
// connection changed its type, recording every request), can answer
// IMixerPinConfig, sends Quality messages upstream, accepts a new type on the running
// connection, and records every sample (bytes, times, flags, attached type).

#include <functional>
#include <optional>

#include "testgraph.h"

class CTestSink : public CBaseFilter {
public:
    CTestSink();
    ~CTestSink() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* pin();

    struct Received {
        std::vector<BYTE> data;
        std::optional<REFERENCE_TIME> start, stop;
        bool sync = false, discontinuity = false;
        DWORD typeSpecificFlags = 0;
        std::optional<CMediaType> type; // attached to the sample
    };
    // Sends a Quality message to the upstream output pin; its result.
    HRESULT sendQuality(QualityMessageType type, REFERENCE_TIME late);

    // Configuration (before connecting).
    std::vector<GUID> acceptSubtypes;
    std::vector<CMediaType> offerTypes;
    bool mixerPinConfig = false;
    LONG maxBuffers = 0; // 0: grant what is asked
    // > 0: an allocator set up again after a new type on the running connection grants
    // buffers of at most this many bytes.
    LONG maxBytesAfterTypeChange = 0;
    bool refuseReconnect = false;
    // Invoked for every sample, on the streaming thread (may be empty).
    std::function<void(const Received&)> onSample;
    // false: samples are handed to onSample only, not kept in samples().
    bool keepSamples = true;

    // Records.
    std::vector<Received> samples() const;
    std::vector<ALLOCATOR_PROPERTIES> allocatorRequests() const;
    std::vector<CMediaType> dynamicTypes() const; // types received on a running connection
    int endOfStreams() const;
    CMediaType connectionType();

private:
    class InPin;
    class SinkAllocator;
    friend class InPin;
    friend class SinkAllocator;
    mutable std::mutex m_mutex;
    CCritSec m_lock;
    InPin* m_pin = nullptr;
    std::vector<Received> m_samples;
    std::vector<ALLOCATOR_PROPERTIES> m_requests;
    std::vector<CMediaType> m_dynamic;
    int m_eos = 0;
};
