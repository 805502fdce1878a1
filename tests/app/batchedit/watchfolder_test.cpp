// The watch window and its settings panel on a temporary watched folder: the output summary
// of the template, real transcodes shown in the pending and done lists, refusals, the
// panel's states and buttons, closing a window during a job, and windows side by side.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batchedit_fixtures.h"
#include "folderprocessor.h"
#include "kxplugcore/log.h"
#include "kxplugcore/task.h"
#include "kxprompt.h"
#include "halvexapp/qtranscoder.h"
#include "watchdialog.h"
#include "watchfoldersettings.h"

namespace {

using kxbatch::JobLatch;
using kxbatch::copyClip;
using kxbatch::touch;

template <class W>
W* part(QWidget* panel, const char* name)
{
    W* w = panel->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

QString statusText(QWidget* panel)
{
    return part<QLabel>(panel, "status")->text();
}

// Texts of a list's rows, with their colours.
std::vector<std::pair<QString, QColor>> rows(QWidget* panel, const char* list)
{
    std::vector<std::pair<QString, QColor>> out;
    QListWidget* l = part<QListWidget>(panel, list);
    for (int i = 0; i < l->count(); ++i)
        out.emplace_back(l->item(i)->text(), l->item(i)->foreground().color());
    return out;
}

std::set<QString> rowTexts(QWidget* panel, const char* list)
{
    std::set<QString> out;
    for (const auto& r : rows(panel, list))
        out.insert(r.first);
    return out;
}

// Types a text into a line edit of the panel and finishes it with Return.
void type(QWidget* panel, const char* edit, const QString& text)
{
    QLineEdit* e = part<QLineEdit>(panel, edit);
    e->setText(text);
    QTest::keyClick(e, Qt::Key_Return);
}

class WatchWindowTest : public kxbatch::WatchedFolderTest {
protected:
    // A window on the folder with the MPEG-1 template (its processor's own poll stopped:
    // the test polls).
    std::unique_ptr<WatchDialog> window(const QString& watched, const AnyDict& tmpl = kxbatch::outputTemplate())
    {
        auto w = std::make_unique<WatchDialog>(watched, &tmpl, nullptr);
        if (QTimer* t = w->processor()->findChild<QTimer*>())
            t->stop();
        return w;
    }
    static bool pollUntil(WatchDialog& w, const std::function<bool()>& done)
    {
        return kxbatch::waitFor([&] {
            if (done())
                return true;
            if (w.processor())
                w.processor()->onTimer();
            return done();
        });
    }
    static int finished(const WatchDialog& w)
    {
        int done = 0, failed = 0;
        w.processor()->counts(nullptr, &done, &failed);
        return done + failed;
    }
};

// ---- output summary

TEST(WatchFolderSummary, NamesTheProfileTheMuxerAndEachStream)
{
    const AnyDict tmpl = kxbatch::outputTemplate();
    const KxEncodePipeState enc(tmpl.get("encoder").asDict());
    const QStringList lines = WatchFolderSettings::outputFormatSummary(tmpl).split(QStringLiteral("<br/>"));
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    // The preset as users read it, not the engine's symbol ("MPEG_1_PS").
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Profile:<b>MPEG-1 PS</b>"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral(", muxer: <b>") +
                                  QString::fromStdString(enc.muxerDisplayName()) + QStringLiteral("</b>")))
        << lines[0].toStdString();
    const KxEncodePipeStreamState video = enc.stream(KX_STREAM_VIDEO, 0), audio = enc.stream(KX_STREAM_AUDIO, 0);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Video stream 0:<b>%1</b>, %2x%3, ")
                                        .arg(QString::fromStdString(video.codecDisplayName()))
                                        .arg(video.width())
                                        .arg(video.height())))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Audio stream 0:<b>%1</b>, %2 channels, %3Hz, ")
                                        .arg(QString::fromStdString(audio.codecDisplayName()))
                                        .arg(audio.channels())
                                        .arg(audio.samplerate())))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(" bits/sample, "))) << lines[2].toStdString();

    // No encoder profile, no summary.
    AnyDict noProfile = tmpl;
    noProfile["encoder"].asDict().remove("profile");
    EXPECT_TRUE(WatchFolderSettings::outputFormatSummary(noProfile).isEmpty());
    EXPECT_TRUE(WatchFolderSettings::outputFormatSummary(AnyDict()).isEmpty());
}

