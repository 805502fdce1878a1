// FolderProcessor on a temporary watched folder: polling (driven through the poll slot),
// files still being written, real transcodes into the output folder, one job at a time,
// failures, after-processing actions, pause, stop, reset and the two locks.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "batchedit_fixtures.h"
#include "kx_damaged_media.h"
#include "folderprocessor.h"
#include "kx_app_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxprompt.h"
#include "halvexapp/helpers.h"
#include "halvexapp/qtranscoder.h"

namespace {

using kxbatch::clip;
using kxbatch::JobLatch;
using kxbatch::copyClip;
using kxbatch::touch;

// Exposes the steps of the processor that are checked one by one.
struct Probe : FolderProcessor {
    using FolderProcessor::FolderProcessor;
    using FolderProcessor::afterProcessing;
    using FolderProcessor::makeOutputName;
};

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Names (without folder) of the "filename" entries of records.
std::set<QString> names(const AnyVector& records)
{
    std::set<QString> out;
    for (const Any& r : records)
        out.insert(QFileInfo(QString::fromStdString(r.asDict().get("filename").asString())).fileName());
    return out;
}

std::set<QString> queued(const FolderProcessor& p)
{
    AnyVector v;
    p.queuedFiles(v);
    return names(v);
}


class FolderProcessorTest : public kxbatch::WatchedFolderTest {
protected:
    // A processor with the MPEG-1 output settings, watching the folder.
    void watch(FolderProcessor& p)
    {
        p.setTaskState(kxbatch::outputTemplate());
        ASSERT_EQ(p.setFolder(folder), 0);
    }
    // Polls (through the poll slot) and runs the event loop until `done` holds.
    static bool pollUntil(FolderProcessor& p, const std::function<bool()>& done, int ms = 60000)
    {
        return kxbatch::waitFor([&] {
            if (done())
                return true;
            p.onTimer();
            return done();
        },
                                ms);
    }
    // What the processor holds, for failure messages.
    static std::string describe(const FolderProcessor& p)
    {
        int pending = 0, done = 0, failed = 0;
        const int s = p.counts(&pending, &done, &failed);
        std::string d = "state " + std::to_string(s) + ", pending " + std::to_string(pending) + ", done " +
                        std::to_string(done) + ", failed " + std::to_string(failed);
        for (QTranscoder* t : p.findChildren<QTranscoder*>())
            d += std::string(", transcoder ") + (t->isTranscoding() ? "running" : "idle") + " on " +
                 p.currentFileName().toStdString();
        return d;
    }
    static int doneCount(const FolderProcessor& p)
    {
        int d = 0, f = 0;
        p.counts(nullptr, &d, &f);
        return d + f;
    }
};

// ---- watching and polling

TEST_F(FolderProcessorTest, SetFolderWatchesAnExistingFolderWithAOneSecondPoll)
{
    FolderProcessor p;
    QSignalSpy states(&p, &FolderProcessor::stateChanged);
    EXPECT_EQ(p.state(), FolderProcessor::NoFolder);
    EXPECT_EQ(p.setFolder(folder + QStringLiteral("/missing")), -1);
    EXPECT_EQ(p.state(), FolderProcessor::NoFolder);
    EXPECT_EQ(p.findChild<QTimer*>(), nullptr);
    EXPECT_EQ(states.count(), 0);

    ASSERT_EQ(p.setFolder(folder), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Stopped);
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.at(0).at(0).toInt(), 2);
    EXPECT_EQ(states.at(0).at(1).toInt(), 1);
    QTimer* timer = p.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(p.watchFolder(), folder);
    EXPECT_EQ(p.outFolder(), QDir(folder).absoluteFilePath(QStringLiteral("out")));
    Any move;
    EXPECT_EQ(p.afterAction(move), FolderProcessor::Leave);
    EXPECT_EQ(QString::fromStdString(move.asString()), QDir(folder).absoluteFilePath(QStringLiteral("Processed")));
    // Only in state 1.
    EXPECT_EQ(p.setFolder(folder), -1);

    // reset: back to state 1 without a signal; no timer, empty lists.
    touch(in(QStringLiteral("a.mkv")));
    p.onTimer();
    EXPECT_EQ(p.queueSize(), 1);
    states.clear();
    p.reset();
    EXPECT_EQ(p.state(), FolderProcessor::NoFolder);
    EXPECT_EQ(p.queueSize(), 0);
    EXPECT_EQ(p.findChild<QTimer*>(), nullptr);
    EXPECT_EQ(states.count(), 0);
    // A move folder chosen before is kept by the next setFolder.
    const Any mine(std::string("/somewhere/else"));
    p.setAfterAction(FolderProcessor::Move, &mine);
    ASSERT_EQ(p.setFolder(folder), 0);
    EXPECT_EQ(p.afterAction(move), FolderProcessor::Move);
    EXPECT_EQ(move.asString(), "/somewhere/else");
}

TEST_F(FolderProcessorTest, PollQueuesFilesMatchingTheWildcard)
{
    for (const char* n : {"x.mpg", "y.MPG", "a1.mkv", "ab.mkv", "abc.mkv", "readme", "z.txt"})
        touch(in(QString::fromLatin1(n)));
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("out")))); // folders are never inputs
    ASSERT_TRUE(QDir().mkpath(in(QStringLiteral("sub.mpg"))));
    struct Case {
        const char* wildcard;
        std::set<QString> expected;
    };
    const std::set<QString> all = {"x.mpg", "y.MPG", "a1.mkv", "ab.mkv", "abc.mkv", "readme", "z.txt"};
    const std::vector<Case> cases = {
        {"*.*", {"x.mpg", "y.MPG", "a1.mkv", "ab.mkv", "abc.mkv", "z.txt"}},
        {"*.MPG", {"x.mpg", "y.MPG"}},
        {"a?.mkv", {"a1.mkv", "ab.mkv"}},
        {"", all},
        {"   ", all},
        {" x.mpg ", {"x.mpg"}},
        {"*", all},
        {"[a].mkv", {}}, // only * and ? are special
    };
    for (const Case& c : cases) {
        FolderProcessor p;
        p.setWildcard(Any(std::string(c.wildcard)));
        QSignalSpy changed(&p, &FolderProcessor::folderChanged);
        ASSERT_EQ(p.setFolder(folder), 0) << c.wildcard;
        EXPECT_EQ(queued(p), c.expected) << "'" << c.wildcard << "'";
        EXPECT_EQ(changed.count(), c.expected.empty() ? 0 : 1) << c.wildcard;
        // A poll that finds nothing new changes nothing.
        changed.clear();
        p.onTimer();
        EXPECT_EQ(changed.count(), 0) << c.wildcard;
        EXPECT_EQ(queued(p), c.expected) << c.wildcard;
    }
}

