#pragma once
// The encode pipe ("encpipe", module type 5): one output file with its multiplexer and
// one encoder per output stream.
//
// Streams are kept in pipe order: every video stream, then every audio stream, then every
// subtitle stream; a stream is addressed by type (1, 2, 4) and number within its type, and
// the multiplexer's stream lists use the same numbers. The writing path:
//
//     pipe->setParam("filename", "out.mpg");   // or open("out.mpg")
//     pipe->open();                             // encoders first, then the output file
//     pipe->writeFrame(1, 0, &picture);         // per stream, any order
//     pipe->writeFrame(2, 0, &samples);
//     pipe->close();                            // drains the encoders, finishes the file
//
// Parameters: "filename" (text), "extension" (read: the multiplexer's file extension
// without the dot, following multiplexer and type), "twoPass" (0/1; a multiplexer set-up
// whose video encoder cannot run two passes refuses 1 with KxParamException), "pass"
// (1/2 during two-pass runs), "type" (write: the video profile, handed to the video encoder
// and the multiplexer), "pal" (write), "availableCodecs" (read: {"vcodecs", "acodecs",
// "muxers"}, the encoders the current multiplexer can carry and every multiplexer; also
// "scodecs" when it carries subtitle streams, see KxMuxer::subtitleCodecs),
// "estimateSecKb" (read: expected output kB per second), "enableSetSize" (read: 1 when
// the output picture size may be set), "profile" (read: the profile last applied, 0 when
// none), "muxerName", "videoName", "audioName" (read: module names of the multiplexer and
// the first video and audio encoders; invalid when absent).

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kxplugcore/codec.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/outputfiles.h"

class KxFrame;
class KxPcm;
class KxPreset;

// The video norm asked of applyProfile / applyPreset / setBuiltinPreset.
constexpr int KX_MODE_PAL = 1;
constexpr int KX_MODE_NTSC = 2;

class KXCORE_API KxEncodePipe : public KxCodec {
public:
    // A new, initialised pipe with the default multiplexer and no streams (caller owns it).
    static KxEncodePipe* create();

    KxEncodePipe();
    ~KxEncodePipe() override;

    int init() override;

    // ---- multiplexer
    // Switches the multiplexer by module name; streams whose encoder the new multiplexer
    // cannot carry get its first suitable encoder. 0 ok, < 0 with errorDesc().
    int setMuxer(const char* name);
    KxMuxer* muxer() const { return m_muxer; }

    // ---- streams
    // Streams of the types in the mask (0 or 255: all).
    int nrStreams(int typeMask = 255) const;
    // > 0: a stream of the type may be added; 0: no more; < 0: the type is not supported.
    int canAddStreams(int type) const;
    // Adds a stream with the named encoder (null: the multiplexer's first suitable one);
    // returns its number within its type, or < 0.
    int addStream(int type, const char* codec = nullptr, const AnyDict& params = AnyDict());
    int removeStream(int type, int number);
    void removeStreams(int typeMask = 255);
    // Replaces the encoder of a stream by a new one of the named module; `params` are set on
    // it. 0 ok, < 0 with errorDesc().
    int setCodec(int type, int number, const char* codec, const AnyDict& params = AnyDict());
    KxEncoder* encoder(int type, int number) const;
    KxCodec* videoEncoder(int n) const { return encoder(KX_STREAM_VIDEO, n); }
    KxCodec* audioEncoder(int n) const { return encoder(KX_STREAM_AUDIO, n); }
    // Pipe order helpers: the stream at pipe index i, and the pipe index of (type, number).
    int streamType(int pipeIndex) const;
    int streamNumber(int pipeIndex) const;
    int pipeIndex(int type, int number) const;
    // Per-stream multiplexer parameters ("PID", "program_PID").
    int setStreamParam(int type, int number, const char* name, const Any& value);
    void getStreamParams(int type, int number, AnyDict& out);
    // The multiplexer's program set-up, or null when it carries a single program.
    KxIProgramSetup* programs() const;
    // Leaves a video or audio stream out of the next open() (a stream that nothing feeds):
    // its encoder is not opened, the multiplexer writes nothing of it (no track, no file),
    // and writeFrame() on it does nothing. close() and a failed open() take every stream in
    // again. 0 ok, -1 for a stream the pipe does not have.
    int setLeftOut(int type, int number, bool out);
    bool leftOut(int type, int number) const;

