// Drag and drop from the input tree onto the output tree, the context menus, the Delete
// key and the output streams box, on an encode pipe with the engine plug-ins and a
// generated clip opened as a project input file.

#include <QButtonGroup>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "outputstreamsbox.h"
#include "outputtree_fixtures.h"
#include "ui_outputstreamsbox.h"

using namespace outtest;

namespace {

class Drops : public OutputTreeTest {
protected:
    void SetUp() override
    {
        OutputTreeTest::SetUp();
        clip = openClip();
        ASSERT_NE(clip, nullptr);
    }
    TestTree* makeTreeWithStatus()
    {
        makeTree();
        tree->setBox(nullptr, &status);
        spyAll();
        return tree.get();
    }
    OutTreeItem* row(int type, int n) { return tree->_findStreamItem(target()->stream(type, n)); }
    // Sources of every output stream, in list order.
    std::vector<InputStream*> sources() const
    {
        std::vector<InputStream*> l;
        for (OutputStream* os : *target()->streams())
            l.push_back(os->source(0));
        return l;
    }
    static bool same(InputStream* linked, InputStream* s) { return linked && linked->isSame(s); }

    InputFile* clip = nullptr;
    QLabel status;
};

TEST_F(Drops, AStreamOntoASourcelessRowOfItsType)
{
    output("mpegpsmux", 1, 2);
    makeTreeWithStatus();
    InputStream* a1 = clip->stream(KX_STREAM_AUDIO, 1);
    OutputStream* target1 = target()->stream(KX_STREAM_AUDIO, 1);
    auto data = streamDrag(a1);
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), pointOf(row(KX_STREAM_AUDIO, 1))));
    EXPECT_EQ(status.text(), QStringLiteral("Set stream source..."));
    EXPECT_EQ(tree->markedItems(), QList<OutTreeItem*>{row(KX_STREAM_AUDIO, 1)});
    EXPECT_EQ(row(KX_STREAM_AUDIO, 1)->child(0)->text(1), QStringLiteral("ps_v1a2.mpg audio #1"));
    EXPECT_TRUE(drop(data.get(), pointOf(row(KX_STREAM_AUDIO, 1))));
    EXPECT_EQ(status.text(), QString());
    EXPECT_TRUE(same(target1->source(0), a1));
    EXPECT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->source(0), nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"outputStreamsChanged", "outputStreamInputsChanged"}));
    ASSERT_EQ(inputsChanged.size(), 1u);
    EXPECT_EQ(inputsChanged[0], std::vector<OutputStream*>{target1});

    // The same stream again over the same row: nothing changes, nothing is announced.
    clearSpies();
    InputStream* linked = target1->source(0);
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), pointOf(row(KX_STREAM_AUDIO, 1))));
    EXPECT_TRUE(drop(data.get(), pointOf(row(KX_STREAM_AUDIO, 1))));
    EXPECT_EQ(target1->source(0), linked);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    EXPECT_TRUE(order.empty());
}

TEST_F(Drops, SubtitleOverlays)
{
    InputFile* subs = openSubtitles();
    output("mpegpsmux", 1, 1);
    makeTreeWithStatus();
    auto data = streamDrag(subs->stream(KX_STREAM_SUBPIC, 0));

    // A video row without source refuses it.
    ASSERT_TRUE(dragEnter(data.get()));
    EXPECT_FALSE(dragMove(data.get(), pointOf(row(KX_STREAM_VIDEO, 0))));
    EXPECT_EQ(status.text(), QStringLiteral("Can't add subtitle overlay, must set video source first"));
    EXPECT_TRUE(tree->markedItems().isEmpty());
    dragLeave();
    EXPECT_TRUE(order.empty());

    // Fed from the clip, it takes the subtitles as its overlay.
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(clip->stream(KX_STREAM_VIDEO, 0)), 0);
    announce();
    clearSpies();
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), pointOf(row(KX_STREAM_VIDEO, 0)->child(0))));
    EXPECT_EQ(status.text(), QStringLiteral("Add subtitle overlay..."));
    QTreeWidgetItem* overlay = row(KX_STREAM_VIDEO, 0)->child(0)->child(0);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->text(1), QStringLiteral("subs.srt subtitle #0"));
    EXPECT_TRUE(drop(data.get(), pointOf(row(KX_STREAM_VIDEO, 0))));
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    ASSERT_EQ(video->nrOverlays(), 1);
    EXPECT_TRUE(same(video->overlay(0), subs->stream(KX_STREAM_SUBPIC, 0)));
    EXPECT_EQ(order, std::vector<std::string>{"outputStreamsChanged"});
    EXPECT_EQ(row(KX_STREAM_VIDEO, 0)->child(0)->child(0)->text(1), QStringLiteral("subs.srt subtitle #0 (1)"));
}

