/*
 * Keeps three things in step: the filter panels, the list of those switched on, and the chain
 * stored in the bound stream. The panels are created up front by createVideoFilters or
 * createAudioFilters and live as long as the holder; switching a filter on or off only adds or
 * removes its row. setInputStream loads the stream's chain into the panels through setFilterState.
 * After that a panel's signal passes takePanelChange, storeState writes the chain back, and
 * announceFilters tells listeners. _populating, _restoring and _quiet mark changes made by code,
 * and are put back to their former values so that such sections can nest.
 */
#include "filterholder2.h"

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

#include <cstring>

#include "animlogoconfig.h"
#include "brightnessconfig.h"
#include "cropper/cropper.h"
#include "deinterlacer.h"
#include "dynamicswidget.h"
#include "filteraudiodelay.h"
#include "filterlist.h"
#include "filterlogo.h"
#include "filterwidget/customfilterwidget.h"
#include "filterwidget/volumeconfig.h"
#include "flip.h"
#include "halvexapp/eventmapper.h"
#include "icons/kxicons.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "project/project.h"
#include "kxprompt.h"
#include "qstartstop/qstartstop.h"
#include "timecodeconfig.h"

namespace {

// The engine's own plug-in carries this "filename".
const char kBuiltinPlugin[] = "builtin";
// Engine module types of the filters that plug-ins add.
const int kVideoFilterModules = 12;
const int kAudioFilterModules = 13;

// A null panel matches no name, so the result of a failed lookup can be passed in directly.
bool isNamed(FilterWidget* panel, const char* name)
{
    return panel && std::strcmp(panel->filterName(), name) == 0;
}

// Sets an int32 parameter of a panel's engine filter; a filter that refuses it is logged.
void setFilterParam(FilterWidget* panel, const char* name, int value)
{
    KxCodec* codec = panel->codec();
    if (!codec)
        return;
    // Caught here so that a refused _position does not stop onActivateFilter before it has put the
    // panel into the list.
    try {
        codec->setParam(name, Any(value));
    } catch (const KxParamException& e) {
        kx_dbg()->log(2, "FilterHolder: %s refuses %s: %s", panel->filterName(), name, e.what());
    }
}

} // namespace

FilterHolder::FilterHolder(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::FilterHolder2Class>())
{
    // The hub's signals carry these; queued and spied connections need them known.
    qRegisterMetaType<AnyDict>("AnyDict");
    qRegisterMetaType<InputStream*>("InputStream*");
    kxInitIcons();
    ui->setupUi(this);
    _addFilterMenu = new QMenu(this);
    ui->addFilter->setMenu(_addFilterMenu);
    _panelLayout = new QVBoxLayout;
    _panelLayout->setContentsMargins(4, 0, 0, 0);
    _panelLayout->setSpacing(0);
    ui->vboxLayout->addLayout(_panelLayout);
    // An editable combo can show text that is none of its entries; the read-only line edit keeps
    // the user from typing there.
    ui->presets->setEditable(true);
    ui->presets->lineEdit()->setReadOnly(true);

    connect(ui->filterList, &QListWidget::currentItemChanged, this, &FilterHolder::_filterSelected);
    connect(ui->remove, &QPushButton::clicked, this, &FilterHolder::_onRemove);
    connect(ui->clear, &QPushButton::clicked, this, &FilterHolder::_onClear);
    connect(ui->moveUp, &QPushButton::clicked, this, &FilterHolder::_onMoveUp);
    connect(ui->moveDown, &QPushButton::clicked, this, &FilterHolder::_onMoveDown);
    // Qt emits activated only when the user picks an entry, but currentIndexChanged also when code
    // changes the index, hence two slots.
    connect(ui->presets, qOverload<int>(&QComboBox::activated), this, &FilterHolder::onPresetActivated);
    connect(ui->presets, qOverload<int>(&QComboBox::currentIndexChanged), this, &FilterHolder::onPresetIndexChanged);
    connect(ui->createPreset, &QPushButton::clicked, this, &FilterHolder::onNewPreset);
    connect(ui->deletePreset, &QPushButton::clicked, this, &FilterHolder::onDeletePreset);
    for (QPushButton* b : {ui->remove, ui->clear, ui->moveUp, ui->moveDown})
        b->setEnabled(false);
}

