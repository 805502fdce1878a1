#pragma once
// The "VC1 Settings" section of the codec settings files.

#include <cstddef>

#include "kxdlg/configfile.h"
#include "vc1settings.h"

// The section's 58 rows in file order: video_type, the fields from profile_id to
// precise_time and from calc_quality to num_threads in block order, the adaptive
// quantization strengths (an array of 8), video_pulldown_flag, timestamp_offset. The
// regions at bytes 144, 296, 356 and 1796 never reach a file.
extern const ConfigTableEntry kVc1IniRows[];
extern const size_t kVc1IniRowCount;

// Moves every row between the file and the block: "load" gives 1 for a missing or empty
// file (block untouched) or when a key was missing (its field untouched); "save" reads
// the file, sets every key and writes it back aligned, keeping other sections (1 when it
// could not be written).
int vc1IniTable(const char* operation, const char* path, vc1_param_set* set);
