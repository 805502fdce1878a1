#pragma once
// The window of the audio encoder plug-ins (MPEG audio, PCM) on the shared encoder
// window: the preset row is the "Audio Type" list, the working copy is the whole
// parameter set (settings block, audio type, sample rate), choosing a type changes the
// type only while the restore button fills the block with the type's defaults, and a
// file the load function refuses changes nothing without a word. The plug-in gives the
// mapping between its set and the state and the encoder library's check.

#include <memory>

#include "kxdlg/audioplugin.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/encoderdialog.h"

class KxAudioEncoderDialog : public KxEncoderDialog {
    Q_OBJECT
public:
    // The audio type and sample rate words of the working set.
    int audioType() const;
    int sampleRate() const;

    void settingsToState() override;
    void stateToSettings(const ConfigState& state) override;

protected:
    // presetIgnoresCase: the type list takes a state's name without regard to case.
    KxAudioEncoderDialog(const KxEncoderWindowSpec& spec, bool presetIgnoresCase, QWidget* parent);

    // The whole state of the working set ("Audio Type" and the page's fields).
    virtual ConfigState wholeState() = 0;
    // Applies a state the pages or the preset row sent to the working set.
    virtual void applyToSet(const ConfigState& state) = 0;

    void fillNameTables() override;
    KxAdvancedPage* makeAdvancedPage() override;
    void applyDefaults(int videoType, int pal) override;
    int palFlag() const override;
};

// The window of an audio plug-in: the descriptor's context, titles and sizes, no field
// table, as drop suffixes "cfg", "ini" and the stream suffixes (their dots left out), and
// the plug-in's rows of the fields the engine does not write (kxdlg/unwritten.h).
KxEncoderWindowSpec kxAudioWindowSpec(const KxPluginDescriptor& d, const char* resourcePrefix,
                                      const char* const* streamSuffixes, const char* loadFilter,
                                      const char* unwrittenKey);

// What the MPEG audio and PCM dialogs do alike. Entry is the plug-in's KxAudioPluginEntry,
// ParamSet its parameter set, Form the window form, Basic its tab; stateOf and applyState
// map between the set and the state. The check is the entry's (get_rc, block, audio type,
// sample rate, 0, 0); loads and saves are the entry's. The plug-in's dialog derives from
// it, sets up ui in its constructor and calls build().
template <class Entry, class ParamSet, class Form, class Basic,
          ConfigState (*stateOf)(ParamSet&, const QMap<QString, int>&, unsigned),
          void (*applyState)(ParamSet&, const ConfigState&, const QMap<QString, int>&, typename Entry::DefaultsFn)>
class KxAudioEncoderDialogOf : public KxAudioEncoderDialog {
public:
    const ParamSet& working() const { return *reinterpret_cast<const ParamSet*>(workingSettings()); }
    Form* form() const { return ui.get(); }

protected:
    KxAudioEncoderDialogOf(const KxEncoderWindowSpec& spec, bool presetIgnoresCase, QWidget* parent)
        : KxAudioEncoderDialog(spec, presetIgnoresCase, parent), ui(std::make_unique<Form>())
    {
    }

    ParamSet& set() { return *reinterpret_cast<ParamSet*>(workingSettings()); }
    Basic* typedBasicPage() const { return static_cast<Basic*>(basicPage()); }

    ConfigState wholeState() override { return stateOf(set(), videoTypes(), flags()); }
    void applyToSet(const ConfigState& state) override
    {
        applyState(set(), state, videoTypes(), Entry::defaultsFunction());
    }
    KxConfigPage* makeBasicPage() override { return new Basic(this); }
    int runCheck() override
    {
        ParamSet& s = set();
        return Entry::checkFunction()(&get_rc, &s.settings, s.audio_type, s.sample_rate, 0, 0);
    }
    int loadParamSet(void* paramSet, const char* path) override { return Entry::loadParamSet(paramSet, path); }
    int saveParamSet(void* paramSet, const char* path) override { return Entry::saveConfigFile(paramSet, path); }

    std::unique_ptr<Form> ui;
};
