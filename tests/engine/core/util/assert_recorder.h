/*
 * Installs a static hook that collects assertion reports. take() hands them out and empties the
 * list. The list and its mutex are static and shared by all instances, and the hook and switch
 * belong to the process, so recorders must not overlap: the first one destroyed removes the hook
 * for both.
 */
#pragma once
// Records the assertion reports made while it lives. Reports are expected then, so the
// abort switch (KX_ASSERT_ABORT) is off meanwhile and restored afterwards.

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "kxplugcore/exceptions.h"

struct AssertReport {
    std::string position;
    bool hasMessage = false;
    std::string message;
};

class AssertRecorder {
public:
    AssertRecorder()
    {
        const char* v = std::getenv("KX_ASSERT_ABORT");
        m_hadSwitch = v != nullptr;
        m_switch = v ? v : "";
        setenv("KX_ASSERT_ABORT", "0", 1);
        // Drops reports left in the static list by an earlier recorder.
        take();
        kxSetAssertHook(&AssertRecorder::hook);
    }
    ~AssertRecorder()
    {
        kxSetAssertHook(nullptr);
        if (m_hadSwitch)
            setenv("KX_ASSERT_ABORT", m_switch.c_str(), 1);
        else
            unsetenv("KX_ASSERT_ABORT");
    }

    // A copy would remove the hook and restore the switch a second time.
    AssertRecorder(const AssertRecorder&) = delete;
    AssertRecorder& operator=(const AssertRecorder&) = delete;

    std::vector<AssertReport> take()
    {
        std::lock_guard<std::mutex> g(lock());
        std::vector<AssertReport> out;
        out.swap(reports());
        return out;
    }

private:
    bool m_hadSwitch = false;
    std::string m_switch;

    static void hook(const char* position, const char* message)
    {
        std::lock_guard<std::mutex> g(lock());
        reports().push_back(AssertReport{position ? position : "", message != nullptr,
                                         message ? message : ""});
    }
    static std::vector<AssertReport>& reports()
    {
        static std::vector<AssertReport> r;
        return r;
    }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
};
