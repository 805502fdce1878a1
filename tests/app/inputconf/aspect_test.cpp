// The aspect-ratio selector: menu choices, stepping by click, typed ratios and the
// naming of a stream's ratio.

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

#include "qinaspectratio.h"

namespace {

// The selector as an owner's form builds it: the frame with a tool button and a line
// edit inside, then init().
struct Selector {
    // The window owns the frame and its children through Qt's parent links, so the pointers below
    // are not to be deleted. The spy is declared last and therefore goes before the widgets it
    // watches.
    QWidget window;
    QInAspectRatio* frame = nullptr;
    QToolButton* button = nullptr;
    QLineEdit* edit = nullptr;
    std::unique_ptr<QSignalSpy> spy;

    explicit Selector(bool withReset = true, bool show = false)
    {
        auto* outer = new QHBoxLayout(&window);
        frame = new QInAspectRatio(&window);
        outer->addWidget(frame);
        auto* inner = new QHBoxLayout(frame);
        inner->setContentsMargins(0, 0, 0, 0);
        button = new QToolButton(frame);
        button->setText(QStringLiteral("4:3"));
        edit = new QLineEdit(frame);
        inner->addWidget(button);
        inner->addWidget(edit);
        // init() gets no pointers to the button and the field, so both must already be in the
        // frame. The spy is made afterwards and counts only what follows.
        EXPECT_EQ(frame->init(withReset), 0);
        spy = std::make_unique<QSignalSpy>(frame, &QInAspectRatio::aspectChanged);
        // Showing is needed only by tests that send real clicks and keys; the others work on the
        // hidden window.
        if (show) {
            window.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        }
    }
    QAction* action(const QString& text) const
    {
        // The comparison is exact, including case, and a text that is not in the menu gives
        // nullptr.
        for (QAction* a : button->menu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    void choose(const char* text)
    {
        QAction* a = action(QString::fromUtf8(text));
        // The ASSERT keeps a missing entry from being dereferenced, but it leaves only this
        // helper; the test goes on.
        ASSERT_NE(a, nullptr) << text;
        a->trigger();
    }
    // Clicks the button part (not the menu arrow).
    void click() { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2)); }
    // NAN is equal to nothing, itself included, so a comparison fails when no signal came.
    double lastAnnounced() const { return spy->isEmpty() ? NAN : spy->last().at(0).toDouble(); }
    double current() const
    {
        // The start values of -1 are no ratio a test expects, so an output left unwritten would be
        // noticed.
        double r = -1;
        int w = -1, h = -1;
        EXPECT_EQ(frame->aspect(r, w, h), 0);
        return r;
    }
    bool textIsRed() const { return edit->palette().color(QPalette::Text) == QColor(Qt::red); }
};

} // namespace

