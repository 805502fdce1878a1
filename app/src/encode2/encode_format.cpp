// The output page's format controls: frame size, video standard, aspect and rate; audio
// rate, channels and profile; bitrates, two passes and performance; the size estimate
// and the output file naming. Until these controls are filled in, their slots and steps
// change nothing, except the file name and the automatic-name flag, which other parts
// of the program set.

#include "encode.h"
#include "encode_format.h"

#include "filenameedit/qfilenameedit.h"
#include "kxplugcore/codec.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "halvexapp/helpers.h"
#include "ui_encode.h"

// ---- limits of the current preset ---------------------------------------------------------

namespace {

Any presetLimit(const KxPreset* preset, KxCodec* encoder, const Any* (KxPresetMeta::*limit)() const,
                const char* param)
{
    if (preset) {
        if (const KxPresetMeta* meta = preset->presetMeta()) {
            if (const Any* v = (meta->*limit)())
                return *v;
        }
    }
    return encoder ? encoder->getParam(param) : Any();
}

} // namespace

Any presetPalRange(const KxPreset* preset, KxCodec* encoder)
{
    return presetLimit(preset, encoder, &KxPresetMeta::palRange, "palRange");
}

Any presetAllowedTypes(const KxPreset* preset, KxCodec* encoder)
{
    return presetLimit(preset, encoder, &KxPresetMeta::allowedTypes, "allowedTypes");
}

Any presetSizeRange(const KxPreset* preset, KxCodec* encoder)
{
    return presetLimit(preset, encoder, &KxPresetMeta::sizeRange, "sizeRange");
}

bool isDolbyProCodec(KxCodec* encoder)
{
    if (!encoder)
        return false;
    const std::string name = encoder->name();
    return name == "ddproaenc" || name == "ddplusproaenc";
}

// ---- video ----------------------------------------------------------------------------------

AnyVector standardFrameSizes(int, int, int, int, const char*)
{
    return AnyVector();
}

void setSpinRange(int, int, int, int, QSpinBox*, const char*) {}

void setEncoderFramerate(KxCodec*, const KxFramerate&) {}

void updateFramerateCombo(KxCodec*, FramerateCombo*) {}

void Encode::updateFrameSize(KxCodec*) {}

void Encode::bindVideoStreamTabs(OutputStream*) {}

void Encode::onVideoMode(int) {}

void Encode::onFramerate(int) {}

void Encode::onAspectRange() {}

void Encode::onHeight(int) {}

void Encode::onWidth(int) {}

void Encode::onWxHSelected(QAction*) {}

void Encode::onCopyFormatStreams(const OutputStreamList*) {}

// ---- audio ----------------------------------------------------------------------------------

void fillValueCombo(const char*, KxCodec*, QComboBox*, const char*) {}

void updateChannelsCombo(KxCodec*, QComboBox*) {}

void updateAacProfiles(KxCodec*, QComboBox*, QWidget*) {}

void matchDolbyChannels(OutputStream*) {}

void Encode::bindAudioStreamTabs(OutputStream*) {}

void Encode::onSamplerate(int) {}

void Encode::onStereo(int) {}

void Encode::onAudioType(int) {}

void Encode::onMultichannel() {}

// ---- bitrates, two passes, performance ------------------------------------------------------

void Encode::makeBitrateControllers() {}

void Encode::bindBitrateController(int, KxCodec*) {}

void Encode::onVideoBitrate() {}

void Encode::onTwoPass() {}

bool Encode::isTwoPass()
{
    return false;
}

void Encode::updatePerformance(KxCodec*) {}

void Encode::onPerformanceCombo(int) {}

// ---- output size ----------------------------------------------------------------------------

void Encode::_estimateFileSize() {}

void Encode::onInOutPointsChanged(InputStream*, void*) {}

void Encode::_onStartStopChange() {}

void Encode::onSetSize() {}

// ---- output file naming ---------------------------------------------------------------------

void leaveP2ContentsFolder(QDir&) {}

void correctP2Basename(KxCodec*, QFilenameEdit*) {}

void Encode::enableOutNameChange(bool on)
{
    _autoName = on;
}

void Encode::setFilename(QString name)
{
    if (OutputFile* out = output())
        out->setFilename(qStringToAny(name));
    ui->outputFile->setText(name);
}

void Encode::onEditFilename() {}

void Encode::_setOutFname() {}

void Encode::checkSameName() {}

void Encode::updateFolderStructure() {}

void Encode::onFolderStructure() {}

void Encode::onBrowseOut() {}

void Encode::onRunPlayer() {}
