#pragma once
// The contract between a host program and a settings-dialog plug-in.
//
// A plug-in is a shared object that exports three C functions by name:
//   int          codec_supported(const char* moduleName);   0 served, -1 not
//   SettingsDlg* create_dlg(QWidget* parent);               parent is not read
//   KxConfigApi* get_config_api();                          full plug-ins only
// Everything else of a plug-in is hidden. The host owns what create_dlg returns and
// deletes it through the virtual destructor; the config-API object belongs to the
// plug-in and lives as long as the library is loaded.

class KxCodec;
class QWidget;

// The editing interface handed to the host.
class SettingsDlg {
public:
    virtual ~SettingsDlg() = default;
    // Shows the codec's settings dialog modally and writes accepted settings back into
    // the codec. 0: the dialog ran (or had nothing to show) and the host refreshes its
    // view of the codec; -1: the codec's settings could not be read.
    virtual int edit(KxCodec* codec, QWidget* parent) = 0;
};

// The export interface handed to the host. It has no destructor: nobody deletes it.
class KxConfigApi {
public:
    virtual bool canExportSettings() = 0;
    virtual bool canImportSettings() = 0;
    virtual int importSettings(KxCodec* codec, const char* path) = 0;
    // Writes the codec's settings block as an INI settings file (8-bit local path);
    // 0 written, -1 not.
    virtual int exportSettings(KxCodec* codec, const char* path) = 0;

protected:
    KxConfigApi() = default;
    KxConfigApi(const KxConfigApi&) = default;
    KxConfigApi& operator=(const KxConfigApi&) = default;
    ~KxConfigApi() = default;
};

// The three exports as the host binds them.
using KxCodecSupportedFn = int (*)(const char* moduleName);
using KxCreateDlgFn = SettingsDlg* (*)(QWidget* parent);
using KxGetConfigApiFn = KxConfigApi* (*)();

// Function ids of a plug-in's dispatcher (getApiFunc).
enum KxApiFunctionId {
    KX_API_MODULE_INFO = 1,         // int moduleInfo(int what, void* out)
    KX_API_LOAD_PARAM_SET = 0x2001, // int load(void* paramSet, const char* path)
    KX_API_SAVE_PARAM_SET = 0x2002, // int save(void* paramSet, const char* path)
    KX_API_SHOW_PAGES = 0x2008,     // int showPages(void* paramSet, unsigned flags, void* appOrWindow)
};

// A dispatcher hands out plain functions as one generic pointer type; the caller casts
// it back to the exact type of its id before calling.
using KxApiFunc = void (*)();
using KxApiDispatcher = KxApiFunc (*)(int id);
using KxModuleInfoFn = int (*)(int what, void* out);
using KxLoadParamSetFn = int (*)(void* paramSet, const char* path);
using KxSaveParamSetFn = int (*)(void* paramSet, const char* path);
using KxShowPagesFn = int (*)(void* paramSet, unsigned flags, void* appOrWindow);

// The flag word of the show function. 0x10000000 is read by the modal runner, the
// others by the plug-in's dialog.
enum DialogFlags : unsigned {
    KX_DLG_TAB_BASIC = 0x1,
    KX_DLG_TAB_ADVANCED = 0x2,
    KX_DLG_TAB_MISC = 0x4,
    KX_DLG_LOAD_SAVE_BUTTONS = 0x10,
    KX_DLG_NO_INITIAL_CHECK = 0x20,
    KX_DLG_COLOURED_INFO = 0x40,
    KX_DLG_HIDE_BANNER = 0x1000,
    KX_DLG_LOCK_TYPE = 0x2000,
    KX_DLG_LOCK_SIZE = 0x4000,
    KX_DLG_LOCK_FRAME_RATE = 0x8000,
    KX_DLG_LOCK_PIXEL_ASPECT = 0x10000,
    KX_DLG_LOCK_PROFILE = 0x20000,
    KX_DLG_LOCK_LEVEL = 0x40000,
    KX_DLG_HOST_APPLICATION = 0x10000000,
};

// Results of the show function.
enum ShowPagesResult {
    KX_SHOW_NOT_SHOWN = 1,
    KX_SHOW_ACCEPTED = 1000,
    KX_SHOW_CLOSED = 1001,
};