TEST(QInAspectRatio, InitBuildsTheMenu)
{
    Selector s(true);
    // isHidden() tells whether the field itself was hidden. isVisible() would be false here in any
    // case, because the window is not shown.
    EXPECT_TRUE(s.edit->isHidden());
    EXPECT_EQ(s.button->popupMode(), QToolButton::MenuButtonPopup);
    QStringList texts;
    for (QAction* a : s.button->menu()->actions()) {
        texts << a->text();
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    EXPECT_EQ(texts, (QStringList{"Square pixels", "4:3", "16:9", "2.21:1", "Custom", "Reset to Original"}));

    Selector noReset(false);
    EXPECT_EQ(noReset.button->menu()->actions().size(), 5);
    EXPECT_EQ(noReset.action(QStringLiteral("Reset to Original")), nullptr);
    // A second init makes no second menu.
    QMenu* menu = noReset.button->menu();
    // The argument now asks for the reset entry, yet the menu keeps its five entries: the first
    // call alone decides.
    noReset.frame->init(true);
    EXPECT_EQ(noReset.button->menu(), menu);
    EXPECT_EQ(menu->actions().size(), 5);
}

TEST(QInAspectRatio, MenuChoices)
{
    const struct {
        const char* choice;
        const char* button;
        double announced;
        bool editShown;
    } cases[] = {
        {"4:3", "4:3", 1.3333333730697632, false},
        {"16:9", "16:9", 1.7777777910232544, false},
        {"2.21:1", "2.21:1", 2.2100000381469727, false},
        {"Square pixels", "Square pixels", 1.25, false},
        {"Custom", "Custom", 1.85, true},
        {"Reset to Original", "Reset to original", 0.0, false},
    };
    // The expected numbers are exact. 4:3, 16:9 and 2.21 are single-precision values widened to
    // double, thus 1.3333333730697632 and not 4.0 / 3.0. Square pixels is 720 / 576 = 1.25 and the
    // reset is 0. The reset entry and the button text differ in the case of one letter.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        Selector s;
        s.frame->setAspect(1.85, 720, 576);
        // setAspect() announces its ratio too, so the spy is emptied to leave only the signal of
        // the menu choice.
        s.spy->clear();
        s.choose(c.choice);
        EXPECT_EQ(s.button->text(), QString::fromUtf8(c.button));
        ASSERT_EQ(s.spy->count(), 1);
        EXPECT_EQ(s.lastAnnounced(), c.announced);
        EXPECT_EQ(s.current(), c.announced);
        EXPECT_EQ(!s.edit->isHidden(), c.editShown);
        EXPECT_EQ(s.edit->isEnabled(), c.editShown);
        if (c.editShown) {
            // 1.85 is 37 / 20, which is how the field shows it.
            EXPECT_EQ(s.edit->text(), QStringLiteral("37:20"));
        }
    }
}

TEST(QInAspectRatio, ClickStepsThroughTheChoices)
{
    Selector s(true, true);
    s.frame->setAspect(1.85, 720, 576); // custom ratio 1.85, square pixels 1.25
    // The reset puts a text on the button that is not part of the click sequence, so the first
    // click has to start at the beginning.
    s.choose("Reset to Original");
    s.spy->clear();
    const struct {
        const char* button;
        double announced;
        bool editShown;
    } steps[] = {
        {"Square pixels", 1.25, false}, // from any other text
        {"4:3", 1.3333333730697632, false},
        {"16:9", 1.7777777910232544, false},
        {"2.21:1", 2.2100000381469727, false},
        {"Custom", 1.85, true},
        {"Square pixels", 1.25, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.button);
        s.click();
        EXPECT_EQ(s.button->text(), QString::fromUtf8(step.button));
        EXPECT_EQ(s.lastAnnounced(), step.announced);
        // Here the window is shown, so isVisible() gives the real state of the field.
        EXPECT_EQ(s.edit->isVisible(), step.editShown);
        if (step.editShown) {
            EXPECT_EQ(s.edit->text(), QStringLiteral("37:20"));
        }
    }
    // Exactly one signal for each click; the last step also checks the way back from Custom to the
    // first choice.
    EXPECT_EQ(s.spy->count(), int(std::size(steps)));
}

