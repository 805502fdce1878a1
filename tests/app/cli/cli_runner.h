#pragma once
// Runs kxhalvex_cli as a child process with its own HOME and captures both streams.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"

extern char** environ;

namespace clitest {

// The program under test.
inline const std::string kCli = std::string(KX_TEST_BIN_DIR) + "/kxhalvex_cli";

// The HOME of the runs, made once for the test program.
inline const std::string& home()
{
    static const std::string h = [] {
        const std::string p = kxfix::path("home");
        std::filesystem::create_directories(p);
        return p;
    }();
    return h;
}

// HOME and the XDG folders of a run, below `home()`.
inline std::map<std::string, std::string> cliEnv()
{
    return {{"HOME", home()},
            {"XDG_CONFIG_HOME", home() + "/.config"},
            {"XDG_DATA_HOME", home() + "/.local/share"},
            {"XDG_CACHE_HOME", home() + "/.cache"}};
}

struct Result {
    int exitCode = -1000; // the shell's view: 0..255, or -1000 when not started
    std::string out;
    std::string err;
};

// This process's environment as "KEY=value" texts, with `env` entries replacing (or, with
// an empty value, removing) variables.
inline std::vector<std::string> environmentWith(const std::map<std::string, std::string>& env)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string kv(*e);
        const size_t eq = kv.find('=');
        if (eq != std::string::npos)
            vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v.empty())
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : vars)
        out.push_back(k + "=" + v);
    return out;
}

// Runs `program` with `args`; `env` entries replace (or, with an empty value, remove)
// variables of this process's environment. A program still running after `timeoutSec`
// is killed (exit code -1000 - SIGKILL). `watch`, when given, sees the child's id and its
// standard output so far each time more arrives (to send it a signal at the right moment);
// `started`, when given, sees the child's id once it has been started.
inline Result runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& cwd = {},
                         int timeoutSec = 120,
                         const std::function<void(pid_t, const std::string&)>& watch = {},
                         const std::function<void(pid_t)>& started = {})
{
    Result r;
    std::vector<std::string> envStrings = environmentWith(env);
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }
    if (started)
        started(pid);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        const int ready = left > 0 ? poll(fds, 2, static_cast<int>(left)) : 0;
        if (ready == 0) {
            kill(pid, SIGKILL);
            break;
        }
        if (ready < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
                if (i == 0 && watch)
                    watch(pid, r.out);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
    return r;
}

// Waits until the main thread of process `pid` blocks every signal of `mask` (bit n-1 for
// signal n), as /proc shows it; false when the process ended first.
inline bool waitForBlockedSignals(pid_t pid, unsigned long long mask)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        FILE* f = std::fopen(status.c_str(), "r");
        if (!f)
            return false;
        char line[256];
        unsigned long long blocked = 0;
        bool zombie = false;
        while (std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, "SigBlk:", 7) == 0)
                blocked = std::strtoull(line + 7, nullptr, 16);
            if (std::strncmp(line, "State:", 6) == 0 && std::strchr(line, 'Z'))
                zombie = true;
        }
        std::fclose(f);
        if (zombie)
            return false;
        if ((blocked & mask) == mask)
            return true;
        sched_yield();
    }
}

} // namespace clitest
