#include "presetmenu.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QTimer>
#include <QVariant>

#include "halvexapp/helpers.h"
#include "kxplugcore/exceptions.h"
#include "style/kxstyle.h"

namespace {

QString presetText(const KxPreset* preset)
{
    return anyToQString(Any(preset->name()));
}

} // namespace

PresetMenu::PresetMenu(QWidget* parent, bool markSubmenus)
    : QMenu(parent)
    , m_presetsGroup(new QActionGroup(this))
    , m_submenusGroup(new QActionGroup(this))
    , m_markSubmenus(markSubmenus)
{
    m_presetsGroup->setExclusive(true);
    m_submenusGroup->setExclusive(true);
    setTitle(QStringLiteral("Halvex: Presets"));
    setStyle(KxStyle::instance());
    connect(this, SIGNAL(aboutToShow()), this, SLOT(_onAboutToShow()));
    connect(this, SIGNAL(triggered(QAction*)), this, SLOT(_onAction(QAction*)));
    connect(this, &QMenu::aboutToHide, this, [this] { m_showing = false; });
}

PresetMenu::~PresetMenu() = default;

QMenu* PresetMenu::newSubmenu(const QString& title)
{
    return new QMenu(title, this);
}

void PresetMenu::addPresetEntry(QMenu* target, KxPreset* preset, QList<KxPreset*>& list)
{
    auto* action = new QAction(presetText(preset), m_presetsGroup);
    action->setCheckable(true);
    action->setData(QVariant::fromValue(reinterpret_cast<quintptr>(preset)));
    target->addAction(action);
    list.append(preset);
}

void PresetMenu::hangSubmenu(QMenu* submenu)
{
    QAction* entry = addMenu(submenu);
    entry->setCheckable(true);
    m_submenusGroup->addAction(entry);
}

void PresetMenu::setPresets(const KxPresetList& presets)
{
    m_extended.clear();
    // The menu only hands the presets on; the engine's store owns them.
    auto& list = const_cast<KxPresetList&>(presets);
    const PresetGroupList& groups = kxPresetMgr()->extendedGroups();
    for (int g = 0; g < groups.size(); ++g) {
        const PresetGroup& group = groups.at(g);
        const bool root = group.name == "_root_";
        QMenu* target = root ? this : newSubmenu(anyToQString(group.name));
        for (const Any& index : group.indexes) {
            const int i = index.isNumber() ? index.asInt() : -1;
            if (i < 0 || i >= list.count())
                continue;
            addPresetEntry(target, &list.at(i), m_extended);
        }
        if (!root)
            hangSubmenu(target);
    }
}

void PresetMenu::dropSubmenu(QMenu*& submenu, QList<KxPreset*>& list, bool* wasCurrent)
{
    *wasCurrent = false;
    list.clear();
    if (!submenu)
        return;
    *wasCurrent = submenu == m_currentMenu;
    const QList<QAction*> actions = submenu->actions();
    for (QAction* a : actions) {
        m_presetsGroup->removeAction(a);
        delete a;
    }
    m_submenusGroup->removeAction(submenu->menuAction());
    delete submenu;
    submenu = nullptr;
    if (*wasCurrent)
        m_currentMenu = nullptr;
}

void PresetMenu::setUserPresets(KxUserPresets& presets)
{
    bool wasCurrent = false;
    dropSubmenu(m_userMenu, m_user, &wasCurrent);
    m_userMenu = newSubmenu(QStringLiteral("My Presets"));
    for (int i = 0; i < presets.count(); ++i) {
        KxPreset& p = presets.at(i);
        if (p.isValid())
            addPresetEntry(m_userMenu, &p, m_user);
    }
    hangSubmenu(m_userMenu);
    if (m_namedMenu) {
        // The other container's group stays last.
        removeAction(m_namedMenu->menuAction());
        addAction(m_namedMenu->menuAction());
    }
    if (wasCurrent) {
        m_currentMenu = m_userMenu;
        if (m_markSubmenus)
            m_userMenu->menuAction()->setChecked(true);
    }
}

void PresetMenu::setNamedPresets(const QString& title, KxUserPresets& presets)
{
    bool wasCurrent = false;
    dropSubmenu(m_namedMenu, m_named, &wasCurrent);
    if (title.isEmpty())
        return;
    m_namedMenu = newSubmenu(title);
    for (int i = 0; i < presets.count(); ++i) {
        KxPreset& p = presets.at(i);
        if (p.isValid())
            addPresetEntry(m_namedMenu, &p, m_named);
    }
    hangSubmenu(m_namedMenu);
}

int PresetMenu::count() const
{
    return int(m_extended.size() + m_user.size() + m_named.size());
}

KxPreset* PresetMenu::presetAt(int index) const
{
    if (index >= 0 && index < count())
        return allPresets().at(index);
    kxAssertFail("src\\presetmenu(187)", "PresetMenu.presetAt: index out of range");
    return nullptr;
}

KxPreset* PresetMenu::presetOf(const QAction* action)
{
    return action ? reinterpret_cast<KxPreset*>(action->data().value<quintptr>()) : nullptr;
}

KxPreset* PresetMenu::currentPreset() const
{
    return presetOf(m_presetsGroup->checkedAction());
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

void PresetMenu::setCurrent(int value)
{
    if (value < 0) {
        kxAssertFail("src\\presetmenu(242)", "PresetMenu.setCurrent: negative value");
        return;
    }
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

void PresetMenu::setCurrentName(const QString& name)
{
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
    QStringList names;
    const QList<KxPreset*> presets = allPresets();
    for (const KxPreset* preset : presets)
        names << presetText(preset);
    return names;
}

QString PresetMenu::selectionText() const
{
    const QAction* checked = m_presetsGroup->checkedAction();
    const QString name = checked ? checked->text() : QStringLiteral("None");
    if (!m_currentMenu)
        return name;
    return m_currentMenu->title() + QStringLiteral(" : ") + name;
}

void PresetMenu::select(QAction* action)
{
    if (m_markSubmenus)
        action->setChecked(true);
    QMenu* container = nullptr;
    const QObjectList owners = action->associatedObjects();
    for (QObject* o : owners) {
        if ((container = qobject_cast<QMenu*>(o)))
            break;
    }
    if (container == this) {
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
    if (auto* button = qobject_cast<QAbstractButton*>(parentWidget()))
        button->setText(selectionText());
}

void PresetMenu::_onAction(QAction* action)
{
    KxPreset* preset = presetOf(action);
    if (!preset) {
        kxAssertFail("src\\presetmenu(172)", "PresetMenu: chosen entry without preset");
        return;
    }
    select(action);
    emit presetSelected(preset);
}

void PresetMenu::_onAboutToShow()
{
    m_showing = true;
    if (!m_currentMenu || !m_markSubmenus)
        return;
    if (QAction* checked = m_presetsGroup->checkedAction())
        m_currentMenu->setActiveAction(checked);
    QTimer::singleShot(100, this, &PresetMenu::_delayedSubmenuPopup);
}

void PresetMenu::_delayedSubmenuPopup()
{
    QAction* entry = m_submenusGroup->checkedAction();
    if (!entry)
        return;
    if (isVisible())
        setActiveAction(entry);
    else if (m_showing)
        QTimer::singleShot(50, this, &PresetMenu::_delayedSubmenuPopup);
}
