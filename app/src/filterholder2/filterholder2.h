#pragma once
// The editor of one input stream's filter chain.
//
// The holder creates every filter panel of its stream type once (createVideoFilters or
// createAudioFilters) and keeps them for its whole life, in two lists: the hidden panels,
// never listed or shown (video: the start/stop panel and the "subtitle" filter), and the
// panels offered in its "Add filter" menu, in creation order. It owns them all: they are
// deleted with the holder; a listed panel sits in the panel frame while it is listed.
//
// The list shows the chain of the bound stream: the pinned panels flip, crop and
// deinterlace first, the others by their "_position". Binding (setInputStream) restores
// the panels from the stream's FiltersState; every user change is written back into the
// stream (getState with hidden panels) and announced on EventMapper, unless the holder
// is quiet (setQuiet, which callers raise around setInputStream and setFilterState).
//
// getState collects the panels' states into a FiltersState: a builtin panel's state under
// its "name", any other appended to "customFilters", a panel without state left out.
// findFilter finds a panel by its filterName(), hidden panels first.
//
// The preset row under the frame offers the named chains of the per-user preset file of
// the holder's type (video or audio, .kfs); see filterpresets.cpp. GUI thread only.

#include <QList>
#include <QWidget>

#include <memory>

#include "filterwidget/filterwidget.h"
#include "kxplugcore/filters.h"
#include "ui_filterholder2.h"

class FilterAction;
class FilterList;
class QListWidgetItem;
class QMenu;
class QVBoxLayout;

class FilterHolder : public QWidget {
    Q_OBJECT

public:
    explicit FilterHolder(QWidget* parent = nullptr);
    // Deletes every hidden and every menu panel.
    ~FilterHolder() override;

    // Fill the holder with its panels (once): video or audio.
    void createVideoFilters();
    void createAudioFilters();

    // Binds the holder and its panels to `stream` and shows the stream's chain.
    void setInputStream(InputStream* stream);
    InputStream* inputStream() const { return _inputStream; }

    // While quiet, panel changes are neither stored into the stream nor announced.
    // Returns the earlier value.
    bool setQuiet(bool quiet);
    bool isQuiet() const { return _quiet; }

    // Every panel's state, on or off, into `state` (hidden panels first when withHidden,
    // then the menu panels in menu order); "customFilters" becomes the vector of the
    // non-builtin panels' states, always present.
    virtual void getState(FiltersState& state, bool withHidden);
    // Shows the chain of `state`: every panel it names is restored, those that are on
    // are listed; the others stay off. Announces the change unless quiet; stores nothing.
    virtual void setFilterState(const FiltersState& state);
    // 1 video, 2 audio.
    virtual int type() { return KX_STREAM_VIDEO; }

    // The panel whose filterName() equals `name` exactly: hidden panels first, then the
    // menu panels; null when none does.
    FilterWidget* findFilter(const char* name) const;
    // Makes current the first listed panel whose engine filter is named `codecName` and,
    // unless restoring, opens its configuration.
    void selectFilter(const char* codecName);

    const QList<FilterWidget*>& hiddenFilters() const { return _hiddenFilters; }
    const QList<FilterWidget*>& menuFilters() const { return _menuFilters; }
    const QList<FilterAction*>& filterActions() const { return _filterActions; }
    // The listed panels, top to bottom.
    QList<FilterWidget*> listedFilters() const;

    // The preset row.
    void reloadPresets();
    void showCustomPreset();
    void selectMatchingPreset();

    const Ui::FilterHolder2Class& form() const { return *ui; }
    QMenu* addFilterMenu() const { return _addFilterMenu; }

public slots:
    void onActivateFilter(const char* name);
    void _onMoveUp();
    void _onMoveDown();
    void _filterOn(FilterWidget* panel, bool on);
    void _filterChanged(FilterWidget* panel);
    void _filterParamsChanged(FilterWidget* panel, const AnyDict& params);
    void _filterSelected(QListWidgetItem* current, QListWidgetItem* previous);
    void _startStopChanged(int start, int stop);
    void _startStopOn(bool on);
    void _onRemove();
    void _onClear();
    void onNewPreset();
    void onDeletePreset();
    void onPresetActivated();
    void onPresetIndexChanged(int index);

protected:
    // Takes the panel over and appends it to the hidden or the menu panels.
    void appendPanel(FilterWidget* panel, bool hidden);
    // A menu panel: its signals to the holder, its entry in the "Add filter" menu.
    void addFilter(FilterWidget* panel);
    // A panel for an engine filter module without a panel of its own; added only when the
    // engine knows the module.
    void addCustomFilter(const char* module, bool front, int position, int audio);
    // The panel of an engine filter module without a panel of its own (not yet added).
    static FilterWidget* newCustomPanel(const char* module, bool front, int position, int audio);

    QList<FilterWidget*> _hiddenFilters;
    QList<FilterWidget*> _menuFilters;

private:
    // Lists a panel: into the frame, switched on, its row at its place in the chain.
    void activateFilter(FilterWidget* panel);
    void deactivateFilter(const char* name);
    void clearFilters(bool storeState);
    void updateMenu();
    void updateMoveButtons();
    bool canMoveUp(int row) const;
    bool canMoveDown(int row) const;
    void moveRow(int from, int to);
    // A new menu panel starts from its defaults: crop "reset", the others the project's
    // default chain.
    void resetPanel(FilterWidget* panel);
    int rowForPanel(FilterWidget* panel) const;
    // The modules of an engine filter type that come from plug-ins.
    static QList<QByteArray> pluginFilterModules(int moduleType);

    // The shared rules of the panels' on and change signals: false while populating,
    // restoring or quiet, and (reporting `position`) while unbound; a change of any panel
    // but the start/stop panel shows "<custom>" unless a preset is being applied.
    bool takePanelChange(FilterWidget* panel, const char* position, const char* message);
    // Bound stream: the state with hidden panels into it.
    void storeState();
    void announceFilters();
    // The stream's in/out points from the start/stop panel (out point exclusive).
    void setInOutFromStartStop(FilterWidget* panel, bool switchTrimming);
    void bindStartStop();

    // Presets (filterpresets.cpp).
    QString currentPresetName() const;
    const AnyDict* findPreset(const std::string& name) const;
    void appendPreset(const std::string& name, const AnyDict& state);
    void putPreset(const std::string& name, const AnyDict& state);
    void removePreset(const std::string& name);
    void loadPresets();
    void savePresets();
    // Moves an existing preset file that loadPresets could not read whole out of the way
    // (to freeAsideName) and says so in the user log; false when it stays where it is.
    bool keepUnreadPresetFile(const QString& path);
    QString presetFile();
    const char* presetRootTag();

    std::unique_ptr<Ui::FilterHolder2Class> ui;
    QVBoxLayout* _panelLayout = nullptr;
    bool _populating = false;
    bool _restoring = false;
    bool _quiet = false;
    bool _applyingPreset = false;
    InputStream* _inputStream = nullptr;
    QList<FilterAction*> _filterActions;
    QMenu* _addFilterMenu = nullptr;
    AnyVector _presets;
    // The preset file exists but was not read whole: it is kept aside before the first save.
    bool _presetFileUnread = false;
};

// The audio filter chain: the same holder, filled by createAudioFilters.
class AudioFilterHolder : public FilterHolder {
    Q_OBJECT

public:
    explicit AudioFilterHolder(QWidget* parent = nullptr);
    int type() override { return KX_STREAM_AUDIO; }
};
