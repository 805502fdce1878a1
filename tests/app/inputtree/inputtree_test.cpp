// The input tree on generated clips: the rows of an opened file, the override links, the
// preview checks, removal, the context menu, the drag data and its reader.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appsettings.h"
#include "eventmapper.h"
#include "halvexapp.h"
#include "helpers.h"
#include "inputconfrunner.h"
#include "inputfile.h"
#include "inputlinklabel.h"
#include "inputtreedrag.h"
#include "inputtreeitem.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "outputfile.h"
#include "project.h"
#include "kxprompt.h"
#include "qinputtreewidget.h"
#include "transcodermain.h"
#include "kx_app_fixtures.h"
#include "kx_stub_pipe.h"

namespace {

// The application object in a temporary home, with the main-window stand-in.
class TreeEnvironment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    // Registers the two pointer types so that signal spies can store such arguments and the tests
    // can read them back with value<InputStream*>() and value<InputFile*>().
    void prepare() override
    {
        qRegisterMetaType<InputStream*>();
        qRegisterMetaType<InputFile*>();
        QDir().mkpath(KxHalvexApp::userSettingsDir());
    }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new TreeEnvironment);

// Broken invariants reported while a test runs.
int g_asserts = 0;
// Installed by SetUp as the assert hook, so a broken invariant is counted instead of going
// unnoticed. Tests expect 0, or exactly 1 where they provoke one. Null strings are replaced first,
// since printing a null through %s is undefined.
void countAssert(const char* position, const char* message)
{
    std::fprintf(stderr, "broken invariant %s: %s\n", position ? position : "?", message ? message : "");
    ++g_asserts;
}

// 720x576, 25 fps progressive MPEG-2 with MP2 stereo, 1 s.
std::string palClip()
{
    // The output format is given explicitly as vob, so the .mpg name does not choose the
    // container. One second at 25 fps gives the 25 frames that the "Frames" row is checked
    // against.
    return kxfix::make("pal720.mpg", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25:duration=1", "-f",
                                      "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=1", "-c:v",
                                      "mpeg2video", "-b:v", "2M", "-g", "12", "-c:a", "mp2", "-ac", "2", "-b:a",
                                      "128k", "-f", "vob"});
}

// Small clips with video and audio.
std::string smallClip(const std::string& name)
{
    // No output format is given, so the extension in the name picks the container. Different names
    // give a test several separate files with the same kind of content.
    return kxfix::make(name, {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi",
                              "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "mpeg4", "-q:v",
                              "5", "-c:a", "pcm_s16le", "-ac", "2"});
}

// A file without video: it must get no preview stream, and it must be skipped when the preview
// looks for another video.
std::string wavClip()
{
    return kxfix::make("tone.wav",
                       {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2"});
}

// Collects column 0 of the direct children in row order. A null row gives an empty list, so a
// missing row shows up as a failed comparison and not as a crash.
QStringList childLabels(QTreeWidgetItem* row)
{
    QStringList l;
    for (int i = 0; row && i < row->childCount(); ++i)
        l << row->child(i)->text(0);
    return l;
}

// Compares the whole label of the direct children and returns the first match. Gives nullptr when
// the stream row is null or no child has that label.
QTreeWidgetItem* propertyRow(QTreeWidgetItem* streamRow, const QString& label)
{
    for (int i = 0; streamRow && i < streamRow->childCount(); ++i)
        if (streamRow->child(i)->text(0) == label)
            return streamRow->child(i);
    return nullptr;
}

// A decode pipe with one video stream and two DVD subpicture streams: no generator makes
// subpictures, and the preview rules only read what the pipe reports.
class SubpicturePipe : public kxfix::StubDecodePipe {
public:
    using KxDecodePipe::getParam;
    // The answer for all types, 3, must stay the sum of the one video and the two subpicture
    // streams. Other types, audio among them, have none.
    int nrStreams(int type) const override { return type == KX_STREAM_VIDEO ? 1 : type == KX_STREAM_SUBPIC ? 2
                                                                              : type == KX_STREAM_ALL      ? 3
                                                                                                           : 0; }
    // Goes through getStreamInfo so that a stored override is seen here as well. For an unknown
    // stream the dictionary stays empty and the lookup finds nothing.
    void getStreamParam(int type, int number, const char* name, Any& value) override
    {
        AnyDict info;
        getStreamInfo(type, number, info);
        value = info.get(name);
    }
    // Only records the value, and getStreamInfo merges it in later. Returns 0 for success, which
    // is what the override code in these tests compares with.
    int setStreamParam(int type, int number, const char* name, const Any& value) override
    {
        // Keyed by type and number, so each stream keeps its own overrides. The reference points
        // into the dictionary, and the entry is turned into a dictionary itself on the first
        // override.
        Any& entry = m_overrides[KxUtil::format("%d/%d", type, number)];
        if (entry.type() != Any::Dict)
            entry = Any(AnyDict());
        entry.asDict().set(name, value);
        return 0;
    }
    // Fills in the fixed description first and then lays the overrides on top. An unknown stream
    // returns -1 with info left empty, because it is cleared before the type is looked at.
    int getStreamInfo(int type, int number, AnyDict& info) override
    {
        info.clear();
        if (type == KX_STREAM_VIDEO && number == 0)
            info = AnyDict{{"videoCodec", Any("mpeg2video")}, {"duration", Any(1.0)}, {"framerate", Any(KxFramerate(25, 1))}, {"width", Any(720)}, {"height", Any(576)}, {"frames", Any(25)}, {"frameAspect", Any(1.25)}, {"pixelAspect", Any(1.0)}, {"subpicOverlay", Any(-1)}};
        else if (type == KX_STREAM_SUBPIC && number >= 0 && number < 2)
            info = AnyDict{{"type", Any(KX_SUBTITLE_BITMAP)}, {"codec", Any("dvd_subtitle")}};
        else
            return -1;
        // Overrides come last so that they win: a stored "subpicOverlay" of 1 replaces the -1
        // given above, and keys without an override keep their fixed value.
        const Any& o = m_overrides.get(KxUtil::format("%d/%d", type, number));
        if (o.type() == Any::Dict)
            for (const auto& [k, v] : o.asDict())
                info.set(k, v);
        return 0;
    }
    int enableStream(int, int) override { return 1; }
    int64_t nrFrames(int) override { return 25; }
    // Answers the file name, the whole dictionary of the video stream and single entries of it.
    // Any other name is left to the base class.
    void getParam(const char* name, Any& value) override
    {
        if (std::strcmp(name, "filename") == 0) {
            value = Any("/media/dvd/VTS_01_1.VOB");
            return;
        }
        if (std::strcmp(name, "video0") == 0) {
            AnyDict d;
            getStreamInfo(KX_STREAM_VIDEO, 0, d);
            value = Any(d);
            return;
        }
        // 7 is the length of "video0/", so name + 7 is the bare key: "video0/width" asks for
        // "width" of video stream 0. The exact name "video0" was already handled above.
        if (std::strncmp(name, "video0/", 7) == 0) {
            getStreamParam(KX_STREAM_VIDEO, 0, name + 7, value);
            return;
        }
        KxDecodePipe::getParam(name, value);
    }

private:
    // A dictionary of dictionaries: the outer key is "type/number" of the stream, the inner one
    // the parameter name.
    AnyDict m_overrides;
};

// Gives each test a fresh tree, while the project, the settings and the event hub are shared by
// the whole process. That is why SetUp and TearDown both clean up. Tests put files in through
// open() or add() and take them out through the tree, whose fileRemoved signal deletes them from
// the project.
class InputTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings outlive a test, for example the remembered answer about closing used files or
        // the last frame rate, and would change the next one.
        appSettings()->clear();
        g_asserts = 0;
        kxSetAssertHook(countAssert);
        tree = std::make_unique<QInputTreeWidget>();
        // The input panel's part of a removal: the output side lets go of the file, then the
        // project's list deletes it.
        QObject::connect(tree.get(), &QInputTreeWidget::fileRemoved, [](int index) {
            // The signal carries a row index that is used here on the project's list. This works
            // because add() appends to the list and to the tree in the same order, and each
            // removal takes the same index out of both.
            InputFile* f = files()->at(index);
            ASSERT_NE(f, nullptr);
            OutputFile* target = project()->target();
            // Runs backwards because removeStream shortens the list: taking out index 2 leaves
            // indexes 0 and 1, which are still to be visited, where they were.
            for (int i = target->streams()->count() - 1; i >= 0; --i) {
                OutputStream* os = target->streamAt(i);
                for (InputStream* s : os->sources())
                    if (s && s->file() && s->file()->root() == f) {
                        // One matching source is enough to drop the output stream. The inner loop
                        // has to end here, because it walks the sources of the stream that was
                        // just removed.
                        target->removeStream(os);
                        break;
                    }
            }
            // Comes last: until the loop above is done, output streams still refer to input
            // streams of this file.
            files()->removeByDecoder(f->decodePipe());
        });
    }
    // Files are closed through the tree while it still exists, so that the handler from SetUp runs
    // for each of them and empties the project's list.
    void TearDown() override
    {
        // The runners set by tests may capture local variables of the test body, which are gone by
        // now.
        setInputConfRunner(nullptr);
        // Removes from the front until the tree is empty. The false suppresses the question about
        // files in use, which nobody would answer here.
        while (tree->fileCount() > 0)
            tree->removeFile(0, false);
        tree.reset();
        project()->target()->clearStreams();
        // Checked before clearAll(), which would otherwise hide a file that the tree's removal
        // left behind.
        EXPECT_EQ(files()->count(), 0);
        files()->clearAll();
        kxSetAssertHook(nullptr);
        appSettings()->clear();
    }

    static InputFileList* files() { return project()->inputFiles(); }

    // What the input panel does for an opened file.
    InputFile* open(const std::string& path, bool select = true)
    {
        // A failed open is reported with the factory's error text but does not stop the test,
        // since a helper that returns a value cannot use ASSERT. The caller gets nullptr and has
        // to check it.
        KxDecodePipe* pipe = KxDecFactory::decodePipe(Any(path));
        EXPECT_NE(pipe, nullptr) << path << ": " << KxDecFactory::lastError();
        return add(pipe, path, select);
    }
    // The part of open() after the pipe is made, called directly for pipes that do not come from a
    // file on disk. With select false the new file does not take over the preview from one that is
    // already shown.
    InputFile* add(KxDecodePipe* pipe, const std::string& path, bool select = true)
    {
        if (!pipe)
            return nullptr;
        auto* f = new InputFile(pipe);
        // Listed in the project before the tree hears of it: addFile is given only the path and
        // the pipe, yet the signals it causes carry streams of this InputFile.
        files()->append(f);
        tree->addFile(AnyDict{{"filename", Any(path)}, {"decoder", Any::pointer(pipe)}}, select);
        return f;
    }

    // Null until SetUp has run, and destroyed in TearDown only after its files were removed.
    std::unique_ptr<QInputTreeWidget> tree;
};

