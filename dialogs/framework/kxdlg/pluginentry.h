#pragma once
// The shared entry of a full settings-dialog plug-in, run on the plug-in's descriptor:
// the dispatcher and its functions (module information, load, save, show), the edit
// behind SettingsDlg::edit, and the encoder library bound around each run.
//
//   extern const KxPluginDescriptor kAvcDescriptor;
//   using AvcEntry = KxPluginEntry<kAvcDescriptor>;
//   ... AvcEntry::getApiFunc, AvcEntry::edit(codec, parent, hooks)
//
// The binding is process-wide within the plug-in and belongs to the run in progress
// (GUI thread only).

#include <QCoreApplication>

#include "kxdlg/dlgapi.h"
#include "kxdlg/importbinding.h"
#include "kxdlg/librarybinding.h"
#include "kxdlg/plugindescriptor.h"

// The encoder library of one run with its two entry points (null while unbound).
struct KxEncoderBinding {
    KxBinding encoder;
    ImportBinding import;
    void* defaults = nullptr;
    void* check = nullptr;
};

// Releases what b held, then binds the library the parameter set names (at the
// descriptor's libraryNameOffset) or, when it names none, the descriptor's candidates;
// a name that is not a plain library name (kxLibraryNameFromField) binds nothing. 0
// bound with both entry points (and then the import library, when the descriptor asks
// for it; missing is no failure), 1 otherwise with everything released.
int kxBindEncoderLibrary(const KxPluginDescriptor& d, KxEncoderBinding& b, const void* paramSet);
void kxUnbindEncoderLibrary(KxEncoderBinding& b);

// The settings-file functions over the descriptor's rows. All give 1 for a null set or
// path and for a name failing the suffix rule (fileSuffixRule; loadParamSet first tests
// loadParamSetSuffixRule); save gives 1 as well when the file could not be written;
// load leaves fields of missing keys alone, snaps the frame rate and gives 0.
int kxDescriptorIniTable(const KxPluginDescriptor& d, const char* operation, const char* path,
                         void* settings);
int kxDescriptorLoadConfigFile(const KxPluginDescriptor& d, void* paramSet, const char* path);
int kxDescriptorSaveConfigFile(const KxPluginDescriptor& d, void* paramSet, const char* path);
int kxDescriptorLoadParamSet(const KxPluginDescriptor& d, void* paramSet, const char* path);

// The show function: 1 for a null set; otherwise sets the message title and the
// Info-window rule of the descriptor and runs the dialog the factory makes (kxRunModal).
int kxDescriptorShowPages(const KxPluginDescriptor& d, const KxRunnerHooks& hooks,
                          KxDialogFactory makeDialog, void* paramSet, unsigned flags,
                          void* appOrWindow);

// The descriptor's titles, translated.
QString kxDescriptorMessageTitle(const KxPluginDescriptor& d);
QString kxDescriptorWindowTitle(const KxPluginDescriptor& d);

template <const KxPluginDescriptor& D>
class KxPluginEntry {
public:
    static const KxPluginDescriptor& descriptor() { return D; }
    static KxEncoderBinding& binding()
    {
        static KxEncoderBinding b;
        return b;
    }
    static int bindEncoderLibrary(void* paramSet) { return kxBindEncoderLibrary(D, binding(), paramSet); }
    static void unbindEncoderLibrary() { kxUnbindEncoderLibrary(binding()); }
    // The bound library's entry points as the plug-in's types (null while unbound).
    template <class Fn>
    static Fn boundDefaults()
    {
        return reinterpret_cast<Fn>(binding().defaults);
    }
    template <class Fn>
    static Fn boundCheck()
    {
        return reinterpret_cast<Fn>(binding().check);
    }

    // A factory replacing the descriptor's for the run's dialog (tests); null: none. It
    // starts out null rather than copied from the descriptor, as a copy made where the
    // descriptor's initialiser is not in view could be taken before the descriptor is set.
    static KxDialogFactory& dialogFactory()
    {
        static KxDialogFactory f = nullptr;
        return f;
    }
    static KxDialogFactory runDialogFactory()
    {
        const KxDialogFactory f = dialogFactory();
        return f ? f : D.makeDialog;
    }

    // Made on each use, not kept in a static: see dialogFactory().
    static KxRunnerHooks runnerHooks()
    {
        return KxRunnerHooks{&bindEncoderLibrary, &unbindEncoderLibrary, D.translationPrefix,
                             D.localisationLibrary};
    }

