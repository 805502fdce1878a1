#pragma once
// The show function of a settings-dialog plug-in runs the plug-in's dialog modally on a
// parameter set, either inside a host that runs a Qt application (flag 0x10000000, the
// third argument is that application object) or for a host without Qt (the runner makes
// its own application object for the run and, given a native window, centres the dialog
// on it). Around each run it binds the encoder library and installs the localisation,
// and afterwards releases both.
//
// Results (ShowPagesResult): 1 not shown (no parameter set, no application, a required
// library missing), 1000 accepted, 1001 cancelled or closed.

#include <QPoint>
#include <QString>
#include <QRect>
#include <QSize>

class QDialog;
class QWidget;

struct KxRunnerHooks {
    // 0 bound, 1 a required library is missing; null: none. Gets the run's parameter set
    // (a plug-in may bind on a library name it carries).
    int (*bind)(void* paramSet) = nullptr;
    void (*unbind)() = nullptr;                // null: nothing to release
    const char* translationPrefix = nullptr;   // e.g. "kxmp2v_tr_"; null: no localisation
    const char* localisationLibrary = nullptr; // e.g. "kxmp2v_lang"
    // Why bind gave 1 (e.g. KxBinding::message); when it gives a text and a widget
    // application runs, the user sees it in a critical box titled kxMessageTitle().
    QString (*bindFailure)() = nullptr;
};

// Makes the run's dialog; a factory that makes none (null) ends the run as closed (1001).
using KxDialogFactory = QDialog* (*)(void* paramSet, unsigned flags, QWidget* parent);

// The run behind every plug-in's showPages (see the header comment).
int kxRunModal(void* paramSet, unsigned flags, void* appOrWindow, const KxRunnerHooks& hooks,
               KxDialogFactory makeDialog);

// The factory of Dialog, a QDialog with the constructor (ParamSet*, unsigned flags,
// QWidget* parent).
template <class Dialog, class ParamSet>
QDialog* kxMakeDialog(void* paramSet, unsigned flags, QWidget* parent)
{
    return new Dialog(static_cast<ParamSet*>(paramSet), flags, parent);
}

template <class Dialog, class ParamSet>
int kxRunSettingsDialog(ParamSet* set, unsigned flags, void* appOrWindow, const KxRunnerHooks& hooks)
{
    return kxRunModal(set, flags, appOrWindow, hooks, &kxMakeDialog<Dialog, ParamSet>);
}

// Where a dialog of the given size goes over a native window (left, top, right, bottom)
// inside a host widget covering the desktop: centred on the window, then held at or
// right of / below the host's origin and left of / above its far edge.
QPoint kxPlaceOverNativeWindow(int left, int top, int right, int bottom, QSize dialogSize,
                               const QRect& host);
