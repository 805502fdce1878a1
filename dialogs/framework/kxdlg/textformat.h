#pragma once
// printf-style formatting that does not depend on the process locale, and the debug
// message sink of the plug-ins.
//
// A Qt application sets the locale from the environment, so plain printf would write
// "25,00" under a German locale. Settings files and check messages always use a point.

#include <cstdarg>
#include <cstddef>
#include <string>

// vsnprintf in the "C" locale: writes at most size bytes (terminating zero included)
// and returns what vsnprintf returns.
int kxVsnprintfC(char* buffer, size_t size, const char* format, va_list args);
int kxSnprintfC(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::string kxFormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string kxVFormatC(const char* format, va_list args);

// Formats the message into a 512-byte buffer (at most 510 characters, then a line feed)
// and writes it to standard error: the debugger output of the plug-ins.
void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
