#pragma once
// The user log (shown in the log window) and the debug log (written to a file).
// Both are written from worker threads while the GUI polls them: every operation
// takes the buffer's lock.

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kxplugcore/kxdefs.h"

class AnyVector;

// User log levels.
enum KxLogLevel {
    KX_LOG_ERROR = 2,
    KX_LOG_WARNING = 4,
    KX_LOG_INFO = 8,
    KX_LOG_HEADING = 16,
    KX_LOG_SUCCESS = 64,
};

// Debug log levels.
enum KxDbgLevel {
    KX_DBG_ERROR = 2, // written with a "***" prefix
    KX_DBG_WARNING = 4,
    KX_DBG_PROGRESS = 8,
    KX_DBG_VERBOSE = 32,
};

struct KxLogEntry {
    int level = 0;
    std::string text; // UTF-8
};

// The user log: entries with a level (2 error, 4 warning, 16 heading, 64 success,
// anything else plain text), shown as rich text by the log window.
class KXCORE_API KxLogBuffer {
public:
    KxLogBuffer();
    ~KxLogBuffer();

    KxLogBuffer(const KxLogBuffer&) = delete;
    KxLogBuffer& operator=(const KxLogBuffer&) = delete;

    // printf-style entry at the given level.
    void log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void vlog(int level, const char* fmt, va_list ap);
    // An entry taken as it is (no format).
    void logs(int level, const std::string& text);
    void write(int level, const std::string& text) { logs(level, text); }
    void error(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void warning(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void header(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void heading(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void success(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // A counter that changes with every change of the buffer (new entry, clear); it
    // never takes the value -1.
    int getWriteCntr() const;
    unsigned counter() const { return static_cast<unsigned>(getWriteCntr()); }
    // Errors and warnings written since the last clear() or clearStatus().
    int nrErrors() const;
    int nrWarnings() const;
    int errorCount() const { return nrErrors(); }
    int warningCount() const { return nrWarnings(); }
    // Every entry, oldest first, as dictionaries {"text": narrow text, "type": level};
    // replaces the vector's contents and returns the number of entries.
    int getAll(AnyVector& out) const;
    // Every entry so far (a copy, taken under the lock).
    std::vector<KxLogEntry> readAll() const;
    // Entries written after the first `from` ones.
    std::vector<KxLogEntry> readFrom(size_t from) const;
    size_t size() const;
    // Drops every entry and the counts.
    void clear();
    // Resets the error and warning counts (the entries stay).
    void clearStatus();

private:
    void append(int level, std::string text);

    mutable std::mutex m_lock;
    std::vector<KxLogEntry> m_entries;
    int m_counter = 0;
    int m_errors = 0;
    int m_warnings = 0;
};

using KxLog = KxLogBuffer;

// The debug log: numbered levels (2 errors, 4 warnings, 8 progress, 32 trace), each
// entry appended as one line to the log file (the "logfile" given at start-up).
class KXCORE_API KxDbgLog {
public:
    KxDbgLog();
    ~KxDbgLog();

    KxDbgLog(const KxDbgLog&) = delete;
    KxDbgLog& operator=(const KxDbgLog&) = delete;

    void log(int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void vlog(int level, const char* fmt, va_list ap);
    // An entry taken as it is (no format).
    void write(int level, const std::string& text);
    // printf-style trace entry (level 32).
    void write(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // printf-style progress entry (level 8).
    void info(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // The file every entry is appended to ("" writes nowhere). Returns false when the
    // file cannot be opened for appending (entries are then only kept in memory).
    bool setFile(const std::string& path);
    std::string file() const;
    // Entries above this level are dropped (default 32: everything).
    void setMaxLevel(int level);
    int maxLevel() const;
    // Copies every entry to standard error as well (also switched on by the environment
    // variable KX_DBG_STDERR=1).
    void setEcho(bool on);
    // The last entries kept in memory (for tests and the debug viewers), oldest first,
    // as written (level 2 texts with their "***" prefix).
    std::vector<KxLogEntry> recent() const;
    void clearRecent();
    // How many entries are kept in memory.
    static constexpr size_t RecentLimit = 2000;

private:
    mutable std::mutex m_lock;
    std::string m_path;
    std::FILE* m_file = nullptr;
    int m_maxLevel = KX_DBG_VERBOSE;
    bool m_echo = false;
    std::deque<KxLogEntry> m_recent;
};

KX_EXPORT KxLogBuffer* kx_log();
KX_EXPORT KxDbgLog* kx_dbg();
