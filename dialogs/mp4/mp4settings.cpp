/*
 * Carries settings between a codec and the MP4 dialog. edit checks the codec's block, reads the
 * profile, title and unwritten fields, runs the dialog, and on OK sends the block and then the
 * title back. The helpers turn absent or unusable optional parameters into harmless defaults, so
 * only a missing codec or a bad settings block stops the dialog from opening.
 */
#include "mp4settings.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "mp4dlg.h"

namespace {

// Gives 0 when the profile is not a number or does not convert to int; restrictedProfile(0) is
// false, so the compatibility then stays selectable.
int profileOf(KxCodec* codec)
{
    const Any v = codec->getParam("profile");
    if (!v.isNumber())
        return 0;
    try {
        return v.asInt();
    } catch (const KxException&) {
        return 0;
    }
}

// The block fields the multiplexer does not write (its "unappliedFields").
QStringList unappliedFields(KxCodec* codec)
{
    QStringList out;
    Any list;
    try {
        codec->getParam("unappliedFields", list);
    } catch (const KxException&) {
        return out;
    }
    // A value that is no vector yields an empty list, and entries that are not text are skipped.
    if (list.type() == Any::Vector)
        for (const Any& f : list.asVector())
            if (f.isText())
                out.append(QString::fromStdString(f.asString()));
    return out;
}

} // namespace

int Mp4Settings::edit(KxCodec* codec, QWidget* parent)
{
    if (!codec)
        return -1;
    Any settings;
    codec->getParam("settings", settings);
    // The size must match exactly because setSettings receives a bare pointer and copies the full
    // struct from it.
    if (settings.type() != Any::Block || settings.size() != MP4MUX_SET_STRUCT_SIZE || !settings.data()) {
        kx_dbg()->log(KX_DBG_ERROR, "MP4 settings: %s has no %d-byte settings block",
                      codec->name(), MP4MUX_SET_STRUCT_SIZE);
        return -1;
    }
    const bool restricted = Mp4Dlg::restrictedProfile(profileOf(codec));
    Any title{std::string()};
    codec->getParam("title", title);
    const QString titleText = title.isText() ? QString::fromStdString(title.asString()) : QString();

    // exec runs its own event loop, in which the parent may be destroyed and take the dialog
    // along. QPointer turns null then, which the check after exec relies on before the dialog is
    // touched again.
    QPointer<Mp4Dlg> dlg = new Mp4Dlg(parent);
    dlg->setSettings(settings.data(), restricted, titleText);
    dlg->disableUnapplied(unappliedFields(codec));
    const int result = dlg->exec();
    if (!dlg) // went away with its parent during the run
        return 0;
    if (result == QDialog::Accepted) {
        std::vector<unsigned char> block(MP4MUX_SET_STRUCT_SIZE);
        QByteArray newTitle;
        dlg->getSettings(block.data(), &newTitle);
        // A refused block is only logged: the title is still sent and edit still returns 0, as it
        // does after Cancel.
        if (codec->setParam("settings", Any::block(block.data(), MP4MUX_SET_STRUCT_SIZE)) < 0)
            kx_dbg()->log(KX_DBG_ERROR, "MP4 settings: %s refused its settings block: %s",
                          codec->name(), codec->errorDesc());
        // getSettings leaves the title empty for every compatibility but Sony, so switching away
        // from Sony sends an empty Any in place of the old title.
        const Any titleValue = newTitle.isEmpty() ? Any() : Any(newTitle.toStdString());
        try {
            if (codec->setParam("title", titleValue) < 0)
                kx_dbg()->log(KX_DBG_ERROR, "MP4 settings: %s refused the title: %s",
                              codec->name(), codec->errorDesc());
        } catch (const KxParamException& e) {
            kx_dbg()->log(KX_DBG_ERROR, "MP4 settings: %s takes no title: %s", codec->name(), e.what());
        }
    }
    delete dlg.data();
    return 0;
}
