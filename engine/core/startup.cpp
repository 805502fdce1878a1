// Start and end of the engine core, and the start every program makes of it (enginestart.h).

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kxplugcore/debugoptions.h"
#include "kxplugcore/enginestart.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/xmlparser.h"

namespace {

// Brings the engine core up and down and loads a program's plug-ins. kxStartEngine merges the
// debug options into the settings and calls init_wrapper, which stores them in the one shared
// StartState, sets up logging and creates the registry. It then applies debug options, scans the
// plug-in folder and, if that added plug-ins, sets module overrides and registers the program's
// own files. cleanup_wrapper just clears the started flag, so a later init_wrapper counts as a
// first start again.
struct StartState {
    std::mutex lock;
    AnyDict settings;
    bool started = false;
};

StartState& startState()
{
    // The object is not deleted, so no static destructor can end the mutex or the settings while
    // other exit code still uses them.
    static StartState* const s = new StartState(); // lives until the process ends
    return *s;
}

} // namespace

void kxRouteFFmpegLog(); // avlog.cpp

// May be called repeatedly: a later call replaces the stored settings (null empties them), while
// the steps under `first` wait for a cleanup_wrapper in between.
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
        // Test and set happen under one lock, so of two threads starting at once exactly one sees
        // `first` as true.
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

// ---- the programs' start ------------------------------------------------------------------

int kxStartEngine(const KxEngineStartOptions& options, KxEngineStarted* started)
{
    AnyDict settings = options.settings;
    AnyDict debug;
    if (options.debugOptions) {
        debug = kxReadDebugOptions();
        // Must happen before init_wrapper, which opens the log named in the settings; the debug
        // options win over the program's own "logfile".
        if (const Any* lf = debug.find("logfile"))
            settings.set("logfile", *lf);
    }
    init_wrapper(&settings);

    KxRegistry* reg = kx_registry();
    if (options.debugOptions)
        kxApplyDebugOptions(reg, debug);

    KxEngineStarted counts;
    // Counts are taken before the scan, so the core's built-in modules are not reported as added:
    // 40 before and 52 after give 12.
    counts.modulesBefore = reg->nrModules(0);
    const int pluginsBefore = reg->nrPlugins();
    if (options.pluginsFolder.isText())
        reg->scanFolder(options.pluginsFolder);
    counts.pluginsAdded = reg->nrPlugins() - pluginsBefore;
    counts.modulesAdded = reg->nrModules(0) - counts.modulesBefore;
    if (started)
        *started = counts;
    // `started` is already filled here, so the caller can read the counts on failure too; the core
    // itself stays started.
    if (counts.pluginsAdded <= 0)
        return -1;

    std::vector<std::string> own{kxDebugOptionsFile()};
    if (options.moduleSettingsFile) {
        const Any file = options.moduleSettingsFile();
        AnyDict overrides;
        kxReadModuleOverrides(file, overrides);
        reg->setModuleOverrides(overrides);
        own.push_back(textOf(file));
    }
    if (options.programFiles)
        for (std::string& f : options.programFiles())
            own.push_back(std::move(f));
    KxOutputFiles::addProgramFiles(own);
    return 0;
}

void kxApplyDebugOptions(KxRegistry* registry, const AnyDict& options)
{
    for (const char* key : {"ft_5657", "ft_5658"}) {
        const Any* v = options.find(key);
        registry->setDbgOption(key, v ? *v : Any(1));
    }
    if (options.isSet("log_progress"))
        registry->setDbgOption("log_progress", Any(1));
}

int kxReadModuleOverrides(const Any& path, AnyDict& overrides)
{
    Any root, version;
    try {
        if (XmlParser::restoreDict(path, overrides, root, version) == 0 && root == "ModuleSettings")
            return 0;
    } catch (const KxFileException&) {
    }
    // restoreDict may have filled the dictionary before the root name was found wrong;
    // kxStartEngine ignores the result and relies on it being empty then.
    overrides.clear();
    return -1;
}
