#pragma once
// Small helpers shared by the project model's sources.

#include <cstdint>
#include <cstdio>
#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"

// Reports a broken invariant with the source position and goes on.
#define KX_MODEL_FAIL(msg) kxAssertFail(__FILE__ "(" KX_STR(__LINE__) ")", msg)
#define KX_MODEL_CHECK(cond, msg) \
    do { \
        if (!(cond)) KX_MODEL_FAIL(msg); \
    } while (0)

namespace kxmodel {

// "video", "audio", "subpic" (else "unknown").
inline const char* typeName(int type)
{
    switch (type) {
    case 1: return "video";
    case 2: return "audio";
    case 4: return "subpic";
    default: return "unknown";
    }
}

// Address for "%x" debug lines.
inline unsigned hexAddr(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// Text of a file name value for log lines.
inline std::string text(const Any& v)
{
    return v.isText() ? v.asString() : v.toString();
}

} // namespace kxmodel
