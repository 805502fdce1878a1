// A small encoder library for the binding tests: a defaults and a check function. Built
// twice: complete, and (KX_TEST_PARTIAL) without the check.
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT int encDefaults(int* out)
{
    if (out)
        *out = 4242;
    return 0;
}

#ifndef KX_TEST_PARTIAL
using GetRc = void* (*)(const char*);
using Printf = void (*)(const char*, ...);

TEST_EXPORT int encCheck(GetRc getRc, int value)
{
    auto err = reinterpret_cast<Printf>(getRc("err_printf"));
    if (value < 0 && err)
        err("value %d is below 0", value);
    return value < 0 ? 1 : 0;
}
#endif
