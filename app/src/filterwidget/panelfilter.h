#pragma once
// The engine filter that a filter panel owns: made by module name through the engine
// registry, initialised and switched off ("_on" = int32 0) at once, deleted with the
// panel. When the engine cannot make the module the panel keeps no filter: every write is
// skipped, every read is an invalid Any, store() writes nothing (so the holder leaves the
// panel out of a FiltersState), the filter counts as off, its name is "N/A", and the
// panel it was made for is disabled. GUI thread only.

#include <memory>

#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"

class QWidget;

class PanelFilter {
public:
    // `panel` is disabled when the module cannot be made.
    PanelFilter(const char* module, QWidget* panel);
    ~PanelFilter();
    PanelFilter(const PanelFilter&) = delete;
    PanelFilter& operator=(const PanelFilter&) = delete;

    KxCodec* get() const { return m_codec.get(); }
    explicit operator bool() const { return m_codec != nullptr; }
    // The engine name of the filter, "N/A" without one.
    const char* name() const;
    // The filter's "_on" as a truth value (false without a filter).
    bool isOn() const;
    // Sets "_on" to int32 1 or 0.
    void setOn(bool on);
    // setParam on the filter: its result, or -1 without a filter.
    int set(const char* name, const Any& value);
    // getParam of the filter; invalid without one.
    Any get(const char* name) const;
    // KxCodec::store / restore; without a filter nothing is written and restore gives -1.
    void store(AnyDict& state) const;
    int restore(const AnyDict& state);

private:
    std::unique_ptr<KxCodec> m_codec;
};
