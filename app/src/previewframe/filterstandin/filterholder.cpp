/*
 * Builds a stream's filter state from a chain of panels, each wrapping a codec from the registry,
 * and loads such a state back. getState and setFilterState exchange it by filter name; custom
 * filters have no panel and are just kept and passed along. The panels are children of the holder,
 * so Qt deletes them with it.
 */
#include "filterholder.h"

#include <cstring>

#include "kxplugcore/registry.h"

// The codec is created from m_name, which works because m_name is declared before m_codec. A null
// name becomes an empty string.
FilterWidget::FilterWidget(const char* filterName, bool hidden, QWidget* parent)
    : QWidget(parent)
    , m_name(filterName ? filterName : "")
    , m_hidden(hidden)
    , m_codec(kx_registry()->newCodec(m_name.c_str()))
{
    if (m_codec)
        m_codec->init();
}

FilterWidget::~FilterWidget() = default;

bool FilterWidget::isFilterOn() const
{
    return m_codec && m_codec->getParam("_on").asBool();
}

void FilterWidget::setFilterOn(bool on)
{
    if (m_codec)
        m_codec->setParam("_on", Any(on ? 1 : 0));
}

void FilterWidget::codecChanged()
{
    ++m_changes;
    emit filterChanged(this);
}

FilterHolder::FilterHolder(QWidget* parent)
    : QWidget(parent)
{
}

FilterHolder::~FilterHolder() = default;

FilterWidget* FilterHolder::addFilter(const char* filterName, bool hidden)
{
    auto* w = new FilterWidget(filterName, hidden, this);
    m_filters.append(w);
    return w;
}

void FilterHolder::getState(FiltersState& state, bool withHidden)
{
    state = FiltersState();
    for (FilterWidget* w : m_filters) {
        if ((w->isHidden() && !withHidden) || !w->codec())
            continue;
        AnyDict d;
        w->codec()->store(d);
        state.set(w->filterName(), Any(d));
    }
    for (const Any& c : m_custom)
        if (c.type() == Any::Dict)
            state.addCustomFilter(c.asDict());
}

void FilterHolder::setFilterState(const FiltersState& state)
{
    for (FilterWidget* w : m_filters) {
        const Any& v = state.get(w->filterName());
        if (w->codec() && v.type() == Any::Dict)
            w->codec()->restore(v.asDict());
    }
    // The custom list is replaced as a whole, so filters set earlier through setCustomFilters are
    // gone.
    m_custom = state.customFilters();
}

FilterWidget* FilterHolder::findFilter(const char* name)
{
    if (!name)
        return nullptr;
    for (bool hidden : {true, false})
        for (FilterWidget* w : m_filters)
            if (w->isHidden() == hidden && w->filterName() == name)
                return w;
    return nullptr;
}
