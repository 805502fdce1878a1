// A settings-dialog plug-in for the registry's tests: it serves the module names listed
// in the environment variable KXREGTEST_SERVES (comma-separated), read at each call, so a
// test chooses them. Its dialog's edit answers KXREGTEST_EDIT ("throw" throws), 7 when
// that is not set. Built in four forms: whole, without create_dlg (KXREG_NO_CREATE),
// without get_config_api (KXREG_NO_CONFIG), and one whose export always fails and that
// serves the names of KXREGTEST_FAIL_SERVES instead (KXREG_FAIL_EXPORT).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "kxdlg/dlgapi.h"

#define KXREG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Without KXREGTEST_EDIT its edit answers 7: a value no real dialog gives, so a test sees
// whose object it got.
class RegTestDlg : public SettingsDlg {
public:
    int edit(KxCodec*, QWidget*) override
    {
        const char* answer = std::getenv("KXREGTEST_EDIT");
        if (!answer)
            return 7;
        if (std::strcmp(answer, "throw") == 0)
            throw std::runtime_error("test dialog failed");
        return std::atoi(answer);
    }
};

class RegTestConfig : public KxConfigApi {
public:
    bool canExportSettings() override { return true; }
    bool canImportSettings() override { return false; }
    int importSettings(KxCodec*, const char*) override { return -1; }
    int exportSettings(KxCodec*, const char* path) override
    {
#ifdef KXREG_FAIL_EXPORT
        (void)path;
        return -1;
#else
        std::FILE* f = path ? std::fopen(path, "w") : nullptr;
        if (!f)
            return -1;
        std::fputs("[Test Settings]\n", f);
        std::fclose(f);
        return 0;
#endif
    }
};

} // namespace

KXREG_EXPORT int codec_supported(const char* moduleName)
{
#ifdef KXREG_FAIL_EXPORT
    const char* serves = std::getenv("KXREGTEST_FAIL_SERVES");
#else
    const char* serves = std::getenv("KXREGTEST_SERVES");
#endif
    if (!moduleName || !serves)
        return -1;
    const std::string list = std::string(",") + serves + ",";
    return list.find("," + std::string(moduleName) + ",") != std::string::npos ? 0 : -1;
}

#ifndef KXREG_NO_CREATE
KXREG_EXPORT SettingsDlg* create_dlg(QWidget*)
{
    return new RegTestDlg;
}
#endif

#ifndef KXREG_NO_CONFIG
KXREG_EXPORT KxConfigApi* get_config_api()
{
    static RegTestConfig api;
    return &api;
}
#endif
