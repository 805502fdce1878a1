#pragma once
// The config-API object of a full settings-dialog plug-in and the shared steps behind
// the edit and export entry points.

#include <cstring>

#include "kxdlg/dlgapi.h"

class QWidget;

// KxConfigApi over a plug-in's dispatcher. The constructor asks the dispatcher once for
// the load, save and show functions (in that order); with a null dispatcher all stay
// null.
class KxConfigImp : public KxConfigApi {
public:
    explicit KxConfigImp(KxApiDispatcher dispatcher);
    KxConfigImp(const KxConfigImp&) = delete;
    KxConfigImp& operator=(const KxConfigImp&) = delete;
    ~KxConfigImp() = default;

    bool canExportSettings() override;
    bool canImportSettings() override;
    int importSettings(KxCodec* codec, const char* path) override;
    int exportSettings(KxCodec* codec, const char* path) override;

    // The step behind every export: reads the codec's "settings" block, refuses a block
    // of another size than expectedSize when a buffer is given (debug-log line, -1),
    // copies it into the buffer, and hands paramSet (or, without one, the buffer or the
    // block itself) to the save function. 0 when the save function gave 0, else -1.
    int saveParamSet(KxCodec* codec, const char* path, void* buffer, int expectedSize,
                     void* paramSet);

    KxApiDispatcher dispatcher() const { return m_dispatcher; }
    KxLoadParamSetFn loadFunction() const { return m_load; }
    KxSaveParamSetFn saveFunction() const { return m_save; }
    KxShowPagesFn showFunction() const { return m_show; }

private:
    KxApiDispatcher m_dispatcher = nullptr;
    KxLoadParamSetFn m_load = nullptr;
    KxSaveParamSetFn m_save = nullptr;
    KxShowPagesFn m_show = nullptr;
};

// The config-API object of a plug-in with a fixed settings record and parameter set:
// exports go through a zero-filled parameter set and refuse blocks of another size.
template <class Settings, class ParamSet>
class TConfigImp : public KxConfigImp {
    static_assert(sizeof(ParamSet) >= sizeof(Settings), "the parameter set starts with the settings");

public:
    explicit TConfigImp(KxApiDispatcher dispatcher) : KxConfigImp(dispatcher) {}

    int exportSettings(KxCodec* codec, const char* path) override
    {
        ParamSet set;
        std::memset(static_cast<void*>(&set), 0, sizeof(set));
        return saveParamSet(codec, path, &set, static_cast<int>(sizeof(Settings)), &set);
    }
};

// Stores the codec's parameter `name` at `out` (4 bytes, unaligned) when it is an int32,
// else 0; an engine exception counts as no int32.
void kxStoreInt32Param(KxCodec* codec, const char* name, void* out);

// The config-API object of the audio plug-ins, whose parameter set carries the audio type
// and the sample rate as int32 right after the settings block: an export writes the
// codec's int32 "type" and "samplerate" there (0 for a parameter that is no int32 or
// cannot be read) beside its block.
template <class Settings, class ParamSet>
class TAudioConfigImp : public KxConfigImp {
    static_assert(sizeof(ParamSet) >= sizeof(Settings) + 8, "type and sample rate follow the settings");

public:
    explicit TAudioConfigImp(KxApiDispatcher dispatcher) : KxConfigImp(dispatcher) {}

    int exportSettings(KxCodec* codec, const char* path) override
    {
        ParamSet set;
        std::memset(static_cast<void*>(&set), 0, sizeof(set));
        auto* words = reinterpret_cast<unsigned char*>(&set) + sizeof(Settings);
        kxStoreInt32Param(codec, "type", words);
        kxStoreInt32Param(codec, "samplerate", words + 4);
        return saveParamSet(codec, path, &set, static_cast<int>(sizeof(Settings)), &set);
    }
};

// Called after an accepted dialog with the block as it was before the dialog and the
// block as it will go back to the codec; the plug-in corrects fields it must keep.
using KxAcceptFixup = void (*)(const unsigned char* before, unsigned char* after, int size);

// The shared body of SettingsDlg::edit: reads the codec's "settings" block (kind 7,
// exactly settingsSize bytes, else -1), copies it into a zero-filled parameter set of
// paramSetSize bytes, runs the dispatcher's show function with flags and the running
// application object, and on acceptance writes the corrected block back to the codec.
// 0 whenever the settings could be read, whether or not a dialog was shown.
int kxEditCodecSettings(KxCodec* codec, KxApiDispatcher dispatcher, int settingsSize,
                        int paramSetSize, unsigned flags, KxAcceptFixup fixup);

// The steps a plug-in adds around the shared edit (each may be null).
struct KxEditHooks {
    // Before the run: fills the parameter set, which already holds the codec's block at
    // its start and zero after it (e.g. the name of the encoder library to bind).
    void (*prepare)(void* context, KxCodec* codec, void* paramSet) = nullptr;
    // After an accepted run, on the block as it will go back to the codec: corrects it
    // and gives 0, or refuses it (telling the user, over parent) with -1, and then the
    // codec is not written and edit gives -1.
    int (*accepted)(void* context, KxCodec* codec, unsigned char* block, int size,
                    QWidget* parent) = nullptr;
    // After the block went back to the codec: further parameters to bring in line.
    void (*written)(void* context, KxCodec* codec) = nullptr;
    // What edit gives when the run was not accepted (cancelled, closed, not shown).
    int notAccepted = 0;
    // Handed to every hook as it is.
    void* context = nullptr;
};

// The same edit with the plug-in's hooks. -1 as well for a block of another kind or size
// (nothing is run then); the run's result decides the rest as the hooks say.
int kxEditCodecSettings(KxCodec* codec, KxApiDispatcher dispatcher, int settingsSize,
                        int paramSetSize, unsigned flags, const KxEditHooks& hooks,
                        QWidget* parent);

// What a plug-in's moduleInfo answers.
struct KxModuleInfo {
    const char* description; // what 1
    int value2;              // what 2
    int value3;              // what 3
    const char* version;     // what 4
    const char* platform;    // what 5
};

// Writes answer `what` (1 to 5) into out: texts without their terminating zero, numbers
// as 32-bit integers. 0 answered, 1 for a null out or another what.
int kxModuleInfoAnswer(const KxModuleInfo& info, int what, void* out);
