#pragma once
// Text conversions between Qt strings and engine values for the console transcoder.

#include <QByteArray>
#include <QString>

#include "kxplugcore/any.h"

namespace KxCli {

// The application's conversions: a text of code units up to 127 only becomes a narrow
// value, any other a wide one (both end at a NUL); narrow values are read in the local
// 8-bit encoding, wide ones up to a NUL, other kinds give "N/A". A narrow value that is not
// UTF-8 (a file name's own bytes) reads with each stray byte shown as "\xnn".
Any toAny(const QString& text);

QString toQString(const Any& value);

// File names travel as the bytes the user gave, whatever the locale says. A command-line
// argument becomes text with each byte that is not part of valid UTF-8 held as the lone
// surrogate U+DC00 + byte, so that nameBytes() gives back exactly the bytes of argv.
QString argumentText(const char* bytes);
QByteArray nameBytes(const QString& text);
// A file name as an engine value: toAny() when its bytes are UTF-8, else a narrow value of
// the bytes themselves (a wide value cannot hold them).
Any fileAny(const QString& text);
// A name for messages: stray bytes shown as "\xnn".
QString displayName(const QString& text);
// A message of the engine, which names files by their bytes, as text: each byte that is no
// part of UTF-8 shown as "\xnn" (kxutf::shownBytes), as in the logs. Every message the
// console writes from the engine's texts goes through here.
QString messageText(const std::string& bytes);
// A value "true as a boolean": a non-empty text or a non-zero number.
bool isTrue(const Any& value);
// The text of a value: texts as they are, other kinds in the engine's text form.
QString valueText(const Any& value);

} // namespace KxCli
