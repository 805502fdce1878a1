/*
 * Carries the settings from a codec into a modal dialog and back. edit() reads the block, profile
 * and sample rate, lets the dialog work on its own copy, and after OK writes the block first and
 * the sample rate second. A refused write is only logged: the result is still 0.
 */
#include "aacsettings.h"

#include <QPointer>

#include "aacencdlg.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"

namespace {

// An integer parameter of the codec; `fallback` when the codec does not give one that fits.
int intParam(KxCodec* codec, const char* name, int fallback, bool* known = nullptr)
{
    const Any v = codec->getParam(name);
    // Cleared first, so that both ways to the fallback report the value as not known.
    if (known)
        *known = false;
    if (!v.isNumber())
        return fallback;
    try {
        // The conversion can throw, so known becomes true only after it has returned.
        const int i = v.asInt();
        if (known)
            *known = true;
        return i;
    } catch (const KxException&) {
        return fallback;
    }
}

} // namespace

int AacEncSettings::edit(KxCodec* codec, QWidget* parent)
{
    if (!codec)
        return -1;
    Any settings;
    codec->getParam("settings", settings);
    if (settings.type() != Any::Block || settings.size() != AAC_A_SETTINGS_SIZE || !settings.data()) {
        kx_dbg()->log(KX_DBG_ERROR, "AAC settings: %s has no %d-byte settings block",
                      codec->name(), AAC_A_SETTINGS_SIZE);
        return -1;
    }
    const int profile = intParam(codec, "profile", 0);
    bool rateKnown = false;
    const int samplerate = intParam(codec, "samplerate", 0, &rateKnown);

    // exec() runs an event loop in which the parent, and the dialog with it, can be destroyed.
    // QPointer then turns null, where a plain pointer would dangle and the delete below would free
    // the dialog twice.
    QPointer<AacEncDlg> dlg = new AacEncDlg(parent);
    dlg->setSettings(settings.data(), samplerate, profile, true);
    const int result = dlg->exec();
    if (!dlg) // went away with its parent during the run
        return 0;
    if (result == QDialog::Accepted) {
        unsigned char block[AAC_A_SETTINGS_SIZE];
        int rate = samplerate;
        dlg->getSettings(block, &rate);
        if (codec->setParam("settings", Any::block(block, AAC_A_SETTINGS_SIZE)) < 0)
            kx_dbg()->log(KX_DBG_ERROR, "AAC settings: %s refused its settings block: %s",
                          codec->name(), codec->errorDesc());
        // A codec that named no sample rate is not handed one.
        if (rateKnown && codec->setParam("samplerate", Any(rate)) < 0)
            kx_dbg()->log(KX_DBG_ERROR, "AAC settings: %s refused sample rate %d: %s",
                          codec->name(), rate, codec->errorDesc());
    }
    delete dlg.data();
    return 0;
}
