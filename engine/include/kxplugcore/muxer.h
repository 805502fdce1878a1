#pragma once
// Encoders, multiplexers and the buffer streams between them.
//
// The data path of an encode run:
//
//   frames --> KxEncoder --(KxBufStream: time-stamped packets)--> KxMuxer --> output KxBufStream
//
// * An encoder (KxEncoder) turns frames into packets and puts them into the buffer stream
//   attached to it (attachOutStream). Before its first packet it describes the stream in
//   the buffer stream's format (KxStreamFormat: codec, time base, picture or audio format,
//   codec header bytes).
// * A multiplexer (KxMuxer) owns one buffer stream per elementary stream (addStream). It
//   reads each input through a plain C handle (KxInHandle, from KxBufStream::inBitstream):
//   read a packet (data / would block / end) and register a notify called when data or the
//   end arrives. It writes the multiplexed result through a plain C output handle
//   (KxOutHandle, from the output buffer stream's outBitstream), which writes and seeks in
//   the output file.
// * KxMuxer::process() pumps the inputs: it hands packets to writePacket() in decode-time
//   order across the inputs until an enabled input would block (returns 0) or every enabled
//   input has ended (returns 1). A multiplexer that reads its inputs itself (an outside
//   multiplexer library driven by the handles) overrides process().
//
// Packet times are in units of the stream's time base (KxStreamFormat::timeBase); KX_NOPTS
// marks a missing time. All buffer-stream operations are thread-safe: an encoder may put
// packets from one thread while the multiplexer reads on another.

#include <cstdio>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/avptr.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/kxdefs.h"
#include "kxplugcore/kxtypes.h"
#include "kxio/iohandles.h"

struct AVPacket;
class KxFrame;
class KxBufStream;
class KxFileMuxConfig;
class KxOutputStage;

// The plain C handles (KxPacket, KxInHandle, KxOutHandle) live in kxio/iohandles.h, which
// outside libraries include without the engine.

// ---------------------------------------------------------------------------------------

// Format of an elementary stream as the encoder produces it.
struct KXCORE_API KxStreamFormat {
    int type = 0;               // 1 video, 2 audio, 4 subpicture
    std::string codec;          // FFmpeg codec name: "mpeg2video", "h264", "mp2", "ac3", ...
    KxRatio timeBase{1, 90000}; // unit of the packet times
    // Video.
    int width = 0;
    int height = 0;
    KxRatio sampleAspect{1, 1};
    KxFramerate framerate;
    int fieldOrder = 0; // KxFramerate::FieldOrder
    int pixFmt = -1;    // FFmpeg pixel format of raw video
    // Audio.
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0; // raw / PCM streams
    int frameSize = 0;     // samples per coded frame (0: variable)
    int sampleFmt = -1;    // FFmpeg sample format of PCM
    // Rates.
    int64_t bitrate = 0; // average (constant) bit/s
    int64_t maxBitrate = 0;
    int64_t bufferSize = 0; // VBV / decoder buffer, bits
    int profile = -99;      // FFmpeg profile (-99: unknown)
    int level = -99;
    std::vector<uint8_t> extradata; // codec header bytes (global header)
};

// Per-stream buffer between an encoder and a multiplexer (or, as output, the file the
// multiplexer writes).
class KXCORE_API KxBufStream {
public:
    KxBufStream();
    virtual ~KxBufStream();
    KxBufStream(const KxBufStream&) = delete;
    KxBufStream& operator=(const KxBufStream&) = delete;

    // Parameters: "type" (1, 2, 4), "filename" (output streams), "globalHeader" (1: the
    // multiplexer wants codec headers out of band, in the format's extradata), "stream"
    // (dictionary of per-stream multiplexer parameters: "PID", "program_PID"); anything else
    // is kept. The queue is unbounded. 0 = ok.
    virtual int init(const AnyDict& params);
    Any param(const char* name) const;
    void setParam(const char* name, const Any& value);
    int type() const;

    bool enabled() const;
    void setEnabled(bool on);
    // Drops queued packets and the end mark (the format stays).
    virtual void reset();

    // The encoder that feeds this stream (null: none).
    void setAtachee(KxCodec* encoder);
    KxCodec* atachee() const;

    // Format, set by the encoder before its first packet.
    void setFormat(const KxStreamFormat& f);
    KxStreamFormat format() const;
    bool hasFormat() const;

    // Producer side. putPacket copies the data; putAVPacket takes over the packet's
    // reference (the packet is left blank). Both return 0, or -1 after end().
    int putPacket(const KxPacket& p);
    int putAVPacket(AVPacket* p);
    // No more packets will come.
    void end();
    bool ended() const;
    // Packets queued and not read yet.
    int queued() const;

