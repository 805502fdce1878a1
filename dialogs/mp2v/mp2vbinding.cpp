#include "mp2vbinding.h"

#include <QCoreApplication>

#include "kxdlg/dlgmessages.h"
#include "kxdlg/librarybinding.h"

namespace {

KxBinding g_encoder;
Mp2vDefaultsFn g_defaults = nullptr;
Mp2vCheckFn g_check = nullptr;

} // namespace

void unbindEncoderLibrary()
{
    kxUnbindLibrary(g_encoder);
    g_defaults = nullptr;
    g_check = nullptr;
}

int bindEncoderLibrary(void*)
{
    unbindEncoderLibrary();
    Mp2vDefaultsFn defaults = nullptr;
    Mp2vCheckFn check = nullptr;
    // All or nothing: a library without both entry points is unloaded again.
    if (kxBindLibrary(g_encoder, {"kx_enc_mp2v", "kx_mpgvout"},
                      {{"mpegOutVideoDefaults", reinterpret_cast<void**>(&defaults)},
                       {"mpegOutVideoChkSettings", reinterpret_cast<void**>(&check)}})) {
        g_defaults = defaults;
        g_check = check;
    }
    kxSetMessageTitle(mp2vMessageTitle());
    return 0;
}

Mp2vDefaultsFn mp2vDefaultsFunction()
{
    return g_defaults ? g_defaults : &builtinVideoDefaults;
}

Mp2vCheckFn mp2vCheckFunction()
{
    return g_check ? g_check : &builtinVideoChkSettings;
}

bool mp2vLibraryBound()
{
    return g_defaults && g_check;
}

QString mp2vMessageTitle()
{
    return QCoreApplication::translate("MPEG2VideoEncoderDlg", "Corvanta MPEG-1/2 Video Encoder");
}

const KxRunnerHooks& mp2vRunnerHooks()
{
    static const KxRunnerHooks hooks{&bindEncoderLibrary, &unbindEncoderLibrary, "kxmp2v_tr_", "kxmp2v_lang"};
    return hooks;
}
