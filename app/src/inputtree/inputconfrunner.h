#pragma once
// The entry of the input format corrector, as the input tree calls it for an overridable
// stream property: the corrector dialog runs modally for the parameter and, when the user
// confirms, its value is set on the stream's decode pipe. A runner installed with
// setInputConfRunner (a test) answers instead of the dialog.

#include <functional>

class InputStream;
class QWidget;

// True when the user confirmed and the corrected value was set on the stream's pipe.
bool runInputConf(const char* paramName, InputStream* stream, QWidget* parent);

using InputConfRunner = std::function<bool(const char* paramName, InputStream* stream, QWidget* parent)>;
// Installs the runner (null restores the corrector dialog); returns the previous one.
InputConfRunner setInputConfRunner(InputConfRunner runner);