TEST_F(FolderProcessorTest, PollDropsQueuedFilesThatWentAway)
{
    FolderProcessor p;
    touch(in(QStringLiteral("a.mkv")));
    touch(in(QStringLiteral("b.mkv")));
    ASSERT_EQ(p.setFolder(folder), 0);
    ASSERT_EQ(p.queueSize(), 2);
    QSignalSpy changed(&p, &FolderProcessor::folderChanged);
    ASSERT_TRUE(QFile::remove(in(QStringLiteral("a.mkv"))));
    p.onTimer();
    EXPECT_EQ(queued(p), (std::set<QString>{"b.mkv"}));
    EXPECT_EQ(changed.count(), 1);
    // The directory slot and a file slot for a finished file poll too.
    touch(in(QStringLiteral("c.mkv")));
    p.onDirChanged(folder);
    EXPECT_EQ(queued(p), (std::set<QString>{"b.mkv", "c.mkv"}));
    touch(in(QStringLiteral("d.mkv")));
    p.onFileChanged(in(QStringLiteral("d.mkv")));
    EXPECT_EQ(queued(p), (std::set<QString>{"b.mkv", "c.mkv", "d.mkv"}));
}

// A writer in this process or in another one.
struct Writer {
    virtual ~Writer() = default;
    virtual void release() = 0;
};

struct OwnWriter : Writer {
    explicit OwnWriter(const QString& path) : f(path)
    {
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
        f.flush();
    }
    void release() override { f.close(); }
    QFile f;
};

