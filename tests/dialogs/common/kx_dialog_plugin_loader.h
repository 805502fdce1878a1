#pragma once
// Loading a built settings-dialog plug-in the way the host does: by file name, bound by
// export name.

#include <dlfcn.h>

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

} // namespace kxdlgtest
