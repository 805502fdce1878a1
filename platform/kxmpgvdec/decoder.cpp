// The decoder object: a start-code splitter cuts the elementary stream into picture units
// (a unit ends where the next picture, GOP or sequence header begins), libavcodec decodes
// them, and PictureWriter converts the pictures into the caller's buffers.

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <map>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kxavhandles.h"
#include "kxmpgvdec.h"
#include "picture.h"

namespace {

using kxmpgv::PictureWriter;

struct PicInfo {
    int32_t number = -1;
    int32_t type = 0;
    bool tff = false, rff = false, progressive = true;
    bool errors = false;
    std::optional<int64_t> time;
};

using FramePtr = kxav::Frame;

bool parseSequence(const uint8_t* p, size_t n, KxSequenceInfo& out)
{
    // p points just past 00 00 01 B3.
    if (n < 8)
        return false;
    out.width = p[0] << 4 | p[1] >> 4;
    out.height = (p[1] & 0xF) << 8 | p[2];
    out.aspectCode = p[3] >> 4;
    out.frameRateCode = p[3] & 0xF;
    out.bitRate = p[4] << 10 | p[5] << 2 | p[6] >> 6;
    out.vbvBufferSize = (p[6] & 0x1F) << 5 | p[7] >> 3;
    return out.width > 0 && out.height > 0;
}

bool sameShape(const KxSequenceInfo& a, const KxSequenceInfo& b)
{
    return a.width == b.width && a.height == b.height && a.aspectCode == b.aspectCode &&
           a.frameRateCode == b.frameRateCode;
}

class Decoder : public KxMpgVDecoder {
public:
    Decoder();

    int copybytes(const uint8_t* data, int length);
    int take(const uint8_t* data, int length);
    intptr_t request(intptr_t value, uint32_t code, void* pointer, int size);
    void finish();

private:
    enum class Mode { Decode,
                      SequenceOnly };

    bool openCodec();
    void closeCodec();
    void reset();
    void begin();
    bool popReady();
    void endUnit(size_t length);
    void decodeUnit(const std::vector<uint8_t>& bytes, uint64_t unitPos);
    void receiveFrames();
    void handleFrame(FramePtr frame);
    void writeFirstIntra(const std::vector<uint8_t>& bytes, const KxVideoOutput& out);
    PicInfo parsePicture(const std::vector<uint8_t>& bytes, uint64_t unitPos);
    void setReadyState(const PicInfo& info);
    int drainStep();
    int waitStep();
    uint32_t halfWordFor(const AVFrame* f, const KxVideoOutput& out) const;