// A child process that holds the file open for writing until its pipe is closed.
struct ChildWriter : Writer {
    explicit ChildWriter(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(hold), 0);
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            close(hold[1]);
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0 && ::write(fd, "partial", 7) == 7) {
                char c = 1;
                (void)!::write(ready[1], &c, 1);
            }
            char c;
            (void)!::read(hold[0], &c, 1); // until the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        close(ready[0]);
    }
    void release() override
    {
        if (pid <= 0)
            return;
        close(hold[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~ChildWriter() override { release(); }
    int hold[2] = {-1, -1};
    pid_t pid = -1;
};

TEST_F(FolderProcessorTest, AFileStillBeingWrittenIsTakenOnlyOnceItIsClosed)
{
    for (const bool otherProcess : {false, true}) {
        SCOPED_TRACE(otherProcess ? "writer in another process" : "writer in this process");
        const QString path = in(otherProcess ? QStringLiteral("child.mkv") : QStringLiteral("own.mkv"));
        std::unique_ptr<Writer> w;
        if (otherProcess)
            w = std::make_unique<ChildWriter>(path);
        else
            w = std::make_unique<OwnWriter>(path);
        EXPECT_FALSE(FolderProcessor::canOpenExclusively(path));
        FolderProcessor p;
        watch(p);
        // Processing is on: a file that would be taken would start a job at once.
        ASSERT_EQ(p.start(), 0);
        EXPECT_EQ(p.state(), FolderProcessor::Waiting);
        QSignalSpy started(&p, &FolderProcessor::newJobStarted);
        for (int i = 0; i < 3; ++i)
            p.onTimer();
        EXPECT_EQ(p.queueSize(), 0);
        EXPECT_EQ(started.count(), 0);
        EXPECT_EQ(doneCount(p), 0);

        w->release();
        EXPECT_TRUE(FolderProcessor::canOpenExclusively(path));
        QSignalSpy changed(&p, &FolderProcessor::folderChanged);
        p.onTimer();
        EXPECT_EQ(changed.count(), 1);
        // Taken at the first poll after the writer closed it (the file is no media, so
        // its job cannot start: it is done with status -1).
        EXPECT_EQ(doneCount(p), 1);
        p.stop();
        ASSERT_TRUE(QFile::remove(path));
    }
    EXPECT_FALSE(FolderProcessor::canOpenExclusively(in(QStringLiteral("missing.mkv"))));
}

TEST_F(FolderProcessorTest, WithoutWriterRecordsAFileIsTakenOnceItStoppedChanging)
{
    FolderProcessor p;
    p.setWriterRecordsHidden(true);
    watch(p);
    const QString growing = in(QStringLiteral("growing.mkv"));
    OwnWriter w(growing);
    // Seen for the first time: nothing to compare with yet.
    p.onTimer();
    EXPECT_TRUE(queued(p).empty());
    // Still growing (the writer cannot be seen: only the file tells).
    w.f.write("more");
    w.f.flush();
    p.onTimer();
    EXPECT_TRUE(queued(p).empty());
    // The same size, a new modification time.
    ASSERT_TRUE(w.f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    p.onTimer();
    EXPECT_TRUE(queued(p).empty());
    // Unchanged since the previous poll: taken.
    QSignalSpy changed(&p, &FolderProcessor::folderChanged);
    p.onTimer();
    EXPECT_EQ(queued(p), std::set<QString>{QStringLiteral("growing.mkv")});
    EXPECT_EQ(changed.count(), 1);
    w.release();

    // A watch started afresh compares nothing from before.
    p.reset();
    touch(in(QStringLiteral("later.mkv")));
    ASSERT_EQ(p.setFolder(folder), 0);
    EXPECT_TRUE(queued(p).empty());
    p.onTimer();
    EXPECT_EQ(queued(p), (std::set<QString>{QStringLiteral("growing.mkv"), QStringLiteral("later.mkv")}));

    // With the records readable, a closed file is taken at its first poll.
    FolderProcessor seen;
    watch(seen);
    EXPECT_EQ(queued(seen), (std::set<QString>{QStringLiteral("growing.mkv"), QStringLiteral("later.mkv")}));
}

// ---- starting

TEST_F(FolderProcessorTest, StartRefusesTheSameFolderAndAnOutputFolderThatCannotBeMade)
{
    touch(tmp.path() + QStringLiteral("/blocker"));
    // A link to the watch folder, and a watch folder that is a link to another folder.
    const QString toWatched = tmp.path() + QStringLiteral("/toWatched");
    ASSERT_TRUE(QFile::link(folder, toWatched));
    const QString target = tmp.path() + QStringLiteral("/target");
    ASSERT_TRUE(QDir().mkpath(target));
    const QString toTarget = tmp.path() + QStringLiteral("/toTarget");
    ASSERT_TRUE(QFile::link(target, toTarget));
    const char* same = "WatchFolder: Can not start, input and output folders are the same";
    struct Case {
        const char* what;
        QString watched; // empty: the test's folder
        QString outFolder;
        const char* text; // followed by the output folder on a line of its own
    };
    const std::vector<Case> cases = {
        {"same text", {}, folder, same},
        {"same folder, other text", {}, folder + QStringLiteral("/./"), same},
        {"output folder a link to the watch folder", {}, toWatched, same},
        {"output folder a link to the watch folder, other text", {}, toWatched + QStringLiteral("/"), same},
        {"watch folder a link to the output folder", toTarget, target, same},
        {"a file in the way", {}, tmp.path() + QStringLiteral("/blocker/out"), "WatchFolder: Can not start, can not create output folder."},
    };
    for (const Case& c : cases) {
        FolderProcessor p;
        p.setTaskState(kxbatch::outputTemplate());
        ASSERT_EQ(p.setFolder(c.watched.isEmpty() ? folder : c.watched), 0) << c.what;
        p.setOutFolder(c.outFolder);
        KxPrompt::Script script;
        const size_t before = kx_log()->size();
        EXPECT_EQ(p.start(), -1) << c.what;
        EXPECT_EQ(p.state(), FolderProcessor::Stopped) << c.what;
        ASSERT_EQ(script.records().size(), 1) << c.what;
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Unable to start transcoding"));
        const QString text = QString::fromLatin1(c.text) + QStringLiteral("\n") + c.outFolder;
        EXPECT_EQ(script.records()[0].text, text);
        const std::vector<KxLogEntry> entries = kx_log()->readFrom(before);
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_EQ(entries[0].level, KX_LOG_ERROR);
        EXPECT_EQ(QString::fromStdString(entries[0].text), text);
    }
    // Wrong state: no box.
    FolderProcessor idle;
    KxPrompt::Script script;
    EXPECT_EQ(idle.start(), -1);
    EXPECT_TRUE(script.records().isEmpty());
    // A missing output folder is made with its parents.
    FolderProcessor p;
    watch(p);
    p.setOutFolder(tmp.path() + QStringLiteral("/made/deep/out"));
    EXPECT_EQ(p.start(), 0);
    EXPECT_TRUE(QFileInfo(tmp.path() + QStringLiteral("/made/deep/out")).isDir());
    EXPECT_EQ(p.state(), FolderProcessor::Waiting);
}

// With "Move it to" chosen, a move folder that is the watch folder (each processed input
// would come back as a new file, for ever) or the output folder, in any spelling, or one that
// cannot be made, is refused at the start: nothing starts, nothing moves.
TEST_F(FolderProcessorTest, StartRefusesAMoveFolderThatIsTheWatchOrOutputFolderOrCannotBeMade)
{
    touch(tmp.path() + QStringLiteral("/blocker"));
    const QString toWatched = tmp.path() + QStringLiteral("/toWatched");
    ASSERT_TRUE(QFile::link(folder, toWatched));
    const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere");
    const QString inputTitle = QStringLiteral("Input and move folders are same");
    const QString inputText = QStringLiteral("Please select folder different from input folder.");
    const QString outputTitle = QStringLiteral("Output and move folders are same");
    const QString outputText = QStringLiteral("Please select folder different from output folder.");
    const QString startTitle = QStringLiteral("Unable to start transcoding");
    const QString cannotMake = QStringLiteral("WatchFolder: Can not start, can not create move folder.");
    struct Case {
        const char* what;
        int action;
        QString moveFolder;
        QString outFolder; // empty: the default "out"
        QString title;     // of the refusal; empty: started
        QString text;      // followed by the move folder on a line of its own
    };
    const std::vector<Case> cases = {
        {"the watch folder", FolderProcessor::Move, folder, {}, inputTitle, inputText},
        {"the watch folder with a slash", FolderProcessor::Move, folder + QStringLiteral("/"), {}, inputTitle, inputText},
        {"the watch folder through ..", FolderProcessor::Move, folder + QStringLiteral("/Processed/.."), {}, inputTitle, inputText},
        {"a link to the watch folder", FolderProcessor::Move, toWatched, {}, inputTitle, inputText},
        {"the default output folder", FolderProcessor::Move, toWatched + QStringLiteral("/out/"), {}, outputTitle, outputText},
        {"the output folder, not made yet", FolderProcessor::Move, elsewhere + QStringLiteral("/./done"),
         elsewhere + QStringLiteral("/done"), outputTitle, outputText},
        {"a file in the way", FolderProcessor::Move, tmp.path() + QStringLiteral("/blocker/moved"), {}, startTitle, cannotMake},
        {"no move folder", FolderProcessor::Move, QStringLiteral(" "), {}, startTitle, cannotMake},
        {"leave: the move folder is not used", FolderProcessor::Leave, folder, {}, {}, {}},
        {"delete: the move folder is not used", FolderProcessor::Delete, folder, {}, {}, {}},
        {"another folder, made at the start", FolderProcessor::Move, elsewhere + QStringLiteral("/moved"), {}, {}, {}},
    };
    // Not a clip: a job started for it ends at once, leaving it in place.
    touch(in(QStringLiteral("a.mkv")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderProcessor p;
        watch(p);
        if (!c.outFolder.isEmpty())
            p.setOutFolder(c.outFolder);
        const Any moveFolder(c.moveFolder.toStdString());
        p.setAfterAction(c.action, &moveFolder);
        KxPrompt::Script script;
        const size_t before = kx_log()->size();
        if (c.title.isEmpty()) {
            EXPECT_EQ(p.start(), 0);
            EXPECT_TRUE(script.records().isEmpty());
            if (c.action == FolderProcessor::Move) {
                EXPECT_TRUE(QFileInfo(c.moveFolder).isDir());
            }
            // The input is no clip: its job cannot start, and it stays where it is.
            EXPECT_EQ(doneCount(p), 1);
            EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("a.mkv"))));
            continue;
        }
        EXPECT_EQ(p.start(), -1);
        EXPECT_EQ(p.state(), FolderProcessor::Stopped);
        EXPECT_EQ(queued(p), std::set<QString>{QStringLiteral("a.mkv")});
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
        EXPECT_EQ(script.records()[0].title, c.title);
        const QString text = c.text + QStringLiteral("\n") + c.moveFolder;
        EXPECT_EQ(script.records()[0].text, text);
        const std::vector<KxLogEntry> entries = kx_log()->readFrom(before);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, KX_LOG_ERROR);
        EXPECT_EQ(QString::fromStdString(entries[0].text), text);
        EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("a.mkv"))));
    }
}

