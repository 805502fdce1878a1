// Character encodings of text subtitles.

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "kxplugcore/kxtext.h"

namespace {

struct Encoding {
    // Passed by callers to encodingName() and toUtf8(); 0 is special, as toUtf8() handles it
    // without iconv.
    int id;
    const char* name;  // shown to the user
    const char* iconv; // name for iconv
};

const Encoding kEncodings[] = {
    {0, "Unicode (UTF-8)", "UTF-8"},
    {1, "Unicode (UTF-16)", "UTF-16"},
    {2, "Western European (Windows-1252)", "WINDOWS-1252"},
    {3, "Western European (ISO 8859-1)", "ISO-8859-1"},
    {4, "Western European (ISO 8859-15)", "ISO-8859-15"},
    {5, "Central European (Windows-1250)", "WINDOWS-1250"},
    {6, "Central European (ISO 8859-2)", "ISO-8859-2"},
    {7, "Cyrillic (Windows-1251)", "WINDOWS-1251"},
    {8, "Cyrillic (KOI8-R)", "KOI8-R"},
    {9, "Greek (Windows-1253)", "WINDOWS-1253"},
    {10, "Turkish (Windows-1254)", "WINDOWS-1254"},
    {11, "Hebrew (Windows-1255)", "WINDOWS-1255"},
    {12, "Arabic (Windows-1256)", "WINDOWS-1256"},
    {13, "Baltic (Windows-1257)", "WINDOWS-1257"},
    {14, "Vietnamese (Windows-1258)", "WINDOWS-1258"},
    {15, "Thai (Windows-874)", "CP874"},
    {16, "Japanese (Shift-JIS)", "SHIFT_JIS"},
    {17, "Simplified Chinese (GBK)", "GBK"},
    {18, "Traditional Chinese (Big5)", "BIG5"},
    {19, "Korean (EUC-KR)", "EUC-KR"},
};

// The result points into the static table and stays valid; an unknown id gives null, which both
// callers handle.
const Encoding* find(int id)
{
    for (const Encoding& e : kEncodings)
        if (e.id == id)
            return &e;
    return nullptr;
}

} // namespace

AnyVector KxText::availableEncodings()
{
    AnyVector v;
    for (const Encoding& e : kEncodings) {
        AnyDict d;
        d.set("identifier", Any(e.id));
        d.set("name", Any(e.name));
        v.append(Any(d));
    }
    return v;
}

std::string KxText::encodingName(int identifier)
{
    const Encoding* e = find(identifier);
    return e ? e->name : "";
}

std::string KxText::toUtf8(const std::string& bytes, int identifier)
{
    const Encoding* e = find(identifier);
    std::string in = bytes;
    // An unknown id is treated like UTF-8: the bytes come back as they are, less a leading byte
    // order mark.
    if (!e || e->id == 0) {
        if (in.compare(0, 3, "\xEF\xBB\xBF") == 0)
            in.erase(0, 3);
        return in;
    }
    iconv_t cd = iconv_open("UTF-8", e->iconv);
    // Where iconv lacks the encoding, the bytes are returned unconverted.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return in;
    std::string out;
    char buf[4096];
    char* src = in.data();
    size_t left = in.size();
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        // iconv moves src, left and dst even when it stops early, so what it has converted is kept
        // before the error is looked at.
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            // Output buffer full: the next pass goes on from the advanced src with an empty
            // buffer.
            if (errno == E2BIG)
                continue;
            // A byte that does not convert: replace it and go on.
            out.append("\xEF\xBF\xBD");
            // iconv leaves src at the offending input, so stepping over a byte guarantees
            // progress; a lone lead byte ending Shift-JIS text gives one U+FFFD and brings left to
            // 0.
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    if (out.compare(0, 3, "\xEF\xBB\xBF") == 0)
        out.erase(0, 3);
    return out;
}
