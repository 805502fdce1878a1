/*
 * Wraps the untyped set in a new dialog; the cast is unchecked.
 */
#include "mp2mdialogfactory.h"

#include "mpeg2muxerdlg.h"

QDialog* makeMp2mDialog(void* paramSet, unsigned flags, QWidget* parent)
{
    return new MPEG2MuxerDlg(static_cast<mp2m_param_set*>(paramSet), flags, parent);
}
