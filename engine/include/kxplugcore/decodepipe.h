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

class KxDecodePipe;

// A text subtitle event.
struct KxSubtitleEvent {
    MediaTime start;
    MediaTime end;
    std::string text;   // UTF-8, as the file marks it up
};

// File-open progress; the first three slots of the batch callbacks.
class KXCORE_API KxFileOpenCb {
public:
    virtual ~KxFileOpenCb();
    virtual int fileOpenStarted(const Any& filename) { return 0; }
    virtual int fileOpenProgress(double fraction) { return 0; }
    virtual int fileOpenFinished(int result) { return 0; }
};

class KXCORE_API KxDecodePipe : public KxCodec {
public:
    KxDecodePipe();
    ~KxDecodePipe() override;

    // Number of streams of a type (1, 2, 4; 255 = all).
    virtual int nrStreams(int type) const = 0;

    // Stream parameters: the decoder's own value, or the user's override of it.
    virtual void getStreamParam(int type, int number, const char* name, Any& value) = 0;
    Any streamParam(int type, int number, const char* name)
    { Any v; getStreamParam(type, number, name, v); return v; }
    Any videoParam(int number, const char* name) { return streamParam(1, number, name); }
    Any audioParam(int number, const char* name) { return streamParam(2, number, name); }
    // Overrides a parameter; an invalid Any returns it to the decoder's own value.
    virtual int setStreamParam(int type, int number, const char* name, const Any& value) = 0;
    // Information dictionary of a stream ("video%d"/"audio%d" keys).
    virtual int getStreamInfo(int type, int number, AnyDict& info) = 0;
    AnyDict streamInfo(int type, int number) { AnyDict d; getStreamInfo(type, number, d); return d; }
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
    // order (video pictures, audio samples as an audio frame; text subtitles come
    // through subtitleEvents). 0 = a frame, 1 = end of stream, negative = error.
    virtual int readFrame(int type, int number, KxFrame& out) = 0;
    // Text subtitles: every event of subtitle stream `number` in the stream's "encoding"
    // and "framerate" (empty for a stream that is not text).
    virtual std::vector<KxSubtitleEvent> subtitleEvents(int number) { return {}; }
    // Positions every enabled stream at `t` (video frame-exact: the next readFrame gives
    // the frame containing t; audio: the sample at t).
    virtual int seekTime(const MediaTime& t) = 0;

    // A new pipe on the same file with the same overrides (its own demuxer and decoders).
    virtual KxDecodePipe* clone() = 0;

protected:
    std::mutex m_frameLock;
};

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

// Character encodings of text subtitles (the subtitle stream's "encoding" override).
class KXCORE_API KxText {
public:
    KxText() = delete;
    // Every encoding as {"identifier": int32, "name": 8-bit text}, in display order.
    static AnyVector availableEncodings();
    // The name of an encoding identifier ("" when unknown).
    static std::string encodingName(int identifier);
    // Text in that encoding converted to UTF-8 (identifier 0, UTF-8, is taken as it is;
    // a byte-order mark is dropped). Bytes that do not convert become U+FFFD.
    static std::string toUtf8(const std::string& bytes, int identifier);
};