    // Consumer side: next packet (see KxReadResult); the packet's data stays valid until
    // the next read.
    int read(KxPacket* out);
    // Peeks at the decode time (in seconds) of the next packet; false when none is queued.
    bool peekTime(double& seconds) const;
    KxInHandle inBitstream();
    void setNotify(KxNotifyFn fn, void* ctx);

    // Output side: opens (create != 0) the file named by "filename" (through the output
    // stage of "stage", when set) and returns its handle; a handle with null functions when
    // the file cannot be created, and a null seek function when the output cannot seek (a
    // FIFO). closeOutput() closes it.
    KxOutHandle outBitstream(int create);
    void closeOutput();
    // Closes the output after an open that failed: a file this stream made itself (not
    // through an output stage) and wrote nothing into is removed again.
    void abandonOutput();
    bool outputOpen() const;
    int64_t bytesWritten() const;
    // Reads back up to `size` bytes of what was written, from `offset` on, for a multiplexer
    // that rearranges its file when it ends (an MP4 index moved to the front). Called on the
    // writing thread; what was written before is flushed first. The count read (0 at the
    // end), or the system's error number negated (-EBADF: the output cannot be read back).
    int readBack(int64_t offset, uint8_t* data, int size);
    // Why the output could not be created, written or closed: the system's reason of the
    // first failure since the last outBitstream(); "" while nothing failed.
    std::string outputError() const;

private:
    static int cRead(void* opaque, KxPacket* out);
    static int cSetNotify(void* opaque, KxNotifyFn fn, void* ctx);
    static int cWrite(void* opaque, const uint8_t* data, int size);
    static int64_t cSeek(void* opaque, int64_t offset, int whence);
    int noteWriteError(int e); // keeps the first reason; returns e

    mutable std::mutex m_lock;
    AnyDict m_params;
    bool m_enabled = true;
    KxCodec* m_atachee = nullptr;
    KxStreamFormat m_format;
    bool m_hasFormat = false;
    std::deque<KxAvPacket> m_queue;
    KxAvPacket m_current; // last packet handed to the reader
    bool m_end = false;
    KxNotifyFn m_notify = nullptr;
    void* m_notifyCtx = nullptr;
    // Output file.
    std::FILE* m_file = nullptr;
    std::string m_path;
    int64_t m_written = 0;
    KxOutputStage* m_stage = nullptr; // the stage that opened m_file, or null
    bool m_begun = false;             // the first byte was written
    bool m_seekable = true;
    std::string m_error;
};

// A buffer stream that logs its traffic to the debug log when its "log" parameter is 1.
class KXCORE_API KxBufFifoDbg : public KxBufStream {
public:
    explicit KxBufFifoDbg(KxCodec* owner);
    int init(const AnyDict& params) override;
    KxCodec* owner() const { return m_owner; }

private:
    KxCodec* m_owner;
};

// Interfaces an encoder offers through getInterface.
enum KxInterfaceId {
    KX_INTERFACE_MUXER = 10,         // KxMuxer
    KX_INTERFACE_PROGRAM_SETUP = 17, // KxIProgramSetup
};

// An encoder: frames in, packets out into the attached buffer stream.
class KXCORE_API KxEncoder : public KxCodec {
public:
    KxEncoder();
    ~KxEncoder() override;

    // The interface of a KxInterfaceId; null when not offered.
    virtual void* getInterface(int id);

    virtual int attachOutStream(KxBufStream* out);
    virtual int detachOutStream();
    KxBufStream* outStream() const { return m_out; }

    // Encodes one frame (video picture or audio samples as an audio KxFrame); null ends the
    // stream (drains the encoder and ends the buffer stream). 0 = ok.
    virtual int writeFrame(const KxFrame* frame);
    // Number of frames (video) or samples (audio) taken so far.
    int64_t framesIn() const { return m_framesIn; }

protected:
    KxBufStream* m_out = nullptr;
    int64_t m_framesIn = 0;
};

// Record of one program of a multi-program multiplex.
struct ProgramInfo {
    int32_t number = 0;
    int32_t pid = 0;
    int32_t reserved = 0;
};

// Program set-up of a multiplexer that carries several programs
// (KX_INTERFACE_PROGRAM_SETUP).
class KXCORE_API KxIProgramSetup {
public:
    virtual ~KxIProgramSetup();
    virtual int nrPrograms() = 0;
    // Adds a program (null or PID 0: the multiplexer chooses number and PID and writes them
    // back); returns its index.
    virtual int addProgram(ProgramInfo* info) = 0;
    virtual void removeProgram(int index) = 0;
    virtual int setProgram(int index, const ProgramInfo* info) = 0;
    virtual void program(int index, ProgramInfo* out) = 0;
    virtual void addToProgram(int program, int type, int index) = 0;
    // Pair(type, index) of every stream of the program.
    virtual void programStreams(int program, AnyVector& out) = 0;
};

