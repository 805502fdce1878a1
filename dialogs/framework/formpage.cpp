/*
 * Drives a settings form from a KxPageTable. The table is built by chained calls, bindTable ties
 * its rows to the form's controls, fillLists fills the combo boxes, and applyState shows a state
 * and then works out which widgets are enabled or visible. In the other direction userChange sends
 * a control's new value together with the values that have to move with it. Widgets are looked up
 * by object name, and a name the form lacks gives a warning and is skipped.
 */
#include "kxdlg/formpage.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QtDebug>

#include "kxdlg/keepaspect.h"

// The sources are tried in the order choices, rates, make, texts, and the first one set wins.
QStringList KxItems::list() const
{
    if (choices)
        return kxChoiceTexts(choices, count);
    if (rates)
        return kxRateTexts(rates, count);
    if (make)
        return make();
    QStringList out;
    // A negative count means the array ends with a null pointer: {"a", "b", nullptr} with -1 gives
    // two entries. Otherwise count must not exceed the length of the array.
    for (int i = 0; texts && (count < 0 ? texts[i] != nullptr : i < count); ++i)
        out << QString::fromLatin1(texts[i]);
    return out;
}

int KxItems::valueOf(const QString& text) const
{
    for (int i = 0; choices && i < count; ++i) {
        if (text == QLatin1String(choices[i].text))
            return choices[i].value;
    }
    // Items without choices end here too; applyModes takes -1 as no mode.
    return -1;
}

KxPageTable::KxPageTable(const char* context, std::vector<KxPageRow> rows)
    : context(context), rows(std::move(rows))
{
}

KxPageTable& KxPageTable::keepAspect(const char* check, const char* ratio, const char* width, const char* height,
                                     bool ratioFollowsCheck)
{
    aspect.check = check;
    aspect.ratio = ratio;
    aspect.width = width;
    aspect.height = height;
    aspect.ratioFollowsCheck = ratioFollowsCheck;
    return *this;
}

KxPageTable& KxPageTable::ratePair(const char* target, const char* maximum)
{
    targetRate = target;
    maxRate = maximum;
    return *this;
}

KxPageTable& KxPageTable::modeRows(const char* field, const KxItems& modeItems, bool enable,
                                   std::vector<KxModeRow> modeRows)
{
    modeField = field;
    modes = modeItems;
    modesEnable = enable;
    modeRowList = std::move(modeRows);
    return *this;
}

KxPageTable& KxPageTable::valueLabels(std::vector<std::pair<const char*, const char*>> sliderAndLabel)
{
    labels = std::move(sliderAndLabel);
    return *this;
}

KxPageTable& KxPageTable::alwaysOff(const char* widgets)
{
    offWidgets = widgets;
    return *this;
}

KxPageTable& KxPageTable::hidden(const char* widgets)
{
    hiddenWidgets = widgets;
    return *this;
}

KxPageTable& KxPageTable::applied(void (*rule)(KxFormPage& page, const ConfigState& state))
{
    appliedRule = rule;
    return *this;
}

KxFormPage::KxFormPage(const KxPageTable& table, QWidget* parent)
    : KxConfigPage(parent), m_table(table)
{
}

KxFormPage::~KxFormPage() = default;

QObject* KxFormPage::object(const char* name) const
{
    QObject* found = findChild<QObject*>(QString::fromLatin1(name));
    if (!found)
        qWarning("%s: the form has no object \"%s\"", m_table.context, name);
    return found;
}

QList<QWidget*> KxFormPage::widgets(const char* names) const
{
    QList<QWidget*> out;
    if (!names)
        return out;
    for (const QString& name : QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (auto* w = qobject_cast<QWidget*>(object(name.toLatin1().constData())))
            out << w;
    }
    return out;
}

void KxFormPage::bindTable()
{
    for (QWidget* w : widgets(m_table.hiddenWidgets))
        w->hide();
    for (const KxPageRow& row : m_table.rows) {
        // A row without a field is not bound, but fillLists still fills its list.
        if (!row.field)
            continue;
        const QString field = QString::fromLatin1(row.field);
        if (row.group) {
            m_group = new QButtonGroup(this);
            int id = 0;
            for (QWidget* w : widgets(row.object)) {
                if (auto* button = qobject_cast<QAbstractButton*>(w))
                    m_group->addButton(button, id);
                // Goes up for a widget that is not a button too, so an id is a position in the
                // list of found widgets: three radio buttons get 0, 1 and 2.
                ++id;
            }
            m_group->setExclusive(true);
            addControl(m_group, field);
        } else if (QObject* control = object(row.object)) {
            addControl(control, field);
        }
    }
    if (m_table.aspect.check && m_table.aspect.ratioFollowsCheck) {
        auto* check = widget<QAbstractButton>(m_table.aspect.check);
        auto* ratio = widget<QWidget>(m_table.aspect.ratio);
        if (check && ratio) {
            connect(check, &QAbstractButton::toggled, ratio, &QWidget::setEnabled);
            // toggled is emitted only on a change, so the starting state has to be set by hand.
            ratio->setEnabled(check->isChecked());
        }
    }
}

