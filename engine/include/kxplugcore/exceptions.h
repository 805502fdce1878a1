#pragma once
// Exceptions of the engine. Each class is defined once, in the core library, so that
// programs and plug-ins catch them by type.

#include <stdexcept>
#include <string>

#include "kxplugcore/kxdefs.h"

class KXCORE_API KxException : public std::exception {
public:
    explicit KxException(std::string message);
    // printf-style message.
    static KxException format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    // Throws a KxException with a printf-style message (thrown from the core library).
    [[noreturn]] static void raise(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    ~KxException() override;
    const char* what() const noexcept override;
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

// An unknown parameter name was set on a module.
class KXCORE_API KxParamException : public KxException {
public:
    explicit KxParamException(std::string message);
    [[noreturn]] static void raise(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    ~KxParamException() override;
};

// A file could not be read or written.
class KXCORE_API KxFileException : public KxException {
public:
    explicit KxFileException(std::string message);
    [[noreturn]] static void raise(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    ~KxFileException() override;
};

// Records a broken invariant (position such as "kxutil(332)", message may be null) at
// debug level 2 and returns, so the caller goes on with a neutral value. When the
// environment variable KX_ASSERT_ABORT is 1 it aborts instead.
KX_EXPORT void kxAssertFail(const char* position, const char* message);

// Test hook: called for every assertion report (before the abort check); null removes it.
using KxAssertHook = void (*)(const char* position, const char* message);
KX_EXPORT void kxSetAssertHook(KxAssertHook hook);

#define KX_STR2(x) #x
#define KX_STR(x) KX_STR2(x)
#define KX_ASSERT(cond) \
    do { if (!(cond)) kxAssertFail(__FILE__ "(" KX_STR(__LINE__) ")", #cond); } while (0)
