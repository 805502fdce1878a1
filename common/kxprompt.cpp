/*
 * Turns message boxes, file choosers and dialogs into a Request, gets an Answer for it from ask(),
 * and hands the caller the button, the paths or the dialog result. The answer can come from an
 * installed handler, from a script named in the environment, from the default rules or from a real
 * Qt box, and callers cannot tell which. File paths are then matched to the real bytes of their
 * names. The handler, the reporter and the environment script are process-wide and guarded by one
 * mutex, which is released before a handler, a reporter or a real box runs. A Script object is
 * such a handler for as long as it lives, so nested ones must end in reverse order.
 */
#include "kxprompt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>
#include <QWidget>

#include <dirent.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "kxutil/kxutf.h"

namespace KxPrompt {

namespace {

// Guards the handler, the reporter and the environment script. The mutex is not recursive, so
// nothing called while it is held may open a prompt or set a handler. Like the state below it is a
// local static, made on first use, and so is ready even for a prompt during static initialisation.
QMutex& stateLock()
{
    static QMutex m;
    return m;
}

Handler& currentHandler()
{
    static Handler h;
    return h;
}

Reporter& currentReporter()
{
    static Reporter r;
    return r;
}

// ---- the script given from outside the process -------------------------------------

struct EnvScript {
    QString answersPath;     // path the answers were read from
    QStringList lines;       // answers, in order
    int next = 0;            // next line to use
    bool haveSticky = false; // a "*=" line was reached
    QString sticky;
};

EnvScript& envScript()
{
    static EnvScript s;
    return s;
}

QString envValue(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariable(name) : QString();
}

// Recording alone is enough to count as scripted: with just KXPROMPT_RECORD set no real box
// appears and the requests get their default answers.
bool envScripted()
{
    return !envValue("KXPROMPT_ANSWERS").isEmpty() || !envValue("KXPROMPT_RECORD").isEmpty();
}

// Reads the answers file again whenever the variable names another file.
void refreshAnswers(EnvScript& s)
{
    // Just the path is compared, so a change to the contents of the same file goes unnoticed while
    // the process runs.
    const QString path = envValue("KXPROMPT_ANSWERS");
    if (path == s.answersPath)
        return;
    // The position and the repeated answer belong to the old file and go with it. The new path is
    // stored before the file is opened, so an unreadable file is reported once and not at every
    // prompt.
    s = EnvScript();
    s.answersPath = path;
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "kxprompt: can not read the answers file %s\n",
                     qPrintable(path));
        return;
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        QString line = in.readLine();
        // Path answers are used untrimmed, so a carriage return left here would become part of a
        // file name.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        s.lines.append(line);
    }
}

// The next scripted answer line; false when the script has none left.
bool takeAnswerLine(QString& line)
{
    // The caller must hold stateLock, since the position in the script is shared by all threads.
    EnvScript& s = envScript();
    refreshAnswers(s);
    while (!s.haveSticky && s.next < s.lines.size()) {
        const QString l = s.lines.at(s.next++);
        // The text after "*=" answers this and every later request, and lines below it are not
        // reached. With the lines "Yes" and "*=No" the first prompt gets Yes and the rest get No.
        if (l.startsWith(QLatin1String("*="))) {
            s.haveSticky = true;
            s.sticky = l.mid(2);
            break;
        }
        line = l;
        return true;
    }
    if (s.haveSticky) {
        line = s.sticky;
        return true;
    }
    return false;
}

// Keeps a record to one line with tabs just between its fields, whatever the title or text holds.
QString escapeField(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else
            out += c;
    }
    return out;
}

// Writes kind, title and text, separated by tabs, as UTF-8. The file is opened and closed for each
// request, so earlier records are already written if the program ends abruptly. A file that cannot
// be written does not keep the prompt from being answered.
void recordRequest(const Request& r)
{
    const QString path = envValue("KXPROMPT_RECORD");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "kxprompt: can not write the record file %s\n", qPrintable(path));
        return;
    }
    const QString line = QString::fromLatin1(kindName(r.kind)) + QLatin1Char('\t') + escapeField(r.title) + QLatin1Char('\t') + escapeField(r.text) + QLatin1Char('\n');
    f.write(line.toUtf8());
}