TEST_F(Drops, AWholeFileOverEmptySpaceFillsSourcelessStreamsAndTemporarySlots)
{
    output("mpegpsmux", 1, 1);
    makeTreeWithStatus();
    const int videoBefore = target()->nrStreams(KX_STREAM_VIDEO), audioBefore = target()->nrStreams(KX_STREAM_AUDIO);
    auto data = fileDrag(clip);
    ASSERT_TRUE(dragEnter(data.get()));
    // Video: min(canAdd 0, 1) - 1 source-less: none; audio: min(canAdd, 2) - 1 = 1.
    EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), videoBefore);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), audioBefore + 1);
    int transient = 0;
    for (OutTreeItem* r : tree->emptySlots())
        transient += r->_transient && r->isHidden() ? 1 : 0;
    EXPECT_EQ(transient, 1);
    EXPECT_TRUE(order.empty());

    ASSERT_TRUE(dragMove(data.get(), emptySpace()));
    EXPECT_EQ(status.text(), QStringLiteral("Add streams from file, keep existing..."));
    EXPECT_EQ(tree->markedItems().size(), 3);
    for (OutTreeItem* r : tree->markedItems())
        EXPECT_FALSE(r->isHidden());
    EXPECT_TRUE(drop(data.get(), emptySpace()));
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), audioBefore + 1);
    EXPECT_TRUE(same(target()->stream(KX_STREAM_VIDEO, 0)->source(0), clip->stream(KX_STREAM_VIDEO, 0)));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 0)->source(0), clip->stream(KX_STREAM_AUDIO, 0)));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 1)->source(0), clip->stream(KX_STREAM_AUDIO, 1)));
    ASSERT_EQ(inputsChanged.size(), 1u);
    EXPECT_EQ(inputsChanged[0].size(), 3u);
    EXPECT_EQ(order.front(), "outputStreamsChanged");
    EXPECT_EQ(order.back(), "outputStreamInputsChanged");
    EXPECT_EQ(project()->selection().selected, target()->stream(KX_STREAM_VIDEO, 0));
    EXPECT_EQ(status.text(), QString());
}

// A whole file whose streams feed the output already: a drag over empty space or the
// target row makes no slot and offers nothing; the request of the input panel adds
// nothing. A stream of it that feeds nothing (its link removed) goes to an empty slot.
TEST_F(Drops, AFileLinkedAlreadyAddsNothingTwice)
{
    output("mpegpsmux", 1, 1);
    makeTreeWithStatus();
    emit eventMapper()->addOutputStreamsFromFile(clip);
    ASSERT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    ASSERT_GT(target()->canAddStreams(KX_STREAM_AUDIO), 0);
    clearSpies();
    auto data = fileDrag(clip);
    for (bool overTarget : {false, true}) {
        SCOPED_TRACE(overTarget ? "target row" : "empty space");
        ASSERT_TRUE(dragEnter(data.get()));
        EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2) << "no temporary slot";
        const QPoint at = overTarget ? pointOf(tree->targetItem()) : emptySpace();
        EXPECT_FALSE(dragMove(data.get(), at));
        EXPECT_EQ(status.text(), QStringLiteral("The file's streams are linked already"));
        EXPECT_TRUE(tree->markedItems().isEmpty());
        dragLeave();
    }
    emit eventMapper()->addOutputStreamsFromFile(clip);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    EXPECT_TRUE(order.empty());

    // The second audio stream's link removed: the file fills that slot with it alone.
    target()->stream(KX_STREAM_AUDIO, 1)->clearSources();
    announce();
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), emptySpace()));
    EXPECT_EQ(status.text(), QStringLiteral("Add streams from file, keep existing..."));
    EXPECT_EQ(tree->markedItems(), QList<OutTreeItem*>{row(KX_STREAM_AUDIO, 1)});
    EXPECT_TRUE(drop(data.get(), emptySpace()));
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 0)->source(0), clip->stream(KX_STREAM_AUDIO, 0)));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 1)->source(0), clip->stream(KX_STREAM_AUDIO, 1)));
}

