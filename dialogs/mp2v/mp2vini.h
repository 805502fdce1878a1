#pragma once
// The "MP2V Settings" section of the codec settings files.

#include <cstddef>

#include "kxdlg/configfile.h"
#include "mp2vsettings.h"

// The section's keys in file order, one per field.
extern const ConfigTableEntry kMp2vIniRows[];
extern const size_t kMp2vIniRowCount;
const ConfigTableEntry* mp2vIniEntries(size_t* count);

// Moves every field between the file and the block. operation "load": 1 when the file
// holds no more than one line or a key is missing (missing keys leave their fields
// alone); "save": reads the existing file, sets every key and writes it back aligned,
// 1 when it could not be written. Any other operation gives 1.
int mp2vIniTable(const char* operation, const char* path, mpeg_v_settings* settings);

// The plug-in's file functions: 1 for a null argument or a name not ending in .cfg or
// .ini; save also gives 1 when the file could not be written. Load leaves fields of
// missing keys alone, snaps the frame rate (the framework's snapFrameRate) and gives 0.
int saveConfigFile(mp2v_param_set* set, const char* path);
int loadConfigFile(mp2v_param_set* set, const char* path);
