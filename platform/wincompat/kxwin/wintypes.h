/*
 * Gives Linux code the Windows integer types, HRESULT codes, FourCC and GUID helpers, a rounding
 * multiply-divide and a lock with its scope guard. WORD, DWORD and LONG are aliases of fixed-width
 * types, so records built from them keep their Windows sizes. Failure codes pass through kxHr to
 * become negative, and the sign is all that SUCCEEDED and FAILED look at.
 */
#pragma once
// The Windows base types, result codes and helpers the DirectShow filters use, on Linux.
// WCHAR is UTF-16 (char16_t); LONG and DWORD are 32 bits whatever the platform's long is.
// HRESULTs carry their Windows values.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = unsigned int;
using BOOL = int32_t;
using LONGLONG = int64_t;
using REFERENCE_TIME = int64_t;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using HRESULT = int32_t;
using LRESULT = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LONG_PTR = intptr_t;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Reinterprets the 32-bit code as signed: 0x80004005 becomes -2147467259. The high bit of a
// failure code is what makes it negative.
constexpr HRESULT kxHr(uint32_t v)
{
    return static_cast<HRESULT>(v);
}

constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it; a caller that must tell it from S_OK has to compare the
// value. The same goes for VFW_S_NO_MORE_ITEMS.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = kxHr(0x80004001u);
constexpr HRESULT E_NOINTERFACE = kxHr(0x80004002u);
constexpr HRESULT E_POINTER = kxHr(0x80004003u);
constexpr HRESULT E_ABORT = kxHr(0x80004004u);
constexpr HRESULT E_FAIL = kxHr(0x80004005u);
constexpr HRESULT E_UNEXPECTED = kxHr(0x8000FFFFu);
constexpr HRESULT E_PENDING = kxHr(0x8000000Au);
constexpr HRESULT E_OUTOFMEMORY = kxHr(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = kxHr(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = kxHr(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = kxHr(0x80040111u);
constexpr HRESULT REGDB_E_CLASSNOTREG = kxHr(0x80040154u);
constexpr HRESULT STG_E_READFAULT = kxHr(0x8003001Eu);
constexpr HRESULT STG_E_WRITEFAULT = kxHr(0x8003001Du);
constexpr HRESULT STG_E_MEDIUMFULL = kxHr(0x80030070u);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = kxHr(0x80040200u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = kxHr(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = kxHr(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = kxHr(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = kxHr(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = kxHr(0x8004020Au);
constexpr HRESULT VFW_E_BADALIGN = kxHr(0x8004020Eu);
constexpr HRESULT VFW_E_NOT_COMMITTED = kxHr(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = kxHr(0x80040212u);
constexpr HRESULT VFW_E_NOT_STOPPED = kxHr(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = kxHr(0x80040227u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = kxHr(0x8004022Au);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = kxHr(0x80040249u);
constexpr HRESULT VFW_E_RUNTIME_ERROR = kxHr(0x8004020Bu);

inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline bool FAILED(HRESULT hr) { return hr < 0; }

// Puts the first character in the lowest byte: 'Y','U','Y','2' gives 0x32595559. The cast to BYTE
// comes first so that a negative char is not sign-extended over the other bytes.
#define MAKEFOURCC(a, b, c, d) \
    (static_cast<DWORD>(static_cast<BYTE>(a)) | (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(d)) << 24))

// a × b / c with a 64-bit product, rounded half away from zero; -1 for a zero divisor or a
// result that does not fit 32 bits.
inline int MulDiv(int a, int b, int c)
{
    // The -1 returned here is also a possible quotient, so a caller cannot recognise failure from
    // the value alone.
    if (c == 0)
        return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    const bool negative = (p < 0) != (c < 0);
    const uint64_t up = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
    // Widened before negating, because the negative of the smallest int does not fit an int.
    const uint64_t uc = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    // Adding half the divisor to the magnitudes rounds halves away from zero: for -7 × 1 / 2 this
    // is (7 + 1) / 2 = 4, returned as -4.
    const uint64_t q = (up + uc / 2) / uc;
    // The negative range reaches one further, so a magnitude of 2147483648 is accepted only with a
    // minus sign.
    if (q > (negative ? 2147483648ull : 2147483647ull))
        return -1;
    return negative ? static_cast<int>(-static_cast<int64_t>(q)) : static_cast<int>(q);
}

// A recursive critical section and its scope guard.
class CCritSec {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    // Recursive, so a thread that holds the lock can take it again; it must unlock as many times
    // as it locked.
    std::recursive_mutex m_mutex;
};

class CAutoLock {
public:
    // The pointer is used unchecked and kept for the destructor: it must not be null, and the
    // section must outlive the guard.
    explicit CAutoLock(CCritSec* cs) : m_cs(cs) { m_cs->Lock(); }
    ~CAutoLock() { m_cs->Unlock(); }
    // A copy would unlock the section a second time.
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_cs;
};

struct RECT {
    LONG left, top, right, bottom;
};

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

// Comparing raw bytes works because the members fill all 16 bytes (4 + 2 + 2 + 8) with no padding
// between them.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID CLSID_NULL = GUID_NULL;

// A media subtype made from a FourCC: {XXXXXXXX-0000-0010-8000-00AA00389B71}.
constexpr GUID kxFourCCGuid(uint32_t fourcc)
{
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
