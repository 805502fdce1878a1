#pragma once
// The engine's start for a console run.
//
// A console run needs the engine as the window's program starts it, and nothing of the
// window's program: no window system, no sound, no settings store. What it does, in order:
// the debug options of "kxhvxint.ini" in the home folder (log file, engine switches), the
// engine core, the scan of the plug-in folder, and the module overrides the user stored
// (".KXHalvex2/modulesettings.kms"). The acceleration-kit folders and the colour
// calibration of the preview are the window program's business and are left to it.

#include <QString>
#include <QTextStream>

namespace KxCli {

// Starts the engine with the plug-ins of `pluginsFolder`. 0, or -1 when the folder gave no
// plug-in (said on `err`).
int startEngine(const QString& pluginsFolder, QTextStream& err);

} // namespace KxCli