// Records inputStreamChecked and inputStreamChanged of the hub.
struct HubLog {
    // The connections are bound to ctx, so they end together with the log. Only signals sent after
    // its construction are recorded, which is why some tests create it before opening a file and
    // others after.
    HubLog()
    {
        QObject::connect(eventMapper(), &EventMapper::inputStreamChecked, &ctx,
                         [this](InputStream* s, bool on) { checked.push_back({s, on}); });
        QObject::connect(eventMapper(), &EventMapper::inputStreamChanged, &ctx,
                         [this](InputStream* s, int what, void* key) {
                             // The signal passes the parameter name as an untyped pointer to
                             // characters. It is copied into a string here, so the log does not
                             // depend on how long that pointer stays valid.
                             changed.push_back({s, what, QString::fromLatin1(static_cast<const char*>(key))});
                         });
    }
    struct Check {
        InputStream* stream;
        bool on;
        // Lets a test compare the whole log with an expected list, which checks the number and the
        // order of the signals along with their content.
        bool operator==(const Check& o) const { return stream == o.stream && on == o.on; }
    };
    struct Change {
        InputStream* stream;
        int what;
        QString key;
    };
    QObject ctx;
    std::vector<Check> checked;
    std::vector<Change> changed;
};

// ---- rows ------------------------------------------------------------------------------------

TEST_F(InputTree, ClipWithAudioShowsSummaryStreamsAndVideoPropertiesInOrder)
{
    const std::string path = palClip();
    ASSERT_FALSE(path.empty());
    // The spy and the log are created before the file is opened, because the signals under test
    // are sent during the opening.
    QSignalSpy enabled(tree.get(), &QInputTreeWidget::removeEnabled);
    HubLog hub;
    InputFile* f = open(path);
    ASSERT_NE(f, nullptr);

    EXPECT_EQ(tree->columnCount(), 3);
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Name"));
    EXPECT_EQ(tree->headerItem()->text(1), QStringLiteral("Value"));
    EXPECT_EQ(tree->headerItem()->toolTip(2), QStringLiteral("Preview selected input stream"));

    ASSERT_EQ(tree->fileCount(), 1);
    QTreeWidgetItem* fileRow = tree->topLevelItem(0);
    EXPECT_EQ(fileRow->text(0), QStringLiteral("pal720.mpg"));
    KxDecodePipe* pipe = f->decodePipe();
    // Built from the decoder's own type name, the same formatting helpers and the real file size,
    // so the test fixes the order and the separators of the summary without repeating text that
    // depends on decoder or encoder.
    const QString expected = anyToQString(pipe->getParam("typeName")) + QStringLiteral(", 0:00:01, PAL, ") +
                             QString::fromStdString(KxFramerate(25, 1).desc(false, false)) +
                             QStringLiteral(", 720x576, ") + formatByteSize(QFileInfo(QString::fromStdString(path)).size());
    EXPECT_EQ(fileRow->text(1), expected);
    EXPECT_TRUE(fileRow->isExpanded());

    EXPECT_EQ(childLabels(fileRow), (QStringList{"video #0", "audio #0"}));
    QTreeWidgetItem* video = fileRow->child(0);
    QTreeWidgetItem* audio = fileRow->child(1);
    // The comparison covers the whole list, so an extra, missing or moved property row fails it.
    EXPECT_EQ(childLabels(video),
              (QStringList{"Duration", "Codec", "Type", "FourCC", "Width", "Height", "Bitrate(kbit/sec)", "Framerate",
                           "Field dominance", "Frames", "Frame Aspect", "Pixel aspect"}));
    // Plain property values end in a space, which the expected texts have to include.
    EXPECT_EQ(propertyRow(video, "Type")->text(1), QStringLiteral("PAL "));
    EXPECT_EQ(propertyRow(video, "Width")->text(1), QStringLiteral("720 "));
    EXPECT_EQ(propertyRow(video, "Height")->text(1), QStringLiteral("576 "));
    EXPECT_EQ(propertyRow(video, "Frames")->text(1), QStringLiteral("25 "));
    EXPECT_EQ(propertyRow(video, "Field dominance")->text(1), QStringLiteral("N/A "));
    // The decoder lets duration, colour format, frame rate and frame aspect be overridden.
    struct Link {
        const char* row;
        QString shows;
    };
    // The frame aspect follows from the size: 720 / 576 = 1.25 with square pixels, shown as 5:4.
    const Link links[] = {
        {"Duration", QStringLiteral("0:00:01")},
        {"FourCC", QStringLiteral("I420")},
        {"Framerate", QString::fromStdString(KxFramerate(25, 1).desc(true, true))},
        {"Frame Aspect", QStringLiteral("5:4")},
    };
    for (const Link& l : links) {
        auto* label = qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(video, l.row), 1));
        ASSERT_NE(label, nullptr) << l.row;
        // The closing tag is part of the search text, and so is the bracket before the value. The
        // value must therefore be the whole link text and not just a part of a longer one.
        EXPECT_TRUE(label->text().contains(QStringLiteral(">") + l.shows + QStringLiteral("</a>"))) << l.row << " "
                                                                                                    << label->text().toStdString();
        EXPECT_EQ(label->toolTip(), QStringLiteral("Click to change"));
    }
    // A row that cannot be overridden has no widget in column 1, only its text.
    for (const char* plain : {"Codec", "Type", "Width", "Frames", "Pixel aspect"})
        EXPECT_EQ(tree->itemWidget(propertyRow(video, plain), 1), nullptr) << plain;

    // Only the first four labels are compared, so the test does not depend on what follows them.
    EXPECT_EQ(childLabels(audio).mid(0, 4), (QStringList{"Duration", "Samplerate", "Samples", "Channels"}));
    EXPECT_EQ(propertyRow(audio, "Samplerate")->text(1), QStringLiteral("48000 "));
    EXPECT_EQ(propertyRow(audio, "Channels")->text(1), QStringLiteral("2 "));
    // Tests the raw data and not checkState(), because checkState() answers Unchecked both for an
    // empty box and for a row that has no box.
    EXPECT_FALSE(audio->data(2, Qt::CheckStateRole).isValid());

    // The first video stream became the preview stream.
    EXPECT_EQ(video->checkState(2), Qt::Checked);
    EXPECT_EQ(tree->activeVideoStream(), f->stream(KX_STREAM_VIDEO, 0));
    // One signal in all: the audio stream of the same file is not reported.
    ASSERT_EQ(hub.checked.size(), 1u);
    EXPECT_EQ(hub.checked[0], (HubLog::Check{f->stream(KX_STREAM_VIDEO, 0), true}));
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_TRUE(enabled[0][0].toBool());

    // The path is found whether it comes as a standard string or was converted from a QString. An
    // unknown path gives -1.
    EXPECT_EQ(tree->findFile(Any(path)), 0);
    EXPECT_EQ(tree->findFile(qStringToAny(QString::fromStdString(path))), 0);
    EXPECT_EQ(tree->findFile(Any("/nowhere.mpg")), -1);
    EXPECT_EQ(tree->decodePipe(0), pipe);
    // An index past the last file gives nullptr.
    EXPECT_EQ(tree->decodePipe(1), nullptr);
    EXPECT_EQ(g_asserts, 0);
}

