// The input panel on generated clips: opening through the dialogs, the recent list,
// drops, queue runs and requests that wait for a running open, alternative files of DVD
// and P2 folders, raw video, closing files and the announcements that go with it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector.h"
#include "inputtreedrag.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "opener.h"
#include "project/inputfile.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "qinputtreewidget.h"
#include "statusbar.h"
#include "transcoder/transcodermain.h"
#include "watchfoldersettings.h"
#include "widgets/checkedmsgbox.h"
#include "kx_app_fixtures.h"
#include "kx_input_wait.h"

namespace {

// ---- surroundings

class PanelEnvironment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    PanelEnvironment() : AppEnvironment({"media"}) {}
    void prepare() override { app->createProject(); } // after the plug-ins: the target takes a multiplexer
    QString media() const { return home->path() + "/media"; }
};

// Registered during static initialisation, before main() runs the tests. GoogleTest owns the
// environment and deletes it at the end, so this pointer is borrowed and must not be deleted here.
// The cast is needed because the call returns the base class.
PanelEnvironment* env =
    static_cast<PanelEnvironment*>(::testing::AddGlobalTestEnvironment(new PanelEnvironment));

std::vector<std::string>& asserts()
{
    // The hook is a plain function pointer and cannot carry a capture, so its messages go to this
    // one list. SetUp empties it, which keeps the reports of one test out of the next.
    static std::vector<std::string> v;
    return v;
}
void assertHook(const char* position, const char* message)
{
    // Either argument may be null here; building a std::string from a null pointer would be
    // undefined.
    asserts().push_back(std::string(position ? position : "") + ": " + (message ? message : ""));
}

// Every question of the panel, answered from a list; message boxes with a check box get
// it set as planned.
struct Prompts {
    // The texts are copied, so a test can read them after the dialog that asked has gone.
    struct Rec {
        KxPrompt::Kind kind;
        QString title;
        QString text;
        QString filter;
    };
    QList<Rec> recs;
    // Taken from the front, one for each question. When the queue is empty the question gets the
    // default answer and is still recorded, so an unplanned question shows up in recs.
    std::deque<KxPrompt::Answer> answers;
    // Consumed only by boxes of type CheckedMsgBox. Other questions leave it alone, so this queue
    // and the answers can advance at different rates.
    std::deque<bool> checks;
    // The handler found at construction, put back by the destructor. Nested objects must therefore
    // end in reverse order, which block scope ensures; while an inner one lives, the outer one
    // sees no questions.
    KxPrompt::Handler old;

    Prompts()
    {
        // The handler captures this, so the object must stay at its address until the destructor
        // removes the handler. Copying or moving it would leave the handler pointing at the first
        // object.
        old = KxPrompt::setHandler([this](const KxPrompt::Request& r) {
            Rec rec{r.kind, r.title, r.text, r.filter};
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog)) {
                rec.text = box->text();
                if (auto* checked = dynamic_cast<CheckedMsgBox*>(box); checked && !checks.empty()) {
                    // The check is set before the answer is returned, so the panel finds the box
                    // in the planned state when it reads it after the question.
                    checked->checkBox()->setChecked(checks.front());
                    checks.pop_front();
                }
            }
            // Recorded before an answer is looked for, so questions that fall back to the default
            // are counted too.
            recs.append(rec);
            if (answers.empty())
                return KxPrompt::defaultAnswer(r);
            KxPrompt::Answer a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~Prompts() { KxPrompt::setHandler(old); }

    void dialogResult(int result, bool check = false)
    {
        // Fills both queues. A test that mixes boxes with and without a check box has to remember
        // that the unused check stays in front for the next box that has one.
        KxPrompt::Answer a;
        a.result = result;
        answers.push_back(a);
        checks.push_back(check);
    }
    void path(const QString& p)
    {
        // Adds to the answers alone, since a file dialog has no check box to set.
        KxPrompt::Answer a;
        a.paths = QStringList{p};
        answers.push_back(a);
    }
    int count(const QString& title) const
    {
        int n = 0;
        for (const Rec& r : recs)
            n += r.title == title;
        return n;
    }
};

// ---- media

QString mediaPath(const QString& name)
{
    return env->media() + "/" + name;
}

// A tiny video clip copied under a new name (each copy is a distinct file).
QString tinyCopy(const QString& name)
{
    // A function-local static, so the clip is generated once per process and later calls just copy
    // it. At 25 frames a second, 0.2 seconds make 5 frames, which keeps the many opens in these
    // tests short.
    static const std::string src =
        kxfix::make("tiny.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=0.2", "-f", "lavfi",
                                 "-i", "sine=frequency=440:sample_rate=48000:duration=0.2", "-c:v", "mpeg4", "-c:a",
                                 "pcm_s16le", "-f", "matroska"});
    const QString dst = mediaPath(name);
    // QFile::copy does not overwrite, so an existing copy is reused. Tests that must not meet each
    // other's files use different names.
    if (!QFileInfo::exists(dst))
        QFile::copy(QString::fromStdString(src), dst);
    return dst;
}

QString pal720Clip()
{
    return QString::fromStdString(kxfix::mpeg2Ps());
}

// The message line of the main window's status bar.
QString statusText()
{
    QStatusBar* bar = env->main->statusBar();
    // The program's own status bar is asked for its own text; a plain QStatusBar is read through
    // its current message.
    if (auto* own = qobject_cast<StatusBar*>(bar))
        return own->text();
    return bar->currentMessage();
}

InputFileList* files()
{
    return project()->inputFiles();
}

QString fileName(int i)
{
    InputFile* f = files()->at(i);
    // An index without a file gives an empty name, so a comparison fails with a readable message
    // instead of a crash.
    return f ? anyToQString(f->filename()) : QString();
}

// ---- the fixture

class PanelTest : public ::testing::Test {
protected:
    // The settings are emptied before the panel is built because its constructor reads the recent
    // list from them. The assert hook also goes in first, so reports made during construction are
    // caught as well.
    void SetUp() override
    {
        AppSettings* s = appSettings();
        for (const char* group : {"input", "action", "path"})
            s->remove(QLatin1String(group));
        s->sync();
        asserts().clear();
        kxSetAssertHook(&assertHook);
        panel = std::make_unique<InputSelector>();
    }
    // The order matters. Running opens end first, then the output streams let go of their inputs,
    // then the files are closed. The hook stays until the panel is destroyed, so reports from its
    // destructor count too, and the import runner goes last because it may refer to variables of
    // the test.
    void TearDown() override
    {
        waitIdle();
        project()->target()->clearStreams();
        panel->onAboutToLoadProject();
        EXPECT_EQ(files()->count(), 0);
        panel.reset();
        kxSetAssertHook(nullptr);
        // Tests that provoke an assert on purpose set the flag and count the messages themselves;
        // for the others one message is a failure.
        if (!assertsExpected) {
            EXPECT_TRUE(asserts().empty()) << asserts().front();
        }
        setRawImportRunner(nullptr);
    }

    // Lets queued opens, queue runs and waiting requests end.
    void waitIdle()
    {
        // A fatal failure returns from this helper, not from the test that called it, so the test
        // goes on with its own checks.
        ASSERT_TRUE(kxfix::waitForInputsIdle(panel.get()));
    }

