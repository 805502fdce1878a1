// The user log buffer and the debug log.

#include "kxplugcore/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kxplugcore/any.h"
#include "kxplugcore/kxhelpers.h"
#include "kxutil/kxutf.h"

// ---------------------------------------------------------------------------------------
// KxLogBuffer

KxLogBuffer::KxLogBuffer() = default;
KxLogBuffer::~KxLogBuffer() = default;

// Formatting calls and plain texts both end here. The entry, the tallies and the counter change
// under one lock, so a reader never sees a new entry with an old count.
void KxLogBuffer::append(int level, std::string text)
{
    // A file name's bytes that are not UTF-8 are shown as "\xnn": a reader of the log sees
    // which file is meant, and two names never read alike.
    text = kxutf::shownBytes(text);
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.push_back(KxLogEntry{level, std::move(text)});
    if (level == KX_LOG_ERROR)
        ++m_errors;
    else if (level == KX_LOG_WARNING)
        ++m_warnings;
    // Wraps within the non-negative range, so the value -1 (which readers use for
    // "never seen") never comes up.
    m_counter = (m_counter == INT_MAX) ? 0 : m_counter + 1;
}

// Formats before append() takes the lock, so a long message does not hold up other threads.
void KxLogBuffer::vlog(int level, const char* fmt, va_list ap)
{
    append(level, KxUtil::vformat(fmt, ap));
}

void KxLogBuffer::log(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vlog(level, fmt, ap);
    va_end(ap);
}

// The text is stored as it is, not read as a format: a "%" in it, as in "100% done", needs no
// escaping.
void KxLogBuffer::logs(int level, const std::string& text) { append(level, text); }

// C varargs cannot be passed on directly, so each generated method opens its own va_list and hands
// it to vlog().
#define KX_LOG_LEVEL_FN(fn, level) \
    void KxLogBuffer::fn(const char* fmt, ...) \
    { \
        va_list ap; \
        va_start(ap, fmt); \
        vlog(level, fmt, ap); \
        va_end(ap); \
    }

KX_LOG_LEVEL_FN(error, KX_LOG_ERROR)
KX_LOG_LEVEL_FN(warning, KX_LOG_WARNING)
KX_LOG_LEVEL_FN(info, KX_LOG_INFO)
KX_LOG_LEVEL_FN(header, KX_LOG_HEADING)
KX_LOG_LEVEL_FN(heading, KX_LOG_HEADING)
KX_LOG_LEVEL_FN(success, KX_LOG_SUCCESS)

#undef KX_LOG_LEVEL_FN

int KxLogBuffer::getWriteCntr() const
{
    // Readers should compare this value for inequality, not order, since it wraps to 0 after
    // INT_MAX. append() and clear() move it, clearStatus() does not.
    std::lock_guard<std::mutex> g(m_lock);
    return m_counter;
}

int KxLogBuffer::nrErrors() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_errors;
}

int KxLogBuffer::nrWarnings() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_warnings;
}

int KxLogBuffer::getAll(AnyVector& out) const
{
    // Works on a snapshot: readAll() locks m_lock itself, and std::mutex is not recursive, so
    // taking the lock here as well would deadlock.
    const std::vector<KxLogEntry> entries = readAll();
    out.clear();
    for (const KxLogEntry& e : entries) {
        AnyDict d;
        d.set("text", Any(e.text));
        d.set("type", Any(e.level));
        out.append(Any(std::move(d)));
    }
    return static_cast<int>(entries.size());
}

std::vector<KxLogEntry> KxLogBuffer::readAll() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
}

// Lets a reader fetch just what it has not seen: with 5 entries, from = 3 gives the last two and
// from = 5 gives none. After clear() positions start at 0 again, so a kept position must be reset.
std::vector<KxLogEntry> KxLogBuffer::readFrom(size_t from) const
{
    std::lock_guard<std::mutex> g(m_lock);
    if (from >= m_entries.size())
        return {};
    return std::vector<KxLogEntry>(m_entries.begin() + static_cast<std::ptrdiff_t>(from),
                                   m_entries.end());
}

size_t KxLogBuffer::size() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries.size();
}

void KxLogBuffer::clear()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.clear();
    m_errors = 0;
    m_warnings = 0;
    // Moved on rather than reset, so a reader that polls the counter also notices that the log was
    // emptied.
    m_counter = (m_counter == INT_MAX) ? 0 : m_counter + 1;
}

// Resets the tallies alone. The entries stay, so afterwards the counts can be lower than the
// number of errors and warnings in the list.
void KxLogBuffer::clearStatus()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_errors = 0;
    m_warnings = 0;
}

