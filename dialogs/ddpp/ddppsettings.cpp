#include "ddppsettings.h"

#include <QPointer>

#include <cstring>

#include "ddppencdlg.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"

int ddppCodecSupported(const char* name)
{
    static const char kModule[] = "ddplusproaenc";
    if (!name)
        return -1;
    // Compared up to and including the terminating zero, so neither a prefix nor a
    // longer name matches.
    return std::strncmp(name, kModule, sizeof kModule) == 0 ? 0 : -1;
}

int DdppEncSettings::edit(KxCodec* codec, QWidget* parent)
{
    if (!codec)
        return -1;
    Any current;
    codec->getParam("settings", current);
    if (current.type() != Any::Block || current.size() < DDPLUS_A_SETTINGS_SIZE ||
        !current.asGeneric())
        return -1;

    // The dialog may go with its parent while it runs; it is deleted here otherwise.
    QPointer<DdppEncDlg> dlg = new DdppEncDlg(parent);
    dlg->setSettings(current.asGeneric());
    const int result = dlg->exec();
    if (!dlg)
        return 0;
    if (result == QDialog::Accepted) {
        unsigned char block[DDPLUS_A_SETTINGS_SIZE];
        dlg->getSettings(block);
        codec->setParam("settings", Any::block(block, DDPLUS_A_SETTINGS_SIZE));
    }
    delete dlg.data();
    return 0;
}