TEST(FolderProcessorSameFolder, LinksAndSpellingsOfOneFolderAreOneFolder)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString a = tmp.path() + QStringLiteral("/a");
    ASSERT_TRUE(QDir().mkpath(a + QStringLiteral("/sub")));
    ASSERT_TRUE(QFile::link(a, tmp.path() + QStringLiteral("/link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("a/sub"), tmp.path() + QStringLiteral("/relsub")));
    struct Case {
        const char* x;
        const char* y;
        bool same;
    };
    const Case cases[] = {
        {"a", "a/", true},
        {"a", "link", true},
        {"link/sub", "a/sub", true},
        {"relsub", "a/sub", true},
        {"link/sub/..", "a", true},
        {"a", "a/sub", false},
        {"link", "a/sub", false},
        // Not there yet: by the part that exists, links followed, and the rest.
        {"a/missing", "a/missing/", true},
        {"a/missing", "link/missing", true},
        {"a/missing/deeper/..", "link/missing/", true},
        {"relsub/../missing", "a/missing", true},
        {"a/missing", "a", false},
        {"a/missing", "a/sub/missing", false},
    };
    for (const Case& c : cases) {
        const QString x = tmp.path() + QStringLiteral("/") + QLatin1String(c.x);
        const QString y = tmp.path() + QStringLiteral("/") + QLatin1String(c.y);
        EXPECT_EQ(FolderProcessor::sameFolder(x, y), c.same) << c.x << " vs " << c.y;
        EXPECT_EQ(FolderProcessor::sameFolder(y, x), c.same) << c.y << " vs " << c.x;
    }
}

// ---- real jobs

// A watch folder named in bytes that are not UTF-8 (Latin-1), holding a file named so too,
// is the folder watched and written: its file is transcoded into its own "out" folder,
// while a folder of the spelling a text reading gives it (U+FFFD) beside it is left as it
// was.
TEST_F(FolderProcessorTest, AFolderNamedInBytesThatAreNotUtf8IsTheFolderWatched)
{
    const std::string src = clip("wf_bytes.mkv", 1.0);
    ASSERT_FALSE(src.empty());
    const std::string base = fileNameBytes(tmp.path());
    const std::string named = base + "/watch\xe9";
    const std::string lookalike = base + "/watch\xef\xbf\xbd";
    for (const std::string& d : {named, lookalike}) {
        ASSERT_TRUE(std::filesystem::create_directory(d));
        std::filesystem::copy_file(src, d + "/clip\xe9.mkv");
    }
    FolderProcessor p;
    p.setTaskState(kxbatch::outputTemplate());
    ASSERT_EQ(p.setFolder(fileNameText(named)), 0);
    AnyVector v;
    p.queuedFiles(v);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].asDict().get("filename").asString(), named + "/clip\xe9.mkv");
    ASSERT_EQ(p.start(), 0) << describe(p);
    ASSERT_TRUE(kxbatch::waitFor([&] { return doneCount(p) == 1; })) << describe(p);
    AnyVector records;
    p.doneFiles(records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].asDict().get("status").asInt(), 0);
    const std::string output = named + "/out/clip\xe9.mpg";
    EXPECT_EQ(records[0].asDict().get("outFilename").asString(), output);
    EXPECT_EQ(kxfix::probe(output, "v:0", "stream=codec_name"), "mpeg1video");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(lookalike))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"clip\xe9.mkv"});
    EXPECT_FALSE(std::filesystem::exists(base + "/watch\xef\xbf\xbd/out"));
}

TEST_F(FolderProcessorTest, TranscodesEachNewFileIntoTheOutputFolderOneAtATime)
{
    const std::string src = clip("wf_one.mkv", 1.0);
    ASSERT_FALSE(src.empty());
    copyClip(src, in(QStringLiteral("a.mkv")));
    copyClip(src, in(QStringLiteral("b.mkv")));
    FolderProcessor p;
    watch(p);
    ASSERT_EQ(p.queueSize(), 2);

    // The watch window reads the processor from its slots while the locks are held.
    std::vector<int> transcodersAtStart;
    std::vector<QString> currentAtStart;
    std::vector<int> states;
    QObject::connect(&p, &FolderProcessor::newJobStarted, [&] {
        transcodersAtStart.push_back(p.findChildren<QTranscoder*>().size());
        currentAtStart.push_back(QFileInfo(p.currentFileName()).fileName());
    });
    QObject::connect(&p, &FolderProcessor::stateChanged, [&](int s, int) {
        int pending = 0;
        EXPECT_EQ(p.counts(&pending, nullptr, nullptr), s);
        states.push_back(s);
    });
    std::vector<double> progress;
    QObject::connect(&p, &FolderProcessor::progressCurrent, [&](double v) { progress.push_back(v); });

    ASSERT_EQ(p.start(), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Processing);
    ASSERT_TRUE(kxbatch::waitFor([&] { return doneCount(p) == 2; })) << describe(p);
    EXPECT_EQ(p.state(), FolderProcessor::Waiting);
    EXPECT_EQ(transcodersAtStart, (std::vector<int>{1, 1}));
    ASSERT_EQ(currentAtStart.size(), 2u);
    EXPECT_EQ(std::set<QString>(currentAtStart.begin(), currentAtStart.end()),
              (std::set<QString>{"a.mkv", "b.mkv"}));
    EXPECT_EQ(states, (std::vector<int>{3, 3, 4}));
    EXPECT_TRUE(p.currentFileName().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.findChildren<QTranscoder*>().isEmpty());
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 0.0);
    EXPECT_GT(*std::max_element(progress.begin(), progress.end()), 50.0);

    int pending = -1, done = -1, failed = -1;
    EXPECT_EQ(p.counts(&pending, &done, &failed), FolderProcessor::Waiting);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(failed, 0);
    AnyVector records;
    p.doneFiles(records);
    for (const Any& r : records) {
        EXPECT_EQ(r.asDict().get("status").asInt(), 0);
        const QString input = QString::fromStdString(r.asDict().get("filename").asString());
        const QString output = QString::fromStdString(r.asDict().get("outFilename").asString());
        EXPECT_EQ(output, out(QFileInfo(input).completeBaseName() + QStringLiteral(".mpg")));
    }
    for (const char* name : {"a.mpg", "b.mpg"}) {
        const std::string o = out(QString::fromLatin1(name)).toStdString();
        EXPECT_EQ(kxfix::probe(o, "", "format=format_name"), "mpeg") << name;
        EXPECT_EQ(kxfix::probe(o, "v:0", "stream=codec_name"), "mpeg1video") << name;
        EXPECT_EQ(kxfix::probe(o, "a:0", "stream=codec_name"), "mp2") << name;
        EXPECT_NEAR(kxfix::probeDouble(o, "", "format=duration"), 1.0, 0.15) << name;
    }

    // Leave: the inputs stay, are not taken again, and a new file starts at the next poll.
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("a.mkv"))));
    p.onTimer();
    EXPECT_EQ(p.queueSize(), 0);
    EXPECT_EQ(doneCount(p), 2);
    // Once a processed file is gone its record goes; a new file of the same name is a new job
    // whose output is numbered next to the existing one.
    ASSERT_TRUE(QFile::remove(in(QStringLiteral("a.mkv"))));
    p.onTimer();
    EXPECT_EQ(doneCount(p), 1);
    copyClip(src, in(QStringLiteral("a.mkv")));
    p.onTimer();
    EXPECT_EQ(p.state(), FolderProcessor::Processing);
    ASSERT_TRUE(kxbatch::waitFor([&] { return doneCount(p) == 2 && p.state() == FolderProcessor::Waiting; }));
    EXPECT_NEAR(kxfix::probeDouble(out(QStringLiteral("a1.mpg")).toStdString(), "", "format=duration"), 1.0, 0.15);
}