// ---- real jobs through the window

TEST_F(WatchWindowTest, StartWaitsThenTranscodesNewFilesOneAtATimeIntoOut)
{
    const AnyDict tmpl = kxbatch::outputTemplate();
    auto w = window(folder, tmpl);
    QWidget* panel = w->settings();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Watch Folder Processing"));
    EXPECT_EQ(w->folder(), folder);
    EXPECT_TRUE(Any(w->taskTemplate()) == Any(tmpl));
    const QString summary = part<QLabel>(panel, "outputFormat")->text();
    EXPECT_EQ(summary, WatchFolderSettings::outputFormatSummary(tmpl));
    EXPECT_TRUE(summary.startsWith(QStringLiteral("Profile:")));
    EXPECT_EQ(summary.count(QStringLiteral("Video stream 0:")), 1);
    EXPECT_EQ(summary.count(QStringLiteral("Audio stream 0:")), 1);
    EXPECT_EQ(part<QLineEdit>(panel, "watchFolder")->text(), folder);
    EXPECT_EQ(part<QLineEdit>(panel, "outFolder")->text(), folder + QStringLiteral("/out"));
    EXPECT_EQ(part<QLineEdit>(panel, "filenameMatch")->text(), QStringLiteral("*.*"));
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>STOPPED</b>"));
    EXPECT_TRUE(part<QPushButton>(panel, "start")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(panel, "pause")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(panel, "stop")->isEnabled());

    part<QPushButton>(panel, "start")->click();
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>WAITING</b>"));
    EXPECT_FALSE(part<QLineEdit>(panel, "watchFolder")->isEnabled());
    EXPECT_FALSE(part<QWidget>(panel, "inputGroup")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(panel, "start")->isEnabled());
    EXPECT_TRUE(part<QPushButton>(panel, "pause")->isEnabled());

    // What the panel shows as each job starts.
    std::vector<QString> shown;
    std::vector<int> transcoders;
    QObject::connect(w->processor(), &FolderProcessor::newJobStarted, [&] {
        shown.push_back(statusText(panel));
        transcoders.push_back(w->processor()->findChildren<QTranscoder*>().size());
    });
    int maxProgress = 0;
    QObject::connect(part<QProgressBar>(panel, "progress"), &QProgressBar::valueChanged,
                     [&](int v) { maxProgress = std::max(maxProgress, v); });
    const std::string src = kxbatch::clip("wf_one.mkv", 1.0);
    ASSERT_FALSE(src.empty());
    copyClip(src, in(QStringLiteral("a.mkv")));
    copyClip(src, in(QStringLiteral("b.mkv")));
    ASSERT_TRUE(pollUntil(*w, [&] { return finished(*w) == 2; }));
    EXPECT_EQ(std::set<QString>(shown.begin(), shown.end()),
              (std::set<QString>{QStringLiteral("<b>PROCESSING</b> a.mkv"), QStringLiteral("<b>PROCESSING</b> b.mkv")}));
    EXPECT_EQ(transcoders, (std::vector<int>{1, 1}));
    EXPECT_GT(maxProgress, 50);
    EXPECT_EQ(part<QProgressBar>(panel, "progress")->value(), 0);
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>WAITING</b>"));
    EXPECT_EQ(part<QListWidget>(panel, "pendingList")->count(), 0);
    const QColor green(QStringLiteral("green"));
    const auto done = rows(panel, "doneList");
    ASSERT_EQ(done.size(), 2u);
    for (const auto& r : done)
        EXPECT_EQ(r.second, green) << r.first.toStdString();
    EXPECT_EQ(rowTexts(panel, "doneList"), (std::set<QString>{QStringLiteral("a.mkv OK"), QStringLiteral("b.mkv OK")}));
    EXPECT_EQ(part<QLabel>(panel, "files")->text(),
              QStringLiteral("<font color=blue>0</font> new files, <font color=green>2</font> done "
                             "<font color=black>0</font> failed"));

    const KxEncodePipeStreamState video = KxEncodePipeState(tmpl.get("encoder").asDict()).stream(KX_STREAM_VIDEO, 0);
    for (const char* name : {"a.mpg", "b.mpg"}) {
        const std::string o = out(QString::fromLatin1(name)).toStdString();
        EXPECT_EQ(kxfix::probe(o, "v:0", "stream=codec_name"), "mpeg1video") << name;
        EXPECT_EQ(kxfix::probe(o, "a:0", "stream=codec_name"), "mp2") << name;
        EXPECT_EQ(kxfix::probe(o, "v:0", "stream=width"), std::to_string(video.width())) << name;
        EXPECT_EQ(kxfix::probe(o, "v:0", "stream=height"), std::to_string(video.height())) << name;
    }
}

