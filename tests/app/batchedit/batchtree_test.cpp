// The batch task tree: check boxes as enabled flags of tasks and segments, moving and
// deleting rows together with the list, the "Process" column, description texts, the
// duplicate-name refusal and foreign drags.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "batchedit_fixtures.h"
#include "batchtree.h"
#include "batchtreeitem.h"
#include "kxprompt.h"

namespace {

using kxbatch::clip;

// Each TEST_F gets a fresh fixture, so every test starts from its own BatchTree. The checks read
// both sides of the widget, the visible rows through row() and check() and the data through
// tree.list(), because an edit has to change the two together.
class BatchTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = clip("tree_a.mkv", 0.4);
        b = clip("tree_b.mkv", 0.4);
        c = clip("tree_c.mkv", 0.4);
    }
    // A task writing `output` with one segment per file.
    static KxTaskState task(const std::vector<std::string>& files, const std::string& output)
    {
        return kxtask::makeState(files, kxfix::path("tree_out/" + output));
    }
    // Leaving out s gives the task row, while s >= 0 gives one of its segments. An index out of
    // range yields a null item, which check() and click() would dereference.
    QTreeWidgetItem* row(int t, int s = -1) const
    {
        QTreeWidgetItem* r = tree.topLevelItem(t);
        return s < 0 ? r : r->child(s);
    }
    Qt::CheckState check(int t, int s = -1) const { return row(t, s)->checkState(BatchColumnTask); }
    // A click on a row's check box, as the user makes it.
    void click(int t, int s, Qt::CheckState state) { row(t, s)->setCheckState(BatchColumnTask, state); }
    // The context menu of a row, its "Enabled" entry toggled.
    void toggleEnabledInMenu(int t, int s)
    {
        // visualItemRect() answers in viewport coordinates, so the event goes to the viewport and
        // not to the tree itself. The row has to be visible, since an item under a collapsed
        // parent has no rectangle to click.
        const QRect r = tree.visualItemRect(row(t, s));
        QContextMenuEvent ev(QContextMenuEvent::Mouse, r.center(), tree.viewport()->mapToGlobal(r.center()));
        // sendEvent() delivers synchronously, so the menu must already exist as a child of the
        // tree when it returns. A handler that blocked until the menu closed would hang here.
        QApplication::sendEvent(tree.viewport(), &ev);
        QMenu* menu = tree.findChild<QMenu*>();
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(menu, nullptr);
        QAction* enabled = nullptr;
        for (QAction* act : menu->actions())
            if (act->text() == QLatin1String("Enabled"))
                enabled = act;
        ASSERT_NE(enabled, nullptr);
        // toggle() emits toggled() but not triggered(), so a handler connected only to triggered()
        // would not run.
        enabled->toggle();
        // Deleted at once so that findChild() in the next call finds the new menu and not this
        // one.
        delete menu;
    }
    std::string outputOf(int t) const { return tree.list().at(t).outputFilename().asString(); }

    std::string a, b, c;
    BatchTree tree;
};

// The task row sums up its segments: none on gives Unchecked and a disabled task, some on
// PartiallyChecked, all on Checked. A task with a part of its segments on still counts as enabled.
TEST_F(BatchTreeTest, SegmentCheckBoxesDriveTheTaskRowAndTheEnabledFlags)
{
    ASSERT_EQ(tree.addTask(task({a}, "one.mpg")), 0);
    // The second task returns 0 as well: the result is a success code, not the row index.
    ASSERT_EQ(tree.addTask(task({a, b}, "two.mpg")), 0);
    struct Step {
        int t, s;
        Qt::CheckState state;
        Qt::CheckState taskRow;
        bool taskEnabled;
    };
    // The steps build on each other, so their order matters. Task 1 goes from both on to segment 1
    // alone, then to none, then back to segment 1 alone, which is why the last step expects
    // PartiallyChecked.
    const Step steps[] = {
        {0, 0, Qt::Unchecked, Qt::Unchecked, false}, // the only segment off: the task is off
        {0, 0, Qt::Checked, Qt::Checked, true},      // and back on, Checked (one segment)
        {1, 0, Qt::Unchecked, Qt::PartiallyChecked, true},
        {1, 1, Qt::Unchecked, Qt::Unchecked, false},
        {1, 1, Qt::Checked, Qt::PartiallyChecked, true},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "task " << st.t << " segment " << st.s);
        click(st.t, st.s, st.state);
        EXPECT_EQ(check(st.t), st.taskRow);
        EXPECT_EQ(tree.list().at(st.t).isEnabled(), st.taskEnabled);
        EXPECT_EQ(tree.list().at(st.t).isSegmentEnabled(st.s), st.state == Qt::Checked);
    }
    EXPECT_EQ(tree.enabledTaskCount(), 2);
}