TEST_F(InputTree, AudioOnlyAndSubtitleFilesHaveTheirOwnSummaries)
{
    const std::string wav = wavClip();
    InputFile* a = open(wav);
    ASSERT_NE(a, nullptr);
    QTreeWidgetItem* row = tree->topLevelItem(0);
    // Without video the summary shows the sample rate and the channels where the first test has
    // the norm, the frame rate and the picture size.
    EXPECT_EQ(row->text(1), anyToQString(a->decodePipe()->getParam("typeName")) +
                                QStringLiteral(", 0:00:01, 48000Hz, 2 channels, ") +
                                formatByteSize(QFileInfo(QString::fromStdString(wav)).size()));
    EXPECT_EQ(childLabels(row), QStringList{"audio #0"});
    EXPECT_EQ(tree->activeVideoStream(), nullptr);

    InputFile* s = open(kxfix::srt());
    ASSERT_NE(s, nullptr);
    QTreeWidgetItem* srtRow = tree->topLevelItem(1);
    // The summary of a subtitle file is its type alone, with no duration or file size.
    EXPECT_EQ(srtRow->text(1), QStringLiteral("SubRip .SRT"));
    ASSERT_EQ(childLabels(srtRow), QStringList{"Subtitle"});
    QTreeWidgetItem* sub = srtRow->child(0);
    // The file was opened with selection on, yet its subtitle stays unchecked. Only a video
    // becomes the preview by being opened.
    EXPECT_EQ(sub->checkState(2), Qt::Unchecked);
    EXPECT_EQ(childLabels(sub), (QStringList{"Subtitle count", "Framerate", "Encoding", "First position",
                                             "Last position", "Duration"}));
    EXPECT_EQ(propertyRow(sub, "Subtitle count")->text(1), QStringLiteral("3 "));
    EXPECT_NE(qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(sub, "Framerate"), 1)), nullptr);
    auto* encoding = qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(sub, "Encoding"), 1));
    ASSERT_NE(encoding, nullptr);
    EXPECT_TRUE(encoding->text().contains(QString::fromStdString(KxText::encodingName(0))));
}

// A phone's portrait clip: 320x240 stored with 4:3-wide pixels, shown turned by 90 degrees
// (its display matrix), is listed as it is shown.
TEST_F(InputTree, TurnedClipIsListedInTheSizeItIsShown)
{
    // As stored, 320 wide pixels of 4:3 count as 426.7 square ones against 240 lines, which is
    // 16:9. Turned, the picture is 240x320 with 3:4 pixels: 240 * 3 / 4 = 180 against 320, which
    // is 9:16.
    const std::string path = kxfix::make("portrait.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1",
                                                          "-vf", "setsar=4/3", "-c:v", "libx264", "-preset", "ultrafast"});
    ASSERT_FALSE(path.empty());
    // The four numbers are the rotation part of the matrix for a quarter turn. They are written
    // into the finished file, so the coded picture keeps its 320x240 and only its display changes.
    ASSERT_TRUE(kxfix::setDisplayMatrix(path, 0, 1, -1, 0));
    ASSERT_NE(open(path), nullptr);
    QTreeWidgetItem* fileRow = tree->topLevelItem(0);
    EXPECT_TRUE(fileRow->text(1).contains(QStringLiteral(", 240x320, "))) << fileRow->text(1).toStdString();
    QTreeWidgetItem* video = fileRow->child(0);
    EXPECT_EQ(propertyRow(video, "Width")->text(1), QStringLiteral("240 "));
    EXPECT_EQ(propertyRow(video, "Height")->text(1), QStringLiteral("320 "));
    EXPECT_EQ(propertyRow(video, "Pixel aspect")->text(1), QStringLiteral("3:4 "));
    auto* aspect = qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(video, "Frame Aspect"), 1));
    ASSERT_NE(aspect, nullptr);
    EXPECT_TRUE(aspect->text().contains(QStringLiteral(">9:16</a>"))) << aspect->text().toStdString();
}

TEST_F(InputTree, TransportStreamWithTwoProgramsNamesPidsAndFirstRowsOfPrograms)
{
    // The two programs have one video and one audio stream each. The numbers in the labels count
    // per type over the whole file, so the second program starts with video #1 and not with video
    // #0.
    const std::string ts = kxfix::twoProgramTs();
    ASSERT_FALSE(ts.empty());
    ASSERT_NE(open(ts), nullptr);
    EXPECT_EQ(childLabels(tree->topLevelItem(0)),
              (QStringList{"video #0, PID 257, program #1", "audio #0, PID 258", "video #1, PID 513, program #2",
                           "audio #1, PID 514"}));
}

// ---- overrides -----------------------------------------------------------------------------

