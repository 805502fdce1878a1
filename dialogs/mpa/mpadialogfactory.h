#pragma once
// The dialog of one run of the plug-in, and the plug-in's pictures and skins under
// ":/dlg_mpa/", registered while a dialog exists.

class QDialog;
class QWidget;

// The run's dialog over the parameter set, or null when no window can be made; the run
// then ends as closed and nothing is written.
QDialog* makeMpaDialog(void* paramSet, unsigned flags, QWidget* parent);

void mpaInitResources();
void mpaCleanupResources();
