// The PCM encoder library's defaults and settings check: the formats each type family
// allows, and one rule table for the check.

#include "pcmdefaults.h"

#include <cstring>

#include "kxstandin/rulecheck.h"

namespace kxpcm {

namespace {

constexpr int kNoGainChange = 128;
// The limit is inclusive: 48000 Hz with 8 channels of 16 bit gives exactly 6144000 and passes.
constexpr long kDvdLpcmMaxBitsPerSecond = 6144000;

enum Family { FAMILY_ANY,
              FAMILY_DVD,
              FAMILY_HDMV,
              FAMILY_AES3 };

// The family decides both the formats the check accepts and the default format. A code without a
// case, such as 0 to 3 or an unknown number, lands in FAMILY_ANY, so no rule rejects a type for
// being unknown.
Family familyOf(int type)
{
    switch (type) {
    case 4:
    case 13:
    case 14:
    case 15:
    case 25:
        return FAMILY_DVD;
    case 27:
    case 44:
        return FAMILY_HDMV;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 18:
    case 19:
    case 23:
    case 24:
        return FAMILY_AES3;
    default:
        return FAMILY_ANY;
    }
}

bool isAes3(int format)
{
    return format == FORMAT_AES3_302M || format == FORMAT_AES3_331M || format == FORMAT_AES3_382M;
}

bool knownFormat(int format)
{
    return format == FORMAT_DVD_LPCM || format == FORMAT_HDMV_LPCM || isAes3(format);
}

// The switch names each Family value and has no default, so a compiler with switch warnings can
// point out a family added without a case. The final return serves only a value outside the
// enumeration.
bool formatAllowed(int format, int type)
{
    switch (familyOf(type)) {
    case FAMILY_DVD: return format == FORMAT_DVD_LPCM;
    case FAMILY_HDMV: return format == FORMAT_HDMV_LPCM;
    case FAMILY_AES3: return isAes3(format);
    case FAMILY_ANY: return knownFormat(format);
    }
    return false;
}

// Must return a format that formatAllowed accepts for the same type, or the defaults would fail
// the check. The default branch covers both FAMILY_DVD and FAMILY_ANY.
int firstFormatOf(int type)
{
    switch (familyOf(type)) {
    case FAMILY_HDMV: return FORMAT_HDMV_LPCM;
    case FAMILY_AES3: return FORMAT_AES3_302M;
    default: return FORMAT_DVD_LPCM;
    }
}

// What each rule sees: the block plus the type and rate, which the block does not hold. It keeps a
// reference, so the block must outlive the check. pcm_channels stores the count minus one, so code
// 5 means 6 channels.
struct Subject {
    const pcm_a_settings& s;
    int type;
    int rate;
    int channels() const { return s.pcm_channels + 1; }
};

bool channelsOk(const Subject& x)
{
    return x.s.pcm_channels >= 0 && x.s.pcm_channels <= 7;
}

// 48 and 96 kHz pass for any type. 32 and 44.1 kHz pass only outside the DVD family, which lets
// the VideoCD default of DVD LPCM at 44100 Hz through.
bool dvdRateOk(const Subject& x)
{
    if (x.rate == 48000 || x.rate == 96000)
        return true;
    return familyOf(x.type) != FAMILY_DVD && (x.rate == 32000 || x.rate == 44100);
}

// Each rule's format holds one %d: the value of its `value`.
using Rule = kxstandin::ValueRule<Subject>;

// clang-format off
const Rule kRules[] = {
    {"Stream format %d is unknown",
     [](const Subject& x) { return !knownFormat(x.s.audio_layer); },
     [](const Subject& x) { return int(x.s.audio_layer); }},
    {"Stream format %d is not allowed for this audio type",
     [](const Subject& x) { return knownFormat(x.s.audio_layer) && !formatAllowed(x.s.audio_layer, x.type); },
     [](const Subject& x) { return int(x.s.audio_layer); }},
    {"Channel count %d is outside 1 to 8",
     [](const Subject& x) { return !channelsOk(x); },
     [](const Subject& x) { return x.channels(); }},
    {"Quantization code %d is unknown",
     [](const Subject& x) { return quantizationBits(x.s.pcm_quantization) == 0; },
     [](const Subject& x) { return int(x.s.pcm_quantization); }},
    {"DVD LPCM cannot be sampled at %d Hz",
     [](const Subject& x) { return x.s.audio_layer == FORMAT_DVD_LPCM && !dvdRateOk(x); },
     [](const Subject& x) { return x.rate; }},
    {"DVD LPCM carries at most 6144 kbit/s, not %d kbit/s",
     [](const Subject& x) {
         // A bad channel code is left to its own rule, and an unknown quantization code counts as
         // 0 bits, so neither adds a second message here. At 48000 Hz, 5 channels of 24 bit need
         // 5760000 bit/s and pass; 6 channels need 6912000 and are reported as 6912 kbit/s.
         return x.s.audio_layer == FORMAT_DVD_LPCM && channelsOk(x) &&
                long(x.rate) * x.channels() * quantizationBits(x.s.pcm_quantization) > kDvdLpcmMaxBitsPerSecond;
     },
     [](const Subject& x) { return int(long(x.rate) * x.channels() * quantizationBits(x.s.pcm_quantization) / 1000); }},
    {"HDMV LPCM cannot be sampled at %d Hz",
     [](const Subject& x) {
         return x.s.audio_layer == FORMAT_HDMV_LPCM && x.rate != 48000 && x.rate != 96000 && x.rate != 192000;
     },
     [](const Subject& x) { return x.rate; }},
    {"AES3 audio must be sampled at 48000 Hz, not %d Hz",
     [](const Subject& x) { return isAes3(x.s.audio_layer) && x.rate != 48000; },
     [](const Subject& x) { return x.rate; }},
    {"AES3 audio carries 2, 4, 6 or 8 channels, not %d",
     [](const Subject& x) { return isAes3(x.s.audio_layer) && channelsOk(x) && x.channels() % 2 != 0; },
     [](const Subject& x) { return x.channels(); }},
};
// clang-format on

} // namespace

int typeSampleRate(int audioType)
{
    return audioType == 1 || audioType == 3 ? 44100 : 48000;
}

// The 0 for an unknown code doubles as the failure sign that the quantization rule tests.
int quantizationBits(int code)
{
    switch (code) {
    case 0: return 16;
    case 1: return 20;
    case 2: return 24;
    default: return 0;
    }
}

void typeDefaults(pcm_a_settings* settings, int audioType)
{
    if (!settings)
        return;
    // Clearing comes first because the fields not assigned below, such as emphasis and mute, take
    // their default from it.
    std::memset(static_cast<void*>(settings), 0, sizeof *settings);
    // Code 1 is two channels.
    settings->pcm_channels = 1;
    settings->audio_layer = firstFormatOf(audioType);
    settings->pcm_quantization = 0;
    settings->pcm_dynamic_range_control = kNoGainChange;
}

// A null block counts as one error and produces no message, since the rules need a block to read.
int checkSettings(GetRcFn getRc, const pcm_a_settings* settings, int audioType, int sampleRate)
{
    if (!settings)
        return 1;
    return kxstandin::runValueRules(kRules, getRc, Subject{*settings, audioType, sampleRate});
}

} // namespace kxpcm
