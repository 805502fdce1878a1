// The MPEG audio encoder library's defaults and settings check: one row per audio type,
// one rule table for the check.

#include "mpadefaults.h"

#include <cstring>

#include "kxstandin/rulecheck.h"

namespace kxmpa {

namespace {

// Layer II bitrates (kbit/s) by index: ISO/IEC 11172-3 and, for the lower sampling
// frequencies, ISO/IEC 13818-3.
const int kLayer2Kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
const int kLayer2LsfKbps[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

constexpr int kStereo = 0;
constexpr int kMono = 3;
constexpr int kIndex224 = 11;
constexpr int kIndex384 = 14;

struct TypeRow {
    int type;
    int mode;
    int bitrateIndex;
};

// Types without a row take MPEG-1's.
const TypeRow kTypes[] = {
    {0, kStereo, kIndex224},  // MPEG-1
    {1, kStereo, kIndex224},  // VideoCD: 224 kbit/s is the only rate
    {2, kStereo, kIndex224},  // MPEG-2
    {3, kStereo, kIndex224},  // SuperVCD
    {4, kStereo, kIndex224},  // DVD
    {13, kStereo, kIndex224}, // MPEG-1 DVD
    {14, kStereo, kIndex224}, // DVD-VR
    {15, kStereo, kIndex224}, // MPEG-1 DVD-VR
    {18, kStereo, kIndex384}, // HDV HD1
    {19, kStereo, kIndex384}, // HDV HD2
    {23, kStereo, kIndex384}, // D10
};

bool isDvdType(int type)
{
    return type == 4 || type == 13 || type == 14 || type == 15;
}

bool isMpeg1Rate(int rate)
{
    return rate == 32000 || rate == 44100 || rate == 48000;
}

bool isLsfRate(int rate)
{
    return rate == 16000 || rate == 22050 || rate == 24000;
}

struct Subject {
    const mpeg_a_settings& s;
    int type;
    int rate;
};

bool indexOk(const Subject& x)
{
    return x.s.audio_bitrate >= 1 && x.s.audio_bitrate <= 14;
}

// Layer II at 32, 44.1 and 48 kHz allows 32, 48, 56 and 80 kbit/s in mono only, and
// 224 kbit/s and more in the two-channel modes only.
bool monoOnlyIndex(int index)
{
    return index == 1 || index == 2 || index == 3 || index == 5;
}

// Each rule's format holds one %d: the value of its `value`.
using Rule = kxstandin::ValueRule<Subject>;

// clang-format off
const Rule kRules[] = {
    {"Layer %d is not supported: the encoder writes Layer II only",
     [](const Subject& x) { return x.s.audio_layer == 1; },
     [](const Subject& x) { return int(x.s.audio_layer); }},
    {"Sample rate %d Hz is not an MPEG audio sampling frequency",
     [](const Subject& x) { return !isMpeg1Rate(x.rate) && !isLsfRate(x.rate); },
     [](const Subject& x) { return x.rate; }},
    {"Bitrate index %d is outside 1 to 14",
     [](const Subject& x) { return !indexOk(x); },
     [](const Subject& x) { return int(x.s.audio_bitrate); }},
    {"Channel mode %d is unknown",
     [](const Subject& x) { return x.s.audio_mode < 0 || x.s.audio_mode > 3; },
     [](const Subject& x) { return int(x.s.audio_mode); }},
    {"Layer II at %d kbit/s is allowed for mono only",
     [](const Subject& x) {
         return isMpeg1Rate(x.rate) && indexOk(x) && monoOnlyIndex(x.s.audio_bitrate) && x.s.audio_mode != kMono;
     },
     [](const Subject& x) { return layer2Kbps(x.s.audio_bitrate, x.rate); }},
    {"Layer II at %d kbit/s is not allowed for mono",
     [](const Subject& x) {
         return isMpeg1Rate(x.rate) && indexOk(x) && x.s.audio_bitrate >= kIndex224 && x.s.audio_mode == kMono;
     },
     [](const Subject& x) { return layer2Kbps(x.s.audio_bitrate, x.rate); }},
    {"VideoCD audio must be sampled at 44100 Hz, not %d Hz",
     [](const Subject& x) { return x.type == 1 && x.rate != 44100; },
     [](const Subject& x) { return x.rate; }},
    {"VideoCD audio must be Layer II at 224 kbit/s, not %d kbit/s",
     [](const Subject& x) { return x.type == 1 && indexOk(x) && x.s.audio_bitrate != kIndex224; },
     [](const Subject& x) { return layer2Kbps(x.s.audio_bitrate, x.rate); }},
    {"DVD audio must be sampled at 48000 Hz, not %d Hz",
     [](const Subject& x) { return isDvdType(x.type) && x.rate != 48000; },
     [](const Subject& x) { return x.rate; }},
};
// clang-format on

} // namespace

int typeSampleRate(int audioType)
{
    return audioType == 1 || audioType == 3 ? 44100 : 48000;
}

int layer2Kbps(int index, int sampleRate)
{
    if (index < 1 || index > 14)
        return 0;
    return isLsfRate(sampleRate) ? kLayer2LsfKbps[index] : kLayer2Kbps[index];
}

void typeDefaults(mpeg_a_settings* settings, int audioType)
{
    if (!settings)
        return;
    std::memset(static_cast<void*>(settings), 0, sizeof *settings);
    const TypeRow* row = &kTypes[0];
    for (const TypeRow& r : kTypes) {
        if (r.type == audioType)
            row = &r;
    }
    settings->audio_mode = row->mode;
    settings->audio_layer = 2;
    settings->psych_model = 2;
    settings->audio_bitrate = row->bitrateIndex;
    settings->original = 1;
}

int checkSettings(GetRcFn getRc, const mpeg_a_settings* settings, int audioType, int sampleRate)
{
    if (!settings)
        return 1;
    return kxstandin::runValueRules(kRules, getRc, Subject{*settings, audioType, sampleRate});
}

} // namespace kxmpa
