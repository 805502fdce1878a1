// The post-process command: split like a shell would quote it, never run through one.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "kxplugcore/transcoder.h"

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

int kxRunCommand(const std::string& command, const std::string& output, const std::string& input,
                 std::string* error)
{
    std::vector<std::string> args;
    if (!kxSplitCommand(command, args)) {
        if (error)
            *error = "unterminated quote in the command";
        return -1;
    }
    if (args.empty())
        return 0;
    kxExpandCommandArgs(args, output, input);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (r != 0) {
        if (error)
            *error = "cannot start " + args[0] + ": " + std::strerror(r);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (error)
                *error = std::string("waiting for the command failed: ") + std::strerror(errno);
            return -1;
        }
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (error)
        *error = "the command ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
}
