// The decoding end of a pass: a thread per decode pipe reads ahead into small queues.

#include "readahead.h"

#include <exception>

#include "kxplugcore/decodepipe.h"

namespace kxtl {

void ReadAhead::addStream(int type, int number)
{
    auto lane = std::make_unique<Lane>();
    lane->type = type;
    lane->number = number;
    m_lanes.push_back(std::move(lane));
}

ReadAhead::Lane* ReadAhead::laneOf(int type, int number)
{
    for (auto& l : m_lanes)
        if (l->type == type && l->number == number)
            return l.get();
    return nullptr;
}

// Under the lock: the stream that is furthest behind among those with room, or null.
ReadAhead::Lane* ReadAhead::nextToRead()
{
    Lane* best = nullptr;
    for (auto& l : m_lanes) {
        if (l->ended || l->queue.size() >= kDepth)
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
        Item item;
        try {
            item.result = m_pipe->readFrame(lane->type, lane->number, item.frame);
            if (item.result < 0)
                item.error = m_pipe->errorDesc();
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
                lane->last = item;
            }
            lane->queue.push_back(std::move(item));
        }
        m_changed.notify_all();
    }
}

int ReadAhead::read(int type, int number, KxFrame& out, std::string& err)
{
    Lane* lane = laneOf(type, number);
    if (!lane) {
        const int r = m_pipe->readFrame(type, number, out);
        if (r < 0)
            err = m_pipe->errorDesc();
        return r;
    }
    if (!m_thread.joinable()) {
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

void ReadAhead::stop()
{
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    for (auto& l : m_lanes) {
        l->queue.clear();
        l->ended = l->timed = false;
        l->last = Item();
    }
}

int ReadAhead::seekTime(const MediaTime& t, std::string& err)
{
    stop();
    const int r = m_pipe->seekTime(t);
    if (r != 0)
        err = m_pipe->errorDesc();
    return r;
}

}  // namespace kxtl