TEST_F(InputTree, LinksOpenTheCorrectorWhoseCancelChangesNothing)
{
    // No runner is installed in this test, so the links go through the real dialog, which the
    // prompt script then answers.
    InputFile* f = open(palClip());
    ASSERT_NE(f, nullptr);
    open(kxfix::srt());
    HubLog hub;
    // Has to exist before the first link is activated, as it both records the dialogs and answers
    // them.
    KxPrompt::Script script;
    QList<InputLinkLabel*> labels = tree->findChildren<InputLinkLabel*>();
    ASSERT_EQ(labels.size(), 6); // four video links, two subtitle links
    for (InputLinkLabel* l : labels) {
        const QString before = l->text();
        // Kept apart from the label text: a cancelled dialog must leave the stream's parameter
        // alone, not only what the row displays.
        const Any value = l->stream()->param(l->paramName());
        const QString summary = tree->topLevelItem(0)->text(1);
        // Emitting the label's signal takes the place of a mouse click. The link text is
        // arbitrary, because the label itself knows its stream and parameter name.
        emit l->linkActivated(QStringLiteral("x"));
        EXPECT_EQ(l->text(), before) << l->paramName();
        EXPECT_EQ(l->stream()->param(l->paramName()), value) << l->paramName();
        EXPECT_EQ(tree->topLevelItem(0)->text(1), summary);
    }
    EXPECT_TRUE(hub.changed.empty());
    // Every link opened the corrector dialog once; the script's default answer cancels it.
    ASSERT_EQ(script.records().size(), labels.size());
    for (const KxPrompt::Script::Record& r : script.records()) {
        EXPECT_EQ(r.kind, KxPrompt::Kind::Dialog);
        EXPECT_EQ(r.text, QStringLiteral("InputConf"));
    }
}

TEST_F(InputTree, AcceptedFramerateOverrideRefreshesDependentRowsAndAnnounces)
{
    InputFile* f = open(palClip());
    ASSERT_NE(f, nullptr);
    InputStream* v = f->stream(KX_STREAM_VIDEO, 0);
    QTreeWidgetItem* video = tree->topLevelItem(0)->child(0);
    // 30000 / 1001 is about 29.97 fps. The field order differs from the clip's as well, so one
    // override has to show in the frame rate link, the field dominance row and the summary.
    const KxFramerate ntsc(30000, 1001, KxFramerate::BottomFirst);
    std::vector<std::string> asked;
    // Runs instead of the dialog: it writes the override into the pipe and returns true for
    // "accepted". The tree is then responsible for refreshing the rows and sending the signal.
    setInputConfRunner([&](const char* key, InputStream* s, QWidget* parent) {
        asked.push_back(key);
        EXPECT_EQ(s, v);
        EXPECT_EQ(parent, tree.get());
        return s->decodePipe()->setStreamParam(s->type(), s->number(), key, Any(ntsc)) == 0;
    });
    HubLog hub;
    auto* label = qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(video, "Framerate"), 1));
    ASSERT_NE(label, nullptr);
    emit label->linkActivated(QStringLiteral("x"));

    EXPECT_EQ(asked, std::vector<std::string>{"framerate"});
    EXPECT_TRUE(label->text().contains(QString::fromStdString(ntsc.desc(true, true))));
    // The picture is still 720x576, so the change from PAL to NTSC comes from the new frame rate.
    EXPECT_TRUE(tree->topLevelItem(0)->text(1).contains(QStringLiteral("NTSC, ")));
    EXPECT_EQ(propertyRow(video, "Field dominance")->text(1), QStringLiteral("Bottom First "));
    // The pipe is asked for the count again, because the number of frames goes with the frame
    // rate. The row must show the new answer and not the 25 from before.
    EXPECT_EQ(propertyRow(video, "Frames")->text(1),
              QString::asprintf("%d ", f->decodePipe()->frameCount(0)));
    // Several rows were refreshed, but only the overridden parameter is announced, and only once.
    ASSERT_EQ(hub.changed.size(), 1u);
    EXPECT_EQ(hub.changed[0].stream, v);
    EXPECT_EQ(hub.changed[0].what, 0);
    EXPECT_EQ(hub.changed[0].key, QStringLiteral("framerate"));
}

TEST_F(InputTree, StreamUsedByTheTargetCannotBeOverridden)
{
    InputFile* f = open(palClip());
    ASSERT_NE(f, nullptr);
    // Adding the video to the target is what locks its settings. The link itself is still there
    // and can be activated.
    ASSERT_NE(project()->target()->addStream(f->stream(KX_STREAM_VIDEO, 0)), nullptr);
    int runs = 0;
    // Counts the call and then accepts, so if the tree did get as far as asking, both the counter
    // and the change log would show it.
    setInputConfRunner([&](const char*, InputStream*, QWidget*) { return ++runs, true; });
    KxPrompt::Script script;
    HubLog hub;
    QTreeWidgetItem* video = tree->topLevelItem(0)->child(0);
    auto* label = qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(video, "Duration"), 1));
    ASSERT_NE(label, nullptr);
    emit label->linkActivated(QStringLiteral("x"));
    EXPECT_EQ(runs, 0);
    ASSERT_EQ(script.records().size(), 1);
    // The refusal is a plain message and not the corrector dialog, and no change is announced
    // after it.
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Information);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Configure stream"));
    EXPECT_TRUE(script.records()[0].text.startsWith(QStringLiteral("It is not possible to change settings")));
    EXPECT_TRUE(hub.changed.empty());
}

TEST_F(InputTree, GeneratorDurationOverrideRefreshesFramesAndAudioRows)
{
    // The generator is asked for by decoder name and has no file behind it, so the pipe is handed
    // to add() and its name serves as the path.
    InputFile* f = add(KxDecFactory::decodePipeUsing(Any("testgen"), AnyVector{Any("testgen")}), "testgen");
    ASSERT_NE(f, nullptr);
    // 4.0 is in seconds and is shown as 0:00:04 in the link.
    setInputConfRunner([](const char* key, InputStream* s, QWidget*) {
        return s->decodePipe()->setStreamParam(s->type(), s->number(), key, Any(4.0)) == 0;
    });
    HubLog hub;
    QTreeWidgetItem* video = tree->findStreamItem(0, KX_STREAM_VIDEO, 0);
    QTreeWidgetItem* audio = tree->findStreamItem(0, KX_STREAM_AUDIO, 0);
    ASSERT_TRUE(video && audio);
    auto* label = qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(video, "Duration"), 1));
    ASSERT_NE(label, nullptr);
    emit label->linkActivated(QStringLiteral("x"));
    EXPECT_TRUE(label->text().contains(QStringLiteral(">0:00:04</a>")));
    // The expected number is read from the stream after the override, so the test requires the row
    // to agree with the decoder without fixing a count.
    EXPECT_EQ(propertyRow(video, "Frames")->text(1),
              QString::asprintf("%d ", f->stream(KX_STREAM_VIDEO, 0)->param("frames").asInt()));
    // The sample count is a 64-bit value, hence the cast to match the format.
    EXPECT_EQ(propertyRow(audio, "Samples")->text(1),
              QString::asprintf("%lld ", static_cast<long long>(f->stream(KX_STREAM_AUDIO, 0)->param("samples").asInt64())));
    // Only the video's link was used, but the length applies to the generator as a whole, so the
    // audio rows must follow.
    EXPECT_EQ(propertyRow(audio, "Duration")->text(1), QStringLiteral("0:00:04 "));
    ASSERT_EQ(hub.changed.size(), 1u);
    EXPECT_EQ(hub.changed[0].key, QStringLiteral("duration"));
}

