#pragma once
// The dialogs' side of the table of kxdlg/unwritten.h: the controls of a dialog's rows shown
// disabled, saying why in their tooltip, with the labels that caption them, so that the
// field looks disabled as a whole. Header only (the small plug-ins link no framework
// library); GUI thread only.
//
// A control is found by the names of its row (see `controls` there): the page framework
// gives each control the property "kxField" with its field's name; any other name is an
// object name. A button group stands for its buttons.

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <string>

#include "kxdlg/unwritten.h"

namespace kxunwritten {

// Calls update() whenever the watched control is enabled or disabled (the followers below
// also call it once when made).
class EnabledFollower : public QObject {
public:
    EnabledFollower(QObject* owner, QWidget* control) : QObject(owner), m_control(control)
    {
        control->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_control && event->type() == QEvent::EnabledChange)
            update();
        return false;
    }

protected:
    virtual void update() = 0;

    QWidget* m_control;
};

// Keeps a control's tooltip in step with its enabled state: the row's reason while it is
// disabled, its own tooltip while it is enabled. `always`: a control that is enabled again
// (a page's rule after a state) is disabled at once.
class Guard : public EnabledFollower {
public:
    Guard(QWidget* control, const QString& tip, bool always)
        : EnabledFollower(control, control), m_tip(tip), m_own(control->toolTip()), m_always(always)
    {
        update();
    }

private:
    void update() override
    {
        if (m_always && m_control->isEnabled()) {
            m_control->setEnabled(false); // comes back here, disabled
            return;
        }
        m_control->setToolTip(m_control->isEnabled() ? m_own : m_tip);
    }

    QString m_tip;
    QString m_own;
    bool m_always;
};

// Keeps a caption in step with the control it captions, for a field that the dialog's own
// rule disables only sometimes: enabled with the control, with the row's reason as tooltip
// while the control is disabled.
class CaptionFollower : public EnabledFollower {
public:
    CaptionFollower(QWidget* label, QWidget* control, const QString& tip)
        : EnabledFollower(label, control), m_label(label), m_tip(tip), m_own(label->toolTip())
    {
        update();
    }

private:
    void update() override
    {
        const bool on = m_control->isEnabled();
        m_label->setEnabled(on);
        m_label->setToolTip(on ? m_own : m_tip);
    }

    QWidget* m_label;
    QString m_tip;
    QString m_own;
};

// The property a control showing the engine's one value (see Pin) carries: that value.
constexpr const char* kShowsProperty = "kxShows";

// Keeps a control showing the one value the engine writes for its field (a row's `shows`),
// whatever the dialog's code sets: a list's item of that text (added when the list has none),
// a spin box's number, a switch on or off. The dialog's own copy of the block keeps its value
// (a dialog that reads its controls back leaves such a control's field as it was:
// kxShowsEngineValue).
class Pin : public QObject {
public:
    Pin(QWidget* control, const QString& shows) : QObject(control), m_control(control), m_shows(shows)
    {
        control->setProperty(kShowsProperty, shows);
        if (auto* combo = qobject_cast<QComboBox*>(control))
            connect(combo, &QComboBox::currentIndexChanged, this, &Pin::apply);
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            connect(spin, &QSpinBox::valueChanged, this, &Pin::apply);
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            connect(button, &QAbstractButton::toggled, this, &Pin::apply);
        apply();
    }

private:
    void apply()
    {
        if (auto* combo = qobject_cast<QComboBox*>(m_control)) {
            int at = combo->findText(m_shows, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (at < 0) {
                combo->addItem(m_shows);
                at = combo->count() - 1;
            }
            if (combo->currentIndex() != at)
                combo->setCurrentIndex(at);
        } else if (auto* spin = qobject_cast<QSpinBox*>(m_control)) {
            if (spin->value() != m_shows.toInt())
                spin->setValue(m_shows.toInt());
        } else if (auto* button = qobject_cast<QAbstractButton*>(m_control)) {
            const bool on = m_shows == QLatin1String("on");
            if (button->isCheckable() && button->isChecked() != on)
                button->setChecked(on);
        }
    }

    QWidget* m_control;
    QString m_shows;
};

// Keeps a control showing the value of another control (a row's `follows`): the value the
// engine writes for its field, as the other shows it now and whenever it changes. The control
// is set with its signals blocked, so that its page never takes the value for the user's: the
// dialog's own copy of the block keeps its value.
class Follow : public QObject {
public:
    Follow(QWidget* control, QWidget* followed) : QObject(control), m_control(control), m_followed(followed)
    {
        watch(followed);
        watch(control); // the dialog's code setting it
        apply();
    }

private:
    void watch(QWidget* w)
    {
        if (auto* combo = qobject_cast<QComboBox*>(w))
            connect(combo, &QComboBox::currentIndexChanged, this, &Follow::apply);
        else if (auto* spin = qobject_cast<QSpinBox*>(w))
            connect(spin, &QSpinBox::valueChanged, this, &Follow::apply);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            connect(button, &QAbstractButton::toggled, this, &Follow::apply);
    }

