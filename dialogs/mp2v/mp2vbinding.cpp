/*
 * Holds the encoder library's two entry points for a dialog run, and hands out built-in functions
 * while none are bound. The runner hooks carry bind and unbind, which share the globals below.
 */
#include "mp2vbinding.h"

#include <QCoreApplication>

#include "kxdlg/dlgmessages.h"
#include "kxdlg/librarybinding.h"
#include "kxdlg/pluginentry.h"
#include "mp2vplugin.h"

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
    // Clears the old pointers first, so a failed bind leaves null and the built-in pair takes
    // over.
    unbindEncoderLibrary();
    // Locals receive the addresses, and the globals change after success alone, so a half-found
    // pair is not used.
    Mp2vDefaultsFn defaults = nullptr;
    Mp2vCheckFn check = nullptr;
    // All or nothing: a library without both entry points is unloaded again.
    const KxPluginDescriptor& d = kMp2vDescriptor;
    std::vector<QString> names;
    for (const char* const* n = d.encoderLibraries; *n; ++n)
        names.push_back(QString::fromLatin1(*n));
    if (kxBindLibrary(g_encoder, names,
                      {{d.defaultsEntry, reinterpret_cast<void**>(&defaults)},
                       {d.checkEntry, reinterpret_cast<void**>(&check)}})) {
        g_defaults = defaults;
        g_check = check;
    }
    // Set on failure too, since the built-in check also shows messages.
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
    return kxDescriptorMessageTitle(kMp2vDescriptor);
}

const KxRunnerHooks& mp2vRunnerHooks()
{
    static const KxRunnerHooks hooks{&bindEncoderLibrary, &unbindEncoderLibrary,
                                     kMp2vDescriptor.translationPrefix, kMp2vDescriptor.localisationLibrary};
    return hooks;
}
