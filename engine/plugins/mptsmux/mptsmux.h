#pragma once
// MptsMux: the multi-program MPEG-2 transport-stream multiplexer ("mptsmux") over the
// kx_mux_mp2 library.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kx_mux_mp2.h"
#include "kxblocks/mp2muxer_settings.h"
#include "kxplugcore/muxer.h"

// Position text of the plug-in's assertion reports.
#define MPTS_STR2(x) #x
#define MPTS_STR(x) MPTS_STR2(x)
#define MPTS_ASSERT_FAIL(msg) kxAssertFail("mptsmux(" MPTS_STR(__LINE__) ")", msg)

namespace mpts {

// Transport-stream multiplex types the muxer works with: those of MPEG_KIND_TRANSPORT
// (mplexTypeKind) but MPEG_MICROMV, MPEG_DVHS and MPEG_HD_DVD, which it writes as MPEG_TS.
bool isTsMuxType(int type);
// Multiplex type of an engine profile code.
int profileToMuxType(int profile);
// Multiplex type chosen for a requested type under a profile (always a TS type).
int selectMuxType(int requested, int profile);
// Estimated multiplexed size of `n` payload bytes under the settings, held at the limits of
// an int.
int correctEstimate(const mp2muxer_set_struct& s, int n);
// 1 when the type and profile allow several programs.
int programsSupportedFor(int type, int profile);

// Table of the settings / extension block fields for the engine's settings mapper.
const ParamSpec* settingsTable();
const ParamSpec* extSettingsTable();

// A library input reading one buffer stream with packet times turned to 90 kHz.
struct InputAdapter {
    KxBufStream* bs = nullptr;
    KxRatio timeBase{0, 1};
    bool swap16 = false;         // little-endian 16-bit PCM handed on big-endian
    int skipHeader = 0;          // DVD-style PCM: bytes of the per-packet header dropped
    std::vector<uint8_t> buffer; // data of the last swapped packet
    KxInHandle handle{};
};

} // namespace mpts

class MptsMux : public BaseMuxer, public KxIProgramSetup {
public:
    MptsMux();
    ~MptsMux() override;

    int init() override;
    int setParam(const char* name, const Any& value) override;
    void getParam(const char* name, Any& value) override;
    using KxCodec::getParam;
    int open() override;
    int close() override;
    int process() override;
    void* getInterface(int id) override;
    int store(AnyDict& dict) override;
    int restore(const AnyDict& dict) override;
    int attachOutStream(KxBufStream* out) override;
    int detachOutStream() override;
    KxBufStream* addStream(int type, const AnyDict& params) override;
    void removeStreams(int typeMask) override;
    void removeStream(int type, int index) override;
    int muxElementaryStreams(KxFileMuxConfig& config, KxBufStream& out) override;
    void getStreamParams(int type, int index, AnyDict& out) override;
    int setStreamParam(int type, int index, const char* name, const Any& value) override;
    AnyVector videoCodecs() const override;
    AnyVector audioCodecs() const override;

    // KxIProgramSetup
    int nrPrograms() override;
    int addProgram(ProgramInfo* info) override;
    void removeProgram(int index) override;
    int setProgram(int index, const ProgramInfo* info) override;
    void program(int index, ProgramInfo* out) override;
    void addToProgram(int program, int type, int index) override;
    void programStreams(int program, AnyVector& out) override;

    // PID bookkeeping (also used by the tests through the parameters).
    void pidRangeInfo(AnyDict& dict, int muxType);
    void usedPidInfo(AnyDict& dict);
    int nextStreamPid(int type);
    int nextProgramPid();
    void setUseDefaultPids(int v);

private:
    // 0 when the "settings" / "settingsExt" block fits, else < 0 with the fault set.
    int checkBlock(const char* name, const void* block, size_t size);
    int checkBlock(const char* name, const Any& value);
    std::vector<KxBufStream*>& list(int type);
    void readDbgOptions();
    double streamDelayMs(int type, int index) const;
    int setupSingleProgram();
    int setupPrograms();
    int _muxerAddVideoStream(KxBufStream* bs, bool inProgram, double delay);
    int _muxerAddAudioStream(KxBufStream* bs, bool inProgram, double delay);
    int _muxerAddSubpicStream(KxBufStream* bs, bool inProgram);
    std::string audioRefusal() const;
    // Why the multiplexer library refused the last stream or program it was given.
    std::string libraryRefusal() const;
    // 0 when stream `index` of `type` has a PID the output can carry; with PIDs chosen in the
    // settings (not the defaults) of a type that names PIDs, 0 is none: the library would
    // put the stream on a PID of its own choice. Otherwise the error is set.
    int checkStreamPid(int type, int index);
    int addToLibrary(KxBufStream* bs, kxmp2_stream_rec& rec);
    void openCleanup();
    AnyDict maxStreams() const;
    AnyVector programInfo();

    mp2muxer_set_struct m_settings{};
    mp2muxer_ext_struct m_ext{};
    kxmp2_mux* m_muxHandle = nullptr;
    int m_muxType = MPEG_TS;
    int m_profile = 0x100000a;
    int m_useDefaultPIDs = 1;
    int m_sleepOnClose = 0;
    int m_bsGlobalLock = 0;
    int m_bsLog = 0;
    AnyVector m_videoDelays;
    AnyVector m_audioDelays;
    // Library side of the run: the output handle and one input per added stream.
    KxOutHandle m_outHandle{};
    std::vector<std::unique_ptr<mpts::InputAdapter>> m_inputs;
    std::vector<std::unique_ptr<kxmp2_pcm_desc>> m_pcm;
    std::string m_audioRefusal; // why the audio check refused the last audio stream
};
