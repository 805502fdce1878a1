// The codec object and its declarative parameter table, and the settings-block mapper.

#include "kxplugcore/codec.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"

namespace {

// Formats into a small buffer first and goes through the arguments a second time only for longer
// texts. A null format or a formatting error gives an empty string.
std::string vformat(const char* fmt, va_list ap)
{
    if (!fmt)
        return {};
    va_list ap2;
    // The first vsnprintf uses up ap, so the second pass needs its own copy.
    va_copy(ap2, ap);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    std::string out;
    if (n < 0) {
        va_end(ap2);
        return out;
    }
    // n does not count the terminating zero: 255 characters still fit, 256 take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, n);
    } else {
        // One byte more for the zero vsnprintf writes, cut off again afterwards.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, ap2);
        out.resize(n);
    }
    va_end(ap2);
    return out;
}

// The text must be longer than the suffix, so the name left after cutting it off is never empty.
bool endsWith(const char* s, const char* suffix)
{
    const size_t n = std::strlen(s), m = std::strlen(suffix);
    return n > m && std::memcmp(s + n - m, suffix, m) == 0;
}

// An integral value of a number Any (doubles only when they hold an integer).
bool integralValue(const Any& v, int64_t& out)
{
    switch (v.type()) {
    case Any::Int32:
    case Any::Int64:
        out = v.asInt64();
        return true;
    case Any::Double: {
        const double d = v.asDouble();
        // The limits lie just inside the int64 range (about 9.22e18), since converting a double
        // beyond it is undefined. NaN and infinities fail the first test.
        if (!std::isfinite(d) || d != std::floor(d) || d < -9.2e18 || d > 9.2e18)
            return false;
        out = static_cast<int64_t>(d);
        return true;
    }
    default:
        return false;
    }
}

// Resource callback message functions: printf-style texts into the debug log. They return
// nothing, as the dialogs' message functions and every library's calls take them.
void rcPrintf(int level, const char* fmt, va_list ap)
{
    kx_dbg()->write(level, vformat(fmt, ap));
}
// These four are handed out by address in get_rc(), so each level needs a function of its own with
// a plain printf signature.
void rcErrPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rcPrintf(KX_DBG_ERROR, fmt, ap);
    va_end(ap);
}
void rcWrnPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rcPrintf(KX_DBG_WARNING, fmt, ap);
    va_end(ap);
}
void rcInfPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rcPrintf(KX_DBG_PROGRESS, fmt, ap);
    va_end(ap);
}
void rcPrgPrintf(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    rcPrintf(KX_DBG_VERBOSE, fmt, ap);
    va_end(ap);
}

} // namespace

// ---------------------------------------------------------------------------------------
// KxSettingsMapper

int KxSettingsMapper::fieldWidth(int type)
{
    // The width in bytes; 0 marks an unknown type, which rowInside() then refuses.
    switch (type) {
    case KX_PS_U8: return 1;
    case KX_PS_INT32: return 4;
    case KX_PS_INT64: return 8;
    case KX_PS_DOUBLE: return 8;
    default: return 0;
    }
}

// Compares with blockSize - w, so a huge offset cannot overflow a sum. In a 16-byte block a 4-byte
// field may start at 12 at the latest; in a block smaller than the field the limit is negative and
// no offset passes.
static bool rowInside(const ParamSpec& row, int blockSize)
{
    const int w = KxSettingsMapper::fieldWidth(row.type);
    return w > 0 && row.offset >= 0 && blockSize >= 0 && row.offset <= blockSize - w;
}

bool KxSettingsMapper::fits(int type, const Any& value)
{
    if (type == KX_PS_DOUBLE)
        return value.isNumber();
    int64_t v;
    if (!integralValue(value, v))
        return false;
    switch (type) {
    case KX_PS_U8: return v >= 0 && v <= 255;
    // Takes signed and unsigned 32-bit values alike. 4294967295 is stored with the same bits as
    // -1, and readField() gives it back as -1.
    case KX_PS_INT32: return v >= std::numeric_limits<int32_t>::min() && v <= 0xFFFFFFFFLL;
    case KX_PS_INT64: return true;
    default: return false;
    }
}

