/*
 * Builds a menu from up to three preset lists: the engine's presets in their groups, the user's
 * presets and one more titled container. Each entry is a checkable action holding its preset's
 * address, and two exclusive action groups keep one preset and one sub-menu checked. The lists can
 * change behind the menu, so their generation numbers are compared before use; on a difference
 * renew() rebuilds the entries and finds the current ones again by name. A pick runs through
 * _onAction(), which brings the menu up to date, calls select() and then emits presetSelected.
 */
#include "presetmenu.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QTimer>
#include <QVariant>

#include "halvexapp/helpers.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "style/kxstyle.h"

namespace {

QString presetText(const KxPreset* preset)
{
    return anyToQString(Any(preset->name()));
}

} // namespace

PresetMenu::PresetMenu(QWidget* parent, bool markSubmenus)
    : QMenu(parent), m_presetsGroup(new QActionGroup(this)), m_submenusGroup(new QActionGroup(this)), m_markSubmenus(markSubmenus)
{
    // One group spans the entries of all sub-menus, so checking a preset in one unchecks that of
    // another.
    m_presetsGroup->setExclusive(true);
    m_submenusGroup->setExclusive(true);
    setTitle(QStringLiteral("Halvex: Presets"));
    setStyle(KxStyle::instance());
    connect(this, SIGNAL(aboutToShow()), this, SLOT(_onAboutToShow()));
    // A menu also emits triggered for entries picked in the sub-menus opened from it, so this one
    // connection is enough.
    connect(this, SIGNAL(triggered(QAction*)), this, SLOT(_onAction(QAction*)));
    // Ends the retries of _delayedSubmenuPopup() when the menu closes.
    connect(this, &QMenu::aboutToHide, this, [this] { m_showing = false; });
}

PresetMenu::~PresetMenu() = default;

QMenu* PresetMenu::newSubmenu(const QString& title)
{
    return new QMenu(title, this);
}

void PresetMenu::addPresetEntry(QMenu* target, KxPreset* preset, QList<KxPreset*>& list)
{
    // Creating the action with the group as its parent also adds it to the group. The group
    // therefore owns it, not the menu that shows it.
    auto* action = new QAction(presetText(preset), m_presetsGroup);
    action->setCheckable(true);
    // The address is kept as a number, which presetOf() turns back into a pointer. It holds only
    // until the list changes.
    action->setData(QVariant::fromValue(reinterpret_cast<quintptr>(preset)));
    target->addAction(action);
    list.append(preset);
}

// The sub-menu's own entry is made checkable so that it can be marked as the current one.
void PresetMenu::hangSubmenu(QMenu* submenu)
{
    QAction* entry = addMenu(submenu);
    entry->setCheckable(true);
    m_submenusGroup->addAction(entry);
}

void PresetMenu::setPresets(const KxPresetList& presets)
{
    // The list is kept by address and read again later, so it must stay alive while the menu uses
    // it.
    m_extendedSource = &presets;
    makeExtendedEntries();
}

void PresetMenu::makeExtendedEntries()
{
    m_extended.clear();
    m_extendedGeneration = m_extendedSource->generation();
    // The menu only hands the presets on; the engine's store owns them.
    auto& list = const_cast<KxPresetList&>(*m_extendedSource);
    const PresetGroupList& groups = kxPresetMgr()->extendedGroups();
    for (int g = 0; g < groups.size(); ++g) {
        const PresetGroup& group = groups.at(g);
        // Presets of the "_root_" group go straight into this menu; each other group gets its own
        // sub-menu.
        const bool root = group.name == "_root_";
        QMenu* target = root ? this : newSubmenu(anyToQString(group.name));
        for (const Any& index : group.indexes) {
            // An index that is not a number becomes -1 and is skipped like one outside the list.
            const int i = index.isNumber() ? index.asInt() : -1;
            if (i < 0 || i >= list.count())
                continue;
            addPresetEntry(target, &list.at(i), m_extended);
        }
        if (!root)
            hangSubmenu(target);
    }
}