// ---------------------------------------------------------------------------------------
// KxDbgLog

namespace {

// write() compares exactly three characters and reserves four more (mark and space), so a mark of
// another length needs both numbers changed.
const char* const kErrorPrefix = "***";

// "2024-05-01 13:45:12.345" in local time.
std::string timeStamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    // localtime_r fills the caller's struct; plain localtime shares one static buffer between
    // threads.
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return buf;
}

} // namespace

KxDbgLog::KxDbgLog()
{
    const char* echo = std::getenv("KX_DBG_STDERR");
    // Only the exact value "1" turns the echo on; "true" or "01" leaves it off.
    m_echo = echo && std::strcmp(echo, "1") == 0;
}

KxDbgLog::~KxDbgLog()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

// A higher level means less important: with a limit of 2, level 3 is dropped and level 2 kept. A
// dropped text does not reach the recent list either.
void KxDbgLog::write(int level, const std::string& text)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (level > m_maxLevel)
        return;
    std::string line;
    // Errors carry the "***" mark; texts that already start with it keep a single one.
    if (level == KX_DBG_ERROR && text.compare(0, 3, kErrorPrefix) != 0) {
        line.reserve(text.size() + 4);
        line.append(kErrorPrefix).append(" ").append(text);
    } else {
        line = text;
    }
    line = kxutf::shownBytes(line); // as in the user log
    // The output adds its own newline, so trailing ones would leave blank lines in the file.
    while (!line.empty() && line.back() == '\n')
        line.pop_back();

    if (m_file || m_echo) {
        const std::string stamp = timeStamp();
        if (m_file) {
            std::fprintf(m_file, "%s [%d] %s\n", stamp.c_str(), level, line.c_str());
            // Flushed line by line, so the last messages before a crash are not lost in the stdio
            // buffer.
            std::fflush(m_file);
        }
        if (m_echo)
            std::fprintf(stderr, "%s [%d] %s\n", stamp.c_str(), level, line.c_str());
    }
    // The line is moved from here, so this must come after both outputs. The recent list is filled
    // even without a file or echo, and drops its oldest entries beyond RecentLimit.
    m_recent.push_back(KxLogEntry{level, std::move(line)});
    while (m_recent.size() > RecentLimit)
        m_recent.pop_front();
}

void KxDbgLog::vlog(int level, const char* fmt, va_list ap)
{
    {
        // Checked first to spare the formatting of dropped messages. The inner scope releases the
        // lock before write(), which takes it again and repeats the check in case the limit
        // changed meanwhile.
        std::lock_guard<std::mutex> g(m_lock);
        if (level > m_maxLevel)
            return;
    }
    write(level, KxUtil::vformat(fmt, ap));
}

void KxDbgLog::log(int level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vlog(level, fmt, ap);
    va_end(ap);
}

void KxDbgLog::write(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vlog(KX_DBG_VERBOSE, fmt, ap);
    va_end(ap);
}

void KxDbgLog::info(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vlog(KX_DBG_PROGRESS, fmt, ap);
    va_end(ap);
}

// Closes the current file first, whatever follows. An empty path just turns file output off and
// counts as success.
bool KxDbgLog::setFile(const std::string& path)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_path = path;
    if (path.empty())
        return true;
    // Created for the user alone, and never written through a symbolic link planted in
    // its place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st {};
    // Only a regular file is accepted; a directory, device or pipe is closed again and refused.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_file = ::fdopen(fd, "a");
    // On success the stream owns the descriptor and fclose() closes it; on failure it is still
    // ours to close.
    if (!m_file)
        ::close(fd);
    return m_file != nullptr;
}

std::string KxDbgLog::file() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_path;
}

void KxDbgLog::setMaxLevel(int level)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_maxLevel = level;
}

int KxDbgLog::maxLevel() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_maxLevel;
}

void KxDbgLog::setEcho(bool on)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_echo = on;
}

std::vector<KxLogEntry> KxDbgLog::recent() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return std::vector<KxLogEntry>(m_recent.begin(), m_recent.end());
}

void KxDbgLog::clearRecent()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_recent.clear();
}

// ---------------------------------------------------------------------------------------
// The process's logs. They are never destroyed, so worker threads still running while
// the process exits can go on writing.

KxLogBuffer* kx_log()
{
    static KxLogBuffer* const log = new KxLogBuffer();
    return log;
}

KxDbgLog* kx_dbg()
{
    // The constructor reads KX_DBG_STDERR on the first call, so later changes to the variable have
    // no effect; setEcho() does.
    static KxDbgLog* const log = new KxDbgLog();
    return log;
}