TEST_F(WatchWindowTest, AFailedJobKeepsItsInputAndShowsInRed)
{
    touch(in(QStringLiteral("bad.mkv"))); // no decoder opens it
    auto w = window(folder);
    QWidget* panel = w->settings();
    EXPECT_EQ(rowTexts(panel, "pendingList"), std::set<QString>{QStringLiteral("bad.mkv")});
    EXPECT_EQ(rows(panel, "pendingList")[0].second, QColor(Qt::blue));
    part<QPushButton>(panel, "start")->click();
    ASSERT_TRUE(pollUntil(*w, [&] { return finished(*w) == 1; }));
    const auto done = rows(panel, "doneList");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].first, QStringLiteral("bad.mkv ERROR"));
    EXPECT_EQ(done[0].second, QColor(Qt::red));
    EXPECT_EQ(part<QLabel>(panel, "files")->text(),
              QStringLiteral("<font color=blue>0</font> new files, <font color=green>0</font> done "
                             "<font color=red>1</font> failed"));
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("bad.mkv"))));
    // Still recorded, not taken again.
    w->processor()->onTimer();
    EXPECT_EQ(rowTexts(panel, "doneList"), std::set<QString>{QStringLiteral("bad.mkv ERROR")});
    EXPECT_EQ(part<QListWidget>(panel, "pendingList")->count(), 0);
}

// ---- refusals

TEST_F(WatchWindowTest, TheSameFolderInOtherWordsIsRefusedAsOutputFolder)
{
    const QString link = tmp.path() + QStringLiteral("/toWatch");
    ASSERT_TRUE(QFile::link(folder, link));
    const QString text = QStringLiteral("WatchFolder: Can not start, input and output folders are the same");
    struct Case {
        const char* what;
        QString watched;
        QString outFolder;
    };
    const std::vector<Case> cases = {
        {"watch folder with a slash, output without", folder + QStringLiteral("/"), folder},
        {"output folder a link to the watch folder", folder, link},
        {"watch folder a link, output the folder itself", link, folder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window(c.watched);
        QWidget* panel = w->settings();
        type(panel, "outFolder", c.outFolder);
        EXPECT_EQ(w->processor()->outFolder(), c.outFolder);
        KxPrompt::Script script;
        const size_t before = kx_log()->size();
        part<QPushButton>(panel, "start")->click();
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Unable to start transcoding"));
        // The refusal names the output folder on a line of its own.
        EXPECT_EQ(script.records()[0].text, text + QStringLiteral("\n") + c.outFolder);
        const std::vector<KxLogEntry> entries = kx_log()->readFrom(before);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, KX_LOG_ERROR);
        EXPECT_EQ(QString::fromStdString(entries[0].text), text + QStringLiteral("\n") + c.outFolder);
        EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped);
        EXPECT_EQ(statusText(panel), QStringLiteral("<b>STOPPED</b>"));
        EXPECT_TRUE(part<QPushButton>(panel, "start")->isEnabled());
    }
}

