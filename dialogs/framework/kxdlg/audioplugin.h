#pragma once
// What the two audio encoder plug-ins (MPEG audio, PCM) share beyond the descriptor
// entry: the parameter set that carries the audio type and the sample rate after the
// 4,096-byte settings block, the "Audio Type" names, the edit that reads and writes
// those two codec parameters, the encoder library bound around a run with local
// stand-ins when it is missing, and the choice between a settings file and a stream.
//
// Parameter set (8,192 bytes): settings block at 0, audio type (int32) at 4096, sample
// rate in Hz (int32) at 4100, zero after that.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QMap>
#include <QString>
#include <QStringList>

#include "kxdlg/configstate.h"

#include "kxdlg/pluginentry.h"

class KxCodec;

constexpr int kKxAudioSettingsSize = 4096;
constexpr int kKxAudioParamSetSize = 8192;
constexpr size_t kKxAudioTypeOffset = 4096;
constexpr size_t kKxAudioRateOffset = 4100;

// The edit flags of both plug-ins: Basic tab, coloured Info window, type locked, the
// host's running Qt application; no load/save buttons and no check at start.
constexpr unsigned kKxAudioEditFlags =
    KX_DLG_TAB_BASIC | KX_DLG_COLOURED_INFO | KX_DLG_LOCK_TYPE | KX_DLG_HOST_APPLICATION;
static_assert(kKxAudioEditFlags == 0x10002041, "the host's flags");

// The descriptor of an audio plug-in: the sizes and flags above, the settings files in
// any letter case, no frame rate or library name in the set, the media-import library
// bound along, no pal rule and the Info window counted hidden while its flag says so;
// the rest is the plug-in's (see KxPluginDescriptor).
constexpr KxPluginDescriptor kxAudioDescriptor(const char* const* codecNames, const char* module,
                                               const char* iniSection, const ConfigTableEntry* iniRows,
                                               size_t iniRowCount, const char* const* encoderLibraries,
                                               const char* defaultsEntry, const char* checkEntry,
                                               const char* translationPrefix, const char* localisationLibrary,
                                               const char* textContext, const char* windowTitle,
                                               const char* messageTitle, KxDialogFactory makeDialog)
{
    return KxPluginDescriptor{codecNames,
                              {module, 0, 1, "2.1.0.3389", "KXPLATFORM_IA32"},
                              kKxAudioSettingsSize,
                              kKxAudioParamSetSize,
                              kKxAudioEditFlags,
                              iniSection,
                              iniRows,
                              iniRowCount,
                              kKxNoOffset,
                              KX_SUFFIX_ANY_CASE,
                              KX_SUFFIX_ANY_CASE,
                              kKxNoOffset,
                              encoderLibraries,
                              defaultsEntry,
                              checkEntry,
                              true,
                              translationPrefix,
                              localisationLibrary,
                              textContext,
                              windowTitle,
                              messageTitle,
                              nullptr,
                              KX_INFO_HIDDEN_FLAG,
                              makeDialog};
}

// The "Audio Type" list: source names and output-format codes, in name order.
struct KxAudioTypeRow {
    const char* name;
    int code;
};
extern const KxAudioTypeRow kKxAudioTypes[];
extern const size_t kKxAudioTypeCount; // 20

// The names translated in `context`, each with its code (a QMap: ordered by the
// translated text).
QMap<QString, int> kxAudioTypeTable(const char* context);

// The type a dialog shows for a code: the code itself when the table has a name for it,
// else the multiplex type the code stands for (mplexTypeFromPresetId).
int kxShownAudioType(const QMap<QString, int>& table, int code);

// The "Audio Type" field of a dialog's whole state: the type code is first replaced by
// the one shown (kxShownAudioType); its name (empty for a code without one), enabled
// unless the flags lock the type.
void kxSendAudioType(int32_t& type, const QMap<QString, int>& table, unsigned flags, ConfigState& state);
// The type fields of a state the pages or the preset row sent: "Restore Preset" or
// "Audio Type" set the type of their name (0 for an unknown name). True when the state
// asks for the type's defaults ("Restore Preset"), and then nothing else of it counts.
bool kxReceiveAudioType(int32_t& type, const QMap<QString, int>& table, const ConfigState& state);

// Source texts (null-terminated) translated in a context.
QStringList kxTranslatedTexts(const char* context, const char* const* sources);

// The edit of an audio plug-in: reads "settings" (a block of exactly the descriptor's
// settings size, else -1 and nothing else happens; an engine exception counts as
// missing), then "type" and "samplerate" (a number each; otherwise, also when the
// engine throws, 0 and defaultRate), runs the dispatcher's show function on a fresh
// parameter set with the descriptor's edit flags, and after OK sets "type" when the
// set's type word changed, then "samplerate", then "settings" (results and refusals of
// the engine are not looked at). 0 whether or not the run was accepted.
int kxEditAudioCodec(KxCodec* codec, KxApiDispatcher dispatcher, const KxPluginDescriptor& d,
                     int defaultRate);

// The binding of one run: the descriptor's encoder libraries in order (the first that
// loads must have both entry points), then the media-import library. Writes
// "<dialogName> uses <library>.dll" for each library bound, or "<dialogName> uses local
// functionality.\n" when no encoder library is, to the debug output. Always 0: the
// dialog runs with local functions when the library is missing.
int kxBindAudioLibraries(const KxPluginDescriptor& d, KxEncoderBinding& b, const char* dialogName);