// Switching a task off clears the flags of its segments too, so the earlier pattern has to be
// remembered somewhere else. Here on/off becomes off/off and then on/off again.
TEST_F(BatchTreeTest, SwitchingATaskOffAndOnRestoresItsSegmentPattern)
{
    ASSERT_EQ(tree.addTask(task({a, b}, "pattern.mpg")), 0);
    click(0, 1, Qt::Unchecked);
    toggleEnabledInMenu(0, -1); // off
    EXPECT_EQ(check(0), Qt::Unchecked);
    EXPECT_EQ(check(0, 0), Qt::Unchecked);
    EXPECT_FALSE(tree.list().at(0).isEnabled());
    EXPECT_FALSE(tree.list().at(0).isSegmentEnabled(0));
    toggleEnabledInMenu(0, -1); // on again
    EXPECT_EQ(check(0, 0), Qt::Checked);
    EXPECT_EQ(check(0, 1), Qt::Unchecked);
    EXPECT_EQ(check(0), Qt::PartiallyChecked);
    EXPECT_TRUE(tree.list().at(0).isSegmentEnabled(0));
    EXPECT_FALSE(tree.list().at(0).isSegmentEnabled(1));

    // A task switched off while every segment was off comes back with all of them on.
    KxTaskState off = task({a, b}, "alloff.mpg");
    off.setSegmentEnabled(0, false);
    off.setSegmentEnabled(1, false);
    off.setEnabled(false);
    ASSERT_EQ(tree.addTask(off), 0);
    EXPECT_EQ(check(1), Qt::Unchecked);
    EXPECT_EQ(check(1, 0), Qt::Unchecked);
    // Restoring the all-off pattern would give an enabled task without an enabled segment, a state
    // the check box rules do not allow.
    toggleEnabledInMenu(1, -1);
    EXPECT_EQ(check(1, 0), Qt::Checked);
    EXPECT_EQ(check(1, 1), Qt::Checked);
    EXPECT_EQ(check(1), Qt::Checked);
    EXPECT_TRUE(tree.list().at(1).isEnabled());
    EXPECT_TRUE(tree.list().at(1).isSegmentEnabled(1));
}