// On failure out is left as it was. The values are copied bytewise, so the offsets need no
// alignment.
bool KxSettingsMapper::readField(const ParamSpec& row, const void* block, int blockSize, Any& out)
{
    if (!block || !rowInside(row, blockSize))
        return false;
    const unsigned char* p = static_cast<const unsigned char*>(block) + row.offset;
    switch (row.type) {
    case KX_PS_U8:
        out = Any(static_cast<int>(*p));
        return true;
    case KX_PS_INT32: {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        out = Any(static_cast<int>(v));
        return true;
    }
    case KX_PS_INT64: {
        int64_t v;
        std::memcpy(&v, p, sizeof v);
        out = Any(static_cast<long long>(v));
        return true;
    }
    case KX_PS_DOUBLE: {
        double v;
        std::memcpy(&v, p, sizeof v);
        out = Any(v);
        return true;
    }
    default:
        return false;
    }
}

// Checks place and value before touching the block, so a false result means that nothing was
// written.
bool KxSettingsMapper::writeField(const ParamSpec& row, const Any& value, void* block, int blockSize)
{
    if (!block || !rowInside(row, blockSize) || !fits(row.type, value))
        return false;
    if (row.type == KX_PS_DOUBLE) {
        const double d = value.asDouble();
        std::memcpy(static_cast<unsigned char*>(block) + row.offset, &d, sizeof d);
        return true;
    }
    int64_t v = 0;
    // The result can be ignored: fits() has already found an integral value.
    integralValue(value, v);
    unsigned char* p = static_cast<unsigned char*>(block) + row.offset;
    switch (row.type) {
    case KX_PS_U8:
        *p = static_cast<unsigned char>(v);
        return true;
    case KX_PS_INT32: {
        // Keeps the low 32 bits, which is what makes both the signed and the unsigned range of
        // fits() storable.
        const uint32_t u = static_cast<uint32_t>(v);
        std::memcpy(p, &u, sizeof u);
        return true;
    }
    case KX_PS_INT64:
        std::memcpy(p, &v, sizeof v);
        return true;
    default:
        return false;
    }
}

// A table ends with a row whose name is null; without that row the count would run past its end. A
// null table has no rows.
int KxSettingsMapper::rowCount() const
{
    int n = 0;
    if (m_table)
        while (m_table[n].name)
            ++n;
    return n;
}

// The end of the furthest field, whatever the order of the rows: an int32 at 0 and a double at 8
// give 16. Padding at the end of the structure is not included, so the result can be less than its
// sizeof.
int KxSettingsMapper::requiredSize() const
{
    int size = 0;
    for (int i = 0, n = rowCount(); i < n; ++i) {
        const int w = fieldWidth(m_table[i].type);
        if (w > 0 && m_table[i].offset >= 0 && m_table[i].offset + w > size)
            size = m_table[i].offset + w;
    }
    return size;
}

const ParamSpec* KxSettingsMapper::find(const char* name) const
{
    if (!m_table || !name)
        return nullptr;
    for (const ParamSpec* r = m_table; r->name; ++r)
        if (std::strcmp(r->name, name) == 0)
            return r;
    return nullptr;
}

int KxSettingsMapper::structToDict(const void* block, int blockSize, AnyDict& out) const
{
    if (!m_table || !block)
        return -1;
    // Collected apart and merged at the end, so a field outside the block leaves out unchanged.
    // Entries of out that have no row in the table are kept.
    AnyDict fields;
    int n = 0;
    for (const ParamSpec* r = m_table; r->name; ++r, ++n) {
        Any v;
        if (!readField(*r, block, blockSize, v)) {
            kx_dbg()->log(KX_DBG_ERROR, "KxSettingsMapper: field '%s' (offset %d) lies outside a block of %d bytes",
                          r->name, r->offset, blockSize);
            return -1;
        }
        fields.set(r->name, v);
    }
    out.update(fields);
    return n;
}

