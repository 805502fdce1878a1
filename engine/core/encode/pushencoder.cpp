// The push encoder: queues pushed pictures and samples and hands them to an encode pipe.

#include "kxplugcore/pushencoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/log.h"

namespace {

// Takes pictures and samples pushed by the caller, holds them in two bounded queues and feeds them
// to an encode pipe. The order of calls is addVideoStream() and addAudioStream() as needed,
// open(), start(), the writes, then close(). A write normally only queues; a full queue, an end
// marker (null), process() or close(false) runs drain(), which interleaves both queues by time,
// while writePicture() repeats or skips pictures to reach the output rate. Locks nest in the order
// pipeLock, queueLock, errLock. The first failure is kept and makes later pushes and drains return
// -1.
int intOf(const AnyDict& d, const char* key, int def)
{
    const Any& v = d.get(key);
    return v.isNumber() ? v.asInt() : def;
}

// A plain number counts only when it is above zero. Anything else ends as 0/1, so both callers
// test isValid() on the result.
KxFramerate rateOf(const Any& v)
{
    if (v.type() == Any::Framerate)
        return v.asFramerate();
    if (v.isNumber() && v.asDouble() > 0)
        return KxFramerate(v.asDouble());
    return KxFramerate(0, 1);
}

// ceil(a / b) for a >= 0, b > 0.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

} // namespace

struct KxPushEncoder::Impl {
    KxEncodePipe* pipe = nullptr;

    // Set up before open (one thread).
    bool video = false, audio = false;
    KxFramerate inRate{25, 1};
    KxFramerate outRate{25, 1};
    int videoQueueMax = 4;
    int sampleRate = 48000, channels = 2, bytesPerSample = 2;
    int audioQueueMax = 48000; // samples
    bool opened = false, started = false;

    // The queues and their ends.
    std::mutex queueLock;
    std::deque<KxFrame> frames;
    std::deque<KxPcm> chunks;
    // Sum of the samples in chunks. It must change together with chunks under queueLock, because
    // writeSamples() compares it with audioQueueMax.
    int queuedSamples = 0;
    bool videoEnded = false, audioEnded = false;

    // Everything that reaches the pipe.
    std::mutex pipeLock;
    // Besides counting, framesIn and samplesOut are the clocks by which drain() decides which
    // stream is behind.
    int64_t framesIn = 0;  // input pictures handed on
    int64_t framesOut = 0; // output pictures written
    int64_t samplesOut = 0;
    // Set when the end marker goes to the pipe; videoEnded and audioEnded are set earlier, when
    // the end is requested.
    bool videoClosed = false, audioClosed = false;
    int failed = 0;
    std::string error;

    // Returns -1 in every case, so callers can return its result directly. Only the first error is
    // stored and logged, which keeps the cause from being replaced by its consequences. It takes
    // nothing but errLock and may therefore be called with queueLock or pipeLock held.
    int fail(const std::string& text)
    {
        std::lock_guard<std::mutex> g(errLock);
        if (!failed) {
            failed = -1;
            error = text;
            kx_dbg()->log(KX_DBG_ERROR, "KxPushEncoder: %s", text.c_str());
        }
        return -1;
    }
    bool hasFailed()
    {
        std::lock_guard<std::mutex> g(errLock);
        return failed != 0;
    }
    mutable std::mutex errLock;

    // Writes one input picture as the output pictures that fall into its time span.
    // Called with pipeLock held.
    int writePicture(KxFrame& f)
    {
        // Time follows from the number of pictures pushed; the pts a picture arrives with is
        // overwritten below.
        const int64_t in = framesIn++;
        // Output picture k shows time k / out; it belongs to input n when
        // n / in <= k / out < (n + 1) / in.
        const int64_t a = static_cast<int64_t>(outRate.num()) * inRate.den();
        const int64_t b = static_cast<int64_t>(outRate.den()) * inRate.num();
        // From 25 to 50 fps, a / b is 50 / 25: input 0 covers outputs 0 and 1, input 1 covers 2
        // and 3. From 50 to 25 fps it is 25 / 50: input 0 gives output 0, input 1 has first = end
        // = 1 and is skipped, input 2 gives output 1. Integer arithmetic keeps long runs free of
        // rounding drift.
        const int64_t first = ceilDiv(in * a, b);
        const int64_t end = ceilDiv((in + 1) * a, b);
        for (int64_t k = std::max(first, framesOut); k < end; ++k) {
            f.position = k;
            f.pts = MediaTime::fromFrame(k, outRate);
            f.framerate = outRate;
            if (pipe->writeFrame(1, 0, &f) != 0)
                return fail(pipe->errorDesc());
            // Advances only after a successful write, so framesWritten() never counts a refused
            // picture.
            framesOut = k + 1;
        }
        return 0;
    }

