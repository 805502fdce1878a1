// The encoding end of a pass: one thread per output stream, fed through a small queue.

#include "encodestage.h"

#include <exception>

#include "../media/pcmframe.h"
#include "framequeue.h"
#include "kxplugcore/encodepipe.h"

namespace kxtl {

// Each lane is allocated on its own because its thread keeps a reference to it, which must survive
// the vector growing.
void EncodeStage::addStream(int type, int number)
{
    auto lane = std::make_unique<Lane>();
    lane->type = type;
    lane->number = number;
    Lane& l = *lane;
    m_lanes.push_back(std::move(lane));
    l.thread = std::thread([this, &l] { encodeLoop(l); });
}

// No lock is needed: only the pass's thread reads or changes the list of lanes, and an encoder
// thread touches just its own lane.
EncodeStage::Lane* EncodeStage::laneOf(int type, int number)
{
    for (auto& l : m_lanes)
        if (l->type == type && l->number == number)
            return l.get();
    return nullptr;
}

// Runs on a lane's thread, or on the caller's for a stream without one. Encoding stays outside the
// lock so that streams encode in parallel; only the pumping below is serialised.
int EncodeStage::encode(int type, int number, const KxFrame* frame, std::string& err)
{
    KxEncoder* e = m_enc->encoder(type, number);
    if (!e) {
        err = "writeFrame - no stream " + std::to_string(number) + " of type " + std::to_string(type);
        return -1;
    }
    if (e->writeFrame(frame) != 0) {
        err = e->errorDesc();
        return -1;
    }
    std::lock_guard<std::mutex> g(m_muxLock);
    KxMuxer* mux = m_enc->muxer();
    if (mux->process() < 0) {
        err = mux->errorDesc();
        return -1;
    }
    return 0;
}

// The caller must hold m_lock, which guards m_error.
int EncodeStage::failure(std::string& err) const
{
    err = m_error;
    return -1;
}

void EncodeStage::encodeLoop(Lane& lane)
{
    for (;;) {
        Item item;
        {
            std::unique_lock<std::mutex> l(m_lock);
            m_changed.wait(l, [&] { return !lane.queue.empty() || m_closing || m_dropping || m_failed; });
            // Closing alone does not end the thread while frames are queued, so finish drains
            // them; dropping or a failure leaves them behind.
            if (m_dropping || m_failed || lane.queue.empty())
                return;
            item = std::move(lane.queue.front());
            lane.queue.pop_front();
        }
        // The pass's thread and all lanes wait on the same condition, so waking just one could
        // miss the writer waiting for room.
        m_changed.notify_all();
        std::string err;
        int r = -1;
        // An exception leaving a thread function would end the whole program, so it becomes an
        // ordinary failure; r is still -1 then.
        try {
            r = encode(lane.type, lane.number, item.end ? nullptr : &item.frame, err);
        } catch (const std::exception& e) {
            err = e.what();
        } catch (...) {
            err = "unknown exception in the encoder";
        }
        if (r != 0) {
            {
                std::lock_guard<std::mutex> l(m_lock);
                if (!m_failed) {
                    m_failed = true;
                    m_error = err;
                }
            }
            m_changed.notify_all();
            return;
        }
    }
}

// For a stream with a lane, 0 means queued, not encoded; an encoding error shows up in a later
// write or in finish.
int EncodeStage::write(int type, int number, const KxFrame* frame, std::string& err)
{
    Lane* lane = laneOf(type, number);
    if (!lane)
        return encode(type, number, frame, err);
    {
        std::unique_lock<std::mutex> l(m_lock);
        // A failed lane takes nothing more from its queue, so without the m_failed test a writer
        // facing a full queue would wait forever.
        m_changed.wait(l, [&] { return queueHasRoom(lane->queue) || m_failed; });
        if (m_failed)
            return failure(err);
        Item item;
        if (frame)
            item.frame = *frame;
        else
            item.end = true;
        lane->queue.push_back(std::move(item));
    }
    m_changed.notify_all();
    return 0;
}

int EncodeStage::writeSamples(int number, const KxPcm& pcm, std::string& err)
{
    const KxAvFrame f = kxPcmFrame(pcm);
    if (!f) {
        err = "out of memory";
        return -1;
    }
    KxFrame kf;
    kf.setAVFrame(f.get());
    kf.pts = pcm.pts;
    return write(KX_STREAM_AUDIO, number, &kf, err);
}

// The caller first sets m_closing or m_dropping and releases m_lock, since the threads need that
// lock to see the flag and leave.
void EncodeStage::joinAll()
{
    m_changed.notify_all();
    for (auto& l : m_lanes)
        if (l->thread.joinable())
            l->thread.join();
    // Lanes may go only after their threads have ended. The empty list also makes a later abort,
    // such as the destructor's, harmless after finish.
    m_lanes.clear();
}

int EncodeStage::finish(std::string& err)
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_closing = true;
    }
    joinAll();
    std::lock_guard<std::mutex> l(m_lock);
    return m_failed ? failure(err) : 0;
}

void EncodeStage::abort()
{
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_dropping = true;
        for (auto& lane : m_lanes)
            lane->queue.clear();
    }
    joinAll();
}

} // namespace kxtl
