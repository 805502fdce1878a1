#pragma once
// Reports of broken invariants. Declared here so that the headers of this folder can
// report; defined by the engine core (libkxplugcore), which every program and plug-in
// using them links, with its debug log and its test hook.

// Records a broken invariant (position such as "kxutil(332)", message may be null) at
// debug level 2 and returns, so the caller goes on with a neutral value. When the
// environment variable KX_ASSERT_ABORT is 1 it aborts instead.
extern "C" __attribute__((visibility("default"))) void kxAssertFail(const char* position,
                                                                    const char* message);

// Test hook: called for every assertion report (before the abort check); null removes it.
using KxAssertHook = void (*)(const char* position, const char* message);
extern "C" __attribute__((visibility("default"))) void kxSetAssertHook(KxAssertHook hook);

#define KX_STR2(x) #x
#define KX_STR(x) KX_STR2(x)
#define KX_ASSERT(cond) \
    do { \
        if (!(cond)) kxAssertFail(__FILE__ "(" KX_STR(__LINE__) ")", #cond); \
    } while (0)
