/*
 * Formats text printf-style under the C locale, so that a decimal point stays a point whatever
 * locale the application has set. The variadic functions pass their arguments on to the va_list
 * ones, and all formatting ends in kxVsnprintfC.
 */
#include "kxdlg/textformat.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace {

locale_t cLocale()
{
    // Created once and kept for the life of the process; it is null if creation fails, and
    // formatting then uses the current locale.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

int kxVsnprintfC(char* buffer, size_t size, const char* format, va_list args)
{
    const locale_t c = cLocale();
    // uselocale changes the calling thread only, and the previous locale is put back right after
    // formatting.
    const locale_t previous = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    const int n = std::vsnprintf(buffer, size, format, args);
    if (c)
        uselocale(previous);
    return n;
}

int kxSnprintfC(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = kxVsnprintfC(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string kxVFormatC(const char* format, va_list args)
{
    char small[512];
    va_list copy;
    // A va_list can be walked only once, so the first try uses a copy and leaves args for the
    // second.
    va_copy(copy, args);
    const int n = kxVsnprintfC(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof(small))
        return std::string(small, static_cast<size_t>(n));
    // Room for the terminator as well: a text of 512 characters needs 513 bytes and is then cut
    // back to 512.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    kxVsnprintfC(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string kxFormatC(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = kxVFormatC(format, args);
    va_end(args);
    return text;
}

void debugPrintf(const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    int n = kxVsnprintfC(message, sizeof(message) - 1, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    // A longer text is cut to 510 characters, which puts the newline at index 510 and the
    // terminator at 511, the last byte.
    if (static_cast<size_t>(n) > sizeof(message) - 2)
        n = static_cast<int>(sizeof(message) - 2);
    message[n] = '\n';
    message[n + 1] = '\0';
    std::fputs(message, stderr);
}