// Removes one container's sub-menu and tells the caller whether it was the current one, so that
// the caller can make its replacement current.
void PresetMenu::dropSubmenu(QMenu*& submenu, QList<KxPreset*>& list, bool* wasCurrent)
{
    *wasCurrent = false;
    list.clear();
    if (!submenu)
        return;
    *wasCurrent = submenu == m_currentMenu;
    const QList<QAction*> actions = submenu->actions();
    // The entries belong to m_presetsGroup, so deleting the sub-menu alone would leave them in the
    // group with addresses of a list no longer shown.
    for (QAction* a : actions) {
        m_presetsGroup->removeAction(a);
        delete a;
    }
    m_submenusGroup->removeAction(submenu->menuAction());
    delete submenu;
    submenu = nullptr;
    // Otherwise m_currentMenu would point to the deleted sub-menu.
    if (*wasCurrent)
        m_currentMenu = nullptr;
}

QMenu* PresetMenu::makeContainerMenu(const QString& title, KxUserPresets& presets, QList<KxPreset*>& list)
{
    list.clear();
    QMenu* submenu = newSubmenu(title);
    for (int i = 0; i < presets.count(); ++i) {
        KxPreset& p = presets.at(i);
        // Invalid presets get no entry, so positions in the menu can differ from positions in the
        // container.
        if (p.isValid())
            addPresetEntry(submenu, &p, list);
    }
    // Presets of one name: each is listed, and a pick by that name (the command line, a
    // shortcut) takes the first; the list says so.
    const AnyVector repeated = presets.repeatedNames();
    for (const Any& name : repeated) {
        const QByteArray group = title.toUtf8();
        kx_log()->warning("%s holds %d presets named '%s': a pick by that name takes the first of them",
                          group.constData(), presets.countOf(name), textOf(name).c_str());
        // With three presets of one name, the first entry stays as it is and the second and third
        // get the tool tip.
        bool first = true;
        for (QAction* entry : submenu->actions()) {
            const auto* p = reinterpret_cast<const KxPreset*>(entry->data().value<quintptr>());
            if (!p || p->name() != textOf(name))
                continue;
            if (!first)
                entry->setToolTip(QStringLiteral("Another preset of this name comes before it: a pick by the name "
                                                 "takes that one"));
            first = false;
        }
    }
    // Menus do not show the tool tips of their entries unless told to.
    if (!repeated.empty())
        submenu->setToolTipsVisible(true);
    hangSubmenu(submenu);
    return submenu;
}

void PresetMenu::makeUserMenu()
{
    // Recorded with each build, so that isStale() compares against the state the entries were made
    // from.
    m_userGeneration = m_userSource->generation();
    m_userMenu = makeContainerMenu(QStringLiteral("My Presets"), *m_userSource, m_user);
    if (m_namedMenu) {
        // The other container's group stays last.
        removeAction(m_namedMenu->menuAction());
        addAction(m_namedMenu->menuAction());
    }
}

void PresetMenu::makeNamedMenu()
{
    m_namedGeneration = m_namedSource->generation();
    m_namedMenu = makeContainerMenu(m_namedTitle, *m_namedSource, m_named);
}

void PresetMenu::setUserPresets(KxUserPresets& presets)
{
    // The new list stands from here on; the other lists are brought up to date first.
    m_userSource = &presets;
    // With the new generation recorded, isStale() does not count this list, and renew() rebuilds
    // only when another one has changed. The user sub-menu is replaced below in either case.
    m_userGeneration = presets.generation();
    renew();
    bool wasCurrent = false;
    dropSubmenu(m_userMenu, m_user, &wasCurrent);
    makeUserMenu();
    // The new sub-menu takes over as the current one; a checked entry of the old sub-menu is not
    // carried over.
    if (wasCurrent) {
        m_currentMenu = m_userMenu;
        if (m_markSubmenus)
            m_userMenu->menuAction()->setChecked(true);
    }
}

void PresetMenu::setNamedPresets(const QString& title, KxUserPresets& presets)
{
    // An empty title means no such container: the old sub-menu is dropped and none is made.
    m_namedSource = title.isEmpty() ? nullptr : &presets;
    m_namedGeneration = presets.generation();
    m_namedTitle = title;
    renew();
    bool wasCurrent = false;
    dropSubmenu(m_namedMenu, m_named, &wasCurrent);
    if (m_namedSource)
        makeNamedMenu();
}

