#pragma once
// The plug-in's load function: settings files (".cfg", ".ini") and MPEG stream files,
// whose header information the outside media-import library reports.

#include "mp2vsettings.h"

// 0 loaded, 1 not (null arguments, no dot, an extension it does not take, a stream the
// import library could not read or without video, no import library). The set is left
// untouched unless the load succeeds.
int loadParamSet(mp2v_param_set* set, const char* path);
// 0 when the stream's information was taken into the set, else 1 (set untouched).
int settingsFromStream(mp2v_param_set* set, const char* path);
