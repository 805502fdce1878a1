/*
 * Keeps a two-level tree of rows in step with m_list, matching tasks and segments purely by
 * position. Task rows hold pointers to list elements, so code that appends, removes or moves a
 * task calls relink() before the rows are used again. Edits change the list and the rows inside a
 * signal-blocked scope and emit modified() once it has ended. User clicks and the context menu
 * both reach the list through applyCheck(), while the run display functions touch only the rows.
 */
#include "batchtree.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalBlocker>

#include "batchtreeitem.h"
#include "helpers.h"
#include "inputtreedrag.h"
#include "kxicons.h"
#include "kxprompt.h"
#include "kxplugcore/log.h"
#include "ui_batchtree.h"

namespace {

// Copies the active highlight colours into the inactive group, so a selected row looks the same
// when the tree loses the focus.
QPalette selectionAlwaysActive(QPalette p)
{
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(QPalette::Inactive, role, p.color(QPalette::Active, role));
    return p;
}

} // namespace

BatchTree::BatchTree(QWidget* parent) : QTreeWidget(parent), ui(std::make_unique<Ui::BatchTreeClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    setColumnCount(3);
    setFont(QApplication::font("QMenu"));
    setSortingEnabled(false);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(BatchColumnDescription, QHeaderView::Stretch);
    header()->setSectionResizeMode(BatchColumnProcess, QHeaderView::Fixed);
    // The fixed column is as wide as its title in the tree's font plus 24 pixels, so setFont() has
    // to come first.
    header()->resizeSection(BatchColumnProcess, fontMetrics().horizontalAdvance(QStringLiteral("Process")) + 24);
    // Both palettes must be filled before setEditable() below, which installs one of them.
    m_editablePalette = selectionAlwaysActive(palette());
    m_readOnlyPalette = m_editablePalette;

    connect(this, &QTreeWidget::itemSelectionChanged, this, &BatchTree::onSelectionChanged);
    connect(this, &QTreeWidget::itemExpanded, this, &BatchTree::onItemExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &BatchTree::onItemCollapsed);
    connect(this, &QTreeWidget::itemChanged, this, &BatchTree::onItemChanged);
    connect(this, &QTreeWidget::itemDoubleClicked, this, &BatchTree::onItemDoubleClicked);
    connect(ui->actionDeleteJob, &QAction::triggered, this, &BatchTree::menuDelete);
    connect(ui->actionCopyToGui, &QAction::triggered, this, &BatchTree::menuCopyToGui);
    connect(ui->actionAddSource, &QAction::triggered, this, &BatchTree::menuAddSource);
    setEditable(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

BatchTree::~BatchTree() = default;

// ---- queries --------------------------------------------------------------------------------

BatchTaskItem* BatchTree::taskRow(int t) const
{
    if (t < 0 || t >= topLevelItemCount())
        return nullptr;
    // The cast relies on top-level rows being created by makeTaskRow() alone.
    return static_cast<BatchTaskItem*>(topLevelItem(t));
}

BatchTreeItem* BatchTree::segmentRow(int t, int s) const
{
    BatchTaskItem* row = taskRow(t);
    return row ? row->segmentRow(s) : nullptr;
}

bool BatchTree::selectedIndexes(int& task, int& segment) const
{
    // Set before the early return, so a caller that ignores the result still gets -1, -1.
    task = segment = -1;
    const QList<QTreeWidgetItem*> rows = selectedItems();
    if (rows.isEmpty())
        return false;
    QTreeWidgetItem* row = rows.first();
    if (row->type() == BatchTreeItem::SourceType) {
        // The segment index is taken before stepping up to the parent. The second child of the
        // third task gives segment 1 and then task 2.
        segment = row->parent()->indexOfChild(row);
        row = row->parent();
    }
    task = indexOfTopLevelItem(row);
    return task >= 0;
}

KxTaskState* BatchTree::selectedTask() const
{
    int t, s;
    if (!selectedIndexes(t, s) || t >= m_list.size())
        return nullptr;
    // Points into m_list itself, so the caller edits the tree's own task. Fetch it again after the
    // list has changed rather than keeping it.
    return &const_cast<KxBatchList&>(m_list).at(t);
}

int BatchTree::enabledTaskCount() const
{
    int n = 0;
    // A partially checked task counts too, as at least part of it is switched on.
    for (int t = 0; t < topLevelItemCount(); ++t)
        n += topLevelItem(t)->checkState(BatchColumnTask) != Qt::Unchecked ? 1 : 0;
    return n;
}

// Works on the current row and compares it with its siblings only, so a segment cannot leave its
// task. Of three siblings, index 0 can only go down, index 1 both ways and index 2 only up; a lone
// row cannot move.
void BatchTree::canMove(bool& up, bool& down) const
{
    up = down = false;
    QTreeWidgetItem* row = currentItem();
    if (!row)
        return;
    QTreeWidgetItem* parent = row->parent();
    const int index = parent ? parent->indexOfChild(row) : indexOfTopLevelItem(row);
    const int last = (parent ? parent->childCount() : topLevelItemCount()) - 1;
    up = index > 0;
    down = index >= 0 && index < last;
}

// ---- building rows --------------------------------------------------------------------------

BatchTaskItem* BatchTree::makeTaskRow(int t, int position)
{
    // The row keeps a pointer to the list element, so the task must be in m_list before its row is
    // made.
    auto* row = new BatchTaskItem(&m_list.at(t), font());
    insertTopLevelItem(position, row);
    row->initFrom();
    // The expanded state belongs to the view, so setting it has an effect only after the row was
    // inserted.
    row->setExpanded(true);
    return row;
}

// Stops at the shorter of the two, because addTask() calls it while the list already has one task
// more than the tree has rows.
void BatchTree::relink()
{
    for (int t = 0; t < topLevelItemCount() && t < m_list.size(); ++t)
        taskRow(t)->setTask(&m_list.at(t));
}

void BatchTree::rebuild()
{
    const QSignalBlocker block(this);
    // clear() deletes the rows, and a context menu still open would otherwise apply its toggle to
    // a deleted one.
    m_menuRow = nullptr;
    clear();
    for (int t = 0; t < m_list.size(); ++t)
        makeTaskRow(t, t);
}

void BatchTree::resizeColumns()
{
    resizeColumnToContents(BatchColumnDescription);
    resizeColumnToContents(BatchColumnTask);
}

// ---- list changes ---------------------------------------------------------------------------

int BatchTree::addTask(const KxTaskState& task)
{
    const Any name = task.outputFilename();
    if (m_list.hasOutputFile(name, -1)) {
        KxPrompt::information(this, QStringLiteral("Cannot add job..."),
                              QStringLiteral("Cannot add batch job. There already exists a job with same output file name (%1).\n"
                                             "Please select different output file.")
                                  .arg(anyToQString(name)));
        return -1;
    }
    {
        const QSignalBlocker block(this);
        m_list.append(task);
        // The existing rows get their pointers renewed after the append; the new row takes its own
        // in makeTaskRow().
        relink();
        BatchTaskItem* row = makeTaskRow(m_list.size() - 1, topLevelItemCount());
        // An existing current row is kept, so adding jobs does not move the user's position.
        if (!currentItem())
            setCurrentItem(row);
        resizeColumns();
    }
    // Emitted outside the block above: the blocker silences all signals of this object, modified()
    // included.
    emit modified();
    return 0;
}

int BatchTree::addSegment(const AnyDict& segment)
{
    if (m_list.empty())
        return -1;
    int t, s;
    if (!selectedIndexes(t, s)) {
        t = m_list.size() - 1;
        // With two segments this gives 1: the new segment takes index 1 and the old last one moves
        // to 2. A task without segments gives -1, which appends.
        s = m_list.at(t).nrSegments() - 1;
    }
    // A value that is not a vector is read as an empty one. Empty streams are refused below, while
    // empty files are passed on to the task.
    auto vectorOf = [&](const char* key) {
        const Any& v = segment.get(key);
        return v.type() == Any::Vector ? v.asVector() : AnyVector();
    };
    const AnyVector streams = vectorOf("streams");
    const AnyVector files = vectorOf("files");
    if (streams.empty())
        return -1;
    KxTaskState& task = m_list.at(t);
    // The list is changed first; if the task refuses the segment, no row has been touched.
    if (task.addSegment(streams, files, s) != 0)
        return -1;
    {
        const QSignalBlocker block(this);
        BatchTaskItem* row = taskRow(t);
        // For -1 the count already includes the new segment: two segments have become three, so
        // its row goes to position 2.
        const int position = s == -1 ? task.nrSegments() - 1 : s;
        auto* seg = new BatchSourceItem(&task, font());
        row->insertChild(position, seg);
        // The rows after the new one show segments one place further on.
        for (int j = position; j < row->childCount(); ++j)
            row->segmentRow(j)->initFrom(j);
        row->syncFromChildren();
    }
    emit modified();
    resizeColumns();
    return 0;
}

void BatchTree::setBatchList(KxBatchList& list)
{
    // After the swap the old rows still point at tasks now held by the caller's list, so rebuild()
    // must follow before any row is used.
    m_list.swap(list);
    rebuild();
    resizeColumns();
    emit modified();
    // Sent by hand, because rebuild() drops the selection while signals are blocked.
    emit taskSelected(false);
}

void BatchTree::clearAll()
{
    m_list.clear();
    rebuild();
    emit modified();
}

void BatchTree::deleteSelected()
{
    int t, s;
    if (!selectedIndexes(t, s))
        return;
    {
        const QSignalBlocker block(this);
        BatchTaskItem* row = taskRow(t);
        // The row the menu was opened on may be the one deleted here, or a child of it.
        m_menuRow = nullptr;
        // Removing the only segment takes the whole task along, so no task row is left without
        // children.
        if (s == -1 || row->childCount() == 1) {
            delete row;
            m_list.remove(t);
            // The later rows have moved up one place: after removing task 1 of three, the former
            // row 2 is row 1 and must point at element 1.
            relink();
        } else {
            // Deleting an item also detaches it from its parent, so syncFromChildren() sees only
            // the remaining segments.
            delete row->segmentRow(s);
            m_list.removeSegment(t, s);
            row->syncFromChildren();
        }
    }
    emit modified();
}

void BatchTree::taskUpdated(int task, int segment)
{
    if (task < 0 || task >= m_list.size() || !taskRow(task))
        return;
    const QSignalBlocker block(this);
    BatchTaskItem* row = taskRow(task);
    // The user's open or closed state is saved here and put back after the row has been filled
    // anew.
    const bool expanded = row->isExpanded();
    row->setTask(&m_list.at(task));
    row->initFrom();
    row->setExpanded(expanded);
    QTreeWidgetItem* current = row;
    // A segment index without a row falls back to the task row.
    if (segment != -1 && row->segmentRow(segment))
        current = row->segmentRow(segment);
    setCurrentItem(current);
}

// ---- check boxes ----------------------------------------------------------------------------

void BatchTree::onItemChanged(QTreeWidgetItem* item, int column)
{
    // itemChanged also reports text and icon changes, so other columns are ignored. The click has
    // already changed the box, hence -1: read the state from the row.
    if (column == BatchColumnTask)
        applyCheck(item, -1);
}

// Despite the name, `on` is the state of the "Enabled" entry: true switches the row on.
void BatchTree::menuDisableToggled(bool on)
{
    if (m_menuRow)
        applyCheck(m_menuRow, on ? Qt::Checked : Qt::Unchecked);
}

// A negative state is free to mean "use the row's own", since Qt::Unchecked is 0,
// Qt::PartiallyChecked 1 and Qt::Checked 2. Anything but Unchecked counts as enabled.
void BatchTree::applyCheck(QTreeWidgetItem* row, int state)
{
    if (!row)
        return;
    {
        const QSignalBlocker block(this);
        bool enabled;
        if (state >= 0) {
            row->setCheckState(BatchColumnTask, static_cast<Qt::CheckState>(state));
            enabled = state != Qt::Unchecked;
        } else {
            enabled = row->checkState(BatchColumnTask) != Qt::Unchecked;
        }
        if (row->type() == BatchTreeItem::TaskType) {
            const int t = indexOfTopLevelItem(row);
            m_list.setTaskEnabled(t, enabled);
            auto* task = static_cast<BatchTaskItem*>(row);
            // A task's state is passed down to its segments, whereas a segment's change goes up:
            // the task row then works out its box from its children.
            task->applyToChildren(enabled);
            // A task switched on shows whether all its segments came back.
            task->syncFromChildren();
        } else {
            auto* task = static_cast<BatchTaskItem*>(row->parent());
            m_list.setSegmentEnabled(indexOfTopLevelItem(task), task->indexOfChild(row), enabled);
            task->syncFromChildren();
        }
    }
    emit modified();
}

// ---- moving ---------------------------------------------------------------------------------

void BatchTree::moveSelectedUp() { moveSelected(-1); }
void BatchTree::moveSelectedDown() { moveSelected(+1); }

// canMove() judges the current row and selectedIndexes() finds the selected one; both must agree
// to a move before anything changes. This also keeps s + delta within the task for _moveSubtask().
void BatchTree::moveSelected(int delta)
{
    bool up, down;
    canMove(up, down);
    int t, s;
    if (!(delta < 0 ? up : down) || !selectedIndexes(t, s))
        return;
    if (s == -1)
        _moveTask(t, delta);
    else
        _moveSubtask(t, s, delta);
    emit modified();
}

void BatchTree::_moveTask(int t, int delta)
{
    if (t < 0 || t >= m_list.size() || t + delta < 0 || t + delta >= m_list.size())
        return;
    // The list moves first, so a refusal leaves the rows as they are.
    if (!m_list.moveTask(t, delta))
        return;
    const QSignalBlocker block(this);
    QTreeWidgetItem* row = takeTopLevelItem(t);
    const bool expanded = row->isExpanded();
    insertTopLevelItem(t + delta, row);
    row->setExpanded(expanded);
    // Moving task 2 up puts its row at position 1; both rows that changed places need the pointer
    // for their new position.
    relink();
    setCurrentItem(row);
}

void BatchTree::_moveSubtask(int t, int s, int delta)
{
    BatchTaskItem* task = taskRow(t);
    if (!task || t >= m_list.size())
        return;
    // Nonzero means nothing to mirror, so the rows stay in their order.
    if (m_list.at(t).swapSegments(s, s + delta) != 0) {
        kxAssertFail(__FILE__ "(" KX_STR(__LINE__) ")", "BatchTree._moveSubtask: swapSegments failed");
        return;
    }
    const QSignalBlocker block(this);
    QTreeWidgetItem* row = task->takeChild(s);
    // Taking the row out closes the gap, so the target index fits both directions: with A, B, C
    // and s = 0, delta = 1, taking A leaves B, C and inserting at 1 gives B, A, C.
    task->insertChild(s + delta, row);
    setCurrentItem(row);
}

// ---- selection and menu -----------------------------------------------------------------------

void BatchTree::onSelectionChanged() { emit taskSelected(!selectedItems().isEmpty()); }

// Opening or closing a row changes which texts are visible, and the column widths follow them.
void BatchTree::onItemExpanded(QTreeWidgetItem*) { resizeColumns(); }
void BatchTree::onItemCollapsed(QTreeWidgetItem*) { resizeColumns(); }
// A double click keeps the tree's own handling (a row opens or closes); nothing is added.
void BatchTree::onItemDoubleClicked(QTreeWidgetItem*, int) {}

void BatchTree::contextMenuEvent(QContextMenuEvent* event)
{
    QTreeWidgetItem* row = itemAt(event->pos());
    if (!m_editable || !row || columnAt(event->pos().x()) == BatchColumnProcess)
        return;
    // popup() returns before the user chooses, so the row has to be remembered for
    // menuDisableToggled().
    m_menuRow = row;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(ui->actionCopyToGui);
    if (row->type() == BatchTreeItem::TaskType)
        menu->addAction(ui->actionAddSource);
    menu->addSeparator();
    QAction* enabled = menu->addAction(QStringLiteral("Enabled"));
    enabled->setCheckable(true);
    // Set before the connect below; otherwise merely opening the menu on an enabled row would emit
    // toggled() and apply the check.
    enabled->setChecked(row->checkState(BatchColumnTask) != Qt::Unchecked);
    connect(enabled, &QAction::toggled, this, &BatchTree::menuDisableToggled);
    menu->addSeparator();
    menu->addAction(ui->actionDeleteJob);
    menu->popup(event->globalPos());
}

// ---- dragging -------------------------------------------------------------------------------

void BatchTree::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    bool take = false;
    // A decoder drag counts only if a file can be read from it. Other input tree formats are
    // refused even when they carry URLs, and URLs alone are enough for a drag from elsewhere.
    if (isEnabled() && data) {
        if (data->hasFormat(QString::fromLatin1(kxMimeDecoder)))
            take = readInputTreeDrag(event).file != nullptr;
        else if (!hasInputTreeFormat(data))
            take = data->hasUrls();
    }
    if (!take) {
        event->ignore();
        return;
    }
    QTreeWidget::dragEnterEvent(event);
}

void BatchTree::dragMoveEvent(QDragMoveEvent* event) { QTreeWidget::dragMoveEvent(event); }

void BatchTree::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

// Not passed to the base class, whose drop handling could insert rows that m_list knows nothing
// about.
void BatchTree::dropEvent(QDropEvent* event) { event->ignore(); }

void BatchTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (selectionModel() && selectionModel()->isSelected(index)) {
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        // Fills from the left edge across the whole viewport, so the indentation is highlighted as
        // well. It has to come before the base class, which draws the row's contents on top.
        painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()),
                          palette().brush(group, QPalette::Highlight));
    }
    QTreeWidget::drawRow(painter, option, index);
}