TEST_F(FolderProcessorTest, FailuresAreRecordedAndTheNextFileIsStillProcessed)
{
    const std::string src = clip("wf_one.mkv", 1.0);
    touch(in(QStringLiteral("bad.mkv")), QByteArray()); // no decoder opens it
    copyClip(src, in(QStringLiteral("good.mkv")));
    FolderProcessor p;
    watch(p);
    p.setAfterAction(FolderProcessor::Delete, nullptr);
    // Only this test's polls may scan: a poll of the processor's own timer between the end of
    // the job and the check would already forget the record of the deleted input.
    QTimer* ownPoll = p.findChild<QTimer*>();
    ASSERT_NE(ownPoll, nullptr);
    ownPoll->stop();
    ASSERT_EQ(p.start(), 0);
    ASSERT_TRUE(pollUntil(p, [&] { return doneCount(p) == 2; })) << describe(p);
    int done = 0, failed = 0;
    p.counts(nullptr, &done, &failed);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(failed, 1);
    AnyVector records;
    p.doneFiles(records);
    for (const Any& r : records) {
        const AnyDict& d = r.asDict();
        const QString name = QFileInfo(QString::fromStdString(d.get("filename").asString())).fileName();
        if (name == QStringLiteral("bad.mkv")) {
            EXPECT_EQ(d.get("status").asInt(), -1);
            EXPECT_FALSE(d.isSet("outFilename"));
        } else {
            EXPECT_EQ(d.get("status").asInt(), 0);
        }
    }
    // The failed input stays (and stays recorded); the processed one was deleted.
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("bad.mkv"))));
    EXPECT_FALSE(QFileInfo::exists(in(QStringLiteral("good.mkv"))));
    EXPECT_EQ(kxfix::probe(out(QStringLiteral("good.mpg")).toStdString(), "v:0", "stream=codec_name"), "mpeg1video");
    p.onTimer();
    EXPECT_EQ(p.queueSize(), 0);
}

TEST_F(FolderProcessorTest, DamagedInputsFailOrGiveAPlayableFileAndTheNextIsStillDone)
{
    int expected = 0;
    for (const kxfix::DamagedFile& f : kxfix::damagedFiles()) {
        if (QFileInfo(q(f.path)).suffix() != QStringLiteral("mkv"))
            continue;
        copyClip(f.path, in(QFileInfo(q(f.path)).fileName()));
        ++expected;
    }
    copyClip(clip("wf_one.mkv", 1.0), in(QStringLiteral("zz_good.mkv")));
    ++expected;
    FolderProcessor p;
    watch(p);
    ASSERT_EQ(p.start(), 0);
    ASSERT_TRUE(pollUntil(
        p, [&] { return doneCount(p) == expected; }, 180000))
        << describe(p);
    AnyVector records;
    p.doneFiles(records);
    ASSERT_EQ(records.size(), expected);
    for (const Any& r : records) {
        const AnyDict& d = r.asDict();
        const std::string name = d.get("filename").asString();
        SCOPED_TRACE(name);
        const std::string output = d.get("outFilename").isText() ? d.get("outFilename").asString() : std::string();
        if (d.get("status").asInt() == 0) {
            EXPECT_FALSE(kxfix::probe(output, "", "stream=codec_name").empty()) << "done, but " << output
                                                                                << " does not play";
        } else {
            EXPECT_TRUE(output.empty() || !QFileInfo::exists(q(output))) << "failed, but left " << output;
        }
        if (name.find("zz_good") != std::string::npos) {
            EXPECT_EQ(d.get("status").asInt(), 0);
        }
    }
}

TEST_F(FolderProcessorTest, AJobTheEngineFailsIsRecordedAsFailedAndItsInputKept)
{
    // VC-1 output: the engine keeps the settings but cannot encode, and says so when the
    // run opens its output.
    const AnyDict vc1 = kxbatch::outputTemplate(kxbatch::kMpeg1Profile, "vc1venc", "mpegtsmux");
    ASSERT_FALSE(vc1.empty());
    const std::string src = clip("wf_one.mkv", 1.0);
    copyClip(src, in(QStringLiteral("a.mkv")));
    copyClip(src, in(QStringLiteral("b.mkv")));
    FolderProcessor p;
    p.setTaskState(vc1);
    ASSERT_EQ(p.setFolder(folder), 0);
    p.setAfterAction(FolderProcessor::Delete, nullptr);
    const size_t before = kx_log()->size();
    ASSERT_EQ(p.start(), 0);
    ASSERT_TRUE(pollUntil(p, [&] { return doneCount(p) == 2; }));
    int done = 0, failed = 0;
    p.counts(nullptr, &done, &failed);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(failed, 2);
    // Started and failed in the run: status 1, with the output name it was given.
    AnyVector records;
    p.doneFiles(records);
    for (const Any& r : records) {
        EXPECT_EQ(r.asDict().get("status").asInt(), 1);
        EXPECT_TRUE(r.asDict().get("outFilename").isText());
    }
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("a.mkv"))));
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("b.mkv"))));
    // Each failure names its input and the engine's reason in the user log.
    int errors = 0;
    for (const KxLogEntry& e : kx_log()->readFrom(before))
        if (e.level == KX_LOG_ERROR && e.text.find("Watch folder: ") == 0 && e.text.find(".mkv failed: ") != std::string::npos)
            ++errors;
    EXPECT_EQ(errors, 2);
}