TEST_F(Drops, LeavingTakesTheTemporaryStreamsAway)
{
    output("mpegpsmux", 0, 1);
    makeTreeWithStatus();
    auto data = fileDrag(clip);
    ASSERT_TRUE(dragEnter(data.get()));
    EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    ASSERT_TRUE(dragMove(data.get(), emptySpace()));
    dragLeave();
    EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 0);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 1);
    EXPECT_EQ(target()->encodePipe()->nrStreams(KX_STREAM_ALL), 1);
    EXPECT_EQ(tree->_streamItemList().size(), 1);
    EXPECT_EQ(status.text(), QString());
    EXPECT_TRUE(tree->markedItems().isEmpty());
    EXPECT_TRUE(order.empty());
}

TEST_F(Drops, AWholeFileOverAProgramFillsOnlyThatProgram)
{
    output("mptsmux", 1, 1);
    addProgramOnly();
    OutputStream* second = target()->addStream(KX_STREAM_AUDIO);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(target()->addToProgram(1, second), 0);
    makeTreeWithStatus();
    ASSERT_EQ(tree->programItems().size(), 2);
    OutputStream* firstVideo = target()->stream(KX_STREAM_VIDEO, 0);
    OutputStream* firstAudio = target()->stream(KX_STREAM_AUDIO, 0);
    auto data = fileDrag(clip);
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), pointOf(tree->programItems().at(1))));
    EXPECT_EQ(status.text(), QStringLiteral("Add streams from file, keep already linked if any..."));
    EXPECT_EQ(tree->markedItems().size(), 2);
    for (OutTreeItem* r : tree->markedItems())
        EXPECT_EQ(r->parent(), tree->programItems().at(1));
    EXPECT_TRUE(drop(data.get(), pointOf(tree->programItems().at(1))));
    EXPECT_EQ(firstVideo->source(0), nullptr);
    EXPECT_EQ(firstAudio->source(0), nullptr);
    EXPECT_TRUE(same(second->source(0), clip->stream(KX_STREAM_AUDIO, 0)));
    ASSERT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 3);
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 2)->source(0), clip->stream(KX_STREAM_AUDIO, 1)));
    EXPECT_EQ(target()->encodePipe()->nrStreams(KX_STREAM_ALL), 4);

    // Linked in the second program, the file still fills the first one's slots (a file may
    // feed both programs); over the second program again it offers no slot the audio
    // stream that program carries already.
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), pointOf(tree->programItems().at(0))));
    EXPECT_EQ(tree->markedItems().size(), 2);
    for (OutTreeItem* r : tree->markedItems())
        EXPECT_EQ(r->parent(), tree->programItems().at(0));
    dragMove(data.get(), pointOf(tree->programItems().at(1)));
    for (OutTreeItem* r : tree->markedItems())
        EXPECT_NE(r->child(0)->text(1), QStringLiteral("ps_v1a2.mpg audio #0"));
    ASSERT_TRUE(dragMove(data.get(), pointOf(tree->programItems().at(0))));
    EXPECT_TRUE(drop(data.get(), pointOf(tree->programItems().at(0))));
    EXPECT_TRUE(same(firstVideo->source(0), clip->stream(KX_STREAM_VIDEO, 0)));
    EXPECT_TRUE(same(firstAudio->source(0), clip->stream(KX_STREAM_AUDIO, 0)));
}

