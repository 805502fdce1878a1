#pragma once
// The menu from which the user picks an encoder preset: the engine's extended presets in
// the engine's preset groups (one sub-menu per group; the presets of "_root_" directly in
// the menu at their group's place), the valid user presets under "My Presets" and, last,
// optionally the presets of another container, read only, in a group of their own.
//
// Every preset entry is a checkable action carrying its preset; one exclusive group makes
// the checked entry the current preset. The menu owns no preset: extended presets belong
// to the engine's preset store, user presets to the container given to setUserPresets and
// the other group's to its own container. Those lists free presets when they change (the
// engine's store is refreshed, a user preset is removed, the container is replaced or
// reloaded), so the menu keeps the lists themselves and the generation of each at its
// last build: before any use (opening, a choice, a look-up, a selection) it rebuilds
// itself from any list that changed since, keeping the current entry by name. The lists
// must outlive the menu, or be taken back out first (setNamedPresets with an empty title).
// When the menu has a parent, it is the push button that opens it, and every selection
// writes the button's text. GUI thread only.

#include <QList>
#include <QMenu>
#include <QString>
#include <QStringList>

#include "kxplugcore/presets.h"

class QActionGroup;

class PresetMenu : public QMenu {
    Q_OBJECT

public:
    // markSubmenus: the entry of the sub-menu holding the current preset is shown checked,
    // a selection made by the program checks the preset's own entry too, and re-opening
    // the menu pops that sub-menu up again.
    explicit PresetMenu(QWidget* parent = nullptr, bool markSubmenus = true);
    ~PresetMenu() override;

    // Fills the menu from the engine's groups (kxPresetMgr()->extendedGroups()), whose
    // indexes address `presets`. Called once.
    void setPresets(const KxPresetList& presets);
    // Builds or rebuilds "My Presets" from the valid presets of the container. A current
    // user preset is dropped; "My Presets" then stays the current sub-menu.
    void setUserPresets(KxUserPresets& presets);
    // Builds or rebuilds the group of another container's valid presets (not owned),
    // titled `title`, after "My Presets"; an empty title removes the group.
    void setNamedPresets(const QString& title, KxUserPresets& presets);
    // Whether a list the entries came from has changed since they were made (the next use
    // rebuilds the menu).
    bool isStale() const;
    // True for a preset of that group.
    bool isNamedPreset(const KxPreset* preset) const;

    // Presets held: the extended ones, the user ones, then those of the other container.
    int count() const;
    // Indexes below the number of extended presets address them, the following ones the
    // user presets, then the other container's; any other index is reported and gives null.
    KxPreset* presetAt(int index) const;
    // The preset of the checked entry; null when none is checked.
    KxPreset* currentPreset() const;
    // True for a preset that is not a user preset.
    static bool isBuiltin(const KxPreset* preset);

    // Selects by menu index (below count()) or else by preset profile code (the last
    // entry of that profile in menu order). Emits nothing.
    void setCurrent(int value);
    // Selects the first entry in menu order whose preset has that name. Emits nothing.
    void setCurrentName(const QString& name);

    // Texts of every preset entry in menu order: extended presets, user presets, then the
    // other container's.
    QStringList presetNames() const;
    // "<sub-menu title> : <preset>" ("<preset>" at the top level; "None" when no entry is
    // checked).
    QString selectionText() const;

signals:
    // The user chose an entry (once per choice).
    void presetSelected(KxPreset* preset);

private slots:
    void _onAboutToShow();
    void _delayedSubmenuPopup();
    void _onAction(QAction* action);

private:
    // Where an entry's preset comes from.
    enum class Origin { Extended,
                        User,
                        Named };
    // The entries of every list that changed are made again; the checked entry, and the
    // sub-menu it is in, are found again by name. Nothing is emitted.
    void renew() const;
    void rebuild();
    // Takes every entry and sub-menu out of the menu; they are deleted once control is
    // back in the event loop (one of them may be emitting).
    void tearDown();
    Origin originOf(const QAction* action) const;
    QMenu* containerOf(const QAction* action) const;
    // The entry of that text from that origin, in the sub-menu titled `submenu` (empty:
    // the top level) for extended presets; null when there is none.
    QAction* findEntry(Origin origin, const QString& submenu, const QString& text) const;
    // The sub-menu of the extended presets' group of that title; null when there is none.
    QMenu* groupSubmenu(const QString& title) const;
    void select(QAction* action);
    QAction* actionFor(const KxPreset* preset) const;
    static KxPreset* presetOf(const QAction* action);
    // Every preset held, in menu order.
    QList<KxPreset*> allPresets() const { return m_extended + m_user + m_named; }
    // Drops a group's sub-menu with its entries (the current mark too).
    void dropSubmenu(QMenu*& submenu, QList<KxPreset*>& list, bool* wasCurrent);

    // The places where entries are made: a group's sub-menu (child of this menu), a preset
    // entry added to a target menu and recorded in `list`, and the hanging of a sub-menu
    // at the end of the menu.
    QMenu* newSubmenu(const QString& title);
    void addPresetEntry(QMenu* target, KxPreset* preset, QList<KxPreset*>& list);
    void hangSubmenu(QMenu* submenu);
    // The entries of the extended presets, of "My Presets" and of the other group, from
    // their lists.
    void makeExtendedEntries();
    // A sub-menu titled `title` with the valid presets of a container, hung at the end.
    QMenu* makeContainerMenu(const QString& title, KxUserPresets& presets, QList<KxPreset*>& list);
    void makeUserMenu();
    void makeNamedMenu();

    QActionGroup* m_presetsGroup = nullptr;
    QActionGroup* m_submenusGroup = nullptr;
    QMenu* m_userMenu = nullptr;
    QMenu* m_currentMenu = nullptr;
    QList<KxPreset*> m_extended;
    QList<KxPreset*> m_user;
    QMenu* m_namedMenu = nullptr;
    QList<KxPreset*> m_named;
    // The lists the entries were made from and their generations then.
    const KxPresetList* m_extendedSource = nullptr;
    uint64_t m_extendedGeneration = 0;
    KxUserPresets* m_userSource = nullptr;
    uint64_t m_userGeneration = 0;
    KxUserPresets* m_namedSource = nullptr;
    uint64_t m_namedGeneration = 0;
    QString m_namedTitle;
    bool m_markSubmenus = true;
    // The menu is open, or about to open; the delayed pop-up retries only meanwhile.
    bool m_showing = false;
};
