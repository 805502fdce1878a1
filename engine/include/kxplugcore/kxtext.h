#pragma once
// Character encodings of text subtitles (the subtitle stream's "encoding" override and
// the subtitle filter's "encodingRange").

#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/kxdefs.h"

class KXCORE_API KxText {
public:
    KxText() = delete;
    // Every encoding as {"identifier": int32, "name": 8-bit text}, in display order.
    static AnyVector availableEncodings();
    // The name of an encoding identifier ("" when unknown).
    static std::string encodingName(int identifier);
    // Text in that encoding converted to UTF-8 (identifier 0, UTF-8, is taken as it is;
    // a byte-order mark is dropped). Bytes that do not convert become U+FFFD.
    static std::string toUtf8(const std::string& bytes, int identifier);
};
