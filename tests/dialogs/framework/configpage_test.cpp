/*
 * Checks that a settings page and its controls stay in step in both directions. A user's change
 * leaves the page as one stateChanged signal carrying a ConfigState with the changed field and any
 * field coupled to it. In the other direction applyState writes a state into the registered
 * controls and emits nothing, so a page never answers an update with another one. The container
 * page passes on the signals of its sections and hands a state down to them in a fixed order.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "kxdlg/configpage.h"
#include "kxdlg/toolbox.h"

namespace {

// A section with one control of each kind; the spin box couples "Max Bitrate" to
// "Target Bitrate" the way a bitrate section does.
class TestSection : public KxConfigPage {
public:
    // addControl is enough for the check box and the combo box to report user changes. The spin
    // boxes are only registered with their field names, so applyState reaches them, but reporting
    // is left to the lambda below.
    explicit TestSection(QWidget* parent = nullptr)
        : KxConfigPage(parent)
    {
        check = new QCheckBox("Write Sequence End Code", this);
        combo = new QComboBox(this);
        combo->addItems({"CBR", "VBR", "Constant Quality"});
        target = new QSpinBox(this);
        target->setRange(100, 9000);
        maxRate = new QSpinBox(this);
        maxRate->setRange(100, 9000);
        addControl(check, "Write Sequence End Code");
        addControl(combo, "Bitrate Mode");
        registerControl(target, "Target Bitrate");
        registerControl(maxRate, "Max Bitrate");
        // Raising the target above the maximum pulls the maximum along: with 8000 shown, a target
        // of 8500 sets both to 8500. The second control is moved through applyControl, and both
        // fields leave in a single signal.
        connect(target, &QSpinBox::valueChanged, this, [this](int v) {
            ConfigState extra;
            if (maxRate->value() < v) {
                extra.insert("Max Bitrate", v, true);
                applyControl(maxRate, extra.entry("Max Bitrate"));
            }
            // Adds the target itself to the coupled fields, so the state holds one or two entries.
            emitChange(target, v, extra);
        });
    }
    QCheckBox* check;
    QComboBox* combo;
    QSpinBox* target;
    QSpinBox* maxRate;
};

// Groups two sections with the same field names, so one state reaches both and a change in either
// leaves through the container's own signal.
class Container : public KxConfigPage {
public:
    explicit Container(QWidget* parent = nullptr)
        : KxConfigPage(parent)
    {
        box = new ToolBox(this);
        a = new TestSection;
        b = new TestSection;
        box->addItem(a, "Video Format", ":/res/down.png", ":/res/right.png");
        box->addItem(b, "Bitrate", ":/res/down.png", ":/res/right.png");
        relay(a);
        relay(b);
    }
    void applyState(const ConfigState& s) override
    {
        // Only the most recent call is recorded, which keeps the order check independent of
        // earlier calls.
        order.clear();
        for (TestSection* p : {a, b}) {
            order << p;
            p->applyState(s);
        }
    }
    ToolBox* box;
    TestSection* a;
    TestSection* b;
    QList<KxConfigPage*> order;
};

// All four fields share one enabled flag, and the numbers lie within the spin boxes' range of 100
// to 9000.
ConfigState fullState(bool enabled)
{
    ConfigState s;
    s.insert("Write Sequence End Code", true, enabled);
    s.insert("Bitrate Mode", QStringLiteral("VBR"), enabled);
    s.insert("Target Bitrate", 4000, enabled);
    s.insert("Max Bitrate", 8000, enabled);
    return s;
}

} // namespace

TEST(ConfigPage, UserChangeEmitsOneStateWithExactlyThatField)
{
    TestSection page;
    page.show();
    QSignalSpy spy(&page, &KxConfigPage::stateChanged);
    QTest::mouseClick(page.check, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    const auto s = spy.at(0).at(0).value<ConfigState>();
    ASSERT_EQ(s.size(), 1);
    EXPECT_TRUE(s.fieldValue("Write Sequence End Code").toBool());
    EXPECT_TRUE(s.isEnabled("Write Sequence End Code"));

    // The box starts on its first item, CBR, so one key press down selects VBR.
    spy.clear();
    page.combo->setFocus();
    QTest::keyClick(page.combo, Qt::Key_Down); // a user choice on the closed box
    ASSERT_EQ(spy.count(), 1);
    const auto c = spy.at(0).at(0).value<ConfigState>();
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c.fieldValue("Bitrate Mode").toString(), "VBR");

    // A programmatic index change is no user choice.
    spy.clear();
    page.combo->setCurrentIndex(2);
    EXPECT_EQ(spy.count(), 0);
}

TEST(ConfigPage, CoupledFieldTravelsWithTheChange)
{
    TestSection page;
    page.applyState(fullState(true));
    QSignalSpy spy(&page, &KxConfigPage::stateChanged);
    // setValue emits valueChanged just as typing does, so the section's lambda runs. The combo box
    // differs: its index can be set in code without a report.
    page.target->setValue(8500);
    ASSERT_EQ(spy.count(), 1);
    const auto s = spy.at(0).at(0).value<ConfigState>();
    EXPECT_EQ(s.size(), 2);
    EXPECT_EQ(s.fieldValue("Target Bitrate").toInt(), 8500);
    EXPECT_EQ(s.fieldValue("Max Bitrate").toInt(), 8500);
    EXPECT_EQ(page.maxRate->value(), 8500);
}

// Every value in the state differs from what a new page shows (unchecked, CBR, 100 and 100), so
// each control really changes while the spy must stay at 0.
TEST(ConfigPage, ApplyStateSetsValuesAndFlagsWithoutEmitting)
{
    for (bool enabled : {true, false}) {
        TestSection page;
        QSignalSpy spy(&page, &KxConfigPage::stateChanged);
        page.applyState(fullState(enabled));
        EXPECT_EQ(spy.count(), 0) << enabled;
        EXPECT_TRUE(page.check->isChecked());
        EXPECT_EQ(page.combo->currentText(), "VBR");
        EXPECT_EQ(page.target->value(), 4000);
        EXPECT_EQ(page.maxRate->value(), 8000);
        for (QWidget* w : std::initializer_list<QWidget*>{page.check, page.combo, page.target, page.maxRate})
            EXPECT_EQ(w->isEnabled(), enabled) << enabled;
    }
}

// Starts from a filled, disabled page so that leftovers would show. Fields missing from the second
// state fall back to unchecked or the lowest number and become enabled again, and a text that
// matches no item leaves the combo box without a selection.
TEST(ConfigPage, MissingFieldsAndUnknownTextsReset)
{
    TestSection page;
    page.applyState(fullState(false));
    ConfigState s;
    s.insert("Bitrate Mode", QStringLiteral("vbr"), true); // differs in case only
    QSignalSpy spy(&page, &KxConfigPage::stateChanged);
    page.applyState(s);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(page.check->isChecked());
    EXPECT_EQ(page.combo->currentIndex(), -1);
    EXPECT_EQ(page.target->value(), 100); // 0 held within the range
    for (QWidget* w : std::initializer_list<QWidget*>{page.check, page.combo, page.target, page.maxRate})
        EXPECT_TRUE(w->isEnabled());
}

// The values are 64-bit and must be limited before they are narrowed to int; the spin box then
// holds them within 100 to 9000. A number given as text is converted, too.
TEST(ConfigPage, NumbersBeyondTheIntRangeShowClamped)
{
    struct Case {
        QVariant value;
        int shown;
    } const cases[] = {
        {QVariant::fromValue<qlonglong>(3000000000LL), 9000},
        {QVariant::fromValue<qlonglong>(-5000000000LL), 100},
        {QVariant::fromValue<qlonglong>(4294967396LL), 9000}, // 100 once wrapped to 32 bits
        {QVariant::fromValue<qlonglong>(2500), 2500},
        {QStringLiteral("7000"), 7000},
    };
    for (const Case& c : cases) {
        TestSection page;
        ConfigState s;
        s.insert("Target Bitrate", c.value, true);
        page.applyState(s);
        EXPECT_EQ(page.target->value(), c.shown) << c.value.toString().toStdString();
    }
}

TEST(ConfigPage, RegistrationKeepsOrderAndFollowsDeletedControls)
{
    TestSection page;
    EXPECT_EQ(page.fieldOf(page.combo), "Bitrate Mode");
    EXPECT_EQ(page.controls().first(), page.check);
    EXPECT_EQ(page.controls().size(), 4);
    // The page must drop the control when it is destroyed. The state applied afterwards still has
    // a Bitrate Mode entry, which now has no control to go to.
    delete page.combo;
    EXPECT_EQ(page.controls().size(), 3);
    page.applyState(fullState(true)); // no dangling control
    EXPECT_TRUE(page.check->isChecked());
}

TEST(ConfigPage, ContainerRelaysSectionsAndAppliesThemInOrder)
{
    Container c;
    c.show();
    QSignalSpy spy(&c, &KxConfigPage::stateChanged);
    // Clicks in the second section; the single signal on the container comes through relay.
    QTest::mouseClick(c.b->check, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).value<ConfigState>().fieldValue("Write Sequence End Code").toBool());

    spy.clear();
    c.applyState(fullState(false));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(c.order, (QList<KxConfigPage*>{c.a, c.b}));
    EXPECT_FALSE(c.a->target->isEnabled());
    EXPECT_EQ(c.b->combo->currentText(), "VBR");
}

// Ignoring case is a setting of each combo box and is off unless asked for. kxFindComboItem is
// called with the same arguments to show that the page and the free function agree, and a null box
// gives -1.
TEST(ConfigPage, ComboMarkedCaseInsensitiveTakesAStateTextInAnyCase)
{
    struct Case {
        const char* text;
        bool marked;
        int index;
    } const cases[] = {
        {"vbr", false, -1},
        {"vbr", true, 1},
        {"CONSTANT QUALITY", true, 2},
        {"VBR", false, 1},
        {"vb", true, -1}, // whole texts only
    };
    for (const Case& c : cases) {
        TestSection page;
        page.setCaseInsensitiveText(page.combo, c.marked);
        ConfigState state;
        state.insert("Bitrate Mode", QString::fromLatin1(c.text), true);
        page.applyState(state);
        EXPECT_EQ(page.combo->currentIndex(), c.index) << c.text << " " << c.marked;
        EXPECT_EQ(kxFindComboItem(page.combo, QString::fromLatin1(c.text), c.marked), c.index);
    }
    EXPECT_EQ(kxFindComboItem(nullptr, "VBR", true), -1);
}
