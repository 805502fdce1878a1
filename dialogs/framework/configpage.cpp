#include "kxdlg/configpage.h"

#include <limits>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

int kxFindComboItem(const QComboBox* combo, const QString& text, bool caseInsensitive)
{
    if (!combo)
        return -1;
    return combo->findText(text, caseInsensitive ? Qt::MatchFixedString : Qt::MatchExactly | Qt::MatchCaseSensitive);
}

KxConfigPage::KxConfigPage(QWidget* parent)
    : QFrame(parent)
{
}

KxConfigPage::~KxConfigPage()
{
    // The controls are usually children, deleted after this part of the page is gone.
    for (QObject* control : std::as_const(m_order))
        disconnect(control, &QObject::destroyed, this, nullptr);
}

void KxConfigPage::registerControl(QObject* control, const QString& field)
{
    if (!control)
        return;
    if (!m_fields.contains(control)) {
        m_order.append(control);
        // A control deleted before the page must not stay in the lists.
        connect(control, &QObject::destroyed, this, [this](QObject* gone) {
            m_fields.remove(gone);
            m_order.removeAll(gone);
            m_caseInsensitive.removeAll(gone);
        });
    }
    m_fields.insert(control, field);
    // Others (a table of fields, a test) find the control by its field's name.
    control->setProperty("kxField", field);
}

QString KxConfigPage::fieldOf(QObject* control) const
{
    return m_fields.value(control);
}

namespace {

// A number for an int control: a 64-bit value beyond the int range is clamped to it (the
// control then clamps it to its own range), never wrapped or dropped to 0.
int clampedInt(const QVariant& value)
{
    bool ok = false;
    const qlonglong wide = value.toLongLong(&ok);
    if (ok && wide > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (ok && wide < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return value.toInt();
}

} // namespace

void KxConfigPage::setCaseInsensitiveText(QObject* combo, bool on)
{
    m_caseInsensitive.removeAll(combo);
    if (on && combo)
        m_caseInsensitive.append(combo);
}

void KxConfigPage::applyState(const ConfigState& state)
{
    for (QObject* control : m_order)
        applyControl(control, state.entry(m_fields.value(control)));
}

void KxConfigPage::applyControl(QObject* control, const ConfigValue& entry)
{
    if (!control)
        return;
    if (auto* group = qobject_cast<QButtonGroup*>(control)) {
        applyGroup(group, entry);
        return;
    }
    const QSignalBlocker blocker(control);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->setCurrentIndex(kxFindComboItem(combo, entry.value.toString(), m_caseInsensitive.contains(control)));
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        spin->setValue(clampedInt(entry.value));
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(control)) {
        dspin->setValue(entry.value.toDouble());
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        slider->setValue(clampedInt(entry.value));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(entry.value.toString());
    } else if (auto* button = qobject_cast<QAbstractButton*>(control); button && button->isCheckable()) {
        button->setChecked(entry.value.toBool());
    } else {
        applyCustom(control, entry);
    }
    if (control->isWidgetType())
        static_cast<QWidget*>(control)->setEnabled(entry.enabled);
}

void KxConfigPage::applyCustom(QObject*, const ConfigValue&)
{
}

void KxConfigPage::applyGroup(QButtonGroup* group, const ConfigValue& entry)
{
    const QSignalBlocker blocker(group);
    bool ok = false;
    const int id = entry.value.toInt(&ok);
    QAbstractButton* chosen = ok ? group->button(id) : nullptr;
    if (chosen) {
        const QSignalBlocker buttonBlocker(chosen);
        chosen->setChecked(true);
    } else if (QAbstractButton* checked = group->checkedButton()) {
        // No button has the id: none stays checked (an exclusive group keeps its last
        // checked button unless exclusivity is lifted for the moment).
        const bool exclusive = group->exclusive();
        group->setExclusive(false);
        const QSignalBlocker buttonBlocker(checked);
        checked->setChecked(false);
        group->setExclusive(exclusive);
    }
    for (QAbstractButton* button : group->buttons())
        button->setEnabled(entry.enabled);
}

void KxConfigPage::connectControl(QObject* control)
{
    // A typed number reaches the page when the user commits it (Return, leaving the box,
    // the arrows or the wheel), never digit by digit: a rule that ties another field to
    // this one must not see the 9 and 90 on the way to 9000.
    if (auto* box = qobject_cast<QAbstractSpinBox*>(control))
        box->setKeyboardTracking(false);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        connect(combo, &QComboBox::textActivated, this,
                [this, combo](const QString& text) { userChange(combo, text); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
        connect(spin, &QSpinBox::valueChanged, this,
                [this, spin](int v) { userChange(spin, v); });
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(control)) {
        connect(dspin, &QDoubleSpinBox::valueChanged, this,
                [this, dspin](double v) { userChange(dspin, v); });
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
        connect(slider, &QAbstractSlider::valueChanged, this,
                [this, slider](int v) { userChange(slider, v); });
    } else if (auto* group = qobject_cast<QButtonGroup*>(control)) {
        connect(group, &QButtonGroup::buttonClicked, this,
                [this, group](QAbstractButton* b) { userChange(group, group->id(b)); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        connect(edit, &QLineEdit::editingFinished, this,
                [this, edit]() { userChange(edit, edit->text()); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        connect(button, &QAbstractButton::toggled, this,
                [this, button](bool on) { userChange(button, on); });
    }
}

void KxConfigPage::addControl(QObject* control, const QString& field)
{
    registerControl(control, field);
    connectControl(control);
}

void KxConfigPage::userChange(QObject* control, const QVariant& value)
{
    emitChange(control, value);
}

void KxConfigPage::emitChange(QObject* control, const QVariant& value, ConfigState extra)
{
    ConfigState state = std::move(extra);
    state.insert(fieldOf(control), value, true);
    emit stateChanged(state);
}

void KxConfigPage::relay(KxConfigPage* section)
{
    if (section)
        connect(section, &KxConfigPage::stateChanged, this, &KxConfigPage::stateChanged);
}

QString KxConfigPage::sliderValueText(int value)
{
    return value == 0 ? QStringLiteral("0 (not used)") : QString::number(value);
}

void KxConfigPage::setAlong(QObject* control, const QVariant& value, ConfigState& state)
{
    const QString field = fieldOf(control);
    state.insert(field, value, true);
    applyControl(control, state.entry(field));
}

void KxConfigPage::appendItems(QComboBox* combo, const QStringList& texts, const char* context)
{
    for (const QString& t : texts)
        combo->addItem(QIcon(), QCoreApplication::translate(context, t.toLatin1().constData()));
}
