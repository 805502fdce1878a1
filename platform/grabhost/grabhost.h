#pragma once
// Internals of the GrabHost stand-in shared by its exports and its dialog.

#include "capturerun.h"

namespace grabhost {

// The library's own dialog (DisplayCaptureDialog 30); set by the part built with Qt.
using DialogFn = int (*)(KxCaptureSettings* block);
void setDialog(DialogFn fn);

} // namespace grabhost
