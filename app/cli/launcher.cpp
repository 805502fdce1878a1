// kxhalvex_cli: takes the stop signals, then loads the program proper (main.cpp, the module
// libkxhalvex_cli_main.so beside it) and runs it. The program proper needs Qt, the engine
// and FFmpeg's libraries, whose loading is most of the start-up: loaded only once the
// signals are taken, a SIGINT, SIGTERM or SIGHUP that comes meanwhile waits for the program,
// which then ends with 2 before anything is written (clirun.h). This program needs the C
// library alone, so only the system's loading of that comes before.

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

// The first code of the program, before any library's own start code: a bare system call,
// as nothing of the C library or a sanitizer is ready yet.
void blockStopSignals(int, char**, char**)
{
    const unsigned long mask = (1UL << (SIGINT - 1)) | (1UL << (SIGTERM - 1)) | (1UL << (SIGHUP - 1));
    ::syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, nullptr, sizeof mask);
}

__attribute__((section(".preinit_array"), used)) void (*const kBlockFirst)(int, char**, char**) = blockStopSignals;

constexpr int kNotStarted = 255;

} // namespace

int main(int argc, char** argv)
{
    // Found as the program's other libraries are: beside it (its run path), or where
    // LD_LIBRARY_PATH says.
    const char* const module = "libkxhalvex_cli_main.so";
    void* program = ::dlopen(module, RTLD_NOW | RTLD_GLOBAL);
    if (!program) {
        std::fprintf(stderr, "Error: cannot load %s\n", ::dlerror());
        return kNotStarted;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(::dlsym(program, "kxCliMain"));
    if (!entry) {
        std::fprintf(stderr, "Error: %s has no entry kxCliMain\n", module);
        return kNotStarted;
    }
    return entry(argc, argv);
}
