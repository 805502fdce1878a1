// The MPEG program-stream and transport-stream multiplexers over libavformat.

#include "avmuxer_p.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kxplugcore/blockfields.h"
#include "kxplugcore/log.h"
#include "muxdefaults.h"
#include "muxmodules.h"

namespace kxff {

// ===================================================================== MPEG-1 packs

// The multiplex rate of an MPEG-1 program stream (bit/s), with the streams' rates as
// libavformat's writer sees them changed so it writes a pack header, and so a system clock
// reference, often enough. That writer heads a pack every "two seconds" of its streams'
// rates, which at its multiplex rate puts clock references 1.9 s apart where MPEG-1
// systems allow 0.7 s; the streams' rates serve it for nothing else once the multiplex
// rate is given. `userRate`: the settings' rate, 0 for the writer's own choice (the
// streams' rates, 5 % and 10 kbit/s more).
static int64_t mpeg1PackRate(AVFormatContext* fmt, int64_t userRate)
{
    const unsigned n = std::max(1u, fmt->nb_streams);
    // The rate the writer reads for a stream: its buffer model's maximum where it has one.
    auto cpbOf = [](AVStream* st) {
        return reinterpret_cast<AVCPBProperties*>(av_stream_get_side_data(st, AV_PKT_DATA_CPB_PROPERTIES, nullptr));
    };
    std::vector<int64_t> rates;
    int64_t total = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCPBProperties* cpb = cpbOf(fmt->streams[i]);
        int64_t r = cpb ? cpb->max_bitrate : fmt->streams[i]->codecpar->bit_rate;
        if (r <= 0)
            r = (int64_t(1) << 21) * 8 * 50 / n; // the writer's own guess
        rates.push_back(r);
        total += r;
    }
    const int64_t muxRate = userRate > 0 ? userRate : total + total / 20 + 10000;
    // A pack header every half second of the multiplex rate.
    const int64_t wanted = std::max<int64_t>(1, muxRate / 4);
    if (total > wanted)
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const int64_t r = std::max<int64_t>(1, rates[i] * wanted / total);
            if (AVCPBProperties* cpb = cpbOf(fmt->streams[i]))
                cpb->max_bitrate = r;
            else
                fmt->streams[i]->codecpar->bit_rate = r;
        }
    return muxRate;
}

// ===================================================================== MPEG PS / TS

MpegMux::~MpegMux()
{
    if (state() == Open)
        closeWriters(true);
}

MpegMux::MpegMux(bool ts) : m_ts(ts)
{
    if (ts)
        m_programs.push_back(ProgramInfo{kFirstProgramNumber, kFirstProgramPid, 0});
    muxTypeDefaults(&m_s, ts ? MPEG_TS : MPEG_MPEG2);
    std::memset(&m_ext, 0, sizeof m_ext);
    m_ext.PSI_LIMIT = 100;
    m_ext.PCR_LIMIT = 40;
    m_ext.network_id = 1;
    m_ext.transport_id = 1;
}

void* MpegMux::getInterface(int id)
{
    if (id == KX_INTERFACE_PROGRAM_SETUP)
        return m_ts ? static_cast<KxIProgramSetup*>(this) : nullptr;
    return AvMuxer::getInterface(id);
}

int MpegMux::addProgram(ProgramInfo* info)
{
    if (!m_ts)
        return -1;
    if (info && info->pid != 0) {
        m_programs.push_back(ProgramInfo{info->number, info->pid, 0});
    } else {
        ProgramInfo p{kFirstProgramNumber, kFirstProgramPid, 0};
        if (!m_programs.empty()) {
            p.number = m_programs.back().number + 1;
            p.pid = nextProgramPid();
        }
        if (info) {
            info->number = p.number;
            info->pid = p.pid;
        }
        m_programs.push_back(p);
    }
    return nrPrograms() - 1;
}