    uint32_t m_options = 0;
    Mode m_mode = Mode::Decode;
    uint32_t m_state = 0;
    // Splitter.
    std::vector<uint8_t> m_unit;
    uint32_t m_scan = 0xFFFFFFFF;
    bool m_unitHasPicture = false;
    bool m_unitIsSequence = false;
    uint64_t m_pos = 0;      // stream offset of the next byte to take
    uint64_t m_unitPos = 0;  // stream offset of m_unit[0]
    uint64_t m_callPos = 0;  // stream offset at the start of the current call
    uint64_t m_passOver = 0; // bytes to pass over when offered again (see begin)
    bool m_headerChecked = false;
    bool m_reportPending = false;
    bool m_reported = false; // the last call reported a sequence header while decoding
    // Sequence.
    bool m_haveSeq = false, m_haveAcked = false;
    KxSequenceInfo m_seq{}, m_acked{};
    std::vector<uint8_t> m_seqBytes;
    std::vector<uint8_t> m_pendingHeader; // headers waiting for their picture
    // Times: (stream offset, time) for the data from that offset on.
    std::deque<std::pair<uint64_t, int64_t>> m_times;
    // Codec.
    kxav::CodecContext m_ctx;
    const kxav::Packet m_pkt{av_packet_alloc()};
    bool m_needFlush = false;
    bool m_drained = false;
    int64_t m_index = 0;
    std::map<int64_t, PicInfo> m_infos;
    std::map<int64_t, KxVideoOutput> m_targets;
    std::deque<FramePtr> m_ready;
    FramePtr m_current;
    PicInfo m_curInfo;
    bool m_hasPicture = false;
    KxVideoOutput m_next{};
    int m_skip = 0;
    bool m_firstAnchor = true;
    PictureWriter m_writer;
};

Decoder::Decoder()
{
    static const KxMpgVDecoderFunctions functions = {
        [](KxMpgVDecoder* o, const uint8_t* d, int n) { return static_cast<Decoder*>(o)->copybytes(d, n); },
        [](KxMpgVDecoder* o, intptr_t v, uint32_t c, void* p, int s) {
            return static_cast<Decoder*>(o)->request(v, c, p, s);
        },
        [](KxMpgVDecoder* o, int) { static_cast<Decoder*>(o)->finish(); },
        [](KxMpgVDecoder* o) { delete static_cast<Decoder*>(o); },
    };
    fn = &functions;
}

// A decoder of MPEG-1/2 video on the calling thread.
kxav::CodecContext openMpegDecoder()
{
    return kxav::openDecoder(avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO),
                             [](AVCodecContext* ctx) { ctx->thread_count = 1; });
}

bool Decoder::openCodec()
{
    if (m_ctx)
        return true;
    // Out of memory: the packet every unit goes through is missing.
    if (!m_pkt)
        return false;
    m_ctx = openMpegDecoder();
    if (!m_ctx)
        return false;
    m_needFlush = false;
    return true;
}

void Decoder::closeCodec()
{
    m_ctx.reset();
}

void Decoder::finish()
{
    reset();
    closeCodec();
}

void Decoder::reset()
{
    m_passOver = 0;
    m_unit.clear();
    m_pendingHeader.clear();
    m_scan = 0xFFFFFFFF;
    m_unitHasPicture = m_unitIsSequence = false;
    m_unitPos = m_pos;
    m_headerChecked = false;
    m_reportPending = false;
    m_times.clear();
    m_infos.clear();
    m_targets.clear();
    m_ready.clear();
    m_current.reset();
    m_hasPicture = false;
    m_drained = false;
    m_firstAnchor = true;
    m_mode = Mode::Decode;
    if (m_ctx)
        avcodec_flush_buffers(m_ctx.get());
    m_needFlush = false;
}

// Starts decoding with the sequence header just found. After a look for the header alone
// the caller skipped its bytes, so they stay; after a report in decoding the bytes of the
// reporting call are offered again, so only what came before it stays, or, when the header
// began inside that call, the bytes before the header are passed over.
void Decoder::begin()
{
    std::vector<uint8_t> keep;
    uint64_t skip = 0;
    if (m_mode == Mode::SequenceOnly) {
        keep = m_unit;
    } else if (m_reported) {
        if (m_callPos > m_unitPos) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(m_callPos - m_unitPos, m_unit.size()));
            keep.assign(m_unit.begin(), m_unit.begin() + static_cast<long>(n));
            m_pos = m_callPos;
        } else {
            // The header began inside the reporting call: the call's bytes before it were
            // taken already, and are passed over when they are offered again. Taking them
            // again would meet an earlier header of this call anew, which, when its shape
            // differs, would be reported again, and so on for ever.
            skip = m_unitPos - m_callPos;
            m_pos = m_unitPos;
        }
    }
    const uint64_t unitPos = keep.empty() ? m_pos : m_unitPos;
    const bool wasSequence = m_unitIsSequence;
    auto times = std::move(m_times);
    closeCodec();
    reset();
    m_times = std::move(times);
    openCodec();
    m_unit = keep;
    m_unitPos = unitPos;
    m_unitIsSequence = wasSequence && !keep.empty();
    m_headerChecked = m_unitIsSequence;
    for (uint8_t b : m_unit)
        m_scan = m_scan << 8 | b;
    m_passOver = skip;
    if (m_haveSeq) {
        m_acked = m_seq;
        m_haveAcked = true;
    }
}

