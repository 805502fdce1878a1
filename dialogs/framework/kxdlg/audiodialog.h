#pragma once
// The window of the audio encoder plug-ins (MPEG audio, PCM) on the shared encoder
// window: the preset row is the "Audio Type" list, the working copy is the whole
// parameter set (settings block, audio type, sample rate), choosing a type changes the
// type only while the restore button fills the block with the type's defaults, and a
// file the load function refuses changes nothing without a word. The plug-in gives the
// mapping between its set and the state and the encoder library's check.

#include "kxdlg/audioplugin.h"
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
