// The output tree's rows, selection and preview checks, and the in-place muxer and
// encoder combos, on an encode pipe with the engine plug-ins and a generated clip.

#include <QComboBox>
#include <QTest>

#include "comboitemdelegate.h"
#include "outputtree_fixtures.h"

using namespace outtest;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The registry gives no module for an unknown name, and the result is then an empty string instead
// of a crash. Callers that compare it with a row's text need to know it isn't empty, or two blanks
// would count as a match.
QString displayName(const char* module)
{
    KxModule* m = kx_registry()->module(module);
    return m ? QString::fromUtf8(m->displayName()) : QString();
}

class Rows : public OutputTreeTest {};

TEST_F(Rows, TargetRowNamesTheMuxerOrElementaryStreams)
{
    struct Case {
        const char* muxer;
        QString text;
    };
    // Only "rawmux" is expected under a fixed text. The other two must show whatever display name
    // their module reports, so renaming a module doesn't break the test.
    const Case cases[] = {
        {"rawmux", QStringLiteral("Elementary stream(s)")},
        {"mpegpsmux", displayName("mpegpsmux")},
        {"mptsmux", displayName("mptsmux")},
    };
    // The tree is made once, before the loop, so each case also checks that an existing tree
    // follows a change of muxer.
    makeTree();
    for (const Case& c : cases) {
        output(c.muxer, 1, 1);
        // The new output reaches the tree through outputStreamsChanged. The target row is fetched
        // after this, since a pointer taken before a rebuild may no longer be valid.
        announce();
        OutTreeItem* t = tree->targetItem();
        ASSERT_NE(t, nullptr) << c.muxer;
        // Guards the comparison of column 1 below: a module missing from the registry would give
        // an empty expected text.
        EXPECT_FALSE(c.text.isEmpty());
        EXPECT_EQ(t->text(0), QStringLiteral("Target"));
        EXPECT_EQ(t->text(1), c.text) << c.muxer;
        EXPECT_TRUE(t->flags() & Qt::ItemIsEditable);
        EXPECT_EQ(t->toolTip(2), QStringLiteral("Preview selected output stream"));
        EXPECT_EQ(tree->topLevelItemCount(), 1);
    }
}

TEST_F(Rows, AnOutputWithoutStreamsShowsThePlaceholderAndSelectsTheTarget)
{
    // Zero video and zero audio streams leave the muxer in place, so the target row exists but has
    // only the placeholder as its child.
    output("mpegpsmux", 0, 0);
    makeTree();
    OutTreeItem* t = tree->targetItem();
    ASSERT_EQ(t->childCount(), 1);
    EXPECT_EQ(t->child(0)->type(), OutPlaceholderRow);
    EXPECT_EQ(t->child(0)->text(0), QStringLiteral("No streams"));
    EXPECT_EQ(t->child(0)->text(1), QStringLiteral("[Drag streams/files from Input]"));
    EXPECT_TRUE(t->isSelected());
}

