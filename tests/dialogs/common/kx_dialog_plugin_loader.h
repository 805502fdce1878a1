#pragma once
// Loading a built settings-dialog plug-in the way the host does: by file name, bound by
// export name; the names it exports.

#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kxdlg/dlgapi.h"

namespace kxdlgtest {

// Opens the plug-in at `path` and binds its codec_supported and create_dlg exports (null
// when missing); fails with the loader's message when it does not load.
inline ::testing::AssertionResult openDialogPlugin(const std::string& path, void*& handle,
                                                   KxCodecSupportedFn& supported,
                                                   KxCreateDlgFn& createDlg)
{
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return ::testing::AssertionFailure() << dlerror();
    supported = reinterpret_cast<KxCodecSupportedFn>(dlsym(handle, "codec_supported"));
    createDlg = reinterpret_cast<KxCreateDlgFn>(dlsym(handle, "create_dlg"));
    return ::testing::AssertionSuccess();
}

// The dynamic symbols a built plug-in defines, without those the linker adds.
inline std::set<std::string> exportedSymbols(const std::string& path)
{
    std::set<std::string> out;
    FILE* p = popen(("nm -D --defined-only '" + path + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return out;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string addr, kind, name;
        if (in >> addr >> kind >> name) {
            if (name != "__bss_start" && name != "_edata" && name != "_end") // set by the linker
                out.insert(name);
        }
    }
    pclose(p);
    return out;
}

// A plug-in with a configuration API as the host sees it: it exports codec_supported,
// create_dlg and get_config_api alone; serves every name of `served` and refuses those of
// `refused` and null; hands out one configuration API, which can export settings; and
// makes a dialog entry.
inline void expectConfigPluginServes(const std::string& path, std::initializer_list<const char*> served,
                                     std::initializer_list<const char*> refused)
{
    EXPECT_EQ(exportedSymbols(path), (std::set<std::string>{"codec_supported", "create_dlg", "get_config_api"}));
    void* lib = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn create = nullptr;
    ASSERT_TRUE(openDialogPlugin(path, lib, supported, create));
    auto configApi = reinterpret_cast<KxGetConfigApiFn>(dlsym(lib, "get_config_api"));
    ASSERT_TRUE(supported && create && configApi);
    for (const char* name : served)
        EXPECT_EQ(supported(name), 0) << name;
    for (const char* name : refused)
        EXPECT_EQ(supported(name), -1) << name;
    EXPECT_EQ(supported(nullptr), -1);
    KxConfigApi* api = configApi();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(configApi(), api);
    EXPECT_TRUE(api->canExportSettings());
    SettingsDlg* dlg = create(nullptr);
    EXPECT_NE(dlg, nullptr);
    delete dlg;
    dlclose(lib);
}

} // namespace kxdlgtest