    // Opens one file the way the Open dialog does and waits for it.
    void openByDialog(const QString& path)
    {
        // A handler of its own, gone on return. Questions raised by this open, including a failure
        // box, are not seen by a Prompts object of the calling test, which is why the wait lies
        // inside this function.
        Prompts p;
        p.path(path);
        panel->onBrowseFile();
        waitIdle();
    }

    std::unique_ptr<InputSelector> panel;
    bool assertsExpected = false;
};

// ---- construction

TEST_F(PanelTest, FormHoldsTheTreeAndAHiddenWatchFolderPanel)
{
    EXPECT_EQ(panel->objectName(), QStringLiteral("InputSelectorClass"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("InputSelector"));
    auto* tree = panel->findChild<QInputTreeWidget*>(QStringLiteral("inputParams"));
    // The child found by its object name and the one the accessor returns must be the same widget,
    // so lookups by name and through the panel cannot drift apart.
    ASSERT_EQ(tree, panel->tree());
    EXPECT_TRUE(tree->alternatingRowColors());
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Name"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Value"));
    EXPECT_EQ(tree->columnCount(), 3); // the preview check column stays
    EXPECT_TRUE(tree->whatsThis().startsWith(QStringLiteral("<h4>List of opened input files</h4>")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/icons/images/plus videoaudio 4.png")));
    auto* watch = panel->findChild<WatchFolderSettings*>(QStringLiteral("watchFolder"));
    ASSERT_NE(watch, nullptr);
    EXPECT_TRUE(watch->isHidden());
    EXPECT_TRUE(panel->acceptDrops());
    EXPECT_NE(panel->opener(), nullptr);
    EXPECT_EQ(panel->opener()->parent(), panel.get());
    EXPECT_FALSE(panel->batchListExists());
    // Nothing is opened or queued in between, so the flag follows the call alone.
    panel->batchExists(true);
    EXPECT_TRUE(panel->batchListExists());
}

TEST_F(PanelTest, RecentListIsReadOnlyFromAStringList)
{
    struct Case {
        const char* what;
        QVariant stored;
        QStringList expected;
    } cases[] = {
        {"list", QStringList{"/a/1.mpg", "/a/2.mpg"}, {"/a/1.mpg", "/a/2.mpg"}},
        {"one entry, kept by the settings file as text", QStringList{"/a/1.mpg"}, {"/a/1.mpg"}},
        {"number", QVariant(42), {}},
        {"nothing", QVariant(), {}},
    };
    // The list is loaded in the constructor, so each case stores its value first and then builds
    // another panel. The fixture's panel is no use here: it read the emptied settings in SetUp.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        appSettings()->setValue(QStringLiteral("input/recent"), c.stored);
        appSettings()->sync();
        InputSelector other;
        EXPECT_EQ(other.recentFiles(), c.expected);
    }
}

// ---- opening

TEST_F(PanelTest, OpeningAClipShowsItsRowsAndRemembersIt)
{
    const QString clip = pal720Clip();
    // The spies are attached before the open begins; openStarted is sent from within onBrowseFile
    // and would be missed afterwards.
    QSignalSpy started(panel.get(), &InputSelector::openStarted);
    QSignalSpy finished(panel.get(), &InputSelector::openFinished);
    QList<InputFile*> added;
    QObject::connect(panel.get(), &InputSelector::newFileOpened, [&](InputFile* f) { added << f; });
    Prompts p;
    p.path(clip);
    panel->onBrowseFile();
    EXPECT_FALSE(panel->isEnabled()); // while the opener works
    waitIdle();
    EXPECT_TRUE(panel->isEnabled());
    ASSERT_EQ(p.recs.size(), 1);
    EXPECT_EQ(p.recs[0].kind, KxPrompt::Kind::OpenFile);
    EXPECT_EQ(p.recs[0].title, QStringLiteral("Load file"));
    EXPECT_TRUE(p.recs[0].filter.startsWith(QStringLiteral("Movies  *.")));
    EXPECT_TRUE(p.recs[0].filter.endsWith(QStringLiteral("\nAny file (*)")));
    // The folder of the chosen file is stored, not the file itself.
    EXPECT_EQ(appSettings()->value(QStringLiteral("path/source")).toString(), QFileInfo(clip).absolutePath());

    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].toString(), clip);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_TRUE(finished[0][0].toBool());
    ASSERT_EQ(added.count(), 1);
    ASSERT_EQ(files()->count(), 1);
    EXPECT_EQ(added[0], files()->at(0));
    EXPECT_EQ(panel->fileCount(), 1);
    // The panel's entry and the project's InputFile must hold the same decoder pipe, not two pipes
    // on one file. Closing a file relies on this link.
    EXPECT_EQ(panel->openFileEntries().at(0).asDict().get("decoder").asPointer(), files()->at(0)->decodePipe());
    EXPECT_EQ(panel->recentFiles(), QStringList{clip});
    EXPECT_EQ(appSettings()->value(QStringLiteral("input/recent")).toStringList(), QStringList{clip});
    EXPECT_EQ(statusText(), QStringLiteral("Opened file ") + clip);

    // The file row: name, summary with the size; the stream rows and the video properties.
    QTreeWidgetItem* row = panel->tree()->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), QFileInfo(clip).fileName());
    EXPECT_TRUE(row->text(1).contains(QStringLiteral("PAL, "))) << row->text(1).toStdString();
    EXPECT_TRUE(row->text(1).endsWith(formatByteSize(QFileInfo(clip).size()))) << row->text(1).toStdString();
    QStringList streams;
    for (int i = 0; i < row->childCount(); ++i)
        streams << row->child(i)->text(0);
    EXPECT_EQ(streams, (QStringList{"video #0", "audio #0"}));
    QTreeWidgetItem* video = row->child(0);
    ASSERT_NE(video, nullptr);
    const QStringList order{"Duration", "Codec", "Type", "Width", "Height", "Framerate", "Field dominance",
                            "Frames", "Frame Aspect", "Pixel aspect"};
    // Looks for the names as a subsequence: at moves on only when a row matches the name awaited,
    // so extra rows between them do no harm. A missing or misplaced row stops it, and the message
    // then gives the name it was waiting for.
    int at = 0;
    for (int i = 0; i < video->childCount() && at < order.size(); ++i)
        if (video->child(i)->text(0) == order[at])
            ++at;
    EXPECT_EQ(at, order.size()) << "video property rows out of order at " << order.value(at).toStdString();
    // Opening the first video stream made it the preview stream.
    EXPECT_EQ(panel->tree()->activeVideoStream(), files()->at(0)->stream(KX_STREAM_VIDEO, 0));
}