// ---- run display ----------------------------------------------------------------------------

void BatchTree::setEditable(bool editable)
{
    const QSignalBlocker block(this);
    m_editable = editable;
    setPalette(editable ? m_editablePalette : m_readOnlyPalette);
    // For a run, the selection is removed, unchecked rows are greyed out and the boxes can no
    // longer be clicked, though they keep their state. Going back to editable enables the
    // unchecked rows again.
    auto apply = [editable](QTreeWidgetItem* row) {
        row->setSelected(false);
        if (row->checkState(BatchColumnTask) == Qt::Unchecked)
            row->setDisabled(!editable);
        // Read after setDisabled(), so that writing the flags back keeps the enabled bit just set.
        Qt::ItemFlags f = row->flags();
        row->setFlags(editable ? f | Qt::ItemIsUserCheckable : f & ~Qt::ItemIsUserCheckable);
    };
    for (int t = 0; t < topLevelItemCount(); ++t) {
        QTreeWidgetItem* row = topLevelItem(t);
        apply(row);
        for (int s = 0; s < row->childCount(); ++s)
            apply(row->child(s));
    }
}

void BatchTree::clearIcons()
{
    const QSignalBlocker block(this);
    for (int t = 0; t < topLevelItemCount(); ++t) {
        BatchTaskItem* row = taskRow(t);
        row->setStatus(BatchStatusNone);
        for (int s = 0; s < row->childCount(); ++s)
            row->segmentRow(s)->setStatus(BatchStatusNone);
    }
}

