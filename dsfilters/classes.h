#pragma once
// The library's classes: display names, factory templates, filter setup data, the string
// table and the version text.

#include <string>

#include "kxdshow/factory.h"

extern WCHAR g_wszAudioDecoderName[64];
extern WCHAR g_wszVideoDecoderName[64];
extern WCHAR g_wszAudioPageName[64];
extern WCHAR g_wszVideoPageName[64];
extern const AMOVIESETUP_FILTER g_sudAudioDecoder;
extern const AMOVIESETUP_FILTER g_sudVideoDecoder;

// Formats the four display names with the maker word.
void kxFormatDisplayNames();
// Stores the module handle and formats the names; every entry into the library calls it.
void kxModuleEntry(HINSTANCE module);

// String resources: 1 and 2 the page titles, 4 the version format; "" for other ids.
const char* kxLoadString(int id);
// "Version a.bb.cc.dddd" from the version record of the library file `path`; "" when the
// file or its record cannot be read.
std::string kxModuleVersionText(const std::string& path);
// The file the pages read the version from: this library's own file, unless tests name
// another ("" restores it).
std::string kxVersionSourceFile();
void kxSetVersionSourceFile(const std::string& path);