TEST_F(Drops, ForeignStaleAndArbitraryDataIsRefused)
{
    output("mpegpsmux", 1, 2);
    // A file that was opened and closed again: its numbers name nothing any more.
    InputFile* closed = open(clipPath());
    ASSERT_NE(closed, nullptr);
    const QByteArray closedPipe = inputTreeDragNumber(closed->decodePipe());
    const QByteArray closedStream = inputTreeDragNumber(closed->stream(KX_STREAM_AUDIO, 0));
    project()->inputFiles()->remove(closed);
    makeTreeWithStatus();
    QObject stranger;
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QMimeData>()> data;
        const QObject* source;
    };
    const Case cases[] = {
        {"file from a foreign source", [&] { return fileDrag(clip); }, &stranger},
        {"stream from a foreign source", [&] { return streamDrag(clip->stream(KX_STREAM_AUDIO, 0)); }, &stranger},
        {"no source", [&] { return streamDrag(clip->stream(KX_STREAM_AUDIO, 0)); }, nullptr},
        {"closed file", [&] { return rawDrag(kxMimeDecoder, closedPipe); }, &inputTree},
        {"stream of a closed file", [&] { return rawDrag(kxMimeInputStream, closedStream); }, &inputTree},
        {"arbitrary number", [&] { return rawDrag(kxMimeInputStream, QByteArray("4096")); }, &inputTree},
        {"not a number", [&] { return rawDrag(kxMimeDecoder, QByteArray("0x10 ")); }, &inputTree},
    };
    const std::vector<InputStream*> before = sources();
    const int streamsBefore = target()->encodePipe()->nrStreams(KX_STREAM_ALL);
    for (const Case& c : cases) {
        tree->source = c.source;
        auto data = c.data();
        for (QPoint at : {emptySpace(), pointOf(row(KX_STREAM_AUDIO, 0)), pointOf(tree->targetItem())}) {
            EXPECT_FALSE(dragEnter(data.get(), at)) << c.what;
            EXPECT_FALSE(dragMove(data.get(), at)) << c.what;
            EXPECT_FALSE(drop(data.get(), at)) << c.what;
        }
        EXPECT_EQ(sources(), before) << c.what;
        EXPECT_EQ(target()->encodePipe()->nrStreams(KX_STREAM_ALL), streamsBefore) << c.what;
        EXPECT_TRUE(tree->markedItems().isEmpty()) << c.what;
    }
    EXPECT_TRUE(order.empty());
}

TEST_F(Drops, AFileWithOneStreamIsDraggedAsThatStream)
{
    InputFile* tone = open(kxfix::make("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1"}));
    ASSERT_NE(tone, nullptr);
    ASSERT_EQ(tone->streams().count(), 1);
    output("mpegpsmux", 1, 2);
    makeTreeWithStatus();
    auto data = fileDrag(tone);
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), pointOf(row(KX_STREAM_AUDIO, 1))));
    EXPECT_EQ(status.text(), QStringLiteral("Set stream source..."));
    EXPECT_TRUE(drop(data.get(), pointOf(row(KX_STREAM_AUDIO, 1))));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 1)->source(0), tone->stream(KX_STREAM_AUDIO, 0)));
    EXPECT_EQ(order, (std::vector<std::string>{"outputStreamsChanged", "outputStreamInputsChanged"}));

    // Linked now: the file again over empty space makes no slot and is refused; its stream
    // row dragged alone still feeds a further stream (here the source-less first one), as
    // the user asks for it.
    const int audio = target()->nrStreams(KX_STREAM_AUDIO);
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 0)->source(0), nullptr);
    ASSERT_GT(target()->canAddStreams(KX_STREAM_AUDIO), 0);
    ASSERT_TRUE(dragEnter(data.get()));
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), audio);
    EXPECT_FALSE(dragMove(data.get(), emptySpace()));
    EXPECT_EQ(status.text(), QStringLiteral("The file's streams are linked already"));
    dragLeave();
    auto stream = streamDrag(tone->stream(KX_STREAM_AUDIO, 0));
    ASSERT_TRUE(dragEnter(stream.get()));
    ASSERT_TRUE(dragMove(stream.get(), emptySpace()));
    EXPECT_TRUE(drop(stream.get(), emptySpace()));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 0)->source(0), tone->stream(KX_STREAM_AUDIO, 0)));
}

