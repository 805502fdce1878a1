#pragma once
// The dialog of one run of the multiplexer plug-in.

class QDialog;
class QWidget;

// The run's dialog over the parameter set (an mp2m_param_set), or null when no window
// can be made; the run then ends as closed and nothing is written.
QDialog* makeMp2mDialog(void* paramSet, unsigned flags, QWidget* parent);