int Decoder::copybytes(const uint8_t* data, int length)
{
    // Bytes offered again that were taken before a new start (see begin) are passed over.
    int skipped = 0;
    if (data && length > 0 && m_passOver > 0) {
        skipped = static_cast<int>(std::min<uint64_t>(m_passOver, static_cast<uint64_t>(length)));
        m_passOver -= static_cast<uint64_t>(skipped);
        data += skipped;
        length -= skipped;
    }
    int taken = 0;
    if (skipped > 0 && length == 0) {
        m_state = 0;
        m_callPos = m_pos;
    } else {
        taken = take(data, length);
    }
    m_callPos -= static_cast<uint64_t>(skipped); // where the caller's bytes begin
    m_reported = (m_state & KXV_PS_SEQUENCE) && m_mode == Mode::Decode;
    return skipped + taken;
}

int Decoder::take(const uint8_t* data, int length)
{
    m_state = 0;
    m_callPos = m_pos;
    if (!data)
        return drainStep();
    if (length <= 0)
        return waitStep();
    if (m_drained) {
        m_drained = false;
        m_needFlush = true;
    }
    if (popReady())
        return 0;
    if (m_reportPending) {
        m_reportPending = false;
        m_state |= KXV_PS_SEQUENCE;
        return 0;
    }
    int i = 0;
    while (i < length) {
        const uint8_t b = data[i++];
        ++m_pos;
        m_scan = m_scan << 8 | b;
        m_unit.push_back(b);
        if ((m_scan & 0xFFFFFF00u) == 0x100u) {
            const bool boundary = b == 0x00 || b == 0xB3 || b == 0xB8 || b == 0xB7;
            if (b == 0xB3 || (boundary && m_unitHasPicture) || (m_unit.size() == 4)) {
                if (m_unit.size() > 4)
                    endUnit(m_unit.size() - 4);
                m_unitIsSequence = b == 0xB3;
                m_headerChecked = false;
            } else if (m_unitPos + m_unit.size() == m_pos && !m_unitHasPicture && !m_unitIsSequence &&
                       m_unit.size() > 4 && m_mode == Mode::Decode && !m_haveAcked) {
                // Bytes before the first start code of a stream mean nothing.
                m_unit.erase(m_unit.begin(), m_unit.end() - 4);
                m_unitPos = m_pos - 4;
            }
            if (b == 0x00)
                m_unitHasPicture = true;
            if (m_state & KXV_PS_PICTURE)
                return i;
        }
        // A complete sequence header: stop after it when looking for it alone, report it in
        // decoding when its picture shape is new.
        if (m_unitIsSequence && !m_headerChecked && m_unit.size() >= 12) {
            m_headerChecked = true;
            KxSequenceInfo info{};
            if (parseSequence(m_unit.data() + 4, m_unit.size() - 4, info)) {
                m_seq = info;
                m_haveSeq = true;
                if (m_mode == Mode::SequenceOnly) {
                    m_state |= KXV_PS_SEQUENCE;
                    return i;
                }
                if (!m_haveAcked || !sameShape(info, m_acked)) {
                    // Pictures of the old shape come out first.
                    if (m_ctx && m_haveAcked) {
                        if (m_needFlush) {
                            avcodec_flush_buffers(m_ctx.get());
                            m_needFlush = false;
                        }
                        avcodec_send_packet(m_ctx.get(), nullptr);
                        receiveFrames();
                        m_needFlush = true;
                    }
                    m_acked = info;
                    m_haveAcked = true;
                    if (popReady()) {
                        m_reportPending = true;
                        return i;
                    }
                    m_state |= KXV_PS_SEQUENCE;
                    return i;
                }
            }
        }
        if (m_mode == Mode::SequenceOnly && !m_unitIsSequence && m_unit.size() > 4) {
            // Nothing before a sequence header is kept while looking for one.
            m_unit.erase(m_unit.begin(), m_unit.end() - 3);
            m_unitPos = m_pos - 3;
        }
    }
    return i;
}

