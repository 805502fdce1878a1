#include "enginestart.h"

#include "clitext.h"
#include "kxplugcore/debugoptions.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/xmlparser.h"

namespace KxCli {

namespace {

// Both feature switches are on unless the debug options say otherwise.
void applyDebugOptions(KxRegistry* reg, const AnyDict& options)
{
    for (const char* key : {"ft_5657", "ft_5658"}) {
        const Any* v = options.find(key);
        reg->setDbgOption(key, v ? *v : Any(1));
    }
    if (options.isSet("log_progress"))
        reg->setDbgOption("log_progress", Any(1));
}

// The user's module overrides; none when the file is missing or is not a module settings
// file.
AnyDict moduleOverrides()
{
    const std::string path = KxFile::joinPath(KxFile::joinPath(KxFile::homeDir(), ".KXHalvex2"),
                                              "modulesettings.kms");
    AnyDict overrides;
    Any root, version;
    try {
        if (XmlParser::restoreDict(Any(path), overrides, root, version) == 0 && root == "ModuleSettings")
            return overrides;
    } catch (const KxFileException&) {
    }
    return AnyDict();
}

} // namespace

int startEngine(const QString& pluginsFolder, QTextStream& err)
{
    const AnyDict debug = kxReadDebugOptions();
    AnyDict start;
    start.set("userSettingsDir", Any(".KXHalvex2"));
    if (const Any* lf = debug.find("logfile"))
        start.set("logfile", *lf);
    init_wrapper(&start);

    KxRegistry* reg = kx_registry();
    applyDebugOptions(reg, debug);
    const int before = reg->nrPlugins();
    reg->scanFolder(toAny(pluginsFolder));
    if (reg->nrPlugins() <= before) {
        err << "No encoder plugins found. Can not load plugins from " << pluginsFolder << "\n";
        err.flush();
        return -1;
    }
    reg->setModuleOverrides(moduleOverrides());
    return 0;
}

} // namespace KxCli
