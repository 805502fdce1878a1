#pragma once
// The decoding end of a pass (engine-internal): a thread reads the linked streams of the
// pass's decode pipes into small queues while the pass works on the frames before them.
//
// Order: every stream gives the same frames whatever order the streams are read in (a
// pipe keeps the packets of one stream for its reader while it reads another); the thread
// reads the stream that is furthest behind and has room, so the packets a pipe keeps for
// the others stay few. One thread reads every pipe: pipes may share what they read from
// (the pipes of a segment join read the same files), so no two reads run at once.
// Threads: read, seekTime and stop are called by the pass's thread only; while the thread
// runs nothing else reads from the pipes. The thread starts at the first read after a
// seek; a seek stops it, drops what was read ahead from that pipe and seeks the pipe
// itself (what was read from the other pipes stays queued).
// Memory: a few frames wait per stream (framequeue.h).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxplugcore/frame.h"
#include "kxplugcore/kxtypes.h"

class KxDecodePipe;

namespace kxtl {

class ReadAhead {
public:
    ReadAhead() = default;
    ~ReadAhead() { stop(); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // A stream read through this reader (before the first read).
    void addStream(KxDecodePipe* pipe, int type, int number);
    // The stream's next frame, as KxDecodePipe::readFrame: 0 a frame, 1 the end, negative
    // failed with the pipe's text in `err`. A stream not added is read directly.
    int read(KxDecodePipe* pipe, int type, int number, KxFrame& out, std::string& err);
    // KxDecodePipe::seekTime, with what was read ahead from the pipe dropped. 0, or not 0
    // with `err`.
    int seekTime(KxDecodePipe* pipe, const MediaTime& t, std::string& err);
    // The thread ends after the frame it reads; what was read ahead is dropped.
    void stop();

private:
    struct Item {
        KxFrame frame;
        int result = 0;
        std::string error;
    };
    struct Lane {
        KxDecodePipe* pipe = nullptr;
        int type = 0;
        int number = 0;
        std::deque<Item> queue;
        bool ended = false; // the last item queued was an end or a failure
        Item last;          // that item, given again to reads after it
        MediaTime time;     // of the frame read last
        bool timed = false;
    };
    void readLoop();
    Lane* nextToRead();
    Lane* laneOf(const KxDecodePipe* pipe, int type, int number);
    void halt();
    static void clear(Lane& lane);

    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_changed; // a queue moved, or the thread is to end
    bool m_quit = false;
};

} // namespace kxtl