void MpegMux::removeProgram(int index)
{
    if (nrPrograms() < 2 || index < 0 || index >= nrPrograms())
        return;
    const int pid = m_programs[index].pid;
    m_programs.erase(m_programs.begin() + index);
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
        for (int i = 0; i < nrStreams(t); ++i)
            if (programPidOf(t, i) == pid)
                AvMuxer::setStreamParam(t, i, "program_PID", m_programs[0].pid);
}

int MpegMux::setProgram(int index, const ProgramInfo* info)
{
    if (!info || index < 0 || index >= nrPrograms())
        return -1;
    m_programs[index] = *info;
    return 0;
}

void MpegMux::program(int index, ProgramInfo* out)
{
    if (out && index >= 0 && index < nrPrograms())
        *out = m_programs[index];
}

void MpegMux::addToProgram(int prog, int type, int index)
{
    if (prog >= 0 && prog < nrPrograms() && stream(type, index))
        AvMuxer::setStreamParam(type, index, "program_PID", m_programs[prog].pid);
}

void MpegMux::programStreams(int prog, AnyVector& out)
{
    out.clear();
    if (prog < 0 || prog >= nrPrograms())
        return;
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
        for (int i = 0; i < nrStreams(t); ++i)
            if (programOf(t, i) == prog)
                out.append(Any::pair(t, i));
}

int MpegMux::setStreamParam(int type, int index, const char* n, const Any& v)
{
    if (m_ts && n && is(n, "program_PID") && stream(type, index)) {
        const int pid = v.isNumber() ? v.asInt() : -1;
        for (int p = 0; p < nrPrograms(); ++p)
            if (m_programs[p].pid == pid) {
                addToProgram(p, type, index);
                return 0;
            }
        return _setErr(-12, "Invalid program_PID %d", pid);
    }
    return AvMuxer::setStreamParam(type, index, n, v);
}

KxBufStream* MpegMux::addStream(int type, const AnyDict& params)
{
    KxBufStream* bs = AvMuxer::addStream(type, params);
    if (bs && m_ts && !m_programs.empty()) {
        // A new stream joins the first program unless its parameters name another.
        const Any& sp = params.get("stream");
        const bool named = sp.type() == Any::Dict && sp.asDict().get("program_PID").isNumber() &&
                           programIndexOfPid(sp.asDict().get("program_PID").asInt()) >= 0;
        if (!named)
            AvMuxer::setStreamParam(type, nrStreams(type) - 1, "program_PID", m_programs[0].pid);
    }
    return bs;
}

int MpegMux::store(AnyDict& state)
{
    const int r = AvMuxer::store(state);
    if (m_ts) {
        AnyVector progs;
        for (const ProgramInfo& p : m_programs)
            progs.append(AnyDict{{"number", p.number}, {"PID", p.pid}, {"value", p.reserved}});
        state.set("programs", progs);
    }
    return r;
}

int MpegMux::restore(const AnyDict& state)
{
    // Damaged blocks are refused before anything changes.
    for (const char* block : {"settings", "settingsExt"})
        if (const Any* v = state.find(block))
            if (checkBlock(block, *v) < 0)
                return -2;
    const int r = AvMuxer::restore(state);
    const Any& progs = state.get("programs");
    if (m_ts && progs.type() == Any::Vector) {
        std::vector<ProgramInfo> list;
        for (const Any& e : progs.asVector()) {
            if (e.type() != Any::Dict)
                continue;
            const AnyDict& d = e.asDict();
            if (d.get("number").isNumber() && d.get("PID").isNumber())
                list.push_back(ProgramInfo{d.get("number").asInt(), d.get("PID").asInt(),
                                           d.get("value").isNumber() ? d.get("value").asInt() : 0});
        }
        if (!list.empty()) {
            m_programs = list;
            // Streams of programs that are gone join the first one.
            for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
                for (int i = 0; i < nrStreams(t); ++i)
                    if (programOf(t, i) < 0)
                        addToProgram(0, t, i);
        }
    }
    return r;
}