// ---- the input panel's requests and removals ---------------------------------------------------

TEST_F(Drops, RequestsOfTheInputPanel)
{
    output("mpegpsmux", 1, 1);
    makeTreeWithStatus();
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    emit eventMapper()->addOutputStreamsFromFile(clip);
    ASSERT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    EXPECT_TRUE(same(video->source(0), clip->stream(KX_STREAM_VIDEO, 0)));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 0)->source(0), clip->stream(KX_STREAM_AUDIO, 0)));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 1)->source(0), clip->stream(KX_STREAM_AUDIO, 1)));
    EXPECT_EQ(order, (std::vector<std::string>{"outputStreamsChanged", "outputStreamChecked",
                                               "outputStreamInputsChanged"}));
    EXPECT_EQ(inputsChanged.at(0), (std::vector<OutputStream*>{video, target()->stream(KX_STREAM_AUDIO, 0), target()->stream(KX_STREAM_AUDIO, 1)}));
    EXPECT_EQ(project()->selection().selected, video);
    EXPECT_EQ(project()->selection().checked.video, video);

    // One stream: the selected stream of its type takes it; nothing else changes.
    clearSpies();
    tree->setCurrentItem(row(KX_STREAM_AUDIO, 1));
    clearSpies();
    emit eventMapper()->addOutputStream(clip->stream(KX_STREAM_AUDIO, 0));
    EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, 1)->source(0), clip->stream(KX_STREAM_AUDIO, 0)));
    EXPECT_EQ(order, (std::vector<std::string>{"outputStreamsChanged", "outputStreamInputsChanged"}));

    // The file about to leave: every link to it goes.
    clearSpies();
    emit eventMapper()->aboutToRemoveInputFile(clip);
    for (OutputStream* os : *target()->streams())
        EXPECT_EQ(os->source(0), nullptr);
    EXPECT_EQ(order, std::vector<std::string>{"outputStreamsChanged"});

    // A project about to load: the output's streams go.
    clearSpies();
    emit eventMapper()->aboutToLoadProject();
    EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), 0);
    EXPECT_EQ(order, std::vector<std::string>{"outputStreamsChanged"});
    EXPECT_EQ(tree->targetItem()->child(0)->type(), OutPlaceholderRow);
}

// An unattended preset start links the file into the streams the preset made: by type and
// order, adding none for the file's further streams, and announcing like a request.
TEST_F(Drops, LinkingAFileIntoTheOutputsOwnStreamsAddsNone)
{
    struct Case {
        int video, audio; // the output's streams
        int linked;       // output streams that get a source
        int audioAfter;   // the output's audio streams afterwards
    };
    const Case cases[] = {
        {1, 1, 2, 1}, // the clip's second audio stream finds no place
        {1, 2, 3, 2},
        {0, 1, 1, 1}, // no video stream: only the audio is linked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.video << " video, " << c.audio << " audio");
        output("mpegpsmux", c.video, c.audio);
        makeTreeWithStatus();
        clearSpies();
        EXPECT_EQ(tree->linkStreamsFromFile(clip), c.linked);
        EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), c.audioAfter);
        EXPECT_EQ(target()->nrLinkedStreams(nullptr, nullptr), c.linked);
        for (int j = 0; j < c.audio; ++j)
            EXPECT_TRUE(same(target()->stream(KX_STREAM_AUDIO, j)->source(0), clip->stream(KX_STREAM_AUDIO, j))) << j;
        if (c.video > 0) {
            EXPECT_TRUE(same(target()->stream(KX_STREAM_VIDEO, 0)->source(0), clip->stream(KX_STREAM_VIDEO, 0)));
            EXPECT_EQ(project()->selection().checked.video, target()->stream(KX_STREAM_VIDEO, 0));
        }
        ASSERT_FALSE(order.empty());
        EXPECT_EQ(order.back(), "outputStreamInputsChanged");
        ASSERT_EQ(inputsChanged.size(), 1u);
        EXPECT_EQ(inputsChanged[0].size(), size_t(c.linked));

        // Linked already: nothing changes and nothing is announced.
        clearSpies();
        EXPECT_EQ(tree->linkStreamsFromFile(clip), 0);
        EXPECT_TRUE(order.empty());
    }
}

