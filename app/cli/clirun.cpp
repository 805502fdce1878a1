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

std::mutex& handlerLock()
{
    static std::mutex lock;
    return lock;
}

std::function<void()>& handler()
{
    static std::function<void()> h;
    return h;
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
        bool stopping = false;
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0)
                continue;
            std::lock_guard<std::mutex> l(handlerLock());
            if (!handler())
                std::_Exit(128 + sig); // nothing is being written
            if (stopping)
                continue;
            stopping = true;
            handler()();
        }
    }).detach();
}

void setStopHandler(std::function<void()> h)
{
    std::lock_guard<std::mutex> l(handlerLock());
    handler() = std::move(h);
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