TEST_F(InputTree, MotionJpeg2000RemembersTheOverriddenFramerate)
{
    const std::string first = kxfix::mj2();
    ASSERT_FALSE(first.empty());
    // The same content under another path, so that only the path can tell the two files apart.
    const std::string second = kxfix::path("copy.mj2");
    QFile::copy(QString::fromStdString(first), QString::fromStdString(second));
    // Sets up the case of a file without a rate of its own: the last used rate is 30 and the
    // per-file record is deleted. Opening it must then give 30 fps.
    appSettings()->setLastJ2kFramerate(30.0);
    QFile::remove(KxHalvexApp::rawImportSettingsFile());

    InputFile* a = open(first);
    ASSERT_NE(a, nullptr);
    // Stops the test if another decoder took the file, since the remembered rate is checked for
    // this one.
    ASSERT_STREQ(a->decodePipe()->name(), "mj2kdec");
    EXPECT_NEAR(a->stream(KX_STREAM_VIDEO, 0)->framerate().fps(), 30.0, 1e-9);

    setInputConfRunner([](const char* key, InputStream* s, QWidget*) {
        return s->decodePipe()->setStreamParam(KX_STREAM_VIDEO, 0, key, Any(KxFramerate(24, 1))) == 0;
    });
    QTreeWidgetItem* video = tree->topLevelItem(0)->child(0);
    emit qobject_cast<InputLinkLabel*>(tree->itemWidget(propertyRow(video, "Framerate"), 1))
        ->linkActivated(QStringLiteral("x"));
    // The accepted rate is kept in two places: as the last rate in the settings, for files seen
    // for the first time, and in a record of this particular file.
    EXPECT_NEAR(appSettings()->lastJ2kFramerate(), 24.0, 1e-9);
    AnyDict record;
    Any root;
    // Reads the record back from disk, so it must have been written when the override was accepted
    // and not at some later point.
    ASSERT_EQ(restoreXmlDict(KxHalvexApp::rawImportSettingsFile(), record, root), 0);
    EXPECT_EQ(root, Any("rawImport"));
    // The entry is found by a digest of the file's path, which is why the copy with the same
    // content does not share it.
    EXPECT_TRUE(record.isSet(KxUtil::md5Digest(Any(first), 32)));

    // Another file takes the last rate; the first file, reopened, its own.
    appSettings()->setLastJ2kFramerate(50.0);
    InputFile* b = open(second);
    ASSERT_NE(b, nullptr);
    EXPECT_NEAR(b->stream(KX_STREAM_VIDEO, 0)->framerate().fps(), 50.0, 1e-9);
    // Closes the first file. The second one then moves to index 0 and stays open while the first
    // is opened again.
    tree->removeFile(0, false);
    InputFile* again = open(first);
    ASSERT_NE(again, nullptr);
    EXPECT_NEAR(again->stream(KX_STREAM_VIDEO, 0)->framerate().fps(), 24.0, 1e-9);
}

// ---- preview selection ---------------------------------------------------------------------

TEST_F(InputTree, PreviewChecksKeepOneVideoAndOneTextSubtitle)
{
    // Both files are opened with selection on, so the later one takes the preview and b's video is
    // the active one below.
    InputFile* a = open(smallClip("a.mkv"));
    InputFile* b = open(smallClip("b.mkv"));
    ASSERT_TRUE(a && b);
    InputStream* va = a->stream(KX_STREAM_VIDEO, 0);
    InputStream* vb = b->stream(KX_STREAM_VIDEO, 0);
    // The project's default chains carry the text-subtitle filter.
    for (InputStream* v : {va, vb})
        v->setFilters(AnyDict{{"subtitle", Any(AnyDict())}});
    EXPECT_EQ(tree->activeVideoStream(), vb);
    EXPECT_EQ(tree->findStreamItem(0, KX_STREAM_VIDEO, 0)->checkState(2), Qt::Unchecked);

    HubLog hub;
    // The active row checked again: nothing.
    tree->selectStream(1, KX_STREAM_VIDEO, 0);
    EXPECT_TRUE(hub.checked.empty());
    // Audio has no check box: nothing.
    tree->selectStream(0, KX_STREAM_AUDIO, 0);
    EXPECT_TRUE(hub.checked.empty());
    EXPECT_EQ(tree->activeVideoStream(), vb);

    // Video of another file: only its own signal.
    tree->findStreamItem(0, KX_STREAM_VIDEO, 0)->setCheckState(2, Qt::Checked);
    // The video that loses its check gets no false signal of its own. Receivers learn of the
    // change from the new video alone.
    ASSERT_EQ(hub.checked.size(), 1u);
    EXPECT_EQ(hub.checked[0], (HubLog::Check{va, true}));
    EXPECT_EQ(tree->findStreamItem(1, KX_STREAM_VIDEO, 0)->checkState(2), Qt::Unchecked);
    EXPECT_EQ(tree->activeVideoStream(), va);

    // A text subtitle is attached to the preview video and follows it.
    InputFile* s = open(kxfix::srt(), false);
    ASSERT_NE(s, nullptr);
    // A text subtitle is stream 0 of the subpicture type in its own file. It is reached the same
    // way as a subpicture, although the tree treats the two differently.
    InputStream* sub = s->stream(KX_STREAM_SUBPIC, 0);
    // Each step starts with an empty log, so it can be compared with exactly the signals that step
    // causes.
    hub.checked.clear();
    tree->selectStream(2, KX_STREAM_SUBPIC, 0);
    ASSERT_EQ(hub.checked.size(), 1u);
    EXPECT_EQ(hub.checked[0], (HubLog::Check{sub, true}));
    EXPECT_EQ(tree->activeTextSubtitleStream(), sub);
    EXPECT_EQ(va->textSubtitle(), sub);
    tree->selectStream(1, KX_STREAM_VIDEO, 0);
    // Attaching the subtitle to the new preview video is not enough: it must also be taken off the
    // old one, or two videos would carry it.
    EXPECT_EQ(va->textSubtitle(), nullptr);
    EXPECT_EQ(vb->textSubtitle(), sub);

    // The preview turning to an output stream clears both with false signals.
    hub.checked.clear();
    emit eventMapper()->outputStreamChecked(nullptr, true);
    // The order is fixed: the video is reported first and then the subtitle.
    EXPECT_EQ(hub.checked, (std::vector<HubLog::Check>{{vb, false}, {sub, false}}));
    EXPECT_EQ(tree->activeVideoStream(), nullptr);
    EXPECT_EQ(tree->activeTextSubtitleStream(), nullptr);
    EXPECT_EQ(tree->findStreamItem(1, KX_STREAM_VIDEO, 0)->checkState(2), Qt::Unchecked);
    EXPECT_EQ(tree->findStreamItem(2, KX_STREAM_SUBPIC, 0)->checkState(2), Qt::Unchecked);
    hub.checked.clear();
    // An output stream being unchecked does not concern this tree, so nothing is sent and nothing
    // is restored.
    emit eventMapper()->outputStreamChecked(nullptr, false);
    EXPECT_TRUE(hub.checked.empty());

    // A missing row is a broken invariant and changes nothing.
    tree->selectStream(0, KX_STREAM_VIDEO, 5);
    // The tree reports the stream it cannot find through the assert hook and then returns without
    // touching any check.
    EXPECT_EQ(g_asserts, 1);
    EXPECT_TRUE(hub.checked.empty());
}

