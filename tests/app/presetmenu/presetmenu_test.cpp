// The preset menu over the engine's built-in presets and the test's extended groups: its
// layout, the user's choice, selection by the program, the user presets' rebuild and the
// re-opening at the current preset.

#include <gtest/gtest.h>

#include <QActionGroup>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "kx_preset_env.h"
#include "presetmenu.h"

using namespace presettest;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new PresetEnvironment);

// Builds a fresh menu for each test over the engine's extended presets and three user presets, one
// of them invalid. u1 has the same profile code as the extended p1, which makes a lookup by code
// ambiguous on purpose. The user presets live in the application's shared list, so SetUp replaces
// that list before it hands it to the menu.
struct MenuFixture : ::testing::Test {
    void SetUp() override
    {
        setUserPresets({kxfix::userPreset("u1", nullptr, kSharedProfile), kxfix::invalidUserPreset("bad", "broken"),
                        kxfix::userPreset("u2")});
        button = std::make_unique<QPushButton>();
        // The button is the menu's parent and deletes it, so the fixture holds only a plain
        // pointer.
        menu = new PresetMenu(button.get(), true);
        menu->setPresets(kxPresetMgr()->extendedPresets());
        menu->setUserPresets(*app()->userPresets());
    }

    // The entry of the top level that carries `title` (a preset or a sub-menu).
    QAction* topEntry(const QString& title) const
    {
        for (QAction* a : menu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }
    // Returns null if the top level has no such entry, if that entry is a preset and not a
    // sub-menu, or if the sub-menu lacks the name.
    QAction* entryIn(const QString& submenu, const QString& preset) const
    {
        QAction* sub = topEntry(submenu);
        if (!sub || !sub->menu())
            return nullptr;
        for (QAction* a : sub->menu()->actions())
            if (a->text() == preset)
                return a;
        return nullptr;
    }

    std::unique_ptr<QPushButton> button;
    PresetMenu* menu = nullptr;
};

TEST_F(MenuFixture, TopLevelFollowsTheEngineGroupsWithMyPresetsLast)
{
    // The expected layout is derived from the engine's groups, so it follows the built-in presets
    // whatever they are.
    const PresetGroupList& groups = kxPresetMgr()->extendedGroups();
    const KxPresetList& extended = kxPresetMgr()->extendedPresets();
    QStringList expected;
    for (int g = 0; g < groups.size(); ++g) {
        // Presets of the group "_root_" stand directly in the top level at the group's place;
        // another group adds one entry with its name. The indexes are positions in the extended
        // list.
        if (groups.at(g).name == "_root_") {
            for (const Any& i : groups.at(g).indexes)
                expected << QString::fromStdString(extended.at(i.asInt()).name());
        } else {
            expected << QString::fromStdString(groups.at(g).name.asString());
        }
    }
    expected << "My Presets";
    QStringList top;
    for (QAction* a : menu->actions())
        top << a->text();
    EXPECT_EQ(top, expected);
    // The list above comes from the engine, so these two checks confirm that the test's own
    // presets reached it at all.
    EXPECT_TRUE(top.contains("p3"));
    EXPECT_EQ(top.count("G1"), 1);

    ASSERT_NE(topEntry("G1"), nullptr);
    ASSERT_NE(topEntry("G1")->menu(), nullptr);
    QStringList g1;
    for (QAction* a : topEntry("G1")->menu()->actions())
        g1 << a->text();
    // The entries carry the full names; the short names "P1" and "INVALID" do not appear.
    EXPECT_EQ(g1, (QStringList{"p1", "p2"}));

    // The invalid user preset is neither listed nor counted.
    QStringList mine;
    for (QAction* a : topEntry("My Presets")->menu()->actions())
        mine << a->text();
    EXPECT_EQ(mine, (QStringList{"u1", "u2"}));
    // Three user presets went in and two are valid. Positions run through the extended presets
    // first, so u1 is at extended.count() and u2 one further.
    EXPECT_EQ(menu->count(), extended.count() + 2);
    EXPECT_EQ(menu->presetNames().mid(extended.count()), (QStringList{"u1", "u2"}));
    EXPECT_EQ(menu->presetAt(extended.count() + 1)->name(), "u2");
    EXPECT_EQ(menu->title(), "Halvex: Presets");
    EXPECT_EQ(menu->currentPreset(), nullptr);
}

TEST_F(MenuFixture, ChoosingAnEntryEmitsOnceAndNamesItOnTheButton)
{
    QSignalSpy chosen(menu, &PresetMenu::presetSelected);
    QAction* p1 = entryIn("G1", "p1");
    ASSERT_NE(p1, nullptr);
    p1->trigger();
    ASSERT_EQ(chosen.count(), 1);
    KxPreset* preset = chosen.at(0).at(0).value<KxPreset*>();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->name(), "p1");
    // The signal must carry the same object that the menu reports as current, not just one of the
    // same name.
    EXPECT_EQ(menu->currentPreset(), preset);
    EXPECT_EQ(button->text(), "G1 : p1");
    EXPECT_TRUE(topEntry("G1")->isChecked());

