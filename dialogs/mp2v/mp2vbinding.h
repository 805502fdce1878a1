#pragma once
// The MPEG-1/2 encoder library around each dialog run: its defaults and settings check,
// or the built-in pair when the library is missing or lacks either function. Bound
// state is process-wide; one run at a time, in the GUI thread.

#include <QString>

#include "kxdlg/modalrunner.h"
#include "mp2vcheck.h"
#include "mp2vdefaults.h"

// Binds "kx_enc_mp2v", else "kx_mpgvout" (from the program folder; the parameter set is
// not read), for mpegOutVideoDefaults and mpegOutVideoChkSettings; without both, the
// built-in pair.
// Also installs the message-box title. Always 0.
int bindEncoderLibrary(void* paramSet = nullptr);
// Unloads the library and forgets its entry points; harmless when nothing is bound.
void unbindEncoderLibrary();

// The bound pair; the built-in pair while nothing is bound.
Mp2vDefaultsFn mp2vDefaultsFunction();
Mp2vCheckFn mp2vCheckFunction();
// Whether the bound pair is a library's (false: built-in).
bool mp2vLibraryBound();

// tr("Corvanta MPEG-1/2 Video Encoder"): the title of the check's message boxes.
QString mp2vMessageTitle();

// The run hooks of the plug-in's show function: bind, unbind, the translation prefix
// "kxmp2v_tr_" and the localisation library "kxmp2v_lang".
const KxRunnerHooks& mp2vRunnerHooks();
