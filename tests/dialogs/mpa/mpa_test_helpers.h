#pragma once
// Shared by the MPEG audio plug-in tests: parameter sets, a program folder holding chosen
// libraries, clips made with the ffmpeg command line.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kx_audio_test_helpers.h"
#include "kx_dialog_plugin_scopes.h"
#include "kx_media_fixtures.h"
#include "mpadefaults.h"
#include "mpaplugin.h"

namespace mpatest {

namespace fs = std::filesystem;

inline mpa_param_set setOf(int type, int rate, bool defaults = true)
{
    mpa_param_set s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    if (defaults)
        kxmpa::typeDefaults(&s.settings, type);
    s.audio_type = type;
    s.sample_rate = rate;
    return s;
}

inline fs::path binDir() { return KX_TEST_BIN_DIR; }
inline fs::path encoderLibrary() { return binDir() / "libkx_enc_mpa.so"; }
inline fs::path importLibrary() { return binDir() / "libkx_mfimport.so"; }
inline std::string pluginPath() { return (binDir() / "plugins" / "libkxmpa_dlg.so").string(); }

// A temporary program folder holding copies of the given libraries, named as the
// plug-in's library folder while it lives.
struct ProgramFolder : kxdlgtest::ProgramFolder {
    explicit ProgramFolder(const std::vector<fs::path>& libraries)
        : kxdlgtest::ProgramFolder(libraries, "kxmpa_prog", &unbindEncoderLibrary) {}
};

// Clips made with the ffmpeg command line: a program stream with MPEG-1 Layer II stereo
// at 48 kHz and 192 kbit/s, an elementary mono stream at 44.1 kHz and 64 kbit/s, and an
// AC-3 stream (no MPEG audio).
inline std::string programStreamMp2()
{
    return kxfix::make("mpa_a.mpg", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                     "-c:a", "mp2", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-f", "mpeg"});
}
inline std::string monoMp2()
{
    return kxfix::make("mpa_m.mp2", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=44100",
                                     "-c:a", "mp2", "-b:a", "64k", "-ar", "44100", "-ac", "1"});
}
inline std::string ac3Stream()
{
    return kxfix::make("mpa_d.mpg", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                     "-c:a", "ac3", "-b:a", "192k", "-ac", "2", "-f", "mpeg"});
}

} // namespace mpatest
