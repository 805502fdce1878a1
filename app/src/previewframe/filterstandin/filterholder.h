#pragma once
// A small filter-chain holder for the frame view while the filter chain editors are not
// part of the build: a list of filter panels whose codecs make up the stream's filter
// state. The editors' own FilterHolder takes this class's place when they are built.

#include <QList>
#include <QWidget>

#include "filterwidget.h"
#include "kxplugcore/filters.h"

class FilterHolder : public QWidget {
    Q_OBJECT

public:
    explicit FilterHolder(QWidget* parent = nullptr);
    ~FilterHolder() override;

    // Adds a panel for module `filterName` (owned by the holder) and returns it.
    FilterWidget* addFilter(const char* filterName, bool hidden = false);

    // The state of every panel under its filter name (stored by the codec), then the
    // custom filters given by setCustomFilters; hidden panels only with withHidden.
    virtual void getState(FiltersState& state, bool withHidden);
    // Restores every panel whose name the state holds; other entries are ignored.
    virtual void setFilterState(const FiltersState& state);
    // The panel with that filter name, hidden ones first; null when none.
    virtual FilterWidget* findFilter(const char* name);

    void setCustomFilters(const AnyVector& filters) { m_custom = filters; }

private:
    QList<FilterWidget*> m_filters;
    AnyVector m_custom;
};
