#pragma once
// The panel of an engine filter module the program has no panel of its own for: a video
// (module type 12) or audio (type 13) filter of a plug-in, and the named modules
// "subtitle" and "normalizer". It shows the module's description and a wrench button that
// opens the parameter dialog (see filterdialog.h); the hidden position group places the
// filter before or after the format conversion, at position 1 to 19.
//
// The panel owns its filter: made by module name (a module the engine does not know is
// reported as an assertion, and the panel then has no filter: name "N/A", no state, off),
// switched off at once, for a video filter put into preview mode ("_previewMode" 1), and
// placed by "_position" and "_front". A panel parameter the filter refuses is shown in
// the box "Invalid custom filter"; the panel goes on. Its state goes into the
// "customFilters" vector of a FiltersState. GUI thread only.

#include <memory>

#include "filterwidget.h"

namespace Ui {
class CustomFilterWidgetClass;
}

class CustomFilterWidget : public FilterWidget {
    Q_OBJECT

public:
    // `front`: before the format conversion; `position`: its place (1..19 are listed; any
    // other number is kept in the filter with no list entry selected); `audio` nonzero
    // for an audio filter.
    CustomFilterWidget(const char* module, bool front, int position, QWidget* parent, int audio);
    ~CustomFilterWidget() override;

    // The module's display name, or its description when the display name is just the
    // engine name.
    QString displayName() override;
    bool isFilterOn() override;
    void store(AnyDict& state) override;
    // Applies the state, shows the filter's place in the two lists and emits
    // filterChanged.
    void restore(const AnyDict& state) override;
    KxCodec* codec() override { return _codec.get(); }
    const char* filterName() override;
    bool isBuiltin() override { return false; }
    void configure() override { onConfigure(); }

    int audio() const { return _audio; }
    const Ui::CustomFilterWidgetClass& form() const { return *ui; }

public slots:
    // Runs the parameter dialog; filterChanged once when it ends with OK. A filter without
    // a usable parameter description gets "Can not configure filter" instead.
    void onConfigure();
    // Writes the chosen place into the filter; filterChanged when the filter is on.
    void onFilterPosition();
    // Writes "_on" and emits filterOn, unless the filter already is in that state.
    void setFilterOn(bool on) override;

private:
    // Sets one of the panel's own parameters; a refusal (an exception or a negative
    // result) shows the parameter error box and gives false.
    bool setPanelParam(const char* name, int value);
    // The box "Invalid custom filter": the filter's name (up to 512 characters) and the
    // reason (up to 1024).
    void showParamError(const QString& message);
    // Selects the list entries of a place without reacting to it.
    void showPlace(bool front, int position);

    std::unique_ptr<KxCodec> _codec;
    QString _module;
    bool _updating = true;
    int _audio = 0;
    std::unique_ptr<Ui::CustomFilterWidgetClass> ui;
};