int MpegMux::programPidOf(int type, int index)
{
    Any p;
    AvMuxer::getStreamParam(type, index, "program_PID", p);
    return p.isNumber() ? p.asInt() : 0;
}

int MpegMux::programIndexOfPid(int pid) const
{
    for (size_t p = 0; p < m_programs.size(); ++p)
        if (m_programs[p].pid == pid)
            return static_cast<int>(p);
    return -1;
}

int MpegMux::nextProgramPid()
{
    const AnyVector used = usedPids(true);
    int pid = kFirstProgramPid;
    while (used.contains(Any(pid)))
        ++pid;
    return pid;
}

void MpegMux::declareBlocks()
{
    declareBlockParam("settings", &m_s, sizeof m_s);
    declareBlockParam("settingsExt", &m_ext, sizeof m_ext);
}

AnyVector MpegMux::videoCodecs() const
{
    if (!m_ts)
        return {"mpegvenc"};
    return {"mpegvenc", "h264venc", "stdh264venc", "bch264venc", "mpeg4venc", "vc1venc", "stdvc1venc"};
}

AnyVector MpegMux::audioCodecs() const
{
    if (!m_ts)
        return {"mpegaenc", "mpegpcmenc", "ddproaenc"};
    return {"mpegaenc", "aacaenc", "ddproaenc", "ddplusproaenc"};
}

AnyVector MpegMux::usedPids(bool programs)
{
    AnyVector used;
    if (programs && m_ts)
        for (const ProgramInfo& p : m_programs)
            used.append(p.pid);
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
        for (int i = 0; i < nrStreams(t); ++i) {
            Any p;
            getStreamParam(t, i, "PID", p);
            if (p.isNumber() && p.asInt() > 0)
                used.append(p.asInt());
        }
    return used;
}

int MpegMux::nextStreamPid()
{
    const AnyVector used = usedPids();
    int pid = 1001;
    while (used.contains(Any(pid)))
        ++pid;
    return pid;
}

int MpegMux::checkBlock(const char* n, const Any& v)
{
    if (v.type() != Any::Block)
        return 0; // the parameter's own check says why
    const std::string fault = kxblocks::muxBlockFault(n, v.asGeneric(), static_cast<size_t>(v.size()));
    if (fault.empty())
        return 0;
    return _setErr(-2, "%s refused: %s", n, fault.c_str());
}

bool MpegMux::onSetParam(const char* n, const Any& v, int& rc)
{
    rc = 0;
    if ((is(n, "settings") || is(n, "settingsExt")) && checkBlock(n, v) < 0) {
        rc = -2;
        return true;
    }
    if (is(n, "type") || is(n, "mpegSubtype")) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - 'type' takes a number");
            return true;
        }
        // A type of the other kind becomes this multiplexer's plain type of its own kind;
        // a code of no kind stays, and a program stream refuses it at open().
        int t = v.asInt();
        const kxb_mplex_kind kind = mplexTypeKind(t);
        if (m_ts && kind != MPEG_KIND_TRANSPORT)
            t = MPEG_TS;
        if (!m_ts && (kind == MPEG_KIND_TRANSPORT || t == MPEG_NONE))
            t = MPEG_MPEG2;
        muxTypeDefaults(&m_s, t);
        // Transport-stream types the table has no block of take the plain one's.
        if (m_s.mplex_type == MPEG_NONE && m_ts)
            muxTypeDefaults(&m_s, MPEG_TS);
        m_s.mplex_type = t;
        return true;
    }
    if (is(n, "muxRate")) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - 'muxRate' takes a number");
            return true;
        }
        m_s.user_mux_rate_bps = v.asInt();
        return true;
    }
    if (is(n, "useDefaultPIDs") && m_ts) {
        if (!v.isNumber()) {
            rc = _setErr(-1, "setParam - 'useDefaultPIDs' takes a number");
            return true;
        }
        const int on = v.asInt() ? 1 : 0;
        if (on == value("useDefaultPIDs").asInt())
            return true;
        value("useDefaultPIDs") = on;
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
            for (int i = 0; i < nrStreams(t); ++i)
                setStreamParam(t, i, "PID", 0);
        if (!on)
            for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
                for (int i = 0; i < nrStreams(t); ++i)
                    setStreamParam(t, i, "PID", nextStreamPid());
        return true;
    }
    if (is(n, "framerate") || is(n, "pulldown"))
        return true;
    return AvMuxer::onSetParam(n, v, rc);
}