TEST_F(Rows, StreamRowsSourceRowsAndCheckBoxes)
{
    InputFile* f = openClip();
    output("mpegpsmux", 1, 2);
    makeTree();
    // Numbers in column 0 count per stream type from 0, so one video and two audio streams read
    // video #0, audio #0, audio #1, not #0 to #2.
    EXPECT_EQ(streamRows(), (QStringList{"video #0|" + displayName("mpegvenc"), "audio #0|" + displayName("mpegaenc"),
                                         "audio #1|" + displayName("mpegaenc")}));
    const QList<OutTreeItem*> rows = tree->_streamItemList();
    // Fatal on purpose: the rows are indexed up to 2 further down.
    ASSERT_EQ(rows.size(), 3);
    for (OutTreeItem* r : rows) {
        // Source-less: one source row; a video row also a hidden overlay row.
        ASSERT_GE(r->childCount(), 1);
        EXPECT_EQ(r->child(0)->type(), OutSourceRow);
        EXPECT_EQ(r->child(0)->text(0), QStringLiteral("Source"));
        EXPECT_EQ(r->child(0)->text(1), QStringLiteral("[ drag source here ]"));
        EXPECT_FALSE(hasCheckBox(r)) << r->text(0).toStdString();
        EXPECT_TRUE(tree->emptySlots().contains(r));
    }
    // The overlay row is a child of the source row, not of the stream row, and it exists even
    // while hidden. The assertion protects the access to that child on the next line.
    ASSERT_EQ(rows[0]->child(0)->childCount(), 1);
    QTreeWidgetItem* overlay = rows[0]->child(0)->child(0);
    EXPECT_EQ(overlay->type(), OutOverlayRow);
    EXPECT_EQ(overlay->text(0), QStringLiteral("Overlay"));
    EXPECT_EQ(overlay->text(1), QStringLiteral("[ drag subtitle stream here ]"));
    EXPECT_TRUE(overlay->isHidden());
    EXPECT_EQ(rows[1]->child(0)->childCount(), 0);

    // Linked: the video row gets a check box, audio rows never do; the source row names
    // the clone the link goes through.
    ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
    // Audio #0 is deliberately left without a source, so that the last check can tell one empty
    // slot from two filled ones.
    ASSERT_EQ(target()->stream(KX_STREAM_AUDIO, 1)->setSource(f->stream(KX_STREAM_AUDIO, 1)), 0);
    announce();
    // The rows are read again after the rebuild. Pointers in the earlier list must not be used
    // from here on.
    const QList<OutTreeItem*> linked = tree->_streamItemList();
    EXPECT_TRUE(hasCheckBox(linked[0]));
    EXPECT_FALSE(hasCheckBox(linked[2]));
    // The trailing "(1)" is the clone's number. sourceLabel(), given the input stream itself,
    // yields the same text without it, as the check on audio #1 shows.
    EXPECT_EQ(linked[0]->child(0)->text(1), QStringLiteral("ps_v1a2.mpg video #0 (1)"));
    EXPECT_EQ(linked[2]->child(0)->text(1), QStringLiteral("ps_v1a2.mpg audio #1 (1)"));
    EXPECT_EQ(OutputTree::sourceLabel(f->stream(KX_STREAM_AUDIO, 1)), QStringLiteral("ps_v1a2.mpg audio #1"));
    // Of the three rows that were empty before, only audio #0 at index 1 still is.
    EXPECT_EQ(tree->emptySlots(), QList<OutTreeItem*>{linked[1]});
}

TEST_F(Rows, ProgramsOfTheTransportStreamMuxerHoldTheirStreams)
{
    output("mptsmux", 1, 2);
    // The second program starts without streams, because all three were created before it. The one
    // audio stream has to be put into it explicitly.
    addProgramOnly();
    // The second audio stream goes into the second program.
    ASSERT_EQ(target()->addToProgram(1, target()->stream(KX_STREAM_AUDIO, 1)), 0);
    makeTree();
    ASSERT_EQ(tree->programItems().size(), 2);
    for (int i = 0; i < 2; ++i) {
        ProgramInfo info;
        ASSERT_EQ(target()->program(i, &info), 0);
        OutTreeItem* p = tree->programItems().at(i);
        EXPECT_EQ(p->text(0), QStringLiteral("Program #%1").arg(info.number));
        EXPECT_EQ(p->text(1), QStringLiteral("ID: %1").arg(info.pid));
        // The expected streams come from the output itself, and the loop compares them by
        // position, so a row in the wrong order fails as well as a missing one.
        OutputStreamList expected;
        target()->programStreams(expected, i);
        ASSERT_EQ(p->childCount(), expected.count());
        for (int j = 0; j < p->childCount(); ++j)
            EXPECT_EQ(tree->outputStream(p->child(j)), expected.at(j));
    }
    // Three streams less the one moved leaves two here. A stream that was added to the second
    // program but not taken out of the first would make this three.
    EXPECT_EQ(tree->programItems().at(0)->childCount(), 2);
    EXPECT_EQ(tree->programItems().at(1)->childCount(), 1);
    EXPECT_EQ(tree->outputStream(tree->programItems().at(1)->child(0)), target()->stream(KX_STREAM_AUDIO, 1));
    // The number belongs to the stream within the whole output: it stays #1 although the row is
    // the only one in its program.
    EXPECT_EQ(tree->programItems().at(1)->child(0)->text(0), QStringLiteral("audio #1"));
}

