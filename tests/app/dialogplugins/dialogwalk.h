#pragma once
// The settings dialogs as the output page opens them: every dialog plug-in the program's
// registry finds (and the built-in one), every module it serves, on a fresh codec and on
// the codecs of every built-in preset (the encoder types and multiplexers the page gives
// them), and the controls of a shown dialog the user sets.

#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLibrary>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

#include "hostdialog.h"
#include "kx_media_fixtures.h"
#include "kxdlg/unwritten.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxdefs.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"

namespace dlgwalk {

// One dialog run: the module's codec, alone or in a preset's encode pipe (kept alive with it).
struct Run {
    std::string what; // for messages: the module, and the preset it came from
    std::string module;
    std::shared_ptr<KxEncodePipe> pipe; // null: a fresh codec
    std::shared_ptr<KxCodec> own;       // the fresh codec
    KxCodec* codec = nullptr;
};

inline void PrintTo(const Run& r, std::ostream* os)
{
    *os << r.what;
}

// The built-in dialog of the elementary-stream multiplexer, which no plug-in serves.
constexpr const char* kBuiltInDialog = "rawmux";

// The dialog of a plug-in file "libkx<dialog>_dlg.so": its folder under dialogs/; "" for
// another name.
inline std::string dialogOfFile(const QString& path)
{
    static const QRegularExpression kName(QStringLiteral("^libkx(.+)_dlg\\.so$"));
    const QRegularExpressionMatch m = kName.match(QFileInfo(path).fileName());
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

// The dialog of each plug-in the program's registry finds in its plug-in folder
// (bin/plugins), in file order: a new plug-in is one more without a word here.
inline std::vector<std::string> pluginDialogs()
{
    std::vector<std::string> out;
    for (const QString& path : hostdlg::registry()->libraries())
        out.push_back(dialogOfFile(path));
    return out;
}

// Every dialog of the program: the plug-ins', then the built-in one.
inline std::vector<std::string> dialogs()
{
    std::vector<std::string> out = pluginDialogs();
    out.push_back(kBuiltInDialog);
    return out;
}

// The dialog of the plug-in serving a module, as the program looks it up ("rawmux" for
// the built-in one); "" for a module without a dialog.
inline std::string dialogOf(const std::string& module)
{
    if (module == kBuiltInDialog)
        return kBuiltInDialog;
    const QLibrary* lib = hostdlg::registry()->find(module.c_str());
    return lib ? dialogOfFile(lib->fileName()) : std::string();
}

// The engine's modules with a dialog, in registry order (video encoders, audio encoders,
// multiplexers): of the dialog `dialog`, or of every dialog (null). The engine's plug-ins
// are loaded first (a test's parameters are made before main() loads them).
inline std::vector<std::string> modulesOf(const char* dialog = nullptr)
{
    kxfix::loadPlugins();
    std::vector<std::string> out;
    for (int type : {KX_MODULE_VENC, KX_MODULE_AENC, KX_MODULE_MUXER})
        for (const Any& info : kx_registry()->modules(type)) {
            const std::string name = info.asDict().get("name").asString();
            const std::string d = dialogOf(name);
            if (!d.empty() && (!dialog || d == dialog))
                out.push_back(name);
        }
    return out;
}

// The first module of each plug-in's dialog that has one, in the order of pluginDialogs().
inline std::vector<std::string> firstModules()
{
    std::vector<std::string> out;
    for (const std::string& d : pluginDialogs()) {
        const std::vector<std::string> modules = modulesOf(d.c_str());
        if (!modules.empty())
            out.push_back(modules.front());
    }
    return out;
}

// The runs of the dialog `dialog` (every dialog: null): each module with a dialog on a
// fresh codec, and on one of each type its "allowedTypes" names (as the output page's
// Profile sets it), then each built-in preset's multiplexer and encoders that have one (a
// preset the engine refuses gives none).
inline std::vector<Run> runs(const char* dialog = nullptr)
{
    auto wanted = [dialog](const std::string& module) {
        const std::string d = dialogOf(module);
        return !d.empty() && (!dialog || d == dialog);
    };
    std::vector<Run> out;
    for (const std::string& name : modulesOf(dialog)) {
        Run r;
        r.what = name;
        r.module = name;
        r.own.reset(kx_registry()->newCodec(name.c_str()));
        r.codec = r.own.get();
        if (!r.codec)
            continue;
        out.push_back(r);
        const Any types = r.codec->getParam("allowedTypes");
        if (types.type() != Any::Vector)
            continue;
        for (const Any& t : types.asVector()) {
            if (t.type() != Any::Dict || !t.asDict().get("type").isNumber())
                continue;
            Run typed;
            typed.what = name + " of the type \"" + t.asDict().get("name").asString() + "\"";
            typed.module = name;
            typed.own.reset(kx_registry()->newCodec(name.c_str()));
            typed.codec = typed.own.get();
            if (typed.codec && typed.codec->setParam("type", t.asDict().get("type")) == 0)
                out.push_back(typed);
        }
    }
    KxPresetMgr* mgr = kxPresetMgr();
    for (int i = 0; i < mgr->nrBuiltinPresets(); ++i) {
        const KxPreset& preset = mgr->builtinPreset(i);
        std::shared_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        if (!pipe || pipe->applyProfile(preset.profile(), 1) != 0)
            continue;
        for (KxCodec* c : {static_cast<KxCodec*>(pipe->muxer()), pipe->videoEncoder(0), pipe->audioEncoder(0)}) {
            if (!c || !wanted(c->name()))
                continue;
            Run r;
            r.what = std::string(c->name()) + " of the preset \"" + preset.name() + "\"";
            r.module = c->name();
            r.pipe = pipe;
            r.codec = c;
            out.push_back(r);
        }
    }
    return out;
}

// A control the user sets (not a part of another: a spin box's editor, a view's scroll
// bar), or a button the user presses (the dialog's own OK and Cancel among them).
inline bool isControl(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    if (qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QAbstractSpinBox*>(parent) && !qobject_cast<const QComboBox*>(parent);
    if (qobject_cast<const QAbstractSlider*>(w))
        return !qobject_cast<const QScrollBar*>(w);
    if (qobject_cast<const QAbstractButton*>(w))
        return !qobject_cast<const QAbstractItemView*>(parent) && !qobject_cast<const QAbstractSpinBox*>(parent);
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// Whether the dialog's rules show `w`: nothing between it and the dialog is hidden, but for
// pages a stack (a tab widget's among them) does not show now.
inline bool shownByItsRules(const QWidget* w, const QWidget* dialog)
{
    for (const QWidget* at = w; at && at != dialog; at = at->parentWidget()) {
        const bool stackPage = qobject_cast<const QStackedWidget*>(at->parentWidget()) != nullptr;
        if (at->isHidden() && !stackPage)
            return false;
    }
    return true;
}

// Brings `w` into view as a user does: its tab and page chosen, then `scroll(area)` for
// every scroll area around it, the areas moving their page to it. Scrolling may lay the
// pages out anew: once more when it did.
template <class Scroll>
void bringIntoView(QWidget* w, QWidget* dialog, Scroll scroll)
{
    for (QWidget* at = w; at && at != dialog; at = at->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(at->parentWidget()))
            stack->setCurrentWidget(at);
    QApplication::processEvents();
    for (int pass = 0; pass < 2; ++pass) {
        for (QWidget* at = w->parentWidget(); at && at != dialog; at = at->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(at))
                scroll(area);
        QApplication::processEvents();
    }
}

// The name a control goes by in the table: its page field ("kxField"), else its object name.
inline QString nameOf(const QWidget* w)
{
    const QVariant field = w->property("kxField");
    return field.isValid() ? field.toString() : w->objectName();
}

// What a control shows, as a row's `shows` says it: a list's current text, a spin box's
// number, "on" or "off" for a switch.
inline QString shownValue(const QWidget* w)
{
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    if (auto* spin = qobject_cast<const QSpinBox*>(w))
        return QString::number(spin->value());
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return QLatin1String(button->isChecked() ? "on" : "off");
    return QString();
}

} // namespace dlgwalk
