#pragma once
// The "MP4V Settings" section of the codec settings files.

#include <cstddef>

#include "kxdlg/configfile.h"
#include "mp4vsettings.h"

// The section's 56 rows in file order (a new section's lines are appended in it).
extern const ConfigTableEntry mp4vIniTableRows[];
extern const size_t mp4vIniTableRowCount;

// Moves every row between the file and the set's block: "load" gives 1 for a missing or
// empty file (set untouched) or when a key was missing (its field untouched); "save"
// reads the file, sets every key and writes it back aligned, keeping the file's other
// lines (1 when it could not be written).
int mp4vIniTable(const char* direction, const char* path, mp4v_param_set* set);
