#pragma once
// Shared parts of the fuzz targets (libFuzzer).
//
// Every target reads its input in one of two ways, chosen by the first byte:
//  - even: the rest is the file, byte for byte, as a user or another program could have
//    left it;
//  - odd: the rest is a recipe that changes a well-formed dictionary file of the reader
//    (the writers' own output): keys are picked and given values of any kind the
//    dictionary grammar knows, nested dictionaries and lists too. A byte fuzzer rarely
//    changes the kind of a value in well-formed XML; this way every key meets every kind.

#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/xmlparser.h"

namespace kxfuzz {

// A value of a kind chosen by the input, filled from it.
inline Any value(FuzzedDataProvider& in, int depth)
{
    switch (in.ConsumeIntegralInRange<int>(0, 14)) {
    case 0: return Any(in.ConsumeIntegral<int32_t>());
    case 1: return Any(in.ConsumeFloatingPoint<double>());
    case 2: return Any(in.ConsumeRandomLengthString(40));
    case 3: {
        std::u16string w;
        for (int n = in.ConsumeIntegralInRange(0, 16); n > 0; --n)
            w.push_back(in.ConsumeIntegral<char16_t>());
        return Any(w);
    }
    case 4: {
        AnyDict d;
        if (depth < 3)
            for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
                d.set(in.ConsumeRandomLengthString(12), value(in, depth + 1));
        return Any(d);
    }
    case 5: {
        AnyVector v;
        if (depth < 3)
            for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
                v.append(value(in, depth + 1));
        return Any(v);
    }
    case 6: return Any(static_cast<long long>(in.ConsumeIntegral<int64_t>()));
    case 7: {
        const std::string b = in.ConsumeRandomLengthString(64);
        return Any::block(b.data(), static_cast<int>(b.size()));
    }
    case 8: return Any(KxFramerate(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()));
    case 9:
        return Any(KxBitrate(in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>(),
                             in.ConsumeIntegral<int32_t>(), in.ConsumeIntegral<int32_t>()));
    case 10: return Any::pair(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
    case 11: return Any(MediaTime(in.ConsumeIntegral<int64_t>(), MediaTime::TicksPerSecond));
    case 12: return Any(KxRect(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                               in.ConsumeIntegral<int>()));
    case 13: return Any(KxRatio(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()));
    default: return Any();
    }
}

// Walks the dictionary (and the dictionaries and lists inside it); at each value the
// input says whether to keep it, descend into it, or replace it with a new value.
inline void mutate(Any& v, FuzzedDataProvider& in, int depth);

inline void mutate(AnyDict& d, FuzzedDataProvider& in, int depth)
{
    for (auto& entry : d) {
        if (in.remaining_bytes() == 0)
            return;
        mutate(entry.second, in, depth);
    }
    if (in.remaining_bytes() > 0 && in.ConsumeBool())
        d.set(in.ConsumeRandomLengthString(12), value(in, depth + 1));
}

inline void mutate(Any& v, FuzzedDataProvider& in, int depth)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: break; // kept
    case 1:
        if (v.type() == Any::Dict && depth < 4)
            mutate(v.asDict(), in, depth + 1);
        else if (v.type() == Any::Vector && depth < 4)
            for (int i = 0; i < v.asVector().size(); ++i)
                mutate(v.asVector()[i], in, depth + 1);
        break;
    default: v = value(in, depth); break;
    }
}

// The bytes a target reads: the input itself, or a changed form of `wellFormed` (a
// dictionary file written by the reader's own writer).
inline std::string fileBytes(const uint8_t* data, size_t size, const std::string& wellFormed)
{
    if (size == 0)
        return std::string();
    if ((data[0] & 1) == 0)
        return std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    AnyDict d;
    std::string root;
    Any version;
    if (wellFormed.empty() || XmlParser::fromString(wellFormed, d, &root, &version) != 0)
        return std::string();
    FuzzedDataProvider in(data + 1, size - 1);
    mutate(d, in, 0);
    std::string xml;
    XmlParser::toString(xml, d, root, version);
    return xml;
}

// The bytes as a file the readers that take a path can open: one per process.
inline const std::string& writeFile(const std::string& bytes, const char* ext = ".xml")
{
    static const std::string path = "/tmp/kxfuzz-" + std::to_string(getpid()) + ext;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
}

} // namespace kxfuzz