// Returns the number of fields written, or -1. Fields the dictionary does not name keep their
// contents, and keys without a row are ignored.
int KxSettingsMapper::dictToStruct(const AnyDict& in, void* block, int blockSize) const
{
    if (!m_table || !block)
        return -1;
    // Check every named field first, so that a refused dictionary changes nothing.
    for (const ParamSpec* r = m_table; r->name; ++r) {
        const Any* v = in.find(r->name);
        if (!v)
            continue;
        if (!rowInside(*r, blockSize)) {
            kx_dbg()->log(KX_DBG_ERROR, "KxSettingsMapper: field '%s' (offset %d) lies outside a block of %d bytes",
                          r->name, r->offset, blockSize);
            return -1;
        }
        if (!fits(r->type, *v)) {
            kx_dbg()->log(KX_DBG_ERROR, "KxSettingsMapper: value %s does not fit field '%s'",
                          v->toString().c_str(), r->name);
            return -1;
        }
    }
    int written = 0;
    for (const ParamSpec* r = m_table; r->name; ++r) {
        const Any* v = in.find(r->name);
        if (v && writeField(*r, *v, block, blockSize))
            ++written;
    }
    return written;
}

// False both for an unknown name and for a field that does not fit the block; out is then
// unchanged.
bool KxSettingsMapper::getField(const char* name, const void* block, int blockSize, Any& out) const
{
    const ParamSpec* r = find(name);
    return r && readField(*r, block, blockSize, out);
}

bool KxSettingsMapper::setField(const char* name, const Any& value, void* block, int blockSize) const
{
    const ParamSpec* r = find(name);
    return r && writeField(*r, value, block, blockSize);
}

// ---------------------------------------------------------------------------------------
// KxCodec

KxCodec::KxCodec() = default;
KxCodec::~KxCodec() = default;

// Never null: a codec without a module has an empty name, and store() and restore() compare that
// too.
const char* KxCodec::name() const
{
    return m_module ? m_module->name() : "";
}

// The states go from Created to Initialised to Open. close() leads back to Initialised, so a codec
// can be opened again without another init(); a call out of order changes no state and returns -1.
int KxCodec::init()
{
    if (m_state != Created)
        return _setErr(-1, "init - invalid state %d", m_state);
    m_state = Initialised;
    return 0;
}

int KxCodec::open()
{
    if (m_state != Initialised)
        return _setErr(-1, "open - invalid state %d", m_state);
    m_state = Open;
    return 0;
}

int KxCodec::close()
{
    if (m_state != Open)
        return _setErr(-1, "close - invalid state %d", m_state);
    m_state = Initialised;
    return 0;
}

// Stores text and code and returns the code, so that callers can write "return _setErr(...)". Only
// negative codes are logged.
int KxCodec::_setErr(int code, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // The new text is complete before it replaces the old one, so an argument may be the current
    // errorDesc(), as restore() passes it.
    m_errorDesc = vformat(fmt, ap);
    va_end(ap);
    m_errorCode = code;
    if (code < 0)
        kx_dbg()->log(KX_DBG_VERBOSE, "%s: %s (%d)", name(), m_errorDesc.c_str(), code);
    return code;
}

// Service functions by name, for libraries that take them as callbacks. The pointer has no type:
// the caller has to cast it back to the exact signature. Unknown names give nullptr.
void* KxCodec::get_rc(const char* name)
{
    if (!name)
        return nullptr;
    struct Rc {
        const char* name;
        void* fn;
    };
    static const Rc table[] = {
        {"malloc", reinterpret_cast<void*>(&std::malloc)},
        {"free", reinterpret_cast<void*>(&std::free)},
        {"err_printf", reinterpret_cast<void*>(&rcErrPrintf)},
        {"wrn_printf", reinterpret_cast<void*>(&rcWrnPrintf)},
        {"inf_printf", reinterpret_cast<void*>(&rcInfPrintf)},
        {"prg_printf", reinterpret_cast<void*>(&rcPrgPrintf)},
    };
    for (const Rc& r : table)
        if (std::strcmp(r.name, name) == 0)
            return r.fn;
    return nullptr;
}

// --- declarations

