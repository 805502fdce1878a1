#pragma once
// The encoding end of a pass (engine-internal): each output stream the pass writes gets a
// thread of its own that takes its frames from a small queue and encodes them, so that
// the encoders work while the pass decodes and processes the frames after.
//
// Order: the frames of one stream are encoded in the order written; the multiplexer is
// pumped after every frame under the stage's lock (as KxEncodePipe::writeFrame pumps it)
// and takes packets across the streams in decode-time order only once every stream has
// one, so the output is the same whatever thread gets there first.
// Threads: write, writeSamples, finish and abort are called by the pass's thread only.
// Failures: the first failure of any stream is kept; from then on every call answers -1
// with its text, and the other streams stop taking frames.
// Memory: a few frames wait per stream (framequeue.h; they share their pictures with the
// pass).

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxplugcore/frame.h"

class KxEncodePipe;

namespace kxtl {

class EncodeStage {
public:
    explicit EncodeStage(KxEncodePipe* enc) : m_enc(enc) {}
    ~EncodeStage() { abort(); }
    EncodeStage(const EncodeStage&) = delete;
    EncodeStage& operator=(const EncodeStage&) = delete;

    // A thread for stream (type, number) of the encode pipe (the pipe is open).
    void addStream(int type, int number);
    // Queues a frame of a stream (a new reference; null ends the stream), waiting while its
    // queue is full. A stream without a thread is written at once. 0, or -1 with `err`.
    int write(int type, int number, const KxFrame* frame, std::string& err);
    // Interleaved samples for audio stream `number` (copied into a frame).
    int writeSamples(int number, const KxPcm& pcm, std::string& err);
    // Every frame queued is encoded, then the threads end. 0, or -1 with `err`.
    int finish(std::string& err);
    // What is queued is dropped; the threads end after the frame they encode.
    void abort();

private:
    struct Item {
        KxFrame frame;
        bool end = false; // the stream ends here (no frame)
    };
    struct Lane {
        int type = 0;
        int number = 0;
        std::deque<Item> queue;
        std::thread thread;
    };
    void encodeLoop(Lane& lane);
    // KxEncodePipe::writeFrame for one stream, safe beside the other streams' threads.
    int encode(int type, int number, const KxFrame* frame, std::string& err);
    Lane* laneOf(int type, int number);
    int failure(std::string& err) const;
    void joinAll();

    KxEncodePipe* m_enc;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::mutex m_muxLock; // the multiplexer's pumping
    std::mutex m_lock;
    std::condition_variable m_changed; // a queue moved, a failure, the end
    bool m_closing = false;            // no more frames come: drain and end
    bool m_dropping = false;           // no more frames are encoded
    bool m_failed = false;
    std::string m_error;
};

} // namespace kxtl