// ---- keeping up with the lists ------------------------------------------------------------

bool PresetMenu::isStale() const
{
    // A source that is not set counts as up to date.
    return (m_extendedSource && m_extendedSource->generation() != m_extendedGeneration) || (m_userSource && m_userSource->generation() != m_userGeneration) || (m_namedSource && m_namedSource->generation() != m_namedGeneration);
}

// Has to run before an entry or preset pointer is fetched, because a rebuild replaces all actions
// and refills the pointer lists.
void PresetMenu::renew() const
{
    // Rebuilding changes what the menu shows, not what it is: callers that only look
    // still see the current lists.
    if (isStale())
        const_cast<PresetMenu*>(this)->rebuild();
}

// Finds the menu that shows an entry. After tearDown() has taken the entry out of its menu the
// result is null.
QMenu* PresetMenu::containerOf(const QAction* action) const
{
    const QObjectList owners = action->associatedObjects();
    for (QObject* o : owners) {
        if (auto* menu = qobject_cast<QMenu*>(o))
            return menu;
    }
    return nullptr;
}

PresetMenu::Origin PresetMenu::originOf(const QAction* action) const
{
    const QMenu* container = containerOf(action);
    // The container is tested first because m_userMenu and m_namedMenu may be null too, and two
    // nulls would count as a match.
    if (container && container == m_userMenu)
        return Origin::User;
    if (container && container == m_namedMenu)
        return Origin::Named;
    return Origin::Extended;
}

QMenu* PresetMenu::groupSubmenu(const QString& title) const
{
    const QList<QAction*> entries = m_submenusGroup->actions();
    for (const QAction* entry : entries) {
        QMenu* m = entry->menu();
        // The two containers are left out, so an engine group that happens to be titled "My
        // Presets" is not confused with the user's.
        if (m && m != m_userMenu && m != m_namedMenu && m->title() == title)
            return m;
    }
    return nullptr;
}

QAction* PresetMenu::findEntry(Origin origin, const QString& submenu, const QString& text) const
{
    // The sub-menu title matters only for engine presets; the user's and the named presets have
    // one menu each.
    const QMenu* where = origin == Origin::User    ? m_userMenu
                         : origin == Origin::Named ? m_namedMenu
                         : submenu.isEmpty()       ? this
                                                   : groupSubmenu(submenu);
    if (!where)
        return nullptr;
    const QList<QAction*> actions = where->actions();
    // The group test skips sub-menu entries, which stand beside the presets in this menu and may
    // have the same text. Among presets of equal text the first one is taken.
    for (QAction* a : actions)
        if (a->actionGroup() == m_presetsGroup && a->text() == text)
            return a;
    return nullptr;
}

// Empties the menu but keeps the sources, from which rebuild() fills it again. Objects are
// released with deleteLater(), because this can run inside the triggered signal of one of these
// very actions.
void PresetMenu::tearDown()
{
    const QList<QAction*> entries = m_presetsGroup->actions();
    for (QAction* a : entries) {
        m_presetsGroup->removeAction(a);
        // Deletion comes later, so the entry is taken out of its menus now; otherwise old and new
        // entries would show together.
        const QObjectList owners = a->associatedObjects();
        for (QObject* o : owners)
            if (auto* w = qobject_cast<QWidget*>(o))
                w->removeAction(a);
        a->deleteLater();
    }
    const QList<QAction*> submenus = m_submenusGroup->actions();
    for (QAction* entry : submenus) {
        m_submenusGroup->removeAction(entry);
        QMenu* submenu = entry->menu();
        removeAction(entry);
        if (submenu)
            submenu->deleteLater();
    }
    m_extended.clear();
    m_user.clear();
    m_named.clear();
    m_userMenu = nullptr;
    m_namedMenu = nullptr;
    m_currentMenu = nullptr;
}