struct ButtonName {
    const char* name;
    QMessageBox::StandardButton button;
};

// Used in both directions: parseAnswer looks up names here without regard to case, and buttonName
// prints them.
const ButtonName kButtons[] = {
    {"Ok", QMessageBox::Ok},
    {"Save", QMessageBox::Save},
    {"SaveAll", QMessageBox::SaveAll},
    {"Open", QMessageBox::Open},
    {"Yes", QMessageBox::Yes},
    {"YesToAll", QMessageBox::YesToAll},
    {"No", QMessageBox::No},
    {"NoToAll", QMessageBox::NoToAll},
    {"Abort", QMessageBox::Abort},
    {"Retry", QMessageBox::Retry},
    {"Ignore", QMessageBox::Ignore},
    {"Close", QMessageBox::Close},
    {"Cancel", QMessageBox::Cancel},
    {"Discard", QMessageBox::Discard},
    {"Help", QMessageBox::Help},
    {"Apply", QMessageBox::Apply},
    {"Reset", QMessageBox::Reset},
    {"RestoreDefaults", QMessageBox::RestoreDefaults},
};

QString buttonName(QMessageBox::StandardButton b)
{
    for (const ButtonName& n : kButtons)
        if (n.button == b)
            return QString::fromLatin1(n.name);
    // A button without a name is printed as its decimal value, a form that parseAnswer reads back.
    return QString::number(int(b));
}

bool isBox(Kind k)
{
    return k == Kind::Information || k == Kind::Warning || k == Kind::Critical || k == Kind::Question;
}

// What a box gives without a user: its default button; else Ok; else the button that
// dismissing the box would give; else the first button it has.
QMessageBox::StandardButton defaultButtonOf(const Request& r)
{
    if (r.defaultButton != QMessageBox::NoButton)
        return r.defaultButton;
    // A request naming no buttons counts as having Ok, as QMessageBox shows an Ok button when it
    // is given none.
    const QMessageBox::StandardButtons b = r.buttons;
    if (b == QMessageBox::NoButton || b.testFlag(QMessageBox::Ok))
        return QMessageBox::Ok;
    // The order decides: a box with Yes and No gives No.
    for (QMessageBox::StandardButton e : {QMessageBox::Cancel, QMessageBox::No,
                                          QMessageBox::Close, QMessageBox::Abort,
                                          QMessageBox::Ignore, QMessageBox::NoToAll}) {
        if (b.testFlag(e))
            return e;
    }
    // Goes through the standard buttons from the lowest bit up. A box with Save and Discard has
    // none of the buttons above and gives Save, whose bit is the lower one.
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (b.testFlag(QMessageBox::StandardButton(bit)))
            return QMessageBox::StandardButton(bit);
    return QMessageBox::Ok;
}