// ---- selection and preview checks ----------------------------------------------------------

// "testp2mux" carries subtitle streams: one video stream (the pipe allows one) and two
// subtitle streams, all fed.
class Selection : public OutputTreeTest {
protected:
    // The order matters. Sources are linked before the tree is built, so its rows have their check
    // boxes from the start, and spyAll() comes last because it connects to the tree and should not
    // record what building it emits. Both subtitle streams share one input stream; the audio
    // stream gets no source.
    void SetUp() override
    {
        OutputTreeTest::SetUp();
        f = openClip();
        subs = openSubtitles();
        ASSERT_NE(f, nullptr);
        ASSERT_NE(subs, nullptr);
        output("testp2mux", 1, 1, 2);
        ASSERT_EQ(target()->stream(KX_STREAM_VIDEO, 0)->setSource(f->stream(KX_STREAM_VIDEO, 0)), 0);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(target()->stream(KX_STREAM_SUBPIC, i)->setSource(subs->stream(KX_STREAM_SUBPIC, 0)), 0);
        makeTree();
        spyAll();
    }
    // Looks the row up on each call, so tests can go on using it after announce() has rebuilt the
    // tree.
    OutTreeItem* row(int type, int n) { return tree->_findStreamItem(target()->stream(type, n)); }
    InputFile* f = nullptr;
    InputFile* subs = nullptr;
};

TEST_F(Selection, SelectingAVideoRowMakesItCurrentAndTicksIt)
{
    OutputStream* v0 = target()->stream(KX_STREAM_VIDEO, 0);
    tree->setCurrentItem(row(KX_STREAM_VIDEO, 0));
    // A reference, not a copy: the checks further down read the selection as it is after each
    // later step.
    const StreamSelection& sel = project()->selection();
    EXPECT_EQ(sel.selected, v0);
    EXPECT_EQ(sel.current.video, v0);
    EXPECT_EQ(sel.checked.video, v0);
    // The selection is announced before the tick. Swapping the two emissions fails here even if
    // the final state is the same.
    EXPECT_EQ(order, (std::vector<std::string>{"outputStreamSelected", "outputStreamChecked"}));
    EXPECT_EQ(selectedSignals, std::vector<OutputStream*>{v0});
    ASSERT_EQ(checkedSignals.size(), 1u);
    EXPECT_EQ(checkedSignals[0], std::make_pair(v0, true));
    EXPECT_EQ(row(KX_STREAM_VIDEO, 0)->checkState(2), Qt::Checked);

    // The source row of the same stream stands for it: nothing new.
    clearSpies();
    // The current item does change, from the stream row to its child, but both stand for the same
    // stream, so neither signal may be repeated.
    tree->setCurrentItem(row(KX_STREAM_VIDEO, 0)->child(0));
    EXPECT_TRUE(order.empty());

    // An audio row: selected and current, never ticked.
    OutputStream* a0 = target()->stream(KX_STREAM_AUDIO, 0);
    tree->setCurrentItem(row(KX_STREAM_AUDIO, 0));
    EXPECT_EQ(order, std::vector<std::string>{"outputStreamSelected"});
    EXPECT_EQ(sel.selected, a0);
    EXPECT_EQ(sel.current.audio, a0);

    // The target row: muxerItemFocused, no selected stream.
    clearSpies();
    // Focusing the target clears the selected stream without sending outputStreamSelected;
    // listeners learn of it through muxerItemFocused alone.
    tree->setCurrentItem(tree->targetItem());
    EXPECT_EQ(order, std::vector<std::string>{"muxerItemFocused"});
    EXPECT_EQ(project()->selection().selected, nullptr);
}

