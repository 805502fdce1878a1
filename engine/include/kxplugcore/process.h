#pragma once
// Processing pipes ("vprocess", "aprocess"): a chain of filters that a frame passes in
// order, and helpers around filter descriptions.

#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/frame.h"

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

    // Gamma correction of an import module: its "gammaCorrection" attribute when set
    // (a number), else 1.0. `flags` selects the colour path; 0x02020001 is the preview's.
    static double getGammaCorrection(const char* moduleName, int flags);
};
