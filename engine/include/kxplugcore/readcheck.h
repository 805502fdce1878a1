#pragma once
// Checked reading of values that come from files (projects, presets, batch lists, task
// states, module settings). A reader checks each value's kind and range where it reads it;
// the first fault is kept as a message naming the file and the key, and the reader refuses
// the file instead of replacing the value or throwing later on another thread.
//
//     KxReadCheck c("jobs.kbl");
//     c.setContext("task 2");
//     int on = 0;
//     if (!c.integer(dict, "enabled", 0, 1, false, &on)) return fail(c.error());
//
// Nothing here throws. lastError() is the message of the last refusal on this thread (for
// readers whose interface has only a result code).
#include <cstdint>
#include <string>

#include "kxplugcore/any.h"
#include "kxplugcore/kxdefs.h"

class KXCORE_API KxReadCheck {
public:
    explicit KxReadCheck(std::string file) : m_file(std::move(file)) {}

    // A part of the file the following keys belong to ("task 2", "stream 1").
    void setContext(const std::string& context) { m_context = context; }
    const std::string& context() const { return m_context; }

    // An integer (int32 or int64 kind, or a double with no fraction) in [lo, hi].
    bool integer(const AnyDict& d, const char* key, int64_t lo, int64_t hi, bool required,
                 int64_t* out = nullptr);
    bool integer(const AnyDict& d, const char* key, int64_t lo, int64_t hi, bool required, int* out);
    // A finite number in [lo, hi].
    bool number(const AnyDict& d, const char* key, double lo, double hi, bool required,
                double* out = nullptr);
    // A value of the kind given (texts: narrow or wide).
    bool kind(const AnyDict& d, const char* key, Any::Type type, bool required);
    // The same for a value already taken out (an element of a vector).
    bool valueKind(const Any& v, const std::string& key, Any::Type type);

    // A value as a refusal names it: its kind, and what it holds where that is short to say
    // (int 5, string "abc"; the kind alone for a dictionary).
    static std::string describe(const Any& v);

    // Records a fault (the first one is kept); always false.
    bool fail(const std::string& key, const std::string& why);
    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    static void setLastError(const std::string& text);
    static std::string lastError();

private:
    bool present(const AnyDict& d, const char* key, bool required, const Any*& v);
    std::string m_file;
    std::string m_context;
    std::string m_error;
};
