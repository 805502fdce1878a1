#pragma once
// The "AVC Settings" section of the codec settings files.

#include <cstddef>

#include "avcsettings.h"
#include "kxdlg/configfile.h"

// The section's rows in file order, one per field of the block.
extern const ConfigTableEntry kAvcIniRows[];
extern const size_t kAvcIniRowCount;

// Moves every row between the file and the block: "load" gives 1 for a missing or empty
// file (block untouched) or when a key was missing (its field untouched); "save" reads
// the file, sets every key and writes it back aligned (1 when it could not be written).
int avcIniTable(const char* operation, const char* path, h264_v_settings* settings);
