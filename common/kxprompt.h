#pragma once
// The one way the programs and the settings-dialog plug-ins ask the user something:
// message boxes, questions, file and folder choosers, and modal dialogs.
//
// By default each call shows the real Qt box. Tests install a script: every call is
// recorded (kind, title, text) and answered from the script without showing anything.
// A script can also be given from outside the process: KXPROMPT_ANSWERS names a file of
// answers (one per line, taken in order; a line "*=<answer>" answers every later call)
// and KXPROMPT_RECORD names a file to which each call appends one line
// "<kind>\t<title>\t<text>" (tabs and line ends in the texts escaped as \t and \n).
// With neither set, an unattended run (setUnattended) shows nothing either: each call gets
// its default answer and the program's reporter is told of it. Otherwise, with no display
// (QT_QPA_PLATFORM offscreen/minimal), boxes are not shown: they are printed to standard
// error and answered with their default.
//
// Answer lines of KXPROMPT_ANSWERS, read for the kind of the call they answer:
//   boxes     a button name as in QMessageBox::StandardButton without its prefix
//             ("Ok", "Yes", "No", "Cancel", "Save", "Discard", ...; any case), or its value
//   choosers  the chosen path; several files separated by "|"; an empty line cancels
//   dialogs   "accept" (1), "reject" (0) or the exec() result as a number
// An empty line or "default" gives the default answer, as does a call after the last
// line. When either variable is set nothing is ever shown. Recorded kinds are the
// kindName() texts; for a dialog the text is the dialog's class name, for a chooser
// its start folder.
//
// The default answer: a box gives its default button, else Ok when it has one, else the
// button that dismissing it gives (Cancel, No, Close, Abort, Ignore, NoToAll), else its
// first button; a chooser is cancelled; a dialog gives 0 (rejected).
//
// A box may give standard buttons texts of their own ("Browse" on the Yes button): the
// answer stays the standard button, so scripts answer "Yes" for the button labelled
// "Browse", and records name the box as any other.

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

#include "kxcommon.h"

class QDialog;
class QWidget;

namespace KxPrompt {

enum class Kind {
    Information,
    Warning,
    Critical,
    Question,
    OpenFile,
    OpenFiles,
    SaveFile,
    Directory,
    Dialog, // a modal dialog run through exec()
};

KXCOMMON_API const char* kindName(Kind k);

// Own texts of standard buttons, in the order given.
using ButtonTexts = QList<QPair<QMessageBox::StandardButton, QString>>;

struct Request {
    Kind kind = Kind::Information;
    QString title;
    QString text;   // message text, or the chooser's start folder
    QString filter; // file choosers
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    ButtonTexts buttonTexts;   // boxes: own texts of some of the buttons
    QDialog* dialog = nullptr; // Kind::Dialog
};

// An answer: for boxes the button; for choosers the chosen path(s) (empty = cancelled);
// for dialogs the exec() result.
struct Answer {
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QStringList paths;
    int result = 0;
};

using Handler = std::function<Answer(const Request&)>;

// The answer a call gets when nobody gives one (see above).
KXCOMMON_API Answer defaultAnswer(const Request& r);

// An answer as the printed boxes and the reports write it: a box's button ("Ok", "No"),
// a dialog's exec() result, a chooser's path(s) or "(cancelled)".
KXCOMMON_API QString answerText(const Request& r, const Answer& a);

// Installs a handler that answers every call instead of the real boxes (null restores
// the default). Returns the previous handler.
KXCOMMON_API Handler setHandler(Handler h);

// Unattended runs (a job that a script started and that ends the program): no box, chooser
// or dialog is shown, on any display, and nothing waits for a user. Every call gets its
// default answer (see above) and `report` is told of the call and the answer (the program
// writes them to standard error and its logs). An installed handler or an outside script
// still answers first. An empty function ends the mode.
using Reporter = std::function<void(const Request&, const Answer&)>;
KXCOMMON_API void setUnattended(Reporter report);
KXCOMMON_API bool unattended();

// Message boxes. The result is the button pressed.
KXCOMMON_API QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                                     const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
KXCOMMON_API QMessageBox::StandardButton warning(QWidget* parent, const QString& title,
                                                 const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                 QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
KXCOMMON_API QMessageBox::StandardButton critical(QWidget* parent, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
KXCOMMON_API QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                  QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// A box of the given kind (Information, Warning, Critical or Question) whose buttons
// carry the given texts; the result is the standard button pressed.
KXCOMMON_API QMessageBox::StandardButton messageBox(Kind kind, QWidget* parent,
                                                    const QString& title, const QString& text, QMessageBox::StandardButtons buttons,
                                                    const ButtonTexts& buttonTexts,
                                                    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// The real box a request of a box kind shows (not yet shown; the caller owns it).
KXCOMMON_API QMessageBox* createMessageBox(QWidget* parent, const Request& r);

// File and folder choosers. Empty result = cancelled.
KXCOMMON_API QString getOpenFileName(QWidget* parent, const QString& caption,
                                     const QString& dir = QString(), const QString& filter = QString());
KXCOMMON_API QStringList getOpenFileNames(QWidget* parent, const QString& caption,
                                          const QString& dir = QString(), const QString& filter = QString());
KXCOMMON_API QString getSaveFileName(QWidget* parent, const QString& caption,
                                     const QString& dir = QString(), const QString& filter = QString());
KXCOMMON_API QString getExistingDirectory(QWidget* parent, const QString& caption,
                                          const QString& dir = QString());

// Runs a modal dialog (dialog->exec()) unless a handler answers it; the handler may
// interact with the dialog (it is passed in the request) before giving the result.
KXCOMMON_API int execDialog(QDialog* dialog, const QString& title = QString());

// A recorder for tests: answers from a queue (default answer when empty) and keeps
// every request. Installs itself on construction and restores the previous handler on
// destruction.
class KXCOMMON_API Script {
public:
    Script();
    ~Script();
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    void push(const Answer& a);
    void pushButton(QMessageBox::StandardButton b);
    void pushPath(const QString& path);
    void pushResult(int dialogResult);
    // Answer for calls when the queue is empty (default: the request's default button,
    // else Ok / cancel / 0).
    void setFallback(std::function<Answer(const Request&)> f);

    struct Record {
        Kind kind;
        QString title;
        QString text;
        ButtonTexts buttonTexts; // the box's own button texts, when it has any
    };
    const QList<Record>& records() const;
    void clear();

private:
    struct Impl;
    Impl* d;
};

} // namespace KxPrompt