TEST_F(Drops, AStreamIntoAProgramWithoutAnEmptySlot)
{
    output("mptsmux", 1, 1);
    addProgramOnly();
    target()->stream(KX_STREAM_AUDIO, 0)->setSource(clip->stream(KX_STREAM_AUDIO, 0));
    makeTreeWithStatus();
    auto data = streamDrag(clip->stream(KX_STREAM_AUDIO, 1));
    ASSERT_TRUE(dragEnter(data.get()));
    // Both programs lack a source-less audio stream: one new stream, a slot in each.
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    ASSERT_TRUE(dragMove(data.get(), pointOf(tree->programItems().at(1))));
    EXPECT_EQ(status.text(), QStringLiteral("Add new stream..."));
    ASSERT_EQ(tree->markedItems().size(), 1);
    EXPECT_EQ(tree->markedItems().at(0)->parent(), tree->programItems().at(1));
    EXPECT_TRUE(drop(data.get(), pointOf(tree->programItems().at(1))));
    ASSERT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    OutputStream* added = target()->stream(KX_STREAM_AUDIO, 1);
    EXPECT_TRUE(same(added->source(0), clip->stream(KX_STREAM_AUDIO, 1)));
    ProgramInfo second;
    target()->program(1, &second);
    EXPECT_EQ(added->muxerStreamParam("program_PID").asInt(), second.pid);
    EXPECT_EQ(tree->programItem(tree->_findStreamItem(added)), tree->programItems().at(1));
}

// ---- menus and keys -------------------------------------------------------------------------

class Menus : public Drops {
protected:
    void contextMenuOver(QTreeWidgetItem* row)
    {
        const QPoint at = row ? pointOf(row) : emptySpace();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &e);
    }
    void choose(const QString& text) { tree->answerWith(text); }
    std::vector<QString> menuTexts() const
    {
        std::vector<QString> l;
        for (const auto& e : tree->lastMenu)
            l.push_back(e.text);
        return l;
    }
    const TestTree::Entry* entry(const QString& text) const
    {
        for (const auto& e : tree->lastMenu)
            if (e.text == text)
                return &e;
        return nullptr;
    }
};

TEST_F(Menus, TheDeleteKeyNeverRemovesTheLastStreamOrTheVideoUnderSubtitles)
{
    struct Case {
        const char* muxer;
        int video, audio, subtitle;
        int type; // the row the key is pressed on
    };
    const Case cases[] = {
        {"mpegpsmux", 0, 1, 0, KX_STREAM_AUDIO},
        {"testp2mux", 1, 0, 1, KX_STREAM_VIDEO},
        {"testp2mux", 1, 1, 1, KX_STREAM_VIDEO},
    };
    makeTreeWithStatus();
    for (const Case& c : cases) {
        output(c.muxer, c.video, c.audio, c.subtitle);
        announce();
        const int before = target()->encodePipe()->nrStreams(KX_STREAM_ALL);
        tree->setCurrentItem(row(c.type, 0));
        QTest::keyClick(tree.get(), Qt::Key_Delete);
        EXPECT_EQ(target()->encodePipe()->nrStreams(KX_STREAM_ALL), before) << c.muxer;
        EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), before) << c.muxer;
    }
    // With two streams and no subtitles the key removes the current one.
    output("mpegpsmux", 1, 1);
    announce();
    tree->setCurrentItem(row(KX_STREAM_AUDIO, 0));
    QTest::keyClick(tree.get(), Qt::Key_Delete);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 0);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
}

