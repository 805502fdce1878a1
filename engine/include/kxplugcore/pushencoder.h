#pragma once
// The push encoder: a producer that is handed pictures and samples as they arrive (a
// capture device) feeds them into an encode pipe.
//
//     KxPushEncoder pe;
//     pe.setEncoder(pipe);                         // preset applied, "filename" set
//     pe.addVideoStream({"framerate", "FOURCC", "width", "height", "bufferLength"}, nullptr);
//     pe.addAudioStream({"samplerate", "channels", "bitsPerSample", "bytesPerSample",
//                        "bufferLength"}, nullptr);
//     pe.open(); pe.start();
//     pe.writeFrame(&frame, 0); pe.process();      // from the video thread
//     pe.writeSamples(&pcm, 0);                    // from the audio thread
//     pe.writeFrame(nullptr, 0); pe.writeSamples(nullptr, 0); pe.close(false);
//
// Streams: the pipe's first video and first audio encoder; open() removes the pipe's
// streams that no pushed stream feeds, so the output holds what was captured.
// Time: a picture's time is its number in the pushed stream at the stream's "framerate",
// a sample's its count at "samplerate". When the video encoder runs at another rate,
// pictures are repeated or left out so that picture n of the output shows the input at
// n / output rate (the output keeps the input's duration). Pixel and sample formats are
// converted by the encoders themselves, only when they need another one.
// Queues: written items are copied and queued; process() hands every queued item to the
// pipe. A queue never holds more than its stream's "bufferLength" (video: pictures, audio:
// samples): a write that would overflow it first hands the queue to the pipe itself.
// Threads: writeFrame, writeSamples and process may be called from two threads at once
// (one per stream); open, start and close from one thread while no write runs.
// Results: 0 ok, negative with errorDesc().

#include <memory>
#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/kxdefs.h"

class KxEncodePipe;
class KxFrame;
class KxPcm;

class KXCORE_API KxPushEncoder {
public:
    KxPushEncoder();
    ~KxPushEncoder();

    KxPushEncoder(const KxPushEncoder&) = delete;
    KxPushEncoder& operator=(const KxPushEncoder&) = delete;

    // The pipe to feed (not owned; it must outlive the push encoder's close()).
    void setEncoder(KxEncodePipe* pipe);
    KxEncodePipe* encoder() const;

    int addVideoStream(const AnyDict& desc, void* reserved = nullptr);
    int addAudioStream(const AnyDict& desc, void* reserved = nullptr);
    bool hasVideo() const;
    bool hasAudio() const;

    // Opens the pipe (encoders, then the output file).
    int open();
    // Accepts writes from now on.
    int start();
    // A picture of the video stream (copied); null ends the stream.
    int writeFrame(const KxFrame* frame, int flags = 0);
    // Samples of the audio stream (copied); null ends the stream.
    int writeSamples(const KxPcm* pcm, int flags = 0);
    // Hands every queued item to the pipe.
    int process();
    // Hands the rest to the pipe, ends open streams and closes the pipe; with abort the
    // queues are dropped and the output file removed.
    int close(bool abort = false);

    // Pictures and samples handed to the pipe so far (output pictures after rate change).
    int64_t framesWritten() const;
    int64_t samplesWritten() const;
    std::string errorDesc() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
