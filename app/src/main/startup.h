#pragma once
// Start-up and teardown of kxhalvex.

#include <QString>

#include <sys/types.h>

#include "kxprompt.h"

// The whole program: application object, splash screen, engine start, presets, project,
// start-up style sheet, first-run setup, main window, event loop and teardown. The result
// is the process exit code: the event loop's result (when that is 0, the result of a job
// the command line named, see CommandLineResult), or -1 when no engine plug-in loads or
// an engine exception ends the start-up.
int halvexMain(int argc, char** argv);

// The text of a style sheet file, its lines (without line ends) joined by one blank;
// empty when the file cannot be opened.
QString readStyleSheet(const QString& path);

// readStyleSheet for a file that only `owner` (root by default) can change: the file must
// be a regular file (not a link) owned by `owner` and not writable by group or others,
// in a folder of the same kind. Anything else gives an empty text.
QString readTrustedStyleSheet(const QString& path, uid_t owner = 0);

// The start-up style sheet file set at build time.
QString startupStyleSheetPath();

// An unattended run: the command line names a job with both "transcode" and "quit", so
// nobody is there to answer. From the start on, no box, chooser or dialog is shown and
// nothing waits (KxPrompt::setUnattended): each gets its default answer (the first-run
// setup its choices, PAL) and is reported by reportUnattended. The main window makes no
// update check at start.
void beginUnattendedRun();

// What an unattended run reports of a box, chooser or dialog it did not show: the line
// written to standard error, also written to the user log (a critical box as an error,
// a warning or a question as a warning, the rest as information) and the debug log.
QString unattendedReport(const KxPrompt::Request& r, const KxPrompt::Answer& a);
void reportUnattended(const KxPrompt::Request& r, const KxPrompt::Answer& a);
