#pragma once
// The "-modules" listing: what the engine core loaded.

class QTextStream;

namespace KxCli {

// Display name of a module type ("Stream decoder", ..., "Unknown").
const char* moduleTypeName(int type);

// Writes the library folder, the plug-in and module counts and one block per plug-in.
void listModules(QTextStream& out);

} // namespace KxCli