TEST_F(FolderProcessorTest, MotionJpeg2000InputsTakeTheRememberedFrameRate)
{
    const std::string mj2 = kxfix::mj2(); // 25 pictures, no frame rate of their own
    ASSERT_FALSE(mj2.empty());
    for (const double rate : {25.0, 12.5}) {
        SCOPED_TRACE(rate);
        AppSettings().setLastJ2kFramerate(rate);
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        copyClip(mj2, in(QStringLiteral("pic.mj2")));
        FolderProcessor p;
        watch(p);
        // The job's input as the engine reads it, looked at when the job starts.
        Any framerate;
        std::string decoder;
        QObject::connect(&p, &FolderProcessor::newJobStarted, [&] {
            QTranscoder* t = p.findChild<QTranscoder*>();
            ASSERT_TRUE(t && t->task());
            const std::vector<KxDecodePipe*> pipes = t->task()->decodePipes();
            ASSERT_FALSE(pipes.empty());
            decoder = pipes[0]->name();
            framerate = pipes[0]->videoParam(0, "framerate");
        });
        ASSERT_EQ(p.start(), 0);
        ASSERT_TRUE(kxbatch::waitFor([&] { return doneCount(p) == 1; }));
        int done = 0;
        p.counts(nullptr, &done, nullptr);
        ASSERT_EQ(done, 1);
        EXPECT_EQ(decoder, "mj2kdec");
        ASSERT_EQ(framerate.type(), Any::Framerate);
        EXPECT_DOUBLE_EQ(framerate.asFramerate().fps(), rate);
        EXPECT_FALSE(framerate.asFramerate().isInterlaced());
        EXPECT_EQ(kxfix::probe(out(QStringLiteral("pic.mpg")).toStdString(), "v:0", "stream=codec_name"), "mpeg1video");
    }
    AppSettings().setLastJ2kFramerate(25.0);
}

// ---- pause, stop, reset, destruction

TEST_F(FolderProcessorTest, PauseHoldsTheJobAndResumeGoesOn)
{
    copyClip(clip("wf_one.mkv", 1.0), in(QStringLiteral("held.mkv")));
    FolderProcessor p;
    JobLatch latch(p);
    watch(p);
    // Not started yet: nothing to pause or resume.
    EXPECT_EQ(p.setPaused(true), -1);
    EXPECT_EQ(p.state(), FolderProcessor::Stopped);
    QSignalSpy progress(&p, &FolderProcessor::progressCurrent);
    ASSERT_EQ(p.start(), 0);
    ASSERT_TRUE(latch.waitHeld(1));
    ASSERT_TRUE(kxbatch::waitFor([&] { return progress.count() > 0; }));
    QTranscoder* t = p.findChild<QTranscoder*>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(p.setPaused(true), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Paused);
    EXPECT_TRUE(t->isPaused());
    EXPECT_EQ(p.setPaused(false), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Processing);
    EXPECT_FALSE(t->isPaused());
    EXPECT_TRUE(t->isTranscoding());
    // The resumed job goes on to its end.
    latch.letGo();
    ASSERT_TRUE(kxbatch::waitFor([&] { return p.state() == FolderProcessor::Waiting; })) << describe(p);
    int done = 0;
    p.counts(nullptr, &done, nullptr);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(kxfix::probe(out(QStringLiteral("held.mpg")).toStdString(), "v:0", "stream=codec_name"), "mpeg1video");
}

TEST_F(FolderProcessorTest, PauseAndResumeWithoutAJob)
{
    FolderProcessor p;
    EXPECT_EQ(p.setPaused(true), -1);
    watch(p);
    ASSERT_EQ(p.start(), 0);
    ASSERT_EQ(p.state(), FolderProcessor::Waiting);
    EXPECT_EQ(p.setPaused(true), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Paused);
    // A file arriving while paused is queued but not started.
    copyClip(clip("wf_one.mkv", 1.0), in(QStringLiteral("a.mkv")));
    p.onTimer();
    EXPECT_EQ(p.queueSize(), 1);
    EXPECT_EQ(p.state(), FolderProcessor::Paused);
    QSignalSpy started(&p, &FolderProcessor::newJobStarted);
    EXPECT_EQ(p.setPaused(false), 0);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(p.state(), FolderProcessor::Processing);
    ASSERT_TRUE(kxbatch::waitFor([&] { return p.state() == FolderProcessor::Waiting; }));
    EXPECT_EQ(doneCount(p), 1);
}

TEST_F(FolderProcessorTest, AJobThatEndsAroundAPauseIsFinishedOnceAndTheNextWaitsForResume)
{
    const std::string src = clip("wf_one.mkv", 1.0);
    copyClip(src, in(QStringLiteral("a.mkv")));
    copyClip(src, in(QStringLiteral("b.mkv")));
    FolderProcessor p;
    watch(p);
    ASSERT_EQ(p.start(), 0);
    QTranscoder* t = p.findChild<QTranscoder*>();
    ASSERT_NE(t, nullptr);
    // The engine ends the job; its report waits in the event queue.
    for (int i = 0; i < 6000 && t->isTranscoding(); ++i)
        QThread::msleep(10);
    ASSERT_FALSE(t->isTranscoding());
    EXPECT_EQ(p.setPaused(true), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Paused);
    // The report arrives while paused: the job is done, the next file waits.
    QSignalSpy started(&p, &FolderProcessor::newJobStarted);
    ASSERT_TRUE(kxbatch::waitFor([&] { return doneCount(p) == 1; }));
    EXPECT_EQ(p.state(), FolderProcessor::Paused);
    EXPECT_EQ(p.queueSize(), 1);
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(p.findChildren<QTranscoder*>().isEmpty());
    EXPECT_EQ(p.setPaused(false), 0);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(p.state(), FolderProcessor::Processing);

    // The second job ends, then pause and resume come before its report: resuming does
    // not start the same file again, the report finishes it.
    t = p.findChild<QTranscoder*>();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 6000 && t->isTranscoding(); ++i)
        QThread::msleep(10);
    ASSERT_FALSE(t->isTranscoding());
    EXPECT_EQ(p.setPaused(true), 0);
    EXPECT_EQ(p.setPaused(false), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Processing);
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(kxbatch::waitFor([&] { return p.state() == FolderProcessor::Waiting; }));
    int done = 0;
    p.counts(nullptr, &done, nullptr);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("a1.mpg"))));
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("b1.mpg"))));
}

