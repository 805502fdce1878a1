#include "clirun.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <pthread.h>

#include "clitranscoder.h"

namespace KxCli {

namespace {

// What the signal thread does with a stop signal, under `lock`.
struct StopState {
    std::mutex lock;
    std::function<void()> handler;
    bool expecting = false; // a run is starting or going
    bool kept = false;      // a signal came while no handler was set
    bool stopping = false;  // the handler has been called
};

StopState& state()
{
    static StopState s;
    return s;
}

void line(const char* prefix, const QString& text)
{
    std::lock_guard<std::mutex> l(outputLock());
    std::fprintf(stderr, "%s%s\n", prefix, text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

void blockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            StopState& s = state();
            std::lock_guard<std::mutex> l(s.lock);
            if (!s.handler && !s.expecting)
                std::_Exit(kExitStopped); // nothing is being written
            if (!s.handler) {
                s.kept = true;
                continue;
            }
            if (s.stopping)
                continue;
            s.stopping = true;
            s.handler();
        }
    }).detach();
}

void expectRun()
{
    StopState& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    // A signal sent before this point that the signal thread has not taken yet still ends
    // the program before the run starts.
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 &&
        (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1))
        std::_Exit(kExitStopped);
    s.expecting = true;
}

void setStopHandler(std::function<void()> h)
{
    StopState& s = state();
    std::lock_guard<std::mutex> l(s.lock);
    s.handler = std::move(h);
    if (!s.handler) {
        s.expecting = false;
        if (s.kept && !s.stopping)
            std::_Exit(kExitStopped);
        return;
    }
    if (s.kept && !s.stopping) {
        s.stopping = true;
        s.handler();
    }
}

void errorLine(const QString& text)
{
    line("Error: ", text);
}

void warningLine(const QString& text)
{
    line("Warning: ", text);
}

} // namespace KxCli
