// The MPEG audio and PCM encoder library stand-ins, loaded as the settings plug-ins load
// them: the defaults of every audio type pass their own library's check at the type's
// sample rate, and each rule catches the fault it names.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kxblocks/mpeg_a_settings.h"
#include "kxblocks/pcm_a_settings.h"

namespace {

// Loads two encoder libraries at run time and drives their settings checks from tables of cases.
// Library binds the two entry points; defaultsOf obtains a block, a test alters a few fields, and
// run hands a copy to the check. The check asks getRc for its printer, and errPrintf appends each
// message to the list that errors() holds. That one list is shared by both libraries and emptied
// at the start of each run, so read it before the next run.
std::vector<std::string>& errors()
{
    static std::vector<std::string> e;
    return e;
}

void errPrintf(const char* format, ...)
{
    // vsnprintf cuts a longer message to 511 characters plus the terminator, so expected texts
    // must appear near the start.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    errors().push_back(text);
}

void* getRc(const char* name)
{
    // A request for any other name, such as a warning printer, gets null.
    return std::strcmp(name, "err_printf") == 0 ? reinterpret_cast<void*>(&errPrintf) : nullptr;
}

// One stand-in library with its two entry points over a block type S.
template <class S>
struct Library {
    using DefaultsFn = int (*)(S*, int);
    using CheckFn = int (*)(void* (*)(const char*), S*, int, int, int, int);

