/*
 * Keeps the engine's chain order in step with the rows: each row carries its panel as item data,
 * and the panel's filter carries the number. Renumbering skips pinned rows, and the drag handlers
 * use the same pinned test to refuse them as targets.
 */
#include "filterlist.h"

#include <QDragMoveEvent>
#include <QDropEvent>

#include <climits>
#include <cstring>

#include "filterwidget/filterwidget.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"

bool kxIsPinnedFilter(FilterWidget* panel)
{
    if (!panel)
        return false;
    const char* name = panel->filterName();
    for (const char* pinned : {"flipper", "cropper", "deinterlace"})
        if (std::strcmp(name, pinned) == 0)
            return true;
    return false;
}

FilterWidget* kxPanelOf(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).value<FilterWidget*>() : nullptr;
}

int kxFilterPosition(FilterWidget* panel, int otherwise)
{
    KxCodec* codec = panel ? panel->codec() : nullptr;
    if (!codec)
        return otherwise;
    const Any p = codec->getParam("_position");
    // A parameter that is unset or of another type gives the fallback too.
    return p.type() == Any::Int32 ? p.asInt() : otherwise;
}

FilterList::FilterList(QWidget* parent)
    : QListWidget(parent)
{
}

void FilterList::fixupFilterPositions()
{
    int n = 1;
    int previous = INT_MIN;
    bool moved = false;
    for (int row = 0; row < count(); ++row) {
        FilterWidget* panel = kxPanelOf(item(row));
        if (!panel || kxIsPinnedFilter(panel))
            continue;
        const int old = kxFilterPosition(panel, 0);
        // Equal numbers also count as moved: 2, 5, 5 becomes 1, 2, 3 and emits, while 2, 5, 9
        // becomes 1, 2, 3 silently.
        if (old <= previous)
            moved = true;
        previous = old;
        kx_dbg()->log(4, "Setting %s position to %d", panel->filterName(), n);
        // A panel without a codec still uses up a number.
        if (KxCodec* codec = panel->codec())
            codec->setParam("_position", Any(n));
        ++n;
    }
    if (moved)
        emit filtersMoved();
}

bool FilterList::overPinnedRow(const QPoint& pos) const
{
    // Empty space has no item and so is not pinned; QListWidget handles a drop there.
    return kxIsPinnedFilter(kxPanelOf(itemAt(pos)));
}

void FilterList::dragMoveEvent(QDragMoveEvent* event)
{
    if (overPinnedRow(event->position().toPoint())) {
        event->ignore();
        return;
    }
    QListWidget::dragMoveEvent(event);
}

void FilterList::dropEvent(QDropEvent* event)
{
    kx_dbg()->log(4, "drop nr items: %d", count());
    if (overPinnedRow(event->position().toPoint()))
        event->ignore();
    else
        QListWidget::dropEvent(event);
    kx_dbg()->log(4, "drop nr items: %d", count());
}

FilterAction::FilterAction(FilterWidget* panel, QObject* parent)
    : QAction(panel->displayName(), parent), _panel(panel)
{
    connect(this, &QAction::triggered, this, &FilterAction::_onTriggered);
}

void FilterAction::_onTriggered()
{
    // The name is read at trigger time, so the panel must outlive this action.
    emit activated(_panel->filterName());
}

#include "moc_filterlist.cpp"