// What a load function does with a path: its text from the last '.' on, any letter
// case, is ".cfg" or ".ini" (a settings file) or one of streamSuffixes
// (null-terminated, lower case, with the dot: a stream to read); anything else, a null
// path and a name without '.' are refused.
enum KxLoadKind { KX_LOAD_REFUSED,
                  KX_LOAD_SETTINGS_FILE,
                  KX_LOAD_STREAM };
KxLoadKind kxLoadKindOf(const char* path, const char* const* streamSuffixes);

// The settings-file loader of the parameter-set plug-ins: 1 for a null set or path and
// for a missing or empty file (nothing but its opening line); otherwise the descriptor's
// rows are read (keys missing from the file leave their fields) and 0.
int kxDescriptorLoadSettingsFile(const KxPluginDescriptor& d, void* paramSet, const char* path);

// The types of an audio plug-in's parts (below): its parameter set, its settings block,
// and the sample rate of an unreadable "samplerate".
template <class P, class S, int rate>
struct KxAudioParts {
    using ParamSet = P;
    using Settings = S;
    static constexpr int defaultRate = rate;
};

// The entry of an audio plug-in: the descriptor's entry with the parts above. T holds
// what the plug-in adds:
//   using ParamSet = ...; using Settings = ...;          the parameter set and its block
//   static constexpr const char* dialogName = "...";      for the debug lines
//   static constexpr int defaultRate = ...;               of an unreadable "samplerate"
//   static constexpr const char* streamSuffixes[] = {...};  as kxLoadKindOf takes them
//   static int fromStream(ParamSet* set, const char* path);
// (the first three from KxAudioParts).
template <const KxPluginDescriptor& D, class T>
class KxAudioPluginEntry : public KxPluginEntry<D> {
    using Base = KxPluginEntry<D>;
    using Settings = typename T::Settings;
    using ParamSet = typename T::ParamSet;

public:
    using DefaultsFn = int (*)(Settings* settings, int audioType);
    using CheckFn = int (*)(void* (*getRc)(const char*), Settings* settings, int audioType, int sampleRate,
                            int, int);

    static int edit(KxCodec* codec) { return kxEditAudioCodec(codec, &getApiFunc, D, T::defaultRate); }

    static int loadParamSet(void* set, const char* path)
    {
        if (!set)
            return 1;
        switch (kxLoadKindOf(path, T::streamSuffixes)) {
        case KX_LOAD_SETTINGS_FILE: return loadConfigFile(set, path);
        case KX_LOAD_STREAM: return T::fromStream(static_cast<ParamSet*>(set), path);
        case KX_LOAD_REFUSED: break;
        }
        return 1;
    }
    static int loadConfigFile(void* set, const char* path) { return kxDescriptorLoadSettingsFile(D, set, path); }

    static int bindEncoderLibrary(void* = nullptr) { return kxBindAudioLibraries(D, Base::binding(), T::dialogName); }
    // Made on each use, not kept in a static (see the entry's dialogFactory()).
    static KxRunnerHooks runnerHooks()
    {
        return KxRunnerHooks{&bindEncoderLibrary, &Base::unbindEncoderLibrary, D.translationPrefix,
                             D.localisationLibrary};
    }
    static int showPages(void* set, unsigned flags, void* appOrWindow)
    {
        return kxDescriptorShowPages(D, runnerHooks(), Base::runDialogFactory(), set, flags, appOrWindow);
    }

    // 1 moduleInfo, 0x2001 loadParamSet, 0x2002 saveConfigFile, 0x2008 showPages; any
    // other id null.
    static KxApiFunc getApiFunc(int id)
    {
        switch (id) {
        case KX_API_MODULE_INFO: return reinterpret_cast<KxApiFunc>(&Base::moduleInfo);
        case KX_API_LOAD_PARAM_SET: return reinterpret_cast<KxApiFunc>(&loadParamSet);
        case KX_API_SAVE_PARAM_SET: return reinterpret_cast<KxApiFunc>(&Base::saveConfigFile);
        case KX_API_SHOW_PAGES: return reinterpret_cast<KxApiFunc>(&showPages);
        default: return nullptr;
        }
    }

    // The run's pair: the library's, or the local ones (defaults: the whole block zero;
    // check: everything valid) while no library is bound.
    static DefaultsFn defaultsFunction()
    {
        void* bound = Base::binding().defaults;
        return bound ? reinterpret_cast<DefaultsFn>(bound) : &localDefaults;
    }
    static CheckFn checkFunction()
    {
        void* bound = Base::binding().check;
        return bound ? reinterpret_cast<CheckFn>(bound) : &localCheck;
    }
    static bool libraryBound() { return Base::binding().defaults && Base::binding().check; }

private:
    static int localDefaults(Settings* settings, int)
    {
        if (settings)
            std::memset(static_cast<void*>(settings), 0, sizeof *settings);
        return 0;
    }
    static int localCheck(void* (*)(const char*), Settings*, int, int, int, int) { return 0; }
};

// The settings object of an audio plug-in: edit is the entry's (kxEditAudioCodec).
template <class Entry>
class KxAudioSettingsDlg : public SettingsDlg {
public:
    int edit(KxCodec* codec, QWidget*) override { return Entry::edit(codec); }
};
