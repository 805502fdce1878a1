#pragma once
// Decode pipes: an opened media file with its streams, made by KxDecFactory.
//
// A decode pipe demultiplexes one file and decodes the streams asked of it. Streams are
// addressed by type (1 video, 2 audio, 4 subtitle) and number within the type. One pipe
// may feed several readers of different streams (video 0 and audio 0 of one transcode);
// packets of a stream not being read are queued until that stream is read.
//
// Locking: a reader on another thread takes lockFrame() while it looks at currentFrame();
// the decoding thread swaps the new picture in under the same lock.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxtext.h" // KxText, formerly declared here

class KxDecodePipe;

// A text subtitle event.
struct KxSubtitleEvent {
    MediaTime start;
    MediaTime end;
    std::string text; // UTF-8, as the file marks it up
};

// What an opening reports to its callback.
struct KxFileOpenCbData {
    Any filename;        // the file being opened, as given
    std::string module;  // the import module at work ("" before one is chosen)
    double progress = 0; // 0..1 of the opening
    std::string error;   // fileOpenFinished with a negative result: the reason
};

// File-open progress; the first three slots of the batch callbacks. The engine calls
// fileOpenStarted once, fileOpenProgress with a rising fraction (0 at the start, 1 when
// the file is open), and fileOpenFinished once with 0 (opened) or -1 (failed). Every call
// comes from the opening thread; the results are not used.
class KXCORE_API KxFileOpenCb {
public:
    virtual int fileOpenStarted(KxFileOpenCbData& data) { return 0; }
    virtual int fileOpenFinished(int result, KxFileOpenCbData& data) { return 0; }
    virtual int fileOpenProgress(KxFileOpenCbData& data) { return 0; }
    virtual ~KxFileOpenCb();
};

class KXCORE_API KxDecodePipe : public KxCodec {
public:
    KxDecodePipe();
    ~KxDecodePipe() override;

    // Number of streams of a type (1, 2, 4; 255 = all).
    virtual int nrStreams(int type) const = 0;

    // Stream parameters: the decoder's own value, or the user's override of it. Besides
    // the stream's information: video "subpicOverlay" (number of a subpicture stream,
    // type 2, whose pictures are drawn into the decoded pictures; -1 none). Subtitle
    // streams carry "type" (1 text, 2 subpictures), "count", "first", "last" (times from
    // the start of the file) and "duration"; frame-counted text subtitles move with a
    // "framerate" override.
    // Video and audio streams of the general import module answer "leftOut": what their
    // decoder refused (damaged data, left out of what it gives) since it was last cleared,
    // a dictionary {"count", "listed" (those the user log named one by one), "from", "to"
    // (times in the file of the first and last, in seconds), "seconds" (how long it lasted
    // in all), "decoder", "stream" (the stream as the user log names it)}, or invalid when
    // nothing was refused. Setting it to an invalid Any clears it (each run does).
    virtual void getStreamParam(int type, int number, const char* name, Any& value) = 0;
    Any streamParam(int type, int number, const char* name)
    {
        Any v;
        getStreamParam(type, number, name, v);
        return v;
    }
    Any videoParam(int number, const char* name) { return streamParam(KX_STREAM_VIDEO, number, name); }
    Any audioParam(int number, const char* name) { return streamParam(KX_STREAM_AUDIO, number, name); }
    // Overrides a parameter; an invalid Any returns it to the decoder's own value.
    virtual int setStreamParam(int type, int number, const char* name, const Any& value) = 0;
    // Information dictionary of a stream ("video%d"/"audio%d" keys).
    virtual int getStreamInfo(int type, int number, AnyDict& info) = 0;
    AnyDict streamInfo(int type, int number)
    {
        AnyDict d;
        getStreamInfo(type, number, d);
        return d;
    }
    int streamInfo(int type, int number, AnyDict& info) { return getStreamInfo(type, number, info); }
    // Names of the parameters the user may override on that stream.
    virtual AnyVector settableStreamParams(int type, int number) = 0;

    virtual bool isStreamEnabled(int type, int number) const = 0;
    // Prepares a stream for reading. Returns 0 on FAILURE, non-zero on success.
    virtual int enableStream(int type, int number) = 0;

    // Video: frame count, decoding, seeking, the current frame.
    virtual int64_t nrFrames(int number) = 0;
    int frameCount(int number) { return static_cast<int>(nrFrames(number)); }
    // Decodes the next frame of video stream `number` into its current frame; 0 = decoded.
    virtual int decodeFrame(int number) = 0;
    // Makes frame `frame` the current frame of video stream `number`, exactly; 0 = done.
    virtual int seekFrame(int64_t frame, int number) = 0;
    // The current frame of video stream `number` (null before the first decode). Read it
    // under lockFrame().
    virtual KxFrame* currentFrame(int number) = 0;
    std::mutex& frameLock() { return m_frameLock; }

    // Sequential reading for the transcoder: the next frame of a stream in presentation
    // order (video pictures, audio samples as an audio frame). 0 = a frame, 1 = end of
    // stream, negative = error. Subtitle streams are not read this way: text subtitles
    // come through subtitleEvents() (the subtitle filter draws them); readFrame on a
    // subtitle stream fails with a text saying so.
    virtual int readFrame(int type, int number, KxFrame& out) = 0;
    // Text subtitles: every event of subtitle stream `number` in the stream's "encoding"
    // and "framerate" (empty for a stream that is not text).
    virtual std::vector<KxSubtitleEvent> subtitleEvents(int number) { return {}; }
    // Positions every enabled stream at `t` (video frame-exact: the next readFrame gives
    // the frame containing t; audio: the sample at t).
    virtual int seekTime(const MediaTime& t) = 0;

    // A new pipe on the same file with the same overrides (its own demuxer and decoders).
    virtual KxDecodePipe* clone() = 0;

    // The callback that hears of the opening (set by KxDecFactory around open(); null
    // otherwise). The data outlives the open() call it is set for.
    void setOpenCallback(KxFileOpenCb* cb, KxFileOpenCbData* data)
    {
        m_openCb = cb;
        m_openData = data;
    }

protected:
    // Reports the share of the opening done so far (0..1; kept rising).
    void reportOpenProgress(double fraction);

    std::mutex m_frameLock;

private:
    KxFileOpenCb* m_openCb = nullptr;
    KxFileOpenCbData* m_openData = nullptr;
};

// Import-module attributes the general module acts on when it opens a file:
// "joinMonoStreams" (1: mono audio streams of one sample rate and format become one
// stream, a channel each), "preferredSampleFormat" (0 as decoded, 3 16-bit, 7 24-bit in
// 32-bit samples), "removeIMXTopBlanking". "p2import" opens a P2 clip file with its
// essence files (and takes "joinMonoStreams" for the clip's audio files).
class KXCORE_API KxDecFactory {
public:
    // Opens `file` with the best import module (by extension, "priority" and
    // "disabled"); null on failure, with an error entry naming the file in kx_log().
    static KxDecodePipe* decodePipe(const Any& file, const Any& formatHint = Any(),
                                    KxFileOpenCb* cb = nullptr);
    // Opens with one of the named modules only (no fall-back).
    static KxDecodePipe* decodePipeUsing(const Any& file, const AnyVector& modules,
                                         const Any& formatHint = Any(), KxFileOpenCb* cb = nullptr);
    // Reopens from a stored pipe state (its "name" is the module).
    static KxDecodePipe* restoreDecoder(const Any& file, const AnyDict& state,
                                        KxFileOpenCb* cb = nullptr);
    // The text of the last failure on this thread.
    static std::string lastError();
};