void KxFormPage::fillLists()
{
    for (const KxPageRow& row : m_table.rows) {
        if (row.items.empty())
            continue;
        if (auto* combo = widget<QComboBox>(row.object)) {
            combo->clear();
            appendItems(combo, row.items.list(), m_table.context);
        }
    }
}

// The order matters. The later steps read the controls, so the base class must have applied the
// state first. Labels copy the enabled state of their sliders after the mode rows may have
// switched it. The alwaysOff widgets are disabled after the mode rows, which could enable them,
// and the table's own rule has the last word.
void KxFormPage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    applyAspect();
    applyModes(state);
    for (const auto& [sliderName, labelName] : m_table.labels) {
        auto* slider = widget<QAbstractSlider>(sliderName);
        auto* label = widget<QLabel>(labelName);
        if (slider && label) {
            label->setText(sliderValueText(slider->value()));
            label->setEnabled(slider->isEnabled());
        }
    }
    for (QWidget* w : widgets(m_table.offWidgets))
        w->setEnabled(false);
    if (m_table.appliedRule)
        m_table.appliedRule(*this, state);
}

void KxFormPage::applyAspect()
{
    const auto& a = m_table.aspect;
    if (!a.check)
        return;
    auto* check = widget<QAbstractButton>(a.check);
    auto* ratio = widget<QWidget>(a.ratio);
    auto* width = widget<QWidget>(a.width);
    auto* height = widget<QWidget>(a.height);
    if (!check || !ratio || !width || !height)
        return;
    const bool sizes = width->isEnabled() && height->isEnabled();
    check->setEnabled(sizes);
    // With ratioFollowsCheck the check box alone decides; otherwise the size fields do, and a
    // disabled width turns off both check and ratio.
    ratio->setEnabled(a.ratioFollowsCheck ? check->isChecked() : sizes);
}

void KxFormPage::applyModes(const ConfigState& state)
{
    if (!m_table.modeField)
        return;
    const int mode = m_table.modes.valueOf(state.fieldValue(QString::fromLatin1(m_table.modeField)).toString());
    for (const KxModeRow& row : m_table.modeRowList) {
        // modes is a bit mask: 6 (binary 110) turns the row's widgets on for modes 1 and 2. The
        // range test keeps the shift within 32 bits and makes -1, an unknown mode, switch the
        // widgets off. A widget named in two rows follows the later one.
        const bool on = mode >= 0 && mode < 32 && ((row.modes >> mode) & 1u) != 0;
        for (QWidget* w : widgets(row.widgets)) {
            if (m_table.modesEnable)
                w->setEnabled(on);
            else
                w->setVisible(on);
        }
    }
}

void KxFormPage::along(QObject* control, const QVariant& value, ConfigState& state)
{
    const int v = value.toInt();
    const auto& a = m_table.aspect;
    if (a.check && (control == object(a.width) || control == object(a.height))) {
        const bool widthChanged = control == object(a.width);
        auto* other = widget<QSpinBox>(widthChanged ? a.height : a.width);
        auto* check = widget<QCheckBox>(a.check);
        auto* ratio = widget<QComboBox>(a.ratio);
        if (other && check && ratio)
            kxKeepAspect(this, check, ratio, v, widthChanged, other, state);
    }
    if (!m_table.targetRate)
        return;
    auto* target = widget<QSpinBox>(m_table.targetRate);
    auto* maximum = widget<QSpinBox>(m_table.maxRate);
    if (!target || !maximum)
        return;
    // Keeps the target from exceeding the maximum by moving the other box: with a maximum of 8000,
    // a target of 9000 sends 9000 to the maximum, and with a target of 6000, a maximum of 5000
    // sends 5000 to the target.
    if (control == target && v > maximum->value())
        setAlong(maximum, v, state);
    else if (control == maximum && v < target->value())
        setAlong(target, v, state);
}

void KxFormPage::userChange(QObject* control, const QVariant& value)
{
    ConfigState state;
    // Companion values are gathered first, so that they leave in the same state as the change
    // itself.
    along(control, value, state);
    emitChange(control, value, state);
}
