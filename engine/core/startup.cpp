// Start and end of the engine core.

#include <mutex>

#include "kxplugcore/log.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/registry.h"

namespace {

struct StartState {
    std::mutex lock;
    AnyDict settings;
    bool started = false;
};

StartState& startState()
{
    static StartState* const s = new StartState(); // lives until the process ends
    return *s;
}

} // namespace

void kxRouteFFmpegLog(); // avlog.cpp

int init_wrapper(const AnyDict* settings)
{
    StartState& s = startState();
    std::string logfile;
    bool first;
    {
        std::lock_guard<std::mutex> l(s.lock);
        s.settings = settings ? *settings : AnyDict();
        const Any& lf = s.settings.get("logfile");
        if (lf.isText())
            logfile = lf.asString();
        first = !s.started;
        s.started = true;
    }
    if (first)
        KxOutputStage::guardProcess();
    if (!logfile.empty() && kx_dbg()->file() != logfile)
        kx_dbg()->setFile(logfile);
    kxRouteFFmpegLog();
    // Creates the registry with the core's own plug-in.
    kx_registry();
    if (first)
        kx_dbg()->log(KX_DBG_PROGRESS, "Engine core started");
    return 0;
}

void cleanup_wrapper()
{
    StartState& s = startState();
    bool wasStarted;
    {
        std::lock_guard<std::mutex> l(s.lock);
        wasStarted = s.started;
        s.started = false;
    }
    // Plug-ins and their objects stay loaded: objects handed out may still be alive.
    if (wasStarted)
        kx_dbg()->log(KX_DBG_PROGRESS, "Engine core stopped");
}

const AnyDict* kx_init_settings()
{
    return &startState().settings;
}
