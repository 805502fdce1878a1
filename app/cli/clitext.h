#pragma once
// Text conversions between Qt strings and engine values for the console transcoder.

#include <QString>

#include "kxplugcore/any.h"

namespace KxCli {

// The application core's conversions (qStringToAny, anyToQString).
Any toAny(const QString& text);

QString toQString(const Any& value);
// A value "true as a boolean": a non-empty text or a non-zero number.
bool isTrue(const Any& value);
// The text of a value: texts as they are, other kinds in the engine's text form.
QString valueText(const Any& value);

}  // namespace KxCli
