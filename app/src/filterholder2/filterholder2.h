#pragma once
// The editor of one input stream's filter chain.
//
// The holder keeps every filter panel of its stream type for its whole life, in two
// lists: the hidden panels, never listed or shown, and the panels offered in its "Add
// filter" menu, in creation order. It owns them all: they are deleted with the holder.
//
// getState collects the panels' states into a FiltersState: a builtin panel's state under
// its "name", any other appended to "customFilters", a panel without state left out.
// findFilter finds a panel by its filterName(), hidden panels first. GUI thread only.

#include <QList>
#include <QWidget>

#include "filterwidget/filterwidget.h"
#include "kxplugcore/filters.h"

class FilterHolder : public QWidget {
    Q_OBJECT

public:
    explicit FilterHolder(QWidget* parent = nullptr);
    // Deletes every hidden and every menu panel.
    ~FilterHolder() override;

    // Every panel's state, on or off, into `state` (hidden panels first when withHidden,
    // then the menu panels in menu order); "customFilters" becomes the vector of the
    // non-builtin panels' states, always present.
    virtual void getState(FiltersState& state, bool withHidden);

    // The panel whose filterName() equals `name` exactly: hidden panels first, then the
    // menu panels; null when none does.
    FilterWidget* findFilter(const char* name) const;

    const QList<FilterWidget*>& hiddenFilters() const { return _hiddenFilters; }
    const QList<FilterWidget*>& menuFilters() const { return _menuFilters; }

protected:
    // Takes the panel over and appends it to the hidden or the menu panels.
    void appendPanel(FilterWidget* panel, bool hidden);

    QList<FilterWidget*> _hiddenFilters;
    QList<FilterWidget*> _menuFilters;
};
