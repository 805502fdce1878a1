/*
 * Describes the PCM plug-in to the shared dialog framework and reads PCM settings out of a stream.
 * The descriptor joins codec and library names, file rows, entry point names and the dialog maker,
 * and the forwarders tie the plug-in's functions to PcmEntry. fromStream has a flat record filled,
 * checks it, and only then copies fields into the set.
 */
#include "pcmplugin.h"

#include <cstring>
#include <vector>

#include <QCoreApplication>

#include "kxdlg/importbinding.h"
#include "kxdlg/modalrunner.h"
#include "kxdlg/statemapping.h"
#include "pcmencoderdlg.h"

namespace {

const char* const kCodecs[] = {"mpegpcmenc", nullptr};
const char* const kLibraries[] = {"kx_enc_pcm", "kx_pcmaout", nullptr};

// Stream information record fields (see the import library).
constexpr size_t kAnalysedAt = 128;
// Byte offsets into the record; they must match the layout the import library writes and stay
// inside kStreamInfoRecordSize.
constexpr size_t kSampleRateAt = 140;
constexpr size_t kBitsPerSampleAt = 148;
constexpr size_t kChannelsAt = 3232;
constexpr size_t kTypeAt = 3304;
constexpr size_t kDescriptorPresentAt = 20048;
constexpr size_t kFormatAt = 20056;
constexpr size_t kEmphasisAt = 20060;
constexpr size_t kMuteAt = 20064;
constexpr size_t kWordLengthAt = 20068;
constexpr size_t kChannelsMinusOneAt = 20076;
constexpr size_t kDynamicRangeAt = 20080;
constexpr size_t kOtherAudioAt = 20992;

// The rows of "PCM Settings" over the parameter set, in file order.
const ConfigTableEntry kIniRows[] = {
    {"audio_type", "int", offsetof(pcm_param_set, audio_type), 0},
    {"audio_frequency", "int", offsetof(pcm_param_set, sample_rate), 0},
    {"pcm_channels", "int", offsetof(pcm_a_settings, pcm_channels), 0},
    {"audio_layer", "int", offsetof(pcm_a_settings, audio_layer), 0},
    {"pcm_emphasis", "int", offsetof(pcm_a_settings, pcm_emphasis), 0},
    {"pcm_mute_flag", "int", offsetof(pcm_a_settings, pcm_mute_flag), 0},
    {"pcm_quantization", "int", offsetof(pcm_a_settings, pcm_quantization), 0},
    {"pcm_dynamic_range_control", "int", offsetof(pcm_a_settings, pcm_dynamic_range_control), 0},
};

} // namespace

// kIniRows mixes offsets of pcm_param_set and pcm_a_settings. Both count from the start of the
// set, because the settings block is its first member.
const KxPluginDescriptor kPcmDescriptor = kxAudioDescriptor(
    kCodecs, "Corvanta PCM Encoder Configuration Module", "PCM Settings", kIniRows, KX_COUNT(kIniRows),
    kLibraries, "pcmOutAudioDefaults", "pcmOutAudioChkSettings", "kxpcm_tr_", "kxpcm_lang", "PCMEncoderDlg",
    QT_TRANSLATE_NOOP("PCMEncoderDlg", "Corvanta PCM Encoder Dialog"),
    QT_TRANSLATE_NOOP("PCMEncoderDlg", "Corvanta PCM Encoder"),
    &kxMakeDialog<PCMEncoderDlg, pcm_param_set>);

KX_PLUGIN_FORWARDERS(PcmEntry, pcm_param_set, void*)

int PcmParts::fromStream(pcm_param_set* set, const char* path)
{
    if (!set || !path)
        return 1;
    // The vector starts zeroed, so a field the reader leaves alone reads as 0.
    std::vector<unsigned char> record(kStreamInfoRecordSize);
    if (!kxReadStreamInfo(path, record.data()))
        return 1;
    const unsigned char* r = record.data();
    const bool described = kxBlockInt(r, kDescriptorPresentAt) != 0;
    // Without a descriptor the record must at least report other audio. This is the last exit
    // before the set is written.
    if (kxBlockInt(r, kAnalysedAt) == 0 || (!described && kxBlockInt(r, kOtherAudioAt) == 0))
        return 1;
    set->audio_type = kxBlockInt(r, kTypeAt);
    set->sample_rate = kxBlockInt(r, kSampleRateAt);
    pcm_a_settings& s = set->settings;
    // Copied unchecked: a code missing from kPcmFormats stays in the set and is shown as the first
    // format.
    s.audio_layer = kxBlockInt(r, kFormatAt);
    // The descriptor's values are stored without conversion, its channel count being already one
    // less than the real number.
    if (described) {
        s.pcm_emphasis = kxBlockInt(r, kEmphasisAt);
        s.pcm_mute_flag = kxBlockInt(r, kMuteAt);
        s.pcm_quantization = kxBlockInt(r, kWordLengthAt);
        s.pcm_channels = kxBlockInt(r, kChannelsMinusOneAt);
        s.pcm_dynamic_range_control = kxBlockInt(r, kDynamicRangeAt);
    } else {
        const int bits = kxBlockInt(r, kBitsPerSampleAt);
        // The set stores channels minus one, so 2 channels become 1, the position of "2 channels"
        // in kPcmModeTexts.
        s.pcm_channels = kxBlockInt(r, kChannelsAt) - 1;
        // Gives the position in kPcmQuantTexts: 20 bits become 1, 24 become 2, and 16 or any other
        // length 0.
        s.pcm_quantization = bits == 20 ? 1 : bits == 24 ? 2
                                                         : 0;
        s.pcm_emphasis = 0;
        s.pcm_mute_flag = 0;
        s.pcm_dynamic_range_control = 0;
    }
    return 0;
}
