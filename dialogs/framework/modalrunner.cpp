/*
 * Runs a plug-in's settings dialog modally for a host that is either a Qt application or just the
 * owner of a native window. A run binds the plug-in's library through the hooks, loads the
 * localisation, creates the dialog, waits for it and deletes it, then releases the localisation
 * and the library in that order. For a host without Qt it also makes an application object and,
 * over a given window, a parent widget for the dialog; what it made is gone before the library is
 * unbound. The outcome is reduced to one of three KX_SHOW codes.
 */
#include "kxdlg/modalrunner.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/localisation.h"
#include "kxdlg/qwinwidget.h"
#include "kxprompt.h"

namespace {

void releaseRun(const KxRunnerHooks& hooks)
{
    kxReleaseLocalisation();
    if (hooks.unbind)
        hooks.unbind();
}

void loadLocalisationFor(const KxRunnerHooks& hooks)
{
    if (hooks.translationPrefix)
        kxLoadLocalisation(hooks.translationPrefix, hooks.localisationLibrary);
}

void makeActive(QWidget* w)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(w);
    QT_WARNING_POP
}

// Takes ownership of the dialog. A factory that made none counts as a rejected dialog, so the run
// reports KX_SHOW_CLOSED.
int execAndDelete(QDialog* dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    const int result = KxPrompt::execDialog(dialog, dialog->windowTitle());
    delete dialog;
    return result;
}

// The application ends when its last window closes. One connection however many runs:
// quit() is a static slot, which a unique connection takes only by its signature.
void quitWithLastWindow(QApplication* app)
{
    QObject::connect(app, SIGNAL(lastWindowClosed()), app, SLOT(quit()), Qt::UniqueConnection);
}

QRect desktopRect()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

} // namespace

// Centres the dialog on the window, then holds it within host. For a window from 1700 to 2100
// across, a dialog 200 wide and a host 1920 wide from 0, x starts at 1900 - 100 = 1800 and is cut
// to 1920 - 200 = 1720.
QPoint kxPlaceOverNativeWindow(int left, int top, int right, int bottom, QSize dialogSize,
                               const QRect& host)
{
    int x = (left + right) / 2 - dialogSize.width() / 2;
    int y = (top + bottom) / 2 - dialogSize.height() / 2;
    x = std::max(x, host.x());
    if (!(x < host.width() - dialogSize.width()))
        x = host.width() - dialogSize.width();
    y = std::max(y, host.y());
    if (!(y < host.height() - dialogSize.height()))
        y = host.height() - dialogSize.height();
    return QPoint(x, y);
}

int kxRunModal(void* paramSet, unsigned flags, void* appOrWindow, const KxRunnerHooks& hooks,
               KxDialogFactory makeDialog)
{
    if (!paramSet || !makeDialog)
        return KX_SHOW_NOT_SHOWN;
    // Only the result 1 means failure, and in that case unbind is not called.
    if (hooks.bind && hooks.bind(paramSet) == 1) {
        const QString why = hooks.bindFailure ? hooks.bindFailure() : QString();
        // A message box needs a widget application; without one the failure shows only in the
        // return value.
        if (!why.isEmpty() && qobject_cast<QApplication*>(QCoreApplication::instance()))
            KxPrompt::critical(QApplication::activeWindow(), kxMessageTitle(), why);
        return KX_SHOW_NOT_SHOWN;
    }

    int result = QDialog::Rejected;
    if (flags & KX_DLG_HOST_APPLICATION) {
        // The argument must be the running application; anything else is not used.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!appOrWindow || !app || appOrWindow != static_cast<void*>(app)) {
            releaseRun(hooks);
            return KX_SHOW_NOT_SHOWN;
        }
        loadLocalisationFor(hooks);
        QWidget* parent = QApplication::activeWindow();
        QDialog* dialog = makeDialog(paramSet, flags, parent);
        if (!parent && dialog)
            makeActive(dialog);
        quitWithLastWindow(app);
        result = execAndDelete(dialog);
    } else {
        // A host without Qt: an application object for this run only. When one is already
        // running in the process (a widget application), it serves instead and is kept.
        std::unique_ptr<QApplication> own;
        if (!QCoreApplication::instance()) {
            // Qt wants at least one valid argument: the program name.
            static char name[] = "kxsettingsdialog";
            // QApplication keeps references to argc and argv, so both must outlive it; hence the
            // static storage.
            static int argc = 1;
            static char* argv[] = {name, nullptr};
            own = std::make_unique<QApplication>(argc, argv);
        } else if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
            // Qt allows one application object per process, and one without widgets cannot show a
            // dialog.
            releaseRun(hooks);
            return KX_SHOW_NOT_SHOWN;
        }
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        loadLocalisationFor(hooks);
        std::unique_ptr<QWinWidget> host;
        QDialog* dialog = nullptr;
        if (!appOrWindow) {
            dialog = makeDialog(paramSet, flags, nullptr);
            if (dialog)
                makeActive(dialog);
        } else {
            // The argument's value is itself the window id, not a pointer to one.
            host = std::make_unique<QWinWidget>(reinterpret_cast<WId>(appOrWindow));
            host->setGeometry(desktopRect());
            dialog = makeDialog(paramSet, flags, host.get());
        }
        if (dialog && host) {
            int l = 0, t = 0, r = 0, b = 0;
            if (!host->nativeRect(&l, &t, &r, &b)) {
                // Unreadable window: centre on the desktop instead.
                const QRect d = host->geometry();
                l = d.left();
                t = d.top();
                r = d.left() + d.width();
                b = d.top() + d.height();
            }
            dialog->move(kxPlaceOverNativeWindow(l, t, r, b, dialog->size(), host->geometry()));
            makeActive(dialog);
        }
        quitWithLastWindow(app);
        result = execAndDelete(dialog);
        // The dialog is deleted by now, so host has no child left to delete a second time.
        host.reset();
        if (own) {
            kxReleaseLocalisation(); // the translator leaves the application before it goes
            own.reset();
        }
    }
    // The dialog is gone, so nothing of it can still call into the library being unbound.
    releaseRun(hooks);
    return result == QDialog::Accepted ? KX_SHOW_ACCEPTED : KX_SHOW_CLOSED;
}
