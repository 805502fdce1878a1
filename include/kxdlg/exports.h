#pragma once
// Writes the exports of a settings-dialog plug-in (see dlgapi.h). Use each macro once, in
// the plug-in's own sources; every plug-in writes its exports with them, whether it is
// built on the dialog framework or not (the framework library defines no export, and this
// header needs no library):
//
//   static const char* const kModules[] = {"mpegvenc", nullptr};
//   KX_DIALOG_EXPORTS(MP2VSettings, kModules)
//   using Mp2vConfigApi = TConfigImp<mpeg_v_settings, mp2v_param_set>; // kxdlg/configimp.h
//   KX_DIALOG_CONFIG_API_EXPORT(Mp2vConfigApi, getApiFunc)

#include <cstring>
#include <new>

#include "kxdlg/dlgapi.h"

// An exported C function of the plug-in (the engine's KX_EXPORT, which this floor does
// not include).
#define KX_DIALOG_EXPORT extern "C" __attribute__((visibility("default")))

// 0 when name is one of the null-terminated list (compared byte for byte, terminating
// zero included), -1 otherwise and for a null name (or list).
inline int kxMatchModuleName(const char* const* names, const char* name)
{
    if (!names || !name)
        return -1;
    for (; *names; ++names) {
        if (std::strcmp(*names, name) == 0)
            return 0;
    }
    return -1;
}

#define KX_DIALOG_EXPORTS(DialogClass, moduleNames) \
    KX_DIALOG_EXPORT int codec_supported(const char* moduleName) \
    { \
        return kxMatchModuleName(moduleNames, moduleName); \
    } \
    KX_DIALOG_EXPORT SettingsDlg* create_dlg(QWidget* /*parent: not read*/) \
    { \
        return new (std::nothrow) DialogClass(); \
    }

// The config-API object is built on the first call (function-local statics are
// initialised exactly once, also under concurrent first calls) and never deleted by
// anyone; the same object comes back for the library's lifetime.
#define KX_DIALOG_CONFIG_API_EXPORT(ConfigClass, dispatcher) \
    KX_DIALOG_EXPORT KxConfigApi* get_config_api() \
    { \
        static ConfigClass api(dispatcher); \
        return &api; \
    }