FilterHolder::~FilterHolder()
{
    // The list and the combo are destroyed after this body: nothing of theirs may reach
    // the holder's slots any more, and no row may point at a deleted panel.
    ui->filterList->disconnect(this);
    ui->presets->disconnect(this);
    ui->filterList->clear();
    // A panel that has been activated also has a Qt parent, given by the layout. Deleting it here
    // removes it from that parent's children, so the base destructor does not delete it a second
    // time.
    qDeleteAll(_hiddenFilters);
    qDeleteAll(_menuFilters);
    _hiddenFilters.clear();
    _menuFilters.clear();
}

AudioFilterHolder::AudioFilterHolder(QWidget* parent)
    : FilterHolder(parent)
{
}

// Returns the former value for the caller to put back, so that a quiet section inside another does
// not end the outer one. Quiet stops announceFilters and the handling of panel signals, but a
// direct call of storeState still writes to the stream.
bool FilterHolder::setQuiet(bool quiet)
{
    const bool was = _quiet;
    _quiet = quiet;
    return was;
}

// ------------------------------------------------------------------ creating the panels

void FilterHolder::appendPanel(FilterWidget* panel, bool hidden)
{
    if (!panel)
        return;
    (hidden ? _hiddenFilters : _menuFilters).append(panel);
}

// Makes a panel available without switching it on: it gets a menu action, but no row until
// onActivateFilter or setFilterState activates it. The order of these calls is the order of the
// menu and of the stored custom filters.
void FilterHolder::addFilter(FilterWidget* panel)
{
    connect(panel, &FilterWidget::filterOn, this, &FilterHolder::_filterOn);
    connect(panel, &FilterWidget::filterChanged, this, &FilterHolder::_filterChanged);
    connect(panel, &FilterWidget::filterParamsChanged, this, &FilterHolder::_filterParamsChanged);
    auto* action = new FilterAction(panel, this);
    connect(action, &FilterAction::activated, this, &FilterHolder::onActivateFilter);
    _addFilterMenu->addAction(action);
    _filterActions.append(action);
    appendPanel(panel, false);
}

FilterWidget* FilterHolder::newCustomPanel(const char* module, bool front, int position, int audio)
{
    return new CustomFilterWidget(module, front, position, nullptr, audio);
}

// A module the registry does not know is skipped, so it gets neither a panel nor a menu entry.
void FilterHolder::addCustomFilter(const char* module, bool front, int position, int audio)
{
    if (kx_registry()->module(module))
        addFilter(newCustomPanel(module, front, position, audio));
}

// Lists the registered modules of a type whose plug-in is not the engine's own. The engine's own
// filters are added by name in createVideoFilters and createAudioFilters and would otherwise
// appear twice. A module without a plug-in is left out as well.
QList<QByteArray> FilterHolder::pluginFilterModules(int moduleType)
{
    QList<QByteArray> names;
    const AnyVector modules = kx_registry()->modules(moduleType);
    for (const Any& info : modules) {
        const std::string name = info.asDict().get("name").asString();
        KxModule* m = kx_registry()->module(name.c_str());
        KxPlugin* plugin = m ? m->plugin() : nullptr;
        if (plugin && plugin->getAttr("filename").asString() != kBuiltinPlugin)
            names.append(QByteArray::fromStdString(name));
    }
    return names;
}