    int writeChunk(KxPcm& p)
    {
        // The chunk's place is the count of samples already written: after 48000 samples at 48000
        // Hz the next chunk starts at one second. Samples are thus counted per channel.
        p.position = samplesOut;
        p.pts = MediaTime(samplesOut, static_cast<double>(sampleRate), MediaTime::TicksPerSecond);
        if (pipe->writeSamples(0, &p) != 0)
            return fail(pipe->errorDesc());
        samplesOut += p.samples;
        return 0;
    }

    // Hands everything queued to the pipe, the earlier of the two fronts first.
    int drain()
    {
        // Held for the whole drain, so that two threads draining at once cannot mix up the order
        // of pictures or the counters.
        std::lock_guard<std::mutex> pg(pipeLock);
        for (;;) {
            if (hasFailed())
                return -1;
            KxFrame f;
            KxPcm p;
            bool haveFrame = false, havePcm = false;
            {
                // queueLock covers only the choice and removal of one item. The encoding below
                // runs without it, so another thread can keep pushing meanwhile.
                std::lock_guard<std::mutex> qg(queueLock);
                if (frames.empty() && chunks.empty())
                    break;
                bool takeVideo = !frames.empty();
                if (takeVideo && !chunks.empty()) {
                    const double tv = static_cast<double>(framesIn) / inRate.fps();
                    const double ta = static_cast<double>(samplesOut) / sampleRate;
                    // With 50 pictures at 25 fps and 48000 samples at 48000 Hz handed on, video
                    // stands at 2 s and audio at 1 s, so audio goes next. On a tie video goes
                    // first. When just one queue holds something, it is taken without waiting for
                    // the other.
                    takeVideo = tv <= ta;
                }
                if (takeVideo) {
                    f = frames.front();
                    frames.pop_front();
                    haveFrame = true;
                } else {
                    p = std::move(chunks.front());
                    chunks.pop_front();
                    queuedSamples -= p.samples;
                    havePcm = true;
                }
            }
            if (haveFrame && writePicture(f) != 0)
                return -1;
            if (havePcm && writeChunk(p) != 0)
                return -1;
        }
        return endStreams();
    }

    // Ends the streams whose end was pushed and whose queue is empty (pipeLock held).
    int endStreams()
    {
        bool endVideo = false, endAudio = false;
        {
            std::lock_guard<std::mutex> qg(queueLock);
            endVideo = videoEnded && !videoClosed && frames.empty();
            endAudio = audioEnded && !audioClosed && chunks.empty();
        }
        if (endVideo) {
            // Marked before the write, so the end marker is sent at most once even if the pipe
            // reports an error.
            videoClosed = true;
            if (pipe->writeFrame(1, 0, nullptr) != 0)
                return fail(pipe->errorDesc());
        }
        if (endAudio) {
            audioClosed = true;
            if (pipe->writeFrame(2, 0, nullptr) != 0)
                return fail(pipe->errorDesc());
        }
        return 0;
    }

    // Common gate of both write methods. An earlier failure returns -1 without a new message; a
    // missing start() is itself recorded as a failure.
    int ready(const char* what)
    {
        if (hasFailed())
            return -1;
        if (!started)
            return fail(std::string(what) + " - not started");
        return 0;
    }
};

KxPushEncoder::KxPushEncoder() : d(std::make_unique<Impl>()) {}

KxPushEncoder::~KxPushEncoder()
{
    // Destruction without close() counts as an abort: queued data is dropped and the output file
    // removed. The pipe must still exist at this point, because close() uses it.
    if (d->opened)
        close(true);
}

