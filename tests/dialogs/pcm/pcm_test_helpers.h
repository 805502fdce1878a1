#pragma once
// Shared by the PCM plug-in tests: parameter sets, a program folder holding chosen
// libraries, clips made with the ffmpeg command line.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kx_audio_test_helpers.h"
#include "kx_dialog_plugin_scopes.h"
#include "kx_media_fixtures.h"
#include "pcmdefaults.h"
#include "pcmplugin.h"

namespace pcmtest {

namespace fs = std::filesystem;

inline pcm_param_set setOf(int type, int rate, bool defaults = true)
{
    pcm_param_set s;
    std::memset(static_cast<void*>(&s), 0, sizeof s);
    if (defaults)
        kxpcm::typeDefaults(&s.settings, type);
    s.audio_type = type;
    s.sample_rate = rate;
    return s;
}

inline fs::path binDir() { return KX_TEST_BIN_DIR; }
inline fs::path encoderLibrary() { return binDir() / "libkx_enc_pcm.so"; }
inline fs::path importLibrary() { return binDir() / "libkx_mfimport.so"; }
inline std::string pluginPath() { return (binDir() / "plugins" / "libkxpcm_dlg.so").string(); }

// A temporary program folder holding copies of the given libraries, named as the
// plug-in's library folder while it lives.
struct ProgramFolder : kxdlgtest::ProgramFolder {
    explicit ProgramFolder(const std::vector<fs::path>& libraries)
        : kxdlgtest::ProgramFolder(libraries, "kxpcm_prog", &unbindEncoderLibrary) {}
};

// Clips made with the ffmpeg command line: DVD LPCM (six channels, 24 bit) in a VOB,
// MPEG-1 Layer II stereo in a program stream.
inline std::string lpcmVob()
{
    return kxfix::make("pcm_l.mpg", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                     "-c:a", "pcm_dvd", "-ac", "6", "-sample_fmt", "s32", "-f", "vob"});
}
inline std::string programStreamMp2()
{
    return kxfix::make("pcm_a.mpg", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=48000",
                                     "-c:a", "mp2", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-f", "mpeg"});
}

} // namespace pcmtest