void FilterHolder::createVideoFilters()
{
    // Signals raised while the panels are built are not edits: with this set, takePanelChange
    // drops them before it can assert that no stream is bound.
    const bool was = _populating;
    _populating = true;

    auto* startStop = new QStartStop;
    connect(startStop, &QStartStop::startStopOn, this, &FilterHolder::_startStopOn);
    connect(startStop, &QStartStop::startStopChanged, this, &FilterHolder::_startStopChanged);
    FilterWidget* subtitle = newCustomPanel("subtitle", false, 999, 0);
    // Hidden panels get no menu action and no row, yet findFilter finds them and storeState writes
    // them along with the chain.
    for (FilterWidget* hidden : {static_cast<FilterWidget*>(startStop), subtitle}) {
        connect(hidden, &FilterWidget::filterOn, this, &FilterHolder::_filterOn);
        connect(hidden, &FilterWidget::filterChanged, this, &FilterHolder::_filterChanged);
        appendPanel(hidden, true);
    }

    addFilter(new Flip);
    addFilter(new Cropper);
    addFilter(new Deinterlacer);
    _addFilterMenu->addSeparator();
    addFilter(new FilterLogo);
    addFilter(new TimecodeConfig);
    addFilter(new BrightnessConfig);
    addFilter(new AnimLogoConfig);
    int n = 1;
    for (const QByteArray& module : pluginFilterModules(kVideoFilterModules))
        addFilter(newCustomPanel(module.constData(), false, n++, 0));

    // The state of the freshly built panels becomes the project's default chain, but only if it
    // has none for video yet, so a later holder does not replace it. resetPanel takes its values
    // from there.
    if (Project* p = project(); p && !p->defaultFilters(1)) {
        FiltersState all;
        getState(all, true);
        p->setDefaultFilters(1, all);
        const AnyDict& sub = all.findFilter("subtitle");
        // findFilter reports a missing name by returning the AnyDict::null() object itself, so the
        // test compares addresses; an empty dictionary that is really stored would not match.
        if (&sub == &AnyDict::null()) {
            kxAssertFail("src\\filterholder2(338)", nullptr);
        } else {
            FiltersState subtitleChain;
            subtitleChain.set("subtitle", Any(sub));
            p->setDefaultFilters(4, subtitleChain);
        }
    }
    reloadPresets();
    _populating = was;
}

void FilterHolder::createAudioFilters()
{
    const bool was = _populating;
    _populating = true;
    addFilter(new VolumeConfig);
    addCustomFilter("normalizer", false, 1, 1);
    addFilter(new DynamicsWidget);
    addFilter(new FilterAudioDelay);
    // Starts at 2 because the normalizer panel above is given position 1.
    int n = 2;
    for (const QByteArray& module : pluginFilterModules(kAudioFilterModules))
        addFilter(newCustomPanel(module.constData(), false, n++, 1));
    if (Project* p = project()) {
        FiltersState all;
        getState(all, true);
        p->setDefaultFilters(2, all);
    }
    reloadPresets();
    _populating = was;
}

// ------------------------------------------------------------------ state