TEST_F(Menus, ProgramsOfTheTransportStreamMuxer)
{
    output("mptsmux", 1, 1);
    makeTreeWithStatus();
    // One program: "Remove program" is offered disabled.
    contextMenuOver(tree->programItems().at(0));
    ASSERT_NE(entry(QStringLiteral("Remove program")), nullptr);
    EXPECT_FALSE(entry(QStringLiteral("Remove program"))->enabled);

    // "Add program" adds one with a source-less stream of each type that still fits.
    contextMenuOver(nullptr);
    EXPECT_EQ(menuTexts(), (std::vector<QString>{"Clear streams", "-", "Add program"}));
    ASSERT_TRUE(entry(QStringLiteral("Add program"))->enabled);
    choose(QStringLiteral("Add program"));
    contextMenuOver(nullptr);
    ASSERT_EQ(target()->nrPrograms(), 2);
    OutputStreamList added;
    target()->programStreams(added, 1);
    ASSERT_EQ(added.count(), 1); // the pipe takes one video stream only
    EXPECT_EQ(added.at(0)->type(), KX_STREAM_AUDIO);
    EXPECT_EQ(added.at(0)->source(0), nullptr);
    ASSERT_EQ(tree->programItems().size(), 2);

    // The stream menu ticks the stream's program; another entry moves it there.
    ProgramInfo p0, p1;
    target()->program(0, &p0);
    target()->program(1, &p1);
    const QString first = QStringLiteral("Program #%1 (%2)").arg(p0.number).arg(p0.pid);
    const QString second = QStringLiteral("Program #%1 (%2)").arg(p1.number).arg(p1.pid);
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    tree->answer = nullptr;
    contextMenuOver(tree->_findStreamItem(video));
    EXPECT_EQ(menuTexts(), (std::vector<QString>{"Remove", "-", first, second}));
    EXPECT_TRUE(entry(first)->checked);
    EXPECT_FALSE(entry(second)->checked);
    choose(second);
    contextMenuOver(tree->_findStreamItem(video));
    EXPECT_EQ(video->muxerStreamParam("program_PID").asInt(), p1.pid);
    EXPECT_EQ(tree->programItem(tree->_findStreamItem(video)), tree->programItems().at(1));

    // Two programs: "Remove program" removes the first with its streams, through the pipe.
    tree->answer = nullptr;
    contextMenuOver(tree->programItems().at(0));
    EXPECT_TRUE(entry(QStringLiteral("Remove program"))->enabled);
    choose(QStringLiteral("Remove program"));
    contextMenuOver(tree->programItems().at(0));
    EXPECT_EQ(target()->nrPrograms(), 1);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_ALL), 2);
    EXPECT_EQ(target()->encodePipe()->nrStreams(KX_STREAM_ALL), 2);
    EXPECT_EQ(target()->encodePipe()->muxer()->nrStreams(KX_STREAM_ALL), 2);
    for (OutputStream* os : *target()->streams())
        EXPECT_EQ(os->muxerStreamParam("program_PID").asInt(), p1.pid);
    EXPECT_EQ(tree->programItems().at(0)->childCount(), 2);
}

TEST_F(Menus, ClearStreamsAndRemove)
{
    output("mpegpsmux", 1, 2);
    target()->stream(KX_STREAM_VIDEO, 0)->setSource(clip->stream(KX_STREAM_VIDEO, 0));
    target()->stream(KX_STREAM_AUDIO, 1)->setSource(clip->stream(KX_STREAM_AUDIO, 1));
    makeTreeWithStatus();
    contextMenuOver(tree->targetItem());
    EXPECT_FALSE(entry(QStringLiteral("Add program"))->enabled);
    choose(QStringLiteral("Clear streams"));
    contextMenuOver(tree->targetItem());
    for (OutputStream* os : *target()->streams())
        EXPECT_EQ(os->source(0), nullptr);
    EXPECT_EQ(order, std::vector<std::string>{"outputStreamsChanged"});

    // Nothing left to clear: nothing announced.
    clearSpies();
    contextMenuOver(nullptr);
    EXPECT_TRUE(order.empty());

    tree->answer = nullptr;
    contextMenuOver(row(KX_STREAM_AUDIO, 1));
    EXPECT_EQ(menuTexts(), std::vector<QString>{"Remove"});
    choose(QStringLiteral("Remove"));
    contextMenuOver(row(KX_STREAM_AUDIO, 1));
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 1);

    // Source rows have no menu.
    tree->answer = nullptr;
    tree->lastMenu.clear();
    contextMenuOver(row(KX_STREAM_AUDIO, 0)->child(0));
    EXPECT_TRUE(tree->lastMenu.empty());
}