// A subpicture can only be shown over the video of its own file. The test follows the check boxes
// and the overlay number, which the video stream keeps and where -1 means none.
TEST_F(InputTree, SubpictureChecksFollowTheirFilesVideo)
{
    InputFile* clip = open(smallClip("a.mkv"));
    // Added without selection, so the preview stays on the other clip, which is the starting point
    // for the first step. The path is only a name, as the pipe opens no file.
    InputFile* dvd = add(new SubpicturePipe, "/media/dvd/VTS_01_1.VOB", false);
    ASSERT_TRUE(clip && dvd);
    EXPECT_EQ(childLabels(tree->topLevelItem(1)), (QStringList{"video #0", "subtitle#0", "subtitle#1"}));
    InputStream* video = dvd->stream(KX_STREAM_VIDEO, 0);
    InputStream* sub0 = dvd->stream(KX_STREAM_SUBPIC, 0);
    InputStream* sub1 = dvd->stream(KX_STREAM_SUBPIC, 1);
    QTreeWidgetItem* videoRow = tree->findStreamItem(1, KX_STREAM_VIDEO, 0);
    QTreeWidgetItem* sub0Row = tree->findStreamItem(1, KX_STREAM_SUBPIC, 0);
    QTreeWidgetItem* sub1Row = tree->findStreamItem(1, KX_STREAM_SUBPIC, 1);
    EXPECT_EQ(sub0Row->text(1), QStringLiteral("subpicture"));
    ASSERT_EQ(tree->activeVideoStream(), clip->stream(KX_STREAM_VIDEO, 0));
    HubLog hub;

    // The preview is another file's video: the subpicture's own video is checked instead.
    sub1Row->setCheckState(2, Qt::Checked);
    EXPECT_EQ(hub.checked, (std::vector<HubLog::Check>{{video, true}}));
    EXPECT_EQ(tree->activeVideoStream(), video);
    // The overlay is the number of the subpicture stream, here 1 for the second one. It was set
    // along with the video, so no separate signal for the subpicture was logged.
    EXPECT_EQ(video->subpicOverlay(), 1);
    EXPECT_EQ(videoRow->checkState(2), Qt::Checked);
    EXPECT_EQ(sub1Row->checkState(2), Qt::Checked);
    EXPECT_EQ(tree->findStreamItem(0, KX_STREAM_VIDEO, 0)->checkState(2), Qt::Unchecked);

    // Another subpicture of the same file takes the overlay's place.
    hub.checked.clear();
    sub0Row->setCheckState(2, Qt::Checked);
    // The replaced subpicture loses its check without a signal, just as a replaced video does.
    EXPECT_EQ(hub.checked, (std::vector<HubLog::Check>{{sub0, true}}));
    EXPECT_EQ(video->subpicOverlay(), 0);
    EXPECT_EQ(sub1Row->checkState(2), Qt::Unchecked);

    // Unchecking the overlay leaves the picture without one.
    hub.checked.clear();
    sub0Row->setCheckState(2, Qt::Unchecked);
    EXPECT_EQ(hub.checked, (std::vector<HubLog::Check>{{sub0, false}}));
    EXPECT_EQ(video->subpicOverlay(), -1);

    // The video unchecked takes its overlay along, with only its own signal.
    sub1Row->setCheckState(2, Qt::Checked);
    // Cleared only after the setup step above, whose own signal is not the subject here.
    hub.checked.clear();
    videoRow->setCheckState(2, Qt::Unchecked);
    EXPECT_EQ(hub.checked, (std::vector<HubLog::Check>{{video, false}}));
    EXPECT_EQ(sub1Row->checkState(2), Qt::Unchecked);
    EXPECT_EQ(tree->activeVideoStream(), nullptr);

    // Checked again, the video brings its overlay row back.
    hub.checked.clear();
    // Only the video row is touched. The overlay number survived the unchecking in the stream, so
    // the tree can check the matching subpicture row again.
    videoRow->setCheckState(2, Qt::Checked);
    EXPECT_EQ(hub.checked, (std::vector<HubLog::Check>{{video, true}}));
    EXPECT_EQ(sub1Row->checkState(2), Qt::Checked);

    // Dragging a subtitle row shows the audio picture; it carries the stream.
    std::unique_ptr<QMimeData> data(tree->mimeDataForRow(sub1Row));
    ASSERT_TRUE(data);
    // The stream read back from the drag data is the second subpicture itself and not the video it
    // belongs to.
    EXPECT_EQ(readInputTreeDrag(data.get(), tree.get()).stream, sub1);
    EXPECT_EQ(g_asserts, 0);
}

// ---- removal -------------------------------------------------------------------------------