bool MpegMux::onGetParam(const char* n, Any& v)
{
    if (is(n, "type") || is(n, "mpegSubtype")) {
        v = m_s.mplex_type;
        return true;
    }
    if (is(n, "muxRate")) {
        v = m_s.user_mux_rate_bps;
        return true;
    }
    if (is(n, "extension")) {
        const int t = m_s.mplex_type;
        v = m_ts ? (t == MPEG_AVCHD || t == MPEG_BLURAY_HDMV ? "m2ts" : "ts")
                 : (t == MPEG_DVD || t == MPEG_DVD_VR ? "vob" : "mpg");
        return true;
    }
    if (is(n, "videoNecessary")) {
        v = (m_s.mplex_type == MPEG_SVCD || m_s.mplex_type == MPEG_DVD) ? Any("Video stream required for MPEG DVD/SVCD") : Any(0);
        return true;
    }
    if (is(n, "estimateSecKb")) {
        v = m_s.user_mux_rate_bps / 8000.0;
        return true;
    }
    if (is(n, "programsSupported")) {
        v = m_ts ? 1 : 0;
        return true;
    }
    if (is(n, "unappliedFields")) {
        v = unappliedFields();
        return true;
    }
    if (is(n, "programInfo")) {
        AnyVector list;
        for (int p = 0; p < nrPrograms(); ++p) {
            AnyVector streams;
            programStreams(p, streams);
            list.append(AnyDict{{"number", m_programs[p].number}, {"PID", m_programs[p].pid}, {"streams", streams}});
        }
        v = list;
        return true;
    }
    if (is(n, "disableAAC_HE")) {
        v = 1;
        return true;
    }
    if (is(n, "streamPIDRange")) {
        if (!m_ts) {
            v.clear();
            return true;
        }
        const int t = m_s.mplex_type;
        if (t == MPEG_HDV_HD1 || t == MPEG_HDV_HD2 || t == MPEG_CABLELABS || t == MPEG_BLURAY ||
            t == MPEG_BLURAY_HDMV || t == MPEG_AVCHD) {
            v.clear();
            return true;
        }
        AnyDict d;
        if (t == MPEG_DVB || t == MPEG_ATSC || t == MPEG_ATSC_HIGH) {
            d.set("range", Any::pair(48, 8182));
        } else {
            d.set("reserved", AnyVector{Any::pair(16, 47), Any::pair(8183, 8190)});
            d.set("range", Any::pair(16, 8190));
        }
        const AnyVector used = usedPids(true);
        if (!used.empty())
            d.set("used", used);
        v = d;
        return true;
    }
    return AvMuxer::onGetParam(n, v);
}

const char* MpegMux::formatName() const
{
    if (m_ts)
        return "mpegts";
    switch (m_s.mplex_type) {
    case MPEG_VCD: return "vcd";
    case MPEG_SVCD: return "svcd";
    case MPEG_DVD:
    case MPEG_MPEG1_DVD:
    case MPEG_DVD_VR:
    case MPEG_MPEG1_DVD_VR: return "dvd";
    case MPEG_MPEG1: return "mpeg";
    default: return "vob";
    }
}