    static int moduleInfo(int what, void* out) { return kxModuleInfoAnswer(D.moduleInfo, what, out); }
    static int loadParamSet(void* set, const char* path) { return kxDescriptorLoadParamSet(D, set, path); }
    static int loadConfigFile(void* set, const char* path) { return kxDescriptorLoadConfigFile(D, set, path); }
    static int saveConfigFile(void* set, const char* path) { return kxDescriptorSaveConfigFile(D, set, path); }
    static int showPages(void* set, unsigned flags, void* appOrWindow)
    {
        return kxDescriptorShowPages(D, runnerHooks(), runDialogFactory(), set, flags, appOrWindow);
    }

    // 1 moduleInfo, 0x2001 loadParamSet, 0x2002 saveConfigFile, 0x2008 showPages; any
    // other id null.
    static KxApiFunc getApiFunc(int id)
    {
        switch (id) {
        case KX_API_MODULE_INFO: return reinterpret_cast<KxApiFunc>(&moduleInfo);
        case KX_API_LOAD_PARAM_SET: return reinterpret_cast<KxApiFunc>(&loadParamSet);
        case KX_API_SAVE_PARAM_SET: return reinterpret_cast<KxApiFunc>(&saveConfigFile);
        case KX_API_SHOW_PAGES: return reinterpret_cast<KxApiFunc>(&showPages);
        default: return nullptr;
        }
    }

    // SettingsDlg::edit with the plug-in's hooks.
    static int edit(KxCodec* codec, QWidget* parent, const KxEditHooks& hooks)
    {
        return kxEditCodecSettings(codec, &getApiFunc, D.settingsSize, D.paramSetSize, D.editFlags,
                                   hooks, parent);
    }
};

// The plug-in's functions under the names its exports, its dialog and its tests call,
// each forwarded to the plug-in's entry (KxPluginEntry or KxAudioPluginEntry):
//   getApiFunc            the dispatcher: 1 moduleInfo, 0x2001 loadParamSet, 0x2002
//                         saveConfigFile, 0x2008 showPages; any other id null
//   moduleInfo            the module information (kxModuleInfoAnswer)
//   loadParamSet          the dispatcher's load: 1 for a null argument or a name the
//                         plug-in's rules refuse; otherwise as loadConfigFile
//   loadConfigFile,       the settings files over the descriptor's rows: 1 for a null
//   saveConfigFile        argument or a name the suffix rule refuses (save: also for a
//                         file that could not be written); load leaves fields of missing
//                         keys alone
//   showPages             the run: 1 for a null set or without the encoder library when
//                         the plug-in needs it; 1000 accepted, 1001 not
//   bindEncoderLibrary,   the libraries around a run (the set may name the library, see
//   unbindEncoderLibrary  KxPluginDescriptor::libraryNameOffset)
// KX_PLUGIN_FUNCTIONS declares them in the plug-in's header; KX_PLUGIN_FORWARDERS defines
// them, once, in its sources. BindArg: the pointer type bindEncoderLibrary takes.
#define KX_PLUGIN_FUNCTIONS(ParamSet, BindArg) \
    KxApiFunc getApiFunc(int id); \
    int moduleInfo(int what, void* out); \
    int loadParamSet(ParamSet* set, const char* path); \
    int loadConfigFile(ParamSet* set, const char* path); \
    int saveConfigFile(ParamSet* set, const char* path); \
    int showPages(ParamSet* set, unsigned flags, void* appOrWindow); \
    int bindEncoderLibrary(BindArg paramSet = nullptr); \
    void unbindEncoderLibrary()

#define KX_PLUGIN_FORWARDERS(Entry, ParamSet, BindArg) \
    KxApiFunc getApiFunc(int id) { return Entry::getApiFunc(id); } \
    int moduleInfo(int what, void* out) { return Entry::moduleInfo(what, out); } \
    int loadParamSet(ParamSet* set, const char* path) { return Entry::loadParamSet(set, path); } \
    int loadConfigFile(ParamSet* set, const char* path) { return Entry::loadConfigFile(set, path); } \
    int saveConfigFile(ParamSet* set, const char* path) { return Entry::saveConfigFile(set, path); } \
    int showPages(ParamSet* set, unsigned flags, void* appOrWindow) \
    { \
        return Entry::showPages(set, flags, appOrWindow); \
    } \
    int bindEncoderLibrary(BindArg paramSet) \
    { \
        return Entry::bindEncoderLibrary(const_cast<void*>(static_cast<const void*>(paramSet))); \
    } \
    void unbindEncoderLibrary() { Entry::unbindEncoderLibrary(); }
