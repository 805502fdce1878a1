// The MP4 multiplexer over libavformat.

#include "avmuxer_p.h"

#include <cstring>

#include "muxmodules.h"

namespace kxff {

// Drives libavformat's mp4 writer from a settings block and a title. openWriters() opens the
// output, adds the streams, turns the settings into header options and writes the header, in that
// order; closeWriters() finishes or aborts the file and then closes the output. Destroying the
// multiplexer while it is open aborts the file.
Mp4Mux::~Mp4Mux()
{
    if (state() == Open)
        closeWriters(true);
}

Mp4Mux::Mp4Mux()
{
    // declareBlocks() exposes this block by address and size, so it is zeroed whole before the one
    // field that starts otherwise.
    std::memset(&m_s, 0, sizeof m_s);
    m_s.av_interleave = 1;
}

void Mp4Mux::declareBlocks()
{
    declareBlockParam("settings", &m_s, sizeof m_s);
    declareParam("title", Any::Invalid, Any());
}

AnyVector Mp4Mux::videoCodecs() const
{
    return {"h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "mpegvenc", "mj2kvenc", "vc1venc", "stdvc1venc"};
}

bool Mp4Mux::onSetParam(const char* n, const Any& v, int& rc)
{
    rc = 0;
    if (is(n, "title")) {
        // A value that is not text clears the title, and no title is then written.
        m_title = v.isText() ? v.asString() : std::string();
        return true;
    }
    if (is(n, "type")) {
        value("type") = v.isNumber() ? v.asInt() : 0;
        return true;
    }
    return AvMuxer::onSetParam(n, v, rc);
}

bool Mp4Mux::onGetParam(const char* n, Any& v)
{
    if (is(n, "title")) {
        if (m_title.empty())
            v.clear();
        else
            v = m_title;
        return true;
    }
    if (is(n, "extension")) {
        v = m_s.compatibility == 1 || m_s.compatibility == 2 ? "m4v" : "mp4";
        return true;
    }
    if (is(n, "estimateSecKb")) {
        v = 0.0;
        return true;
    }
    if (is(n, "disableAAC_HE")) {
        v = 1;
        return true;
    }
    if (is(n, "unappliedFields")) {
        v = AnyVector{"av_interleave"}; // FFmpeg chooses the interleaving
        return true;
    }
    return AvMuxer::onGetParam(n, v);
}

int Mp4Mux::openWriters(std::string& err)
{
    KxOutHandle h = m_out->outBitstream(1);
    const std::string path = h.path ? h.path : "";
    if (m_w.open("mp4", &h, path, err, m_out->outputError()))
        return -1;
    if (addAllStreams(m_w, err, false))
        return -1;
    AVDictionary* opts = nullptr;
    int r = headerOptions(m_w, m_out, path, &opts, err);
    if (r == 0)
        r = m_w.writeHeader(&opts, err);
    av_dict_free(&opts);
    return r;
}

int Mp4Mux::headerOptions(AvWriter& w, KxBufStream* out, const std::string& path, AVDictionary** opts, std::string& err)
{
    if (!m_title.empty())
        av_dict_set(&w.ctx()->metadata, "title", m_title.c_str(), 0);
    if (m_s.atom_order == 1) {
        // The index goes in front in a second pass over the file: refused now, before
        // anything is written, where the output cannot be read back.
        uint8_t probe = 0;
        // A read of zero bytes fetches no data and only shows whether reading back is possible.
        // Failure is a negative errno value, hence the sign change for strerror().
        if (const int e = out->readBack(0, &probe, 0); e < 0) {
            err = "\"MOOV before MDAT\" reads the output back to put the index first, which \"" + path +
                  "\" does not allow (" + std::strerror(-e) + "); choose \"MDAT before MOOV\" for it";
            return -1;
        }
        av_dict_set(opts, "movflags", "faststart", 0);
        // With faststart, libavformat rereads the written data to move it behind the index, so the
        // writer needs the output as a source too.
        w.readBackFrom(out);
    }
    return 0;
}

int Mp4Mux::closeWriters(bool abort)
{
    // An abort counts as success and returns 0; otherwise the result of finish() is kept while the
    // output is closed and the stream map emptied.
    const int r = abort ? (m_w.abort(), 0) : m_w.finish(m_closeWhy);
    m_out->closeOutput();
    m_map.clear();
    return r;
}

KxCodec* newMp4Mux() { return new Mp4Mux; }

} // namespace kxff
