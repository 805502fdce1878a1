#pragma once
// Media and folders shared by the transcoder tests.

#include <sys/resource.h>

#include <csignal>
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

// The file-size limit of the process lowered to `bytes` while the object lives: a write
// beyond it fails (EFBIG) instead of raising SIGXFSZ. The earlier limit and handler come
// back at its end.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = m_old;
        small.rlim_cur = bytes;
        m_set = m_set && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool set() const { return m_set; }

private:
    struct rlimit m_old {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace kxtranscode
