#include "filterholder2.h"

#include <QDebug>

#include <cstring>

FilterHolder::FilterHolder(QWidget* parent)
    : QWidget(parent)
{
}

FilterHolder::~FilterHolder()
{
    qDeleteAll(_hiddenFilters);
    qDeleteAll(_menuFilters);
    _hiddenFilters.clear();
    _menuFilters.clear();
}

void FilterHolder::appendPanel(FilterWidget* panel, bool hidden)
{
    if (!panel)
        return;
    (hidden ? _hiddenFilters : _menuFilters).append(panel);
}

void FilterHolder::getState(FiltersState& state, bool withHidden)
{
    AnyVector custom;
    auto collect = [&](FilterWidget* panel) {
        AnyDict panelState;
        panel->store(panelState);
        const Any& name = panelState.get("name");
        if (!name.isValid()) {
            qDebug() << "Filter does not have state" << panel->displayName();
            return;
        }
        if (panel->isBuiltin())
            state.set(name.asString(), Any(panelState));
        else
            custom.push_back(Any(panelState));
    };
    if (withHidden)
        for (FilterWidget* panel : _hiddenFilters)
            collect(panel);
    for (FilterWidget* panel : _menuFilters)
        collect(panel);
    state.set("customFilters", Any(custom));
}

FilterWidget* FilterHolder::findFilter(const char* name) const
{
    if (!name)
        return nullptr;
    for (const QList<FilterWidget*>* list : {&_hiddenFilters, &_menuFilters})
        for (FilterWidget* panel : *list)
            if (std::strcmp(panel->filterName(), name) == 0)
                return panel;
    return nullptr;
}
