#pragma once
// The base of every filter panel of the filter chain editors.
//
// A panel shows one filter of an input stream's filter chain. Most panels own one engine
// filter, made by module name, whose parameters are the filter's settings: the panel
// mirrors them in its widgets and writes each user change straight into the filter. The
// filter chain holder creates the panels, binds them to the stream being edited, switches
// them on and off, collects their states and answers their three signals; the preview
// reaches some panels' filters through codec() and tells the panel afterwards through
// codecChanged().
//
// The filter state that store() writes and restore() reads is one dictionary: "name" (the
// filter's name, equal to filterName()), "_on" (int32 0/1), for custom engine filters
// "_position" and "_front", and the filter's parameters under their engine names. A panel
// whose store() writes no "name" has no state and is left out of a FiltersState.
//
// The dictionary of filterParamsChanged holds the parameters that just changed (engine
// names, the kinds written into the filter) and "_filterName_", the engine filter's name;
// a receiver finds its own copy of the filter by that name and sets the other entries.
//
// Owns nothing itself; GUI thread only.

#include <QWidget>

#include "kxplugcore/any.h"

class InputStream;
class KxCodec;
class KxDecodePipe;

class FilterWidget : public QWidget {
    Q_OBJECT

public:
    // Only subclasses are made: unbound (null pipe and stream, stream index -1).
    explicit FilterWidget(QWidget* parent = nullptr);
    ~FilterWidget() override;

    // The text of the panel's row in the holder's list and of its menu entry.
    virtual QString displayName();
    // Whether the filter takes part in the chain.
    virtual bool isFilterOn();
    // Fills an empty dictionary with the filter state (see above).
    virtual void store(AnyDict& state);
    // Applies one state dictionary and shows the new values; the signal that follows is
    // the panel's own.
    virtual void restore(const AnyDict& state);
    // The engine filter (null for panels without one).
    virtual KxCodec* codec();
    // The panel's key: the engine filter's name ("N/A" for a panel whose filter could
    // not be made).
    virtual const char* filterName() = 0;
    // Where the state goes in a FiltersState: true under its "name", false into
    // "customFilters".
    virtual bool isBuiltin();
    // Opens the panel's own configuration dialog, if it has one.
    virtual void configure();
    // Binds the panel to a stream (never null): keeps it, its file's decode pipe and its
    // number within its type. Sends no signal and changes no engine parameter.
    virtual void setInputStream(InputStream* stream);

    KxDecodePipe* decodePipe() const { return _decodePipe; }
    int streamIndex() const { return _streamIndex; }
    InputStream* boundStream() const { return _boundStream; }

signals:
    // The panel was switched on or off through setFilterOn.
    void filterOn(FilterWidget* panel, bool on);
    // The filter's settings changed so that the chain must be built again.
    void filterChanged(FilterWidget* panel);
    // Live parameters changed that a running preview applies to its own copy of the
    // filter (see above for the dictionary).
    void filterParamsChanged(FilterWidget* panel, const AnyDict& params);

public slots:
    // Switches the filter on or off; which signal follows is the panel's own.
    virtual void setFilterOn(bool on);
    // Someone else set parameters of the engine filter directly: show the new values.
    virtual void codecChanged();

protected:
    KxDecodePipe* _decodePipe = nullptr;
    int _streamIndex = -1;
    InputStream* _boundStream = nullptr;
};

// The name a panel reports for its filter: the codec's engine name, "N/A" without one.
const char* kxFilterNameOf(KxCodec* codec);