TEST_F(Selection, TheTickedVideoStreamStaysTicked)
{
    OutputStream* v0 = target()->stream(KX_STREAM_VIDEO, 0);
    row(KX_STREAM_VIDEO, 0)->setCheckState(2, Qt::Checked);
    ASSERT_EQ(project()->selection().checked.video, v0);
    clearSpies();
    // The tree puts the tick back by itself and must do so without a signal, or listeners would
    // see a change that never took effect. Subtitle rows differ: those can be unticked.
    row(KX_STREAM_VIDEO, 0)->setCheckState(2, Qt::Unchecked);
    EXPECT_EQ(row(KX_STREAM_VIDEO, 0)->checkState(2), Qt::Checked);
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(project()->selection().checked.video, v0);
}

TEST_F(Selection, TickingASecondRowUnticksTheFirstSilently)
{
    OutputStream* s0 = target()->stream(KX_STREAM_SUBPIC, 0);
    OutputStream* s1 = target()->stream(KX_STREAM_SUBPIC, 1);
    row(KX_STREAM_SUBPIC, 0)->setCheckState(2, Qt::Checked);
    ASSERT_EQ(project()->selection().checked.subtitle, s0);
    clearSpies();
    row(KX_STREAM_SUBPIC, 1)->setCheckState(2, Qt::Checked);
    EXPECT_EQ(row(KX_STREAM_SUBPIC, 0)->checkState(2), Qt::Unchecked);
    // A single signal for two changed rows. A listener has to take the tick of the second stream
    // as replacing the first, since no "false" arrives for the first one.
    ASSERT_EQ(checkedSignals.size(), 1u);
    EXPECT_EQ(checkedSignals[0], std::make_pair(s1, true));
    EXPECT_EQ(project()->selection().checked.subtitle, s1);

    // A rebuild keeps the tick where the selection says.
    announce();
    EXPECT_EQ(row(KX_STREAM_SUBPIC, 1)->checkState(2), Qt::Checked);
    EXPECT_EQ(row(KX_STREAM_SUBPIC, 0)->checkState(2), Qt::Unchecked);

    // Unticking the ticked subtitle row is announced, and stays so after a rebuild.
    clearSpies();
    // With no other subtitle row taking over, the untick is a change in its own right: it is
    // signalled and the selection's entry becomes null. The rebuild that follows must not tick the
    // row again from stale state.
    row(KX_STREAM_SUBPIC, 1)->setCheckState(2, Qt::Unchecked);
    ASSERT_EQ(checkedSignals.size(), 1u);
    EXPECT_EQ(checkedSignals[0], std::make_pair(s1, false));
    announce();
    EXPECT_EQ(row(KX_STREAM_SUBPIC, 1)->checkState(2), Qt::Unchecked);
    EXPECT_EQ(project()->selection().checked.subtitle, nullptr);
}

TEST_F(Selection, TickingAnInputStreamUnticksTheOutputStreams)
{
    OutputStream* v0 = target()->stream(KX_STREAM_VIDEO, 0);
    OutputStream* s1 = target()->stream(KX_STREAM_SUBPIC, 1);
    row(KX_STREAM_VIDEO, 0)->setCheckState(2, Qt::Checked);
    row(KX_STREAM_SUBPIC, 1)->setCheckState(2, Qt::Checked);
    clearSpies();
    // Unticking an input stream must leave the output's ticks alone; only the "true" signal below
    // clears them.
    emit eventMapper()->inputStreamChecked(f->stream(KX_STREAM_VIDEO, 0), false);
    EXPECT_TRUE(order.empty());
    emit eventMapper()->inputStreamChecked(f->stream(KX_STREAM_VIDEO, 0), true);
    // Here each cleared stream is announced, the video before the subtitle, unlike the silent
    // untick when one output row replaces another.
    EXPECT_EQ(checkedSignals, (std::vector<std::pair<OutputStream*, bool>>{{v0, false}, {s1, false}}));
    EXPECT_EQ(row(KX_STREAM_VIDEO, 0)->checkState(2), Qt::Unchecked);
    EXPECT_EQ(row(KX_STREAM_SUBPIC, 1)->checkState(2), Qt::Unchecked);
    EXPECT_EQ(project()->selection().checked.video, nullptr);
    EXPECT_EQ(project()->selection().checked.subtitle, nullptr);
}

