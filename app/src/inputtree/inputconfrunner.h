#pragma once
// The entry of the input format corrector, as the input tree calls it for an overridable
// stream property. Until the corrector dialog exists every call answers "cancelled":
// nothing is changed. A runner installed with setInputConfRunner (the corrector, or a
// test) answers instead.

#include <functional>

class InputStream;
class QWidget;

// True when the user confirmed and the corrected value was set on the stream's pipe.
bool runInputConf(const char* paramName, InputStream* stream, QWidget* parent);

using InputConfRunner = std::function<bool(const char* paramName, InputStream* stream, QWidget* parent)>;
// Installs the runner (null restores the cancelling default); returns the previous one.
InputConfRunner setInputConfRunner(InputConfRunner runner);
