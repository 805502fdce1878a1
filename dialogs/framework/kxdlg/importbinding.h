#pragma once
// The outside media-import library, bound around each stream read: "kx_mfimport", else
// "kx_mpegin", from the program folder, for mpegInInfoInit and mpegInGetInfo. The
// stream information record it fills is 77,400 bytes; the caller zero-fills it, puts
// the file name's pointer at offset 0 after mpegInInfoInit, and reads the fields it
// knows by offset.

#include <cstddef>

#include "kxdlg/librarybinding.h"

constexpr size_t kStreamInfoRecordSize = 77400;

using MpegInInfoInitFn = void (*)(void* record);
using MpegInGetInfoFn = int (*)(void* record); // 0 read, else failed

struct ImportBinding {
    LibraryHolder* holder = nullptr;
    MpegInInfoInitFn mpegInInfoInit = nullptr;
    MpegInGetInfoFn mpegInGetInfo = nullptr;
};

// The entry points bound unless a plug-in names its own.
constexpr const char* kKxImportInitEntry = "mpegInInfoInit";
constexpr const char* kKxImportInfoEntry = "mpegInGetInfo";

// Releases what the binding held, then binds; both entry points stay null when neither
// library loads or one lacks an entry point. A null binding does nothing. initEntry and
// infoEntry name the two entry points to resolve.
void bindImportLibrary(ImportBinding* binding, const char* initEntry = kKxImportInitEntry,
                       const char* infoEntry = kKxImportInfoEntry);
// Unloads and frees the holder and clears the binding; harmless when empty or null.
void unbindImportLibrary(ImportBinding* binding);

// One read through the library, bound for this call only: zero-fills the record
// (kStreamInfoRecordSize bytes), runs mpegInInfoInit, puts path's pointer at offset 0
// and runs mpegInGetInfo. True when the library is there and read the file.
bool kxReadStreamInfo(const char* path, void* record);
