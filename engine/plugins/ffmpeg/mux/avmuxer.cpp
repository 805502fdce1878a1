// Multiplexers over libavformat: what the MPEG program-stream, transport-stream, MP4 and
// elementary-stream multiplexers (one file each) have in common.

#include "avmuxer_p.h"

namespace kxff {

// Takes a multiplexer from set-up to a finished output and passes each packet to the writer that
// carries its stream. init() works only from Created, open() only from Initialised, and close()
// returns to Initialised, so one object can be opened again. The subclass's openWriters() sets up
// the writers, and m_map, which addAllStreams() fills, tells writePacket() where a packet goes.
int AvMuxer::init()
{
    if (state() != Created)
        return 0;
    declareParam("type", Any::Int32, 0);
    declareBlocks();
    declareParam("profile", Any::Int32, 0);
    declareParam("useDefaultPIDs", Any::Int32, 1);
    return BaseMuxer::init();
}

int AvMuxer::open()
{
    if (state() != Initialised)
        return _setErr(-1, "%s: open - invalid state", name());
    if (!m_out)
        return _setErr(-1, "Output not set");
    int enabled = 0;
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        for (int i = 0; i < nrStreams(t); ++i)
            if (stream(t, i)->enabled())
                ++enabled;
    if (!enabled)
        return _setErr(-1, "No enabled streams");
    // addAllStreams() only appends, so slots left from an earlier run would be found first and
    // send packets to old stream indices.
    m_map.clear();
    std::string err;
    const int r = openWriters(err);
    if (r) {
        closeWriters(true);
        return _setErr(-1, "%s: %s", name(), err.c_str());
    }
    _setState(Open);
    return 0;
}

int AvMuxer::close()
{
    if (state() != Open)
        return 0;
    // Comes before closeWriters(): a packet reaching writePacket() later would meet a finished
    // writer.
    process();
    m_closeWhy.clear();
    const int r = closeWriters(false);
    // Set even when finishing failed, so a second close() returns 0 and the error is reported
    // once.
    _setState(Initialised);
    return r ? _setErr(-1, "%s: cannot finish the output file%s%s", name(), m_closeWhy.empty() ? "" : ": ",
                       m_closeWhy.c_str())
             : 0;
}

KxBufStream* AvMuxer::addStream(int type, const AnyDict& params)
{
    KxBufStream* bs = BaseMuxer::addStream(type, params);
    if (!bs)
        return nullptr;
    bs->setParam("globalHeader", globalHeader() ? 1 : 0);
    Any s = bs->param("stream");
    // PID 0 counts as not chosen; any other value is kept.
    if (s.type() == Any::Dict && s.asDict().get("PID").asInt() == 0 && !useDefaultPids())
        s.asDict().set("PID", nextStreamPid());
    bs->setParam("stream", s);
    return bs;
}

int AvMuxer::writePacket(int type, int index, KxBufStream*, const KxPacket& pkt)
{
    for (const Slot& s : m_map) {
        if (s.type == type && s.index == index) {
            std::string err;
            if (s.writer->write(s.st, pkt, err))
                return _setErr(-1, "%s: %s", name(), err.c_str());
            return 0;
        }
    }
    return 0; // a stream the output does not carry
}

int AvMuxer::addAllStreams(AvWriter& w, std::string& err, bool withPids)
{
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        for (int i = 0; i < nrStreams(t); ++i) {
            KxBufStream* bs = stream(t, i);
            if (!bs->enabled())
                continue;
            if (!bs->hasFormat()) {
                err = "stream without a format (its encoder is not open)";
                return -1;
            }
            // With 0, AvWriter::addStream() leaves the stream's id alone.
            int pid = 0;
            if (withPids && !useDefaultPids()) {
                Any p;
                getStreamParam(t, i, "PID", p);
                pid = p.isNumber() ? p.asInt() : 0;
            }
            AVStream* st = w.addStream(bs->format(), pid);
            if (!st) {
                err = "out of memory";
                return -1;
            }
            // The two indices can differ, as disabled streams get no slot: with video 0 disabled,
            // video 1 becomes output stream 0 and audio 0 stream 1.
            m_map.push_back(Slot{t, i, &w, st->index});
        }
    }
    return 0;
}

} // namespace kxff