TEST_F(PanelTest, AFailedOpenIsReportedInABoxTheLogAndTheStatusBar)
{
    const QString bad = mediaPath("broken.mkv");
    {
        // The block closes the file, so its bytes are on disk before the panel tries to open it.
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is no media file at all");
    }
    // The log belongs to the application and holds entries of earlier tests, so its size is noted
    // and only what follows is searched.
    const size_t logBefore = kx_log()->size();
    QSignalSpy finished(panel.get(), &InputSelector::openFinished);
    Prompts p;
    p.path(bad);
    panel->onBrowseFile();
    waitIdle();
    // A failed open still sends openFinished once, with false, so listeners that wait for the end
    // of an open are released.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(files()->count(), 0);
    EXPECT_TRUE(panel->recentFiles().isEmpty());
    ASSERT_EQ(p.count(QStringLiteral("File open failed")), 1);
    EXPECT_EQ(p.recs.last().kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(p.recs.last().text, QStringLiteral("Can not open ") + bad);
    EXPECT_EQ(statusText(), QStringLiteral("File open failed: ") + bad);
    bool logged = false;
    for (const KxLogEntry& e : kx_log()->readFrom(logBefore))
        logged |= e.level == 2 && e.text == ("File open failed: " + bad).toStdString();
    EXPECT_TRUE(logged);
}

// A name with a percent sign reaches the user log as it is.
TEST_F(PanelTest, FailedNamesAreLoggedAsTextNotAsFormat)
{
    // If this name were used as a printf format, %s would read an argument that was not passed and
    // %n would write through one. Finding the name unchanged in the log shows that it was passed
    // as data.
    const QString bad = mediaPath("100%s%n broken.mkv");
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("junk");
    }
    const size_t logBefore = kx_log()->size();
    Prompts p;
    p.path(bad);
    panel->onBrowseFile();
    waitIdle();
    bool logged = false;
    for (const KxLogEntry& e : kx_log()->readFrom(logBefore))
        logged |= e.text == ("File open failed: " + bad).toStdString();
    EXPECT_TRUE(logged);
}

// Files 0 to 20 open in order and each goes to the front of the recent list. The 21st pushes out
// file 0, so what remains runs from 20 down to 1.
TEST_F(PanelTest, TwentyOneOpensKeepTwentyRecentAndReopeningMovesToTheFront)
{
    AnyVector names;
    QStringList paths;
    for (int i = 0; i < 21; ++i) {
        paths << tinyCopy(QStringLiteral("recent%1.mkv").arg(i));
        names.append(qStringToAny(paths.last()));
    }
    QSignalSpy last(panel.get(), &InputSelector::lastFileOpened);
    // The return value of 0 comes before the files are open; the run goes on in the event loop and
    // ends with a single lastFileOpened for all 21.
    EXPECT_EQ(panel->openFiles(names, 0), 0);
    waitIdle();
    ASSERT_EQ(last.count(), 1);
    EXPECT_TRUE(last[0][0].toBool());
    ASSERT_EQ(files()->count(), 21);
    QStringList expected;
    for (int i = 20; i >= 1; --i)
        expected << paths[i];
    EXPECT_EQ(panel->recentFiles(), expected);
    EXPECT_EQ(appSettings()->value(QStringLiteral("input/recent")).toStringList(), expected);

    // A file still open is only scrolled to (and its first video stream becomes the
    // preview stream): no signal, the list stays.
    QSignalSpy started(panel.get(), &InputSelector::openStarted);
    ASSERT_NE(panel->tree()->activeVideoStream(), nullptr);
    EXPECT_EQ(panel->tree()->activeVideoStream()->filename(), qStringToAny(paths[20]));
    // The list runs from file 20 downwards, so entry 5 is file 15. The preview stream moves there
    // from file 20, which shows that the call did find the open file.
    panel->openRecent(5);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(panel->recentFiles(), expected);
    EXPECT_EQ(files()->count(), 21);
    ASSERT_NE(panel->tree()->activeVideoStream(), nullptr);
    EXPECT_EQ(anyToQString(panel->tree()->activeVideoStream()->filename()), expected[5]);

    // Closed and opened again from the list: to the front, not doubled.
    const QString again = expected[5];
    // The row is looked up by name, because the position in the recent list says nothing about the
    // position in the tree.
    const int index = panel->tree()->findFile(qStringToAny(again));
    ASSERT_GE(index, 0);
    panel->tree()->removeFile(index, false);
    EXPECT_EQ(files()->count(), 20);
    // Closing did not touch the recent list, so entry 5 is still the same name. Now that the file
    // is no longer open, the same call really opens it.
    panel->openRecent(5);
    waitIdle();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(files()->count(), 21);
    EXPECT_EQ(panel->recentFiles().size(), 20);
    EXPECT_EQ(panel->recentFiles().front(), again);
    EXPECT_EQ(panel->recentFiles().count(again), 1);

    // Out of range does nothing; clearing empties the stored list too.
    panel->openRecent(20);
    // Twenty names have the indexes 0 to 19, so 20 and -1 are the nearest values on either side
    // that must be ignored.
    panel->openRecent(-1);
    EXPECT_EQ(started.count(), 1);
    panel->clearRecent();
    EXPECT_TRUE(panel->recentFiles().isEmpty());
    EXPECT_TRUE(appSettings()->value(QStringLiteral("input/recent")).toStringList().isEmpty());
}

// ---- drag and drop

