// The engine's exception classes and the assertion report.
//
// The destructors are defined here, out of line, so that each class's typeinfo and
// vtable live once, in libkxplugcore: programs and plug-ins then catch them by type.

#include "kxplugcore/exceptions.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"

namespace {

// Builds the engine's exceptions from printf-style text and reports failed assertions. Each class
// has a raise() that formats its message and throws that very class, while format() returns the
// exception instead. A failed assertion goes to the debug log, then to the hook stored here, and
// ends the process only on request through the environment. The hook is atomic, so it can be set
// while other threads report.
std::atomic<KxAssertHook> g_assertHook{nullptr};

bool abortRequested()
{
    const char* v = std::getenv("KX_ASSERT_ABORT");
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

KxException::KxException(std::string message) : m_message(std::move(message)) {}

KxException KxException::format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = KxUtil::vformat(fmt, ap);
    va_end(ap);
    return KxException(std::move(text));
}

// Expanded once per class because the throw must name the concrete type; a shared base version
// would throw KxException and miss handlers for the derived classes.
#define KX_DEFINE_RAISE(Class) \
    void Class::raise(const char* fmt, ...) \
    { \
        va_list ap; \
        va_start(ap, fmt); \
        std::string text = KxUtil::vformat(fmt, ap); \
        va_end(ap); \
        throw Class(std::move(text)); \
    }

KX_DEFINE_RAISE(KxException)
KX_DEFINE_RAISE(KxParamException)
KX_DEFINE_RAISE(KxFileException)

#undef KX_DEFINE_RAISE

KxException::~KxException() = default;

const char* KxException::what() const noexcept { return m_message.c_str(); }

KxParamException::KxParamException(std::string message) : KxException(std::move(message)) {}
KxParamException::~KxParamException() = default;

KxFileException::KxFileException(std::string message) : KxException(std::move(message)) {}
KxFileException::~KxFileException() = default;

void kxSetAssertHook(KxAssertHook hook) { g_assertHook.store(hook); }

void kxAssertFail(const char* position, const char* message)
{
    const char* pos = position ? position : "?";
    if (message)
        kx_dbg()->log(KX_DBG_ERROR, "%s: %s", pos, message);
    else
        kx_dbg()->log(KX_DBG_ERROR, "%s: assertion failed", pos);
    // Loaded once, so the pointer tested is the pointer called. The hook receives the original
    // arguments, either of which may be null.
    if (KxAssertHook hook = g_assertHook.load())
        hook(position, message);
    // Unless KX_ASSERT_ABORT is exactly "1", the function returns and the caller carries on after
    // the failed assertion.
    if (abortRequested()) {
        std::fprintf(stderr, "kxAssertFail %s: %s\n", pos, message ? message : "(no message)");
        std::fflush(stderr);
        std::abort();
    }
}