TEST_F(WatchWindowTest, MoveFolderMustDifferFromTheWatchAndOutputFolders)
{
    const QString link = tmp.path() + QStringLiteral("/toWatch");
    ASSERT_TRUE(QFile::link(folder, link));
    const QString elsewhere = tmp.path() + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString input = QStringLiteral("Input and move folders are same");
    const QString output = QStringLiteral("Output and move folders are same");
    struct Case {
        const char* what;
        bool typed; // typed into the field, else chosen with the browse button
        QString answer;
        QString title; // of the refusal; empty: taken
    };
    const std::vector<Case> cases = {
        {"browsed: the watch folder", false, folder, input},
        {"browsed: a link to the watch folder", false, link, input},
        {"browsed: the output folder", false, folder + QStringLiteral("/out"), output},
        {"typed: the watch folder", true, folder + QStringLiteral("/"), input},
        {"typed: the watch folder through ..", true, folder + QStringLiteral("/out/.."), input},
        {"typed: the output folder through a link, not made yet", true, link + QStringLiteral("/out/"), output},
        {"browsed: another folder", false, elsewhere, {}},
        {"typed: another folder", true, elsewhere + QStringLiteral("/sub"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window(folder);
        QWidget* panel = w->settings();
        part<QRadioButton>(panel, "moveToFolder")->click();
        Any moveFolder;
        ASSERT_EQ(w->processor()->afterAction(moveFolder), FolderProcessor::Move);
        const QString before = QString::fromStdString(moveFolder.asString());
        EXPECT_EQ(before, folder + QStringLiteral("/Processed"));
        KxPrompt::Script script;
        if (c.typed) {
            type(panel, "moveFolder", c.answer);
        } else {
            script.pushPath(c.answer);
            part<QToolButton>(panel, "browseInput")->click();
        }
        w->processor()->afterAction(moveFolder);
        const QList<KxPrompt::Script::Record>& boxes = script.records();
        const int first = c.typed ? 0 : 1; // after the folder picker
        if (!c.typed) {
            ASSERT_GE(boxes.size(), 1);
            EXPECT_EQ(boxes[0].kind, KxPrompt::Kind::Directory);
            EXPECT_EQ(boxes[0].title, QStringLiteral("Select folder for output files"));
            EXPECT_EQ(boxes[0].text, before); // starts in the typed move folder
        }
        if (c.title.isEmpty()) {
            EXPECT_EQ(boxes.size(), first);
            EXPECT_EQ(QString::fromStdString(moveFolder.asString()), c.answer);
            EXPECT_EQ(part<QLineEdit>(panel, "moveFolder")->text(), c.answer);
        } else {
            ASSERT_EQ(boxes.size(), first + 1);
            EXPECT_EQ(boxes[first].kind, KxPrompt::Kind::Critical);
            EXPECT_EQ(boxes[first].title, c.title);
            // The refusal names the folder on a line of its own.
            EXPECT_TRUE(boxes[first].text.endsWith(QStringLiteral("\n") + c.answer)) << boxes[first].text.toStdString();
            EXPECT_EQ(QString::fromStdString(moveFolder.asString()), before);
            EXPECT_EQ(part<QLineEdit>(panel, "moveFolder")->text(), before);
        }
        EXPECT_EQ(w->processor()->afterAction(moveFolder), FolderProcessor::Move);
    }
}

// With "Move it to" chosen, the move folder (by default "Processed" inside the watched
// folder) cannot become the watched folder, in any spelling, typed or browsed: each processed
// input would come back as a new file. The watch goes on as it was; nothing moves.
TEST_F(WatchWindowTest, TheMoveFolderCannotBecomeTheWatchedFolder)
{
    const QString moveFolder = folder + QStringLiteral("/Processed");
    ASSERT_TRUE(QDir().mkpath(moveFolder));
    const QString link = tmp.path() + QStringLiteral("/toProcessed");
    ASSERT_TRUE(QFile::link(moveFolder, link));
    touch(in(QStringLiteral("x.mkv")));
    struct Case {
        const char* what;
        bool typed; // typed into the field, else chosen with the browse button
        QString answer;
    };
    const std::vector<Case> cases = {
        {"typed: the move folder", true, moveFolder},
        {"typed: with a slash", true, moveFolder + QStringLiteral("/")},
        {"typed: through ..", true, moveFolder + QStringLiteral("/../Processed")},
        {"typed: a link to it", true, link},
        {"browsed: the move folder", false, moveFolder},
        {"browsed: a link to it", false, link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window(folder);
        QWidget* panel = w->settings();
        part<QRadioButton>(panel, "moveToFolder")->click();
        KxPrompt::Script script;
        if (c.typed) {
            type(panel, "watchFolder", c.answer);
        } else {
            script.pushPath(c.answer);
            part<QToolButton>(panel, "browseFolder")->click();
        }
        const QList<KxPrompt::Script::Record>& boxes = script.records();
        const int first = c.typed ? 0 : 1; // after the folder picker
        ASSERT_EQ(boxes.size(), first + 1);
        EXPECT_EQ(boxes[first].kind, KxPrompt::Kind::Critical);
        EXPECT_EQ(boxes[first].title, QStringLiteral("Input and move folders are same"));
        EXPECT_EQ(boxes[first].text, QStringLiteral("Please select folder different from input folder.\n") + c.answer);
        EXPECT_EQ(w->processor()->watchFolder(), folder);
        EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped);
        EXPECT_EQ(part<QLineEdit>(panel, "watchFolder")->text(), folder);
        EXPECT_EQ(rowTexts(panel, "pendingList"), std::set<QString>{QStringLiteral("x.mkv")});
        Any kept;
        EXPECT_EQ(w->processor()->afterAction(kept), FolderProcessor::Move);
        EXPECT_EQ(QString::fromStdString(kept.asString()), moveFolder);
    }
    // Inputs left in place may be watched there; choosing to move them into the watched
    // folder afterwards is refused at the start.
    auto w = window(folder);
    QWidget* panel = w->settings();
    KxPrompt::Script script;
    type(panel, "watchFolder", link);
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_EQ(w->processor()->watchFolder(), link);
    part<QRadioButton>(panel, "moveToFolder")->click();
    part<QPushButton>(panel, "start")->click();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Input and move folders are same"));
    EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped);
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>STOPPED</b>"));
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("x.mkv"))));
}