KxParamDesc& KxCodec::declareParam(const std::string& name, int type, const Any& def,
                                   const Any& range, int flags)
{
    // Declaring a name again reuses its entry and resets everything, value included; this lets a
    // subclass change type, range or default.
    KxParamDesc* d = findDescMut(name.c_str());
    if (!d) {
        m_params.emplace_back();
        d = &m_params.back();
        d->name = name;
    }
    d->type = type;
    d->defaultValue = def;
    d->range = range;
    d->flags = flags;
    // Starts as a plain parameter. The block declarations call this function first and set their
    // block and field afterwards, as an earlier setting would be lost here.
    d->block = -1;
    d->fieldType = -1;
    d->fieldOffset = 0;
    // The starting value is brought to the declared type: a default of 1 for a Double is stored as
    // 1.0. One that cannot be converted is stored as given, and the range is not checked here.
    Any v;
    if (def.isValid() && !coerce(type, def, v))
        v = def;
    m_values.set(name, def.isValid() ? v : Any());
    return *d;
}

// With data given, the block is the caller's memory and has to stay valid as long as the codec
// uses it. With null the codec keeps zero-filled storage of its own.
KxParamDesc& KxCodec::declareBlockParam(const std::string& name, void* data, int size, int flags)
{
    if (size < 0)
        throw KxException::format("%s: block parameter '%s' with negative size %d", name.c_str(),
                                  name.c_str(), size);
    Block b;
    b.size = size;
    if (data) {
        b.data = data;
    } else {
        b.own.assign(static_cast<size_t>(size), 0);
        b.data = b.own.data();
    }
    m_blocks.push_back(std::move(b));
    // The vector's own storage moves with it, so re-take the pointer of a kept block.
    if (!data)
        m_blocks.back().data = m_blocks.back().own.data();

    KxParamDesc& d = declareParam(name, Any::Block, Any(), Any(), flags);
    d.block = static_cast<int>(m_blocks.size()) - 1;
    d.fieldType = -1;
    // The block itself holds the contents; an entry in m_values would be a second, stale copy.
    // Fields of a block do the same.
    m_values.remove(name);
    return d;
}

KxParamDesc& KxCodec::declareBlockField(const std::string& name, const std::string& blockName,
                                        const ParamSpec& row, const Any& range, int flags)
{
    const KxParamDesc* bd = findDesc(blockName.c_str());
    // The target has to be a whole block: a plain parameter has block -1, and a field of a block
    // has a fieldType other than -1.
    if (!bd || bd->block < 0 || bd->fieldType != -1)
        throw KxException::format("%s: '%s' is not a block parameter", name.c_str(), blockName.c_str());
    // Copied out, so that nothing relies on bd once declareParam() has added to m_params.
    const int blockIndex = bd->block;
    if (!rowInside(row, m_blocks[blockIndex].size))
        throw KxException::format("%s: field at offset %d (type %d) does not fit block '%s' of %d bytes",
                                  name.c_str(), row.offset, row.type, blockName.c_str(),
                                  m_blocks[blockIndex].size);
    // Both the 8-bit and the 32-bit field appear as Int32. setParam() therefore refuses 4294967295
    // for a 32-bit field, although the mapper alone would store it.
    const int type = row.type == KX_PS_INT64 ? Any::Int64 : row.type == KX_PS_DOUBLE ? Any::Double
                                                                                     : Any::Int32;
    KxParamDesc& d = declareParam(name, type, Any(), range, flags);
    d.block = blockIndex;
    d.fieldType = row.type;
    d.fieldOffset = row.offset;
    m_values.remove(name);
    return d;
}

// The fields get no range beyond what their width allows. A row that does not fit throws, and the
// rows before it stay declared.
int KxCodec::declareBlockFields(const std::string& blockName, const ParamSpec* table, int flags)
{
    int n = 0;
    for (const ParamSpec* r = table; r && r->name; ++r, ++n)
        declareBlockField(r->name, blockName, *r, Any(), flags);
    return n;
}

// Only for whole blocks; for a plain parameter, a field or an unknown name it gives null, and
// blockSize() gives 0.
void* KxCodec::blockData(const char* name) const
{
    const KxParamDesc* d = findDesc(name);
    return d && d->block >= 0 && d->fieldType == -1 ? m_blocks[d->block].data : nullptr;
}

