// The preset shortcut bar: buttons restored from and stored to "misc/presetShortcuts",
// their texts and tool tips, adding through the picker, deleting, the clean-up after the
// user presets changed, and the click that asks for the preset by name.

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "project/outputfile.h"
#include "project/project.h"
#include "kxprompt.h"
#include "kx_preset_env.h"
#include "presetmenu.h"
#include "shortcuts.h"

using namespace presettest;

namespace {

// Used just to wipe the setting between tests; reads and writes of the list go through
// presetShortcuts() and setPresetShortcuts().
const char* const kKey = "misc/presetShortcuts";

struct BarFixture : ::testing::Test {
    void SetUp() override
    {
        // The key is removed, not set to an empty list, because the two states differ: the tests
        // tell a key that was never written from a stored empty list.
        appSettings()->remove(kKey);
        // "Case" and "case" differ in letter case alone, so a lookup that ignored case would mix
        // them up. "Mine" is the info text that the tool tip test expects before "(User preset)".
        setUserPresets({kxfix::userPreset("A"), kxfix::userPreset("Case", "Mine"), kxfix::userPreset("case")});
    }
    // A bar restores its buttons while it is constructed, so settings must be written before this
    // call. Calling it again gives a second bar that reads the stored list afresh.
    std::unique_ptr<Shortcuts> newBar() { return std::make_unique<Shortcuts>(app()->mainWindow.widget()); }

    static QStringList texts(const Shortcuts& bar)
    {
        QStringList l;
        for (const Shortcut* s : bar.shortcuts())
            l << s->text();
        return l;
    }
    // The optional flag reports whether the key is present, which the returned list can't tell: it
    // is empty both for a missing key and for a stored empty list.
    static QStringList stored(bool* exists = nullptr) { return appSettings()->presetShortcuts(exists); }
    static KxPreset* extended(const char* name)
    {
        const KxPresetList& l = kxPresetMgr()->extendedPresets();
        return const_cast<KxPreset*>(&l.at(l.indexOf(Any(name))));
    }
    // Returns a pointer into the application's own list, so a change made through it edits the
    // live preset. The name must be in the list, since the index goes unchecked into at().
    static KxPreset* user(const char* name)
    {
        KxUserPresets* u = app()->userPresets();
        return &u->at(u->indexOf(Any(name)));
    }
};

TEST_F(BarFixture, StoredNamesOfMissingPresetsAreDropped)
{
    // SetUp makes no preset named "B", so the new bar skips it and also writes the shortened list
    // back: {"A", "B"} becomes {"A"} in the settings.
    appSettings()->setPresetShortcuts({"A", "B"});
    auto bar = newBar();
    EXPECT_EQ(texts(*bar), QStringList{"A"});
    EXPECT_EQ(stored(), QStringList{"A"});
    // The add button stays last.
    EXPECT_EQ(bar->actions().last(), bar->addButtonAction());
    EXPECT_EQ(bar->addButtonAction()->text(), "Add/Remove Shortcut");
    EXPECT_GE(bar->widgetForAction(bar->shortcuts().at(0))->minimumHeight(), 26);
}

TEST_F(BarFixture, WithoutStoredKeyOnlyTheAddButtonAndNothingWritten)
{
    auto bar = newBar();
    EXPECT_TRUE(bar->shortcuts().isEmpty());
    EXPECT_EQ(bar->actions(), QList<QAction*>{bar->addButtonAction()});
    // Starts as true so that the check below proves the call reported the key as missing.
    bool exists = true;
    stored(&exists);
    EXPECT_FALSE(exists);
}

TEST_F(BarFixture, ClearAllStoresAnEmptyList)
{
    // One user preset and one built-in preset, so clearing is tried on both kinds.
    appSettings()->setPresetShortcuts({"A", "p1"});
    auto bar = newBar();
    ASSERT_EQ(bar->shortcuts().size(), 2);
    {
        // The script answers the message boxes and records them. Each answer is pushed just before
        // the call that asks: No keeps both buttons, Yes removes them.
        KxPrompt::Script script;
        script.pushButton(QMessageBox::No);
        bar->onDeleteAll();
        EXPECT_EQ(bar->shortcuts().size(), 2);
        script.pushButton(QMessageBox::Yes);
        bar->onDeleteAll();
        ASSERT_EQ(script.records().size(), 2);
        EXPECT_EQ(script.records()[0].title, "Clear shortcuts");
        EXPECT_EQ(script.records()[0].text, "Clear all shortcuts?");
    }
    EXPECT_TRUE(bar->shortcuts().isEmpty());
    // Starts as false, the opposite of the expected result. After clearing, the key has to exist
    // with an empty list, unlike the state in which nothing was ever stored.
    bool exists = false;
    EXPECT_TRUE(stored(&exists).isEmpty());
    EXPECT_TRUE(exists);
    EXPECT_TRUE(newBar()->shortcuts().isEmpty());
}

struct ButtonCase {
    const char* preset;
    bool isUser;
    const char* text;
    const char* toolTip;
};

TEST_F(BarFixture, ButtonTextsAndToolTips)
{
    // The order matters: presets are added in this order and compared by index. "p1" shows the
    // text "P1", so a button's text need not be the preset's name.
    const ButtonCase cases[] = {
        {"p1", false, "P1", "Format: X; Video: Y (Built-in preset)"},
        {"p2", false, "p2", " (Built-in preset)"},
        {"A", true, "A", "(User preset)"},
        {"Case", true, "Case", "Mine(User preset)"},
    };
    auto bar = newBar();
    for (const ButtonCase& c : cases)
        bar->_onAdd(c.isUser ? user(c.preset) : extended(c.preset));
    // Stops the test on a wrong count, because the loop uses one index for both the bar and the
    // table.
    ASSERT_EQ(bar->shortcuts().size(), int(std::size(cases)));
    for (int i = 0; i < bar->shortcuts().size(); ++i) {
        EXPECT_EQ(bar->shortcuts().at(i)->text(), cases[i].text);
        EXPECT_EQ(bar->shortcuts().at(i)->toolTip(), cases[i].toolTip);
    }
    // The settings hold preset names, not button texts: "p1" is stored although its button shows
    // "P1".
    EXPECT_EQ(stored(), (QStringList{"p1", "p2", "A", "Case"}));
}

TEST_F(BarFixture, SamePresetTwiceIsRefusedButOtherCaseIsAnotherPreset)
{
    auto bar = newBar();
    KxPrompt::Script script;
    // Through the picker, as the user chooses.
    QAction* caseEntry = nullptr;
    QAction* lowerEntry = nullptr;
    // The user presets sit in a submenu of the picker, so the search goes one level down. Both
    // entries must be found before they can be triggered.
    for (QAction* a : bar->picker()->actions())
        if (a->text() == "My Presets")
            for (QAction* u : a->menu()->actions()) {
                if (u->text() == "Case")
                    caseEntry = u;
                if (u->text() == "case")
                    lowerEntry = u;
            }
    ASSERT_NE(caseEntry, nullptr);
    ASSERT_NE(lowerEntry, nullptr);
    caseEntry->trigger();
    lowerEntry->trigger();
    EXPECT_TRUE(script.records().isEmpty());
    // Third choice, second time for "Case": it is refused with a message, and neither the bar nor
    // the stored list changes.
    caseEntry->trigger();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Information);
    EXPECT_EQ(script.records()[0].title, "Already added");
    EXPECT_EQ(script.records()[0].text, "Preset <b>Case</b> already added to shortcuts.");
    EXPECT_EQ(texts(*bar), (QStringList{"Case", "case"}));
    EXPECT_EQ(stored(), (QStringList{"Case", "case"}));
}

