#pragma once
// A module's settings dialog run as the program runs it: the build's plug-ins found by the
// program's registry, edit() called on an engine codec, and the test's driver acting on
// the dialog while it is shown. Dialogs run through the prompt layer get their result from
// the driver (they are shown by the handler); those running their own exec() are found
// as the application's modal window.

#include <cstring>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include "dialogpluginregistry.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"

namespace hostdlg {

inline DialogPluginRegistry* registry()
{
    static DialogPluginRegistry* r = [] {
        DialogPluginRegistry* reg = dialogPluginRegistry();
        reg->scan(QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins"));
        return reg;
    }();
    return r;
}

// The dialog's OK button, whatever the form calls it.
inline QAbstractButton* okButton(QDialog* d)
{
    for (const char* name : {"buttonOk", "ok", "pushButton_OK"})
        if (auto* b = d->findChild<QPushButton*>(QString::fromLatin1(name)))
            return b;
    if (auto* box = d->findChild<QDialogButtonBox*>())
        return box->button(QDialogButtonBox::Ok);
    return nullptr;
}

// The boxes the dialogs put up through the prompt layer while edit() runs: each one's
// title and text, one entry each ("title: text").
inline QStringList& boxes()
{
    static QStringList list;
    return list;
}

// What the driver leaves: the dialog accepted with its OK button, or cancelled.
enum class End { Ok,
                 Cancel };

// Runs the module's dialog on codec; `drive` acts on the shown dialog and says how it
// ends. Returns edit()'s result; `shown` tells whether the dialog came up.
inline int edit(const char* module, KxCodec* codec, const std::function<End(QDialog*)>& drive,
                bool* shown = nullptr)
{
    std::unique_ptr<SettingsDlg> entry(registry()->createDialog(module, nullptr));
    EXPECT_NE(entry, nullptr) << module;
    if (!entry)
        return -2;
    bool seen = false;
    // Runs the driver once; true when the dialog was accepted.
    auto run = [&](QDialog* d) {
        seen = true;
        d->show();
        QApplication::processEvents();
        const End end = drive(d);
        if (end == End::Ok && d->isVisible())
            if (QAbstractButton* ok = okButton(d))
                ok->click();
        return d->result() == QDialog::Accepted || (end == End::Ok && !d->isVisible());
    };
    KxPrompt::Handler previous = KxPrompt::setHandler([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind == KxPrompt::Kind::Dialog && r.dialog && !seen) {
            a.result = run(r.dialog) ? QDialog::Accepted : QDialog::Rejected;
        } else {
            if (r.kind != KxPrompt::Kind::Dialog)
                boxes() << r.title + QStringLiteral(": ") + r.text;
            a = KxPrompt::defaultAnswer(r);
        }
        return a;
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QPointer<QDialog> d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || seen)
            return;
        poll.stop();
        run(d);
        if (d && d->isVisible())
            d->reject();
    });
    poll.start(10);
    const int rc = entry->edit(codec, nullptr);
    KxPrompt::setHandler(previous);
    if (shown)
        *shown = seen;
    return rc;
}

// A fresh engine codec of the module.
inline std::unique_ptr<KxCodec> newCodec(const char* module)
{
    std::unique_ptr<KxCodec> c(kx_registry()->newCodec(module));
    EXPECT_NE(c, nullptr) << module;
    return c;
}

// The codec's settings block as S (zeros when it is none of that size).
template <class S>
S blockOf(KxCodec* codec)
{
    S s;
    std::memset(&s, 0, sizeof s);
    const Any v = codec->getParam("settings");
    if (v.type() == Any::Block && v.size() == int(sizeof s))
        std::memcpy(&s, v.data(), sizeof s);
    return s;
}

template <class S>
void setBlock(KxCodec* codec, const S& s)
{
    EXPECT_EQ(codec->setParam("settings", Any::block(&s, sizeof s)), 0);
}

} // namespace hostdlg
