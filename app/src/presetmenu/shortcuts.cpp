/*
 * Keeps a tool bar of preset buttons in step with the stored shortcut names, the user presets and
 * the picker in the add button's drop-down. Presets are matched by name throughout: the settings
 * hold names, findPreset turns a name back into a preset, and a click sends the name on through
 * the event mapper. m_shortcuts is the list that gets saved, so it and the bar's actions have to
 * change together. The constructor makes the add action before it loads the buttons, because each
 * button is inserted in front of that action.
 */
#include "shortcuts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/log.h"
#include "project/outputfile.h"
#include "presetmenu.h"
#include "project/project.h"
#include "kxprompt.h"

namespace {

QString presetText(const KxPreset& preset)
{
    return anyToQString(Any(preset.name()));
}

// The extended preset of that name, else the user preset of that name, else null.
const KxPreset* findPreset(const Any& name)
{
    // The result points into one of the two lists, not to a copy, so callers use it at once;
    // addShortcut copies the preset into its button.
    const KxPresetList& extended = kxPresetMgr()->extendedPresets();
    const int e = extended.indexOf(name);
    if (e >= 0)
        return &extended.at(e);
    KxUserPresets* user = app()->userPresets();
    const int u = user->indexOf(name);
    return u >= 0 ? &user->at(u) : nullptr;
}

} // namespace

// ---- Shortcut --------------------------------------------------------------------------

Shortcut::Shortcut(const KxPreset& preset, QObject* parent)
    : QAction(parent), m_preset(preset)
{
    const Any& shortName = preset.shortName();
    // The two placeholder texts count as no short name, so a preset whose short name is "INVALID"
    // shows its full name on the button.
    const bool useShort = shortName.isText() && shortName != "INVALID" && shortName != "<invalid>";
    setText(useShort ? anyToQString(shortName) : presetText(preset));
    const QString info = preset.info().isValid() ? anyToQString(preset.info()) : QString();
    setToolTip(info + (preset.isCustom() ? QStringLiteral("(User preset)")
                                         : QStringLiteral(" (Built-in preset)")));
    // The signal is passed on with the button itself as argument, so that one slot of the bar can
    // serve every button.
    connect(this, SIGNAL(triggered(bool)), this, SLOT(_onTrigger()));
}

void Shortcut::_onTrigger()
{
    emit activated(this);
}

// ---- Shortcuts -------------------------------------------------------------------------

Shortcuts::Shortcuts(QWidget* parent)
    : QToolBar(parent)
{
    setFloatable(false);
    setMovable(false);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    createAddMenu();
    loadShortcuts();
    eventMapper()->connectTo(SIGNAL(userPresetsChanged()), this, SLOT(onUserPresetsChanged()));
}

Shortcuts::~Shortcuts()
{
    // The current picker has no parent.
    delete m_picker;
}

void Shortcuts::setButtonHeight(QAction* action)
{
    // An action has a widget only once it is on the bar, so this has to be called after the action
    // was inserted; before that it does nothing.
    if (QWidget* button = widgetForAction(action))
        button->setMinimumHeight(26);
}

void Shortcuts::createAddMenu()
{
    // Later calls only swap the menu: the add action keeps its place on the bar and its
    // connection.
    const bool first = !m_addAction;
    if (first) {
        m_addAction = new QAction(QStringLiteral("Add/Remove Shortcut"), this);
        connect(m_addAction, SIGNAL(triggered(bool)), this, SLOT(_onAddCurrent()));
    }
    // Made without a parent, because PresetMenu takes a parent to be the push button that opens
    // it. QMenu::addMenu takes no ownership either, so the bar has to delete the picker itself.
    auto* picker = new PresetMenu(nullptr, false);
    picker->setTitle(QStringLiteral("Add"));
    picker->setPresets(kxPresetMgr()->extendedPresets());
    KxUserPresets* user = app()->userPresets();
    // With no user presets the picker is not given the container at all; the picker made on the
    // next userPresetsChanged takes it up once it has entries.
    if (user->count() > 0)
        picker->setUserPresets(*user);
    connect(picker, SIGNAL(presetSelected(KxPreset*)), this, SLOT(_onAdd(KxPreset*)));

    auto* menu = new QMenu(this);
    menu->addMenu(picker);
    menu->addSeparator();
    menu->addSeparator();
    auto* deleteAll = new QAction(QStringLiteral("Delete All Shortcuts"), this);
    connect(deleteAll, SIGNAL(triggered(bool)), this, SLOT(onDeleteAll()));
    menu->addAction(deleteAll);
    // The "Delete All Shortcuts" action goes with its menu.
    deleteAll->setParent(menu);
    m_addAction->setMenu(menu);

    // The old picker and menu may still be on the call stack (a choice in them): they go
    // once control is back in the event loop, or with the bar at the latest (the old
    // picker is handed to the old menu, a child of the bar).
    if (m_picker && m_addMenu)
        m_picker->setParent(m_addMenu, m_picker->windowFlags());
    // On the first call both pointers are null, and deleting a null picker does nothing.
    if (m_addMenu)
        m_addMenu->deleteLater();
    else
        delete m_picker;
    m_picker = picker;
    m_addMenu = menu;

    if (first) {
        QToolBar::addAction(m_addAction);
        setButtonHeight(m_addAction);
    }
}