QMimeData* urlData(const QStringList& paths)
{
    // The caller owns the result. Drag and drop events keep just a pointer to it, so the tests
    // hold it in a unique_ptr declared before the event.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

TEST_F(PanelTest, DropOfFiveFilesWithOneMissingOpensFourAndReportsIt)
{
    // The missing file sits in the middle, so the test also shows that the run goes on after a
    // failure.
    const QString missing = mediaPath("not-there.mkv");
    const QStringList paths{tinyCopy("drop0.mkv"), tinyCopy("drop1.mkv"), missing, tinyCopy("drop2.mkv"),
                            tinyCopy("drop3.mkv")};
    std::unique_ptr<QMimeData> data(urlData(paths));
    QSignalSpy last(panel.get(), &InputSelector::lastFileOpened);
    Prompts p;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // Outside a live drag the application does not route a drop: hand it to the widget.
    static_cast<QObject*>(panel.get())->event(&drop);
    EXPECT_TRUE(drop.isAccepted());
    waitIdle();
    ASSERT_EQ(last.count(), 1);
    // One failure is enough to make the result of the whole run false, although four files opened.
    EXPECT_FALSE(last[0][0].toBool());
    ASSERT_EQ(panel->failedFiles().size(), 1);
    EXPECT_EQ(anyToQString(panel->failedFiles().at(0)), missing);
    ASSERT_EQ(files()->count(), 4);
    // i walks the five dropped paths and j the four opened files. After the missing path at 2,
    // path 3 is compared with file 2 and path 4 with file 3, so the order is checked across the
    // gap.
    for (int i = 0, j = 0; i < 5; ++i) {
        if (paths[i] != missing) {
            EXPECT_EQ(fileName(j++), paths[i]);
        }
    }
    EXPECT_EQ(panel->queueFlags(), 0);
    EXPECT_TRUE(p.recs.isEmpty()); // a queue run asks nothing
}

TEST_F(PanelTest, DragEnterAcceptsOnlyAnExistingFirstFileAndNeverTheTreesOwnDrags)
{
    const QString here = tinyCopy("drag.mkv");
    const QString missing = mediaPath("drag-missing.mkv");
    struct Case {
        const char* what;
        QStringList urls;
        bool treeFormat;
        bool accepted;
    } cases[] = {
        {"existing first file", {here, missing}, false, true},
        {"missing first file, existing later", {missing, here}, false, false},
        {"no URLs", {}, false, false},
        {"the input tree's own drag", {here}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<QMimeData> data(c.urls.isEmpty() ? new QMimeData : urlData(c.urls));
        if (c.urls.isEmpty())
            data->setText(QStringLiteral("text"));
        // The URL is the same existing file that the first case accepts, so a refusal can come
        // only from the tree's own format being present as well.
        if (c.treeFormat)
            data->setData(QString::fromLatin1(kxMimeDecoder), QByteArray("12345"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Starts out ignored, so that acceptance has to come from the panel and not from the
        // event's initial state.
        enter.ignore();
        QCoreApplication::sendEvent(panel.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
    }
}

// ---- queue runs and requests that wait

TEST_F(PanelTest, OpenFilesWithNothingReturnsAtOnceAndSaysNothing)
{
    QSignalSpy started(panel.get(), &InputSelector::openStarted);
    QSignalSpy last(panel.get(), &InputSelector::lastFileOpened);
    // An empty list starts no run, so no lastFileOpened follows. A caller must not wait for that
    // signal after passing nothing.
    EXPECT_EQ(panel->openFiles(AnyVector(), 4), 0);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(last.count(), 0);
    EXPECT_FALSE(panel->isBusy());
}

TEST_F(PanelTest, OpenFilesTakesDictionariesAndNamesAndReportsOtherEntries)
{
    // The number among the entries raises one assert message, which TearDown would otherwise count
    // as a failure.
    assertsExpected = true;
    const QString a = tinyCopy("q-a.mkv");
    const QString b = tinyCopy("q-b.mkv");
    AnyVector entries;
    entries.append(Any(AnyDict{{"filename", qStringToAny(a)}}));
    entries.append(Any(42));
    entries.append(qStringToAny(b));
    QSignalSpy last(panel.get(), &InputSelector::lastFileOpened);
    EXPECT_EQ(panel->openFiles(entries, 4), 0);
    // Read while the run is still going: the value passed to openFiles is kept for the run so that
    // others can ask for it.
    EXPECT_EQ(panel->queueFlags(), 4);
    waitIdle();
    // The other entry is reported and counted as failed; the others open.
    ASSERT_EQ(last.count(), 1);
    EXPECT_FALSE(last[0][0].toBool());
    ASSERT_EQ(panel->failedFiles().size(), 1);
    // The list of failures holds the entry as it was passed in, here the number itself, and not a
    // file name made from it.
    EXPECT_EQ(panel->failedFiles().at(0), Any(42));
    ASSERT_EQ(files()->count(), 2);
    EXPECT_EQ(fileName(0), a);
    EXPECT_EQ(fileName(1), b);
    EXPECT_EQ(asserts().size(), 1u);
}

// Requests of other windows while the opener works wait and run in arrival order; none is
// refused with the opener's warning, and each is reported for its own file.
TEST_F(PanelTest, RequestsWhileBusyWaitAndRunInArrivalOrder)
{
    const QString a = tinyCopy("p-a.mkv");
    const QString b = tinyCopy("p-b.mkv");
    const QString c = tinyCopy("p-c.mkv");
    const QString d = tinyCopy("p-d.mkv");
    const QString e = tinyCopy("p-e.mkv");
    AnyDict stateOfE;
    {
        // Opens the file outside the panel just to take down its decoder state. The block destroys
        // this pipe before the panel opens the same file.
        std::unique_ptr<KxDecodePipe> pipe(KxDecFactory::decodePipe(qStringToAny(e)));
        ASSERT_TRUE(pipe);
        pipe->store(stateOfE);
    }
    QStringList startedNames;
    QList<bool> finishedResults;
    // These lambdas append to local lists by reference, so the lists are declared before any open
    // begins.
    QObject::connect(panel.get(), &InputSelector::openStarted, [&](const QString& n) { startedNames << n; });
    QObject::connect(panel.get(), &InputSelector::openFinished, [&](bool ok) { finishedResults << ok; });
    QSignalSpy last(panel.get(), &InputSelector::lastFileOpened);
    Prompts p;

    panel->openRecent(-1); // nothing
    p.path(a);
    panel->onBrowseFile();
    // Fatal, because without a running open the requests below would start at once and nothing
    // about waiting would be tested.
    ASSERT_TRUE(panel->isBusy());
    panel->restoreFile(qStringToAny(b), AnyDict());
    AnyVector cd;
    cd.append(qStringToAny(c));
    cd.append(qStringToAny(d));
    EXPECT_EQ(panel->openFiles(cd, 0), 0);
    panel->restoreFile(qStringToAny(e), stateOfE);
    // Three requests for four files: b, then c and d together as one queue run, then e. The queue
    // run waits as a whole and not file by file.
    EXPECT_EQ(panel->pendingRequests(), 3);
    EXPECT_EQ(startedNames, QStringList{a});
    waitIdle();

    EXPECT_EQ(startedNames, (QStringList{a, b, c, d, e}));
    EXPECT_EQ(finishedResults, (QList<bool>{true, true, true, true, true}));
    // Five files opened, but just the request made through openFiles sends lastFileOpened; single
    // opens and restores do not.
    EXPECT_EQ(last.count(), 1);
    EXPECT_EQ(p.count(QStringLiteral("Thread running")), 0);
    ASSERT_EQ(files()->count(), 5);
    QStringList opened;
    for (int i = 0; i < 5; ++i)
        opened << fileName(i);
    EXPECT_EQ(opened, (QStringList{a, b, c, d, e}));
    EXPECT_EQ(panel->fileCount(), 5);
    // Files reopened at once from their state do not enter the recent list.
    EXPECT_FALSE(panel->recentFiles().contains(e));
    EXPECT_TRUE(panel->recentFiles().contains(b));
}

TEST_F(PanelTest, ADropWhileAnOpenRunsWaitsForIt)
{
    const QString a = tinyCopy("w-a.mkv");
    const QStringList dropped{tinyCopy("w-b.mkv"), tinyCopy("w-c.mkv")};
    QStringList startedNames;
    QObject::connect(panel.get(), &InputSelector::openStarted, [&](const QString& n) { startedNames << n; });
    QSignalSpy last(panel.get(), &InputSelector::lastFileOpened);
    // An empty state leaves nothing to restore from at once, so this open goes to the background
    // and keeps the panel busy for the drop.
    panel->restoreFile(qStringToAny(a), AnyDict());
    ASSERT_TRUE(panel->isBusy());
    std::unique_ptr<QMimeData> data(urlData(dropped));
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(panel.get())->event(&drop);
    // The two dropped files form one queue run and so count as one waiting request.
    EXPECT_EQ(panel->pendingRequests(), 1);
    waitIdle();
    EXPECT_EQ(startedNames, (QStringList{a, dropped[0], dropped[1]}));
    ASSERT_EQ(last.count(), 1);
    EXPECT_TRUE(last[0][0].toBool());
    EXPECT_EQ(files()->count(), 3);
}

TEST_F(PanelTest, RestoreFromAStateOpensAtOnceAndARefusedStateOpensInTheBackground)
{
    const QString a = tinyCopy("r-a.mkv");
    AnyDict state;
    {
        std::unique_ptr<KxDecodePipe> pipe(KxDecFactory::decodePipe(qStringToAny(a)));
        ASSERT_TRUE(pipe);
        pipe->store(state);
    }
    QSignalSpy finished(panel.get(), &InputSelector::openFinished);
    panel->restoreFile(qStringToAny(a), state);
    // The count is checked without waiting, which is what proves that a usable state is opened
    // inside the call and not through the event loop.
    ASSERT_EQ(finished.count(), 1); // before restoreFile returned
    EXPECT_FALSE(panel->isBusy());
    EXPECT_EQ(files()->count(), 1);
    EXPECT_TRUE(panel->recentFiles().isEmpty());

    // No already-open test here: the same file again, from a state the engine refuses.
    panel->restoreFile(qStringToAny(a), AnyDict{{"name", Any("nosuchmodule")}});
    // The state names a module that does not exist, so it cannot be restored. The panel falls back
    // to an ordinary open in the background, which succeeds and leaves the same file in the list
    // twice.
    EXPECT_TRUE(panel->isBusy());
    waitIdle();
    ASSERT_EQ(finished.count(), 2);
    EXPECT_TRUE(finished[1][0].toBool());
    EXPECT_EQ(files()->count(), 2);
}

// The user's own open while the opener works meets the opener's warning and is not
// announced.
TEST_F(PanelTest, AUserOpenWhileBusyMeetsTheOpenersWarning)
{
    const QString a = tinyCopy("u-a.mkv");
    const QString b = tinyCopy("u-b.mkv");
    Prompts p;
    p.path(a);
    panel->onBrowseFile();
    ASSERT_TRUE(panel->opener()->isBusy());
    QSignalSpy started(panel.get(), &InputSelector::openStarted);
    // Unlike restoreFile and openFiles, this call does not wait its turn: it returns -1 and the
    // request is dropped, so b is not among the files at the end.
    EXPECT_EQ(panel->openFile(qStringToAny(b), nullptr, true, nullptr), -1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(p.count(QStringLiteral("Thread running")), 1);
    waitIdle();
    ASSERT_EQ(files()->count(), 1);
    EXPECT_EQ(fileName(0), a);
}

// ---- alternative files

class AlternativeFileTest : public PanelTest {
protected:
    // The base class comes first, as it builds the panel. The folder is a member of the fixture
    // and is removed with it, which happens after TearDown has closed the files.
    void SetUp() override
    {
        PanelTest::SetUp();
        dir = std::make_unique<QTemporaryDir>(env->media() + "/altXXXXXX");
        ASSERT_TRUE(dir->isValid());
    }
    QString touch(const QString& rel)
    {
        // Makes the folders on the way as well, and returns the full path in the form the panel is
        // given. The content does not matter for the offer, which goes by names and by what
        // exists.
        const QString path = dir->path() + "/" + rel;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return path;
    }
    std::unique_ptr<QTemporaryDir> dir;

    // Opens `file` with the remembered answer `setting` stored through `set`; a dialog
    // `answer` (0: none may be asked) with its "remember" check, and the alternative file
    // that results, the answer remembered afterwards (read through `get`) and the question.
    void checkOffer(const std::function<void(int)>& set, const std::function<int()>& get, const QString& file,
                    int setting, int answer, bool remember, const QString& result, int settingAfter,
                    const QString& question)
    {
        set(setting);
        Prompts p;
        // With 0 the queue stays empty. If the panel asks anyway it gets the default answer, and
        // the count of recorded questions below exposes it.
        if (answer)
            p.dialogResult(answer, remember);
        EXPECT_EQ(panel->alternativeFile(file), result);
        EXPECT_EQ(get(), settingAfter);
        // Fatal, since the first record is read next and would not exist if no question had been
        // asked.
        ASSERT_EQ(p.recs.size(), answer ? 1 : 0);
        if (answer) {
            EXPECT_EQ(p.recs[0].title, QStringLiteral("Alternative file open"));
            EXPECT_EQ(p.recs[0].text, question);
        }
    }
};

TEST_F(AlternativeFileTest, VobOffersTheFirstIfoOfItsTitleSet)
{
    // The file to be offered is VTS_01_0.IFO: the part of the name before the last number, with 0
    // in its place. VTS_01_1.IFO has the closer name and VTS_02_0.IFO the right number, but both
    // would be wrong choices.
    const QString vob = touch("VTS_01_1.VOB");
    touch("VTS_01_1.IFO");
    const QString first = touch("VTS_01_0.IFO");
    touch("VTS_02_0.IFO");
    const QString plain = touch("movie.vob");
    const QString plainIfo = touch("movie.ifo");
    const QString lonely = touch("lonely/VTS_03_1.VOB");

    // The stored setting is 0 for asking, 1 for a remembered yes and 2 for a remembered no. It
    // changes only when the check box is set: a plain yes gives the IFO and leaves 0, a checked
    // yes gives it and leaves 1.
    struct Case {
        const char* what;
        QString file;
        int setting;
        int answer; // dialog result; 0 = not asked
        bool remember;
        QString result;
        int settingAfter;
    } cases[] = {
        {"ask, yes", vob, 0, QMessageBox::Yes, false, first, 0},
        {"ask, no", vob, 0, QMessageBox::No, false, vob, 0},
        {"ask, no, remembered", vob, 0, QMessageBox::No, true, vob, 2},
        {"remembered no", vob, 2, 0, false, vob, 2},
        {"ask, yes, remembered", vob, 0, QMessageBox::Yes, true, first, 1},
        {"remembered yes", vob, 1, 0, false, first, 1},
        {"base name without _ is the whole prefix", plain, 1, 0, false, plainIfo, 1},
        {"no IFO in the folder: nothing asked", lonely, 0, 0, false, lonely, 0},
    };
    // One text serves the whole table, because the cases that ask all use the same VOB file.
    const QString question = QStringLiteral("You are trying to open VOB file %1. I have found corresponding IFO "
                                            "file VTS_01_0.IFO. Should i open this one instead (it is much faster)?")
                                 .arg(vob);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fatal failure inside the helper ends the helper alone; the macro carries it on, so the
        // loop stops instead of running later cases with a doubtful state.
        ASSERT_NO_FATAL_FAILURE(checkOffer([](int v) { appSettings()->setWarnOpenIFO(v); },
                                           [] { return appSettings()->warnOpenIFO(); }, c.file, c.setting,
                                           c.answer, c.remember, c.result, c.settingAfter, question));
    }
    // The P2 answer is kept apart.
    EXPECT_EQ(appSettings()->warnOpenP2(), 0);
}

// The substitute is what gets announced, opened and remembered.
TEST_F(AlternativeFileTest, TheSubstituteIsWhatOpens)
{
    const QString vob = touch("VTS_05_1.VOB");
    const QString ifo = touch("VTS_05_0.IFO");
    // Stored as a remembered yes, so the exchange happens without a question and the failure box
    // is the one that counts below.
    appSettings()->setWarnOpenIFO(1);
    QSignalSpy started(panel.get(), &InputSelector::openStarted);
    Prompts p;
    // The result 1 means that the open was started and will finish later, so the failure shows up
    // after the wait and not in the return value.
    EXPECT_EQ(panel->openFile(qStringToAny(vob), nullptr, true, nullptr), 1);
    waitIdle();
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].toString(), ifo);
    EXPECT_EQ(p.count(QStringLiteral("File open failed")), 1); // a one-byte IFO does not open
    EXPECT_EQ(p.recs.last().text, QStringLiteral("Can not open ") + ifo);
}

TEST_F(AlternativeFileTest, P2EssenceAndProxyOfferTheirClip)
{
    const QString clip = touch("CARD/CONTENTS/CLIP/0001AB.XML");
    const QString video = touch("CARD/CONTENTS/VIDEO/0001AB.MXF");
    // The audio name has two more characters than the clip: 0001AB00.MXF has to lead to
    // 0001AB.XML, while video and proxy files share the clip's base name.
    const QString audio = touch("CARD/CONTENTS/AUDIO/0001AB00.MXF");
    const QString proxy = touch("CARD/CONTENTS/PROXY/0001AB.MP4");
    const QString orphan = touch("CARD/CONTENTS/VIDEO/0002CD.MXF"); // its clip file is missing
    // Has the name of a real essence file but lies outside the folder layout, so a match by name
    // alone would be caught here.
    const QString other = touch("elsewhere/0001AB.MXF");

    struct Case {
        const char* what;
        QString file;
        int setting;
        int answer;
        bool remember;
        QString result;
        int settingAfter;
        const char* kind;
    } cases[] = {
        {"proxy, yes", proxy, 0, QMessageBox::Yes, false, clip, 0, "proxy"},
        {"video essence, no", video, 0, QMessageBox::No, false, video, 0, "video essence"},
        {"audio essence, yes, remembered", audio, 0, QMessageBox::Yes, true, clip, 1, "audio essence"},
        {"remembered yes", video, 1, 0, false, clip, 1, nullptr},
        {"remembered no", proxy, 2, 0, false, proxy, 2, nullptr},
        {"ask, no, remembered", video, 0, QMessageBox::No, true, video, 2, "video essence"},
        {"no clip file", orphan, 0, 0, false, orphan, 0, nullptr},
        {"not in a P2 folder", other, 0, 0, false, other, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text names the kind of file, the file and the clip. Cases that must not ask have no
        // kind and get an empty text, which is not compared.
        const QString question =
            c.kind ? QStringLiteral("You are trying to open P2 <b>%1</b> file '%2'. Should i open whole P2 clip '%3'?")
                         .arg(QLatin1String(c.kind), c.file, clip)
                   : QString();
        ASSERT_NO_FATAL_FAILURE(checkOffer([](int v) { appSettings()->setWarnOpenP2(v); },
                                           [] { return appSettings()->warnOpenP2(); }, c.file, c.setting,
                                           c.answer, c.remember, c.result, c.settingAfter, question));
    }
    EXPECT_EQ(appSettings()->warnOpenIFO(), 0);
}

// ---- raw video

TEST_F(PanelTest, RawVideoGoesThroughTheImportDialog)
{
    const QString raw = QString::fromStdString(kxfix::rawI420());
    const QString notRaw = tinyCopy("notraw.mkv");
    // The module is shared by the whole process. The loop changes its disabled attribute, so it
    // has to be set back at the end, or later tests would find it in the state of the last case.
    KxModule* rawdec = kx_registry()->module("rawdec");
    ASSERT_NE(rawdec, nullptr);

    // None means that no runner is installed at all, while InitFail is a runner that is called and
    // reports failure. Both end in an ordinary open, but only the second counts as a call.
    enum Runner { None,
                  Accept,
                  Cancel,
                  Other,
                  InitFail };
    // The rc column holds what openFile returns: 0 when the file was opened before the call came
    // back, 1 when an open was started in the background, and -1 when nothing was opened.
    struct Case {
        const char* what;
        QString file;
        const char* hint;
        bool disabled;
        Runner runner;
        bool runnerCalled;
        int rc;
    } cases[] = {
        {"accepted: opened at once", raw, nullptr, false, Accept, true, 0},
        {"cancelled: given up", raw, nullptr, false, Cancel, true, -1},
        {"other importer: ordinary open", raw, nullptr, false, Other, true, 1},
        {"dialog cannot take the file: ordinary open", raw, nullptr, false, InitFail, true, 1},
        {"no dialog yet: ordinary open", raw, nullptr, false, None, false, 1},
        {"module disabled: no dialog", raw, nullptr, true, Accept, false, 1},
        {"extension not listed: no dialog", notRaw, nullptr, false, Accept, false, 1},
        {"chosen in Open Media Using: any file", notRaw, "rawdec", false, Cancel, true, -1},
        {"other hint: no dialog", raw, "avimport", false, Accept, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        // The case is captured by value and the rest by reference, including the counter of this
        // round. The next round or TearDown replaces the runner, so it does not outlive the
        // counter in use.
        if (c.runner != None)
            setRawImportRunner([&, c](QWidget* parent, const QString& name, AnyDict& params) {
                ++calls;
                EXPECT_EQ(parent, panel.get());
                EXPECT_EQ(name, c.file);
                // The values are filled in whatever the result will be. Only the accepted case
                // carries them to the decoder, where the width of 176 is read back.
                params.set("width", Any(176));
                params.set("height", Any(144));
                params.set("framerate", Any(25.0));
                switch (c.runner) {
                case Accept: return RawImportResult::Accepted;
                case Cancel: return RawImportResult::Cancelled;
                case Other: return RawImportResult::OtherImporter;
                default: return RawImportResult::InitFailed;
                }
            });
        else
            setRawImportRunner(nullptr);
        // Set in each round, so the case with the disabled module does not affect the ones after
        // it.
        rawdec->setAttr("disabled", Any(c.disabled ? 1 : 0));
        QSignalSpy started(panel.get(), &InputSelector::openStarted);
        QSignalSpy finished(panel.get(), &InputSelector::openFinished);
        Prompts p;
        const int before = files()->count();
        EXPECT_EQ(panel->openFile(qStringToAny(c.file), nullptr, true, c.hint), c.rc);
        EXPECT_EQ(calls, c.runnerCalled ? 1 : 0);
        if (c.rc == 0) {
            // Opened in this thread, before openFile returned.
            EXPECT_EQ(started.count(), 1);
            ASSERT_EQ(finished.count(), 1);
            EXPECT_TRUE(finished[0][0].toBool());
            ASSERT_EQ(files()->count(), before + 1);
            KxDecodePipe* pipe = files()->last()->decodePipe();
            EXPECT_STREQ(pipe->name(), "rawdec");
            EXPECT_EQ(pipe->getParam("width").asInt(), 176);
            EXPECT_EQ(pipe->nrStreams(KX_STREAM_VIDEO), 1);
            EXPECT_EQ(panel->recentFiles().value(0), c.file);
            EXPECT_EQ(statusText(), QStringLiteral("Opened file ") + c.file);
        } else if (c.rc == -1) {
            // A cancelled import is not announced at all: listeners get neither a start nor a
            // failure, and the number of files stays as it was.
            EXPECT_EQ(started.count(), 0);
            EXPECT_EQ(finished.count(), 0);
            EXPECT_EQ(files()->count(), before);
        } else {
            // The start is announced within the call, while the end needs the event loop. No
            // result is checked, as the raw file need not open without its parameters.
            EXPECT_EQ(started.count(), 1);
            waitIdle();
            EXPECT_EQ(finished.count(), 1);
        }
        // Closes what this round opened, so the next one, often with the same raw file, begins
        // with an empty panel.
        panel->onAboutToLoadProject();
    }
    rawdec->setAttr("disabled", Any(0));
}

// ---- "Open Media Using..."

TEST_F(PanelTest, OpenUsingOffersTheUsersImportModulesAndOpensWithTheChosenOne)
{
    QList<OpenUsingAction*> actions = panel->openUsingActions();
    QStringList names;
    OpenUsingAction* p2 = nullptr;
    OpenUsingAction* general = nullptr;
    for (OpenUsingAction* a : actions) {
        // The actions have no parent, so the caller owns them and has to delete them, as the end
        // of this test does.
        EXPECT_EQ(a->parent(), nullptr);
        names << anyToQString(a->moduleName());
        if (a->moduleName() == "p2import")
            p2 = a;
        if (a->moduleName() == "avimport")
            general = a;
    }
    EXPECT_FALSE(names.contains(QStringLiteral("testgen"))); // internal
    ASSERT_TRUE(p2 && general);
    EXPECT_EQ(general->text(), QStringLiteral("Media files (FFmpeg)..."));
    // A trigger travels from the action's selected signal to the panel's slot, which asks for a
    // file and opens it with the module that the action names.
    QObject::connect(p2, &OpenUsingAction::selected, panel.get(), &InputSelector::onOpenFileUsing);
    QObject::connect(general, &OpenUsingAction::selected, panel.get(), &InputSelector::onOpenFileUsing);
    QSignalSpy selected(general, &OpenUsingAction::selected);

    // The hinted module alone: the P2 module cannot open a clip file of another kind.
    const QString clip = tinyCopy("using.mkv");
    {
        Prompts p;
        p.path(clip);
        p2->trigger();
        waitIdle();
        ASSERT_GE(p.recs.size(), 1);
        EXPECT_EQ(p.recs[0].filter, QStringLiteral("Any file (*)"));
        // The same clip opens with the other module below, so this failure shows that a chosen
        // module is not quietly replaced by one that fits.
        EXPECT_EQ(p.count(QStringLiteral("File open failed")), 1);
        EXPECT_EQ(files()->count(), 0);
    }
    {
        Prompts p;
        p.path(clip);
        general->trigger();
        waitIdle();
        EXPECT_EQ(selected.count(), 1);
        EXPECT_EQ(p.count(QStringLiteral("File open failed")), 0);
        ASSERT_EQ(files()->count(), 1);
        EXPECT_STREQ(files()->at(0)->decodePipe()->name(), "avimport");
    }
    {
        // A cancelled dialog does nothing.
        Prompts p;
        // No answer is queued, so the file dialog gets the default one, which names no file; the
        // action then ends without announcing an open.
        QSignalSpy started(panel.get(), &InputSelector::openStarted);
        general->trigger();
        EXPECT_EQ(started.count(), 0);
    }
    qDeleteAll(actions);
}

// ---- closing

// Stand-in of the output tree's handling: drops the output links that use the file.
void dropLinksOf(InputFile* file)
{
    OutputStreamList* streams = project()->target()->streams();
    for (int i = 0; i < streams->count(); ++i) {
        OutputStream* os = streams->at(i);
        bool uses = false;
        // Compares the root of the source's file, so a stream whose file is built on top of the
        // closed one counts as a user of it too.
        for (int s = 0; s < os->nrSources(); ++s)
            uses |= os->source(s)->file()->root() == file;
        // Drops all links of the stream but leaves the stream in the task, so pointers to it stay
        // valid and a test can still ask for its number of sources.
        if (uses)
            os->clearSources();
    }
}

TEST_F(PanelTest, ClosingAFileAnOutputUsesAsksAndAlwaysYesIsRemembered)
{
    // The event mapper belongs to the application and outlives the test. The connection is kept so
    // that it can be cut at the end and does not act in later tests.
    const QMetaObject::Connection standIn =
        QObject::connect(eventMapper(), &EventMapper::aboutToRemoveInputFile, &dropLinksOf);
    const QString title = QStringLiteral("Confirm file close...");
    const QString text = QStringLiteral("This file is used as source for current task. If you close it, it will be "
                                        "removed from output task too. Do you wish to remove it?");
    openByDialog(tinyCopy("close-a.mkv"));
    ASSERT_EQ(files()->count(), 1);
    // The link from an output stream is what makes the file count as used. Without it, closing
    // would raise no question and the rest of the test would check nothing.
    OutputStream* os = project()->target()->addStream(files()->at(0)->stream(KX_STREAM_AUDIO, 0));
    ASSERT_NE(os, nullptr);
    ASSERT_FALSE(files()->at(0)->isUnreferenced());

    {
        Prompts p;
        p.dialogResult(QMessageBox::No);
        panel->removeSelected();
        ASSERT_EQ(p.recs.size(), 1);
        EXPECT_EQ(p.recs[0].title, title);
        EXPECT_EQ(p.recs[0].text, text);
        EXPECT_EQ(files()->count(), 1);
        EXPECT_EQ(panel->fileCount(), 1);
        // A plain no is not remembered, so the next attempt asks again; the block below relies on
        // that.
        EXPECT_EQ(appSettings()->warnCloseUsedFile(), 0);
    }
    {
        Prompts p;
        p.dialogResult(QMessageBox::YesToAll);
        panel->removeSelected();
        EXPECT_EQ(p.recs.size(), 1);
        EXPECT_EQ(files()->count(), 0);
        EXPECT_EQ(panel->fileCount(), 0);
        EXPECT_EQ(os->nrSources(), 0);
        // Only the answer for all turns the setting to 1. The last block then closes another used
        // file on the strength of it.
        EXPECT_EQ(appSettings()->warnCloseUsedFile(), 1);
    }
    {
        // Remembered: the next used file closes without a question.
        openByDialog(tinyCopy("close-b.mkv"));
        ASSERT_EQ(files()->count(), 1);
        // This file is linked to an output as well, so the missing question below is due to the
        // remembered answer and not to an unused file.
        ASSERT_NE(project()->target()->addStream(files()->at(0)->stream(KX_STREAM_AUDIO, 0)), nullptr);
        Prompts p;
        panel->closeAll(true);
        EXPECT_TRUE(p.recs.isEmpty());
        EXPECT_EQ(files()->count(), 0);
    }
    QObject::disconnect(standIn);
}

TEST_F(PanelTest, CloseAllAsksOncePerRoundAndARefusalKeepsTheFile)
{
    const QMetaObject::Connection standIn =
        QObject::connect(eventMapper(), &EventMapper::aboutToRemoveInputFile, &dropLinksOf);
    AnyVector names;
    names.append(qStringToAny(tinyCopy("all-a.mkv")));
    names.append(qStringToAny(tinyCopy("all-b.mkv")));
    panel->openFiles(names, 0);
    waitIdle();
    ASSERT_EQ(files()->count(), 2);
    ASSERT_NE(project()->target()->addStream(files()->at(0)->stream(KX_STREAM_AUDIO, 0)), nullptr);
    // The files just opened may have left a selection. With none, both rounds fall on the first
    // file, which is the one an output uses.
    panel->tree()->clearSelection();
    Prompts p;
    // Two files mean two rounds, so two refusals are planned. A third question would get the
    // default answer and be noticed in the count.
    p.dialogResult(QMessageBox::No);
    p.dialogResult(QMessageBox::No);
    panel->closeAll(true);
    // Both rounds asked about the first file (nothing selected) and kept it.
    EXPECT_EQ(p.count(QStringLiteral("Confirm file close...")), 2);
    ASSERT_EQ(files()->count(), 2);
    // Loading a project closes everything without asking.
    emit eventMapper()->aboutToLoadProject();
    // Still the two questions from before, although the first file is in use: this way of closing
    // does not ask.
    EXPECT_EQ(p.recs.size(), 2);
    EXPECT_EQ(files()->count(), 0);
    QObject::disconnect(standIn);
}

TEST_F(PanelTest, RemovingTheLastFileAnnouncesInOrder)
{
    std::vector<std::string> events;
    const QMetaObject::Connection standIn = QObject::connect(
        eventMapper(), &EventMapper::aboutToRemoveInputFile, [&](InputFile* f) {
            // The tree has taken the rows away and emitted fileRemoved by now.
            events.push_back(std::string(f == files()->at(0) ? "aboutToRemoveInputFile(file)" : "aboutToRemoveInputFile(?)") +
                             " rows " + std::to_string(panel->tree()->topLevelItemCount()));
            // The links are dropped while the InputFile still exists. That is the purpose of this
            // signal; by the time of inputFileRemoved the file has left the list.
            dropLinksOf(f);
        });
    const QMetaObject::Connection removed = QObject::connect(
        eventMapper(), &EventMapper::inputFileRemoved, [&] {
            events.push_back("inputFileRemoved " + std::to_string(files()->count()));
        });
    const QMetaObject::Connection checked = QObject::connect(
        eventMapper(), &EventMapper::inputStreamChecked,
        [&](InputStream*, bool on) { events.push_back(on ? "inputStreamChecked(true)" : "inputStreamChecked(false)"); });
    openByDialog(tinyCopy("last.mkv"));
    ASSERT_EQ(files()->count(), 1);
    ASSERT_NE(project()->target()->addStream(files()->at(0)->stream(KX_STREAM_AUDIO, 0)), nullptr);
    // Opening the clip sent events of its own, such as the check of its preview stream. They are
    // thrown away so that the list holds the removal alone.
    events.clear();
    QObject::connect(panel->tree(), &QInputTreeWidget::removeEnabled,
                     [&](bool on) { events.push_back(on ? "removeEnabled(true)" : "removeEnabled(false)"); });
    QSignalSpy fileRemoved(panel->tree(), &QInputTreeWidget::fileRemoved);
    Prompts p;
    p.dialogResult(QMessageBox::Yes);
    panel->removeSelected();
    // The preview stream is unchecked first, then the remove action is disabled, then the coming
    // removal is announced with the rows gone but the file still in the project, and last the
    // removal itself with 0 files left.
    const std::vector<std::string> expected{"inputStreamChecked(false)", "removeEnabled(false)",
                                            "aboutToRemoveInputFile(file) rows 0", "inputFileRemoved 0"};
    EXPECT_EQ(events, expected);
    ASSERT_EQ(fileRemoved.count(), 1);
    EXPECT_EQ(fileRemoved[0][0].toInt(), 0);
    EXPECT_EQ(panel->fileCount(), 0);
    // The lambdas hold references to local variables, and the event mapper lives on. They must be
    // cut before the test returns, or TearDown and later tests could call into dead objects.
    QObject::disconnect(standIn);
    QObject::disconnect(removed);
    QObject::disconnect(checked);
}

// Files a restored task opened by itself get their rows and entries; no new InputFile.
TEST_F(PanelTest, FilesTheProjectRestoredGetRowsAndCloseByTheirPipe)
{
    const QString a = tinyCopy("restored-a.mkv");
    const QString b = tinyCopy("restored-b.mkv");
    openByDialog(a);
    openByDialog(b);
    ASSERT_EQ(files()->count(), 2);
    AnyDict record;
    // The record is taken before the file is closed. Restoring from it puts the file back into the
    // project behind the panel's back, which is how the two lists come to differ.
    files()->at(0)->save(record);
    panel->tree()->removeFile(0, false);
    ASSERT_EQ(files()->count(), 1);

    AnyVector records;
    records.append(Any(record));
    ASSERT_EQ(files()->restoreMissing(records), 1);
    // The first file was closed and b moved up to 0, so the restored one is appended at 1.
    InputFile* restored = files()->at(1);
    QSignalSpy added(panel.get(), &InputSelector::newFileOpened);
    // The call does more than count: it compares the panel's entries with the project's files and
    // adds what is missing, so the tree has its second row only after it.
    EXPECT_EQ(panel->fileCount(), 2); // in step again
    EXPECT_EQ(files()->count(), 2);
    EXPECT_EQ(files()->at(1), restored);
    EXPECT_EQ(panel->tree()->topLevelItemCount(), 2);
    EXPECT_EQ(panel->tree()->decodePipe(1), restored->decodePipe());
    // The file was already part of the project, so it is not announced as newly opened; otherwise
    // listeners would treat it as an addition.
    EXPECT_EQ(added.count(), 0);

    // Closing it finds the project's file by its pipe.
    panel->tree()->removeFile(1, false);
    EXPECT_EQ(files()->count(), 1);
    EXPECT_EQ(fileName(0), b);
    EXPECT_EQ(panel->fileCount(), 1);
}

// ---- other slots

TEST_F(PanelTest, PlayInputWithoutAPreviewStreamSaysSo)
{
    Prompts p;
    // Nothing has been opened in this test, so the tree has no active video stream to take a file
    // from.
    panel->onRunInput();
    ASSERT_EQ(p.recs.size(), 1);
    EXPECT_EQ(p.recs[0].kind, KxPrompt::Kind::Information);
    EXPECT_EQ(p.recs[0].title, QStringLiteral("Open failed"));
    EXPECT_EQ(p.recs[0].text, QStringLiteral("Can not play input file, none selected."));
}

TEST_F(PanelTest, PlayInputHandsThePreviewFileToTheDesktop)
{
    const QString clip = tinyCopy("play.mkv");
    openByDialog(clip);
    QList<QUrl> opened;
    // Replaces the call to the desktop with one that notes the URL and reports success, so no
    // player starts during the test.
    KxDesktopOpener old = setDesktopOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    panel->onRunInput();
    // Put back before the checks. A fatal check returns at once and would leave the desktop opener
    // with a reference to a list that no longer exists.
    setDesktopOpener(old);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toLocalFile(), clip);
}

TEST_F(PanelTest, TranscodingDisablesThePanel)
{
    // Panel-wide, in the same way as during an open: the whole widget is disabled and not just its
    // actions.
    panel->transcodingToggle(true);
    EXPECT_FALSE(panel->isEnabled());
    panel->transcodingToggle(false);
    EXPECT_TRUE(panel->isEnabled());
}

TEST_F(PanelTest, FileCountReportsListsOutOfStep)
{
    assertsExpected = true;
    // Index 3 does not exist in an empty panel. The call has to report that through the assert
    // hook and leave the lists as they are; the count afterwards is 0 and adds no second message,
    // so nothing was left out of step.
    panel->_removeFile(3);
    EXPECT_EQ(asserts().size(), 1u);
    EXPECT_EQ(panel->fileCount(), 0);
    EXPECT_EQ(asserts().size(), 1u);
}

} // namespace
