// The writer of a remux of elementary files through the program-stream, transport-stream or
// MP4 multiplexer.

#include "avmuxer_p.h"

#include "remuxwriter.h"

namespace kxff {

// The writer of a remux through the program-stream, transport-stream or MP4 multiplexer,
// set up from the multiplexer's settings as its transcodes are.
class AvRemuxWriter : public RemuxWriter {
public:
    explicit AvRemuxWriter(KxBufStream& out) : m_out(out) {}

    int open(KxMuxer* muxer, std::string& err)
    {
        m_mpeg = dynamic_cast<MpegMux*>(muxer);
        m_mp4 = dynamic_cast<Mp4Mux*>(muxer);
        const char* format = m_mp4 ? "mp4" : m_mpeg ? m_mpeg->remuxFormat(err)
                                                    : nullptr;
        if (!format) {
            if (err.empty())
                err = std::string(muxer->name()) + " cannot multiplex elementary files";
            return -1;
        }
        KxOutHandle h = m_out.outBitstream(1);
        m_path = h.path ? h.path : "";
        return m_w.open(format, &h, m_path, err, m_out.outputError());
    }

    AVStream* addStream(const AVStream* src, int type, int pid) override
    {
        AVStream* st = m_w.copyStream(src, pid);
        if (st)
            m_streams.emplace_back(st->index, type);
        return st;
    }

    int writeHeader(std::string& err) override
    {
        AVDictionary* opts = nullptr;
        int r = 0;
        if (m_mpeg)
            m_mpeg->headerOptions(m_w, m_streams, &opts);
        else
            r = m_mp4->headerOptions(m_w, &m_out, m_path, &opts, err);
        if (r == 0)
            r = m_w.writeHeader(&opts, err);
        av_dict_free(&opts);
        return r;
    }

    int write(AVPacket* p, std::string& err) override { return m_w.writeAv(p, err); }

    int finish(std::string& err) override
    {
        std::string why;
        if (m_w.finish(why) == 0)
            return 0;
        err = "cannot finish the output: " + why;
        return -1;
    }

private:
    KxBufStream& m_out;
    MpegMux* m_mpeg = nullptr;
    Mp4Mux* m_mp4 = nullptr;
    std::string m_path;
    std::vector<std::pair<int, int>> m_streams; // index and type of each stream
    AvWriter m_w;
};

std::unique_ptr<RemuxWriter> openRemuxWriter(KxMuxer* muxer, KxBufStream& out, std::string& err)
{
    auto w = std::make_unique<AvRemuxWriter>(out);
    if (!muxer || w->open(muxer, err) != 0)
        return nullptr;
    return w;
}

} // namespace kxff