class KxFileMuxConfig;

// A multiplexer: one buffer stream per elementary stream, one output buffer stream.
class KXCORE_API KxMuxer : public KxEncoder {
public:
    KxMuxer();
    ~KxMuxer() override;

    void* getInterface(int id) override;

    // Streams. addStream creates and owns a buffer stream of the type (1, 2, 4); the
    // dictionary "stream" of params, when present, is applied with setStreamParams.
    virtual KxBufStream* addStream(int type, const AnyDict& params) = 0;
    virtual void removeStreams(int typeMask) = 0;
    virtual void removeStream(int type, int index) = 0;
    virtual int nrStreams(int typeMask) = 0;
    virtual KxBufStream* stream(int type, int index) = 0;
    // Writes what is still buffered (end of run).
    virtual int flush();
    // Multiplexes finished elementary-stream files into `out` (0 ok); not supported: -1.
    virtual int muxElementaryStreams(KxFileMuxConfig& config, KxBufStream& out);
    virtual int setStreamParams(int type, int index, const AnyDict& params);
    virtual void getStreamParams(int type, int index, AnyDict& out);
    virtual int setStreamParam(int type, int index, const char* name, const Any& value);
    virtual void getStreamParam(int type, int index, const char* name, Any& value);

    // Pumps the inputs (see the top of this file): 0 = an input would block, 1 = every
    // enabled input ended and was written, < 0 error.
    virtual int process();

    // Encoder names this multiplexer can carry ("videoCodecs" / "audioCodecs" parameters).
    virtual AnyVector videoCodecs() const { return {}; }
    virtual AnyVector audioCodecs() const { return {}; }
    // Subtitle (subpicture) encoder names ("subtitleCodecs"); empty: no subtitle streams.
    virtual AnyVector subtitleCodecs() const { return {}; }

protected:
    // Called by process() with the next packet of stream (type, index) in decode order.
    virtual int writePacket(int type, int index, KxBufStream* bs, const KxPacket& pkt);
    bool onGetParam(const char* name, Any& value) override;
};

// A multiplexer with per-type stream lists (video, audio, subpicture) and a program list.
class KXCORE_API BaseMuxer : public KxMuxer {
public:
    BaseMuxer();
    ~BaseMuxer() override;

    KxBufStream* addStream(int type, const AnyDict& params) override;
    void removeStreams(int typeMask) override;
    void removeStream(int type, int index) override;
    int nrStreams(int typeMask) override;
    KxBufStream* stream(int type, int index) override;
    int setStreamParam(int type, int index, const char* name, const Any& value) override;
    void getStreamParam(int type, int index, const char* name, Any& value) override;
    void getStreamParams(int type, int index, AnyDict& out) override;

protected:
    // The list of a type (another type reports a broken invariant and means video).
    std::vector<KxBufStream*>& streams(int type);
    std::vector<KxBufStream*> m_video, m_audio, m_subpic;
    std::vector<ProgramInfo> m_programs;
};

// One finished elementary-stream file to multiplex.
struct KXCORE_API KxElementaryStream {
    int type = 1; // 1 video, 2 audio
    Any name;     // file name
    int value1 = 0;
    int value2 = 0;
    int videoValue = 0;
    int pid = 0; // 0: the multiplexer's default PID
    int delayMs = 0;
    Any text; // what a list shows for the stream
};

class KXCORE_API KxFileMuxConfig {
public:
    std::vector<KxElementaryStream> streams;
    Any filename;       // the output file
    AnyDict muxerState; // the multiplexer's stored state (its "name" is the module)

    void addStream(const KxElementaryStream& s) { streams.push_back(s); }
    void setMuxerState(const AnyDict& state) { muxerState = state; }
    void setFilename(const Any& name) { filename = name; }

    // Set by the runner of a remux: called with 0..1000 as the work goes on; a false
    // answer asks the multiplexer to stop (it then returns 1).
    bool (*progress)(void* ctx, int permille) = nullptr;
    void* progressCtx = nullptr;
};

// Multiplexers whose file multiplexing lives outside their own class register it here by
// module name; KxMuxer::muxElementaryStreams hands over to it.
typedef int (*KxElementaryMuxFn)(KxMuxer* muxer, KxFileMuxConfig& config, KxBufStream& out);
KXCORE_API void kxRegisterElementaryMux(const char* muxerName, KxElementaryMuxFn fn);
KXCORE_API KxElementaryMuxFn kxElementaryMux(const char* muxerName);
