/*
 * Fills in the engine's start options for a console run and starts it, turning any non-zero result
 * into -1 with a message naming the plug-in folder.
 */
#include "enginestart.h"

#include "clitext.h"
#include "kxownfiles.h"
#include "kxplugcore/enginestart.h"
#include "kxplugcore/kxhelpers.h"

namespace KxCli {

int startEngine(const QString& pluginsFolder, QTextStream& err)
{
    KxEngineStartOptions options;
    options.settings.set("userSettingsDir", Any(".KXHalvex2"));
    options.debugOptions = true;
    options.pluginsFolder = toAny(pluginsFolder);
    // Passed as a function, so the path is built only when it is called.
    options.moduleSettingsFile = [] {
        return Any(KxFile::joinPath(KxFile::joinPath(KxFile::homeDir(), ".KXHalvex2"), "modulesettings.kms"));
    };
    options.programFiles = kxOwnFiles;
    if (kxStartEngine(options) != 0) {
        err << "No encoder plugins found. Can not load plugins from " << pluginsFolder << "\n";
        err.flush();
        return -1;
    }
    return 0;
}

} // namespace KxCli