void FilterHolder::getState(FiltersState& state, bool withHidden)
{
    // Built-in panels are stored under their own names, the others together in this vector.
    // Filters that are switched off are included too. The vector follows the order in which the
    // panels were created, not the rows; rowForPanel rebuilds the row order from each filter's
    // position.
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

void FilterHolder::setFilterState(const FiltersState& applied)
{
    // A copy: the state may be the bound stream's own, which the panels' signals rewrite.
    const FiltersState state(applied);
    // Clearing is only a step towards the new chain: quiet keeps the empty list from being
    // announced, and passing false keeps it from overwriting the chain stored in the stream.
    const bool wasQuiet = setQuiet(true);
    clearFilters(false);
    _quiet = wasQuiet;
    const bool wasRestoring = _restoring;
    // From here on the panels' own signals are dropped, and the single announcement at the end
    // stands for them all. It also stops selectFilter from calling configure, which would open a
    // dialog for each restored filter that has one.
    _restoring = true;

    bool changed = false;
    auto apply = [&](const std::string& key, const AnyDict& panelState) {
        FilterWidget* panel = findFilter(key.c_str());
        if (!panel)
            return;
        KxTimer timer;
        panel->restore(panelState);
        changed = true;
        qDebug() << "setFilterState: " << key.c_str() << timer.seconds();
        // A hidden panel may well be on, but it must not get a row.
        if (panel->isFilterOn() && !_hiddenFilters.contains(panel))
            activateFilter(panel);
    };
    for (const auto& [key, value] : state) {
        // The trim panel is not filled from the chain: bindStartStop sets it from the stream's in
        // and out points.
        if (key == "startstop" || key == "customFilters" || value.type() != Any::Dict)
            continue;
        apply(key, value.asDict());
    }
    const Any& custom = state.get("customFilters");
    if (custom.type() == Any::Vector && custom.asVector().size() > 0) {
        for (const Any& element : custom.asVector()) {
            if (element.type() != Any::Dict || element.asDict().empty())
                continue;
            const Any& name = element.asDict().get("name");
            if (name.isText())
                apply(name.asString(), element.asDict());
        }
        selectMatchingPreset();
    }

    _restoring = wasRestoring;
    if (changed)
        announceFilters();
}

// Searches the panels whether they are on or off. Hidden ones come first, so they win if two
// panels share a name.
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

QList<FilterWidget*> FilterHolder::listedFilters() const
{
    QList<FilterWidget*> out;
    for (int row = 0; row < ui->filterList->count(); ++row)
        out.append(kxPanelOf(ui->filterList->item(row)));
    return out;
}

void FilterHolder::storeState()
{
    if (!_inputStream)
        return;
    FiltersState state;
    getState(state, true);
    _inputStream->setFilters(state);
}

void FilterHolder::announceFilters()
{
    if (_inputStream && !_quiet)
        emit eventMapper()->streamFiltersChanged(_inputStream, nullptr);
}

// ------------------------------------------------------------------ binding

void FilterHolder::setInputStream(InputStream* stream)
{
    _inputStream = stream;
    // A null stream only unbinds: the rows stay as they are, and storeState and announceFilters do
    // nothing until another stream is set.
    if (!stream)
        return;
    for (FilterWidget* panel : _menuFilters)
        panel->setInputStream(stream);
    for (FilterWidget* panel : _hiddenFilters)
        panel->setInputStream(stream);

    // Done ahead of setFilterState, so the cropper already knows the frame size when the chain is
    // restored into it. _restoring keeps its signals from being written back to the stream
    // meanwhile.
    if (stream->type() == KX_STREAM_VIDEO) {
        const bool wasRestoring = _restoring;
        _restoring = true;
        if (auto* crop = qobject_cast<Cropper*>(findFilter("cropper"))) {
            const AnyDict& cropState = stream->filters().findFilter("cropper");
            if (&cropState != &AnyDict::null())
                crop->restore(cropState);
            crop->setInputSize(stream->param("width").asInt(), stream->param("height").asInt(),
                               stream->param("frameAspect").asDouble());
        }
        _restoring = wasRestoring;
    }
    setFilterState(stream->filters());
    if (stream->type() == KX_STREAM_VIDEO)
        bindStartStop();
}

void FilterHolder::bindStartStop()
{
    auto* startStop = qobject_cast<QStartStop*>(findFilter("startstop"));
    if (!startStop)
        return;
    const Any frames = _inputStream->param("frames");
    // Frames count from 0, so 100 frames give 99 as the last one. If the count is not an int32,
    // the last frame is taken as 0.
    const int last = frames.type() == Any::Int32 ? frames.asInt() - 1 : 0;
    const KxFramerate rate = _inputStream->framerate();
    // Without a valid frame rate the in and out points cannot be expressed as frames, so the whole
    // range from 0 to the last frame is shown.
    if (!rate.isValid()) {
        startStop->setup(_inputStream->inOutPointsEnabled(), last, 0, last);
        return;
    }
    const int64_t in = _inputStream->inPoint().position(rate);
    const int64_t out = _inputStream->outPoint().position(rate);
    const int64_t duration = _inputStream->duration().position(rate);
    if (duration - 1 != last)
        kx_dbg()->log(4, "FilterHolder: There's a difference between 'duration' and 'frames' params reported by decoder");
    // The stream's out point lies just past the last frame kept, while the panel's stop is that
    // frame itself: an out point at frame 100 is shown as 99. setInOutFromStartStop adds the 1
    // back.
    startStop->setup(_inputStream->inOutPointsEnabled(), static_cast<int>(duration - 1), static_cast<int>(in),
                     static_cast<int>(out - 1));
}

// Carries the panel's range over to the stream, turning the inclusive stop into an exclusive out
// point: 10 to 99 becomes 10 to 100. With switchTrimming the stream's trimming is also switched to
// match the panel; _startStopChanged passes false, so moving the points leaves that switch alone.
void FilterHolder::setInOutFromStartStop(FilterWidget* panel, bool switchTrimming)
{
    auto* startStop = qobject_cast<QStartStop*>(panel);
    if (!startStop || !_inputStream)
        return;
    const bool video = _inputStream->type() == KX_STREAM_VIDEO;
    if (switchTrimming) {
        if (!video)
            kx_dbg()->log(2, "FilterHolder._filterOn: *** Suspicious condition.");
        _inputStream->setInOutPointsEnabled(startStop->isFilterOn());
    }
    InOutPoints points;
    if (video) {
        const KxFramerate rate = _inputStream->framerate();
        points.setInPoint(MediaTime(int64_t(startStop->start()), rate));
        points.setOutPoint(MediaTime(int64_t(startStop->stop()) + 1, rate));
    } else {
        // Audio positions count samples: at 48000 samples per second a start of 96000 lies 2
        // seconds in.
        const double rate = _inputStream->samplerate();
        points.setInPoint(MediaTime(int64_t(startStop->start()), rate, MediaTime::TicksPerSecond));
        points.setOutPoint(MediaTime(int64_t(startStop->stop()) + 1, rate, MediaTime::TicksPerSecond));
    }
    _inputStream->setInOutPoints(points);
}

// ------------------------------------------------------------------ the panels' signals

bool FilterHolder::takePanelChange(FilterWidget* panel, const char* position, const char* message)
{
    // The order of these tests matters. Changes made while populating or restoring end here and
    // leave the preset display alone. Other chain edits show the preset as custom even when quiet,
    // unless a preset is being applied. Only a change that has to reach the stream needs one to be
    // bound. True tells the caller to store and announce.
    if (_populating || _restoring)
        return false;
    if (!isNamed(panel, "startstop") && !_applyingPreset)
        showCustomPreset();
    if (_quiet)
        return false;
    if (!_inputStream) {
        kxAssertFail(position, message);
        return false;
    }
    return true;
}

void FilterHolder::_filterOn(FilterWidget* panel, bool)
{
    if (!takePanelChange(panel, "src\\filterholder2(583)", "FilterHolder._filterOn: _inputStream is null"))
        return;
    // Trimming is kept in the stream's in and out points rather than applied from the chain, so it
    // is written and announced separately.
    if (isNamed(panel, "startstop")) {
        setInOutFromStartStop(panel, true);
        emit eventMapper()->inOutPointsChanged(_inputStream, nullptr);
    } else {
        storeState();
        announceFilters();
    }
}

void FilterHolder::_filterChanged(FilterWidget* panel)
{
    if (!takePanelChange(panel, "src\\filterholder2(653)", "FilterHolder._filterChanged: _inputStream is null."))
        return;
    if (isNamed(panel, "startstop")) {
        setInOutFromStartStop(panel, true);
    } else {
        storeState();
        announceFilters();
    }
}

void FilterHolder::_filterParamsChanged(FilterWidget*, const AnyDict& params)
{
    if (_populating || _restoring)
        return;
    if (!_applyingPreset)
        showCustomPreset();
    if (_quiet || !_inputStream)
        return;
    // The whole chain is stored, but listeners are sent only the parameters that changed.
    storeState();
    emit eventMapper()->streamFilterParamsChanged(_inputStream, params);
}

void FilterHolder::_startStopChanged(int, int)
{
    if (!_inputStream) {
        kxAssertFail("src\\filterholder2(697)", "FilterHolder._startStopChanged: _inputStream is null");
        return;
    }
    if (FilterWidget* panel = findFilter("startstop")) {
        setInOutFromStartStop(panel, false);
        emit eventMapper()->inOutPointsChanged(_inputStream, nullptr);
    }
}

void FilterHolder::_startStopOn(bool)
{
    if (!_inputStream) {
        kxAssertFail("src\\filterholder2(729)", nullptr);
        return;
    }
    if (FilterWidget* panel = findFilter("startstop"))
        _inputStream->setInOutPointsEnabled(panel->isFilterOn());
    emit eventMapper()->inOutPointsChanged(_inputStream, nullptr);
}

// ------------------------------------------------------------------ the list

void FilterHolder::onActivateFilter(const char* name)
{
    FilterWidget* panel = findFilter(name);
    if (!panel)
        return;
    if (panel->isFilterOn()) {
        KxPrompt::information(this, tr("Filter already added"),
                              tr("Filter <b>%1</b> already added.").arg(panel->displayName()));
        return;
    }
    // Quiet, so that the default values are not stored and announced while the filter is still
    // switched off.
    const bool wasQuiet = setQuiet(true);
    resetPanel(panel);
    _quiet = wasQuiet;
    if (!kxIsPinnedFilter(panel)) {
        // A new filter goes behind the last row: if that one has position 4, it gets 5, and in an
        // empty list it gets 0. Pinned filters need no position, as rowForPanel places them by
        // name.
        const int rows = ui->filterList->count();
        const int position =
            rows == 0 ? 0 : kxFilterPosition(kxPanelOf(ui->filterList->item(rows - 1)), 0) + 1;
        setFilterParam(panel, "_position", position);
    }
    activateFilter(panel);
}

void FilterHolder::resetPanel(FilterWidget* panel)
{
    KxCodec* codec = panel->codec();
    if (!codec) {
        kxAssertFail("src\\filterholder2(1239)", nullptr);
        return;
    }
    // The cropper is reset through a parameter of its engine filter instead of the project's
    // defaults. That bypasses the panel, which is therefore told by codecChanged.
    if (isNamed(panel, "cropper")) {
        setFilterParam(panel, "reset", 1);
        panel->codecChanged();
        return;
    }
    Project* p = project();
    if (!p)
        return;
    // The video defaults are searched before the audio ones, and the first chain that holds the
    // filter's name is used. If neither does, the panel keeps its present values.
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        const AnyDict* chain = p->defaultFilters(type);
        if (!chain)
            continue;
        const FiltersState defaults(*chain);
        const AnyDict& state = defaults.findFilter(codec->name());
        if (&state != &AnyDict::null()) {
            panel->restore(state);
            return;
        }
    }
}

