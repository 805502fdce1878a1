#pragma once
// The flip panel of the video filter chain: the engine "flipper" filter turns the picture
// upside down exactly while it is on; the panel has nothing to set but "_on".

#include "filterwidget/filterwidget.h"
#include "filterwidget/panelfilter.h"
#include "ui_flip.h"

class Flip : public FilterWidget {
    Q_OBJECT

public:
    explicit Flip(QWidget* parent = nullptr);
    ~Flip() override;

    QString displayName() override { return QStringLiteral("Flip Image"); }
    bool isFilterOn() override { return _codec.isOn(); }
    void store(AnyDict& state) override { _codec.store(state); }
    // The filter's own restore, then filterChanged.
    void restore(const AnyDict& state) override;
    KxCodec* codec() override { return _codec.get(); }
    const char* filterName() override { return _codec.name(); }

public slots:
    // "_on" = 1 or 0, then filterChanged (also when nothing changed).
    void setFilterOn(bool on) override;
    void onChange() { emit filterChanged(this); }

private:
    Ui::Flip ui;
    PanelFilter _codec;
};
