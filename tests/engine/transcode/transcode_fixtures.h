#pragma once
// Media and folders shared by the transcoder tests.

#include <filesystem>
#include <string>

#include "kx_media_fixtures.h"

namespace kxtranscode {

// 2 s, 320x240, 25 fps, stereo 48 kHz tone.
inline std::string clip()
{
    return kxfix::make("clip.mkv",
                       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                        "-i", "sine=frequency=1000:sample_rate=48000:duration=2", "-ac", "2", "-c:v",
                        "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le"});
}

// An empty folder of that name in the test's temporary folder.
inline std::string freshDir(const std::string& name)
{
    const std::string d = kxfix::path(name);
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

}  // namespace kxtranscode
