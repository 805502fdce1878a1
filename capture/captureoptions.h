#pragma once
// The command line of kxhvxcapture, the preset menu it prepares and its two lists.

#include <QString>

#include <cstdio>

#include "kxcapture/grabhost.h"
#include "kxplugcore/any.h"

class PresetGroupList;
class KxPresetList;
namespace kxcap {
class CaptureSession;
}

namespace kxhvx {

// Every argument beginning with "-" becomes a key without the "-": its value is the next
// argument unless that begins with "-" (then 1), invalid when it is the last; other
// arguments go, in order, to the vector "files". A later option replaces an earlier one.
void parseOptions(int argc, char** argv, AnyDict& dict);

// An option read as a number the way the C library reads decimals (text that is not a
// number gives 0); `def` when the option is not set.
int optionNumber(const AnyDict& dict, const char* key, int def);

// The selection record of "-dev-video", "-dev-audio", "-preset", "-cap-time" and
// "-output" (UTF-8, cut at 255 characters).
KxCaptureSelection readSelection(const AnyDict& dict);

// Entry 0 "None", then every built-in group (no heading for "_root_") with its presets,
// leaving out names holding "Custom", "custom" or "CUSTOM"; the built-in mark after each
// group. More than 512 entries: the rest are left out with one debug warning.
void buildPresetMenu(const KxPresetList& presets, const PresetGroupList& groups,
                     kxcap::CaptureSession& session);
// The user presets of the file, under "My Presets".
void addUserPresets(const QString& path, kxcap::CaptureSession& session);

void listPresets(kxcap::CaptureSession& session, std::FILE* out);
void listDevices(kxcap::CaptureSession& session, std::FILE* out);
void printCaptureUsage(std::FILE* out);

// Starts the engine core with its capture log and scans the plug-in folder "plugindir";
// 0, or non-zero when the folder cannot be read.
int startEngine(const AnyDict& dict, const QString& captureLog);

} // namespace kxhvx