void Decoder::endUnit(size_t length)
{
    std::vector<uint8_t> bytes(m_unit.begin(), m_unit.begin() + static_cast<long>(length));
    const uint64_t unitPos = m_unitPos;
    const bool picture = m_unitHasPicture;
    m_unit.erase(m_unit.begin(), m_unit.begin() + static_cast<long>(length));
    m_unitPos += length;
    m_unitHasPicture = false;
    if (m_unitIsSequence) {
        // Keep the header (up to the first GOP or picture) for pictures decoded alone.
        for (size_t k = 4; k + 3 < bytes.size(); ++k)
            if (bytes[k] == 0 && bytes[k + 1] == 0 && bytes[k + 2] == 1 && (bytes[k + 3] == 0xB8 || bytes[k + 3] == 0x00)) {
                m_seqBytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(k));
                break;
            }
        if (!picture && m_seqBytes.empty())
            m_seqBytes = bytes;
    }
    if (picture && m_mode == Mode::Decode && m_haveAcked)
        decodeUnit(bytes, unitPos);
    else if (!picture && m_mode == Mode::Decode && m_haveAcked && bytes.size() >= 4 && bytes[0] == 0 &&
             bytes[1] == 0 && bytes[2] == 1) {
        // A sequence or GOP header on its own: hand it to the codec with the next picture.
        m_pendingHeader.insert(m_pendingHeader.end(), bytes.begin(), bytes.end());
    }
}

PicInfo Decoder::parsePicture(const std::vector<uint8_t>& b, uint64_t unitPos)
{
    PicInfo info;
    size_t picAt = 0;
    bool found = false;
    for (size_t k = 0; k + 5 < b.size(); ++k) {
        if (b[k] != 0 || b[k + 1] != 0 || b[k + 2] != 1)
            continue;
        if (!found && b[k + 3] == 0x00) {
            info.number = b[k + 4] << 2 | b[k + 5] >> 6;
            info.type = (b[k + 5] >> 3) & 7;
            picAt = k;
            found = true;
        } else if (found && b[k + 3] == 0xB5 && k + 8 < b.size() && (b[k + 4] >> 4) == 8) {
            info.tff = (b[k + 7] >> 7) & 1;
            info.rff = (b[k + 7] >> 1) & 1;
            info.progressive = (b[k + 8] >> 7) & 1;
            break;
        } else if (found && b[k + 3] >= 0x01 && b[k + 3] <= 0xAF) {
            break; // slices: no picture coding extension (MPEG-1)
        }
    }
    const uint64_t picPos = unitPos + picAt;
    while (!m_times.empty() && m_times.front().first <= picPos) {
        info.time = m_times.front().second;
        m_times.pop_front();
    }
    return info;
}