TEST(QInAspectRatio, TypedRatios)
{
    const struct {
        const char* text;
        bool valid;
        double announced;
    } cases[] = {
        {"16:9", true, 16.0 / 9.0}, // the fraction in double precision
        {"1.85", true, static_cast<double>(1.85f)},
        {"4.99", true, static_cast<double>(4.99f)},
        {"0.21", true, static_cast<double>(0.21f)},
        {"2.35:1", true, static_cast<double>(2.35f)},
        {"6", false, 0},
        {"5", false, 0},
        {"0.2", false, 0},
        {"0.1", false, 0},
        {"4:0", false, 0},
        {"a:3", false, 0},
        {"3:a", false, 0},
        {"", false, 0},
        {"abc", false, 0},
        {"1:10", false, 0},
    };
    // Both limits are exclusive: 4.99 and 0.21 pass, 5 and 0.2 do not. Fractions are held to the
    // same range, so 1:10 = 0.1 is refused. A plain number and "2.35:1" are expected in single
    // precision, while 16:9 is the full double quotient.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Selector s;
        s.frame->setAspect(1.85, 720, 576);
        s.choose("Custom");
        s.spy->clear();
        // The whole text at once, as a paste does.
        emit s.edit->textEdited(QString::fromLatin1(c.text));
        // Only the signal was sent and the field's own text was not changed, so the result depends
        // on the text the signal carries.
        EXPECT_EQ(s.textIsRed(), !c.valid);
        if (c.valid) {
            ASSERT_EQ(s.spy->count(), 1);
            EXPECT_EQ(s.lastAnnounced(), c.announced);
            EXPECT_EQ(s.current(), c.announced);
            EXPECT_EQ(s.edit->toolTip(), QStringLiteral("Custom aspect ratio"));
            // The typed ratio is what "Custom" offers from now on.
            s.choose("4:3");
            s.choose("Custom");
            EXPECT_EQ(s.lastAnnounced(), c.announced);
        } else {
            EXPECT_EQ(s.spy->count(), 0);
            // A refused text changes nothing but the look: no signal, and the ratio in force stays
            // the 1.85 set before, as does the one kept for Custom below.
            EXPECT_EQ(s.current(), 1.85);
            EXPECT_EQ(s.edit->toolTip(), QStringLiteral("Invalid aspect ratio"));
            s.choose("4:3");
            s.choose("Custom");
            EXPECT_EQ(s.lastAnnounced(), 1.85);
        }
        // A fixed choice gives the field its normal look back.
        s.choose("16:9");
        EXPECT_FALSE(s.textIsRed());
        EXPECT_EQ(s.edit->toolTip(), QStringLiteral("Custom aspect ratio"));
    }
}

TEST(QInAspectRatio, TypingKeyByKey)
{
    Selector s(true, true);
    s.choose("Custom");
    // With the old text selected the first key replaces it, so the field goes through "1", "16",
    // "16:" and "16:9".
    s.edit->selectAll();
    s.spy->clear();
    QTest::keyClicks(s.edit, QStringLiteral("16:9"));
    // "1" is a valid ratio, "16" and "16:" are not, "16:9" is.
    ASSERT_EQ(s.spy->count(), 2);
    EXPECT_EQ(s.spy->at(0).at(0).toDouble(), 1.0);
    // 16.0 / 9.0 in double precision, unlike the 1.7777777910232544 that the menu entry announces.
    EXPECT_EQ(s.lastAnnounced(), 1.7777777777777777);
    EXPECT_FALSE(s.textIsRed());
    // This leaves "16:", which is not valid: the field turns red, but the last good ratio stays in
    // force and nothing is announced.
    QTest::keyClick(s.edit, Qt::Key_Backspace);
    EXPECT_TRUE(s.textIsRed());
    EXPECT_EQ(s.spy->count(), 2);
    EXPECT_EQ(s.current(), 1.7777777777777777);
}