TEST_F(InputTree, RemovingTheLastFileDisablesRemovalBeforeReportingIt)
{
    ASSERT_NE(open(smallClip("a.mkv")), nullptr);
    QStringList order;
    // Serves as the context of both connections. It goes out of scope with the test body, so
    // TearDown cannot call the lambdas after the list they write to is gone.
    QObject ctx;
    QObject::connect(tree.get(), &QInputTreeWidget::removeEnabled, &ctx,
                     [&](bool on) { order << QStringLiteral("removeEnabled(%1)").arg(on); });
    QObject::connect(tree.get(), &QInputTreeWidget::fileRemoved, &ctx,
                     [&](int i) { order << QStringLiteral("fileRemoved(%1)").arg(i); });
    tree->removeSelected(false);
    // Receivers of fileRemoved can rely on the remove button being up to date already. A bool is
    // formatted as 0 or 1.
    EXPECT_EQ(order, (QStringList{"removeEnabled(0)", "fileRemoved(0)"}));
    EXPECT_EQ(tree->fileCount(), 0);
    EXPECT_EQ(files()->count(), 0);
    // An empty tree: nothing.
    order.clear();
    tree->removeSelected(true);
    QTest::keyClick(tree.get(), Qt::Key_Delete);
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(InputTree, RemovingThePreviewFileMovesThePreviewToTheFirstRemainingVideo)
{
    // The first file has no video, so "first remaining video" has to mean the first one found and
    // not row 0.
    InputFile* a = open(wavClip());
    InputFile* b = open(smallClip("b.mkv"));
    InputFile* c = open(smallClip("c.mkv"));
    ASSERT_TRUE(a && b && c);
    InputStream* vb = b->stream(KX_STREAM_VIDEO, 0);
    InputStream* vc = c->stream(KX_STREAM_VIDEO, 0);
    EXPECT_EQ(tree->activeVideoStream(), vc);
    HubLog hub;
    tree->setCurrentItem(tree->topLevelItem(2)->child(1)); // a row of c selected
    QTest::keyClick(tree.get(), Qt::Key_Delete);
    // The old video is switched off before the new one is switched on, so receivers have no moment
    // with two preview videos.
    EXPECT_EQ(hub.checked, (std::vector<HubLog::Check>{{vc, false}, {vb, true}}));
    EXPECT_EQ(tree->activeVideoStream(), vb);
    EXPECT_EQ(files()->count(), 2);

    // Delete with nothing selected removes the first file (no preview change).
    tree->clearSelection();
    hub.checked.clear();
    QTest::keyClick(tree.get(), Qt::Key_Delete);
    EXPECT_EQ(tree->fileCount(), 1);
    // With the audio file gone from row 0, the file that holds the preview is the first one, and
    // its preview is unaffected.
    EXPECT_EQ(files()->first(), b);
    EXPECT_TRUE(hub.checked.empty());
}

TEST_F(InputTree, ClosingAFileOutputsUseAsksUnlessAlwaysYesWasChosen)
{
    InputFile* a = open(smallClip("a.mkv"));
    InputFile* b = open(smallClip("b.mkv"));
    ASSERT_TRUE(a && b);
    // Both files are used by the target, because only then does closing one lead to the question.
    ASSERT_NE(project()->target()->addStream(a->stream(KX_STREAM_AUDIO, 0)), nullptr);
    ASSERT_NE(project()->target()->addStream(b->stream(KX_STREAM_AUDIO, 0)), nullptr);
    ASSERT_FALSE(a->isUnreferenced());

    // One round of the question: the button that is returned, how many files remain afterwards,
    // and the value the "do not ask again" setting must have then.
    struct Case {
        const char* what;
        int answer;
        int filesLeft;
        int setting;
    };
    // The rounds share one tree and build on each other, from 2 files to 2, 1 and 0, so their
    // order matters. Only "always yes" changes the setting.
    const Case cases[] = {
        {"dismissed", 0, 2, 0},
        {"no", QMessageBox::No, 2, 0},
        {"yes", QMessageBox::Yes, 1, 0},
        {"always yes", QMessageBox::YesToAll, 0, 1},
    };
    // Two files: the first rounds close nothing, "yes" closes a, "always yes" closes b.
    for (const Case& c : cases) {
        // A new script for every round, so that exactly one question per round can be required.
        KxPrompt::Script script;
        QString text;
        // Picks up the message text while the dialog still exists and returns the answer of this
        // round. A dialog of another kind would leave the text empty and fail the check below.
        script.setFallback([&](const KxPrompt::Request& r) {
            if (auto* box = qobject_cast<QMessageBox*>(r.dialog))
                text = box->text();
            KxPrompt::Answer ans;
            ans.result = c.answer;
            return ans;
        });
        tree->removeFile(0, true);
        EXPECT_EQ(tree->fileCount(), c.filesLeft) << c.what;
        EXPECT_EQ(files()->count(), c.filesLeft) << c.what;
        ASSERT_EQ(script.records().size(), 1) << c.what;
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Confirm file close...")) << c.what;
        EXPECT_TRUE(text.startsWith(QStringLiteral("This file is used as source for current task."))) << c.what;
        EXPECT_EQ(appSettings()->warnCloseUsedFile(), c.setting) << c.what;
    }
    // After the closed files' streams were taken out, the list and the target's own count must
    // still agree.
    EXPECT_EQ(project()->target()->streams()->count(), project()->target()->nrStreams());

    // Remembered: a used file closes without a question.
    InputFile* d = open(smallClip("d.mkv"));
    ASSERT_NE(project()->target()->addStream(d->stream(KX_STREAM_AUDIO, 0)), nullptr);
    KxPrompt::Script script;
    // Asking is requested here too, but the setting saved in the last round overrides it. SetUp
    // clears that setting again for the next test.
    tree->removeFile(0, true);
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_EQ(tree->fileCount(), 0);
}

// ---- context menu and double click -----------------------------------------------------------

TEST_F(InputTree, ContextMenuOverRowsAndOverEmptySpace)
{
    QMenu menu;
    // Stands for an entry the panel put into the menu itself. The tree's entries must be placed
    // around it and must not replace it.
    QAction* panelAction = menu.addAction(QStringLiteral("Open"));
    tree->setContextMenu(&menu);
    tree->setContextMenu(&menu); // a second call replaces the tree's actions
    QStringList texts;
    for (QAction* a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Add to output project", "-", "Open", "Close"}));
    EXPECT_EQ(menu.actions().at(2), panelAction);

    InputFile* f = open(smallClip("a.mkv"));
    ASSERT_NE(f, nullptr);
    // The tree needs a size and has to be shown, or rows have no position to aim at. The stream
    // rows are collapsed below to leave empty space under them.
    tree->resize(400, 600);
    tree->show();
    QTreeWidgetItem* fileRow = tree->topLevelItem(0);
    QTreeWidgetItem* audio = fileRow->child(1);
    tree->collapseItem(audio);
    tree->collapseItem(fileRow->child(0));

    // Sends the event directly to the viewport, as a right click at that point would, and then
    // hides the menu so that the next request starts from a closed one.
    auto request = [&](const QPoint& at) {
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &e);
        menu.hide();
    };
    // Empty space: "Close" disabled and does nothing.
    request(QPoint(10, tree->viewport()->height() - 5));
    EXPECT_FALSE(tree->closeAction()->isEnabled());
    EXPECT_FALSE(tree->addToOutputAction()->isVisible());
    EXPECT_FALSE(tree->menuSeparator()->isVisible());
    EXPECT_EQ(tree->contextFileIndex(), -1);
    tree->closeAction()->trigger();
    EXPECT_EQ(tree->fileCount(), 1);

    // Over the audio row: "Add to output project" asks for an output stream of it.
    request(tree->visualItemRect(audio).center());
    EXPECT_TRUE(tree->closeAction()->isEnabled());
    EXPECT_TRUE(tree->addToOutputAction()->isVisible());
    EXPECT_TRUE(tree->menuSeparator()->isVisible());
    EXPECT_EQ(tree->contextFileIndex(), 0);
    // Created just before the trigger, so the count covers this one action.
    QSignalSpy addStream(eventMapper(), &EventMapper::addOutputStream);
    tree->addToOutputAction()->trigger();
    ASSERT_EQ(addStream.count(), 1);
    EXPECT_EQ(addStream[0][0].value<InputStream*>(), f->stream(KX_STREAM_AUDIO, 0));

    // "Close" removes the file.
    tree->closeAction()->trigger();
    EXPECT_EQ(tree->fileCount(), 0);
    // The remembered file index is reset together with the removal, so a later trigger cannot
    // refer to a file that is gone.
    EXPECT_EQ(tree->contextFileIndex(), -1);
}

// Rows differ in what they ask for: a file row requests streams for the whole file, a stream row
// just itself, and a property row nothing.
TEST_F(InputTree, DoubleClickAsksForOutputStreamsWithoutExpanding)
{
    InputFile* f = open(smallClip("a.mkv"));
    ASSERT_NE(f, nullptr);
    tree->resize(400, 800);
    tree->show();
    QSignalSpy fromFile(eventMapper(), &EventMapper::addOutputStreamsFromFile);
    QSignalSpy oneStream(eventMapper(), &EventMapper::addOutputStream);
    QTreeWidgetItem* fileRow = tree->topLevelItem(0);
    QTreeWidgetItem* video = fileRow->child(0);
    // Remembered because a tree widget normally expands or collapses a row on a double click,
    // which must not happen here.
    const bool videoExpanded = video->isExpanded();

    // The second press of a double click arrives as the double-click event.
    auto doubleClick = [&](QTreeWidgetItem* row) {
        const QPoint at = tree->visualItemRect(row).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(fileRow);
    doubleClick(video);
    doubleClick(video->child(1));
    // Three rows were double-clicked and each signal came once, so the property row sent neither.
    ASSERT_EQ(fromFile.count(), 1);
    EXPECT_EQ(fromFile[0][0].value<InputFile*>(), f);
    ASSERT_EQ(oneStream.count(), 1);
    EXPECT_EQ(oneStream[0][0].value<InputStream*>(), f->stream(KX_STREAM_VIDEO, 0));
    EXPECT_TRUE(fileRow->isExpanded());
    EXPECT_EQ(video->isExpanded(), videoExpanded);
}

// ---- drag source and the reader of its data ------------------------------------------------------

TEST_F(InputTree, RowsCarryTheirAddressesAsDecimalText)
{
    const std::string path = smallClip("a.mkv");
    InputFile* f = open(path);
    ASSERT_NE(f, nullptr);
    QTreeWidgetItem* fileRow = tree->topLevelItem(0);

    std::unique_ptr<QMimeData> file(tree->mimeDataForRow(fileRow));
    ASSERT_TRUE(file);
    // The number is the address of the file's pipe and not of the InputFile. The reader finds the
    // file through it.
    EXPECT_EQ(file->data(kxMimeDecoder),
              QByteArray::number(static_cast<qlonglong>(reinterpret_cast<intptr_t>(f->decodePipe()))));
    // The file also travels as a local URL, next to the number that has a meaning only inside this
    // process.
    EXPECT_EQ(file->urls(), QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(path))});
    // The format that item views add on their own is kept, so our data is added to it and does not
    // replace it.
    EXPECT_TRUE(file->hasFormat("application/x-qabstractitemmodeldatalist"));
    EXPECT_FALSE(file->hasFormat(kxMimeInputStream));

    std::unique_ptr<QMimeData> stream(tree->mimeDataForRow(fileRow->child(1)));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->data(kxMimeInputStream),
              QByteArray::number(static_cast<qlonglong>(reinterpret_cast<intptr_t>(f->stream(KX_STREAM_AUDIO, 0)))));
    // A stream row has neither the decoder format nor a URL, so it cannot be taken for the whole
    // file.
    EXPECT_FALSE(stream->hasFormat(kxMimeDecoder));
    EXPECT_TRUE(stream->urls().isEmpty());

    EXPECT_EQ(tree->mimeDataForRow(fileRow->child(0)->child(0)), nullptr); // property row
    EXPECT_EQ(tree->mimeDataForRow(nullptr), nullptr);

    struct Picture {
        bool video, audio;
        const char* picture;
    };
    // All four combinations: both kinds give the muxer picture, and neither of them falls back to
    // the audio picture.
    const Picture pictures[] = {{true, true, ":/icons/images/muxer.png"},
                                {true, false, ":/icons/images/video.png"},
                                {false, true, ":/icons/images/audio.png"},
                                {false, false, ":/icons/images/audio.png"}};
    for (const Picture& p : pictures) {
        EXPECT_EQ(QInputTreeWidget::dragPictureFor(p.video, p.audio), QString::fromLatin1(p.picture));
        // A pixmap that cannot be loaded is null, so this catches a picture missing from the
        // resources.
        EXPECT_FALSE(QPixmap(QString::fromLatin1(p.picture)).isNull()) << p.picture;
    }
    EXPECT_EQ(g_asserts, 0);
}

