#pragma once
// The "MP2M Settings" section of the settings files: the 20 keyed fields of the settings
// block in file order. The three 8-bit fields, the reserved bytes and the extension
// block are not stored.

#include <cstddef>

#include "kxdlg/configfile.h"

extern const ConfigTableEntry kMp2mIniRows[];
extern const size_t kMp2mIniRowCount;

// Moves every row between a read node list and the block ("load": a key the list lacks
// leaves its field; "save": present keys updated, missing ones added in row order). The
// per-row results ORed: 0 every row moved.
int mp2mIniTable(ConfigNode* list, const char* operation, void* settings);