TEST_F(BatchTreeTest, MovesKeepRowsAndListInStepAndStopAtTheEnds)
{
    ASSERT_EQ(tree.addTask(task({a}, "t0.mpg")), 0);
    ASSERT_EQ(tree.addTask(task({a, b, c}, "t1.mpg")), 0);
    ASSERT_EQ(tree.addTask(task({c}, "t2.mpg")), 0);
    // Created after the tasks are added, so that only the moves are counted.
    QSignalSpy modified(&tree, &BatchTree::modified);

    tree.setCurrentItem(row(0));
    tree.moveSelectedUp(); // the first task cannot go up
    EXPECT_EQ(outputOf(0), kxfix::path("tree_out/t0.mpg"));
    EXPECT_EQ(modified.count(), 0);

    // Collapsing just this row makes the two tasks differ, which shows that the expansion state
    // travels with the task and does not stay at the position.
    row(1)->setExpanded(false);
    tree.setCurrentItem(row(1));
    tree.moveSelectedUp();
    EXPECT_EQ(outputOf(0), kxfix::path("tree_out/t1.mpg"));
    EXPECT_EQ(row(0)->text(BatchColumnTask), QStringLiteral("t1.mpg"));
    EXPECT_FALSE(row(0)->isExpanded());
    EXPECT_TRUE(row(1)->isExpanded());
    EXPECT_EQ(tree.currentItem(), row(0));
    EXPECT_EQ(modified.count(), 1);
    // Rows point at the list's tasks of their new places.
    EXPECT_EQ(static_cast<BatchTaskItem*>(row(0))->task(), &tree.list().at(0));
    // Both rows are checked because a swap changes the place of two tasks; a pointer left from
    // before would make a row edit its neighbour.
    EXPECT_EQ(static_cast<BatchTaskItem*>(row(1))->task(), &tree.list().at(1));

    // The task's last segment cannot go down; the middle one can.
    tree.setCurrentItem(row(0, 2));
    // Task 0 is now t1.mpg with segments a, b, c. The refused move leaves c at index 2; moving b
    // down afterwards gives a, c, b.
    tree.moveSelectedDown();
    AnyVector files;
    tree.list().at(0).getFilesForSegment(2, files);
    EXPECT_EQ(files.at(0).asString(), c);
    tree.setCurrentItem(row(0, 1));
    tree.moveSelectedDown();
    // The assignment empties the vector first, so at(0) cannot be the path left by the previous
    // query.
    tree.list().at(0).getFilesForSegment(2, files = AnyVector());
    EXPECT_EQ(files.at(0).asString(), b);
    EXPECT_TRUE(row(0, 2)->text(BatchColumnTask).startsWith(QStringLiteral("tree_b.mkv")))
        << row(0, 2)->text(BatchColumnTask).toStdString();
    EXPECT_EQ(tree.currentItem(), row(0, 2));
}

TEST_F(BatchTreeTest, DeletingTheOnlySegmentRemovesTheTask)
{
    ASSERT_EQ(tree.addTask(task({a}, "single.mpg")), 0);
    ASSERT_EQ(tree.addTask(task({a, b}, "double.mpg")), 0);
    // With two segments only the segment goes. In the second deletion the segment is the last one,
    // so its task goes too and double.mpg moves up to index 0, where its row must point at the new
    // place.
    tree.setCurrentItem(row(1, 0));
    tree.deleteSelected();
    ASSERT_EQ(tree.list().size(), 2);
    EXPECT_EQ(tree.list().at(1).nrSegments(), 1);
    EXPECT_EQ(row(1)->childCount(), 1);
    tree.setCurrentItem(row(0, 0));
    tree.deleteSelected();
    ASSERT_EQ(tree.list().size(), 1);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(outputOf(0), kxfix::path("tree_out/double.mpg"));
    EXPECT_EQ(static_cast<BatchTaskItem*>(row(0))->task(), &tree.list().at(0));
}

TEST_F(BatchTreeTest, ProcessColumnShowsStatusAndProgress)
{
    ASSERT_EQ(tree.addTask(task({a}, "status.mpg")), 0);
    struct Case {
        int code;
        const char* text;
    };
    // Code 0 comes last on purpose: the column still holds "Aborted", so the empty text shows that
    // it was cleared.
    for (const Case& k : {Case{2, "Done"}, Case{3, "Failed"}, Case{4, "Skip"}, Case{5, "Aborted"}, Case{0, ""}}) {
        tree.doneTarget(0, k.code);
        EXPECT_EQ(row(0)->text(BatchColumnProcess), QString::fromLatin1(k.text)) << k.code;
    }
    tree.markTaskRunning(0);
    EXPECT_TRUE(row(0)->isSelected());
    // One decimal, rounded: 37.46 becomes 37.5%. A negative value clears the cell.
    tree.setProgress(0, 0, 37.46);
    EXPECT_EQ(row(0, 0)->text(BatchColumnProcess), QStringLiteral("37.5%"));
    tree.setProgress(0, 0, -1);
    EXPECT_EQ(row(0, 0)->text(BatchColumnProcess), QString());
    // There is one task with one segment, so task 3 and segment 7 do not exist. Nothing is
    // expected afterwards; the calls just have to return without touching a missing row.
    tree.setProgress(3, 0, 10); // no such row: nothing
    tree.doneSource(0, 7, 2);
}

