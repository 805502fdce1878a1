// The filter-mapper record stored in "FilterData": merit, then per pin its name, flags,
// connections and media types. Little-endian, texts as length and UTF-8 bytes.

#include <cstring>

#include "kxdshow/amfilter.h"
#include "kxdshow/factory.h"

namespace {

// Shifting fixes the byte order whatever the host: 0x00010203 is stored as 03 02 01 00.
void putU32(std::vector<BYTE>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

void putText(std::vector<BYTE>& out, const WCHAR* text)
{
    const std::string s = kxNarrow(text);
    putU32(out, static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

void putGuid(std::vector<BYTE>& out, const GUID* g)
{
    // A null pointer is written as GUID_NULL, so the field keeps its 16 bytes and the reader needs
    // no presence flag.
    const GUID v = g ? *g : GUID_NULL;
    const BYTE* p = reinterpret_cast<const BYTE*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// Reads fields in sequence and never moves pos past the end of d. A read that does not fit clears
// ok and returns an empty value; ok is not set again, so callers can read several fields and test
// once.
struct Reader {
    const std::vector<BYTE>& d;
    size_t pos = 0;
    bool ok = true;
    uint32_t u32()
    {
        if (pos + 4 > d.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(d[pos + i]) << (8 * i);
        pos += 4;
        return v;
    }
    std::string text()
    {
        const uint32_t n = u32();
        // Compares with the bytes left instead of adding n to pos, so a huge stored length cannot
        // wrap around.
        if (!ok || n > d.size() - pos) {
            ok = false;
            return {};
        }
        std::string s(d.begin() + static_cast<long>(pos), d.begin() + static_cast<long>(pos + n));
        pos += n;
        return s;
    }
    GUID guid()
    {
        GUID g{};
        if (pos + sizeof g > d.size()) {
            ok = false;
            return g;
        }
        std::memcpy(&g, d.data() + pos, sizeof g);
        pos += sizeof g;
        return g;
    }
};

// Leads each record, and the decoder rejects other values. A change to the layout needs a new
// number.
constexpr uint32_t kRecordVersion = 2;

} // namespace

// The order of the writes is the format, so it must match the reads in kxDecodeFilterRecord. A
// filter without pins takes 12 bytes: version, merit and a pin count of 0.
std::vector<BYTE> kxEncodeFilterRecord(const AMOVIESETUP_FILTER& f)
{
    std::vector<BYTE> out;
    putU32(out, kRecordVersion);
    putU32(out, f.dwMerit);
    putU32(out, f.nPins);
    for (UINT i = 0; i < f.nPins; ++i) {
        const AMOVIESETUP_PIN& p = f.lpPin[i];
        putText(out, p.strName);
        // Packs four switches into one number: a pin that is rendered and may exist many times
        // gets 1|8 = 9.
        putU32(out, (p.bRendered ? 1u : 0u) | (p.bOutput ? 2u : 0u) | (p.bZero ? 4u : 0u) | (p.bMany ? 8u : 0u));
        putGuid(out, p.clsConnectsToFilter);
        putText(out, p.strConnectsToPin);
        putU32(out, p.nMediaTypes);
        for (UINT m = 0; m < p.nMediaTypes; ++m) {
            putGuid(out, p.lpMediaType[m].clsMajorType);
            putGuid(out, p.lpMediaType[m].clsMinorType);
        }
    }
    return out;
}

// Returns true only if all reads fit and the data is used up exactly. After false, out may hold
// part of the record and should not be used.
bool kxDecodeFilterRecord(const std::vector<BYTE>& data, KxFilterRecord& out)
{
    Reader r{data};
    if (r.u32() != kRecordVersion || !r.ok)
        return false;
    out.merit = r.u32();
    const uint32_t pins = r.u32();
    out.pins.clear();
    // The count comes from the stored data, so the loop also ends when a read fails or after 64
    // pins, which keeps a wrong count from growing the list without limit.
    for (uint32_t i = 0; r.ok && i < pins && i < 64; ++i) {
        KxFilterRecord::Pin p;
        p.name = r.text();
        const uint32_t flags = r.u32();
        p.rendered = flags & 1;
        p.output = flags & 2;
        p.zero = flags & 4;
        p.many = flags & 8;
        p.connectsToFilter = r.guid();
        p.connectsToPin = r.text();
        const uint32_t n = r.u32();
        for (uint32_t m = 0; r.ok && m < n && m < 256; ++m) {
            const GUID major = r.guid();
            const GUID minor = r.guid();
            p.types.emplace_back(major, minor);
        }
        out.pins.push_back(std::move(p));
    }
    return r.ok && r.pos == data.size();
}


std::string kxClsidKeyPath(REFCLSID clsid)
{
    char g[40];
    kxGuidToString(clsid, g);
    return std::string("Software\\Classes\\CLSID\\") + g;
}

// Nests the filter's entry in the Instance subkey of the CLSID_FilterMapperInstances class key,
// apart from the filter's own class key given by kxClsidKeyPath.
std::string kxFilterInstanceKeyPath(REFCLSID clsid)
{
    char g[40];
    kxGuidToString(clsid, g);
    return kxClsidKeyPath(CLSID_FilterMapperInstances) + "\\Instance\\" + g;
}