TEST_F(WatchWindowTest, ReturnInTheFolderFieldTakesTheFolderOnlyAndAStartAfterARefusalStartsNothing)
{
    const QString moveFolder = folder + QStringLiteral("/Processed");
    const QString other = tmp.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(moveFolder));
    ASSERT_TRUE(QDir().mkpath(other));
    struct Case {
        const char* what;
        QString typed;
        bool moving;     // "Move it to" chosen (the move folder above)
        QString refusal; // the box's title; empty when the folder is taken
    };
    const std::vector<Case> cases = {
        {"a folder that does not exist", folder + QStringLiteral("/missing"), false,
         QStringLiteral("Can not watch folder")},
        {"the move folder", moveFolder, true, QStringLiteral("Input and move folders are same")},
        {"a folder that is taken", other, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = window(folder);
        QWidget* panel = w->settings();
        // Shown, as the user sees it: the window's buttons may act as its default button.
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        if (c.moving)
            part<QRadioButton>(panel, "moveToFolder")->click();
        KxPrompt::Script script;
        type(panel, "watchFolder", c.typed);
        QStringList titles;
        for (const auto& r : script.records())
            titles << r.title;
        EXPECT_EQ(titles, c.refusal.isEmpty() ? QStringList() : QStringList{c.refusal});
        EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped) << "Return started the watch";
        EXPECT_EQ(w->processor()->watchFolder(), c.refusal.isEmpty() ? c.typed : folder);
        // Start pressed with a refused folder typed again (the field not left before):
        // the folder is refused once more and nothing is watched.
        if (!c.refusal.isEmpty()) {
            part<QLineEdit>(panel, "watchFolder")->setText(c.typed);
            part<QPushButton>(panel, "start")->click();
            EXPECT_EQ(script.records().size(), 2);
            EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped) << "Start watched the folder from before";
        }
        w->close();
    }
}

