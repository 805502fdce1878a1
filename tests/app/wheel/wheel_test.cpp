// The wheel rule of the value controls, in a window of plain Qt widgets in a scroll area,
// with wheel turns as a user's arrive (kx_wheel.h): a combo box, spin box, slider or dial
// without the focus keeps its value and the page scrolls; with the focus it takes the
// wheel; scroll bars and the controls marked free keep the wheel; the wheel gives no
// control the focus. The rule comes with the library: this program never installs it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kx_wheel.h"
#include "kxwheel.h"

namespace {

class WheelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app = std::make_unique<QApplication>(argc, argv); }
    void TearDown() override { app.reset(); }
    int argc = 1;
    char arg0[16] = "wheel_test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QApplication> app;
};

[[maybe_unused]] auto* g_env = ::testing::AddGlobalTestEnvironment(new WheelEnvironment);

// A window whose page, taller than the window, holds one control of each kind between
// two buttons, spaced out so that each can be under the pointer with the page scrolled
// half way.
class Page {
public:
    Page()
    {
        window.resize(360, 300);
        area = new QScrollArea(&window);
        auto* outer = new QVBoxLayout(&window);
        outer->addWidget(area);
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        top = new QPushButton(QStringLiteral("top"));
        column->addWidget(top);
        column->addSpacing(400);
        combo = new QComboBox;
        for (int i = 0; i < 10; ++i)
            combo->addItem(QString::number(i));
        combo->setCurrentIndex(5);
        editable = new QComboBox;
        editable->setEditable(true);
        for (int i = 0; i < 10; ++i)
            editable->addItem(QStringLiteral("item %1").arg(i));
        editable->setCurrentIndex(5);
        spin = new QSpinBox;
        spin->setRange(0, 100);
        spin->setValue(50);
        doubleSpin = new QDoubleSpinBox;
        doubleSpin->setRange(0, 100);
        doubleSpin->setValue(50);
        slider = new QSlider(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(50);
        dial = new QDial;
        dial->setRange(0, 100);
        dial->setValue(50);
        bar = new QScrollBar(Qt::Horizontal);
        bar->setRange(0, 100);
        bar->setValue(50);
        freeSlider = new QSlider(Qt::Horizontal);
        freeSlider->setRange(0, 100);
        freeSlider->setValue(50);
        freeSlider->setProperty(KxWheel::FreeProperty, true);
        edit = new QLineEdit(QStringLiteral("text"));
        for (QWidget* w : std::initializer_list<QWidget*>{combo, editable, spin, doubleSpin, slider, dial, bar, freeSlider, edit}) {
            column->addWidget(w);
            column->addSpacing(60);
        }
        column->addSpacing(400);
        area->setWidget(inner);
        area->setWidgetResizable(true);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Scrolls the page so that `w` is in the middle of the view, the page able to move
    // both ways.
    void centre(QWidget* w)
    {
        QScrollBar* v = area->verticalScrollBar();
        v->setValue(w->mapTo(area->widget(), QPoint(0, 0)).y() + w->height() / 2 - area->viewport()->height() / 2);
        QApplication::processEvents();
        ASSERT_GT(v->value(), v->minimum());
        ASSERT_LT(v->value(), v->maximum());
    }

    QWidget window;
    QScrollArea* area = nullptr;
    QPushButton* top = nullptr;
    QComboBox* combo = nullptr;
    QComboBox* editable = nullptr;
    QSpinBox* spin = nullptr;
    QDoubleSpinBox* doubleSpin = nullptr;
    QSlider* slider = nullptr;
    QDial* dial = nullptr;
    QScrollBar* bar = nullptr;
    QSlider* freeSlider = nullptr;
    QLineEdit* edit = nullptr;
};

// What a control shows, as text.
QString valueOf(QWidget* w)
{
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        return s->text();
    if (auto* s = qobject_cast<QAbstractSlider*>(w))
        return QString::number(s->value());
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    return QString();
}

struct Case {
    const char* what;
    QWidget* (*control)(Page& p);
    bool focused;      // the control has the focus when the wheel turns
    bool takesTheTurn; // its value changes and the page stays
};

const Case kCases[] = {
    {"combo box", [](Page& p) -> QWidget* { return p.combo; }, false, false},
    {"editable combo box", [](Page& p) -> QWidget* { return p.editable; }, false, false},
    {"spin box", [](Page& p) -> QWidget* { return p.spin; }, false, false},
    {"spin box of decimals", [](Page& p) -> QWidget* { return p.doubleSpin; }, false, false},
    {"slider", [](Page& p) -> QWidget* { return p.slider; }, false, false},
    {"dial", [](Page& p) -> QWidget* { return p.dial; }, false, false},
    {"line edit", [](Page& p) -> QWidget* { return p.edit; }, false, false},
    {"scroll bar", [](Page& p) -> QWidget* { return p.bar; }, false, true},
    {"slider marked free", [](Page& p) -> QWidget* { return p.freeSlider; }, false, true},
    {"combo box with the focus", [](Page& p) -> QWidget* { return p.combo; }, true, true},
    {"editable combo box with the focus", [](Page& p) -> QWidget* { return p.editable; }, true, true},
    {"spin box with the focus", [](Page& p) -> QWidget* { return p.spin; }, true, true},
    {"spin box of decimals with the focus", [](Page& p) -> QWidget* { return p.doubleSpin; }, true, true},
    {"slider with the focus", [](Page& p) -> QWidget* { return p.slider; }, true, true},
    {"dial with the focus", [](Page& p) -> QWidget* { return p.dial; }, true, true},
};

TEST(Wheel, TheRuleComesWithTheLibrary)
{
    EXPECT_TRUE(KxWheel::installed());
}

TEST(Wheel, AControlTakesTheWheelOnlyWithTheFocusAndThePageScrollsPastTheOthers)
{
    Page p;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        QWidget* w = c.control(p);
        ASSERT_NO_FATAL_FAILURE(p.centre(w));
        if (c.focused) {
            w->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(w->hasFocus());
        } else {
            p.top->setFocus(Qt::TabFocusReason);
        }
        const QString before = valueOf(w);
        const int page = p.area->verticalScrollBar()->value();
        ASSERT_EQ(kxfix::widgetUnderPointer(kxfix::middleOf(w))->window(), &p.window);
        for (int notches : {-1, 2}) {
            ASSERT_TRUE(kxfix::turnWheel(kxfix::middleOf(w), notches));
            if (c.takesTheTurn) {
                EXPECT_NE(valueOf(w), before) << notches;
                EXPECT_EQ(p.area->verticalScrollBar()->value(), page) << notches;
            } else {
                EXPECT_EQ(valueOf(w), before) << notches;
                EXPECT_NE(p.area->verticalScrollBar()->value(), page) << notches;
            }
            // The wheel gives no control the focus.
            EXPECT_EQ(QApplication::focusWidget() == w, c.focused) << notches;
        }
    }
}

} // namespace
