#pragma once
// A small filter panel for the frame view while the filter chain editors are not part of
// the build: it owns the engine codec of one filter and reports edits made on that codec.
// The editors' own FilterWidget takes this class's place when they are built.

#include <QWidget>

#include <memory>
#include <string>

#include "kxplugcore/codec.h"

class FilterWidget : public QWidget {
    Q_OBJECT

public:
    // Creates the codec of module `filterName` (init'ed); `hidden` filters are only
    // reported with the hidden ones.
    explicit FilterWidget(const char* filterName, bool hidden = false, QWidget* parent = nullptr);
    ~FilterWidget() override;

    const std::string& filterName() const { return m_name; }
    bool isHidden() const { return m_hidden; }

    virtual bool isFilterOn() const;
    virtual void setFilterOn(bool on);
    // The engine filter codec owned by the panel (null when the module does not exist).
    virtual KxCodec* codec() { return m_codec.get(); }
    // The panel takes its codec's parameters as a user edit and reports the change.
    virtual void codecChanged();

    int codecChangedCount() const { return m_changes; }

signals:
    void filterChanged(FilterWidget* filter);

private:
    std::string m_name;
    bool m_hidden;
    std::unique_ptr<KxCodec> m_codec;
    int m_changes = 0;
};