// Makes all entries anew and restores the selection. Addresses may differ afterwards, so origin,
// sub-menu title and text are copied before tearDown() and looked up again.
void PresetMenu::rebuild()
{
    // What was current, by name: the checked entry and the sub-menu marked as current.
    const QAction* checked = m_presetsGroup->checkedAction();
    const Origin checkedOrigin = checked ? originOf(checked) : Origin::Extended;
    const QMenu* checkedIn = checked ? containerOf(checked) : nullptr;
    const QString checkedSubmenu = checkedIn && checkedIn != this ? checkedIn->title() : QString();
    const QString checkedText = checked ? checked->text() : QString();
    // With no current sub-menu, the comparison below can match a null m_userMenu; this flag
    // decides whether its result is used.
    const bool hadCurrentMenu = m_currentMenu != nullptr;
    const Origin currentOrigin = m_currentMenu == m_userMenu    ? Origin::User
                                 : m_currentMenu == m_namedMenu ? Origin::Named
                                                                : Origin::Extended;
    const QString currentTitle = m_currentMenu ? m_currentMenu->title() : QString();

    tearDown();
    if (m_extendedSource)
        makeExtendedEntries();
    if (m_userSource)
        makeUserMenu();
    if (m_namedSource)
        makeNamedMenu();

    if (checked) {
        // setChecked() does not emit triggered, so restoring the choice does not announce a
        // preset. If no entry has that text any more, none is checked.
        if (QAction* again = findEntry(checkedOrigin, checkedSubmenu, checkedText))
            again->setChecked(true);
    }
    if (hadCurrentMenu) {
        if (currentOrigin == Origin::User)
            m_currentMenu = m_userMenu;
        else if (currentOrigin == Origin::Named)
            m_currentMenu = m_namedMenu;
        else
            m_currentMenu = groupSubmenu(currentTitle);
        if (m_currentMenu && m_markSubmenus)
            m_currentMenu->menuAction()->setChecked(true);
    }
}

int PresetMenu::count() const
{
    renew();
    return int(m_extended.size() + m_user.size() + m_named.size());
}

// An index out of range is reported and gives null, so callers have to test the result.
KxPreset* PresetMenu::presetAt(int index) const
{
    renew();
    if (index >= 0 && index < count())
        return allPresets().at(index);
    kxAssertFail("src\\presetmenu(187)", "PresetMenu.presetAt: index out of range");
    return nullptr;
}

// An action without data, such as a sub-menu's own entry, gives null.
KxPreset* PresetMenu::presetOf(const QAction* action)
{
    return action ? reinterpret_cast<KxPreset*>(action->data().value<quintptr>()) : nullptr;
}

KxPreset* PresetMenu::currentPreset() const
{
    renew();
    return presetOf(m_presetsGroup->checkedAction());
}

bool PresetMenu::isNamedPreset(const KxPreset* preset) const
{
    renew();
    // Compares addresses, so a copy of a listed preset is not recognised.
    return preset && m_named.contains(preset);
}

bool PresetMenu::isBuiltin(const KxPreset* preset)
{
    return preset && !preset->isCustom();
}

QAction* PresetMenu::actionFor(const KxPreset* preset) const
{
    const QList<QAction*> actions = m_presetsGroup->actions();
    for (QAction* a : actions)
        if (presetOf(a) == preset)
            return a;
    return nullptr;
}

// A value below count() is a position in the list; a larger one is compared with the presets'
// profile(). With 12 presets, 5 takes the sixth entry, while 40 looks for a preset whose profile()
// is 40. The presetSelected signal is not emitted.
void PresetMenu::setCurrent(int value)
{
    if (value < 0) {
        kxAssertFail("src\\presetmenu(242)", "PresetMenu.setCurrent: negative value");
        return;
    }
    renew();
    QAction* action = nullptr;
    if (value < count()) {
        KxPreset* preset = presetAt(value);
        if (!preset) {
            kxAssertFail("src\\presetmenu(255)", "PresetMenu.setCurrent: no preset at index");
            return;
        }
        action = actionFor(preset);
    } else {
        const QList<KxPreset*> presets = allPresets();
        // The loop runs to the end, so the last preset with that profile wins.
        for (const KxPreset* preset : presets) {
            if (preset->profile() == value)
                action = actionFor(preset);
        }
    }
    if (!action) {
        kxAssertFail("src\\presetmenu(259)", "PresetMenu.setCurrent: nothing to select");
        return;
    }
    if (action != m_presetsGroup->checkedAction())
        select(action);
}

