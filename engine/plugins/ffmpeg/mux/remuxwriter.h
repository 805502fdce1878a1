#pragma once
// The writer a remux of finished elementary-stream files goes through (elementary.cpp):
// the libavformat writer of one of our multiplexers (remux.cpp), set up from that
// multiplexer's settings as a transcode through it sets it up (the format and its options,
// the streams' delays, a program end code, the index in front of the media data, the title).

#include <memory>
#include <string>

struct AVPacket;
struct AVStream;
class KxBufStream;
class KxMuxer;

namespace kxff {

class RemuxWriter {
public:
    virtual ~RemuxWriter() = default;
    // A stream with the parameters of `src` (a stream of an input), of `type` (video or
    // audio), with the identifier `pid` where it is above 0. Null when it cannot be made.
    virtual AVStream* addStream(const AVStream* src, int type, int pid) = 0;
    // 0, or -1 with the reason in `err`.
    virtual int writeHeader(std::string& err) = 0;
    // A packet of the stream `p->stream_index`, its times in the time base of the input
    // stream it was added from. 0, or -1 with the reason in `err`.
    virtual int write(AVPacket* p, std::string& err) = 0;
    // Writes the end of the output. 0, or -1 with the reason in `err`.
    virtual int finish(std::string& err) = 0;
};

// The writer for a remux into `out` through `muxer` with its settings; null with the
// reason in `err` when `muxer` is none of the multiplexers that remux or the output cannot
// be made.
std::unique_ptr<RemuxWriter> openRemuxWriter(KxMuxer* muxer, KxBufStream& out, std::string& err);

} // namespace kxff