// Inserting before the add action keeps that one last. `save` is false while loading, where a save
// after each name would store a half-built list.
void Shortcuts::addShortcut(const KxPreset& preset, bool save)
{
    auto* shortcut = new Shortcut(preset, this);
    m_shortcuts.append(shortcut);
    connect(shortcut, SIGNAL(activated(Shortcut*)), this, SLOT(_onShortcut(Shortcut*)));
    insertAction(m_addAction, shortcut);
    setButtonHeight(shortcut);
    if (save)
        saveShortcuts();
}

bool Shortcuts::hasShortcut(const KxPreset* preset) const
{
    // Compared by name, since each button holds its own copy and addresses would never match. A
    // user preset with the name of an extended one therefore counts as already there.
    for (const Shortcut* s : m_shortcuts)
        if (s->preset().name() == preset->name())
            return true;
    return false;
}

void Shortcuts::_onAdd(KxPreset* preset)
{
    if (!preset)
        return;
    if (!hasShortcut(preset)) {
        addShortcut(*preset, true);
        return;
    }
    KxPrompt::information(this, tr("Already added"),
                          tr("Preset <b>%1</b> already added to shortcuts.").arg(presetText(*preset)));
}

void Shortcuts::_onAddCurrent()
{
    Project* p = project();
    const KxPreset* current = p && p->target() ? p->target()->preset() : nullptr;
    if (!current || !current->isValid() || current->name().empty())
        return;
    // The output's preset is looked up again by name, so the button copies the listed preset and
    // not the output's own; a name found in neither list adds nothing. The cast only suits the
    // slot's signature, as _onAdd just reads the preset.
    if (const KxPreset* found = findPreset(Any(current->name())))
        _onAdd(const_cast<KxPreset*>(found));
}

void Shortcuts::_onShortcut(Shortcut* shortcut)
{
    if (shortcut)
        emit eventMapper()->changeOutputPreset(presetText(shortcut->preset()));
}

void Shortcuts::saveShortcuts()
{
    QStringList names;
    // Stores the full names, not the button texts: those may be short names, which findPreset
    // would not look up.
    for (const Shortcut* s : m_shortcuts)
        names << presetText(s->preset());
    appSettings()->setPresetShortcuts(names);
}

void Shortcuts::loadShortcuts()
{
    bool exists = false;
    const QStringList names = appSettings()->presetShortcuts(&exists);
    if (!exists)
        return;
    for (const QString& name : names) {
        if (const KxPreset* preset = findPreset(qStringToAny(name)))
            addShortcut(*preset, false);
    }
    // Names that no longer lead to a preset were skipped above, and saving drops them from the
    // settings too: stored A, B, C with B gone leaves A, C in both places.
    saveShortcuts();
}

void Shortcuts::removeShortcut(QAction* shortcut, bool save)
{
    removeAction(shortcut);
    auto* s = qobject_cast<Shortcut*>(shortcut);
    // Only an action still in the list is deleted and saved, so a second call for the same button
    // changes nothing further. Deletion waits for the event loop, as the button may still be in
    // use by the caller.
    if (s && m_shortcuts.removeOne(s)) {
        s->deleteLater();
        if (save)
            saveShortcuts();
    }
}

void Shortcuts::deleteAllShortcuts()
{
    if (KxPrompt::question(this, tr("Clear shortcuts"), QStringLiteral("Clear all shortcuts?"),
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    for (Shortcut* s : m_shortcuts) {
        removeAction(s);
        s->deleteLater();
    }
    m_shortcuts.clear();
    saveShortcuts();
}

void Shortcuts::onDeleteAll()
{
    deleteAllShortcuts();
}

void Shortcuts::dropMissingUserPresets()
{
    KxUserPresets* user = app()->userPresets();
    bool dropped = false;
    // Walks a copy, because removeShortcut takes entries out of m_shortcuts. The list is saved
    // once at the end, and only if something was dropped.
    const QList<Shortcut*> all = m_shortcuts;
    for (Shortcut* s : all) {
        if (s->preset().isCustom() && user->indexOf(Any(s->preset().name())) < 0) {
            removeShortcut(s, false);
            dropped = true;
        }
    }
    if (dropped)
        saveShortcuts();
}

void Shortcuts::onUserPresetsChanged()
{
    createAddMenu();
    dropMissingUserPresets();
}

void Shortcuts::contextMenuEvent(QContextMenuEvent* event)
{
    QAction* action = actionAt(event->pos());
    kx_dbg()->write("CM event at %d, %d", event->pos().x(), event->pos().y());
    auto* shortcut = qobject_cast<Shortcut*>(action);
    // A click on the add button or on an empty part of the bar ends here, since the cast then
    // gives null.
    if (!shortcut || !m_shortcuts.contains(shortcut))
        return;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* deleteOne = menu->addAction(QStringLiteral("Delete shortcut"));
    menu->addSeparator();
    QAction* deleteAll = menu->addAction(QStringLiteral("Delete All shortcuts"));
    connect(deleteOne, &QAction::triggered, this, [this, shortcut] {
        // popup() returns at once, so the button may be gone by the time the entry is chosen. The
        // check only compares the address and does not touch the button.
        if (m_shortcuts.contains(shortcut)) {
            removeShortcut(shortcut, false);
            saveShortcuts();
        }
    });
    connect(deleteAll, &QAction::triggered, this, [this] { deleteAllShortcuts(); });
    menu->popup(event->globalPos());
}

#include "moc_shortcuts.cpp"