// markSources(false) alone changes nothing; marking survives a rebuild in between.
TEST_F(Selection, MarkingSources)
{
    tree->setCurrentItem(row(KX_STREAM_AUDIO, 0));
    // Selection and palette are saved because marking changes them for a while, and unmarking has
    // to bring both back.
    const QList<QTreeWidgetItem*> before = tree->selectedItems();
    const QPalette palette = tree->palette();
    tree->markSources(false);
    EXPECT_EQ(tree->selectedItems(), before);
    EXPECT_EQ(tree->palette(), palette);

    tree->markSources(true);
    QList<QTreeWidgetItem*> sources;
    for (OutTreeItem* r : tree->_streamItemList())
        sources << r->child(0);
    // Marking selects the source rows in place of the user's selection: one per stream row, so
    // four here, for one video, one audio and two subtitle streams.
    EXPECT_EQ(tree->selectedItems().size(), sources.size());
    for (QTreeWidgetItem* s : sources)
        EXPECT_TRUE(static_cast<OutTreeItem*>(s)->isMarked());
    tree->markSources(false);
    EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>{row(KX_STREAM_AUDIO, 0)});

    // A rebuild while the sources are marked leaves nothing behind to unmark.
    tree->markSources(true);
    // The rebuild comes between marking and unmarking, so the unmarking must cope with rows that
    // have been replaced since. The palette has to return to the saved one, and no broken
    // invariant may have reached the assert hook.
    announce();
    tree->markSources(false);
    EXPECT_EQ(tree->palette(), palette);
    EXPECT_TRUE(asserts().empty());
}

// ---- in-place combos ------------------------------------------------------------------------

class Combos : public OutputTreeTest {
protected:
    // Opens the editor of column 1 of `row` with a click and answers its combo box.
    QComboBox* edit(QTreeWidgetItem* row)
    {
        // The middle of column 1 horizontally and of the row vertically. Column 1 holds the muxer
        // or encoder name, and a click in another column would not test its editor.
        const QPoint at(tree->columnViewportPosition(1) + tree->columnWidth(1) / 2,
                        tree->visualItemRect(row).center().y());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Null when the click opened no editor, which is what the subtitle and source rows rely
        // on.
        return tree->comboDelegate()->editor();
    }
    // Each entry carries the module name as item data and the display name as text. Tests identify
    // entries by the former.
    static QStringList names(const QComboBox* c)
    {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemData(i).toString();
        return l;
    }
    static QStringList texts(const QComboBox* c)
    {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    }
    static QStringList available(const char* list)
    {
        QStringList l;
        // Kept in a variable so that the dictionary stays alive while the loop walks one of its
        // lists.
        const Any a = target()->encodePipe()->getParam("availableCodecs");
        for (const Any& n : a.asDict().get(list).asVector())
            l << QString::fromStdString(n.asString());
        return l;
    }
    static void pick(QComboBox* c, const QString& name)
    {
        const int i = c->findData(name);
        ASSERT_GE(i, 0) << name.toStdString();
        c->setCurrentIndex(i);
        // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user,
        // so it is emitted by hand. This also makes picking the entry that is already current
        // count as a choice.
        emit c->activated(i);
    }
};