int KxCodec::blockSize(const char* name) const
{
    const KxParamDesc* d = findDesc(name);
    return d && d->block >= 0 && d->fieldType == -1 ? m_blocks[d->block].size : 0;
}

const KxParamDesc* KxCodec::findDesc(const char* name) const
{
    if (!name)
        return nullptr;
    for (const KxParamDesc& d : m_params)
        if (d.name == name)
            return &d;
    return nullptr;
}

KxParamDesc* KxCodec::findDescMut(const char* name)
{
    return const_cast<KxParamDesc*>(findDesc(name));
}

// Direct access for the codec's own code: writing through the reference skips checkValue() and
// paramChanged(). Only parameters kept in m_values can be reached this way.
Any& KxCodec::value(const char* name)
{
    const KxParamDesc* d = findDesc(name);
    if (d && d->block < 0)
        return m_values[d->name];
    // Block parameters and unknown names share one scratch value. It is emptied on each call, so
    // what a caller writes there does not last.
    m_none.clear();
    return m_none;
}

const Any& KxCodec::value(const char* name) const
{
    const KxParamDesc* d = findDesc(name);
    if (d && d->block < 0)
        return m_values.get(d->name);
    return Any::null();
}

// --- values

bool KxCodec::coerce(int type, const Any& in, Any& out)
{
    // A parameter declared with type Invalid takes a value of any type as it is.
    if (type == Any::Invalid) {
        out = in;
        return true;
    }
    if (in.type() == type) {
        out = in;
        return true;
    }
    // Numbers convert among themselves without loss of their integer value: 2.0 becomes the Int32
    // 2, while 2.5 and 3000000000 are refused. Text only changes between its two forms and is
    // never parsed as a number.
    int64_t iv;
    switch (type) {
    case Any::Int32:
        if (!integralValue(in, iv) || iv < std::numeric_limits<int32_t>::min() ||
            iv > std::numeric_limits<int32_t>::max())
            return false;
        out = Any(static_cast<int>(iv));
        return true;
    case Any::Int64:
        if (!integralValue(in, iv))
            return false;
        out = Any(static_cast<long long>(iv));
        return true;
    case Any::Double:
        if (!in.isNumber())
            return false;
        out = Any(in.asDouble());
        return true;
    case Any::String:
        if (in.type() != Any::WString)
            return false;
        out = Any(in.asString());
        return true;
    case Any::WString:
        if (in.type() != Any::String)
            return false;
        out = Any(in.asWString());
        return true;
    default:
        return false;
    }
}

void KxCodec::readDeclared(const KxParamDesc& d, Any& out) const
{
    // A value lives in one of three places: in m_values, as a whole block, or as a field inside
    // one. writeDeclared() follows the same three branches, and the two have to stay in step.
    if (d.block < 0) {
        out = m_values.get(d.name);
        return;
    }
    const Block& b = m_blocks[d.block];
    if (d.fieldType == -1) {
        out = Any::block(b.data, b.size);
        return;
    }
    const ParamSpec row{d.name.c_str(), d.fieldType, d.fieldOffset, 0, 0};
    if (!KxSettingsMapper::readField(row, b.data, b.size, out))
        out.clear();
}

// True when the value lies inside the range (ranges of unknown form accept everything).
static bool inRange(const Any& range, const Any& v)
{
    switch (range.type()) {
    // Both ends belong to the range: for 1 to 10, the values 1 and 10 are accepted.
    case Any::Pair: {
        if (!v.isNumber())
            return false;
        const auto [lo, hi] = range.asPair();
        const double x = v.asDouble();
        return x >= lo && x <= hi;
    }
    case Any::Vector: {
        const AnyVector& allowed = range.asVector();
        if (allowed.indexOf(v) >= 0)
            return true;
        // Equal numbers of different types match too: an Int32 2 is found in a list that holds
        // 2.0.
        if (v.isNumber())
            for (const Any& a : allowed)
                if (a.isNumber() && a.asDouble() == v.asDouble())
                    return true;
        return false;
    }
    case Any::Dict: {
        const AnyDict& d = range.asDict();
        const Any* lo = d.find("min");
        const Any* hi = d.find("max");
        // A dictionary without "min" and "max" limits nothing, not even to numbers. With only one
        // of them the other side is open.
        if (!lo && !hi)
            return true;
        if (!v.isNumber())
            return false;
        const double x = v.asDouble();
        if (lo && lo->isNumber() && x < lo->asDouble())
            return false;
        if (hi && hi->isNumber() && x > hi->asDouble())
            return false;
        return true;
    }
    default:
        return true;
    }
}