// ---- the box --------------------------------------------------------------------------------

TEST_F(Drops, TheBoxButtonsAndStatusLine)
{
    output("mpegpsmux", 1, 1);
    auto* b = new OutputStreamsBox;
    box.reset(b);
    b->resize(400, 300);
    b->show();
    b->updateView();
    Ui::OutputStreamsBox* ui = b->form();
    auto visible = [&](QWidget* w) { return w->isVisibleTo(b); };
    EXPECT_FALSE(visible(ui->addVidBtn));
    EXPECT_FALSE(visible(ui->addAudBtn));
    EXPECT_FALSE(visible(ui->addSubBtn));
    EXPECT_TRUE(visible(ui->addPrgBtn));
    EXPECT_TRUE(visible(ui->removeBtn));
    EXPECT_FALSE(ui->addPrgBtn->isEnabled());
    EXPECT_EQ(ui->status->text(), QStringLiteral("Drag source from Input box to add streams"));
    EXPECT_EQ(b->buttons()->id(ui->removeBtn), 666);
    EXPECT_EQ(b->buttons()->id(ui->addPrgBtn), 5);

    target()->setMuxer("mptsmux");
    b->updateView();
    EXPECT_TRUE(ui->addPrgBtn->isEnabled());

    // A double click shows "+V" and "+A", enabled while a stream of the type may be added.
    OutputTree* t = b->tree();
    const QPoint empty(20, t->viewport()->height() - 20);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_FALSE(t->tempSlotsAllowed());
    EXPECT_TRUE(visible(ui->addVidBtn));
    EXPECT_TRUE(visible(ui->addAudBtn));
    EXPECT_FALSE(visible(ui->addSubBtn));
    EXPECT_FALSE(ui->addVidBtn->isEnabled()); // the pipe holds its one video stream
    EXPECT_TRUE(ui->addAudBtn->isEnabled());
    ui->addAudBtn->click();
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    ui->addPrgBtn->click();
    EXPECT_EQ(target()->nrPrograms(), 2);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, empty);
    EXPECT_TRUE(t->tempSlotsAllowed());
    EXPECT_FALSE(visible(ui->addVidBtn));
    EXPECT_FALSE(visible(ui->addAudBtn));

    // The status line keeps its first text until a drag ends. Qt hands a tree the end of a
    // drag only when the tree took its start, and synthetic drags have no source the box's
    // own tree would take: a test tree writes into the box's status line instead.
    EXPECT_EQ(ui->status->text(), QStringLiteral("Drag source from Input box to add streams"));
    makeTree();
    tree->setBox(b, ui->status);
    auto data = streamDrag(clip->stream(KX_STREAM_AUDIO, 0));
    ASSERT_TRUE(dragEnter(data.get()));
    EXPECT_EQ(ui->status->text(), QStringLiteral("Drag source from Input box to add streams"));
    ASSERT_TRUE(dragMove(data.get(), pointOf(row(KX_STREAM_AUDIO, 0))));
    EXPECT_EQ(ui->status->text(), QStringLiteral("Set stream source..."));
    dragLeave();
    EXPECT_EQ(ui->status->text(), QString());
    // A double click in that tree reaches the same buttons.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, emptySpace());
    EXPECT_TRUE(visible(ui->addVidBtn));
}

} // namespace
