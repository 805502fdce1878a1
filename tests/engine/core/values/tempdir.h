#pragma once
// A temporary folder for one test, removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kxvalues-XXXXXX";
        if (char* p = mkdtemp(tmpl.data()))
            m_path = p;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty()) {
            // Give back write permission first, in case a test took it away.
            std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
            std::filesystem::remove_all(m_path, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
