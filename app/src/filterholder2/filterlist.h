#pragma once
// The list of active filters of a filter chain holder, and the entries of its "Add filter"
// menu.
//
// Each row of FilterList is one listed panel: text displayName(), the panel under
// Qt::UserRole. Rows are in chain order: the pinned panels (flip, crop, deinterlace)
// first, then the others by their engine "_position". The list never enables dragging;
// its drag handlers only refuse a pinned row as a target. GUI thread only.

#include <QAction>
#include <QListWidget>

class FilterWidget;

// Whether a panel keeps a fixed place at the top of the chain ("flipper", "cropper",
// "deinterlace").
bool kxIsPinnedFilter(FilterWidget* panel);
// The panel of a row (null for a null row).
FilterWidget* kxPanelOf(const QListWidgetItem* item);
// The "_position" of a panel's engine filter when it is an int32, else `otherwise`.
int kxFilterPosition(FilterWidget* panel, int otherwise);

class FilterList : public QListWidget {
    Q_OBJECT

public:
    explicit FilterList(QWidget* parent = nullptr);

signals:
    void filtersMoved();

public slots:
    // Renumbers the unpinned rows' "_position" 1, 2, 3 ... from the top; emits
    // filtersMoved when the old positions were not rising.
    void fixupFilterPositions();

protected:
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    Qt::DropActions supportedDropActions() const override { return QListWidget::supportedDropActions(); }

private:
    bool overPinnedRow(const QPoint& pos) const;
};

// A menu entry that adds its panel: triggering it emits activated with the panel's
// filterName().
class FilterAction : public QAction {
    Q_OBJECT

public:
    FilterAction(FilterWidget* panel, QObject* parent);
    FilterWidget* panel() const { return _panel; }

signals:
    void activated(const char* filterName);

public slots:
    void _onTriggered();

private:
    FilterWidget* _panel;
};
