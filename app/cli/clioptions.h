#pragma once
// Command line of the console transcoder: the argument dictionary and the usage text.

#include <QString>
#include <QStringList>

#include "kxplugcore/any.h"

class QTextStream;

namespace KxCli {

// Builds the argument dictionary from the program's arguments (argument 0 is the program
// path). Exactly one of "help", "modules", "batch", "project", "user", "listUser" is set,
// or none. Errors about the first argument go to `err`.
AnyDict parseArguments(const QStringList& args, QTextStream& err);

// The usage text with the program name (argument 0 without its folder).
QString usageText(const QString& argument0);

} // namespace KxCli