// Checks and converts without changing a value; only the error text is touched, which is what lets
// restore() try everything first. It returns -1 for a read-only parameter or a wrong type and -2
// for a value out of range.
int KxCodec::checkValue(const KxParamDesc& d, const Any& in, Any& out)
{
    if (d.flags & KxParamDesc::ReadOnly)
        return _setErr(-1, "setParam - '%s' is read-only", d.name.c_str());
    if (d.block >= 0 && d.fieldType == -1) {
        const Block& b = m_blocks[d.block];
        if (in.type() != Any::Block)
            return _setErr(-1, "setParam - '%s' needs a binary block of %d bytes, not %s",
                           d.name.c_str(), b.size, in.typeName());
        // The size has to match exactly, as writeDeclared() copies the block whole.
        if (in.size() != b.size)
            return _setErr(-1, "setParam - '%s' needs a binary block of %d bytes, not %d bytes",
                           d.name.c_str(), b.size, in.size());
        out = in;
        return 0;
    }
    if (!coerce(d.type, in, out))
        return _setErr(-1, "setParam - '%s' takes %s, not %s", d.name.c_str(), Any::typeName(d.type),
                       in.typeName());
    // The declared type can be wider than the field: 300 is a good Int32 but does not fit an 8-bit
    // field and gives -2 here, before writeField() would drop it silently.
    if (d.block >= 0 && !KxSettingsMapper::fits(d.fieldType, out))
        return _setErr(-2, "setParam - %s is out of range for '%s'", out.toString().c_str(),
                       d.name.c_str());
    // With RangeIsHint the range is only information for getParam(), and values outside it are
    // accepted.
    if (!(d.flags & KxParamDesc::RangeIsHint) && d.range.isValid() && !inRange(d.range, out))
        return _setErr(-2, "setParam - %s is out of range for '%s' (%s)", out.toString().c_str(),
                       d.name.c_str(), d.range.toString().c_str());
    return 0;
}

// Expects a value that checkValue() has converted. It reports nothing: a block of another size is
// simply not copied.
void KxCodec::writeDeclared(const KxParamDesc& d, const Any& v)
{
    if (d.block < 0) {
        m_values.set(d.name, v);
        return;
    }
    Block& b = m_blocks[d.block];
    if (d.fieldType == -1) {
        if (v.size() == b.size && b.size > 0)
            std::memcpy(b.data, v.asGeneric(), static_cast<size_t>(b.size));
        return;
    }
    const ParamSpec row{d.name.c_str(), d.fieldType, d.fieldOffset, 0, 0};
    KxSettingsMapper::writeField(row, v, b.data, b.size);
}

// --- parameters

KxCodec::SetParamCall::SetParamCall(KxCodec* codec, const char* name, const Any& value)
    : m_codec(codec)
{
    // Only the outermost call is logged; parameters set from within a hook find the depth above 0.
    // The entry is made before any check, so refused and unknown parameters are logged too.
    if (m_codec->m_setDepth++ == 0 && m_codec->m_paramLog)
        m_codec->m_paramLog->emplace_back(name ? name : "", value);
}

// Bad names throw, refused values return a negative code and leave the parameter as it was.
int KxCodec::setParam(const char* name, const Any& value)
{
    SetParamCall call(this, name, value);
    if (!name)
        throw KxParamException("setParam - null parameter name");
    int rc = 0;
    // The subclass comes first. When it takes the name, its rc is the result, and neither the
    // check, the storing nor paramChanged() takes place here.
    if (onSetParam(name, value, rc))
        return rc;
    const KxParamDesc* d = findDesc(name);
    if (!d)
        throw KxParamException(std::string(KxCodec::name()) + ": unknown parameter '" + name + "'");
    Any v;
    rc = checkValue(*d, value, v);
    if (rc < 0)
        return rc;
    writeDeclared(*d, v);
    // Called after the value is stored, so a subclass reacting to it reads the new one. It is also
    // called when the value is the same as before.
    paramChanged(d->name.c_str());
    return 0;
}