void Decoder::decodeUnit(const std::vector<uint8_t>& unitBytes, uint64_t unitPos)
{
    std::vector<uint8_t> bytes = m_pendingHeader;
    m_pendingHeader.clear();
    bytes.insert(bytes.end(), unitBytes.begin(), unitBytes.end());
    PicInfo info = parsePicture(unitBytes, unitPos);
    if ((info.type == 3 && m_skip >= 1) || (info.type == 2 && m_skip >= 3))
        return;
    if (!openCodec())
        return;
    if (m_needFlush) {
        avcodec_flush_buffers(m_ctx.get());
        m_needFlush = false;
    }
    const int64_t idx = m_index++;
    const bool displayOrder = (m_options & KXV_OPT_DISPLAY_ORDER) != 0;
    m_infos[idx] = info;
    if (!displayOrder && m_next.plane[0])
        m_targets[idx] = m_next;
    if (av_new_packet(m_pkt.get(), static_cast<int>(bytes.size())) < 0)
        return;
    std::memcpy(m_pkt->data, bytes.data(), bytes.size());
    m_pkt->pts = idx;
    const int rc = avcodec_send_packet(m_ctx.get(), m_pkt.get());
    av_packet_unref(m_pkt.get());
    if (rc < 0) {
        info.errors = true;
        m_infos[idx].errors = true;
    }
    receiveFrames();
    if (!displayOrder) {
        if (info.type == 1 && m_firstAnchor && m_targets.count(idx)) {
            writeFirstIntra(bytes, m_targets[idx]);
            m_targets.erase(idx);
        }
        if (info.type == 1 || info.type == 2)
            m_firstAnchor = false;
        m_curInfo = info;
        if (!m_targets.count(idx))
            m_infos.erase(idx);
        m_hasPicture = true;
        setReadyState(m_curInfo);
    } else if (popReady()) {
        // m_state set
    }
}

void Decoder::receiveFrames()
{
    for (;;) {
        FramePtr f(av_frame_alloc());
        if (!f || avcodec_receive_frame(m_ctx.get(), f.get()) < 0)
            break;
        handleFrame(std::move(f));
    }
}

void Decoder::handleFrame(FramePtr frame)
{
    const int64_t idx = frame->pts;
    if (m_options & KXV_OPT_DISPLAY_ORDER) {
        m_ready.push_back(std::move(frame));
        return;
    }
    auto it = m_targets.find(idx);
    if (it != m_targets.end()) {
        m_writer.write(frame.get(), it->second, halfWordFor(frame.get(), it->second));
        m_targets.erase(it);
        m_infos.erase(idx);
    }
}

// The first intra picture after a reset is decoded alone as well, so that it can be shown
// before the codec lets it go.
void Decoder::writeFirstIntra(const std::vector<uint8_t>& bytes, const KxVideoOutput& out)
{
    const kxav::CodecContext ctx = openMpegDecoder();
    const kxav::Packet pkt(av_packet_alloc());
    const kxav::Frame f(av_frame_alloc());
    if (!ctx || !pkt || !f)
        return;
    std::vector<uint8_t> data;
    if (bytes.size() < 4 || bytes[3] != 0xB3)
        data = m_seqBytes;
    data.insert(data.end(), bytes.begin(), bytes.end());
    if (av_new_packet(pkt.get(), static_cast<int>(data.size())) == 0) {
        std::memcpy(pkt->data, data.data(), data.size());
        avcodec_send_packet(ctx.get(), pkt.get());
        avcodec_send_packet(ctx.get(), nullptr);
        if (avcodec_receive_frame(ctx.get(), f.get()) == 0)
            m_writer.write(f.get(), out, halfWordFor(f.get(), out));
    }
}

uint32_t Decoder::halfWordFor(const AVFrame* f, const KxVideoOutput& out) const
{
    return (out.width < f->width || out.height < f->height) ? KXV_HALF : 0;
}

bool Decoder::popReady()
{
    if (m_ready.empty())
        return false;
    m_current = std::move(m_ready.front());
    m_ready.pop_front();
    const int64_t idx = m_current->pts;
    m_curInfo = m_infos.count(idx) ? m_infos[idx] : PicInfo{};
    m_infos.erase(idx);
    if (m_current->decode_error_flags || (m_current->flags & AV_FRAME_FLAG_CORRUPT))
        m_curInfo.errors = true;
    m_hasPicture = true;
    setReadyState(m_curInfo);
    if (!m_ready.empty())
        m_state |= KXV_PS_PENDING;
    return true;
}

void Decoder::setReadyState(const PicInfo& info)
{
    m_state |= KXV_PS_PICTURE | KXV_PS_COMPLETE | KXV_PS_AVAILABLE;
    if (info.errors)
        m_state |= KXV_PS_ERRORS;
}