    QAction* p3 = topEntry("p3");
    ASSERT_NE(p3, nullptr);
    p3->trigger();
    EXPECT_EQ(chosen.count(), 2);
    // A top-level preset has no group, so the button shows its name alone, and the mark on the
    // sub-menu of the previous choice goes away.
    EXPECT_EQ(button->text(), "p3");
    EXPECT_FALSE(topEntry("G1")->isChecked());

    entryIn("My Presets", "u2")->trigger();
    EXPECT_EQ(button->text(), "My Presets : u2");
    EXPECT_FALSE(PresetMenu::isBuiltin(menu->currentPreset()));
}

TEST_F(MenuFixture, ProgramSelectionNeverEmits)
{
    // One spy covers the whole test, so the zero count at the end holds for all four selections by
    // code and by name.
    QSignalSpy chosen(menu, &PresetMenu::presetSelected);
    // A profile code shared by the extended p1 and the user preset u1: the user one,
    // the last in menu order, wins.
    menu->setCurrent(kSharedProfile);
    ASSERT_NE(menu->currentPreset(), nullptr);
    EXPECT_EQ(menu->currentPreset()->name(), "u1");
    EXPECT_EQ(button->text(), "My Presets : u1");

    // Code 0 selects the first preset in menu order, here replacing u1.
    menu->setCurrent(0);
    EXPECT_EQ(menu->currentPreset(), menu->presetAt(0));

    menu->setCurrentName("p2");
    EXPECT_EQ(menu->currentPreset()->name(), "p2");
    EXPECT_EQ(button->text(), "G1 : p2");
    EXPECT_TRUE(topEntry("G1")->isChecked());

    // Unknown names change nothing.
    menu->setCurrentName("no such preset");
    EXPECT_EQ(menu->currentPreset()->name(), "p2");
    EXPECT_EQ(chosen.count(), 0);
}

// position is the exact text the assert hook must receive for the call.
struct AssertCase {
    const char* position;
    std::function<void(PresetMenu*)> call;
};

TEST_F(MenuFixture, BrokenCallsAreReportedAndChangeNothing)
{
    // Starts from a known selection, so that a call which wrongly changed it would show.
    menu->setCurrentName("p1");
    // Positions are valid from 0 to count() - 1, so count() itself and -1 lie just outside. The
    // codes -5 and 0x3000999 match no preset and are reported at two different positions.
    const AssertCase cases[] = {
        {"src\\presetmenu(187)", [](PresetMenu* m) { EXPECT_EQ(m->presetAt(m->count()), nullptr); }},
        {"src\\presetmenu(187)", [](PresetMenu* m) { EXPECT_EQ(m->presetAt(-1), nullptr); }},
        {"src\\presetmenu(242)", [](PresetMenu* m) { m->setCurrent(-5); }},
        {"src\\presetmenu(259)", [](PresetMenu* m) { m->setCurrent(0x3000999); }},
    };
    for (const AssertCase& c : cases) {
        // The recorder empties its shared list when built, so seen() holds just this case's
        // report. Recorders must not overlap, because the end of one removes the single hook.
        AssertRecorder asserts;
        c.call(menu);
        EXPECT_EQ(asserts.seen(), std::vector<std::string>{c.position}) << c.position;
        EXPECT_EQ(menu->currentPreset()->name(), "p1") << c.position;
    }
    // An entry without a preset is ignored.
    AssertRecorder asserts;
    QSignalSpy chosen(menu, &PresetMenu::presetSelected);
    // Added through the plain QMenu call, the action has no preset attached, yet triggering it
    // still reaches the menu's handler.
    QAction* stray = menu->addAction("stray");
    stray->trigger();
    EXPECT_EQ(asserts.seen(), std::vector<std::string>{"src\\presetmenu(172)"});
    EXPECT_EQ(chosen.count(), 0);
}