TEST(QInAspectRatio, SetAspectNamesTheRatio)
{
    const struct {
        const char* name;
        double ratio;
        int w, h;
        const char* button;
        bool editShown;
        const char* editText;
    } cases[] = {
        {"exact_16_9", 16.0 / 9.0, 1920, 1080, "16:9", false, "16:9"},
        {"float_16_9", 1.7777777910232544, 720, 576, "16:9", false, "16:9"},
        {"4_3", 4.0 / 3.0, 720, 576, "4:3", false, "4:3"},
        {"2_21", 2.2100000381469727, 720, 576, "2.21:1", false, "2.210000"},
        {"square", 1.25, 720, 576, "Square pixels", false, "5:4"},
        {"custom", 1.85, 720, 576, "Custom", true, "37:20"},
        {"custom_long", 1.23456, 720, 576, "Custom", true, "1.234560"},
        {"square_no_size", 1.0, 0, 0, "Custom", true, "1:1"},
    };
    // The name tolerates rounding, as both the double and the single-precision 16:9 are
    // recognised, but the ratio is handed back unchanged. 1.25 is square only because it equals
    // 720 / 576; 1.0 without a size has nothing to be compared with and becomes Custom. Values
    // with no small fraction are written with six decimals.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Selector s;
        // This leaves the field disabled, so the check further down shows that setAspect() itself
        // enables it again for a custom ratio.
        s.frame->reset(); // the empty look: a disabled field
        EXPECT_EQ(s.frame->setAspect(c.ratio, c.w, c.h), 0);
        EXPECT_EQ(s.button->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(!s.edit->isHidden(), c.editShown);
        if (c.editShown) {
            EXPECT_TRUE(s.edit->isEnabled());
        }
        EXPECT_EQ(s.edit->text(), QString::fromLatin1(c.editText));
        // The earlier reset() adds no signal, so the single one comes from setAspect().
        ASSERT_EQ(s.spy->count(), 1);
        EXPECT_EQ(s.lastAnnounced(), c.ratio);
        double r = 0;
        int w = -1, h = -1;
        s.frame->aspect(r, w, h);
        EXPECT_EQ(r, c.ratio);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

TEST(QInAspectRatio, ZeroWidthKeepsTheStoredSize)
{
    Selector s;
    s.frame->setAspect(1.85, 720, 576);
    // A size of zero means that none is given: the stored 720x576 stays, and 1.25 is still
    // recognised as square against it.
    s.frame->setAspect(1.25, 0, 0);
    EXPECT_EQ(s.button->text(), QStringLiteral("Square pixels"));
    double r = 0;
    int w = 0, h = 0;
    s.frame->aspect(r, w, h);
    EXPECT_EQ(r, 1.25);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
}

TEST(QInAspectRatio, BeforeAnyStream)
{
    Selector s;
    EXPECT_EQ(s.current(), 0.0); // no correction
    // Without a size the quotient of width and height cannot be formed, so 1 is used instead.
    s.choose("Square pixels");   // no frame size known: a square picture
    EXPECT_EQ(s.lastAnnounced(), 1.0);
    s.choose("Custom"); // the custom ratio starts at 1
    EXPECT_EQ(s.edit->text(), QStringLiteral("1:1"));
    EXPECT_EQ(s.lastAnnounced(), 1.0);
}

TEST(QInAspectRatio, ResetIsSilent)
{
    Selector s;
    s.frame->setAspect(1.85, 720, 576);
    s.spy->clear();
    s.frame->reset();
    EXPECT_EQ(s.button->text(), QStringLiteral("4:3"));
    EXPECT_TRUE(s.edit->text().isEmpty());
    EXPECT_FALSE(s.edit->isEnabled());
    EXPECT_EQ(s.spy->count(), 0);
    // reset() clears only what is shown. The ratio itself is kept, so the button's 4:3 does not
    // describe the value that aspect() returns.
    EXPECT_EQ(s.current(), 1.85);
}

TEST(QInAspectRatio, RatioText)
{
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0.0, "Reset to original"},
        {4.0 / 3.0, "4:3"},
        {1.3333333730697632, "4:3"},
        {2.21, "2.210000"},
        {2.0, "2:1"},
        {200.0 / 199.0, "200:199"},
        {201.0 / 200.0, "1.005000"},
    };
    // The last two rows mark where fractions end: 200:199 is still written as one, 201:200 is not
    // and becomes 1.005000. A single-precision 4:3 is close enough to be named as the fraction,
    // and 0 has a text of its own.
    for (const auto& c : cases) {
        EXPECT_EQ(QInAspectRatio::ratioText(c.x), QString::fromLatin1(c.text)) << c.x;
    }
}
