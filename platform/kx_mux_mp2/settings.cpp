// Settings defaults and checks of the multiplexer library.

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kx_mux_mp2.h"
#include "muxdefaults.h"
#include "mux_internal.h"

namespace kxmp2 {

// Asks the host for its print function by name on every message, so nothing is cached. Text beyond
// 511 characters is cut off.
void report(kxmp2_get_rc get_rc, const char* fmt, ...)
{
    if (!get_rc)
        return;
    using PrintFn = void (*)(const char*, ...);
    auto fn = reinterpret_cast<PrintFn>(get_rc("err_printf"));
    if (!fn)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // The finished text goes out as an argument of "%s", since a percent sign in it would
    // otherwise be read as a new conversion.
    fn("%s", buf);
}

} // namespace kxmp2

using namespace kxmp2;

extern "C" {

// Returns s when the type has defaults, else null. The block is overwritten either way: for an
// unknown type it is left as MPEG_NONE, with the caller's earlier values gone.
mp2muxer_set_struct* mpegOutMP2MuxDefaults(mp2muxer_set_struct* s, int type)
{
    if (!s)
        return nullptr;
    // The engine's table serves every type it knows; the Blu-ray (26) and HD DVD (25)
    // transport streams, which only this library writes, get its own block.
    muxTypeDefaults(s, type);
    if (s->mplex_type != MPEG_NONE)
        return s;
    if (type != MPEG_HD_DVD && type != MPEG_BLURAY)
        return nullptr;
    // This second fill replaces the MPEG_NONE block left by the first and supplies the common
    // transport fields, such as the sector size of 188 that mpegOutMP2MuxChkSettings demands. The
    // type must be written afterwards, as the fill sets it to MPEG_TS.
    muxTypeDefaults(s, MPEG_TS);
    s->mplex_type = type;
    s->set_broken_link = 0;
    if (type == MPEG_BLURAY)
        s->feature_flags = 1;
    return s;
}

// Fills the block before judging the type, so a type that is not a transport stream still gets the
// limits 100 and 40 along with KXMP2_ERR_TYPE.
int mpegOutMP2MuxExtDefaults(mp2muxer_ext_struct* e, int type)
{
    if (!e)
        return KXMP2_ERR_ARG;
    std::memset(e, 0, sizeof *e);
    // 0 in the PID, limit and identifier fields means "Auto".
    e->PSI_LIMIT = 100;
    e->PCR_LIMIT = 40;
    // DVB gets fixed PIDs in place of "Auto". They run from 16 to 20, inside the 16..8190 range
    // that mpegOutMP2MuxInitTS accepts.
    if (type == MPEG_DVB) {
        e->NIT_PID = 0x10;
        e->SDT_PID = 0x11;
        e->EIT_PID = 0x12;
        e->TDT_PID = 0x14;
    }
    return mplexTypeKind(type) == MPEG_KIND_TRANSPORT ? KXMP2_OK : KXMP2_ERR_TYPE;
}

// Stops at the first violation, reports it and returns its code, so a block with several wrong
// fields shows them one at a time. The kind is settled first because the sector size rule depends
// on it.
int mpegOutMP2MuxChkSettings(kxmp2_get_rc get_rc, const mp2muxer_set_struct* s, int, int)
{
    if (!s) {
        report(get_rc, "mpegOutMP2MuxChkSettings: no settings");
        return KXMP2_ERR_ARG;
    }
    const int t = s->mplex_type;
    const kxb_mplex_kind kind = mplexTypeKind(t);
    if (kind == MPEG_KIND_NONE) {
        report(get_rc, "Unsupported multiplex type %d", t);
        return KXMP2_ERR_TYPE;
    }
    if (kind == MPEG_KIND_TRANSPORT && s->sector_size != 188) {
        report(get_rc, "Transport streams need a sector size of 188 (is %d)", s->sector_size);
        return KXMP2_ERR_SECTOR;
    }
    if (kind == MPEG_KIND_PROGRAM && (s->sector_size < 512 || s->sector_size > 65536)) {
        report(get_rc, "Sector size %d out of range", s->sector_size);
        return KXMP2_ERR_SECTOR;
    }
    if (s->packets_per_pack < 1 || s->packets_per_pack > 1000) {
        report(get_rc, "Packets per pack %d out of range", s->packets_per_pack);
        return KXMP2_ERR_SECTOR;
    }
    // 0 passes and means that no rate was given, in which case attachOutput picks one. Otherwise
    // 99999 fails and 100000 passes.
    if (s->user_mux_rate_bps < 0 || (s->user_mux_rate_bps > 0 && s->user_mux_rate_bps < 100000)) {
        report(get_rc, "Mux rate %d bps out of range", s->user_mux_rate_bps);
        return KXMP2_ERR_RATE;
    }
    const int64_t maxDelay = 10000;
    if (s->sectors_delay < 0 || s->sectors_delay > maxDelay || s->video_delay_ms < 0 ||
        s->video_delay_ms > maxDelay || s->audio_delay_ms < 0 || s->audio_delay_ms > maxDelay) {
        report(get_rc, "Delays must lie in 0..%lld ms", static_cast<long long>(maxDelay));
        return KXMP2_ERR_DELAY;
    }
    if (s->frame_timestamps < 0 || s->frame_timestamps > 2) {
        report(get_rc, "Timestamp mode %d out of range", s->frame_timestamps);
        return KXMP2_ERR_TIMESTAMPS;
    }
    const int32_t flags[] = {s->vcd_audio_pad, s->align_sequence_headers, s->put_private2,
                             s->VBR_multiplex, s->mux_SVCD_scan_offsets, s->reset_clocks,
                             s->write_pec, s->write_end_codes, s->set_broken_link};
    for (int32_t f : flags)
        if (f != 0 && f != 1) {
            report(get_rc, "A switch of the settings holds %d (0 or 1 expected)", f);
            return KXMP2_ERR_FLAG;
        }
    if (s->extra_padding_packs < 0 || s->max_file_size < 0) {
        report(get_rc, "Negative padding or file size");
        return KXMP2_ERR_ARG;
    }
    return KXMP2_OK;
}

// Looks only at linear PCM: a record without a pcm description passes for any type. The type is
// tested before the format, so 2 channels at 48000 Hz and 16 bit pass for MPEG_AVCHD but fail for
// MPEG_TS.
int mpegOutMP2MuxChkAudio(kxmp2_get_rc get_rc, const kxmp2_stream_rec* rec, int type, int)
{
    if (!rec)
        return KXMP2_ERR_ARG;
    if (rec->pcm) {
        // Linear PCM is carried only by the Blu-ray family of transport streams.
        if (type != MPEG_BLURAY && type != MPEG_BLURAY_HDMV && type != MPEG_AVCHD) {
            report(get_rc, "LPCM audio cannot be carried by multiplex type %d: only the Blu-ray and AVCHD types "
                           "(26, 27 and 44) carry it",
                   type);
            return KXMP2_ERR_AUDIO;
        }
        const kxmp2_pcm_desc* p = rec->pcm;
        if (p->channels < 1 || p->channels > 8 || (p->sample_rate != 48000 && p->sample_rate != 96000 && p->sample_rate != 192000) ||
            p->bits_per_sample != 16) {
            report(get_rc, "PCM format %d ch / %d Hz / %d bit not supported", p->channels,
                   p->sample_rate, p->bits_per_sample);
            return KXMP2_ERR_AUDIO;
        }
    }
    return KXMP2_OK;
}

} // extern "C"
