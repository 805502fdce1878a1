#pragma once
// The preset shortcut bar: one button per chosen preset (extended or user); a click asks
// the output page to apply that preset by name (EventMapper::changeOutputPreset). The last
// button, "Add/Remove Shortcut", adds the output's current preset; its drop-down menu
// holds a preset picker titled "Add" and "Delete All Shortcuts", and a right click on a
// preset button offers to delete it or all. The buttons are kept in "misc/presetShortcuts"
// as the presets' names in bar order and restored when the bar is made. GUI thread only.

#include <QAction>
#include <QList>
#include <QToolBar>

#include "kxplugcore/presets.h"

class PresetMenu;

// One button: a copy of its preset, so it keeps working when the preset it was copied
// from changes.
class Shortcut : public QAction {
    Q_OBJECT

public:
    Shortcut(const KxPreset& preset, QObject* parent);
    const KxPreset& preset() const { return m_preset; }

signals:
    void activated(Shortcut* shortcut);

private slots:
    void _onTrigger();

private:
    KxPreset m_preset;
};

class Shortcuts : public QToolBar {
    Q_OBJECT

public:
    explicit Shortcuts(QWidget* parent = nullptr);
    ~Shortcuts() override;

    // The preset buttons, left to right, and the add button's action (always last).
    const QList<Shortcut*>& shortcuts() const { return m_shortcuts; }
    QAction* addButtonAction() const { return m_addAction; }
    // The current picker of the add menu.
    PresetMenu* picker() const { return m_picker; }

public slots:
    // Asks "Clear all shortcuts?"; on Yes removes every button and stores the empty list.
    void onDeleteAll();
    // The user presets changed: a new picker, and buttons of user presets that are gone
    // are dropped.
    void onUserPresetsChanged();
    void _onAddCurrent();
    void _onAdd(KxPreset* preset);
    void _onShortcut(Shortcut* shortcut);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void createAddMenu();
    void addShortcut(const KxPreset& preset, bool save);
    bool hasShortcut(const KxPreset* preset) const;
    void removeShortcut(QAction* shortcut, bool save);
    void deleteAllShortcuts();
    void dropMissingUserPresets();
    void loadShortcuts();
    void saveShortcuts();
    void setButtonHeight(QAction* action);

    QList<Shortcut*> m_shortcuts;
    QAction* m_addAction = nullptr;
    PresetMenu* m_picker = nullptr;
    QMenu* m_addMenu = nullptr;
};
