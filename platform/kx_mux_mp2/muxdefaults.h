#pragma once
// The built-in per-type defaults of the MPEG-1/2 multiplexer settings block: one table
// for the engine's "mpegpsmux"/"mpegtsmux", the multiplexer library's
// mpegOutMP2MuxDefaults and the settings dialog's stream probe.

#include "kxblocks/mp2muxer_settings.h"

// Fills all 220 bytes for a multiplex type: zero, then packets_per_pack 1 and write_pec
// 1, then the type's fields. Types 28..31 give the "Transport Stream" (5) block; a type
// the table does not know gives mplex_type 7 (MPEG_NONE) and nothing else. A null block
// does nothing.
void muxTypeDefaults(mp2muxer_set_struct* settings, int type);

// Whether the table has a block of its own for the type (muxTypeDefaults does not answer
// with MPEG_NONE).
bool muxTypeHasDefaults(int type);
