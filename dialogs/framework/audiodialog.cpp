/*
 * Adapts the general encoder dialog to audio encoders, whose audio type takes the place of the
 * preset field. Type and sample rate are read straight from the working settings block. Changes
 * from the controls go into the settings first and are then read back into the controls.
 */
#include "kxdlg/audiodialog.h"

#include "kxdlg/configpage.h"
#include "kxdlg/statemapping.h"

KxAudioEncoderDialog::KxAudioEncoderDialog(const KxEncoderWindowSpec& spec, bool presetIgnoresCase,
                                           QWidget* parent)
    : KxEncoderDialog(spec, parent)
{
    m_presetField = QStringLiteral("Audio Type");
    m_presetIgnoresCase = presetIgnoresCase;
    m_workOnWholeSet = true;
    m_quietRefusedLoad = true;
}

int KxAudioEncoderDialog::audioType() const
{
    return kxBlockInt(workingSettings(), kKxAudioTypeOffset);
}

int KxAudioEncoderDialog::sampleRate() const
{
    return kxBlockInt(workingSettings(), kKxAudioRateOffset);
}

void KxAudioEncoderDialog::fillNameTables()
{
    // className() is that of the run-time class, so each concrete dialog supplies its own
    // translation context.
    m_videoTypes = kxAudioTypeTable(metaObject()->className());
}

KxAdvancedPage* KxAudioEncoderDialog::makeAdvancedPage()
{
    return nullptr;
}

void KxAudioEncoderDialog::applyDefaults(int, int)
{
    // The type's defaults come with "Restore Preset" through applyToSet.
}

int KxAudioEncoderDialog::palFlag() const
{
    return 0;
}

void KxAudioEncoderDialog::settingsToState()
{
    const ConfigState state = wholeState();
    applyPresetState(state);
    if (KxConfigPage* page = basicPage())
        page->applyState(state);
}

void KxAudioEncoderDialog::stateToSettings(const ConfigState& state)
{
    applyToSet(state);
    // Reading back shows what the settings now hold, including values that applyToSet changed
    // along with the edited field.
    settingsToState();
}

KxEncoderWindowSpec kxAudioWindowSpec(const KxPluginDescriptor& d, const char* resourcePrefix,
                                      const char* const* streamSuffixes, const char* loadFilter,
                                      const char* unwrittenKey)
{
    QStringList drop{QStringLiteral("cfg"), QStringLiteral("ini")};
    // The suffixes carry a leading dot, which is skipped: ".abc" is added as "abc". A null list
    // adds nothing.
    for (const char* const* s = streamSuffixes; s && *s; ++s)
        drop << QString::fromLatin1(*s + 1);
    KxEncoderWindowSpec spec{resourcePrefix, "presetButton", d.textContext, d.windowTitle, d.messageTitle,
                             d.settingsSize, d.paramSetSize, KxFieldTable{nullptr, 0}, drop, loadFilter};
    spec.unwrittenKey = unwrittenKey;
    return spec;
}