void BatchTree::markTaskRunning(int task)
{
    BatchTaskItem* row = taskRow(task);
    if (task == -1 || !row)
        return;
    const QSignalBlocker block(this);
    row->setStatus(BatchStatusRunning);
    // Opened so that the progress of the segments can be seen.
    row->setExpanded(true);
}

void BatchTree::markSource(int task, int segment, int code)
{
    // Unlike doneSource(), which silently skips a missing row, a bad task index is reported here.
    // A bad segment index still passes through and is ignored.
    if (!taskRow(task)) {
        kxAssertFail(__FILE__ "(" KX_STR(__LINE__) ")", "BatchTree.markSource: invalid task index");
        return;
    }
    doneSource(task, segment, code);
}

void BatchTree::doneTarget(int task, int code)
{
    if (BatchTaskItem* row = taskRow(task)) {
        const QSignalBlocker block(this);
        row->setStatus(code);
    }
}

void BatchTree::doneSource(int task, int segment, int code)
{
    if (BatchTreeItem* row = segmentRow(task, segment)) {
        const QSignalBlocker block(this);
        row->setStatus(code);
    }
}

void BatchTree::setProgress(int task, int segment, double percent)
{
    BatchTreeItem* row = segmentRow(task, segment);
    if (!row)
        return;
    const QSignalBlocker block(this);
    // The status icon makes way for the number, as both use the same cell.
    row->setIcon(BatchColumnProcess, QIcon());
    row->setText(BatchColumnProcess, percent == -1 ? QString() : QString::number(percent, 'f', 1) + QLatin1Char('%'));
}

#include "moc_batchtree.cpp"
