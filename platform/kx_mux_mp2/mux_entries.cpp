// The entry points of the multiplexer library over the transport-stream writer.

#include <cstdarg>
#include <mutex>
#include <new>

#include "kx_mux_mp2.h"
#include "mux_internal.h"
#include "mux_writer.h"

using namespace kxmp2;

// ------------------------------------------------------------------ entries

extern "C" {

// Returns a handle that mpegOutMP2MuxFree must release, or null. The settings are copied, so the
// caller's block need not outlive the call. Pumping is refused until one of the Init entries
// attaches an output.
kxmp2_mux* mpegOutMP2MuxNew(kxmp2_get_rc get_rc, const mp2muxer_set_struct* set)
{
    if (!set)
        return nullptr;
    // The settings check below also accepts program-stream types, so they have to be turned away
    // here.
    if (mplexTypeKind(set->mplex_type) != MPEG_KIND_TRANSPORT) {
        report(get_rc, "Multiplex type %d is not a transport stream", set->mplex_type);
        return nullptr;
    }
    if (mpegOutMP2MuxChkSettings(get_rc, set, 0, 0) != 0)
        return nullptr;
    auto* m = new (std::nothrow) kxmp2_mux;
    if (!m)
        return nullptr;
    m->get_rc = get_rc;
    m->set = *set;
    mpegOutMP2MuxExtDefaults(&m->ext, set->mplex_type);
    // Blu-ray and AVCHD transport streams carry a 4-byte time code before every packet.
    m->m2ts = set->mplex_type == MPEG_BLURAY || set->mplex_type == MPEG_BLURAY_HDMV || set->mplex_type == MPEG_AVCHD;
    return m;
}

static int attachOutput(kxmp2_mux* m, const KxOutHandle* out)
{
    if (!out || !out->write)
        return m->fail(KXMP2_ERR_ARG, "No output");
    m->out = *out;
    m->haveOut = true;
    // A constant rate needs both a given rate and the VBR switch off. The ATSC defaults (19392658
    // bit/s, switch 0) qualify, and packetTicks() then gives 1504 * 27000000 / 19392658 = 2093
    // ticks per packet.
    m->cbr = m->set.user_mux_rate_bps > 0 && !m->set.VBR_multiplex;
    // Without a rate of its own a variable-rate stream keeps its format's limit: Blu-ray
    // 48 Mbit/s, AVCHD 24 Mbit/s.
    const int type = m->set.mplex_type;
    const int64_t limit = type == MPEG_AVCHD ? kAvchdRate : type == MPEG_BLURAY || type == MPEG_BLURAY_HDMV ? kBluRayRate
                                                                                                            : kVbrNominalRate;
    // This must end up above zero because packetTicks() divides by it. AVCHD without a rate of its
    // own gets 24000000, which makes a packet 1692 ticks of 27 MHz long.
    m->rate = m->set.user_mux_rate_bps > 0 ? m->set.user_mux_rate_bps : limit;
    m->spacing = m->runTicks(0);
    return KXMP2_OK;
}

int mpegOutMP2MuxInitTS(kxmp2_mux* m, const mp2muxer_ext_struct* ext, const KxOutHandle* out)
{
    if (!m)
        return KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    if (m->frozen)
        return m->fail(KXMP2_ERR_STATE, "Output already in use");
    // With a null ext the defaults from mpegOutMP2MuxNew stay. A given block is stored only after
    // its checks pass, so a refused one leaves the old values in place.
    if (ext) {
        const int32_t pids[] = {ext->NIT_PID, ext->SDT_PID, ext->EIT_PID, ext->TDT_PID};
        // 0 passes as "Auto"; 8191 is refused because it is the PID of null packets (kNullPid).
        for (int32_t p : pids)
            if (p != 0 && (p < 16 || p > 8190))
                return m->fail(KXMP2_ERR_PID_RANGE, "Table PID %d outside 16..8190", p);
        if (ext->PSI_LIMIT < 0 || ext->PCR_LIMIT < 0 || ext->PSI_LIMIT > 10000 || ext->PCR_LIMIT > 10000)
            return m->fail(KXMP2_ERR_ARG, "PSI / PCR limits out of range");
        if (ext->network_id < 0 || ext->network_id > 65535 || ext->transport_id < 0 || ext->transport_id > 65535)
            return m->fail(KXMP2_ERR_ARG, "Network / transport identifier out of range");
        m->ext = *ext;
    }
    return attachOutput(m, out);
}

int mpegOutMP2MuxInitFile(kxmp2_mux* m, int, const KxOutHandle* out)
{
    if (!m)
        return KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    return attachOutput(m, out);
}

int mpegOutMP2MuxAddStream(kxmp2_mux* m, const kxmp2_stream_rec* rec, const KxInHandle* in)
{
    if (!m || !rec || !in || !in->read)
        return KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    Stream s;
    if (const int r = m->addStreamRecord(rec, s))
        return r;
    s.live = true;
    s.in = *in;
    m->streams.push_back(std::move(s));
    return KXMP2_OK;
}

// Parses the whole file before returning, with the lock held, so other locking calls on this
// handle wait. The stream joins the list already ended, with its access units queued.
int mpegOutMP2MuxAddFile(kxmp2_mux* m, const kxmp2_stream_rec* rec, const char* filename, int extra)
{
    if (!m || !rec || !filename)
        return KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    Stream s;
    if (const int r = m->addStreamRecord(rec, s))
        return r;
    if (s.kind == 4)
        return m->fail(KXMP2_ERR_ARG, "Subpicture files are not supported");
    std::vector<AccessUnit> aus;
    std::string err;
    if (!parseElementaryFile(filename, s.kind, aus, s.codec, err))
        return m->fail(KXMP2_ERR_INPUT, "%s", err.c_str());
    s.file = filename;
    s.rec.value1 = extra ? extra : s.rec.value1;
    s.queue.assign(std::make_move_iterator(aus.begin()), std::make_move_iterator(aus.end()));
    s.ended = true;
    m->streams.push_back(std::move(s));
    return KXMP2_OK;
}

int mpegOutMP2MuxAddProgram(kxmp2_mux* m, const kxmp2_program_rec* rec)
{
    if (!m || !rec)
        return KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    if (m->frozen || m->finished)
        return m->fail(KXMP2_ERR_STATE, "Programs cannot be added once writing has started");
    if (rec->number < 0 || rec->number > 65535)
        return m->fail(KXMP2_ERR_ARG, "Program number %d out of range", rec->number);
    if (const int r = m->checkNewPid(rec->pid, true))
        return m->fail(r, r == KXMP2_ERR_PID_RANGE ? "Program PID %d outside 16..8190" : "Program PID %d already in use",
                       rec->pid);
    // Number 0 is exempt from the duplicate test: several programs may ask for 0, but a second
    // request for 5 fails.
    for (const Program& p : m->programs)
        if (rec->number && p.reqNumber == rec->number)
            return m->fail(KXMP2_ERR_PROGRAM, "Program number %d already in use", rec->number);
    Program p;
    p.reqNumber = rec->number;
    p.reqPid = rec->pid;
    m->programs.push_back(p);
    return KXMP2_OK;
}

// Does one round of reading and writing; the host calls it repeatedly. 0 asks for another call and
// 1 means nothing is left to send. Error codes come back negated to keep them apart from that 1.
int mpegOutMP2MuxPump(kxmp2_mux* m)
{
    if (!m)
        return -KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    if (m->finished)
        return 1;
    if (!m->haveOut)
        return -m->fail(KXMP2_ERR_STATE, "No output");
    if (const int r = m->readInputs())
        return -(m->failed = r);
    if (const int r = m->emit(false))
        return -r;
    bool all = true;
    // An ended input is not enough: access units may still wait in the queue, or a PES may be
    // partly sent.
    for (const Stream& s : m->streams)
        all &= s.ended && s.queue.empty() && s.pes.empty();
    return all ? 1 : 0;
}

int mpegOutMP2MuxDone(kxmp2_mux* m, int abort)
{
    if (!m)
        return KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    if (m->finished)
        return m->failed;
    // An abort drops the buffered packets and skips finish(), yet counts as success. Later calls
    // return the stored failure code.
    if (abort || !m->haveOut) {
        m->finished = true;
        m->outBuf.clear();
        return KXMP2_OK;
    }
    return m->finish();
}

// Does not finish the stream: packets still in outBuf are lost unless mpegOutMP2MuxDone or
// mpegOutMP2MuxFiles ran first. A null handle is harmless.
void mpegOutMP2MuxFree(kxmp2_mux* m)
{
    delete m;
}

int mpegOutMP2MuxFiles(kxmp2_mux* m)
{
    if (!m)
        return KXMP2_ERR_ARG;
    std::lock_guard<std::mutex> g(m->lock);
    if (!m->haveOut)
        return m->fail(KXMP2_ERR_STATE, "No output");
    if (m->finished)
        return m->fail(KXMP2_ERR_STATE, "Files were multiplexed already");
    return m->finish();
}

// The text belongs to the handle: the pointer is good only until the error string changes or the
// handle is freed.
const char* mpegOutMP2MuxError(const kxmp2_mux* m)
{
    return m ? m->error.c_str() : "";
}

} // extern "C"
