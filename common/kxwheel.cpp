#include "kxwheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

namespace KxWheel {

namespace {

// A control whose value the wheel would change.
bool isValueControl(const QObject* o)
{
    if (qobject_cast<const QScrollBar*>(o))
        return false;
    return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o) ||
           qobject_cast<const QAbstractSlider*>(o);
}

// The control, or a part of it (the editor of a spin box or of an editable combo box),
// has the keyboard focus.
bool hasFocus(const QWidget* w)
{
    if (w->hasFocus())
        return true;
    const QWidget* focus = QApplication::focusWidget();
    return focus && w->isAncestorOf(focus);
}

// Qt gives the focus to a control of the wheel-focus policy before the wheel reaches it:
// such a control takes the focus by click and Tab only.
void keepFocusFromWheel(QWidget* w)
{
    if (w->focusPolicy() == Qt::WheelFocus)
        w->setFocusPolicy(Qt::StrongFocus);
}

class Guard : public QObject {
public:
    using QObject::QObject;

protected:
    // Every event of the program passes here: the two it acts on are sorted out first.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const QEvent::Type type = e->type();
        if ((type != QEvent::Wheel && type != QEvent::Polish) || !o->isWidgetType() || !isValueControl(o))
            return false;
        auto* w = static_cast<QWidget*>(o);
        if (type == QEvent::Polish) {
            keepFocusFromWheel(w);
            return false;
        }
        if (w->property(FreeProperty).toBool() || hasFocus(w))
            return false;
        // Ignored and taken from the control: Qt hands the turn on to the parents.
        e->ignore();
        return true;
    }
};

QPointer<Guard>& guardSlot()
{
    static QPointer<Guard> guard;
    return guard;
}

} // namespace

bool installed()
{
    const QPointer<Guard>& guard = guardSlot();
    return guard && QCoreApplication::instance() && guard->parent() == QCoreApplication::instance();
}

bool install()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app)
        return false;
    if (installed())
        return true;
    QPointer<Guard>& guard = guardSlot();
    guard = new Guard(app);
    app->installEventFilter(guard);
    // Controls polished before the filter came.
    for (QWidget* w : QApplication::allWidgets())
        if (isValueControl(w) && w->testAttribute(Qt::WA_WState_Polished))
            keepFocusFromWheel(w);
    return true;
}

} // namespace KxWheel

namespace {

// Called when an application object is made, or at once when one exists as the library
// is loaded.
void kxWheelInstallAtStart()
{
    KxWheel::install();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(kxWheelInstallAtStart)
