#pragma once
// Exceptions of the engine. Each class is defined once, in the core library, so that
// programs and plug-ins catch them by type.

#include <stdexcept>
#include <string>

#include "kxplugcore/kxdefs.h"
#include "kxutil/kxassert.h" // kxAssertFail, its test hook and KX_ASSERT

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
