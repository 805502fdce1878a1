#pragma once
// Media and folders shared by the transcoder tests.

#include <filesystem>
#include <string>

#include "kx_fidelity.h"
#include "kx_media_fixtures.h"

namespace kxtranscode {

// 2 s, 320x240, 25 fps, stereo 48 kHz, a tone of its own per channel; lossless.
inline std::string clip()
{
    return kxfix::fidelityClip("clip.mkv", 320, 240, 25, 2);
}

using kxfix::freshDir;

} // namespace kxtranscode
