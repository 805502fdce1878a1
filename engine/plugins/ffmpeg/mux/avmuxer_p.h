// The pieces the multiplexers over libavformat share: the writer of one output file, the
// multiplexer base and the classes a remux of elementary files goes by.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "kxblocks/mp2muxer_settings.h"
#include "kxblocks/mp4mux_settings.h"
#include "kxplugcore/avptr.h"
#include "kxplugcore/muxer.h"

namespace kxff {

class LpcmPackFixer;
class TsPacer;

inline bool is(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// One AVFormatContext writing either through a KxOutHandle or to files it opens itself
// (avwriter.cpp).
class AvWriter {
public:
    AvWriter();
    ~AvWriter();

    // `why`: the output's own reason when it could not be created.
    int open(const char* format, KxOutHandle* out, const std::string& path, std::string& err,
             const std::string& why = std::string());

    AVStream* addStream(const KxStreamFormat& f, int id);

    // A stream with the parameters of `src` (a stream of an input read whole), its packets
    // given in the time base of `src`.
    AVStream* copyStream(const AVStream* src, int id);

    int writeHeader(AVDictionary** opts, std::string& err);

    int write(int streamIndex, const KxPacket& p, std::string& err);

    // A packet of the stream `pkt->stream_index`, its times in the time base the stream
    // was added with.
    int writeAv(AVPacket* pkt, std::string& err);

    // 0, or -1 with the reason in `why`.
    int finish(std::string& why);

    void abort();

    AVFormatContext* ctx() const { return m_fmt.get(); }

    // Delays a stream's times by `ms` milliseconds (the multiplexer's video and audio
    // delays); set after addStream.
    void setDelay(int streamIndex, int64_t ms);
    // Program streams: the stream's first time stamp comes `ms` milliseconds after the
    // first system clock reference. The start delay ("preload") the header is given is the
    // least time from that reference to the first decoding: where a stream would be decoded
    // sooner, every stream goes later by as much. Set after addStream, before the header.
    void setFirstTime(int streamIndex, int64_t ms);
    // Bytes written after the format's own end (a program end code).
    void setTrailer(std::vector<uint8_t> bytes) { m_trailer = std::move(bytes); }
    // Transport streams: the longest time between two PCRs and between two sections of a
    // table, in ms, that the packets keep on their way out, the constant rate whose bytes
    // are the clock (0: a variable rate) and the one several programs share (see TsPacer).
    void setTsLimits(int pcrMs, int tableMs, int64_t constantBps, int64_t sharedBps = 0);

    // Lets the format read back its own output (MP4 fast start moves the index in front of
    // the media data when it ends). FFmpeg re-opens the output by its name for that; the
    // name is not where the bytes are (a temporary file, the file a link names), so a read
    // of the output is served from `source`, the stream that writes it. Other files a
    // format opens go to FFmpeg's own opener.
    void readBackFrom(KxBufStream* source);

    // A format that opens its own files (numbered pictures) opens each through the output
    // stage `stage` (the KxOutputStage* the output stream carries), as every output file is
    // written: under a temporary name, put into place when the run has succeeded, none of
    // the program's own files. Call after open(), before the header.
    void writeFilesThrough(const Any& stage);

private:
    // One file a format opened through writeFilesThrough().
    struct OwnFile {
        std::unique_ptr<KxBufStream> stream;
        KxOutHandle handle{};
        KxAvIoContext io;
    };

    struct ReadBack {
        KxBufStream* source;
        int64_t pos;
        int* failed; // the writer's m_readBackError: the first read that failed
    };

    static int ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** opts);

    static int ioClose2(AVFormatContext* s, AVIOContext* pb);

    static int readPacket(void* opaque, uint8_t* buf, int size);

    static int64_t seekRead(void* opaque, int64_t offset, int whence);

    // The LPCM track (sub-stream 0-7) libavformat gives the stream `streamIndex` of a
    // program stream.
    int lpcmTrack(int streamIndex) const;
    // Writes a DVD program stream's packet, an LPCM one as packets of one frame each.
    int writeLpcmFrames(AVPacket* pkt);

    // setFirstTime: moves the packet of the stream `streamIndex` (times in the stream's
    // time base) to its place.
    void placeFirstTime(int streamIndex, AVPacket* pkt);
    // setFirstTime: a stream's first packet decodes at `firstDts` (µs); the format's start
    // delay follows the least of them.
    void startAtFirstDecoding(int64_t firstDts);

    struct FirstTime {
        int64_t ms = -1;    // the first time stamp's distance from the first clock reference
        bool seen = false;  // the stream's first packet has come
        int64_t offset = 0; // added to its times, in the stream's time base
    };

    KxBufStream* m_source = nullptr; // readBackFrom()
    Any m_fileStage;                 // writeFilesThrough()
    std::vector<std::unique_ptr<OwnFile>> m_files;
    std::string m_fileError; // why a file of writeFilesThrough() could not be opened
    int m_readBackError = 0; // errno of the first read back that failed
    int (*m_defaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;
    int (*m_defaultClose2)(AVFormatContext*, AVIOContext*) = nullptr;
    KxOutHandle m_handle{};
    std::unique_ptr<LpcmPackFixer> m_lpcm; // between m_handle and the output (DVD)
    std::unique_ptr<TsPacer> m_pacer;      // between m_handle and the output (transport streams)
    KxAvIoContext m_io;                    // our own I/O through m_handle (formats that write a file)
    KxAvOutputContext m_fmt;
    bool m_header = false;
    std::vector<AVRational> m_timeBases;
    std::vector<int64_t> m_delays;       // ms, by stream index
    std::vector<FirstTime> m_firstTimes; // by stream index
    int64_t m_preload = -1;              // µs, the start delay given the format (-1: none yet)
    int64_t m_leastFirstDts = 0;         // µs, the least first decode time of the streams placed
    int64_t m_leastStart = 0;            // µs, the start delay the header was given
    std::vector<uint8_t> m_trailer;
};

// The base of the multiplexers over libavformat (avmuxer.cpp).
class AvMuxer : public BaseMuxer {
public:
    int init() override;

    int open() override;

    int close() override;

    KxBufStream* addStream(int type, const AnyDict& params) override;

protected:
    virtual void declareBlocks() = 0;
    virtual bool globalHeader() const { return false; }
    virtual int openWriters(std::string& err) = 0;
    virtual int closeWriters(bool abort) = 0;
    virtual bool useDefaultPids() const { return true; }
    virtual int nextStreamPid() { return 0; }

    std::string m_closeWhy; // closeWriters(false): why the output could not be finished

    // (type, index) -> (writer, stream index)
    struct Slot {
        int type, index;
        AvWriter* writer;
        int st;
    };
    std::vector<Slot> m_map;

    int writePacket(int type, int index, KxBufStream*, const KxPacket& pkt) override;

    // Adds every enabled stream with a format to one writer.
    int addAllStreams(AvWriter& w, std::string& err, bool withPids);
};

// The MPEG program-stream and transport-stream multiplexer (mpegmux.cpp).
//
// The transport-stream variant carries several programs (KxIProgramSetup, interface 17):
// each stream belongs to the program whose PID equals its "program_PID"; there is always at
// least one program (number 1, PID 1000 to begin with). Programs without streams are not
// written. FFmpeg numbers the PMT PIDs of the programs it writes upwards from one start PID,
// so the PIDs of the written programs must be consecutive; other PIDs are refused at open()
// rather than written differently.
class AvRemuxWriter;

class MpegMux : public AvMuxer, public KxIProgramSetup {
    friend class AvRemuxWriter; // a remux of elementary files goes by the same settings
public:
    ~MpegMux() override;
    explicit MpegMux(bool ts);

    // ---- programs (KxIProgramSetup)
    void* getInterface(int id) override;

    int nrPrograms() override { return static_cast<int>(m_programs.size()); }

    int addProgram(ProgramInfo* info) override;

    // The last program stays. Streams of a removed program move to the first program that
    // is left: the encode pipe owns their encoders, so the streams themselves stay.
    void removeProgram(int index) override;

    int setProgram(int index, const ProgramInfo* info) override;

    void program(int index, ProgramInfo* out) override;

    void addToProgram(int prog, int type, int index) override;

    void programStreams(int prog, AnyVector& out) override;

    int setStreamParam(int type, int index, const char* n, const Any& v) override;

    KxBufStream* addStream(int type, const AnyDict& params) override;

    int store(AnyDict& state) override;

    int restore(const AnyDict& state) override;

    int programPidOf(int type, int index);
    int programIndexOfPid(int pid) const;
    // The program a stream belongs to; -1 when its "program_PID" names none.
    int programOf(int type, int index) { return programIndexOfPid(programPidOf(type, index)); }

    int nextProgramPid();

    static constexpr int kFfmpegStartPid = 0x100;
    static constexpr int kFirstProgramNumber = 1;
    static constexpr int kFirstProgramPid = 1000;

protected:
    void declareBlocks() override;

    AnyVector videoCodecs() const override;
    AnyVector audioCodecs() const override;

    bool useDefaultPids() const override { return !m_ts || value("useDefaultPIDs").asInt() != 0; }

    // Stream PIDs in use (> 0), and with `programs` the program PIDs too.
    AnyVector usedPids(bool programs = true);

    int nextStreamPid() override;

    // A block handed in with a number outside the range the settings dialog and the
    // multiplexer library take is refused naming the field and its range, and the muxer
    // keeps the block it had.
    int checkBlock(const char* n, const Any& v);

    bool onSetParam(const char* n, const Any& v, int& rc) override;

    bool onGetParam(const char* n, Any& v) override;

    const char* formatName() const;

    // The programs that carry enabled streams, by PID, and the check that FFmpeg can give
    // them exactly those PMT PIDs. Called before the output file exists.
    int writtenPrograms(std::vector<ProgramInfo>& out, std::string& err);

    int openWriters(std::string& err) override;

    // The format a remux of elementary files writes with these settings; null with the
    // reason in `err` for a block of a program stream whose type is no program-stream type.
    const char* remuxFormat(std::string& err) const;

    // The options of the writer's header and the block's fields of its streams (`streams`:
    // index and type of each), for a transcode and a remux alike.
    void headerOptions(AvWriter& w, const std::vector<std::pair<int, int>>& streams, AVDictionary** out);
    // The constant rate several programs of the writer's streams share (bit/s).
    int64_t sharedRate(AVFormatContext* fmt) const;
    // Program streams: the least time from the first clock reference to the first
    // decoding (ms).
    int64_t leastStartMs(AVFormatContext* fmt, const AVDictionary* opts) const;

    int closeWriters(bool abort) override;

    // The settings block's fields that FFmpeg's MPEG multiplexers take (the others are
    // named by "unappliedFields"): the sector (packet) size, the start delay and the
    // program end code of program streams, and the video and audio delays of both kinds
    // (the tables' repeat limit of transport streams is set with their other options).
    void applyBlockFields(AvWriter& w, const std::vector<std::pair<int, int>>& streams, AVDictionary** opts);

    // Block fields the FFmpeg multiplexers cannot write: the settings dialog shows them
    // disabled.
    AnyVector unappliedFields() const;

private:
    bool m_ts;
    mp2muxer_set_struct m_s;
    mp2muxer_ext_struct m_ext;
    AvWriter m_w;
};

// The MP4 multiplexer (mp4mux.cpp).
class Mp4Mux : public AvMuxer {
    friend class AvRemuxWriter; // a remux of elementary files goes by the same settings
public:
    ~Mp4Mux() override;
    Mp4Mux();

protected:
    void declareBlocks() override;
    bool globalHeader() const override { return true; }
    AnyVector videoCodecs() const override;
    AnyVector audioCodecs() const override { return {"aacaenc", "mpegaenc", "ddproaenc", "ddplusproaenc"}; }

    bool onSetParam(const char* n, const Any& v, int& rc) override;
    bool onGetParam(const char* n, Any& v) override;

    int openWriters(std::string& err) override;

    // The title and the atom order, for a transcode and a remux into `out` (written at
    // `path`) alike: 0, or -1 with the reason in `err`.
    int headerOptions(AvWriter& w, KxBufStream* out, const std::string& path, AVDictionary** opts, std::string& err);

    int closeWriters(bool abort) override;

private:
    mp4mux_set_struct m_s;
    std::string m_title;
    AvWriter m_w;
};

} // namespace kxff
