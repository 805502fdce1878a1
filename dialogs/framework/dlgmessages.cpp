/*
 * Printf-style message functions that either collect text for the dialog's Info window or open a
 * message box. err_printf, wrn_printf and inf_printf go through report, which localises the
 * format, expands it and then chooses by the state of the registered window. Collected texts pile
 * up in g_texts until kxClearMessageTexts; nothing here draws them. The window, title, rule and
 * texts are globals, so dialogs in one process share them.
 */
#include "kxdlg/dlgmessages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "kxdlg/configfile.h"
#include "kxdlg/localisation.h"
#include "kxprompt.h"

namespace {

KxMessageTexts g_texts;
// QPointer turns null when the widget is destroyed, and report then opens its box without a
// parent.
QPointer<QWidget> g_infoWindow;
QString g_title;
KxInfoWindowRule g_rule = KX_INFO_HIDDEN_FLAG;

bool infoWindowHidden(const QWidget* info)
{
    if (!info)
        return true;
    // isVisible() is also false while an ancestor is hidden, whereas isHidden() looks at the
    // widget's own state, so the two rules can differ for a window inside a hidden dialog.
    return g_rule == KX_INFO_NOT_VISIBLE ? !info->isVisible() : info->isHidden();
}

enum class Kind { Error,
                  Warning,
                  Info };

void report(Kind kind, const char* format, va_list args)
{
    if (!format)
        return;
    const char* localised = kxLocalizeFormat(format);
    // A null from kxLocalizeFormat falls back to the format as given. The newline separates
    // messages, since those of one kind are appended to one string.
    const QString message = kxFormatMessage(localised ? localised : format, args) + QLatin1Char('\n');
    QWidget* info = g_infoWindow.data();
    if (infoWindowHidden(info)) {
        QWidget* parent = info ? info->parentWidget() : nullptr;
        switch (kind) {
        case Kind::Error: KxPrompt::critical(parent, g_title, message, QMessageBox::Ok, QMessageBox::NoButton); break;
        case Kind::Warning: KxPrompt::warning(parent, g_title, message, QMessageBox::Ok, QMessageBox::NoButton); break;
        case Kind::Info: KxPrompt::information(parent, g_title, message, QMessageBox::Ok, QMessageBox::NoButton); break;
        }
        return;
    }
    switch (kind) {
    case Kind::Error: g_texts.errorText += message; break;
    case Kind::Warning: g_texts.warningText += message; break;
    case Kind::Info: g_texts.infoText += message; break;
    }
}

// A value of a settings file that a load had to cut: the user is told in a box of its own
// (a check that runs after the load rewrites the Info window).
void configFileWarning(const char* text)
{
    QWidget* info = g_infoWindow.data();
    KxPrompt::warning(info ? info->window() : nullptr, g_title, QString::fromUtf8(text), QMessageBox::Ok,
                      QMessageBox::NoButton);
}

// The initialiser runs when the program or library is loaded and registers the handler, so no
// dialog has to do it.
[[maybe_unused]] const bool g_configFileWarnings = [] {
    kxSetConfigWarningHandler(&configFileWarning);
    return true;
}();

} // namespace

QString kxFormatMessage(const char* format, va_list args)
{
    if (!format)
        return QString();
    // A va_list can be walked once, so each vsnprintf gets its own copy and args stays usable for
    // the second pass.
    va_list copy;
    va_copy(copy, args);
    char small[530];
    const int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
        return QString();
    // vsnprintf returns the full length without the terminator: 529 fits in the 530 bytes, while
    // 530 does not and takes a 531-byte vector.
    if (static_cast<size_t>(n) < sizeof(small))
        return QString::fromUtf8(small, n);
    std::vector<char> big(static_cast<size_t>(n) + 1);
    va_list again;
    va_copy(again, args);
    std::vsnprintf(big.data(), big.size(), format, again);
    va_end(again);
    return QString::fromUtf8(big.data(), n);
}

void err_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report(Kind::Error, format, args);
    va_end(args);
}

void wrn_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report(Kind::Warning, format, args);
    va_end(args);
}

void inf_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    report(Kind::Info, format, args);
    va_end(args);
}

void prg_printf(const char*, ...)
{
}

// Looks up a function by its exact name for a caller that has to cast the pointer back to the
// right signature. An unknown or null name gives nullptr.
void* get_rc(const char* name)
{
    if (!name)
        return nullptr;
    struct Entry {
        const char* name;
        void* fn;
    };
    const Entry table[] = {
        {"malloc", reinterpret_cast<void*>(&std::malloc)},
        {"free", reinterpret_cast<void*>(&std::free)},
        {"err_printf", reinterpret_cast<void*>(&err_printf)},
        {"prg_printf", reinterpret_cast<void*>(&prg_printf)},
        {"wrn_printf", reinterpret_cast<void*>(&wrn_printf)},
        {"inf_printf", reinterpret_cast<void*>(&inf_printf)},
    };
    for (const Entry& e : table) {
        if (std::strcmp(e.name, name) == 0)
            return e.fn;
    }
    return nullptr;
}

KxMessageTexts& kxMessageTexts()
{
    return g_texts;
}

void kxClearMessageTexts()
{
    g_texts = KxMessageTexts();
}

void kxSetInfoWindow(QWidget* infoWindow)
{
    g_infoWindow = infoWindow;
}

QWidget* kxInfoWindow()
{
    return g_infoWindow.data();
}

void kxSetInfoWindowRule(KxInfoWindowRule rule)
{
    g_rule = rule;
}

KxInfoWindowRule kxInfoWindowRule()
{
    return g_rule;
}

void kxSetMessageTitle(const QString& title)
{
    g_title = title;
}

QString kxMessageTitle()
{
    return g_title;
}