// Asks the subclass first, then the declarations, then the "Range" form. Unlike setParam() it does
// not throw for an unknown name but clears the value.
void KxCodec::getParam(const char* name, Any& value)
{
    if (!name) {
        value.clear();
        return;
    }
    if (onGetParam(name, value))
        return;
    if (const KxParamDesc* d = findDesc(name)) {
        readDeclared(*d, value);
        return;
    }
    // "xyzRange" gives the declared range of "xyz". As this comes last, a parameter declared with
    // such a name itself takes precedence.
    if (endsWith(name, "Range")) {
        const std::string base(name, std::strlen(name) - 5);
        if (const KxParamDesc* d = findDesc(base.c_str())) {
            value = d->range;
            return;
        }
    }
    value.clear();
}

// Unknown names are skipped and a refused value does not stop the rest, so some parameters may
// have changed when the first error code is returned.
int KxCodec::setParamDict(const AnyDict& params)
{
    int first = 0;
    for (const auto& [key, v] : params) {
        int rc;
        try {
            rc = setParam(key.c_str(), v);
        } catch (const KxParamException&) {
            continue;
        }
        if (rc < 0 && first == 0)
            first = rc;
    }
    return first;
}

// Decides for store() and restore() alike, so what is not saved is not read back either.
static bool storable(const KxParamDesc& d)
{
    return !(d.flags & (KxParamDesc::NoStore | KxParamDesc::ReadOnly));
}

int KxCodec::store(AnyDict& state)
{
    state.clear();
    state.set("name", Any(name()));
    std::vector<std::string> names;
    for (const KxParamDesc& d : m_params)
        if (storable(d))
            names.push_back(d.name);
    // Works from the list of names, as getParam() runs a subclass hook and the declarations should
    // not be walked meanwhile.
    for (const std::string& key : names) {
        Any v;
        getParam(key.c_str(), v);
        state.set(key, v);
        Any range;
        getParam((key + "Range").c_str(), range);
        // Saved for readers of the state; restore() looks up declared parameters only and passes
        // over these entries.
        if (range.isValid())
            state.set(key + "Range", range);
    }
    return 0;
}

int KxCodec::restore(const AnyDict& state)
{
    // A state belongs to the codec whose name it carries; without a matching name nothing is
    // touched.
    const Any& n = state.get("name");
    if (!n.isText() || n.asString() != name())
        return _setErr(-1, "restore - invalid name");
    // Check every value first, so a refused dictionary leaves the codec as it was.
    for (const KxParamDesc& d : m_params) {
        // Parameters missing from the state are no error and keep their present values.
        const Any* v = storable(d) ? state.find(d.name) : nullptr;
        if (!v)
            continue;
        Any checked;
        if (checkValue(d, *v, checked) < 0)
            return _setErr(-1, "restore - invalid value for '%s': %s", d.name.c_str(), errorDesc());
    }
    // Names first: a subclass reacting to a change may declare further parameters.
    std::vector<std::string> names;
    for (const KxParamDesc& d : m_params)
        if (storable(d) && state.find(d.name))
            names.push_back(d.name);
    // The values set here are the restore's own doing: the parameter log shows the
    // restore as one call from outside, not as the parameters it sets.
    struct Nested {
        // With the depth above 0 no SetParamCall below counts as outermost. The destructor lowers
        // it again even when setParam() throws.
        std::atomic<int>& depth;
        explicit Nested(std::atomic<int>& d) : depth(d) { ++depth; }
        ~Nested() { --depth; }
    } nested(m_setDepth);
    int first = 0;
    for (const std::string& key : names) {
        const int rc = setParam(key.c_str(), state.get(key));
        // A subclass hook can still refuse a value that passed the check above. The others are set
        // all the same, and the first error is returned.
        if (rc < 0 && first == 0)
            first = rc;
    }
    return first;
}
