/*
 * Assembles the MPEG audio window from the framework's audio dialog, this plug-in's descriptor and
 * its load filter, and keeps the pictures registered for the dialog's lifetime.
 */
#include "mpaencoderdlg.h"

#include <QtGlobal>

namespace {

const char kMpaLoadFilter[] =
    QT_TRANSLATE_NOOP("MPAEncoderDlg", "Config Files (*.cfg *.ini);;MPEG Files (*.m2p *.m2t *.m4p *.mp2 "
                                       "*.mp4 *.mpa *.mpeg *.mpg *.mxf *.trp *.ts *.ifo)");

} // namespace

MPAEncoderDlg::MPAEncoderDlg(mpa_param_set* set, unsigned flags, QWidget* parent)
    : KxAudioEncoderDialogOf(kxAudioWindowSpec(kMpaDescriptor, "dlg_mpa", MpaParts::streamSuffixes, kMpaLoadFilter, "mpa"),
                             false, parent)
{
    // Registered before the form and pages are created, since these may load pictures by resource
    // path.
    Q_INIT_RESOURCE(mpa);
    ui->setupUi(this);
    build(set, flags);
}

MPAEncoderDlg::~MPAEncoderDlg()
{
    Q_CLEANUP_RESOURCE(mpa);
}

#include "moc_mpaencoderdlg.cpp"
