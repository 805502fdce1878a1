#pragma once
// Text conversions between Qt strings and engine values for the console transcoder.

#include <QString>

#include "kxplugcore/any.h"

namespace KxCli {

// The application's conversions: a text of code units up to 127 only becomes a narrow
// value, any other a wide one (both end at a NUL); narrow values are read in the local
// 8-bit encoding, wide ones up to a NUL, other kinds give "N/A".
Any toAny(const QString& text);

QString toQString(const Any& value);
// A value "true as a boolean": a non-empty text or a non-zero number.
bool isTrue(const Any& value);
// The text of a value: texts as they are, other kinds in the engine's text form.
QString valueText(const Any& value);

} // namespace KxCli