TEST_F(InputTree, PressOnPropertyOrEmptySpaceStartsNoDrag)
{
    ASSERT_NE(open(smallClip("a.mkv")), nullptr);
    tree->resize(400, 800);
    tree->show();
    QTreeWidgetItem* fileRow = tree->topLevelItem(0);
    tree->collapseItem(fileRow->child(1));
    const QPoint property = tree->visualItemRect(fileRow->child(0)->child(0)).center();
    const QPoint empty(10, tree->viewport()->height() - 5);
    // Makes sure that the point really lies below the last row. Otherwise the test would press on
    // a row without noticing.
    ASSERT_EQ(tree->itemAt(empty), nullptr);
    // Three times the distance at which a drag begins, so with a distance of 10 the mouse moves 30
    // pixels and the move cannot be too short to count.
    const QPoint far(0, 3 * QApplication::startDragDistance());
    // A drag would block here; the test ends only when none starts.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, property);
    QTest::mouseMove(tree->viewport(), property + far);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, property + far);
    // A file row can be dragged, so this press is released in place: without a move it must not
    // start a drag either.
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(fileRow).center());
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(fileRow).center());
    QTest::mousePress(tree->viewport(), Qt::LeftButton, {}, empty);
    // Moves upwards, as the point is only 5 pixels above the lower edge.
    QTest::mouseMove(tree->viewport(), empty - far);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, empty - far);
    EXPECT_EQ(tree->fileCount(), 1);
}

// The drag data holds bare addresses, so the reader may only accept a number after finding it
// among the objects that are alive. The test makes real drag data first and then varies its
// source, its lifetime and its text.
TEST_F(InputTree, DragReaderAnswersOnlyLiveObjectsOfThisProcessesTree)
{
    InputFile* a = open(smallClip("a.mkv"));
    InputFile* b = open(smallClip("b.mkv"));
    ASSERT_TRUE(a && b);
    // All four are made while both files are open. Those of b are used again after b has been
    // closed.
    std::unique_ptr<QMimeData> fileA(tree->mimeDataForRow(tree->topLevelItem(0)));
    std::unique_ptr<QMimeData> streamA(tree->mimeDataForRow(tree->topLevelItem(0)->child(0)));
    std::unique_ptr<QMimeData> fileB(tree->mimeDataForRow(tree->topLevelItem(1)));
    std::unique_ptr<QMimeData> streamB(tree->mimeDataForRow(tree->topLevelItem(1)->child(1)));

    // From this tree: the live file and stream.
    InputTreeDrag d = readInputTreeDrag(fileA.get(), tree.get());
    // A drag yields either a file or a stream, and the other member stays null.
    EXPECT_EQ(d.file, a);
    EXPECT_EQ(d.stream, nullptr);
    d = readInputTreeDrag(streamA.get(), tree.get());
    EXPECT_EQ(d.stream, a->stream(KX_STREAM_VIDEO, 0));
    EXPECT_EQ(d.file, nullptr);
    EXPECT_TRUE(hasInputTreeFormat(fileA.get()));

    // Another program's drag (no source), another widget, a tree that no longer exists.
    QWidget other;
    auto* gone = new QInputTreeWidget;
    // Only the address is kept, and it is never followed. The reader likewise has to compare the
    // source without using it as an object.
    const QObject* goneAddress = gone;
    delete gone;
    for (const QObject* source : {static_cast<const QObject*>(nullptr), static_cast<const QObject*>(&other),
                                  goneAddress})
        for (const QMimeData* m : {fileA.get(), streamA.get()})
            EXPECT_FALSE(readInputTreeDrag(m, source).isValid());

    // A drop event outside a running drag has no source: refused.
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, fileA.get(), Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(readInputTreeDrag(&drop).isValid());

    // Stale addresses: b closed after its drag data was made.
    tree->removeFile(1, false);
    // Both texts are still well-formed numbers that were right when they were made. They are
    // refused because no live pipe or stream belongs to them any more.
    EXPECT_FALSE(readInputTreeDrag(fileB.get(), tree.get()).isValid());
    EXPECT_FALSE(readInputTreeDrag(streamB.get(), tree.get()).isValid());

    // Numbers that are no live pipe or stream, and texts that are no numbers.
    const QByteArray numbers[] = {
        "12345",
        "0",
        "-1",
        "",
        "abc",
        "0x10",
        " 42",
        "99999999999999999999999",
        inputTreeDragNumber(a),          // the file, not its pipe
        inputTreeDragNumber(tree.get()), // some live object
        inputTreeDragNumber(a->decodePipe()) + "0",
        inputTreeDragNumber(a->decodePipe()) + "x",
    };
    // Each text is tried under both formats. Numbers, signs, blanks, hexadecimal and overflow must
    // fail, and so must a real pipe address with one more character: a further 0 makes it ten
    // times as large, and an x makes it no number.
    for (const char* format : {kxMimeDecoder, kxMimeInputStream}) {
        for (const QByteArray& n : numbers) {
            QMimeData m;
            m.setData(QString::fromLatin1(format), n);
            EXPECT_FALSE(readInputTreeDrag(&m, tree.get()).isValid()) << format << " " << n.constData();
        }
    }
    // A pipe under the stream format and a stream under the decoder format.
    QMimeData swapped;
    // Both addresses are alive here, but each format is looked up only among its own kind of
    // object.
    swapped.setData(kxMimeInputStream, inputTreeDragNumber(a->decodePipe()));
    EXPECT_FALSE(readInputTreeDrag(&swapped, tree.get()).isValid());
    QMimeData swapped2;
    swapped2.setData(kxMimeDecoder, inputTreeDragNumber(a->stream(KX_STREAM_VIDEO, 0)));
    EXPECT_FALSE(readInputTreeDrag(&swapped2, tree.get()).isValid());
    // Foreign data without our formats.
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.mpg"))});
    EXPECT_FALSE(hasInputTreeFormat(&urls));
    EXPECT_FALSE(readInputTreeDrag(&urls, tree.get()).isValid());
}

// Makes the protected handler callable, so the test can pass it an event without a running drag.
struct ReachableTree : QInputTreeWidget {
    using QInputTreeWidget::dragEnterEvent;
};

// Checked for the tree's own row data as well as for plain file URLs, both given to a second tree,
// so the refusal does not depend on where the data comes from.
TEST_F(InputTree, TreeIsNoDropTarget)
{
    ASSERT_NE(open(smallClip("a.mkv")), nullptr);
    std::unique_ptr<QMimeData> own(tree->mimeDataForRow(tree->topLevelItem(0)));
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QString::fromStdString(smallClip("b.mkv")))});
    ReachableTree other;
    for (const QMimeData* data : {static_cast<const QMimeData*>(own.get()), static_cast<const QMimeData*>(&urls)}) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        // Accepted beforehand, so the check below passes only if the handler itself turns the
        // event down.
        enter.setAccepted(true);
        other.dragEnterEvent(&enter);
        EXPECT_FALSE(enter.isAccepted());
    }
}

} // namespace