TEST_F(BarFixture, ClickAsksForThePresetByName)
{
    appSettings()->setPresetShortcuts({"p3", "A"});
    auto bar = newBar();
    QSignalSpy asked(eventMapper(), &EventMapper::changeOutputPreset);
    ASSERT_EQ(bar->shortcuts().size(), 2);
    // The two ways to activate a shortcut are both tried: triggering the action here, and a mouse
    // click on the button's widget below.
    bar->shortcuts().at(1)->trigger();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), "A");
    QTest::mouseClick(bar->widgetForAction(bar->shortcuts().at(0)), Qt::LeftButton);
    ASSERT_EQ(asked.count(), 2);
    EXPECT_EQ(asked.at(1).at(0).toString(), "p3");
}

TEST_F(BarFixture, UserPresetsChangedDropsButtonsOfGoneUserPresets)
{
    appSettings()->setPresetShortcuts({"p1", "A", "case"});
    auto bar = newBar();
    PresetMenu* oldPicker = bar->picker();
    // "A" renamed, "case" only edited.
    user("A")->setName(Any("A2"));
    user("case")->setInfo(Any("new text"));
    // The presets were edited directly, so the signal is sent by hand. The bar has to react before
    // emit returns, as the checks follow with no event loop turn between.
    emit eventMapper()->userPresetsChanged();
    EXPECT_EQ(texts(*bar), (QStringList{"P1", "case"}));
    EXPECT_EQ(stored(), (QStringList{"p1", "case"}));
    // The picker is rebuilt, so a pointer kept from before the signal must not be used afterwards;
    // here it is just compared.
    EXPECT_NE(bar->picker(), oldPicker);
    EXPECT_TRUE(bar->picker()->presetNames().contains("A2"));
    EXPECT_EQ(bar->addButtonAction()->menu()->actions().last()->text(), "Delete All Shortcuts");
}

