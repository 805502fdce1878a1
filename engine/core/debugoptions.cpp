/*
 * Collects debug switches from an ini file in the home directory, keeping just the keys that are
 * set there, so an empty dictionary means nothing was set.
 */
#include "kxplugcore/debugoptions.h"

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/kxini.h"

std::string kxDebugOptionsFile()
{
    return KxFile::joinPath(KxFile::homeDir(), "kxhvxint.ini");
}

AnyDict kxReadDebugOptions()
{
    AnyDict options;
    KxIniParser ini;
    ini.load(kxDebugOptionsFile(), nullptr);
    if (ini.nrSections() == 0)
        return options;
    for (const char* key : {"ft_5657", "ft_5658", "log_progress"}) {
        // The default -1 marks a missing key, so a key written as -1 counts as unset.
        const int v = ini.getInt32Value("debug", key, -1);
        if (v != -1)
            options.set(key, Any(v));
    }
    const Any logfile = ini.getValue("debug", "logfile");
    if (logfile.isValid())
        options.set("logfile", logfile);
    return options;
}