TEST_F(WatchWindowTest, AWatchFolderThatDoesNotExistIsRefusedAndAValidOneStartsTheWatch)
{
    auto w = window(folder + QStringLiteral("/missing"));
    QWidget* panel = w->settings();
    EXPECT_EQ(w->processor()->state(), FolderProcessor::NoFolder);
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>STOPPED</b>"));
    for (const char* b : {"start", "pause", "stop"})
        EXPECT_FALSE(part<QPushButton>(panel, b)->isEnabled()) << b;
    KxPrompt::Script script;
    type(panel, "watchFolder", folder + QStringLiteral("/still-missing"));
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Can not watch folder"));
    EXPECT_EQ(script.records()[0].text,
              QStringLiteral("Folder %1 does not exist").arg(folder + QStringLiteral("/still-missing")));
    EXPECT_EQ(w->processor()->state(), FolderProcessor::NoFolder);
    touch(in(QStringLiteral("x.mkv")));
    type(panel, "watchFolder", folder);
    EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped);
    EXPECT_EQ(w->processor()->watchFolder(), folder);
    EXPECT_EQ(rowTexts(panel, "pendingList"), std::set<QString>{QStringLiteral("x.mkv")});
    EXPECT_TRUE(part<QPushButton>(panel, "start")->isEnabled());
    // Browsing for another watch folder watches it afresh.
    const QString other = tmp.path() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(other));
    script.pushPath(other);
    part<QToolButton>(panel, "browseFolder")->click();
    EXPECT_EQ(script.records().back().title, QStringLiteral("Select folder to watch"));
    EXPECT_EQ(w->processor()->watchFolder(), other);
    EXPECT_EQ(part<QListWidget>(panel, "pendingList")->count(), 0);
}

// ---- panel states