TEST_F(BarFixture, ContextMenuOnlyOnPresetButtons)
{
    appSettings()->setPresetShortcuts({"A", "p3"});
    // A bar of its own, so it can be shown without the main window.
    auto bar = std::make_unique<Shortcuts>();
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
    auto openMenus = [&] {
        int n = 0;
        for (QMenu* m : bar->findChildren<QMenu*>())
            n += m->isVisible() ? 1 : 0;
        return n;
    };
    auto rightClick = [&](QAction* a) {
        QWidget* button = bar->widgetForAction(a);
        // The event goes to the bar, not to the button, so the position is the button's centre in
        // the bar's coordinates. The bar finds the button from it.
        const QPoint pos = button->geometry().center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, bar->mapToGlobal(pos));
        QApplication::sendEvent(bar.get(), &e);
    };
    rightClick(bar->addButtonAction());
    EXPECT_EQ(openMenus(), 0);

    rightClick(bar->shortcuts().at(0));
    // The handler returns while the menu is still open, so the menu can be found among the bar's
    // children by its visibility.
    QMenu* menu = nullptr;
    for (QMenu* m : bar->findChildren<QMenu*>())
        if (m->isVisible())
            menu = m;
    ASSERT_NE(menu, nullptr);
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(entries, (QStringList{"Delete shortcut", "-", "Delete All shortcuts"}));
    // Triggering an action from code doesn't close the menu, hence the explicit hide(). The entry
    // acts on the button that was right-clicked, "A", and leaves "p3".
    menu->actions().at(0)->trigger();
    menu->hide();
    EXPECT_EQ(texts(*bar), QStringList{"p3"});
    EXPECT_EQ(stored(), QStringList{"p3"});
}

// The add button takes the output's current preset, found among the extended presets or
// the user presets; an invalid current preset adds nothing.
TEST_F(BarFixture, AddButtonTakesTheOutputsCurrentPreset)
{
    OutputFile* target = project()->target();
    ASSERT_NE(target, nullptr);
    auto bar = newBar();
    ASSERT_EQ(target->setBuiltinPreset(kxfix::kMpeg1PresetProfile, -1), 0);
    bar->addButtonAction()->trigger();
    ASSERT_EQ(target->setUserPreset(user("A"), -1), 0);
    bar->addButtonAction()->trigger();
    // Both lookups worked: the first click stored a built-in preset's name, the second a user
    // preset's.
    EXPECT_EQ(stored(), (QStringList{"MPEG-1 PS", "A"}));
    EXPECT_EQ(bar->shortcuts().at(1)->toolTip(), "(User preset)");
    target->preset()->markInvalid(Any("gone"));
    bar->addButtonAction()->trigger();
    EXPECT_EQ(bar->shortcuts().size(), 2);
}

// A user preset with a name beyond ASCII survives the user-preset file: listed under
// "My Presets", found by name, and its shortcut restored by a new bar.
TEST_F(BarFixture, NonAsciiNameSurvivesSavingAndReloading)
{
    const QString name = QString::fromUtf8("Café Préset");
    setUserPresets({kxfix::userPreset(name.toStdString())});
    ASSERT_EQ(app()->saveUserPresets(), 0);
    {
        auto bar = newBar();
        // This bar lives in an inner block so that it is gone before the user presets are cleared.
        // The later bar can then get its shortcut from the settings alone.
        bar->_onAdd(user(name.toUtf8().constData()));
        EXPECT_EQ(stored(), QStringList{name});
    }
    // Emptying the list first proves that the preset counted below was read from the file.
    app()->userPresets()->clear();
    ASSERT_EQ(app()->loadUserPresets(), 0);
    ASSERT_EQ(app()->userPresets()->count(), 1);

    PresetMenu menu(nullptr, true);
    menu.setPresets(kxPresetMgr()->extendedPresets());
    menu.setUserPresets(*app()->userPresets());
    QStringList mine;
    for (QAction* a : menu.actions())
        if (a->text() == "My Presets")
            for (QAction* u : a->menu()->actions())
                mine << u->text();
    EXPECT_EQ(mine, QStringList{name});
    menu.setCurrentName(name);
    ASSERT_NE(menu.currentPreset(), nullptr);
    EXPECT_EQ(QString::fromStdString(menu.currentPreset()->name()), name);

    auto bar = newBar();
    EXPECT_EQ(texts(*bar), QStringList{name});
    QSignalSpy asked(eventMapper(), &EventMapper::changeOutputPreset);
    bar->shortcuts().at(0)->trigger();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), name);
}

} // namespace
