// A library the console tests preload into kxhalvex_cli: its start code runs among the
// libraries' own, before main. It says so on standard output ("start probe") and then
// holds the program there until a stop signal has come to it, so that a test can send the
// signal at exactly that moment: a program that has blocked the signal goes on with it
// pending, one that has not is ended by it.

#include <sched.h>
#include <signal.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void holdUntilAStopSignal()
{
    static const char kSaid[] = "start probe\n";
    if (::write(1, kSaid, sizeof kSaid - 1) != static_cast<ssize_t>(sizeof kSaid - 1))
        return;
    for (;;) {
        sigset_t pending;
        sigemptyset(&pending);
        if (::sigpending(&pending) == 0 && (sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
                                            sigismember(&pending, SIGHUP) == 1))
            return;
        ::sched_yield();
    }
}

} // namespace
