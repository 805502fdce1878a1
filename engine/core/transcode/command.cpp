// The post-process command: split like a shell would quote it, never run through one.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "kxplugcore/transcoder.h"
#include "run.h"

extern char** environ;

bool kxSplitCommand(const std::string& command, std::vector<std::string>& args)
{
    args.clear();
    std::string cur;
    bool inArg = false;
    const size_t n = command.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (inArg)
                args.push_back(cur);
            cur.clear();
            inArg = false;
            continue;
        }
        inArg = true;
        if (c == '\'') {
            const size_t end = command.find('\'', i + 1);
            if (end == std::string::npos)
                return false;
            cur.append(command, i + 1, end - i - 1);
            i = end;
        } else if (c == '"') {
            size_t j = i + 1;
            for (; j < n && command[j] != '"'; ++j) {
                if (command[j] == '\\' && j + 1 < n &&
                    std::strchr("\"\\$`", command[j + 1]) != nullptr) {
                    cur += command[++j];
                } else {
                    cur += command[j];
                }
            }
            if (j >= n)
                return false;
            i = j;
        } else if (c == '\\') {
            if (i + 1 < n)
                cur += command[++i];
        } else {
            cur += c;
        }
    }
    if (inArg)
        args.push_back(cur);
    return true;
}

void kxExpandCommandArgs(std::vector<std::string>& args, const std::string& output,
                         const std::string& input)
{
    for (std::string& a : args) {
        std::string out;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] == '%' && i + 1 < a.size()) {
                const char k = a[i + 1];
                if (k == 'o') {
                    out += output;
                    ++i;
                    continue;
                }
                if (k == 'i') {
                    out += input;
                    ++i;
                    continue;
                }
                if (k == '%') {
                    out += '%';
                    ++i;
                    continue;
                }
            }
            out += a[i];
        }
        a = std::move(out);
    }
}

namespace {

// The file `name` stands for as a program: a name with a slash as it is, else the first
// executable file of that name in a folder of PATH (as the shell would find it); "" with
// the reason in `why` when there is none.
std::string programPath(const std::string& name, int& why)
{
    why = ENOENT;
    if (name.empty())
        return {};
    auto runnable = [&why](const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            why = errno;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            why = EACCES;
            return false;
        }
        if (::access(path.c_str(), X_OK) != 0) {
            why = errno;
            return false;
        }
        return true;
    };
    if (name.find('/') != std::string::npos)
        return runnable(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    const std::string folders = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    int first = 0;
    size_t from = 0;
    for (;;) {
        const size_t colon = folders.find(':', from);
        const std::string dir = folders.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string path = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (runnable(path))
            return path;
        // A file found but not runnable says more than the folders without it.
        if (why != ENOENT && why != ENOTDIR && first == 0)
            first = why;
        if (colon == std::string::npos)
            break;
        from = colon + 1;
    }
    why = first ? first : ENOENT;
    return {};
}

} // namespace

int kxSpawnCommand(const std::string& command, const std::string& output, const std::string& input, pid_t& pid,
                   std::string& error)
{
    std::vector<std::string> args;
    if (!kxSplitCommand(command, args)) {
        error = "unterminated quote in the command";
        return -1;
    }
    if (args.empty())
        return 1;
    kxExpandCommandArgs(args, output, input);
    int why = 0;
    const std::string path = programPath(args[0], why);
    if (path.empty()) {
        error = "cannot start " + args[0] + ": " + std::strerror(why);
        return -1;
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The exec's failure comes back through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = "cannot start " + args[0] + ": " + std::strerror(errno);
        return -1;
    }
    pid = ::fork();
    if (pid == 0) {
        // The child of a process with other threads: nothing but system calls. The command
        // starts as any program does: every signal at its default action and none blocked
        // (the engine ignores SIGPIPE and SIGXFSZ for its own writes, a console program
        // blocks its stop signals, and the C library's own spawn leaves its two reserved
        // signals ignored). A kernel sigaction of zero bytes is the default action.
        const unsigned char defaultAction[64] = {};
        for (long sig = 1; sig <= 64; ++sig)
            if (sig != SIGKILL && sig != SIGSTOP)
                ::syscall(SYS_rt_sigaction, sig, defaultAction, nullptr, 8L);
        const unsigned char noSignals[8] = {};
        ::syscall(SYS_rt_sigprocmask, static_cast<long>(SIG_SETMASK), noSignals, nullptr, 8L);
        // A process group of its own, named by its id: a stop reaches the programs the
        // command starts too (a script's children), not the command alone.
        ::syscall(SYS_setpgid, 0L, 0L);
        ::syscall(SYS_execve, path.c_str(), argv.data(), environ);
        const int e = errno;
        ::syscall(SYS_write, static_cast<long>(report[1]), &e, sizeof e);
        ::syscall(SYS_exit_group, 127L);
    }
    const int forkError = errno;
    // Also from here, so that the group is there before the caller can signal it (whichever
    // of the two comes first makes it; the other's call changes nothing).
    if (pid > 0)
        ::setpgid(pid, pid);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        error = "cannot start " + args[0] + ": " + std::strerror(forkError);
        return -1;
    }
    int e = 0;
    ssize_t n;
    while ((n = ::read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof e)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = "cannot start " + args[0] + ": " + std::strerror(e);
        return -1;
    }
    return 0;
}

int kxWaitCommand(pid_t pid, bool reap, std::string& error)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (reap ? 0 : WNOWAIT)) != 0) {
        if (errno != EINTR) {
            error = std::string("waiting for the command failed: ") + std::strerror(errno);
            return -1;
        }
    }
    if (info.si_code == CLD_EXITED)
        return info.si_status;
    error = "the command ended by signal " + std::to_string(info.si_status);
    return -1;
}

int kxRunCommand(const std::string& command, const std::string& output, const std::string& input,
                 std::string* error)
{
    pid_t pid = 0;
    std::string err;
    int r = kxSpawnCommand(command, output, input, pid, err);
    if (r == 0)
        r = kxWaitCommand(pid, true, err);
    else if (r == 1)
        r = 0; // an empty command
    if (error && r != 0)
        *error = err;
    return r;
}