// No data yet, but more will come: a picture that is ready comes out; the picture being
// collected and the reference pictures stay where they are.
int Decoder::waitStep()
{
    popReady();
    return 0;
}

int Decoder::drainStep()
{
    if (popReady())
        return 0;
    if (m_drained || !m_ctx || !m_haveAcked || m_mode != Mode::Decode)
        return 0;
    if (m_unitHasPicture) {
        const size_t n = m_unit.size();
        m_unitHasPicture = true;
        endUnit(n);
        m_unit.clear();
        if (m_state & KXV_PS_PICTURE)
            return 0;
    }
    m_unit.clear();
    m_unitPos = m_pos;
    m_scan = 0xFFFFFFFF;
    if (m_needFlush) {
        avcodec_flush_buffers(m_ctx.get());
        m_needFlush = false;
    }
    avcodec_send_packet(m_ctx.get(), nullptr);
    receiveFrames();
    m_drained = true;
    m_targets.clear();
    popReady();
    return 0;
}

intptr_t Decoder::request(intptr_t value, uint32_t code, void* p, int size)
{
    switch (code) {
    case KXV_RESET:
        reset();
        return 0;
    case KXV_OUTPUT:
        m_skip = static_cast<int>(value);
        if (p && size >= static_cast<int>(sizeof(KxVideoOutput)))
            std::memcpy(&m_next, p, sizeof m_next);
        else
            m_next = KxVideoOutput{};
        return 0;
    case KXV_OPTIONS:
        m_options = static_cast<uint32_t>(value);
        return 0;
    case KXV_PARSE_STATE:
    case KXV_PARSE_STATE2:
        return static_cast<intptr_t>(m_state);
    case KXV_SEQ_INFO:
        if (!p || size < static_cast<int>(sizeof(KxSequenceInfo)) || !m_haveSeq)
            return 1;
        std::memcpy(p, &m_seq, sizeof m_seq);
        return 0;
    case KXV_PIC_INFO_SHORT:
    case KXV_PIC_INFO: {
        const int want = code == KXV_PIC_INFO ? KXV_PICINFO_SIZE : KXV_PICINFO_SHORT_SIZE;
        if (!p || size < want || !m_hasPicture)
            return 1;
        uint8_t rec[KXV_PICINFO_SIZE] = {};
        std::memcpy(rec, &m_curInfo.number, 4);
        std::memcpy(rec + 4, &m_curInfo.type, 4);
        if (code == KXV_PIC_INFO) {
            rec[KXV_PICINFO_TFF] = m_curInfo.tff;
            rec[KXV_PICINFO_RFF] = m_curInfo.rff;
            rec[KXV_PICINFO_PROGRESSIVE] = m_curInfo.progressive;
        }
        std::memcpy(p, rec, static_cast<size_t>(want));
        return 0;
    }
    case KXV_COPY:
        if (!p || size < static_cast<int>(sizeof(KxVideoOutput)) || !m_current)
            return 1;
        return m_writer.write(m_current.get(), *static_cast<const KxVideoOutput*>(p), static_cast<uint32_t>(value)) ? 0 : 1;
    case KXV_TIME:
        if (!p)
            return 1;
        m_times.emplace_back(m_pos, *static_cast<const int64_t*>(p));
        return 0;
    case KXV_PIC_TIME:
        if (!p || !m_hasPicture || !m_curInfo.time)
            return 1;
        *static_cast<int64_t*>(p) = *m_curInfo.time;
        return 0;
    case KXV_SEQ_ONLY:
        m_mode = Mode::SequenceOnly;
        return 0;
    case KXV_BEGIN:
        begin();
        return openCodec() ? 0 : 1;
    default:
        return 1;
    }
}

} // namespace

extern "C" KxMpgVDecoder* kxmpgvdec_create()
{
    return new (std::nothrow) Decoder();
}
