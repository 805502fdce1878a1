#pragma once
// Writes the exports of a settings-dialog plug-in. Use each macro once, in the plug-in's
// own sources (the framework is linked into every plug-in, so it defines no export):
//
//   static const char* const kModules[] = {"mpegvenc", nullptr};
//   KX_DIALOG_EXPORTS(MP2VSettings, kModules)
//   using Mp2vConfigApi = TConfigImp<mpeg_v_settings, mp2v_param_set>;
//   KX_DIALOG_CONFIG_API_EXPORT(Mp2vConfigApi, getApiFunc)

#include <new>

#include "kxplugcore/kxdefs.h"
#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"

// 0 when name is one of the null-terminated list (compared byte for byte, terminating
// zero included), -1 otherwise and for a null name.
int kxMatchModuleName(const char* const* names, const char* name);

#define KX_DIALOG_EXPORTS(DialogClass, moduleNames) \
    KX_EXPORT int codec_supported(const char* moduleName) \
    { \
        return kxMatchModuleName(moduleNames, moduleName); \
    } \
    KX_EXPORT SettingsDlg* create_dlg(QWidget* /*parent: not read*/) \
    { \
        return new (std::nothrow) DialogClass(); \
    }

// The config-API object is built on the first call (function-local statics are
// initialised exactly once, also under concurrent first calls) and never deleted by
// anyone; the same object comes back for the library's lifetime.
#define KX_DIALOG_CONFIG_API_EXPORT(ConfigClass, dispatcher) \
    KX_EXPORT KxConfigApi* get_config_api() \
    { \
        static ConfigClass api(dispatcher); \
        return &api; \
    }