void KxPushEncoder::setEncoder(KxEncodePipe* pipe) { d->pipe = pipe; }
KxEncodePipe* KxPushEncoder::encoder() const { return d->pipe; }
bool KxPushEncoder::hasVideo() const { return d->video; }
bool KxPushEncoder::hasAudio() const { return d->audio; }

int KxPushEncoder::addVideoStream(const AnyDict& desc, void*)
{
    if (d->opened)
        return d->fail("addVideoStream - already open");
    const KxFramerate rate = rateOf(desc.get("framerate"));
    if (!rate.isValid())
        return d->fail("addVideoStream - no frame rate");
    // The size is only required to be present and positive here; it is not stored.
    if (intOf(desc, "width", 0) <= 0 || intOf(desc, "height", 0) <= 0)
        return d->fail("addVideoStream - no picture size");
    d->inRate = rate;
    d->videoQueueMax = std::max(1, intOf(desc, "bufferLength", 4));
    d->video = true;
    return 0;
}

int KxPushEncoder::addAudioStream(const AnyDict& desc, void*)
{
    if (d->opened)
        return d->fail("addAudioStream - already open");
    const int rate = intOf(desc, "samplerate", 0);
    const int channels = intOf(desc, "channels", 0);
    const int bits = intOf(desc, "bitsPerSample", 0);
    // An explicit bytesPerSample wins over bitsPerSample. Without it 16 bits give 2 bytes, while
    // 24 bits give 3 and are refused below.
    const int bytes = intOf(desc, "bytesPerSample", bits / 8);
    if (rate <= 0 || channels <= 0)
        return d->fail("addAudioStream - no sample rate or channels");
    if (bytes != 1 && bytes != 2 && bytes != 4)
        return d->fail("addAudioStream - " + std::to_string(bits) + "-bit samples are not supported");
    d->sampleRate = rate;
    d->channels = channels;
    d->bytesPerSample = bytes;
    d->audioQueueMax = std::max(1, intOf(desc, "bufferLength", 48000));
    d->audio = true;
    return 0;
}

int KxPushEncoder::open()
{
    KxEncodePipe* pipe = d->pipe;
    if (!pipe)
        return d->fail("open - no encode pipe");
    if (d->opened)
        return d->fail("open - already open");
    if (!d->video && !d->audio)
        return d->fail("open - no stream");
    // Only what is pushed goes into the output: one video and one audio stream at most.
    pipe->removeStreams(KX_STREAM_SUBPIC);
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        const bool fed = t == KX_STREAM_VIDEO ? d->video : d->audio;
        if (!fed) {
            pipe->removeStreams(t);
            continue;
        }
        // Removes from the highest index down, so the stream that stays is number 0, the one all
        // writes address.
        while (pipe->nrStreams(t) > 1)
            pipe->removeStream(t, pipe->nrStreams(t) - 1);
        if (!pipe->encoder(t, 0))
            return d->fail(std::string("open - the preset has no ") + (t == 1 ? "video" : "audio") +
                           " encoder");
    }
    if (d->video) {
        Any r;
        pipe->videoEncoder(0)->getParam("framerate", r);
        const KxFramerate out = rateOf(r);
        // The encoder's own rate decides the output; without a valid one, pictures pass one to one
        // at the input rate.
        d->outRate = out.isValid() ? out : d->inRate;
    }
    if (pipe->open() != 0)
        return d->fail(pipe->errorDesc());
    d->opened = true;
    return 0;
}

int KxPushEncoder::start()
{
    if (!d->opened)
        return d->fail("start - not open");
    d->started = true;
    return 0;
}

int KxPushEncoder::writeFrame(const KxFrame* frame, int)
{
    if (d->ready("writeFrame") != 0)
        return -1;
    if (!d->video)
        return d->fail("writeFrame - no video stream");
    bool full = false;
    {
        // The lock ends before drain() is called, since drain() takes queueLock itself and
        // std::mutex is not recursive.
        std::lock_guard<std::mutex> g(d->queueLock);
        if (d->videoEnded)
            return 0;
        if (!frame) {
            d->videoEnded = true;
        } else {
            if (!frame->isValid())
                return d->fail("writeFrame - not a picture");
            // With a limit of 4, the fifth picture finds the queue full: the four are encoded
            // first, then the fifth is queued.
            full = static_cast<int>(d->frames.size()) >= d->videoQueueMax;
        }
    }
    if (full && d->drain() != 0)
        return -1;
    if (frame) {
        std::lock_guard<std::mutex> g(d->queueLock);
        d->frames.push_back(*frame); // shares the picture until the caller writes its frame
        return 0;
    }
    return d->drain();
}

