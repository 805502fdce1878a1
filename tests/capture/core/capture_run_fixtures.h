#pragma once
// Capture runs of a session through the real capture library stand-in and its test source.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "capturesession.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/any.h"
#include "kxplugcore/presets.h"

namespace captest {

inline KxCaptureSelection selection(int video, int audio, int preset, int seconds, const std::string& out)
{
    KxCaptureSelection s{};
    s.videoDevice = video;
    s.audioDevice = audio;
    s.preset = preset;
    s.captureTime = seconds;
    std::u16string name = Any(out).asWString();
    name.resize(std::min<size_t>(name.size(), 255));
    std::copy(name.begin(), name.end(), s.output);
    return s;
}

// The console text of a run, read back from a temporary file.
class Console {
public:
    Console() : m_file(std::tmpfile()) { kxcap::CaptureSession::setConsole(m_file); }
    ~Console()
    {
        kxcap::CaptureSession::setConsole(nullptr);
        std::fclose(m_file);
    }
    std::string text()
    {
        std::fflush(m_file);
        std::string t;
        std::rewind(m_file);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_file)) > 0)
            t.append(buf, n);
        std::fseek(m_file, 0, SEEK_END);
        return t;
    }

private:
    std::FILE* m_file;
};

// A session whose menu holds the built-in presets (queried, with their allowed rates).
inline void fillMenu(kxcap::CaptureSession& s)
{
    s.addMenuEntry(1, 0, -1, u"None", nullptr, 0);
    KxPresetMgr* mgr = kxPresetMgr();
    for (int i = 0; i < mgr->nrBuiltinPresets(); ++i)
        s.addMenuEntry(0, 0, i, Any(mgr->builtinPreset(i).name()).asWString(), nullptr,
                       mgr->builtinPreset(i).profile());
    s.setBuiltinMark();
    s.queryAllPresets();
}

inline int preset(const char* name) { return kxPresetMgr()->builtinIndexOf(Any(name)); }

} // namespace captest
