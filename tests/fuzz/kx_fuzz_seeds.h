/*
 * Fills dictionaries, presets, a batch list and a settings record with fixed values and returns
 * the text their writers make of them. The XML seeds are written straight into a string; the other
 * three go through a scratch file that is saved, read back whole and removed. One dictionary of
 * mixed kinds serves both the XML seed and a preset's encoder state, so a kind added to it reaches
 * both.
 */
#pragma once
// Well-formed files of each reader, written by the system's own writers: the seeds of the
// fuzz targets and the dictionaries their recipes change.

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

#include "kx_read_file.h"
#include "kxdlg/configfile.h"
#include "kxplugcore/any.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/xmlparser.h"

namespace kxfuzz {

// The process id keeps fuzzers running side by side apart; within one process the same name gives
// the same path.
inline std::string scratch(const char* what)
{
    return "/tmp/kxfuzz-seed-" + std::to_string(getpid()) + "-" + what;
}

// A dictionary with a value of every kind the grammar writes.
inline AnyDict everyKind()
{
    AnyVector list{Any(1), Any("two"), Any(AnyDict{{"three", 3.0}})};
    // The zero byte lies inside the block, so its length is passed as sizeof, 5; a string length
    // would stop at 3.
    const char block[] = {1, 2, 3, 0, 5};
    return AnyDict{{"int", 7},
                   {"double", 2.5},
                   {"text", "caf\xc3\xa9 <&>"},
                   {"wide", Any(u"wide \u00e9")},
                   {"dict", AnyDict{{"inner", 1}, {"deeper", AnyDict{{"x", -1}}}}},
                   {"list", list},
                   {"int64", Any(static_cast<long long>(1) << 40)},
                   {"block", Any::block(block, sizeof block)},
                   {"rate", Any(KxFramerate(30000, 1001))},
                   {"rect", Any(KxRect(1, 2, 3, 4))},
                   {"ratio", Any(KxRatio(16, 9))},
                   {"bitrate", Any(KxBitrate(1, 2, 3, 4, 5))},
                   {"pair", Any::pair(1, 2)},
                   {"time", Any(MediaTime::fromSeconds(1.5))}};
}

inline std::string xmlDictSeed()
{
    std::string xml;
    XmlParser::toString(xml, everyKind(), "HalvexProject", Any(3));
    return xml;
}

inline std::string moduleSettingsSeed()
{
    std::string xml;
    XmlParser::toString(xml,
                        AnyDict{{"avdec", AnyDict{{"priority", 5}, {"exts", "*.mpg;*.ts"}, {"disabled", 0}}},
                                {"rawdec", AnyDict{{"disabled", 1}}}},
                        "ModuleSettings", Any(3));
    return xml;
}

// Holds two presets: a built-in one, and a copy renamed, marked custom and given an encoder state.
inline std::string presetsSeed()
{
    KxUserPresets presets;
    KxPreset builtin(Any("MPEG-1"), 0x1000001);
    presets.append(builtin);
    // A copy, so the changes below leave the preset already appended as it was.
    KxPreset own = builtin;
    own.setName(Any("Mine"));
    own.setCustom(true);
    own.setInfo(Any("a user preset"));
    own.setEncoderState(everyKind());
    presets.append(own);
    const std::string path = scratch("presets.kps");
    presets.save(Any(path));
    // Has to come before the remove: the returned bytes are all that stays of the file.
    std::string bytes = kxfix::wholeFile(path);
    std::remove(path.c_str());
    return bytes;
}

inline std::string batchListSeed()
{
    KxBatchList list;
    list.append(KxTaskState(AnyDict{{"__version__", "2.0"},
                                    {"__class__", "TranscodeTask"},
                                    {"filename", "/nonexistent/out.mpg"},
                                    {"encoder", AnyDict{{"name", "encodepipe"}}},
                                    {"streams", AnyVector{Any(AnyDict{{"type", KX_STREAM_VIDEO}, {"sources", AnyVector()}})}},
                                    {"files", AnyVector{Any(AnyDict{{"filename", "/nonexistent/in.mkv"},
                                                                    {"decoder", AnyDict{{"name", "avdec"}}}})}},
                                    {"postProcess", Any()}}));
    const std::string path = scratch("list.kbl");
    list.save(Any(path));
    std::string bytes = kxfix::wholeFile(path);
    std::remove(path.c_str());
    return bytes;
}

// A settings record of every field type the dialogs' tables use, and its table.
struct DialogRecord {
    uint8_t b;
    int8_t i8;
    int16_t s;
    uint16_t u16;
    uint32_t u32;
    int32_t i32;
    int i;
    int64_t i64;
    double d;
    char str[KX_CFG_TEXT_MAX + 1]; // "str": the text itself
    int32_t list[8];
    double dlist[4];
};

// The table is static, so the returned pointer stays valid; count receives the number of entries,
// 12. The last column is 0 for single fields and the element count for the arrays, so 8 and 4 must
// change together with list and dlist in the record.
inline const ConfigTableEntry* dialogTable(size_t* count)
{
    static const ConfigTableEntry entries[] = {
        {"Byte", "byte", offsetof(DialogRecord, b), 0},
        {"Int8", "int8", offsetof(DialogRecord, i8), 0},
        {"Short", "short", offsetof(DialogRecord, s), 0},
        {"UInt16", "uint16", offsetof(DialogRecord, u16), 0},
        {"UInt32", "uint32", offsetof(DialogRecord, u32), 0},
        {"Int32", "int32", offsetof(DialogRecord, i32), 0},
        {"Int", "int", offsetof(DialogRecord, i), 0},
        {"Int64", "int64", offsetof(DialogRecord, i64), 0},
        {"Double", "dbl", offsetof(DialogRecord, d), 0},
        {"Text", "str", offsetof(DialogRecord, str), 0},
        {"List", "int32", offsetof(DialogRecord, list), 8},
        {"Doubles", "dbl", offsetof(DialogRecord, dlist), 4},
    };
    *count = sizeof entries / sizeof entries[0];
    return entries;
}

inline std::string dialogIniSeed()
{
    // Zeroes the record, so the bytes behind the text are defined as well.
    DialogRecord r{};
    r.b = 200;
    r.i8 = -5;
    r.s = -300;
    r.u16 = 60000;
    // Above 2147483647, so reading it as a signed 32-bit number would change it.
    r.u32 = 4000000000u;
    r.i32 = -7;
    r.i = 42;
    // -1099511627776, which needs more than 32 bits.
    r.i64 = -(int64_t(1) << 40);
    r.d = 29.97;
    std::snprintf(r.str, sizeof r.str, "%s", "a text # with a hash");
    for (int k = 0; k < 8; ++k)
        r.list[k] = k * k;
    // Gives 0, 0.333..., 0.666... and 1, so two of the values have no exact decimal form.
    for (int k = 0; k < 4; ++k)
        r.dlist[k] = k / 3.0;
    size_t n = 0;
    const ConfigTableEntry* t = dialogTable(&n);
    const std::string path = scratch("dialog.ini");
    // Takes the field offsets from the table and the values from r, so both must describe the same
    // record type.
    transferConfigTable("save", path.c_str(), "Settings", t, n, &r);
    std::string bytes = kxfix::wholeFile(path);
    std::remove(path.c_str());
    return bytes;
}

} // namespace kxfuzz