TEST_F(BatchTreeTest, ADuplicateOutputNameIsRefused)
{
    // Alive before the first addTask(), so the single record also proves that the accepted task
    // raised no prompt.
    KxPrompt::Script script;
    ASSERT_EQ(tree.addTask(task({a}, "same.mpg")), 0);
    // The input differs, so the output name alone decides the refusal.
    EXPECT_EQ(tree.addTask(task({b}, "same.mpg")), -1);
    EXPECT_EQ(tree.list().size(), 1);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Cannot add job..."));
    EXPECT_TRUE(script.records()[0].text.startsWith(QStringLiteral("Cannot add batch job. There already exists")));
}

TEST_F(BatchTreeTest, ForeignDragsAreRefusedAndDropsChangeNothing)
{
    ASSERT_EQ(tree.addTask(task({a}, "drag.mpg")), 0);
    for (const char* format : {"kxhalvex/decoder", "kxhalvex/inputstream", "kxhalvex/inputstreamlist", "text/plain"}) {
        QMimeData data;
        data.setData(QString::fromLatin1(format), QByteArray("140737488355328"));
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared beforehand, so that an accepted event can only be the work of a handler.
        enter.setAccepted(false);
        QApplication::sendEvent(tree.viewport(), &enter);
        EXPECT_FALSE(enter.isAccepted()) << format;
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent although the enter was refused: the drop handler must hold by itself and not count
        // on the earlier refusal.
        QApplication::sendEvent(tree.viewport(), &drop);
    }
    EXPECT_EQ(tree.list().size(), 1);
    EXPECT_EQ(tree.list().at(0).nrSegments(), 1);
}

TEST(BatchTexts, CodecNamesAndBitrates)
{
    const std::pair<const char*, const char*> codecs[] = {
        {"mpeg2video", "MPEG2VIDEO"}, {"MPEG-2", "MPEG-2"}, {"264", "264"}, {"", ""}};
    for (const auto& [in, out] : codecs)
        EXPECT_EQ(codecNameText(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
    // Values are cut, not rounded: 128999 gives 128 kbps and 25.6 million gives 25 Mbps. The unit
    // changes at exactly 10000000, so 9999000 is still shown in kbps.
    const std::pair<double, const char*> rates[] = {
        {9999000.0, "9999 kbps"}, {10000000.0, "10 Mbps"}, {128999.0, "128 kbps"}, {25600000.0, "25 Mbps"}};
    for (const auto& [in, out] : rates)
        EXPECT_EQ(bitrateText(in), QString::fromLatin1(out)) << in;
}

TEST(BatchTexts, SourceDescriptionFromStreamInfo)
{
    AnyDict process;
    ProcessParams p;
    InOutPoints io;
    // 3723.5 s is 1 h, 2 min and 3.5 s, hence 1:02:03.500; the out point lies 1.75 s later.
    io.add(MediaTime::fromSeconds(3723.5), MediaTime::fromSeconds(3725.25));
    p.setInOutPoints(io);
    const AnyDict source{{"file", "/x/clip.mkv"},
                         {"stream", Any::pair(KX_STREAM_VIDEO, 0)},
                         {"process", Any(static_cast<const AnyDict&>(p))},
                         {"info", AnyDict{{"codecName", "mpeg2video"},
                                          {"resolution", Any::pair(720, 576)},
                                          {"bitrate", 9999000.0}}}};
    // One stream gives one entry, joined in the order codec, resolution, bitrate, with the same
    // codec and bitrate formatting as in the test above.
    EXPECT_EQ(sourceDescription(source), QStringList{QStringLiteral("MPEG2VIDEO, 720x576, 9999 kbps")});
    EXPECT_EQ(sourceInOutText(source), QStringLiteral("In: 1:02:03.500 Out: 1:02:05.250"));
}

} // namespace