// Flipper, cropper and deinterlace take the top rows in that order; the others follow by position,
// behind any with an equal one. With flipper and deinterlace listed, followed by rows of positions
// 1, 3 and 4, a panel of position 3 goes in at row 4, just before the 4. qMin covers a pinned
// filter that is on but has no row yet, as can happen during a restore.
int FilterHolder::rowForPanel(FilterWidget* panel) const
{
    auto isOn = [this](const char* name) {
        FilterWidget* p = findFilter(name);
        return p && p->isFilterOn();
    };
    const int rows = ui->filterList->count();
    if (isNamed(panel, "flipper"))
        return 0;
    if (isNamed(panel, "cropper"))
        return qMin(isOn("flipper") ? 1 : 0, rows);
    if (isNamed(panel, "deinterlace"))
        return qMin(int(isOn("flipper")) + int(isOn("cropper")), rows);
    const int pinned = int(isOn("flipper")) + int(isOn("cropper")) + int(isOn("deinterlace"));
    const int position = kxFilterPosition(panel, 0);
    for (int row = qMin(pinned, rows); row < rows; ++row)
        if (kxFilterPosition(kxPanelOf(ui->filterList->item(row)), 0) > position)
            return row;
    return rows;
}

void FilterHolder::activateFilter(FilterWidget* panel)
{
    ui->clear->setEnabled(true);
    _panelLayout->addWidget(panel);
    // Stays hidden until its row becomes current and _filterSelected shows it.
    panel->hide();
    // Must come before updateMenu, which disables the menu action of each filter that is on.
    panel->setFilterOn(true);
    updateMenu();

    auto* item = new QListWidgetItem(panel->displayName());
    // The row only refers to the panel, so deleting the row leaves the panel alive.
    item->setData(Qt::UserRole, QVariant::fromValue(panel));
    if (kxIsPinnedFilter(panel))
        item->setFlags(item->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
    ui->filterList->insertItem(rowForPanel(panel), item);
    // selectFilter makes the new row current and, outside a restore, also calls the panel's
    // configure. A panel without a codec cannot be found that way and is just made current.
    if (panel->codec())
        selectFilter(panel->codec()->name());
    else
        ui->filterList->setCurrentItem(item);
}

void FilterHolder::selectFilter(const char* codecName)
{
    if (!codecName)
        return;
    for (int row = 0; row < ui->filterList->count(); ++row) {
        FilterWidget* panel = kxPanelOf(ui->filterList->item(row));
        KxCodec* codec = panel ? panel->codec() : nullptr;
        if (codec && std::strcmp(codec->name(), codecName) == 0) {
            ui->filterList->setCurrentRow(row);
            // For some panels configure runs a modal dialog, as the dynamics panel does, and that
            // must not happen while a chain is being loaded.
            if (!_restoring)
                panel->configure();
            return;
        }
    }
}

void FilterHolder::deactivateFilter(const char* name)
{
    int row = 0;
    const int rows = ui->filterList->count();
    while (row < rows && !isNamed(kxPanelOf(ui->filterList->item(row)), name))
        ++row;
    if (row == rows)
        return;
    FilterWidget* panel = kxPanelOf(ui->filterList->item(row));
    _panelLayout->removeWidget(panel);
    panel->hide();
    // takeItem hands the row over to the caller, so it has to be deleted here. The panel is kept
    // for the next activation.
    delete ui->filterList->takeItem(row);

    // Quiet, because a signal from switching the panel off would store and announce the chain;
    // both are done once below.
    const bool wasQuiet = setQuiet(true);
    panel->setFilterOn(false);
    _quiet = wasQuiet;

    if (ui->filterList->count() == 0)
        ui->clear->setEnabled(false);
    // Stored before it is announced, so that listeners read the new chain.
    storeState();
    announceFilters();
    updateMenu();
}

void FilterHolder::clearFilters(bool store)
{
    const bool wasQuiet = setQuiet(true);
    // Taken before the rows are deleted, since afterwards the list can no longer tell which panels
    // to switch off or whether there were any.
    const QList<FilterWidget*> listed = listedFilters();
    for (FilterWidget* panel : listed) {
        _panelLayout->removeWidget(panel);
        panel->hide();
        panel->setFilterOn(false);
    }
    ui->filterList->clear();
    _quiet = wasQuiet;

    ui->remove->setEnabled(false);
    ui->clear->setEnabled(false);
    if (store)
        storeState();
    // Clearing a list that was already empty changes nothing and is not announced.
    if (!listed.isEmpty())
        announceFilters();
    updateMenu();
}

void FilterHolder::_onRemove()
{
    if (FilterWidget* panel = kxPanelOf(ui->filterList->currentItem()))
        deactivateFilter(panel->filterName());
}

void FilterHolder::_onClear()
{
    clearFilters(true);
}

// A filter can be listed only once, so the action of one that is on is disabled until it is
// removed.
void FilterHolder::updateMenu()
{
    for (FilterAction* action : _filterActions)
        action->setEnabled(!action->panel()->isFilterOn());
}

// Pinned filters stay on top: neither a pinned row nor the row directly below one can move up.
bool FilterHolder::canMoveUp(int row) const
{
    const FilterList* list = ui->filterList;
    return row > 0 && row < list->count() && !kxIsPinnedFilter(kxPanelOf(list->item(row))) && !kxIsPinnedFilter(kxPanelOf(list->item(row - 1)));
}

// The row below needs no test of its own, because rowForPanel puts the pinned filters first and
// none follows an unpinned row.
bool FilterHolder::canMoveDown(int row) const
{
    const FilterList* list = ui->filterList;
    return row >= 0 && row < list->count() - 1 && !kxIsPinnedFilter(kxPanelOf(list->item(row)));
}

void FilterHolder::updateMoveButtons()
{
    const int row = ui->filterList->currentRow();
    ui->moveUp->setEnabled(canMoveUp(row));
    ui->moveDown->setEnabled(canMoveDown(row));
}

// Moves the current row by one place by lifting its neighbour over it. To move row 3 up, from is 2
// and to is 3: with row 2 taken out the current row slides to 2, and the neighbour goes back in at
// 3. To move row 3 down, from is 4 and to is 3.
void FilterHolder::moveRow(int from, int to)
{
    // The neighbour row goes to the current row's index; the current row stays current.
    QListWidgetItem* neighbour = ui->filterList->takeItem(from);
    ui->filterList->insertItem(to, neighbour);
    // Has to precede storeState, so that the chain is stored with positions matching the new rows;
    // otherwise a later restore would bring back the old order.
    ui->filterList->fixupFilterPositions();
    updateMoveButtons();
    storeState();
    announceFilters();
    showCustomPreset();
}

void FilterHolder::_onMoveUp()
{
    const int row = ui->filterList->currentRow();
    if (canMoveUp(row))
        moveRow(row - 1, row);
}

void FilterHolder::_onMoveDown()
{
    const int row = ui->filterList->currentRow();
    if (canMoveDown(row))
        moveRow(row + 1, row);
}

void FilterHolder::_filterSelected(QListWidgetItem* current, QListWidgetItem*)
{
    // Only the current row's panel is shown (the previous row may be gone already).
    FilterWidget* shown = kxPanelOf(current);
    // Without a current row, shown is null, so all listed panels are hidden and the remove button
    // is disabled below.
    for (FilterWidget* panel : listedFilters())
        if (panel != shown)
            panel->hide();
    if (shown)
        shown->show();
    updateMoveButtons();
    ui->remove->setEnabled(current != nullptr);
}

#include "moc_filterholder2.cpp"
