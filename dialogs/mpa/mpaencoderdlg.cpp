#include "mpaencoderdlg.h"

#include <QCoreApplication>
#include <QStringList>

#include "basicpage.h"
#include "kxdlg/dlgmessages.h"
#include "mpadialogfactory.h"
#include "mpastate.h"
#include "ui_impaencoderdlg.h"

namespace {

KxEncoderWindowSpec mpaWindowSpec()
{
    return KxEncoderWindowSpec{
        "dlg_mpa",
        "presetButton",
        kMpaDescriptor.textContext,
        kMpaDescriptor.windowTitle,
        kMpaDescriptor.messageTitle,
        kMpaDescriptor.settingsSize,
        kMpaDescriptor.paramSetSize,
        KxFieldTable{nullptr, 0},
        QStringList{QStringLiteral("cfg"), QStringLiteral("ini"), QStringLiteral("m2p"), QStringLiteral("m2t"),
                    QStringLiteral("m4p"), QStringLiteral("mp2"), QStringLiteral("mp4"), QStringLiteral("mpa"),
                    QStringLiteral("mpeg"), QStringLiteral("mpg"), QStringLiteral("mxf"), QStringLiteral("trp"),
                    QStringLiteral("ts"), QStringLiteral("ifo")},
        QT_TRANSLATE_NOOP("MPAEncoderDlg", "Config Files (*.cfg *.ini);;MPEG Files (*.m2p *.m2t *.m4p *.mp2 "
                                           "*.mp4 *.mpa *.mpeg *.mpg *.mxf *.trp *.ts *.ifo)"),
    };
}

} // namespace

MPAEncoderDlg::MPAEncoderDlg(mpa_param_set* set, unsigned flags, QWidget* parent)
    : KxAudioEncoderDialog(mpaWindowSpec(), false, parent)
    , ui(std::make_unique<Ui::IMPAEncoderDlg>())
{
    mpaInitResources();
    ui->setupUi(this);
    build(set, flags);
}

MPAEncoderDlg::~MPAEncoderDlg()
{
    mpaCleanupResources();
}

BasicPage* MPAEncoderDlg::mpaBasicPage() const
{
    return static_cast<BasicPage*>(basicPage());
}

ConfigState MPAEncoderDlg::wholeState()
{
    return mpaStateOf(set(), videoTypes(), flags());
}

void MPAEncoderDlg::applyToSet(const ConfigState& state)
{
    mpaApplyState(set(), state, videoTypes(), mpaDefaultsFunction());
}

KxConfigPage* MPAEncoderDlg::makeBasicPage()
{
    return new BasicPage(this);
}

int MPAEncoderDlg::runCheck()
{
    mpa_param_set& s = set();
    return mpaCheckFunction()(&get_rc, &s.settings, s.audio_type, s.sample_rate, 0, 0);
}

int MPAEncoderDlg::loadParamSet(void* paramSet, const char* path)
{
    return ::loadParamSet(static_cast<mpa_param_set*>(paramSet), path);
}

int MPAEncoderDlg::saveParamSet(void* paramSet, const char* path)
{
    return saveConfigFile(static_cast<mpa_param_set*>(paramSet), path);
}

#include "moc_mpaencoderdlg.cpp"
