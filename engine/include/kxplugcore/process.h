#pragma once
// Processing pipes ("vprocess", "aprocess"): a chain of filters that a frame passes in
// order, and helpers around filter descriptions.

#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/frame.h"

class KxMuxer;

class KXCORE_API KxProcessPipe : public KxCodec {
public:
    explicit KxProcessPipe(int kind);
    ~KxProcessPipe() override;

    int kind() const { return m_kind; }

    // Opens (closes) every filter of the chain.
    int open() override;
    int close() override;

    // The frame to process next (the pipe keeps its own reference); 0 when taken.
    virtual int pushFrame(const KxFrame* frame);
    // The last processed frame: owned by the pipe, valid until the next processing;
    // null when there is none.
    virtual KxFrame* outputFrame();
    // Drops frames in flight in the pipe and in each filter.
    virtual void resetPipe();
    // Takes the filter over (it must be a KxFilter of the pipe's kind, else it is
    // deleted and -1 returned); position -1 appends. Returns the index it got.
    virtual int insertFilter(KxCodec* filter, int position);
    // Runs the pushed frame through the chain (both arguments are reserved, pass 0).
    virtual int processFrame(int flags, int reserved);
    // Deletes every filter of the chain.
    virtual void clearFilters();
    // The first inserted filter of that module name, or null.
    virtual KxCodec* filterByName(const char* moduleName);

    // Audio: pushes PCM and runs the chain at once; outputPcm gives what came out (owned
    // by the pipe, valid until the next processing). A null push drains the chain.
    int pushPcm(const KxPcm* pcm);
    KxPcm* outputPcm();

    int nrFilters() const { return static_cast<int>(m_filters.size()); }
    KxFilter* filter(int i) const;

private:
    int runVideo();

    int m_kind;
    std::vector<KxFilter*> m_filters;
    KxFrame m_input;
    bool m_hasInput = false;
    KxFrame m_output;
    bool m_hasOutput = false;
    KxPcm m_pcmOut;
    bool m_hasPcm = false;
};

class KXCORE_API KxProcessUtil {
public:
    KxProcessUtil() = delete;

    // True for a usable "paramSet" descriptor: an 8-bit "name", an int32 "type" 0..3, a
    // "guiControl" 1..6 when present, with a "range" {"min","max"} of the type for a
    // slider and an "allowed" vector for a drop-down. Otherwise false, with the reason
    // as text in *error (when given).
    static bool checkParamDesc(const AnyDict& desc, Any* error);

    // Gamma correction of an import module, from -1.0 to 1.0 with 0.0 meaning none: its
    // "gammaCorrection" attribute when that is a finite number (clamped to the range),
    // else 0.0 (this engine's decoders add no gamma shift of their own). `flags` selects
    // the colour path (PreviewColourPath for the preview's).
    static double getGammaCorrection(const char* moduleName, int flags);
    static constexpr int PreviewColourPath = 0x02020001;

    // Start-time corrections of a multiplexer's video and audio streams for a run whose
    // streams do not all begin at the same point (smart rendering: copied video starts at
    // a key picture, re-encoded audio at the cut). A stream's start is the "srStartTime"
    // parameter of its attached encoder, else that of its buffer stream (a MediaTime or a
    // number of seconds); streams that give none, disabled streams and values that are no
    // finite time take no part. Each stream's correction is its start minus the earliest
    // start, so the earliest stream gets 0 and later ones are delayed by the difference.
    // `out` is cleared; when there is something to correct it gets "video" and "audio":
    // vectors of MediaTime with one entry per stream of the type (by index, 0 for streams
    // without a start). With no muxer, fewer than two starts or all starts equal, `out`
    // stays empty.
    static void calculateSRAudioDelayCorrections(KxMuxer* muxer, AnyDict& out);
};
