// The decoding end of a pass: a thread reads ahead into small queues.

#include "readahead.h"

#include <exception>

#include "framequeue.h"
#include "kxplugcore/decodepipe.h"

namespace kxtl {

// Each stream gets a heap-allocated lane, so a Lane pointer held by the thread or by read()
// doesn't depend on where the vector keeps its elements. The list is changed without the lock, so
// streams are added while no thread runs.
void ReadAhead::addStream(KxDecodePipe* pipe, int type, int number)
{
    auto lane = std::make_unique<Lane>();
    lane->pipe = pipe;
    lane->type = type;
    lane->number = number;
    m_lanes.push_back(std::move(lane));
}

ReadAhead::Lane* ReadAhead::laneOf(const KxDecodePipe* pipe, int type, int number)
{
    for (auto& l : m_lanes)
        if (l->pipe == pipe && l->type == type && l->number == number)
            return l.get();
    return nullptr;
}

// Under the lock: the stream that is furthest behind among those with room, or null.
ReadAhead::Lane* ReadAhead::nextToRead()
{
    // A lane without a time since its last clear wins over timed ones, so each stream gets a first
    // frame early. With lanes at 2.0 s, untimed and 1.0 s, the untimed one is chosen; once it
    // reaches 3.0 s, the lane at 1.0 s is.
    Lane* best = nullptr;
    for (auto& l : m_lanes) {
        if (l->ended || !queueHasRoom(l->queue))
            continue;
        if (!best || (best->timed && (!l->timed || l->time < best->time)))
            best = l.get();
    }
    return best;
}

void ReadAhead::readLoop()
{
    for (;;) {
        Lane* lane = nullptr;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_changed.wait(l, [&] { return m_quit || (lane = nextToRead()) != nullptr; });
            if (m_quit)
                return;
        }
        // Decoding happens outside the lock, so read() can take queued frames meanwhile. An
        // exception must not leave the thread function, which would terminate the program, so it
        // becomes a failed item.
        Item item;
        try {
            item.result = lane->pipe->readFrame(lane->type, lane->number, item.frame);
            if (item.result < 0)
                item.error = lane->pipe->errorDesc();
        } catch (const std::exception& e) {
            item.result = -1;
            item.error = e.what();
        } catch (...) {
            item.result = -1;
            item.error = "unknown exception in the decoder";
        }
        {
            std::lock_guard<std::mutex> l(m_lock);
            if (item.result == 0) {
                lane->time = item.frame.pts;
                lane->timed = true;
            } else {
                lane->ended = true;
                // Copied before the item is moved into the queue below.
                lane->last = item;
            }
            lane->queue.push_back(std::move(item));
        }
        m_changed.notify_all();
    }
}

int ReadAhead::read(KxDecodePipe* pipe, int type, int number, KxFrame& out, std::string& err)
{
    Lane* lane = laneOf(pipe, type, number);
    if (!lane) {
        halt();
        const int r = pipe->readFrame(type, number, out);
        if (r < 0)
            err = pipe->errorDesc();
        return r;
    }
    if (!m_thread.joinable()) {
        // No thread runs here, so the flag needs no lock. Lanes filled before a halt keep their
        // queues, and reading goes on behind them.
        m_quit = false;
        m_thread = std::thread([this] { readLoop(); });
    }
    Item item;
    {
        std::unique_lock<std::mutex> l(m_lock);
        m_changed.wait(l, [&] { return !lane->queue.empty() || (lane->ended && lane->queue.empty()); });
        if (lane->queue.empty()) {
            item = lane->last;
        } else {
            item = std::move(lane->queue.front());
            lane->queue.pop_front();
        }
    }
    m_changed.notify_all();
    if (item.result == 0)
        out = item.frame;
    err = item.error;
    return item.result;
}

void ReadAhead::halt()
{
    // After the join the lanes belong to the caller alone. A read in progress completes first and
    // its item is still queued.
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ReadAhead::clear(Lane& lane)
{
    lane.queue.clear();
    // Resetting `ended` lets a stream that reached its end be read again after a seek.
    lane.ended = lane.timed = false;
    lane.last = Item();
}

void ReadAhead::stop()
{
    halt();
    for (auto& l : m_lanes)
        clear(*l);
}

int ReadAhead::seekTime(KxDecodePipe* pipe, const MediaTime& t, std::string& err)
{
    halt();
    for (auto& l : m_lanes)
        if (l->pipe == pipe)
            clear(*l);
    const int r = pipe->seekTime(t);
    if (r != 0)
        err = pipe->errorDesc();
    return r;
}

} // namespace kxtl