// Takes the first preset with exactly this name, as the tool tip on repeated names says. An
// unknown name leaves the selection unchanged.
void PresetMenu::setCurrentName(const QString& name)
{
    renew();
    const std::string wanted = qStringToAny(name).asString();
    const QList<KxPreset*> presets = allPresets();
    for (const KxPreset* preset : presets) {
        if (preset->name() != wanted)
            continue;
        QAction* a = actionFor(preset);
        if (a && a != m_presetsGroup->checkedAction())
            select(a);
        return;
    }
}

QStringList PresetMenu::presetNames() const
{
    renew();
    QStringList names;
    const QList<KxPreset*> presets = allPresets();
    for (const KxPreset* preset : presets)
        names << presetText(preset);
    return names;
}

// Gives, for example, "My Presets : Film" for an entry in a sub-menu, and the bare name or "None"
// when no sub-menu is current.
QString PresetMenu::selectionText() const
{
    renew();
    const QAction* checked = m_presetsGroup->checkedAction();
    const QString name = checked ? checked->text() : QStringLiteral("None");
    if (!m_currentMenu)
        return name;
    return m_currentMenu->title() + QStringLiteral(" : ") + name;
}

// Makes an entry current without emitting presetSelected; that is left to _onAction(), so a choice
// made by code stays silent.
void PresetMenu::select(QAction* action)
{
    if (m_markSubmenus)
        action->setChecked(true);
    QMenu* container = containerOf(action);
    if (container == this) {
        // An entry of the top level has no sub-menu to check in its place, so the old mark is
        // cleared by hand. In the branch below the exclusive group does that.
        if (m_currentMenu) {
            if (m_markSubmenus)
                m_currentMenu->menuAction()->setChecked(false);
            m_currentMenu = nullptr;
        }
    } else if (container) {
        if (m_markSubmenus)
            container->menuAction()->setChecked(true);
        m_currentMenu = container;
    }
    // Comes last because selectionText() reads the checked entry and m_currentMenu. A menu whose
    // parent is not a button skips it.
    if (auto* button = qobject_cast<QAbstractButton*>(parentWidget()))
        button->setText(selectionText());
}

void PresetMenu::_onAction(QAction* action)
{
    if (isStale()) {
        // Chosen among entries made before their list changed: the same entry of the new
        // ones, when its preset is still there.
        const Origin origin = originOf(action);
        const QMenu* container = containerOf(action);
        const QString submenu = container && container != this ? container->title() : QString();
        const QString text = action->text();
        rebuild();
        action = findEntry(origin, submenu, text);
        if (!action)
            return;
    }
    KxPreset* preset = presetOf(action);
    if (!preset) {
        kxAssertFail("src\\presetmenu(172)", "PresetMenu: chosen entry without preset");
        return;
    }
    // The selection is updated before the signal, so that receivers asking the menu see the new
    // choice.
    select(action);
    emit presetSelected(preset);
}

void PresetMenu::_onAboutToShow()
{
    m_showing = true;
    // The menu opens on the lists as they are now.
    renew();
    if (!m_currentMenu || !m_markSubmenus)
        return;
    // Highlights the checked preset inside its sub-menu, ready for when that opens.
    if (QAction* checked = m_presetsGroup->checkedAction())
        m_currentMenu->setActiveAction(checked);
    // aboutToShow comes before the menu is on screen, so the sub-menu's entry is activated a
    // little later.
    QTimer::singleShot(100, this, &PresetMenu::_delayedSubmenuPopup);
}

void PresetMenu::_delayedSubmenuPopup()
{
    QAction* entry = m_submenusGroup->checkedAction();
    if (!entry)
        return;
    // If the menu is still not visible, it tries again every 50 ms for as long as m_showing holds;
    // a menu hidden in the meantime ends the retries.
    if (isVisible())
        setActiveAction(entry);
    else if (m_showing)
        QTimer::singleShot(50, this, &PresetMenu::_delayedSubmenuPopup);
}

#include "moc_presetmenu.cpp"
