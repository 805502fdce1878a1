/*
 * Fills a multiplexer settings block from a built-in table keyed by multiplex type. The block is
 * zeroed and two common fields are set to 1; a switch then writes the fields of the type, so
 * whatever it leaves alone keeps its zero or common value. Transport types share one lambda and
 * add their own rate, delays or flags after it. A second function runs the same fill on a scratch
 * block to tell whether a type is known.
 */
#include "muxdefaults.h"

#include <cstring>

void muxTypeDefaults(mp2muxer_set_struct* s, int type)
{
    if (!s)
        return;
    std::memset(s, 0, sizeof *s);
    s->packets_per_pack = 1;
    s->write_pec = 1;
    auto ts = [s](int mt) {
        s->mplex_type = mt;
        s->sector_size = 188;
        s->reset_clocks = 1;
        s->write_end_codes = 1;
        s->set_broken_link = 1;
    };
    switch (type) {
    case MPEG_MPEG1:
    case MPEG_MPEG2:
        s->mplex_type = type;
        s->sector_size = 2048;
        s->VBR_multiplex = 1;
        s->reset_clocks = 1;
        s->write_end_codes = 1;
        s->set_broken_link = 1;
        break;
    case MPEG_VCD:
        s->mplex_type = MPEG_VCD;
        s->sectors_delay = 400;
        s->video_delay_ms = 344;
        s->audio_delay_ms = 344;
        s->sector_size = 2324;
        s->user_mux_rate_bps = 1411200;
        s->vcd_audio_pad = 1;
        s->reset_clocks = 1;
        s->write_end_codes = 1;
        s->set_broken_link = 1;
        break;
    case MPEG_SVCD:
        s->mplex_type = MPEG_SVCD;
        s->sector_size = 2324;
        s->user_mux_rate_bps = 2788800;
        s->align_sequence_headers = 1;
        s->VBR_multiplex = 1;
        s->mux_SVCD_scan_offsets = 1;
        s->reset_clocks = 1;
        s->write_end_codes = 1;
        s->set_broken_link = 1;
        break;
    case MPEG_DVD:
    case MPEG_MPEG1_DVD:
    case MPEG_DVD_VR:
    case MPEG_MPEG1_DVD_VR:
        s->mplex_type = type;
        s->sector_size = 2048;
        s->user_mux_rate_bps = 10080000;
        s->align_sequence_headers = 1;
        s->put_private2 = 1;
        s->frame_timestamps = 2;
        s->VBR_multiplex = 1;
        // Overrides the common 1 set before the switch, so this line depends on that order.
        s->write_pec = 0;
        break;
    case MPEG_TS:
    case MPEG_MICROMV:
    case MPEG_DVHS: ts(type); break;
    case MPEG_DVB:
        ts(MPEG_DVB);
        s->feature_flags = 4;
        break;
    case MPEG_ATSC:
        ts(MPEG_ATSC);
        s->user_mux_rate_bps = 19392658;
        break;
    case MPEG_ATSC_HIGH:
        ts(MPEG_ATSC_HIGH);
        s->user_mux_rate_bps = 38785316;
        break;
    case MPEG_HDV_HD1:
        ts(MPEG_HDV_HD1);
        s->user_mux_rate_bps = 19700000;
        break;
    case MPEG_HDV_HD2:
        ts(MPEG_HDV_HD2);
        s->video_delay_ms = 400;
        s->audio_delay_ms = 400;
        break;
    case MPEG_CABLELABS:
        ts(MPEG_CABLELABS);
        s->feature_flags = 16;
        break;
    case MPEG_BLURAY_HDMV:
    case MPEG_AVCHD:
        ts(type);
        s->feature_flags = 1;
        break;
    case 28:
    case 29:
    case 30:
    case 31: ts(MPEG_TS); break;
    // packets_per_pack and write_pec keep their 1 here, so callers must test mplex_type to detect
    // an unknown type.
    default: s->mplex_type = MPEG_NONE; break;
    }
}

// The scratch block needs no initial value because the fill clears it. 28..31 give true, as their
// block says MPEG_TS; MPEG_BLURAY gives false, although mpegOutMP2MuxDefaults serves it.
bool muxTypeHasDefaults(int type)
{
    mp2muxer_set_struct s;
    muxTypeDefaults(&s, type);
    return s.mplex_type != MPEG_NONE;
}