int MpegMux::writtenPrograms(std::vector<ProgramInfo>& out, std::string& err)
{
    out.clear();
    for (int p = 0; p < nrPrograms(); ++p) {
        bool used = false;
        for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
            for (int i = 0; i < nrStreams(t); ++i)
                used = used || (stream(t, i)->enabled() && std::max(0, programOf(t, i)) == p);
        if (used)
            out.push_back(m_programs[p]);
        else
            kx_dbg()->log(32, "[%s] Skipping program #%d, no inputs", name(), p);
    }
    std::sort(out.begin(), out.end(), [](const ProgramInfo& a, const ProgramInfo& b) { return a.pid < b.pid; });
    for (size_t k = 0; k < out.size(); ++k) {
        if (out[k].pid < 0x10 || out[k].pid > 0x1FFE) {
            err = "program PID " + std::to_string(out[k].pid) + " is out of range (16..8190)";
            return -1;
        }
        if (out[k].pid != out[0].pid + static_cast<int>(k)) {
            err = "program PIDs ";
            for (size_t j = 0; j < out.size(); ++j)
                err += (j ? ", " : "") + std::to_string(out[j].pid);
            err += " cannot be written exactly: the PMT PIDs of the programs must be consecutive";
            return -1;
        }
        for (size_t j = 0; j < k; ++j)
            if (out[j].number == out[k].number) {
                err = "two programs have the number " + std::to_string(out[k].number);
                return -1;
            }
    }
    // Stream PIDs: ours, or FFmpeg's (0x100 upwards, by stream) with the default PIDs.
    int n = 0;
    for (int t : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        for (int i = 0; i < nrStreams(t); ++i) {
            if (!stream(t, i)->enabled())
                continue;
            Any pid;
            getStreamParam(t, i, "PID", pid);
            const int sp = useDefaultPids() || !pid.isNumber() || pid.asInt() < 16 ? kFfmpegStartPid + n : pid.asInt();
            ++n;
            for (const ProgramInfo& p : out)
                if (sp == p.pid) {
                    err = "PID " + std::to_string(p.pid) + " is used by a stream and a program";
                    return -1;
                }
        }
    return 0;
}

int MpegMux::openWriters(std::string& err)
{
    // Transport streams carry their programs with the numbers and PMT PIDs set up.
    // A program-stream muxer whose block was given another kind of type (a settings
    // block edited for a transport stream) would write a file of a kind nobody chose.
    if (!m_ts && mplexTypeKind(m_s.mplex_type) != MPEG_KIND_PROGRAM) {
        err = "multiplex type " + std::to_string(m_s.mplex_type) +
              " is no program-stream type; a program stream takes 0 to 4 or 13 to 15";
        return -1;
    }
    std::vector<ProgramInfo> progs;
    const bool withPrograms = m_ts;
    if (withPrograms && writtenPrograms(progs, err))
        return -1;
    KxOutHandle h = m_out->outBitstream(1);
    const std::string path = h.path ? h.path : "";
    if (m_w.open(formatName(), &h, path, err, m_out->outputError()))
        return -1;
    if (addAllStreams(m_w, err, m_ts))
        return -1;
    if (withPrograms && !progs.empty()) {
        for (const ProgramInfo& p : progs)
            if (!av_new_program(m_w.ctx(), p.number)) {
                err = "out of memory";
                return -1;
            }
        for (const Slot& sl : m_map) {
            const int number = m_programs[std::max(0, programOf(sl.type, sl.index))].number;
            av_program_add_stream_index(m_w.ctx(), number, static_cast<unsigned>(sl.st));
        }
    }
    AVDictionary* opts = nullptr;
    if (withPrograms && !progs.empty())
        av_dict_set_int(&opts, "mpegts_pmt_start_pid", progs[0].pid, 0);
    std::vector<std::pair<int, int>> streams;
    for (const Slot& sl : m_map)
        streams.emplace_back(sl.st, sl.type);
    headerOptions(m_w, streams, &opts);
    const int r = m_w.writeHeader(&opts, err);
    av_dict_free(&opts);
    return r;
}

const char* MpegMux::remuxFormat(std::string& err) const
{
    if (!m_ts && mplexTypeKind(m_s.mplex_type) != MPEG_KIND_PROGRAM) {
        err = "multiplex type " + std::to_string(m_s.mplex_type) +
              " is no program-stream type; a program stream takes 0 to 4 or 13 to 15";
        return nullptr;
    }
    return formatName();
}

void MpegMux::headerOptions(AvWriter& w, const std::vector<std::pair<int, int>>& streams, AVDictionary** out)
{
    AVDictionary*& opts = *out;
    const bool constant = m_s.user_mux_rate_bps > 0 && (!m_ts || m_s.VBR_multiplex == 0);
    if (std::strcmp(formatName(), "mpeg") == 0)
        av_dict_set_int(&opts, "muxrate", mpeg1PackRate(w.ctx(), m_s.user_mux_rate_bps), 0);
    else if (constant && !m_ts)
        av_dict_set_int(&opts, "muxrate", m_s.user_mux_rate_bps, 0);
    applyBlockFields(w, streams, &opts);
    if (m_ts) {
        if (m_ext.transport_id > 0)
            av_dict_set_int(&opts, "mpegts_transport_stream_id", m_ext.transport_id, 0);
        if (m_ext.network_id > 0)
            av_dict_set_int(&opts, "mpegts_original_network_id", m_ext.network_id, 0);
        // The pacer sends FFmpeg's PESs again on a clock of its own: at the constant rate
        // set, or at a variable one; PCRs within the PCR limit and the tables within theirs
        // (above the 100 ms of the systems layer too where the user sets more; the dialog
        // offers up to a second), "Auto" keeping 40 ms between PCRs and 100 ms between
        // tables. Several programs share one constant rate, the streams' own with room for
        // their packets and the tables.
        const int psiMs = m_ext.PSI_LIMIT > 0 ? m_ext.PSI_LIMIT : 100;
        w.setTsLimits(m_ext.PCR_LIMIT > 0 ? m_ext.PCR_LIMIT : 40, psiMs, constant ? m_s.user_mux_rate_bps : 0,
                      sharedRate(w.ctx()));
    }
}

// The constant rate several programs share (bit/s): each stream's peak (a video's buffer
// model, else the rate it declares; a sound without one 448 kbit/s), with its packet and PES
// headers, the tables and the PCRs, and a tenth to spare.
int64_t MpegMux::sharedRate(AVFormatContext* fmt) const
{
    double bits = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCPBProperties* cpb = reinterpret_cast<const AVCPBProperties*>(
            av_stream_get_side_data(st, AV_PKT_DATA_CPB_PROPERTIES, nullptr));
        double rate = cpb && cpb->max_bitrate > 0 ? static_cast<double>(cpb->max_bitrate)
                                                  : static_cast<double>(st->codecpar->bit_rate);
        if (rate <= 0)
            rate = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 15e6 : 448e3;
        bits += rate * 188 / 184 + 50 * 8 * (19 + 184);
    }
    const double programs = static_cast<double>(std::max<size_t>(1, m_programs.size()));
    bits += ((programs + 2) * 10 + programs * 25) * 188 * 8;
    return static_cast<int64_t>(std::ceil(bits * 1.1));
}