// An answer line of the outside script, read for the kind of the request.
Answer parseAnswer(const Request& r, const QString& rawLine)
{
    // The trimmed text serves for keywords, buttons and numbers; paths are taken from the raw
    // line, so spaces at either end of a file name survive. An empty line or "default" cancels a
    // chooser, so a file of that name has to be given as "./default".
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        return defaultAnswer(r);
    Answer a;
    switch (r.kind) {
    case Kind::Information:
    case Kind::Warning:
    case Kind::Critical:
    case Kind::Question: {
        for (const ButtonName& n : kButtons) {
            if (line.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
                a.button = n.button;
                return a;
            }
        }
        bool ok = false;
        // Base 0 accepts hexadecimal too: "0x4000" and "16384" both mean Yes. The number is not
        // compared with the buttons the box offers.
        const int v = line.toInt(&ok, 0);
        if (ok) {
            a.button = QMessageBox::StandardButton(v);
            return a;
        }
        std::fprintf(stderr, "kxprompt: unknown button \"%s\", answering the default\n",
                     qPrintable(line));
        return defaultAnswer(r);
    }
    case Kind::OpenFile:
    case Kind::SaveFile:
    case Kind::Directory:
        a.paths << rawLine;
        return a;
    case Kind::OpenFiles:
        // "a.txt|b.txt" gives two paths. A name that itself holds "|" cannot be given to this
        // kind, though it can to the single choosers.
        for (const QString& p : rawLine.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            a.paths << p;
        return a;
    case Kind::Dialog: {
        if (line.compare(QLatin1String("accept"), Qt::CaseInsensitive) == 0) {
            a.result = QDialog::Accepted;
            return a;
        }
        if (line.compare(QLatin1String("reject"), Qt::CaseInsensitive) == 0) {
            a.result = QDialog::Rejected;
            return a;
        }
        bool ok = false;
        // Other results of a dialog can be given as a number; text that is not one counts as 0,
        // which is QDialog::Rejected.
        a.result = line.toInt(&ok);
        if (!ok)
            a.result = 0;
        return a;
    }
    }
    return defaultAnswer(r);
}

// " (\"Browse\")" when the answered button carries an own text.
QString ownText(const Request& r, QMessageBox::StandardButton b)
{
    for (const auto& t : r.buttonTexts)
        if (t.first == b)
            return QStringLiteral(" (\"") + t.second + QStringLiteral("\")");
    return QString();
}

bool displayAvailable()
{
    // Widgets need a QApplication; with no application object, or just a QCoreApplication, a box
    // cannot be made.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    // On these platforms a box would open unseen and wait for a user who cannot answer it.
    const QString p = QGuiApplication::platformName();
    return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

Answer showReal(QWidget* parent, const Request& r)
{
    Answer a;
    // The static QMessageBox functions take no button texts, so such a request needs a box of its
    // own. The unique_ptr deletes it after exec even when it has a parent.
    if (isBox(r.kind) && !r.buttonTexts.isEmpty()) {
        std::unique_ptr<QMessageBox> box(createMessageBox(parent, r));
        const int pressed = box->exec();
        a.button = QMessageBox::StandardButton(pressed);
        return a;
    }
    switch (r.kind) {
    case Kind::Information:
        a.button = QMessageBox::information(parent, r.title, r.text, r.buttons, r.defaultButton);
        break;
    case Kind::Warning:
        a.button = QMessageBox::warning(parent, r.title, r.text, r.buttons, r.defaultButton);
        break;
    case Kind::Critical:
        a.button = QMessageBox::critical(parent, r.title, r.text, r.buttons, r.defaultButton);
        break;
    case Kind::Question:
        a.button = QMessageBox::question(parent, r.title, r.text, r.buttons, r.defaultButton);
        break;
    case Kind::OpenFile: {
        // For the choosers r.text is the folder or file to start from. A cancelled dialog returns
        // an empty name, which is not added, so an empty path list means cancelled throughout.
        const QString p = QFileDialog::getOpenFileName(parent, r.title, r.text, r.filter);
        if (!p.isEmpty())
            a.paths << p;
        break;
    }
    case Kind::OpenFiles:
        a.paths = QFileDialog::getOpenFileNames(parent, r.title, r.text, r.filter);
        break;
    case Kind::SaveFile: {
        const QString p = QFileDialog::getSaveFileName(parent, r.title, r.text, r.filter);
        if (!p.isEmpty())
            a.paths << p;
        break;
    }
    case Kind::Directory: {
        const QString p = QFileDialog::getExistingDirectory(parent, r.title, r.text,
                                                            QFileDialog::ShowDirsOnly);
        if (!p.isEmpty())
            a.paths << p;
        break;
    }
    case Kind::Dialog:
        a.result = r.dialog ? r.dialog->exec() : 0;
        break;
    }
    return a;
}

// The one road of every call: an installed handler, else the outside script, else the
// unattended run's default and its report, else the box printed to standard error when
// nothing can be shown, else the real box.
Answer ask(QWidget* parent, const Request& r)
{
    Handler h;
    Reporter report;
    {
        // Handler and reporter are copied and the lock released before either is called. They may
        // then open prompts or replace the handler themselves without a deadlock.
        QMutexLocker l(&stateLock());
        h = currentHandler();
        report = currentReporter();
    }
    // A handler comes before the environment, so requests it answers do not reach the record file.
    if (h)
        return h(r);

    if (envScripted()) {
        Answer a;
        {
            // Recording and taking the answer share one lock, so with several threads the records
            // stand in the same order as the answers used.
            QMutexLocker l(&stateLock());
            recordRequest(r);
            QString line;
            // A script that has run out, or that could not be read, leaves the default answer.
            a = takeAnswerLine(line) ? parseAnswer(r, line) : defaultAnswer(r);
        }
        return a;
    }

    // The reporter is told the request and the answer already chosen; it cannot change that
    // answer.
    if (report) {
        const Answer a = defaultAnswer(r);
        report(r, a);
        return a;
    }

    if (!displayAvailable()) {
        const Answer a = defaultAnswer(r);
        std::fprintf(stderr, "kxprompt: %s \"%s\": %s -> %s%s\n", kindName(r.kind),
                     qPrintable(r.title), qPrintable(r.text), qPrintable(answerText(r, a)),
                     qPrintable(ownText(r, a.button)));
        return a;
    }
    return showReal(parent, r);
}

QMessageBox::StandardButton box(Kind kind, QWidget* parent, const QString& title,
                                const QString& text, QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton,
                                const ButtonTexts& buttonTexts = ButtonTexts())
{
    Request r;
    r.kind = kind;
    r.title = title;
    r.text = text;
    r.buttons = buttons;
    r.defaultButton = defaultButton;
    r.buttonTexts = buttonTexts;
    return ask(parent, r).button;
}

// A chosen path as the bytes of the file it stands for. A file dialog shows a name that is
// not UTF-8 with U+FFFD in place of its stray bytes, and that text names another file (or
// none). Each part of the path holding U+FFFD is looked up in its folder: the one entry
// that reads so is taken with its own bytes (kxutil/kxutf.h); a part that several entries
// read as leaves `ambiguous` set; no entry (a new name) keeps the text as chosen.
QString chosenPath(const QString& path, QString& ambiguous)
{
    const QChar replacement(QChar::ReplacementCharacter);
    if (!path.contains(replacement))
        return path;
    const QStringList parts = path.split(QLatin1Char('/'));
    std::string bytes;
    QString resolved;
    for (int i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // The path is resolved from left to right, so each folder is opened by the bytes already
        // found for it. For "/tmp/x" the first part is empty and "tmp" belongs to "/"; the first
        // part of a relative path is looked up in ".".
        const std::string folder = i == 0 ? std::string(".") : (bytes.empty() ? std::string("/") : bytes);
        std::string partBytes = part.toUtf8().toStdString();
        if (part.contains(replacement)) {
            int found = 0;
            // A folder that cannot be opened counts as holding no match, and the part keeps the
            // chosen text.
            if (DIR* d = ::opendir(folder.c_str())) {
                while (const dirent* e = ::readdir(d))
                    if (QString::fromUtf8(e->d_name) == part) {
                        // Different names can decode to the same text: "caf" followed by the byte
                        // E8 or E9 reads as "caf" and U+FFFD in both cases. That is why matches
                        // are counted and the search does not stop at the first.
                        ++found;
                        partBytes = e->d_name;
                    }
                ::closedir(d);
            }
            if (found > 1) {
                // The caller tells this case by `ambiguous`, not by the empty return value.
                ambiguous = path;
                return QString();
            }
        }
        bytes += (i == 0 ? std::string() : std::string("/")) + partBytes;
    }
    // QString::fromUtf8 would put U+FFFD back in place of the stray bytes and undo the lookup.
    const std::u16string w = kxutf::nameToUtf16(bytes);
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

// An answer from a handler or script takes the same way as one from a real dialog, so its file
// paths are resolved too. In records and reports the start folder stands in the text field.
Answer chooser(Kind kind, QWidget* parent, const QString& caption, const QString& dir,
               const QString& filter)
{
    Request r;
    r.kind = kind;
    r.title = caption;
    r.text = dir;
    r.filter = filter;
    Answer a = ask(parent, r);
    if (kind == Kind::Directory)
        return a;
    for (QString& p : a.paths) {
        QString ambiguous;
        p = chosenPath(p, ambiguous);
        if (ambiguous.isEmpty())
            continue;
        // This message is a prompt of its own: it goes through ask(), is recorded like others and
        // uses up the next scripted answer.
        box(Kind::Critical, parent, caption,
            QCoreApplication::translate("KxPrompt",
                                        "The name \"%1\" cannot be used: its folder holds more than one file "
                                        "whose name reads so. Rename the file you mean and choose it again.")
                .arg(ambiguous),
            QMessageBox::Ok, QMessageBox::NoButton);
        // One ambiguous name drops the whole selection, including paths already resolved, and the
        // caller sees a cancelled chooser.
        a.paths.clear();
        return a;
    }
    return a;
}

} // namespace

// Several paths are joined with "|", the separator parseAnswer splits on for OpenFiles.
QString answerText(const Request& r, const Answer& a)
{
    if (isBox(r.kind))
        return buttonName(a.button);
    if (r.kind == Kind::Dialog)
        return QString::number(a.result);
    return a.paths.isEmpty() ? QStringLiteral("(cancelled)") : a.paths.join(QLatin1Char('|'));
}

Answer defaultAnswer(const Request& r)
{
    Answer a;
    if (isBox(r.kind))
        a.button = defaultButtonOf(r);
    // choosers: no path (cancelled); dialogs: 0 (rejected)
    return a;
}

// These words begin each line of the record file, so changing one changes what a reader of records
// has to expect.
const char* kindName(Kind k)
{
    switch (k) {
    case Kind::Information: return "information";
    case Kind::Warning: return "warning";
    case Kind::Critical: return "critical";
    case Kind::Question: return "question";
    case Kind::OpenFile: return "openFile";
    case Kind::OpenFiles: return "openFiles";
    case Kind::SaveFile: return "saveFile";
    case Kind::Directory: return "directory";
    case Kind::Dialog: return "dialog";
    }
    return "unknown";
}

// The caller owns the box and has to delete it, unless it leaves that to the parent. A kind that
// is not a message box gets no icon.
QMessageBox* createMessageBox(QWidget* parent, const Request& r)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.kind) {
    case Kind::Information: icon = QMessageBox::Information; break;
    case Kind::Warning: icon = QMessageBox::Warning; break;
    case Kind::Critical: icon = QMessageBox::Critical; break;
    case Kind::Question: icon = QMessageBox::Question; break;
    default: break;
    }
    auto* box = new QMessageBox(icon, r.title, r.text, r.buttons, parent);
    // Without a default in the request the choice stays with QMessageBox.
    if (r.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(r.defaultButton);
    // A text for a button the box does not have is skipped. A new text does not alter the
    // StandardButton value that exec returns.
    for (const auto& t : r.buttonTexts)
        if (QAbstractButton* b = box->button(t.first))
            b->setText(t.second);
    return box;
}

QMessageBox::StandardButton messageBox(Kind kind, QWidget* parent, const QString& title,
                                       const QString& text, QMessageBox::StandardButtons buttons, const ButtonTexts& buttonTexts,
                                       QMessageBox::StandardButton defaultButton)
{
    // Chooser and dialog kinds are turned away before ask(), so they are neither recorded nor use
    // up a scripted answer.
    if (!isBox(kind))
        return QMessageBox::NoButton;
    return box(kind, parent, title, text, buttons, defaultButton, buttonTexts);
}

// Returns the handler that was installed, so that the caller can put it back. An empty handler
// removes the current one.
Handler setHandler(Handler h)
{
    QMutexLocker l(&stateLock());
    Handler old = std::move(currentHandler());
    currentHandler() = std::move(h);
    return old;
}

// An empty reporter ends the unattended state.
void setUnattended(Reporter report)
{
    QMutexLocker l(&stateLock());
    currentReporter() = std::move(report);
}

// Tells just whether a reporter is set; a handler or an environment script does not count as
// unattended.
bool unattended()
{
    QMutexLocker l(&stateLock());
    return bool(currentReporter());
}

QMessageBox::StandardButton information(QWidget* parent, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    return box(Kind::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton warning(QWidget* parent, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    return box(Kind::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton critical(QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return box(Kind::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title,
                                     const QString& text, QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    return box(Kind::Question, parent, title, text, buttons, defaultButton);
}

QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter)
{
    const Answer a = chooser(Kind::OpenFile, parent, caption, dir, filter);
    // Of several paths in an answer the first is used; a cancelled chooser gives a null string.
    return a.paths.isEmpty() ? QString() : a.paths.first();
}

QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                             const QString& filter)
{
    // An empty list means cancelled, or a selection refused for an ambiguous name.
    return chooser(Kind::OpenFiles, parent, caption, dir, filter).paths;
}

QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                        const QString& filter)
{
    // A new name without U+FFFD passes through chosenPath unchanged, so the file need not exist.
    const Answer a = chooser(Kind::SaveFile, parent, caption, dir, filter);
    return a.paths.isEmpty() ? QString() : a.paths.first();
}

QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    const Answer a = chooser(Kind::Directory, parent, caption, dir, QString());
    return a.paths.isEmpty() ? QString() : a.paths.first();
}

int execDialog(QDialog* dialog, const QString& title)
{
    // 0 equals QDialog::Rejected, so a caller treats a missing dialog like a dismissed one.
    if (!dialog)
        return 0;
    Request r;
    r.kind = Kind::Dialog;
    r.title = title.isEmpty() ? dialog->windowTitle() : title;
    // The class name tells a handler or a reader of the record which dialog was asked for, even
    // where titles are alike.
    r.text = QString::fromLatin1(dialog->metaObject()->className());
    r.dialog = dialog;
    // When a handler, a script or the default answers, exec is not called and the dialog's fields
    // keep what they held. An accepted result then does not mean that a user filled them in.
    return ask(dialog->parentWidget(), r).result;
}

// ---- Script -------------------------------------------------------------------------

struct Script::Impl {
    // Neither the queue nor the records have a lock, and ask() calls the handler outside its own,
    // so prompts under a Script should come from one thread.
    std::deque<Answer> queue;
    QList<Record> records;
    std::function<Answer(const Request&)> fallback;
    Handler previous;
};

Script::Script()
    : d(new Impl)
{
    // Each request is recorded first, then answered from the queue, else by the fallback, else by
    // default. Queued answers are not matched to the kind of request: a pushed button that meets a
    // chooser leaves it without a path, which means cancelled.
    d->previous = setHandler([this](const Request& r) {
        d->records.append(Record{r.kind, r.title, r.text, r.buttonTexts});
        if (!d->queue.empty()) {
            Answer a = d->queue.front();
            d->queue.pop_front();
            return a;
        }
        if (d->fallback)
            return d->fallback(r);
        return defaultAnswer(r);
    });
}

Script::~Script()
{
    // The installed handler uses d, so the earlier one is put back before d is deleted.
    setHandler(std::move(d->previous));
    delete d;
}

void Script::push(const Answer& a)
{
    d->queue.push_back(a);
}

void Script::pushButton(QMessageBox::StandardButton b)
{
    Answer a;
    a.button = b;
    d->queue.push_back(a);
}

void Script::pushPath(const QString& path)
{
    Answer a;
    // An empty path queues a cancelled chooser.
    if (!path.isEmpty())
        a.paths << path;
    d->queue.push_back(a);
}

void Script::pushResult(int dialogResult)
{
    Answer a;
    a.result = dialogResult;
    d->queue.push_back(a);
}

void Script::setFallback(std::function<Answer(const Request&)> f)
{
    // Consulted once the queue is empty; an empty function brings back the default answers.
    d->fallback = std::move(f);
}

const QList<Script::Record>& Script::records() const
{
    // Refers to the live list: it grows with later prompts, is emptied by clear() and ends with
    // the Script.
    return d->records;
}

void Script::clear()
{
    // The fallback and the installed handler stay, so the Script goes on answering and recording.
    d->records.clear();
    d->queue.clear();
}

} // namespace KxPrompt
