#pragma once
// Writing the engine registry's module overrides to the per-user file "modulesettings.kms".

class QWidget;

// Stores the registry's current module overrides. A file already there that cannot be
// read (damaged, or not a module settings file) is first renamed aside to a free name
// beside it and the user is told where it went, so nothing of it is lost; when it cannot
// be moved aside nothing is written. A failed write is told to the user as well (the
// overrides stay in effect in the engine until the program ends). 0 = stored.
int storeModuleOverrides(QWidget* parent);
