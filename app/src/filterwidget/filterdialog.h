#pragma once
// How a filter panel opens the parameter dialog of its engine filter.
//
// The dialog (CustomFilterConfig) shows a frame of the bound file through the filter, so
// it embeds the preview's frame view, and the frame view reads the filter chain holder
// that owns the panels: the dialog therefore lives in a module above them all. It hands
// its runner to this module once at start-up (CustomFilterConfig::install()); a panel
// then runs it without knowing the dialog's class. GUI thread only.

class KxCodec;
class KxDecodePipe;
class QWidget;

namespace FilterDialog {

enum Result {
    Unsupported = -1, // the filter offers no usable parameter description: nothing shown
    Rejected = 0,     // shown and cancelled: the filter is as it was
    Accepted = 1,     // shown and confirmed: the filter holds the edited values
};

// Prepares the dialog for `filter` (not owned), runs it modally over `parent` and
// deletes it. `pipe` (may be null) is the decode pipe of the bound file, whose current
// video frame a video filter's dialog shows; `audio` nonzero for an audio filter.
using Runner = int (*)(KxCodec* filter, QWidget* parent, KxDecodePipe* pipe, int audio);

// Installs the runner (null removes it).
void setRunner(Runner runner);

// Runs the installed runner. Without one the broken set-up is reported as an assertion
// and the filter counts as offering no dialog (Unsupported).
int run(KxCodec* filter, QWidget* parent, KxDecodePipe* pipe, int audio);

} // namespace FilterDialog