int MpegMux::closeWriters(bool abort)
{
    const int r = abort ? (m_w.abort(), 0) : m_w.finish(m_closeWhy);
    m_out->closeOutput();
    m_map.clear();
    return r;
}

void MpegMux::applyBlockFields(AvWriter& w, const std::vector<std::pair<int, int>>& streams, AVDictionary** opts)
{
    if (!m_ts && m_s.sector_size > 0)
        av_dict_set_int(opts, "packetsize", m_s.sector_size, 0);
    if (!m_ts && m_s.write_pec == 1)
        w.setTrailer({0x00, 0x00, 0x01, 0xB9});
    // Program streams with a video or audio delay: each stream's first time stamp that far
    // after the first clock reference, the first decoding no sooner than the sector delay.
    // Without one, the streams keep their times among themselves and the sector delay is
    // the start (FFmpeg's own without it).
    // No stream is decoded before its data can be there: the first decoding comes no sooner
    // than the streams' buffers take to fill at the multiplex rate (leastStartMs), whatever
    // the delays; where a delay asks for less, every stream goes later together.
    const int64_t videoMs = m_s.video_delay_ms, audioMs = m_s.audio_delay_ms;
    const bool placed = !m_ts && (videoMs > 0 || audioMs > 0);
    const bool started = !m_ts && (placed || m_s.sectors_delay > 0);
    const int64_t sectorMs = m_s.sectors_delay;
    const int64_t startMs = started ? std::max(sectorMs, leastStartMs(w.ctx(), *opts)) : 0;
    if (started)
        av_dict_set_int(opts, "preload", startMs * 1000, 0);
    for (const auto& [index, type] : streams) {
        const int64_t ms = type == KX_STREAM_VIDEO ? videoMs : audioMs;
        if (placed)
            w.setFirstTime(index, ms);
        else
            w.setDelay(index, ms);
    }
    // The writer muxes a packet at most this long before its decode time (0.7 s unless
    // set), and would otherwise hold the first clock reference back to the longest delay
    // or the start.
    if (started) {
        const int64_t longest = std::max({videoMs, audioMs, startMs});
        w.ctx()->max_delay = static_cast<int>(std::min<int64_t>((longest + 700) * 1000, INT_MAX));
    }
}

