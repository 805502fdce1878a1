#include "pcmencoderdlg.h"

#include <QCoreApplication>
#include <QStringList>

#include "basicpage.h"
#include "kxdlg/dlgmessages.h"
#include "pcmdialogfactory.h"
#include "pcmstate.h"
#include "ui_ipcmencoderdlg.h"

namespace {

KxEncoderWindowSpec pcmWindowSpec()
{
    return KxEncoderWindowSpec{
        "dlg_pcm",
        "presetButton",
        kPcmDescriptor.textContext,
        kPcmDescriptor.windowTitle,
        kPcmDescriptor.messageTitle,
        kPcmDescriptor.settingsSize,
        kPcmDescriptor.paramSetSize,
        KxFieldTable{nullptr, 0},
        QStringList{QStringLiteral("cfg"), QStringLiteral("ini"), QStringLiteral("m2p"), QStringLiteral("m2t"),
                    QStringLiteral("m4p"), QStringLiteral("mp2"), QStringLiteral("mp4"),
                    QStringLiteral("mpeg"), QStringLiteral("mpg"), QStringLiteral("mxf"), QStringLiteral("trp"),
                    QStringLiteral("ts"), QStringLiteral("ifo")},
        QT_TRANSLATE_NOOP("PCMEncoderDlg", "Config Files (*.cfg *.ini);;MPEG Files (*.m2p *.m2t *.m4p *.mp2 "
                                           "*.mp4 *.mpeg *.mpg *.mxf *.trp *.ts *.ifo)"),
    };
}

} // namespace

PCMEncoderDlg::PCMEncoderDlg(pcm_param_set* set, unsigned flags, QWidget* parent)
    : KxAudioEncoderDialog(pcmWindowSpec(), true, parent)
    , ui(std::make_unique<Ui::IPCMEncoderDlg>())
{
    pcmInitResources();
    ui->setupUi(this);
    build(set, flags);
}

PCMEncoderDlg::~PCMEncoderDlg()
{
    pcmCleanupResources();
}

BasicPage* PCMEncoderDlg::pcmBasicPage() const
{
    return static_cast<BasicPage*>(basicPage());
}

ConfigState PCMEncoderDlg::wholeState()
{
    return pcmStateOf(set(), videoTypes(), flags());
}

void PCMEncoderDlg::applyToSet(const ConfigState& state)
{
    pcmApplyState(set(), state, videoTypes(), pcmDefaultsFunction());
}

KxConfigPage* PCMEncoderDlg::makeBasicPage()
{
    return new BasicPage(this);
}

int PCMEncoderDlg::runCheck()
{
    pcm_param_set& s = set();
    return pcmCheckFunction()(&get_rc, &s.settings, s.audio_type, s.sample_rate, 0, 0);
}

int PCMEncoderDlg::loadParamSet(void* paramSet, const char* path)
{
    return ::loadParamSet(static_cast<pcm_param_set*>(paramSet), path);
}

int PCMEncoderDlg::saveParamSet(void* paramSet, const char* path)
{
    return saveConfigFile(static_cast<pcm_param_set*>(paramSet), path);
}

#include "moc_pcmencoderdlg.cpp"