TEST_F(MenuFixture, RebuildOfMyPresetsDropsTheCurrentUserPreset)
{
    menu->setCurrentName("u1");
    ASSERT_EQ(button->text(), "My Presets : u1");
    // This replaces only the application's list; the menu keeps its old entries until the next
    // line hands the new list over.
    setUserPresets({kxfix::userPreset("u1"), kxfix::userPreset("u3")});
    menu->setUserPresets(*app()->userPresets());
    // The selection is dropped although the new list also has a "u1": it is not found again by
    // name.
    EXPECT_EQ(menu->currentPreset(), nullptr);
    EXPECT_EQ(menu->selectionText(), "My Presets : None");
    EXPECT_TRUE(topEntry("My Presets")->isChecked());
    // The button keeps its text until the caller selects again.
    EXPECT_EQ(button->text(), "My Presets : u1");
    EXPECT_EQ(menu->actions().last()->text(), "My Presets");
    menu->setCurrentName("u3");
    EXPECT_EQ(button->text(), "My Presets : u3");
    EXPECT_EQ(menu->presetNames().mid(kxPresetMgr()->extendedPresets().count()), (QStringList{"u1", "u3"}));
}

TEST_F(MenuFixture, ReopeningPopsUpTheCurrentSubmenu)
{
    // p2 is the second entry of G1, so a sub-menu that simply opened at its first entry would fail
    // the check below.
    menu->setCurrentName("p2");
    QAction* g1 = topEntry("G1");
    menu->popup(QPoint(10, 10));
    // The sub-menu may open only after popup() has returned, so events are processed for up to
    // five seconds until it shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->activeAction() == g1 && g1->menu()->isVisible(); }, 5000));
    EXPECT_EQ(g1->menu()->activeAction(), entryIn("G1", "p2"));
    // An open popup would stay on screen and could take input meant for later tests.
    menu->hide();
}

TEST(PresetMenuEmpty, WithoutGroupsOnlyMyPresets)
{
    setUserPresets({});
    PresetMenu menu(nullptr, true);
    KxUserPresets none;
    // setPresets() is never called here, and still the "My Presets" entry must exist, even with no
    // user presets to list.
    menu.setUserPresets(none);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions().at(0)->text(), "My Presets");
    EXPECT_EQ(menu.count(), 0);
    EXPECT_EQ(menu.currentPreset(), nullptr);
}

// The shortcut bar's picker (no parent, no marks): choices check no sub-menu and the
// program's selection checks nothing.
TEST(PresetMenuPicker, MarksNoSubmenu)
{
    setUserPresets({kxfix::userPreset("u1")});
    PresetMenu picker(nullptr, false);
    picker.setPresets(kxPresetMgr()->extendedPresets());
    picker.setUserPresets(*app()->userPresets());
    auto submenuChecked = [&] {
        for (QAction* a : picker.actions())
            if (a->menu() && a->isChecked())
                return true;
        return false;
    };
    picker.setCurrentName("p1");
    EXPECT_FALSE(submenuChecked());
    // Without marks, a selection by the program leaves no current preset at all.
    EXPECT_EQ(picker.currentPreset(), nullptr);
    QSignalSpy chosen(&picker, &PresetMenu::presetSelected);
    for (QAction* a : picker.actions())
        if (a->text() == "My Presets")
            a->menu()->actions().at(0)->trigger();
    // A user's choice still emits, and the picker remembers it for selectionText() although no
    // sub-menu gets a mark.
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_FALSE(submenuChecked());
    EXPECT_EQ(picker.selectionText(), "My Presets : u1");
}

} // namespace