// The least time from a program stream's first clock reference to its first decoding, in
// ms: the video's buffer (its VBV), a sound's first frames and a few packs, carried at the
// multiplex rate (the writer's, else the one set, else the streams' own rates together).
int64_t MpegMux::leastStartMs(AVFormatContext* fmt, const AVDictionary* opts) const
{
    const int sector = m_s.sector_size;
    double bytes = 4.0 * std::max(2048, sector);
    const AVDictionaryEntry* set = av_dict_get(opts, "muxrate", nullptr, 0);
    double rate = set ? std::atof(set->value) : m_s.user_mux_rate_bps;
    double streams = 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* st = fmt->streams[i];
        const AVCPBProperties* cpb = reinterpret_cast<const AVCPBProperties*>(
            av_stream_get_side_data(st, AV_PKT_DATA_CPB_PROPERTIES, nullptr));
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            bytes += cpb && cpb->buffer_size > 0 ? static_cast<double>(cpb->buffer_size) / 8 : 232 * 1024;
        else
            bytes += 4096;
        // A stream that states no rate (an elementary file's) counts at an MPEG-2 main level
        // video's or a sound's usual peak.
        const double own = cpb && cpb->max_bitrate > 0 ? static_cast<double>(cpb->max_bitrate)
                                                       : static_cast<double>(st->codecpar->bit_rate);
        streams += own > 0 ? own : st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? 8e6
                                                                                  : 448e3;
    }
    if (rate <= 0)
        rate = streams;
    if (rate <= 0)
        return 500;
    return static_cast<int64_t>(std::ceil(bytes * 8 * 1000 / rate));
}

AnyVector MpegMux::unappliedFields() const
{
    if (m_ts)
        return {"sectors_delay", "packets_per_pack", "extra_padding_packs", "frame_timestamps"};
    return {"packets_per_pack", "VBR_multiplex", "align_sequence_headers", "vcd_audio_pad",
            "mux_SVCD_scan_offsets", "frame_timestamps", "extra_padding_packs", "PCR_LIMIT", "PSI_LIMIT",
            "network_id", "transport_id"};
}

KxCodec* newMpegPsMux() { return new MpegMux(false); }
KxCodec* newMpegTsMux() { return new MpegMux(true); }

} // namespace kxff