    void apply()
    {
        if (!m_followed)
            return;
        const QSignalBlocker blocker(m_control);
        if (auto* combo = qobject_cast<QComboBox*>(m_control)) {
            if (auto* other = qobject_cast<QComboBox*>(m_followed.data()))
                combo->setCurrentIndex(combo->findText(other->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive));
        } else if (auto* spin = qobject_cast<QSpinBox*>(m_control)) {
            if (auto* other = qobject_cast<QSpinBox*>(m_followed.data()))
                spin->setValue(other->value());
        } else if (auto* button = qobject_cast<QAbstractButton*>(m_control)) {
            if (auto* other = qobject_cast<QAbstractButton*>(m_followed.data()))
                button->setChecked(other->isChecked());
        }
    }

    QWidget* m_control;
    QPointer<QWidget> m_followed;
};

} // namespace kxunwritten

// Whether `control` shows the one value the engine writes for its field rather than the
// block's: a dialog reading its controls back into the block skips it.
inline bool kxShowsEngineValue(const QWidget* control)
{
    return control->property(kxunwritten::kShowsProperty).isValid();
}

namespace kxunwritten {

// The layout of `parent` (at any depth) that holds `w` itself.
inline QLayout* layoutHolding(QLayout* layout, QWidget* w)
{
    if (!layout)
        return nullptr;
    if (layout->indexOf(w) >= 0)
        return layout;
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layoutHolding(layout->itemAt(i)->layout(), w))
            return inner;
    return nullptr;
}

// The labels of a row of widgets, when `w` is the only other widget in it.
inline QList<QWidget*> labelsBeside(const QList<QWidget*>& row, const QWidget* w)
{
    QList<QWidget*> labels;
    for (QWidget* other : row) {
        if (other == w)
            continue;
        if (qobject_cast<QLabel*>(other))
            labels << other;
        else if (other != w)
            return {};
    }
    return labels;
}

// The labels that caption `w` in its layout: those of its grid or form row, or of the
// horizontal box it sits in, when no other control shares the row.
inline QList<QWidget*> captionLabels(QWidget* w)
{
    QWidget* parent = w->parentWidget();
    QLayout* layout = parent ? layoutHolding(parent->layout(), w) : nullptr;
    if (auto* form = qobject_cast<QFormLayout*>(layout)) {
        QWidget* label = form->labelForField(w);
        return label ? QList<QWidget*>{label} : QList<QWidget*>();
    }
    QList<QWidget*> row;
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        int at = 0, span = 0, column = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(w), &at, &column, &span, &columns);
        for (int i = 0; i < grid->count(); ++i) {
            int r = 0, c = 0, rs = 0, cs = 0;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            if (r == at && grid->itemAt(i)->widget())
                row << grid->itemAt(i)->widget();
        }
    } else if (auto* box = qobject_cast<QBoxLayout*>(layout);
               box && (box->direction() == QBoxLayout::LeftToRight || box->direction() == QBoxLayout::RightToLeft)) {
        for (int i = 0; i < box->count(); ++i)
            if (QWidget* other = box->itemAt(i)->widget())
                row << other;
    }
    return labelsBeside(row, w);
}

} // namespace kxunwritten

