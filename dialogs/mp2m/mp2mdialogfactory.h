#pragma once
// The dialog of one run of the multiplexer plug-in.

class QDialog;
class QWidget;

// The run's dialog (MPEG2MuxerDlg) over the parameter set, an mp2m_param_set.
QDialog* makeMp2mDialog(void* paramSet, unsigned flags, QWidget* parent);