TEST_F(WatchWindowTest, TheWildcardPicksTheFilesAndAnEditStartsTheListsAfresh)
{
    for (const char* name : {"x.mpg", "y.mkv", "z.MPG"})
        touch(in(QString::fromLatin1(name)));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/out")));
    touch(folder + QStringLiteral("/out/o.mpg"));
    auto w = window(folder);
    QWidget* panel = w->settings();
    struct Case {
        const char* wildcard;
        std::set<QString> pending;
    };
    const std::vector<Case> cases = {
        {"*.MPG", {"x.mpg", "z.MPG"}},
        {"?.mkv", {"y.mkv"}},
        {"", {"x.mpg", "y.mkv", "z.MPG"}},
        {"   ", {"x.mpg", "y.mkv", "z.MPG"}},
        {"*.none", {}},
        {"*", {"x.mpg", "y.mkv", "z.MPG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wildcard);
        type(panel, "filenameMatch", QString::fromLatin1(c.wildcard));
        EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped);
        EXPECT_EQ(rowTexts(panel, "pendingList"), c.pending);
        EXPECT_EQ(part<QListWidget>(panel, "doneList")->count(), 0);
        EXPECT_EQ(QString::fromStdString(w->processor()->wildcard().asString()), QString::fromLatin1(c.wildcard).trimmed());
    }
}

TEST_F(WatchWindowTest, StopDuringAJobAsksAndNoKeepsProcessing)
{
    copyClip(kxbatch::clip("wf_one.mkv", 1.0), in(QStringLiteral("held.mkv")));
    auto w = window(folder);
    QWidget* panel = w->settings();
    FolderProcessor* p = w->processor();
    JobLatch latch(*p);
    part<QPushButton>(panel, "start")->click();
    ASSERT_TRUE(latch.waitHeld(1));
    ASSERT_EQ(p->state(), FolderProcessor::Processing);
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>PROCESSING</b> held.mkv"));

    const QString question = QStringLiteral(
        "Are you sure you want to stop watch folder processing. File is currently processed");
    for (const bool pausedBefore : {false, true}) {
        SCOPED_TRACE(pausedBefore ? "paused before" : "running");
        if (pausedBefore) {
            part<QPushButton>(panel, "pause")->click();
            ASSERT_EQ(p->state(), FolderProcessor::Paused);
            EXPECT_EQ(statusText(panel), QStringLiteral("<b>PAUSED</b> held.mkv"));
            EXPECT_TRUE(part<QPushButton>(panel, "start")->isEnabled());
            EXPECT_TRUE(part<QPushButton>(panel, "stop")->isEnabled());
            EXPECT_FALSE(part<QPushButton>(panel, "pause")->isEnabled());
        }
        KxPrompt::Script script;
        script.pushButton(QMessageBox::No);
        part<QPushButton>(panel, "stop")->click();
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Question);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Stop watching"));
        EXPECT_EQ(script.records()[0].text, question);
        EXPECT_EQ(p->state(), FolderProcessor::Processing);
        EXPECT_EQ(statusText(panel), QStringLiteral("<b>PROCESSING</b> held.mkv"));
        EXPECT_EQ(p->queueSize(), 1);
        QTranscoder* t = p->findChild<QTranscoder*>();
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->isTranscoding());
        EXPECT_FALSE(t->isPaused());
    }

    // Yes stops: the held job is let go as the question is answered (stopping waits for it).
    KxPrompt::Script script;
    script.setFallback([&](const KxPrompt::Request&) {
        latch.letGo();
        KxPrompt::Answer a;
        a.button = QMessageBox::Yes;
        return a;
    });
    part<QPushButton>(panel, "stop")->click();
    EXPECT_EQ(p->state(), FolderProcessor::Stopped);
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>STOPPED</b>"));
    EXPECT_EQ(part<QListWidget>(panel, "doneList")->count(), 0);
    EXPECT_TRUE(part<QPushButton>(panel, "start")->isEnabled());
    EXPECT_FALSE(part<QPushButton>(panel, "stop")->isEnabled());
    EXPECT_TRUE(part<QLineEdit>(panel, "filenameMatch")->isEnabled());
}

TEST_F(WatchWindowTest, StopWhileWaitingAsksNothing)
{
    auto w = window(folder);
    QWidget* panel = w->settings();
    part<QPushButton>(panel, "start")->click();
    ASSERT_EQ(w->processor()->state(), FolderProcessor::Waiting);
    KxPrompt::Script script;
    part<QPushButton>(panel, "stop")->click();
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_EQ(w->processor()->state(), FolderProcessor::Stopped);
    EXPECT_EQ(statusText(panel), QStringLiteral("<b>STOPPED</b>"));
}

TEST_F(WatchWindowTest, TheAfterActionFollowsTheRadioButtons)
{
    auto w = window(folder);
    QWidget* panel = w->settings();
    Any moveFolder;
    EXPECT_EQ(w->processor()->afterAction(moveFolder), FolderProcessor::Leave);
    EXPECT_TRUE(part<QRadioButton>(panel, "doNothing")->isChecked());
    EXPECT_FALSE(part<QLineEdit>(panel, "moveFolder")->isEnabled());
    struct Case {
        const char* button;
        int action;
        bool moveEditable;
    };
    const Case cases[] = {
        {"deleteFile", FolderProcessor::Delete, false},
        {"moveToFolder", FolderProcessor::Move, true},
        {"doNothing", FolderProcessor::Leave, false},
    };
    for (const Case& c : cases) {
        part<QRadioButton>(panel, c.button)->click();
        EXPECT_EQ(w->processor()->afterAction(moveFolder), c.action) << c.button;
        EXPECT_EQ(part<QLineEdit>(panel, "moveFolder")->isEnabled(), c.moveEditable) << c.button;
        EXPECT_EQ(part<QToolButton>(panel, "browseInput")->isEnabled(), c.moveEditable) << c.button;
    }
}