TEST_F(FolderProcessorTest, StopEndsTheJobEmptiesTheListsAndStartsNothing)
{
    const std::string src = clip("wf_one.mkv", 1.0);
    copyClip(src, in(QStringLiteral("held.mkv")));
    copyClip(src, in(QStringLiteral("next.mkv")));
    FolderProcessor p;
    JobLatch latch(p);
    watch(p);
    QSignalSpy progress(&p, &FolderProcessor::progressCurrent);
    ASSERT_EQ(p.start(), 0);
    ASSERT_TRUE(latch.waitHeld(1));
    ASSERT_TRUE(kxbatch::waitFor([&] { return progress.count() > 0; }));
    QSignalSpy states(&p, &FolderProcessor::stateChanged);
    QSignalSpy started(&p, &FolderProcessor::newJobStarted);
    latch.letGo();
    EXPECT_EQ(p.stop(), 0);
    EXPECT_EQ(p.state(), FolderProcessor::Stopped);
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.at(0).at(1).toInt(), FolderProcessor::Processing);
    EXPECT_EQ(p.queueSize(), 0);
    EXPECT_EQ(doneCount(p), 0);
    EXPECT_TRUE(p.currentFileName().isEmpty());
    // The stopped job's report arrives and frees it; nothing new starts.
    ASSERT_TRUE(kxbatch::waitFor([&] { return p.findChildren<QTranscoder*>().isEmpty(); }));
    EXPECT_EQ(started.count(), 0);
    // Stopped: files are queued at a poll, not started.
    p.onTimer();
    EXPECT_EQ(p.queueSize(), 2);
    EXPECT_EQ(p.state(), FolderProcessor::Stopped);
    EXPECT_EQ(started.count(), 0);
    // Stopping again does nothing.
    EXPECT_EQ(p.stop(), FolderProcessor::Stopped);
}

TEST_F(FolderProcessorTest, TheReportOfAStoppedJobDoesNotFinishTheNextOne)
{
    copyClip(clip("wf_one.mkv", 1.0), in(QStringLiteral("held.mkv")));
    FolderProcessor p;
    JobLatch latch(p);
    watch(p);
    ASSERT_EQ(p.start(), 0);
    ASSERT_EQ(p.state(), FolderProcessor::Processing);
    ASSERT_TRUE(latch.waitHeld(1));
    // Stop and start again before the stopped job's report is handled; the new job is held.
    latch.letGo();
    ASSERT_EQ(p.stop(), 0);
    p.onTimer();
    ASSERT_EQ(p.queueSize(), 1);
    ASSERT_EQ(p.start(), 0);
    ASSERT_EQ(p.state(), FolderProcessor::Processing);
    ASSERT_EQ(p.findChildren<QTranscoder*>().size(), 2);
    ASSERT_TRUE(kxbatch::waitFor([&] { return p.findChildren<QTranscoder*>().size() == 1; }));
    EXPECT_EQ(p.state(), FolderProcessor::Processing);
    EXPECT_EQ(p.queueSize(), 1);
    EXPECT_EQ(doneCount(p), 0);
    EXPECT_EQ(QFileInfo(p.currentFileName()).fileName(), QStringLiteral("held.mkv"));
    ASSERT_TRUE(latch.waitHeld(2));
    latch.letGo();
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(FolderProcessorTest, TheRunningJobsRecordStaysWhenItsInputGoes)
{
    copyClip(clip("wf_one.mkv", 1.0), in(QStringLiteral("held.mkv")));
    FolderProcessor p;
    JobLatch latch(p);
    watch(p);
    ASSERT_EQ(p.start(), 0);
    ASSERT_TRUE(latch.waitHeld(1));
    ASSERT_TRUE(QFile::remove(in(QStringLiteral("held.mkv"))));
    p.onTimer();
    EXPECT_EQ(p.queueSize(), 1);
    EXPECT_EQ(QFileInfo(p.currentFileName()).fileName(), QStringLiteral("held.mkv"));
    latch.letGo();
    EXPECT_EQ(p.stop(), 0);
}

TEST_F(FolderProcessorTest, DestroyingTheProcessorDuringAJobEndsTheJobFirst)
{
    copyClip(clip("wf_one.mkv", 1.0), in(QStringLiteral("held.mkv")));
    auto* p = new FolderProcessor;
    JobLatch latch(*p);
    watch(*p);
    QSignalSpy progress(p, &FolderProcessor::progressCurrent);
    ASSERT_EQ(p->start(), 0);
    ASSERT_TRUE(latch.waitHeld(1));
    ASSERT_TRUE(kxbatch::waitFor([&] { return progress.count() > 0; }));
    QPointer<QTranscoder> job = p->findChild<QTranscoder*>();
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->isTranscoding());
    latch.letGo();
    delete p;
    // The job's transcoder went with the processor, and deleting it ended (joined) the job.
    EXPECT_TRUE(job.isNull());
    // Reports the engine queued before the end are dropped with the processor.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The input stays where it was.
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("held.mkv"))));
}

TEST_F(FolderProcessorTest, ResetLeavesARunningJobToFinishOnItsOwn)
{
    copyClip(clip("wf_one.mkv", 1.0), in(QStringLiteral("held.mkv")));
    FolderProcessor p;
    JobLatch latch(p);
    watch(p);
    ASSERT_EQ(p.start(), 0);
    p.reset();
    EXPECT_EQ(p.state(), FolderProcessor::NoFolder);
    EXPECT_TRUE(p.currentFileName().isEmpty());
    QTranscoder* t = p.findChild<QTranscoder*>();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isTranscoding());
    // A new watch of the same folder starts its own job beside it.
    ASSERT_EQ(p.setFolder(folder), 0);
    ASSERT_EQ(p.start(), 0);
    EXPECT_EQ(p.findChildren<QTranscoder*>().size(), 2);
    ASSERT_TRUE(latch.waitHeld(2));
    latch.letGo();
    EXPECT_EQ(p.stop(), 0);
    t->stop(); // the left job ends; its report frees it
    ASSERT_TRUE(kxbatch::waitFor([&] { return p.findChildren<QTranscoder*>().isEmpty(); }));
    EXPECT_EQ(p.state(), FolderProcessor::Stopped);
}

// ---- steps

