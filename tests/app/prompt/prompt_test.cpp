// The prompt layer: the in-process script, the default answers, the outside script
// (answers and record files) read by a whole program, and boxes that are never shown
// when nothing can display them.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "kxprompt.h"

using namespace KxPrompt;

namespace {

// Checks where a prompt call gets its answer: from a Script object in the process, from the files
// named by KXPROMPT_ANSWERS and KXPROMPT_RECORD, from the unattended mode, or from the default
// table. This environment creates the one QApplication that the in-process tests share, on the
// offscreen platform and with both variables cleared. Tests that set a variable or the unattended
// mode undo it themselves, because that state belongs to the process and would reach later tests.
// The whole-program tests run the probe as a child process and compare its output with the
// expected answers.
class PromptEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Must come before the QApplication is constructed, since Qt picks its platform plugin
        // there.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Values inherited from the calling shell would otherwise answer the in-process tests.
        qunsetenv("KXPROMPT_ANSWERS");
        qunsetenv("KXPROMPT_RECORD");
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are
    // members rather than locals of SetUp. The application is declared last and so is destroyed
    // first.
    int argc = 1;
    char arg0[16] = "prompt_test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] auto* g_env = ::testing::AddGlobalTestEnvironment(new PromptEnvironment);

// Returns an empty list when the file can't be opened, so a missing record fails the comparison
// with the expected lines.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // A closing newline leaves one empty piece after the split: "a\nb\n" gives "a", "b", "". Only
    // that last piece is dropped; blank lines further up stay.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// ASSERT_TRUE needs a void function and leaves only this helper, so the calling test carries on
// after a failure. The QFile destructor flushes and closes, so the text is on disk when the
// function returns.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(PromptScript, AnswersFromTheQueueAndRecordsEveryCall)
{
    Script s;
    // One answer of each sort, used up in the order of the calls below: button, path, dialog
    // result.
    s.pushButton(QMessageBox::No);
    s.pushPath("/a/b.kpj");
    s.pushResult(QDialog::Accepted);
    EXPECT_EQ(question(nullptr, "Q", "Sure?"), QMessageBox::No);
    EXPECT_EQ(getOpenFileName(nullptr, "Open", "/start", "*.kpj"), "/a/b.kpj");
    QDialog dlg;
    dlg.setWindowTitle("Halvex initial setup");
    EXPECT_EQ(execDialog(&dlg), QDialog::Accepted);
    // Queue empty: default answers.
    EXPECT_EQ(critical(nullptr, "C", "bad"), QMessageBox::Ok);
    EXPECT_EQ(getSaveFileName(nullptr, "Save"), "");
    // Checked with ASSERT because the indexing below needs five entries: three calls answered from
    // the queue and two by default.
    ASSERT_EQ(s.records().size(), 5);
    EXPECT_EQ(s.records()[0].kind, Kind::Question);
    EXPECT_EQ(s.records()[0].title, "Q");
    EXPECT_EQ(s.records()[0].text, "Sure?");
    EXPECT_EQ(s.records()[1].kind, Kind::OpenFile);
    // A file chooser has no message, so its record carries the start path as text. A dialog's
    // record carries its class name there.
    EXPECT_EQ(s.records()[1].text, "/start");
    EXPECT_EQ(s.records()[2].kind, Kind::Dialog);
    EXPECT_EQ(s.records()[2].title, "Halvex initial setup");
    EXPECT_EQ(s.records()[2].text, "QDialog");
    EXPECT_EQ(s.records()[3].kind, Kind::Critical);
    EXPECT_EQ(s.records()[4].kind, Kind::SaveFile);
    s.clear();
    EXPECT_TRUE(s.records().isEmpty());
}

TEST(PromptScript, FallbackAndNestedScripts)
{
    Script outer;
    // Asked when no queued answer is left. It sees the request, so it can choose by kind: Retry
    // for a warning, Abort for the rest.
    outer.setFallback([](const Request& r) {
        Answer a;
        a.button = r.kind == Kind::Warning ? QMessageBox::Retry : QMessageBox::Abort;
        return a;
    });
    EXPECT_EQ(warning(nullptr, "W", "w"), QMessageBox::Retry);
    {
        Script inner;
        inner.pushButton(QMessageBox::Yes);
        EXPECT_EQ(question(nullptr, "inner", "x"), QMessageBox::Yes);
        EXPECT_EQ(inner.records().size(), 1);
    }
    // The outer script answers again once the inner one is gone.
    EXPECT_EQ(information(nullptr, "I", "i"), QMessageBox::Abort);
    // The warning and the information call; the question between them was recorded by the inner
    // script alone.
    EXPECT_EQ(outer.records().size(), 2);
}

TEST(PromptScript, HandlerCanWorkTheDialog)
{
    Script s;
    QDialog dlg;
    // Owned by dlg through its parent, so the lambda's pointer is good only while dlg lives.
    auto* ntsc = new QRadioButton("NTSC", &dlg);
    s.setFallback([ntsc](const Request& r) {
        Answer a;
        if (r.kind == Kind::Dialog && r.dialog) {
            ntsc->setChecked(true);
            // Rejected is 0, the same as a dialog's default result, so the checked radio button is
            // what proves that the handler ran.
            a.result = QDialog::Rejected;
        }
        return a;
    });
    EXPECT_EQ(execDialog(&dlg, "Setup"), QDialog::Rejected);
    EXPECT_TRUE(ntsc->isChecked());
    // The dialog has no window title of its own; the recorded title is the one passed to
    // execDialog.
    EXPECT_EQ(s.records()[0].title, "Setup");
    EXPECT_EQ(execDialog(nullptr), 0);
}

TEST(PromptDefaults, DefaultAnswerTable)
{
    struct Case {
        Kind kind;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton def;
        QMessageBox::StandardButton expected;
    };
    // A named default wins, as in the Yes/No row that expects Yes. With NoButton, Yes/No gives No
    // and Ok/Cancel gives Ok, yet Save/Discard/Cancel gives Cancel. A lone Retry is its own
    // default, and an empty button set gives Ok.
    const Case cases[] = {
        {Kind::Information, QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
        {Kind::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, QMessageBox::No},
        {Kind::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes},
        {Kind::Warning, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Ok},
        {Kind::Warning, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
         QMessageBox::NoButton, QMessageBox::Cancel},
        {Kind::Critical, QMessageBox::Retry | QMessageBox::Abort, QMessageBox::NoButton, QMessageBox::Abort},
        {Kind::Critical, QMessageBox::Retry, QMessageBox::NoButton, QMessageBox::Retry},
        {Kind::Critical, QMessageBox::NoButton, QMessageBox::NoButton, QMessageBox::Ok},
    };
    for (const Case& c : cases) {
        Request r;
        r.kind = c.kind;
        r.buttons = c.buttons;
        r.defaultButton = c.def;
        // All rows fail on this same line, so the kind and the button mask are printed to tell
        // which one it was.
        EXPECT_EQ(defaultAnswer(r).button, c.expected) << kindName(c.kind) << " " << int(c.buttons);
    }
    Request chooser;
    chooser.kind = Kind::OpenFiles;
    EXPECT_TRUE(defaultAnswer(chooser).paths.isEmpty());
    Request dialog;
    dialog.kind = Kind::Dialog;
    EXPECT_EQ(defaultAnswer(dialog).result, 0);
}

TEST(PromptDefaults, NoDisplayAndNoScriptAnswersTheDefault)
{
    // Offscreen, nothing installed and no outside script: nothing blocks.
    ASSERT_TRUE(qEnvironmentVariableIsEmpty("KXPROMPT_ANSWERS"));
    // A box really executed here would wait for a click that can't come, so returning at all is
    // part of the check.
    EXPECT_EQ(question(nullptr, "Headless", "Proceed?", QMessageBox::Yes | QMessageBox::No),
              QMessageBox::No);
    EXPECT_EQ(information(nullptr, "Headless", "Note"), QMessageBox::Ok);
    EXPECT_EQ(getExistingDirectory(nullptr, "Folder", "/tmp"), "");
    QDialog dlg;
    EXPECT_EQ(execDialog(&dlg), 0);
    EXPECT_FALSE(dlg.isVisible());
}

// A dialog that counts its runs.
class CountedDialog : public QDialog {
public:
    int exec() override
    {
        // Counted before the base call, so a run shows up however it ends.
        ++runs;
        return QDialog::exec();
    }
    int runs = 0;
};

// An unattended run shows nothing and waits for nobody, whatever the platform: every call
// takes its default and the reporter hears of it; a script in the process, or from
// outside, still answers first, and the reporter hears nothing of those calls.
TEST(PromptUnattended, EveryCallTakesItsDefaultAndIsReported)
{
    QStringList reported;
    // The callback holds a reference to the local list, so it has to be removed before the test
    // returns. Only EXPECT checks stand in between, as an early return would leave it installed.
    setUnattended([&reported](const Request& r, const Answer& a) {
        reported << QString::fromLatin1(kindName(r.kind)) + QLatin1Char(' ') + r.title + QStringLiteral(" -> ") + answerText(r, a);
    });
    EXPECT_TRUE(unattended());
    EXPECT_EQ(question(nullptr, "Overwrite", "x", QMessageBox::Yes | QMessageBox::No), QMessageBox::No);
    // The named Cancel wins; without it an Ok/Cancel box would answer Ok.
    EXPECT_EQ(warning(nullptr, "Careful", "x", QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel),
              QMessageBox::Cancel);
    EXPECT_EQ(getOpenFileName(nullptr, "Open", "/media"), "");
    CountedDialog dlg;
    dlg.setWindowTitle("Setup");
    EXPECT_EQ(execDialog(&dlg), 0);
    // The result 0 could also come from a dialog that ran and was rejected; the counter rules that
    // out.
    EXPECT_EQ(dlg.runs, 0);
    {
        Script s;
        s.pushButton(QMessageBox::Yes);
        EXPECT_EQ(question(nullptr, "Scripted", "x"), QMessageBox::Yes);
    }
    QTemporaryDir dir;
    const QString record = dir.path() + "/record.txt";
    // A record file alone counts as an outside script: the call goes to the file with its default
    // answer and the reporter isn't told.
    qputenv("KXPROMPT_RECORD", QFile::encodeName(record));
    EXPECT_EQ(critical(nullptr, "Recorded", "x"), QMessageBox::Ok);
    qunsetenv("KXPROMPT_RECORD");
    setUnattended(nullptr);
    EXPECT_FALSE(unattended());
    // Four of the six calls: the scripted question and the recorded critical box are absent.
    EXPECT_EQ(reported, (QStringList{"question Overwrite -> No", "warning Careful -> Cancel",
                                     "openFile Open -> (cancelled)", "dialog Setup -> 0"}));
    EXPECT_EQ(readLines(record), QStringList{"critical\tRecorded\tx"});
}

TEST(PromptOutside, InProcessAnswersAndRecord)
{
    QTemporaryDir dir;
    const QString answers = dir.path() + "/answers.txt";
    const QString record = dir.path() + "/record.txt";
    // One line per call: "yes" matches without regard to case, the blank line takes the default
    // (Ok for Ok/Cancel), "|" separates paths, "accept" gives Accepted and 0x400000 is Cancel as a
    // number. "*=No" then answers every later call, so the line after it is never used.
    writeFile(answers, "yes\n\n/x/one.avi|/x/two.avi\naccept\n0x400000\n*=No\nignored\n");
    qputenv("KXPROMPT_ANSWERS", QFile::encodeName(answers));
    qputenv("KXPROMPT_RECORD", QFile::encodeName(record));
    EXPECT_EQ(question(nullptr, "Q1", "a\tb\nc"), QMessageBox::Yes);
    EXPECT_EQ(warning(nullptr, "W", "w", QMessageBox::Ok | QMessageBox::Cancel), QMessageBox::Ok);
    EXPECT_EQ(getOpenFileNames(nullptr, "Files", "/media"), (QStringList{"/x/one.avi", "/x/two.avi"}));
    QDialog dlg;
    dlg.setWindowTitle("Preferences");
    EXPECT_EQ(execDialog(&dlg), QDialog::Accepted);
    EXPECT_EQ(critical(nullptr, "C", "c", QMessageBox::Ok | QMessageBox::Cancel), QMessageBox::Cancel);
    EXPECT_EQ(question(nullptr, "Q2", "x"), QMessageBox::No);
    EXPECT_EQ(question(nullptr, "Q3", "x"), QMessageBox::No);
    // A script installed in the process comes first.
    {
        Script s;
        s.pushButton(QMessageBox::Yes);
        EXPECT_EQ(question(nullptr, "Scripted", "x"), QMessageBox::Yes);
    }
    // No ASSERT stands between setting and unsetting the variables, since leaving early would pass
    // them on to later tests.
    qunsetenv("KXPROMPT_ANSWERS");
    qunsetenv("KXPROMPT_RECORD");
    // Tabs and newlines inside a text are written as \t and \n, which keeps each record on one
    // line with three tab-separated fields. The call answered by the in-process script isn't in
    // the file.
    EXPECT_EQ(readLines(record), (QStringList{
                                     "question\tQ1\ta\\tb\\nc",
                                     "warning\tW\tw",
                                     "openFiles\tFiles\t/media",
                                     "dialog\tPreferences\tQDialog",
                                     "critical\tC\tc",
                                     "question\tQ2\tx",
                                     "question\tQ3\tx",
                                 }));
}

TEST(PromptOutside, RecordOnlyAnswersDefaultsWithoutShowing)
{
    QTemporaryDir dir;
    const QString record = dir.path() + "/record.txt";
    qputenv("KXPROMPT_RECORD", QFile::encodeName(record));
    // Yes is named as the default because a plain Yes/No box would give No, so the result shows
    // that the caller's choice is respected.
    EXPECT_EQ(question(nullptr, "Q", "q", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
              QMessageBox::Yes);
    EXPECT_EQ(getSaveFileName(nullptr, "Save as", "/out"), "");
    qunsetenv("KXPROMPT_RECORD");
    EXPECT_EQ(readLines(record), (QStringList{"question\tQ\tq", "saveFile\tSave as\t/out"}));
}

TEST(PromptOutside, WholeProgramIsAnsweredFromFiles)
{
    QTemporaryDir dir;
    const QString answers = dir.path() + "/answers.txt";
    const QString record = dir.path() + "/record.txt";
    // In the probe's order: critical, question, warning, one path with a space, two paths, and 1
    // as the dialog result. "*=Ok" serves both information boxes at the end.
    writeFile(answers, "Ok\nYes\ndiscard\n/p/a b.kpj\n/m/1.avi|/m/2.avi\n1\n*=Ok\n");
    QProcess p;
    // A copy of the current environment, so the changes reach only the child.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KXPROMPT_ANSWERS", answers);
    env.insert("KXPROMPT_RECORD", record);
    p.setProcessEnvironment(env);
    p.start(KX_PROMPT_PROBE, {});
    // A box left waiting in the child would use up the 30 seconds and fail here instead of hanging
    // the run.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Skips the empty piece after the final newline; no answer in this script prints as a blank
    // line.
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(out, (QStringList{
                       QString::number(QMessageBox::Ok),
                       QString::number(QMessageBox::Yes),
                       QString::number(QMessageBox::Discard),
                       "/p/a b.kpj",
                       "/m/1.avi,/m/2.avi",
                       "1",
                       QString::number(QMessageBox::Ok),
                       QString::number(QMessageBox::Ok),
                   }));
    EXPECT_EQ(readLines(record), (QStringList{
                                     "critical\tNo encoder plugins found.\tCan not load plugins from /opt/x/plugins",
                                     "question\tDiscard?\tLine one\\nline\\ttwo",
                                     "warning\tSave\tSave changes?",
                                     "openFile\tOpen project\t/start",
                                     "openFiles\tOpen media\t/media",
                                     "dialog\tHalvex initial setup\tQDialog",
                                     "information\tDone\tAll done",
                                     "information\tAgain\tAnd again",
                                 }));
}

TEST(PromptOutside, ProgramWithoutScriptDoesNotBlock)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("KXPROMPT_ANSWERS");
    env.remove("KXPROMPT_RECORD");
    p.setProcessEnvironment(env);
    p.start(KX_PROMPT_PROBE, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // With nothing to answer or display the box, its message still reaches standard error.
    EXPECT_TRUE(err.contains("No encoder plugins found.")) << err.toStdString();
    // Empty pieces are kept here, because a cancelled chooser prints a blank line. Only the first
    // three answers are compared.
    const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    ASSERT_GE(out.size(), 3);
    EXPECT_EQ(out[0], QString::number(QMessageBox::Ok));
    EXPECT_EQ(out[1], QString::number(QMessageBox::No));
    EXPECT_EQ(out[2], QString::number(QMessageBox::Cancel));
}

} // namespace

// Standard buttons with texts of their own: the real box shows the texts, the answer
// stays the standard button, so in-process and outside scripts answer "Yes" for the
// button labelled "Browse", and records name the box as before.
TEST(PromptButtonTexts, OwnTextsShowAndAnswersStayStandardButtons)
{
    const ButtonTexts texts{{QMessageBox::Yes, "Browse"}, {QMessageBox::No, "Use default"}};
    Request r;
    r.kind = Kind::Question;
    r.title = "Invalid preset file";
    r.text = "Cannot read";
    r.buttons = QMessageBox::Yes | QMessageBox::No;
    r.buttonTexts = texts;
    // Builds the box without showing it. It has no parent, so the unique_ptr is its only owner.
    std::unique_ptr<QMessageBox> box(createMessageBox(nullptr, r));
    // ASSERT, since the pointers are dereferenced just below.
    ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
    ASSERT_NE(box->button(QMessageBox::No), nullptr);
    EXPECT_EQ(box->button(QMessageBox::Yes)->text(), "Browse");
    EXPECT_EQ(box->button(QMessageBox::No)->text(), "Use default");
    EXPECT_EQ(box->windowTitle(), "Invalid preset file");
    EXPECT_EQ(box->icon(), QMessageBox::Question);

    {
        Script s;
        s.pushButton(QMessageBox::Yes);
        EXPECT_EQ(messageBox(Kind::Question, nullptr, "Invalid preset file", "Cannot read",
                             QMessageBox::Yes | QMessageBox::No, texts),
                  QMessageBox::Yes);
        // No answer left: the default of a Yes/No box is its No button.
        EXPECT_EQ(messageBox(Kind::Warning, nullptr, "W", "w", QMessageBox::Yes | QMessageBox::No,
                             texts),
                  QMessageBox::No);
        ASSERT_EQ(s.records().size(), 2);
        EXPECT_EQ(s.records()[0].kind, Kind::Question);
        EXPECT_EQ(s.records()[0].title, "Invalid preset file");
        EXPECT_EQ(s.records()[0].text, "Cannot read");
        EXPECT_EQ(s.records()[0].buttonTexts, texts);
        EXPECT_EQ(s.records()[1].kind, Kind::Warning);
    }

    QTemporaryDir dir;
    const QString answers = dir.path() + "/answers.txt";
    const QString record = dir.path() + "/record.txt";
    // The script names the standard button, although the box below labels it "Rename".
    writeFile(answers, "Yes\n");
    qputenv("KXPROMPT_ANSWERS", QFile::encodeName(answers));
    qputenv("KXPROMPT_RECORD", QFile::encodeName(record));
    const auto answer = messageBox(Kind::Question, nullptr, "Name conflict...", "Skip or rename?",
                                   QMessageBox::Yes | QMessageBox::No,
                                   ButtonTexts{{QMessageBox::Yes, "Rename"}, {QMessageBox::No, "Skip"}});
    qunsetenv("KXPROMPT_ANSWERS");
    qunsetenv("KXPROMPT_RECORD");
    EXPECT_EQ(answer, QMessageBox::Yes);
    // The button texts leave no trace in the file: the line has the same three fields as for a
    // plain box.
    EXPECT_EQ(readLines(record), QStringList{"question\tName conflict...\tSkip or rename?"});
}
