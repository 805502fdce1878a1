#pragma once
// The task tree of the batch window and the owner of the batch list: one task row per
// task with one segment row per source segment. Its check boxes are the enabled flags of
// tasks and segments; rows are added, removed, moved and rebuilt together with the list;
// the "Process" column shows the status and progress of a batch run.
//
// GUI thread only. Every change the program makes to rows runs with the tree's signals
// blocked (the previous blocking restored), so itemChanged fires only for the user's own
// check-box clicks. Drags onto the tree are read through the input tree's safe reader;
// dropping never changes the list.

#include <QPalette>
#include <QTreeWidget>

#include <memory>

#include "kxplugcore/batch.h"

class BatchTaskItem;
class BatchTreeItem;
class QMimeData;
namespace Ui {
class BatchTreeClass;
}

class BatchTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit BatchTree(QWidget* parent = nullptr);
    ~BatchTree() override;

    KxBatchList& list() { return m_list; }
    const KxBatchList& list() const { return m_list; }
    // The task of the selected row (null when no row is selected).
    KxTaskState* selectedTask() const;
    // Task and segment index of the selected row (segment -1 for a task row); -1, -1 and
    // false when nothing is selected.
    bool selectedIndexes(int& task, int& segment) const;
    // Task rows whose check state is not Unchecked.
    int enabledTaskCount() const;
    // Whether the current row can move up or down among its siblings.
    void canMove(bool& up, bool& down) const;
    bool isEditable() const { return m_editable; }

    // Appends a task (refused with a box for a duplicate output name): 0, or -1.
    int addTask(const KxTaskState& task);
    // Adds a segment record {"streams", "files"} to the selected task (without a
    // selection: before the last segment of the last task): 0, or -1 for an empty list,
    // an empty stream list or a refusal of the task.
    int addSegment(const AnyDict& segment);
    // Takes the given list in place of the tree's own (the two are swapped).
    void setBatchList(KxBatchList& list);
    void clearAll();
    // Removes the selected row: a task row, or the only segment row of a task, removes the
    // whole task. No question.
    void deleteSelected();

    // Run display.
    void setEditable(bool editable);
    void markTaskRunning(int task);
    void markSource(int task, int segment, int code);
    // "37.5%" in the segment's "Process" cell; -1 empties it.
    void setProgress(int task, int segment, double percent);

    BatchTaskItem* taskRow(int t) const;
    BatchTreeItem* segmentRow(int t, int s) const;

signals:
    void modified();
    void taskSelected(bool selected);
    void srcDropped(int task, int segment, const QMimeData* data);
    void openStarted(QString file);
    void openFinished(bool ok);
    void menuDelete();
    void menuCopyToGui();
    void menuAddSource();

public slots:
    void doneTarget(int task, int code);
    void doneSource(int task, int segment, int code);
    void clearIcons();
    void moveSelectedUp();
    void moveSelectedDown();
    // Remakes task row t from its state; the current row becomes the task row or its
    // segment row `segment`.
    void taskUpdated(int task, int segment);
    void onSelectionChanged();
    void onItemExpanded(QTreeWidgetItem* item);
    void onItemCollapsed(QTreeWidgetItem* item);
    void onItemDoubleClicked(QTreeWidgetItem* item, int column);
    void onItemChanged(QTreeWidgetItem* item, int column);
    // The context menu's "Enabled" entry for the row the menu was opened on.
    void menuDisableToggled(bool on);

protected:
    // The view's own selectedIndexes() stays callable beside the task/segment one.
    using QTreeWidget::selectedIndexes;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    BatchTaskItem* makeTaskRow(int t, int position);
    void rebuild();
    // Points every row at the list's task of its position again.
    void relink();
    void resizeColumns();
    // Applies a check state to a row (the given one, or the row's own when state < 0).
    void applyCheck(QTreeWidgetItem* row, int state);
    void _moveTask(int t, int delta);
    void _moveSubtask(int t, int s, int delta);
    void moveSelected(int delta);

    KxBatchList m_list;
    std::unique_ptr<Ui::BatchTreeClass> ui;
    QTreeWidgetItem* m_menuRow = nullptr;
    bool m_editable = true;
    QPalette m_editablePalette;
    QPalette m_readOnlyPalette;
};
