/*
 * Sets up the PCM window from its spec, form and parameter set, and keeps the Qt resources
 * registered for its lifetime.
 */
#include "pcmencoderdlg.h"

#include <QtGlobal>

namespace {

const char kPcmLoadFilter[] =
    QT_TRANSLATE_NOOP("PCMEncoderDlg", "Config Files (*.cfg *.ini);;MPEG Files (*.m2p *.m2t *.m4p *.mp2 "
                                       "*.mp4 *.mpeg *.mpg *.mxf *.trp *.ts *.ifo)");

} // namespace

PCMEncoderDlg::PCMEncoderDlg(pcm_param_set* set, unsigned flags, QWidget* parent)
    : KxAudioEncoderDialogOf(kxAudioWindowSpec(kPcmDescriptor, "dlg_pcm", PcmParts::streamSuffixes, kPcmLoadFilter, "pcm"),
                             true, parent)
{
    // Registered before setupUi, so that icons are available while the widgets are built.
    Q_INIT_RESOURCE(pcm);
    ui->setupUi(this);
    build(set, flags);
}

PCMEncoderDlg::~PCMEncoderDlg()
{
    Q_CLEANUP_RESOURCE(pcm);
}

#include "moc_pcmencoderdlg.cpp"