TEST_F(Combos, TheTargetRowOffersEveryMuxer)
{
    output("mpegpsmux", 1, 1);
    makeTree();
    QSignalSpy muxer(tree.get(), &OutputTree::setMuxer);
    std::vector<std::string> picked;
    // The page changes the muxer at once and announces it, which rebuilds the tree.
    QObject::connect(tree.get(), &OutputTree::setMuxer, tree.get(), [&](const char* name) {
        picked.emplace_back(name);
        // The muxer changes and the tree is rebuilt while the pick is still being handled, so this
        // also tests that the tree survives losing its rows in the middle of its own signal.
        target()->setMuxer(name);
        announce();
    });
    QComboBox* combo = edit(tree->targetItem());
    ASSERT_NE(combo, nullptr);
    const QStringList muxers = available("muxers");
    EXPECT_EQ(names(combo), muxers);
    QStringList displayNames;
    for (const QString& m : muxers)
        displayNames << displayName(m.toLatin1().constData());
    EXPECT_EQ(texts(combo), displayNames);
    EXPECT_EQ(combo->currentData().toString(), QStringLiteral("mpegpsmux"));

    // The current one again: nothing, and the pending name is reset.
    pick(combo, QStringLiteral("mpegpsmux"));
    EXPECT_TRUE(picked.empty());
    // A name left in this role would be a leftover of the pick that changed nothing.
    EXPECT_EQ(tree->targetItem()->data(1, Qt::UserRole).toString(), QString());

    combo = edit(tree->targetItem());
    ASSERT_NE(combo, nullptr);
    pick(combo, QStringLiteral("mptsmux"));
    EXPECT_EQ(picked, std::vector<std::string>{"mptsmux"});
    EXPECT_EQ(std::string(target()->encodePipe()->muxer()->name()), "mptsmux");
    // Lets queued events run before the row is read again.
    QCoreApplication::processEvents();
    EXPECT_EQ(tree->targetItem()->text(1), displayName("mptsmux"));
    EXPECT_TRUE(asserts().empty());
}

TEST_F(Combos, StreamRowsOfferTheEncodersTheMuxerCarries)
{
    output("mptsmux", 1, 1, 0);
    makeTree();
    std::vector<std::pair<OutputStream*, std::string>> picked;
    // The handler only records the request. The encoder stays as it was, so the second edit of the
    // same row starts from the same current entry.
    QObject::connect(tree.get(), &OutputTree::setCodec, tree.get(), [&](OutputStream* os, const char* name) {
        picked.emplace_back(os, name);
    });
    struct Case {
        int type;
        const char* list;
    };
    for (const Case c : {Case{KX_STREAM_VIDEO, "vcodecs"}, Case{KX_STREAM_AUDIO, "acodecs"}}) {
        OutputStream* os = target()->stream(c.type, 0);
        QComboBox* combo = edit(tree->_findStreamItem(os));
        ASSERT_NE(combo, nullptr) << c.list;
        EXPECT_EQ(names(combo), available(c.list));
        const QString current = QString::fromUtf8(os->encoder()->name());
        EXPECT_EQ(combo->currentData().toString(), current);
        pick(combo, current);
        EXPECT_TRUE(picked.empty());
        QCoreApplication::processEvents();
        combo = edit(tree->_findStreamItem(os));
        ASSERT_NE(combo, nullptr) << c.list;
        ASSERT_GE(combo->count(), 2) << c.list;
        // Any entry but the current one: index 1 if the current is 0, otherwise index 0. With the
        // current at 2, for instance, entry 0 is picked. This is why at least two entries are
        // required.
        const QString other = combo->itemData(combo->currentIndex() == 0 ? 1 : 0).toString();
        pick(combo, other);
        ASSERT_EQ(picked.size(), 1u);
        EXPECT_EQ(picked[0].first, os);
        EXPECT_EQ(QString::fromStdString(picked[0].second), other);
        // Emptied so that the audio case starts from zero and its own count of one holds.
        picked.clear();
        QCoreApplication::processEvents();
    }
}

TEST_F(Combos, SubtitleAndSourceRowsGetNoEditor)
{
    InputFile* subs = openSubtitles();
    output("testp2mux", 1, 0, 1);
    ASSERT_EQ(target()->stream(KX_STREAM_SUBPIC, 0)->setSource(subs->stream(KX_STREAM_SUBPIC, 0)), 0);
    makeTree();
    OutTreeItem* s = tree->_findStreamItem(target()->stream(KX_STREAM_SUBPIC, 0));
    // Makes sure the row exists, so that a null editor below means the row refused one and not
    // that the click went nowhere.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(edit(s), nullptr);
    EXPECT_EQ(edit(s->child(0)), nullptr);
}

} // namespace