    // ---- profiles and presets
    // Applies a built-in profile code (mode: KX_MODE_PAL, KX_MODE_NTSC, or 0 / -1: the
    // pipe's current "pal" choice, so that the GUI's (profile, 0) changes no norm): multiplexer, one
    // video and (most profiles) one audio stream with their encoders and types. 0 ok; -1
    // with errorDesc() for an unknown code, a module that is not loaded or one that refuses
    // (the pipe is left as it was then).
    int applyProfile(int profile, int mode = 0);
    // True when the code is one of the built-in profiles.
    static bool isBuiltinProfile(int profile);
    // Applies the built-in preset at `index` of kxPresetMgr()'s built-in list. 0 ok.
    int setBuiltinPreset(int index, int mode = 0);
    // Applies a preset (built-in: its profile; user or extended: its stored state). mode as
    // for applyProfile; flags reserved. 0 ok; non-zero when the preset is invalid (a module
    // is missing) or the pipe refused, with errorDesc().
    int applyPreset(const KxPreset& preset, int mode = 0, int flags = 0);

    // ---- writing
    int open() override;
    int open(const Any& filename);
    // Encodes a picture (type 1) or audio samples as an audio frame (type 2) of a stream;
    // null ends that stream. 0 ok.
    int writeFrame(int type, int number, const KxFrame* frame);
    // Interleaved PCM samples for audio stream `number` (null ends the stream).
    int writeSamples(int number, const KxPcm* pcm);
    int close() override;

    // Files are written under temporary names beside their targets (KxOutputStage). A
    // close() that succeeded renames them into place, a failed open or close removes them;
    // with hold set, close() leaves that to commitOutput() / discardOutput().
    void setHoldOutput(bool hold) { m_holdOutput = hold; }
    // `stopped`: see KxOutputStage::commit.
    int commitOutput(const std::function<bool()>& stopped = {});
    void discardOutput();
    // Of the files held (after close()): how many audio and video streams have a frame a
    // decoder reads; -1 when that cannot be told (a device or FIFO was written).
    int outputStreamsWithFrames(int enough = INT_MAX) const;
    // A file written in place (its folder takes no new file) has lost its earlier content
    // (also once the held files were discarded, until the next open).
    bool outputReplacedInPlace() const;

    // State: "name", "muxer" (its state), "streams" (one entry per stream in pipe order:
    // {"type", "encoder" state, "stream" multiplexer parameters}), "filename", "twoPass".
    int store(AnyDict& state) override;
    int restore(const AnyDict& state) override;

protected:
    bool onGetParam(const char* name, Any& value) override;
    bool onSetParam(const char* name, const Any& value, int& rc) override;

private:
    struct Stream {
        int type = 1;
        KxEncoder* enc = nullptr; // owned (null for subtitle streams)
        bool leftOut = false;     // setLeftOut()
    };
    int indexOf(int type, int number) const;
    KxEncoder* newEncoder(const char* name);
    std::string defaultCodec(int type) const;
    AnyVector carried(int type) const;
    void failCleanup();
    void takeEveryStreamIn(); // undoes setLeftOut()
    int restoreProgramOf(int type, int number, const AnyDict& streamParams, bool programsStored);

    KxMuxer* m_muxer = nullptr;
    std::vector<Stream> m_streams;
    KxBufStream* m_output = nullptr;
    std::unique_ptr<KxOutputStage> m_stage;
    KxTempFolder m_passDir; // two-pass statistics
    bool m_holdOutput = false;
    bool m_discardedInPlace = false; // a file written in place was left incomplete
    std::string m_filename;
    int m_twoPass = 0;
    int m_pass = 0;
    int m_type = -1;
    int m_profile = 0;
    int m_pal = 1;
    bool m_opened = false;
};