int KxPushEncoder::writeSamples(const KxPcm* pcm, int)
{
    if (d->ready("writeSamples") != 0)
        return -1;
    if (!d->audio)
        return d->fail("writeSamples - no audio stream");
    if (pcm && (pcm->channels() != d->channels || pcm->bytesPerSample() != d->bytesPerSample ||
                pcm->sampleRate() != d->sampleRate))
        return d->fail("writeSamples - the samples differ from the stream's format");
    // An empty chunk is ignored and does not end the stream; only a null pointer does.
    if (pcm && pcm->samples <= 0)
        return 0;
    // The samples are copied before any lock is taken, so the caller may reuse its buffer after
    // the call and other threads are not held up by the copy.
    KxPcm copy;
    if (pcm) {
        if (copy.init(pcm->samples, pcm->channels(), pcm->bytesPerSample(), pcm->sampleRate()) != 0)
            return d->fail("writeSamples - out of memory");
        std::memcpy(copy.ptr(0), pcm->ptr(0), static_cast<size_t>(pcm->samples2bytes(pcm->samples)));
        copy.samples = pcm->samples;
    }
    bool full = false;
    {
        // After the end of the audio, further chunks and repeated end markers are dropped with a
        // success code. A chunk larger than audioQueueMax is still accepted: it forces a drain and
        // is then queued whole.
        std::lock_guard<std::mutex> g(d->queueLock);
        if (d->audioEnded)
            return 0;
        if (!pcm)
            d->audioEnded = true;
        else
            full = d->queuedSamples + copy.samples > d->audioQueueMax;
    }
    if (full && d->drain() != 0)
        return -1;
    if (pcm) {
        std::lock_guard<std::mutex> g(d->queueLock);
        d->queuedSamples += copy.samples;
        d->chunks.push_back(std::move(copy));
        return 0;
    }
    return d->drain();
}

// Encodes what is queued without waiting for a queue to fill up.
int KxPushEncoder::process()
{
    if (!d->opened)
        return d->fail("process - not open");
    return d->drain();
}

int KxPushEncoder::close(bool abort)
{
    if (!d->opened)
        return 0;
    int rc = 0;
    if (abort) {
        std::lock_guard<std::mutex> g(d->queueLock);
        d->frames.clear();
        d->chunks.clear();
        d->queuedSamples = 0;
    } else {
        {
            std::lock_guard<std::mutex> g(d->queueLock);
            // Ends just the streams that were added, so the drain that follows flushes them and
            // sends their end markers.
            d->videoEnded = d->videoEnded || d->video;
            d->audioEnded = d->audioEnded || d->audio;
        }
        rc = d->drain();
    }
    const std::string path = d->pipe->getParam("filename").isText()
                                 ? d->pipe->getParam("filename").asString()
                                 : std::string();
    // The pipe is closed even after a failed drain; its own error counts only if nothing failed
    // before.
    if (d->pipe->close() != 0 && rc == 0)
        rc = d->fail(d->pipe->errorDesc());
    // An aborted or failed run leaves no partial file behind. The removal comes after the pipe's
    // close().
    if ((abort || rc != 0) && !path.empty())
        std::remove(path.c_str());
    d->opened = false;
    d->started = false;
    return rc;
}

// Waits for a running drain, because drain() keeps pipeLock until its queues are empty.
int64_t KxPushEncoder::framesWritten() const
{
    std::lock_guard<std::mutex> g(d->pipeLock);
    return d->framesOut;
}

int64_t KxPushEncoder::samplesWritten() const
{
    std::lock_guard<std::mutex> g(d->pipeLock);
    return d->samplesOut;
}

std::string KxPushEncoder::errorDesc() const
{
    std::lock_guard<std::mutex> g(d->errLock);
    return d->error;
}
