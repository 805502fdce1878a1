/*
 * Registers two decoder filters and their two property pages with the class factory, and answers
 * questions about the library's own name and version. Pin and media type tables feed the filter
 * records, which the factory template array points to together with the creation functions.
 * Display names are formatted at run time into global buffers that those tables already refer to,
 * so the buffers must stay in place. The version text is found by searching a library file for a
 * tagged record like the one embedded here.
 */
#include "classes.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "audiodec.h"
#include "pages.h"
#include "videodec.h"

WCHAR g_wszAudioDecoderName[64];
WCHAR g_wszVideoDecoderName[64];
WCHAR g_wszAudioPageName[64];
WCHAR g_wszVideoPageName[64];
HINSTANCE g_hInst = nullptr;

namespace {

// Formats at most 63 characters and widens them one by one, always leaving room for the closing
// zero, so capacity must be at least 1. The cast through unsigned char keeps bytes from 0x80 up
// from being sign-extended.
void formatName(WCHAR* out, size_t capacity, const char* format)
{
    char narrow[64];
    std::snprintf(narrow, sizeof narrow, format, "Corvanta");
    size_t i = 0;
    for (; narrow[i] && i + 1 < capacity; ++i)
        out[i] = static_cast<WCHAR>(static_cast<unsigned char>(narrow[i]));
    out[i] = 0;
}

// AC-3 is listed whether or not its library can be loaded; CMpegAudioDecoder::CheckInputType
// decides that when a pin connects.
const AMOVIESETUP_MEDIATYPE kAudioInTypes[] = {
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Packet},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
    {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1Audio},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO},
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_MPEG2_AUDIO},
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DVD_LPCM_AUDIO},
    {&MEDIATYPE_MPEG2_PES, &MEDIASUBTYPE_DOLBY_AC3},
    {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3},
};
const AMOVIESETUP_MEDIATYPE kAudioOutTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_MEDIATYPE kVideoInTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Packet},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
    {&MEDIATYPE_DVD_ENCRYPTED_PACK, &MEDIASUBTYPE_MPEG2_VIDEO},
};
const AMOVIESETUP_MEDIATYPE kVideoOutTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};

// The counts 9 and 1 must follow the lengths of the type arrays, as nothing computes them. The
// second flag marks the output pin.
const AMOVIESETUP_PIN kAudioPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 9, kAudioInTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, kAudioOutTypes},
};
const AMOVIESETUP_PIN kVideoPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 4, kVideoInTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, kVideoOutTypes},
};

// The names are in place before any class object can be asked for.
const bool g_namesReady = [] {
    kxFormatDisplayNames();
    return true;
}();

// The library's version record, found in the file by its tag: 2.1.0.3389.
struct VersionRecord {
    // Fills all 16 bytes with no closing zero, so it has to be compared by length and not as a
    // string.
    char tag[16];
    uint32_t mostSignificant;
    uint32_t leastSignificant;
};
// Nothing refers to this object by name, so the "used" attribute is what keeps it from being
// dropped. Each number holds two 16-bit parts, 2 and 1 in the first, 0 and 3389 in the second.
extern "C" __attribute__((used, visibility("hidden"))) const VersionRecord kxdsmpeg_version_record = {
    {'K', 'X', 'V', 'E', 'R', 'S', 'I', 'O', 'N', 'R', 'E', 'C', 'O', 'R', 'D', '1'}, (2u << 16) | 1u, (0u << 16) | 3389u};

} // namespace

const AMOVIESETUP_FILTER g_sudAudioDecoder = {&CLSID_KxMpegAudioDecoder, g_wszAudioDecoderName, MERIT_NORMAL, 2,
                                              kAudioPins};
const AMOVIESETUP_FILTER g_sudVideoDecoder = {&CLSID_KxMpegVideoDecoder, g_wszVideoDecoderName, MERIT_NORMAL, 2,
                                              kVideoPins};

CFactoryTemplate g_Templates[] = {
    {g_wszAudioDecoderName, &CLSID_KxMpegAudioDecoder, CMpegAudioDecoder::CreateInstance, nullptr, &g_sudAudioDecoder},
    {g_wszVideoDecoderName, &CLSID_KxMpegVideoDecoder, CMpegVideoDecoder::CreateInstance, nullptr, &g_sudVideoDecoder},
    {g_wszVideoPageName, &CLSID_KxVideoDecoderProperties, CVideoDecoderProperties::CreateInstance, nullptr, nullptr},
    {g_wszAudioPageName, &CLSID_KxAudioDecoderProperties, CAudioDecoderProperties::CreateInstance, nullptr, nullptr},
};
// Must equal the number of entries in g_Templates.
int g_cTemplates = 4;

void kxFormatDisplayNames()
{
    formatName(g_wszAudioDecoderName, 64, "%s MPEG Audio Decoder");
    formatName(g_wszVideoDecoderName, 64, "%s MPEG Video Decoder");
    formatName(g_wszAudioPageName, 64, "%s MPEG Audio Property Page");
    formatName(g_wszVideoPageName, 64, "%s MPEG Video Property Page");
}

void kxModuleEntry(HINSTANCE module)
{
    (void)g_namesReady;
    kxFormatDisplayNames();
    g_hInst = module;
}

// An unknown id gives an empty string, not null. The text of id 4 serves as the format in
// kxModuleVersionText, so its four integer conversions must stay.
const char* kxLoadString(int id)
{
    switch (id) {
    case 1:
    case 2:
        return "Properties";
    case 4:
        return "Version %d.%02d.%02d.%02d";
    default:
        return "";
    }
}

namespace {
std::string g_versionSource;
}

std::string kxVersionSourceFile()
{
    if (!g_versionSource.empty())
        return g_versionSource;
    // Before kxModuleEntry has stored a handle, the address of a function in this library stands
    // in for it.
    return kxModuleFileName(g_hInst ? g_hInst : reinterpret_cast<HINSTANCE>(&kxFormatDisplayNames));
}

// An empty path brings back the library's own file.
void kxSetVersionSourceFile(const std::string& path)
{
    g_versionSource = path;
}

// Returns the text of the first record in the file, or an empty string if the path is empty, the
// file cannot be opened or no tag is found.
std::string kxModuleVersionText(const std::string& path)
{
    if (path.empty())
        return {};
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return {};
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The tag is spelt out here one character off, so this code does not find itself; it is
    // read back through volatile, or the compiler would fold the loop below into a constant
    // holding the tag, which the linker may place before the record.
    char tag[16];
    static const volatile char shifted[] = "LYWFSTJPOSFDPSE2";
    for (int i = 0; i < 16; ++i)
        tag[i] = static_cast<char>(shifted[i] - 1);
    // The bound keeps a whole 24-byte record within the data, so a tag cut off by the end of the
    // file is not read and a shorter file is not searched at all.
    for (size_t i = 0; i + sizeof(VersionRecord) <= bytes.size(); ++i) {
        if (std::memcmp(bytes.data() + i, tag, sizeof tag) != 0)
            continue;
        VersionRecord rec;
        // Copied because the match may lie at any offset, aligned or not.
        std::memcpy(&rec, bytes.data() + i, sizeof rec);
        char text[64];
        // The record of this library comes out as "Version 2.01.00.3389".
        std::snprintf(text, sizeof text, kxLoadString(4), rec.mostSignificant >> 16, rec.mostSignificant & 0xFFFF,
                      rec.leastSignificant >> 16, rec.leastSignificant & 0xFFFF);
        return text;
    }
    return {};
}