// The controls `row` names in `dialog`: the widgets whose "kxField" or object name is one of
// its names, a button group's buttons.
inline QList<QWidget*> kxUnwrittenControls(const QWidget* dialog, const KxUnwrittenField& row)
{
    QList<QWidget*> out;
    const QStringList names =
        QString::fromStdString(kxUnwrittenControlNames(row)).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (QObject* o : dialog->findChildren<QObject*>()) {
        const QVariant field = o->property("kxField");
        if (!names.contains(o->objectName()) && !(field.isValid() && names.contains(field.toString())))
            continue;
        if (auto* group = qobject_cast<QButtonGroup*>(o)) {
            for (QAbstractButton* b : group->buttons())
                out << b;
        } else if (auto* w = qobject_cast<QWidget*>(o)) {
            out << w;
        }
    }
    return out;
}

// The control of `dialog` named `name` (its "kxField" or object name, as a row names its
// controls); null when none is.
inline QWidget* kxUnwrittenNamedControl(const QWidget* dialog, const char* name)
{
    const QString wanted = QString::fromLatin1(name);
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        const QVariant field = w->property("kxField");
        if (w->objectName() == wanted || (field.isValid() && field.toString() == wanted))
            return w;
    }
    return nullptr;
}

// Shows the controls of `row` in `dialog` as fields the dialog does not let the user set,
// with the labels that caption them. A row that always holds (an encoder's field the engine
// never writes, a multiplexer's field it names) disables them for good with the row's
// tooltip, and a row that `shows` a value keeps them showing it, one that `follows` another
// field keeps them showing that field's value. The other rows are the
// dialog's rule or lock: their controls and their captions get the tooltip, and the
// captions are greyed, whenever the dialog disables the controls. A control another row
// already took is left to that row. Gives the number of controls found.
inline int kxShowUnwrittenRow(QWidget* dialog, const KxUnwrittenField& row)
{
    const char* const taken = "kxUnwrittenRow";
    const QString tip = QString::fromStdString(kxUnwrittenTip(row));
    const bool always = row.by == KxNotWrittenBy::Multiplexer || kxUnwrittenAlways(row);
    const QList<QWidget*> controls = kxUnwrittenControls(dialog, row);
    for (QWidget* control : controls) {
        if (control->property(taken).isValid())
            continue;
        control->setProperty(taken, QString::fromLatin1(row.field));
        new kxunwritten::Guard(control, tip, always);
        if (always && row.shows)
            new kxunwritten::Pin(control, QString::fromLatin1(row.shows));
        if (always && row.follows)
            if (QWidget* followed = kxUnwrittenNamedControl(dialog, row.follows))
                new kxunwritten::Follow(control, followed);
        for (QWidget* label : kxunwritten::captionLabels(control)) {
            if (label->property(taken).isValid())
                continue;
            label->setProperty(taken, QString::fromLatin1(row.field));
            if (always)
                new kxunwritten::Guard(label, tip, true);
            else
                new kxunwritten::CaptionFollower(label, control, tip);
        }
    }
    return int(controls.size());
}

// Whether a row of `dialogKey` holds for the codec edited: a multiplexer's row where the
// multiplexer names its block field in "unappliedFields" (`unapplied`), every other row.
inline bool kxUnwrittenHolds(const KxUnwrittenField& row, const char* dialogKey, const QStringList& unapplied)
{
    if (std::string(row.dialog) != dialogKey)
        return false;
    if (row.by == KxNotWrittenBy::Multiplexer)
        return row.block && unapplied.contains(QString::fromLatin1(row.block));
    return true;
}

// Shows every row of the dialog `dialogKey` that holds for the codec edited (see
// kxUnwrittenHolds): the rows that always hold first, so that their reason wins over a
// rule's on a control both name.
inline void kxShowUnwritten(QWidget* dialog, const char* dialogKey, const QStringList& unapplied = QStringList())
{
    for (const bool first : {true, false})
        for (const KxUnwrittenField& row : kKxUnwrittenFields)
            if (kxUnwrittenHolds(row, dialogKey, unapplied) &&
                (row.by == KxNotWrittenBy::Multiplexer || kxUnwrittenAlways(row)) == first)
                kxShowUnwrittenRow(dialog, row);
}
