#pragma once
// A filter panel that owns one engine filter (see panelfilter.h): made by module name and
// switched off with the panel, deleted with it. The filter answers isFilterOn ("_on"),
// store (the filter's own store), codec and filterName for the panel. The defaults of
// restore and setFilterOn are what most panels do: restore applies the state, refreshes
// the widgets (readParams) and emits filterChanged; setFilterOn writes "_on" and emits
// filterChanged, also when nothing changed. GUI thread only.

#include "filterwidget.h"
#include "panelfilter.h"

class EngineFilterWidget : public FilterWidget {
    Q_OBJECT

public:
    ~EngineFilterWidget() override;

    bool isFilterOn() override { return _codec.isOn(); }
    void store(AnyDict& state) override { _codec.store(state); }
    void restore(const AnyDict& state) override;
    KxCodec* codec() override { return _codec.get(); }
    const char* filterName() override { return _codec.name(); }

public slots:
    void setFilterOn(bool on) override;

protected:
    EngineFilterWidget(const char* module, QWidget* parent);
    // Shows the filter's values in the widgets; the base shows nothing.
    virtual void readParams() {}
    // A typed text as a base-10 integer; 0 when it is no number (an empty edit, say).
    static int numberOf(const QString& text);

    PanelFilter _codec;
};
