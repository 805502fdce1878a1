#pragma once
// The settings check of an encoder-library stand-in as one table of rules: each rule
// names the fault it finds and either corrects it (reported as a warning) or reports it
// as an error. Messages go through the printf-style functions the caller's resource
// callback hands out ("err_printf", "wrn_printf"); a null callback or function is
// skipped. Rules run in table order, so a correction is seen by the rules after it.

#include <cstddef>

namespace kxstandin {

using GetRcFn = void* (*)(const char* name);
using PrintFn = void (*)(const char* format, ...);

enum class RuleKind { Error,
                      Correction };

// One rule over a settings block S; Ctx is what else the library knows (its build).
template <class S, class Ctx>
struct Rule {
    RuleKind kind;
    const char* message;
    bool (*broken)(const S& s, Ctx ctx);
    void (*correct)(S& s); // Correction only
};

inline PrintFn printer(GetRcFn getRc, const char* name)
{
    return getRc ? reinterpret_cast<PrintFn>(getRc(name)) : nullptr;
}

// Runs every rule on s: 0 when no error was found, else the number of errors (1 for a
// null block).
template <class S, class Ctx, size_t N>
int runRules(const Rule<S, Ctx> (&rules)[N], GetRcFn getRc, S* s, Ctx ctx)
{
    if (!s)
        return 1;
    const PrintFn err = printer(getRc, "err_printf");
    const PrintFn wrn = printer(getRc, "wrn_printf");
    int errors = 0;
    for (const Rule<S, Ctx>& r : rules) {
        if (!r.broken(*s, ctx))
            continue;
        if (r.kind == RuleKind::Correction) {
            r.correct(*s);
            if (wrn)
                wrn("%s", r.message);
        } else {
            ++errors;
            if (err)
                err("%s", r.message);
        }
    }
    return errors;
}

// A rule whose error names the value at fault: `format` holds one %d, filled by `value`.
// X is what the rules look at (the settings block with what else they need).
template <class X>
struct ValueRule {
    const char* format;
    bool (*broken)(const X& x);
    int (*value)(const X& x);
};

// Runs every value rule on x: the number of errors found.
template <class X, size_t N>
int runValueRules(const ValueRule<X> (&rules)[N], GetRcFn getRc, const X& x)
{
    const PrintFn err = printer(getRc, "err_printf");
    int errors = 0;
    for (const ValueRule<X>& r : rules) {
        if (!r.broken(x))
            continue;
        ++errors;
        if (err)
            err(r.format, r.value(x));
    }
    return errors;
}

} // namespace kxstandin
