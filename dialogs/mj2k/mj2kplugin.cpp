#include "mj2kplugin.h"

#include <QApplication>

#include <cstring>
#include <memory>

#include "kxblocks/j2k_v_settings.h"
#include "kxmj2encsettingsdlg.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"

void (*kxMj2kStandaloneHook)(KXMJ2EncSettingsDlg* dialog) = nullptr;

namespace {

int runStandalone(void* block, int profile, int reserved, unsigned flags)
{
    // A program without a Qt application of its own: one for the time of the dialog.
    static char name[] = "kxmj2k_dlg";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    QApplication app(argc, argv);
    auto dialog = std::make_unique<KXMJ2EncSettingsDlg>(block, profile, reserved, flags);
    dialog->show();
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    if (kxMj2kStandaloneHook)
        kxMj2kStandaloneHook(dialog.get());
    app.exec();
    const int rc = dialog->resultCode();
    if (rc == MJ2K_DLG_ACCEPTED)
        std::memcpy(block, &dialog->settings(), J2K_V_SETTINGS_SIZE);
    return rc;
}

} // namespace

int showMj2kDialog(void* block, int profile, int reserved, unsigned flags, QApplication* app)
{
    if (!block)
        return MJ2K_DLG_CANCELLED;
    if (!(flags & MJ2K_DLG_MODAL)) {
        app = qobject_cast<QApplication*>(QCoreApplication::instance());
        // A second application object in one process is not allowed: use the running one.
        if (!app) {
            if (QCoreApplication::instance())
                return MJ2K_DLG_NO_APPLICATION;
            return runStandalone(block, profile, reserved, flags);
        }
    }
    if (!app)
        return MJ2K_DLG_NO_APPLICATION;
    auto dialog = std::make_unique<KXMJ2EncSettingsDlg>(block, profile, reserved, flags);
    KxPrompt::execDialog(dialog.get());
    const int rc = dialog->resultCode();
    if (rc == MJ2K_DLG_ACCEPTED)
        std::memcpy(block, &dialog->settings(), J2K_V_SETTINGS_SIZE);
    return rc;
}

int Mj2kSettings::edit(KxCodec* codec, QWidget* /*parent: not used*/)
{
    if (!codec)
        return -1;
    Any settings;
    codec->getParam("settings", settings);
    // The dialog needs the codec's whole block: a missing, empty or short one is refused.
    const bool isBlock = settings.type() == Any::Block;
    if (!settings.asGeneric() || (isBlock && settings.size() != J2K_V_SETTINGS_SIZE)) {
        kx_dbg()->log(KX_DBG_ERROR, "kxmj2k_dlg: %s has no %d-byte settings block", codec->name(),
                      J2K_V_SETTINGS_SIZE);
        return -1;
    }
    const Any type = codec->getParam("type");
    const int profile = type.isNumber() ? type.asInt() : -1;

    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    const int rc = showMj2kDialog(settings.asGeneric(), profile, 0, kMj2kEditFlags, app);
    if (rc != MJ2K_DLG_ACCEPTED)
        return -1;
    // The block was edited in the copy the codec handed out: give it back.
    if (codec->setParam("settings", settings) != 0) {
        kx_dbg()->log(KX_DBG_ERROR, "kxmj2k_dlg: %s refused its edited settings block", codec->name());
        return -1;
    }
    return 0;
}