    Library(const char* file, const char* defaultsName, const char* checkName)
    {
        // RTLD_LOCAL keeps the symbols of the two libraries apart while one test has both loaded.
        handle = dlopen((std::string(KX_TEST_BIN_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
        // gtest's ASSERT macros return from the function and cannot be used in a constructor. A
        // failed load therefore leaves the pointers null, and each test asserts on them before
        // calling.
        EXPECT_TRUE(handle) << dlerror();
        if (handle) {
            defaults = reinterpret_cast<DefaultsFn>(dlsym(handle, defaultsName));
            check = reinterpret_cast<CheckFn>(dlsym(handle, checkName));
        }
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    S defaultsOf(int type) const
    {
        S s;
        // The non-zero fill exposes bytes the library leaves unwritten: the reserved bytes tested
        // later read 0 only if the defaults call stored them.
        std::memset(&s, 0x5A, sizeof s);
        defaults(&s, type);
        return s;
    }
    // The check's result and its messages.
    int run(S s, int type, int rate) const
    {
        // The block came in by value, so whatever the check writes to it stays out of the caller's
        // copy.
        errors().clear();
        return check(&getRc, &s, type, rate, 0, 0);
    }

    void* handle = nullptr;
    DefaultsFn defaults = nullptr;
    CheckFn check = nullptr;
};

// Each entry goes through both libraries, so a type added here must pass both checks at the rate
// typeRate gives.
const int kTypes[] = {44, 0, 13, 15, 1, 2, 11, 12, 27, 24, 23, 8, 4, 14, 10, 25, 18, 19, 9, 3, 77};

int typeRate(int type)
{
    // The VideoCD rows of MpegAudioRules show why type 1 needs its own rate: 48000 Hz is refused
    // there.
    return type == 1 || type == 3 ? 44100 : 48000;
}

// Matches part of a message, since one fault may raise several and a row need quote only the
// telling words.
bool anyContains(const std::string& part)
{
    for (const std::string& e : errors())
        if (e.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(KxEncAudio, DefaultsOfEveryTypePassTheirOwnCheck)
{
    Library<mpeg_a_settings> mpa("libkx_enc_mpa.so", "mpegOutAudioDefaults", "mpegOutAudioChkSettings");
    Library<pcm_a_settings> pcm("libkx_enc_pcm.so", "pcmOutAudioDefaults", "pcmOutAudioChkSettings");
    ASSERT_TRUE(mpa.defaults && mpa.check && pcm.defaults && pcm.check);
    for (int type : kTypes) {
        const mpeg_a_settings m = mpa.defaultsOf(type);
        // The message is built only on failure, and the empty test covers a non-zero result that
        // came without text.
        EXPECT_EQ(mpa.run(m, type, typeRate(type)), 0) << type << ": " << (errors().empty() ? "" : errors()[0]);
        EXPECT_EQ(m.audio_layer, 2);
        EXPECT_EQ(m.reserved_36[100], 0) << "the whole block is filled";
        const pcm_a_settings p = pcm.defaultsOf(type);
        // Same rule as typeRate; a type given another rate there needs it here too.
        const int pcmRate = type == 1 || type == 3 ? 44100 : 48000;
        EXPECT_EQ(pcm.run(p, type, pcmRate), 0) << type << ": " << (errors().empty() ? "" : errors()[0]);
        EXPECT_EQ(p.pcm_dynamic_range_control, 128);
        EXPECT_EQ(p.reserved_24[100], 0);
    }
    // The format each family takes.
    EXPECT_EQ(pcm.defaultsOf(4).audio_layer, 4);
    // Codes as in the PcmRules rows: 4 is DVD LPCM, 10 AES3 and 13 HDMV.
    EXPECT_EQ(pcm.defaultsOf(27).audio_layer, 13);
    EXPECT_EQ(pcm.defaultsOf(44).audio_layer, 13);
    EXPECT_EQ(pcm.defaultsOf(8).audio_layer, 10);
}

TEST(KxEncAudio, MpegAudioRules)
{
    Library<mpeg_a_settings> mpa("libkx_enc_mpa.so", "mpegOutAudioDefaults", "mpegOutAudioChkSettings");
    ASSERT_TRUE(mpa.check);
    struct Case {
        const char* name;
        // Mode 0 is stereo, 1 joint stereo and 3 mono. The index selects the bitrate: in Layer II,
        // 2 means 48 kbit/s, 4 means 64, 5 means 80, 10 means 192 and 11 means 224.
        int type, rate, layer, mode, index;
        const char* error; // empty: valid
    } const cases[] = {
        {"Layer I", 0, 48000, 1, 0, 11, "Layer 1 is not supported"},
        {"index 0", 0, 48000, 2, 0, 0, "Bitrate index 0 is outside 1 to 14"},
        {"index 15", 0, 48000, 2, 0, 15, "Bitrate index 15"},
        {"48 kbit/s stereo", 0, 48000, 2, 0, 2, "48 kbit/s is allowed for mono only"},
        {"80 kbit/s joint stereo", 0, 32000, 2, 1, 5, "80 kbit/s is allowed for mono only"},
        {"64 kbit/s stereo", 0, 44100, 2, 0, 4, ""},
        {"224 kbit/s mono", 0, 48000, 2, 3, 11, "224 kbit/s is not allowed for mono"},
        {"lower rates have no mode limits", 2, 24000, 2, 0, 2, ""},
        {"11025 Hz", 2, 11025, 2, 0, 2, "11025 Hz is not an MPEG audio sampling frequency"},
        {"VideoCD at 48 kHz", 1, 48000, 2, 0, 11, "VideoCD audio must be sampled at 44100 Hz"},
        {"VideoCD at 192 kbit/s", 1, 44100, 2, 0, 10, "VideoCD audio must be Layer II at 224 kbit/s"},
        {"DVD at 32 kHz", 14, 32000, 2, 0, 11, "DVD audio must be sampled at 48000 Hz"},
        {"mode 4", 0, 48000, 2, 4, 11, "Channel mode 4 is unknown"},
    };
    for (const Case& c : cases) {
        // Starting from defaults that pass confines a row's fault to the fields set below and the
        // rate.
        mpeg_a_settings s = mpa.defaultsOf(c.type);
        s.audio_layer = c.layer;
        s.audio_mode = c.mode;
        s.audio_bitrate = c.index;
        const int result = mpa.run(s, c.type, c.rate);
        if (!*c.error) {
            EXPECT_EQ(result, 0) << c.name << ": " << (errors().empty() ? "" : errors()[0]);
            continue;
        }
        // The check returns its number of errors. A fault missed altogether gives 0 on both sides
        // here, and the next line catches it.
        EXPECT_EQ(result, int(errors().size())) << c.name;
        EXPECT_TRUE(anyContains(c.error)) << c.name << ": " << (errors().empty() ? "none" : errors()[0]);
    }
}

TEST(KxEncAudio, PcmRules)
{
    Library<pcm_a_settings> pcm("libkx_enc_pcm.so", "pcmOutAudioDefaults", "pcmOutAudioChkSettings");
    ASSERT_TRUE(pcm.check);
    struct Case {
        const char* name;
        // Channels are stored as the count minus one, and quantization 0 is 16 bit, 1 is 20 bit.
        // So 7 and 1 at 48000 Hz give 8 x 20 x 48000 = 7680 kbit/s, above the 6144 that 8 x 16 bit
        // just reaches.
        int type, rate, format, channels, quantization;
        const char* error;
    } const cases[] = {
        {"DVD LPCM at 44.1 kHz on DVD", 4, 44100, 4, 1, 0, "DVD LPCM cannot be sampled at 44100 Hz"},
        {"DVD LPCM at 44.1 kHz on MPEG-1", 0, 44100, 4, 1, 0, ""},
        {"DVD LPCM 8 x 16 bit at 48 kHz", 4, 48000, 4, 7, 0, ""},
        {"DVD LPCM 8 x 20 bit at 48 kHz", 4, 48000, 4, 7, 1, "at most 6144 kbit/s, not 7680"},
        {"HDMV at 192 kHz", 27, 192000, 13, 5, 2, ""},
        {"HDMV at 44.1 kHz", 27, 44100, 13, 1, 0, "HDMV LPCM cannot be sampled at 44100 Hz"},
        {"AES3 302M 3 channels", 8, 48000, 10, 2, 2, "AES3 audio carries 2, 4, 6 or 8 channels, not 3"},
        {"AES3 at 96 kHz", 11, 96000, 12, 1, 0, "AES3 audio must be sampled at 48000 Hz"},
        {"DVD LPCM on a transport type", 8, 48000, 4, 1, 0, "Stream format 4 is not allowed"},
        {"unknown format", 0, 48000, 5, 1, 0, "Stream format 5 is unknown"},
        {"nine channels", 0, 48000, 4, 8, 0, "Channel count 9 is outside 1 to 8"},
        {"quantization 3", 0, 48000, 4, 1, 3, "Quantization code 3 is unknown"},
    };
    for (const Case& c : cases) {
        // The type still matters after the format is overwritten: format 4 at 44100 Hz passes for
        // type 0 and fails for type 4.
        pcm_a_settings s = pcm.defaultsOf(c.type);
        s.audio_layer = c.format;
        s.pcm_channels = c.channels;
        s.pcm_quantization = c.quantization;
        const int result = pcm.run(s, c.type, c.rate);
        if (!*c.error) {
            EXPECT_EQ(result, 0) << c.name << ": " << (errors().empty() ? "" : errors()[0]);
            continue;
        }
        // As for MPEG audio, the count must agree with the messages, whichever of them the row
        // quotes.
        EXPECT_EQ(result, int(errors().size())) << c.name;
        EXPECT_TRUE(anyContains(c.error)) << c.name << ": " << (errors().empty() ? "none" : errors()[0]);
    }
}
