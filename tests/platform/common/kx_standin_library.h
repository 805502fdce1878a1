#pragma once
// Shared by the encoder-library stand-in tests: a library loaded by path the way the
// plug-ins load it, its two entry points bound by name, the messages its check prints,
// and the symbols it exports.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace kxstandintest {

// The messages of the last check, by kind.
struct Messages {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

inline Messages& messages()
{
    static Messages m;
    return m;
}

inline void collect(std::vector<std::string>& to, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    to.push_back(text);
}

inline void errPrintf(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    collect(messages().errors, format, a);
    va_end(a);
}

inline void wrnPrintf(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    collect(messages().warnings, format, a);
    va_end(a);
}

// The resource callback a check gets: the two printers, nothing else.
inline void* getRc(const char* name)
{
    if (std::strcmp(name, "err_printf") == 0)
        return reinterpret_cast<void*>(&errPrintf);
    if (std::strcmp(name, "wrn_printf") == 0)
        return reinterpret_cast<void*>(&wrnPrintf);
    return nullptr;
}

// A stand-in library over settings block S with its defaults and check entry points.
template <class S>
struct Library {
    using DefaultsFn = int (*)(S*, int, int);
    using CheckFn = int (*)(void* (*)(const char*), S*, int, int);

    Library(const std::string& path, const char* defaultsName, const char* checkName)
    {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_TRUE(handle) << dlerror();
        if (handle) {
            defaults = reinterpret_cast<DefaultsFn>(dlsym(handle, defaultsName));
            check = reinterpret_cast<CheckFn>(dlsym(handle, checkName));
        }
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The defaults of a preset over a block whose every byte was something else first.
    S defaultsOf(int id, int pal) const
    {
        S s;
        std::memset(static_cast<void*>(&s), 0xAB, sizeof s);
        defaults(&s, id, pal);
        return s;
    }

    // The check with the collecting printers (third argument as the plug-ins pass it).
    int runCheck(S& s, int mode) const
    {
        messages() = Messages();
        return check(&getRc, &s, mode, 0);
    }

    void* handle = nullptr;
    DefaultsFn defaults = nullptr;
    CheckFn check = nullptr;
};

// The dynamic symbols a library defines, without the linker's own.
inline std::set<std::string> exportsOf(const std::string& path)
{
    std::set<std::string> out;
    FILE* p = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
        char addr[64], kind[8], name[256];
        if (std::sscanf(line, "%63s %7s %255s", addr, kind, name) == 3 && std::strcmp(name, "__bss_start") != 0 &&
            std::strcmp(name, "_edata") != 0 && std::strcmp(name, "_end") != 0)
            out.insert(name);
    }
    if (p)
        pclose(p);
    return out;
}

} // namespace kxstandintest
