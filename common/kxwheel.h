#pragma once
// The mouse wheel over the value controls. A combo box, a spin box or a slider (a dial
// among them) changes its value by the wheel only while it has the keyboard focus; turned
// over one that has not, the wheel goes on to what holds it, so a page in a scroll area
// scrolls past its fields instead of changing the one the pointer happens to cross. Nor
// does the wheel give such a control the focus (a click or the Tab key does). Scroll bars,
// and every other widget, keep the wheel as Qt gives it.
//
// One filter on the application object does this for every window of the process: the
// GUI program's pages and panels, its preferences, and the settings dialogs of the
// plug-ins, whichever program hosts them. It is installed as soon as a QApplication
// exists in a process that has loaded this library (a second application object made
// later gets its own), and goes with the application object. A control that the wheel
// moves by design, without being a setting (the preview's seek slider), carries the
// property KxWheel::FreeProperty set to true.

#include "kxcommon.h"

namespace KxWheel {

// The property that leaves a control the wheel without the focus.
inline constexpr const char* FreeProperty = "kxFreeWheel";

// Installs the filter on the running QApplication, once per application object; true when
// it is in place (false without a QApplication). The library calls it itself.
KXCOMMON_API bool install();

// Whether the filter is on the running application object.
KXCOMMON_API bool installed();

} // namespace KxWheel
