/*
 * Describes the MPEG audio plug-in to the framework and reads audio settings out of an MPEG
 * stream. The descriptor gathers the codec name, settings-file rows, library names, entry points
 * and dialog maker, and the forwarders pass the plug-in's functions on to MpaEntry. fromStream has
 * the stream analysed into a flat byte record, picks integers from it at fixed offsets and writes
 * them to the set only after all checks have passed.
 */
#include "mpaplugin.h"

#include <cstring>
#include <vector>

#include <QCoreApplication>

#include "kxdlg/importbinding.h"
#include "kxdlg/modalrunner.h"
#include "kxdlg/statemapping.h"
#include "mpaencoderdlg.h"

namespace {

// The closing null ends the list, so a new name goes before it.
const char* const kCodecs[] = {"mpegaenc", nullptr};
const char* const kLibraries[] = {"kx_enc_mpa", "kx_mpgaout", nullptr};

// Stream information record fields (see the import library).
constexpr size_t kAnalysedAt = 128;
// These are byte offsets into the record, not indices of integers.
constexpr size_t kSampleRateAt = 140;
constexpr size_t kModeAt = 156;
constexpr size_t kLayerAt = 3260;
constexpr size_t kProtectionBitAt = 3264;
constexpr size_t kBitrateIndexAt = 3268;
constexpr size_t kPrivateBitAt = 3280;
constexpr size_t kCopyrightAt = 3288;
constexpr size_t kOriginalAt = 3292;
constexpr size_t kEmphasisAt = 3296;
constexpr size_t kTypeAt = 3304;
constexpr size_t kMpegAudioFoundAt = 3320;

// The rows of "MPA Settings" over the parameter set, in file order.
const ConfigTableEntry kIniRows[] = {
    {"audio_type", "int", offsetof(mpa_param_set, audio_type), 0},
    {"audio_frequency", "int", offsetof(mpa_param_set, sample_rate), 0},
    {"audio_mode", "int", offsetof(mpeg_a_settings, audio_mode), 0},
    {"audio_layer", "int", offsetof(mpeg_a_settings, audio_layer), 0},
    {"psych_model", "int", offsetof(mpeg_a_settings, psych_model), 0},
    {"audio_bitrate", "int", offsetof(mpeg_a_settings, audio_bitrate), 0},
    {"emphasis", "int", offsetof(mpeg_a_settings, emphasis), 0},
    {"extension", "int", offsetof(mpeg_a_settings, extension), 0},
    {"error_protection", "int", offsetof(mpeg_a_settings, error_protection), 0},
    {"copyright", "int", offsetof(mpeg_a_settings, copyright), 0},
    {"original", "int", offsetof(mpeg_a_settings, original), 0},
};

} // namespace

// The rows mix offsets in mpa_param_set with offsets in mpeg_a_settings, yet all are applied to
// the parameter set. That works only while the settings block is the set's first member.
const KxPluginDescriptor kMpaDescriptor = kxAudioDescriptor(
    kCodecs, "Corvanta MPEG-1/2 Audio Encoder Configuration Module", "MPA Settings", kIniRows, KX_COUNT(kIniRows),
    kLibraries, "mpegOutAudioDefaults", "mpegOutAudioChkSettings", "kxmpa_tr_", "kxmpa_lang", "MPAEncoderDlg",
    QT_TRANSLATE_NOOP("MPAEncoderDlg", "Corvanta MPEG-1/2 Audio Encoder Dialog"),
    QT_TRANSLATE_NOOP("MPAEncoderDlg", "Corvanta MPEG-1/2 Audio Encoder"),
    &kxMakeDialog<MPAEncoderDlg, mpa_param_set>);

KX_PLUGIN_FORWARDERS(MpaEntry, mpa_param_set, void*)

int MpaParts::fromStream(mpa_param_set* set, const char* path)
{
    if (!set || !path)
        return 1;
    std::vector<unsigned char> record(kStreamInfoRecordSize);
    if (!kxReadStreamInfo(path, record.data()))
        return 1;
    const unsigned char* r = record.data();
    // Both marks must be nonzero: the file was analysed and MPEG audio was found in it. Nothing
    // has been written to the set up to here.
    if (kxBlockInt(r, kAnalysedAt) == 0 || kxBlockInt(r, kMpegAudioFoundAt) == 0)
        return 1;
    set->audio_type = kxBlockInt(r, kTypeAt);
    set->sample_rate = kxBlockInt(r, kSampleRateAt);
    mpeg_a_settings& s = set->settings;
    s.audio_mode = kxBlockInt(r, kModeAt);
    s.audio_layer = kxBlockInt(r, kLayerAt);
    // This is the index 1 to 14, not kbit/s: for Layer II at 48000 Hz, index 10 stands for 192.
    s.audio_bitrate = kxBlockInt(r, kBitrateIndexAt);
    s.emphasis = kxBlockInt(r, kEmphasisAt);
    s.extension = kxBlockInt(r, kPrivateBitAt);
    s.copyright = kxBlockInt(r, kCopyrightAt);
    s.original = kxBlockInt(r, kOriginalAt);
    // The sense is reversed: in an MPEG audio frame header a protection bit of 0 means that a CRC
    // follows, so 0 becomes 1 and anything else 0.
    s.error_protection = kxBlockInt(r, kProtectionBitAt) == 0 ? 1 : 0;
    // A stream does not record which psychoacoustic model made it, so a fixed value is set.
    s.psych_model = 2;
    return 0;
}