// Every file an output name stands for counts: an elementary-stream output "clip.m2v,mp2"
// is taken when "clip.m2v", "clip.mp2" or (with a second audio stream) "clip_1.mp2" exists,
// one of numbered pictures "clip.j2k" when a picture "clip_<number>.j2k" does.
TEST_F(FolderProcessorTest, OutputNamesAreNumberedPastExistingFiles)
{
    Probe p;
    ASSERT_EQ(p.setFolder(folder), 0);
    ASSERT_TRUE(QDir().mkpath(out(QString())));
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> ps(KxEncodePipe::create());
    ASSERT_EQ(ps->setMuxer("mpegpsmux"), 0) << ps->errorDesc();
    ASSERT_EQ(ps->getParam("extension"), Any("mpg"));
    std::unique_ptr<KxEncodePipe> es(KxEncodePipe::create());
    ASSERT_EQ(es->setMuxer("rawmux"), 0) << es->errorDesc();
    ASSERT_GE(es->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    ASSERT_GE(es->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0);
    ASSERT_GE(es->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0);
    ASSERT_EQ(es->getParam("extension"), Any("m2v,mp2,mp2"));
    std::unique_ptr<KxEncodePipe> mj(KxEncodePipe::create());
    ASSERT_EQ(mj->applyProfile(0x1000041, 1), 0) << mj->errorDesc();
    struct Case {
        KxEncodePipe* pipe;
        std::vector<const char*> existing;
        const char* input;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {ps.get(), {}, "clip.avi", "clip.mpg"},
        {ps.get(), {"clip.mpg"}, "clip.avi", "clip1.mpg"},
        {ps.get(), {"clip.mpg", "clip1.mpg"}, "clip.avi", "clip2.mpg"},
        {ps.get(), {"clip1.mpg"}, "clip.avi", "clip.mpg"},
        {ps.get(), {}, "my.clip.avi", "my.clip.mpg"},
        {es.get(), {}, "clip.avi", "clip.m2v,mp2,mp2"},
        {es.get(), {"clip.m2v"}, "clip.avi", "clip1.m2v,mp2,mp2"},
        {es.get(), {"clip.mp2"}, "clip.avi", "clip1.m2v,mp2,mp2"},
        {es.get(), {"clip_1.mp2", "clip1.m2v"}, "clip.avi", "clip2.m2v,mp2,mp2"},
        {es.get(), {"clip.m2v,mp2,mp2"}, "clip.avi", "clip.m2v,mp2,mp2"},
        // Numbered pictures: "clip.j2k" stands for "clip_00000.j2k" on.
        {mj.get(), {"clip.j2k"}, "clip.avi", "clip.j2k"},
        {mj.get(), {"clip_00003.j2k"}, "clip.avi", "clip1.j2k"},
    };
    for (const Case& c : cases) {
        QDir(out(QString())).removeRecursively();
        QDir().mkpath(out(QString()));
        for (const char* e : c.existing)
            touch(out(QString::fromLatin1(e)));
        EXPECT_EQ(p.makeOutputName(in(QString::fromLatin1(c.input)), c.pipe), out(QString::fromLatin1(c.expected)))
            << c.input << " with " << c.existing.size() << " existing, first "
            << (c.existing.empty() ? "" : c.existing.front());
    }
}

TEST_F(FolderProcessorTest, AfterProcessingLeavesMovesOrDeletesOnlyDoneInputs)
{
    const QDateTime stamp(QDate(2010, 3, 3), QTime(14, 5, 9));
    const QString moveFolder = tmp.path() + QStringLiteral("/moved/deep");
    struct Case {
        int action;
        int status;
        bool inputStays;
        const char* moved; // name in the move folder, or null
    };
    const std::vector<Case> cases = {
        {FolderProcessor::Leave, 0, true, nullptr},
        {FolderProcessor::Move, 0, false, "a_2010-03-03-14-05-09.mov"},
        {FolderProcessor::Delete, 0, false, nullptr},
        {FolderProcessor::Move, 1, true, nullptr},
        {FolderProcessor::Delete, 1, true, nullptr},
        {FolderProcessor::Delete, -1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.action) + "/" + std::to_string(c.status));
        QDir(moveFolder).removeRecursively();
        Probe p;
        p.setClock([&] { return stamp; });
        const Any mf(moveFolder.toStdString());
        p.setAfterAction(c.action, &mf);
        const QString input = in(QStringLiteral("a.mov"));
        touch(input);
        p.afterProcessing(AnyDict{{"filename", Any(input.toStdString())}}, c.status);
        EXPECT_EQ(QFileInfo::exists(input), c.inputStays);
        if (c.moved)
            EXPECT_TRUE(QFileInfo::exists(moveFolder + QStringLiteral("/") + QString::fromLatin1(c.moved)));
        else
            EXPECT_FALSE(QFileInfo::exists(moveFolder));
        QFile::remove(input);
    }
    // A file of the moved name already there is never replaced: the input stays.
    Probe p;
    p.setClock([&] { return stamp; });
    const Any mf(moveFolder.toStdString());
    p.setAfterAction(FolderProcessor::Move, &mf);
    QDir().mkpath(moveFolder);
    touch(moveFolder + QStringLiteral("/a_2010-03-03-14-05-09.mov"), "older");
    touch(in(QStringLiteral("a.mov")), "newer");
    const size_t before = kx_log()->size();
    p.afterProcessing(AnyDict{{"filename", Any(in(QStringLiteral("a.mov")).toStdString())}}, 0);
    EXPECT_TRUE(QFileInfo::exists(in(QStringLiteral("a.mov"))));
    QFile kept(moveFolder + QStringLiteral("/a_2010-03-03-14-05-09.mov"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("older"));
    EXPECT_EQ(kx_log()->readFrom(before).size(), 1u);
}

// ---- locks

TEST_F(FolderProcessorTest, ReadersInOtherThreadsSeeConsistentLists)
{
    const std::string src = clip("wf_one.mkv", 1.0);
    for (const char* n : {"a.mkv", "b.mkv", "c.mkv"})
        copyClip(src, in(QString::fromLatin1(n)));
    FolderProcessor p;
    watch(p);
    std::atomic<bool> quit{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        while (!quit.load()) {
            int pending = 0, done = 0, failed = 0;
            const int s = p.counts(&pending, &done, &failed);
            AnyVector queuedList, doneList;
            p.queuedFiles(queuedList);
            p.doneFiles(doneList);
            const QString current = p.currentFileName();
            (void)p.queueSize();
            if (s < 1 || s > 5 || pending + done + failed > 3 || queuedList.size() > 3 || doneList.size() > 3)
                ++bad;
            if (!current.isEmpty() && !current.endsWith(QStringLiteral(".mkv")))
                ++bad;
            ++reads;
        }
    });
    ASSERT_EQ(p.start(), 0);
    const bool finished = pollUntil(p, [&] { return doneCount(p) == 3; });
    quit = true;
    reader.join();
    ASSERT_TRUE(finished);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    int done = 0;
    p.counts(nullptr, &done, nullptr);
    EXPECT_EQ(done, 3);
}

} // namespace