TEST(WatchFolderPanelAlone, WithoutAProcessorEverySlotDoesNothing)
{
    WatchFolderSettings panel;
    KxPrompt::Script script;
    for (const char* b : {"deleteFile", "moveToFolder", "doNothing"})
        part<QRadioButton>(&panel, b)->click();
    for (const char* b : {"start", "pause", "stop"})
        part<QPushButton>(&panel, b)->click();
    for (const char* b : {"browseFolder", "browseOutFolder", "browseInput"})
        part<QToolButton>(&panel, b)->click();
    for (const char* e : {"watchFolder", "filenameMatch", "moveFolder", "outFolder"})
        type(&panel, e, QStringLiteral("/nowhere"));
    panel._applySettings();
    panel._readSettings();
    panel.onProgress(42.0);
    EXPECT_EQ(part<QProgressBar>(&panel, "progress")->value(), 42);
    panel.setProcessor(nullptr);
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_EQ(panel.processor(), nullptr);
}

// ---- window lifetime

TEST_F(WatchWindowTest, ClosingTheWindowDuringAJobEndsTheJobBeforeItReturns)
{
    copyClip(kxbatch::clip("wf_long.mkv", 4.0), in(QStringLiteral("held.mkv")));
    const AnyDict tmpl = kxbatch::outputTemplate();
    QPointer<WatchDialog> w = new WatchDialog(folder, &tmpl, nullptr);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QSignalSpy done(w.data(), &WatchDialog::imDone);
    QPointer<FolderProcessor> p = w->processor();
    JobLatch latch(*p);
    part<QPushButton>(w->settings(), "start")->click();
    ASSERT_TRUE(latch.waitHeld(1));
    QPointer<QTranscoder> job = p->findChild<QTranscoder*>();
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->isTranscoding());
    latch.letGo();
    w->close();
    // The processor and its job ended inside close().
    EXPECT_TRUE(p.isNull());
    EXPECT_TRUE(job.isNull());
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.at(0).at(0).value<WatchDialog*>(), w.data());
    // Reports the engine queued before the end go nowhere; the window goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("held.mkv"))));
}

TEST_F(WatchWindowTest, TwoWindowsKeepTheirOwnTemplates)
{
    const QString second = tmp.path() + QStringLiteral("/second");
    ASSERT_TRUE(QDir().mkpath(second));
    const std::string src = kxbatch::clip("wf_one.mkv", 1.0);
    copyClip(src, in(QStringLiteral("a.mkv")));
    copyClip(src, second + QStringLiteral("/b.mkv"));
    const AnyDict ps = kxbatch::outputTemplate();
    const AnyDict ts = kxbatch::outputTemplate(kxbatch::kMpeg1Profile, nullptr, "mpegtsmux");
    ASSERT_FALSE(ts.empty());
    auto w1 = window(folder, ps);
    auto w2 = window(second, ts);
    EXPECT_NE(part<QLabel>(w1->settings(), "outputFormat")->text(), part<QLabel>(w2->settings(), "outputFormat")->text());
    part<QPushButton>(w1->settings(), "start")->click();
    part<QPushButton>(w2->settings(), "start")->click();
    ASSERT_TRUE(kxbatch::waitFor([&] { return finished(*w1) == 1 && finished(*w2) == 1; }));
    EXPECT_EQ(rowTexts(w1->settings(), "doneList"), std::set<QString>{QStringLiteral("a.mkv OK")});
    EXPECT_EQ(rowTexts(w2->settings(), "doneList"), std::set<QString>{QStringLiteral("b.mkv OK")});
    EXPECT_EQ(kxfix::probe(out(QStringLiteral("a.mpg")).toStdString(), "", "format=format_name"), "mpeg");
    EXPECT_EQ(kxfix::probe((second + QStringLiteral("/out/b.ts")).toStdString(), "", "format=format_name"), "mpegts");
}

} // namespace
