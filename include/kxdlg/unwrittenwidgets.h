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
#include <QButtonGroup>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QObject>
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

// Shows the controls of `row` in `dialog` as fields the engine does not write, with the
// labels that caption them: disabled for good, with the row's tooltip. A row that holds only
// sometimes (its `when`) is the dialog's own rule: its controls and their captions get the
// tooltip, and the captions are greyed, whenever the rule disables the controls. Gives the
// number of controls found.
inline int kxShowUnwrittenRow(QWidget* dialog, const KxUnwrittenField& row)
{
    const QString tip = QString::fromStdString(kxUnwrittenTip(row));
    const bool always = row.by == KxNotWrittenBy::Multiplexer || !row.when;
    const QList<QWidget*> controls = kxUnwrittenControls(dialog, row);
    for (QWidget* control : controls) {
        new kxunwritten::Guard(control, tip, always);
        for (QWidget* label : kxunwritten::captionLabels(control)) {
            if (always)
                new kxunwritten::Guard(label, tip, true);
            else
                new kxunwritten::CaptionFollower(label, control, tip);
        }
    }
    return int(controls.size());
}

// Shows every row of the dialog `dialogKey` that the engine's codec leaves unwritten: an
// encoder's rows, and a multiplexer's rows whose block field the multiplexer names in its
// "unappliedFields" (`unapplied`).
inline void kxShowUnwritten(QWidget* dialog, const char* dialogKey, const QStringList& unapplied = QStringList())
{
    for (const KxUnwrittenField& row : kKxUnwrittenFields) {
        if (std::string(row.dialog) != dialogKey)
            continue;
        if (row.by == KxNotWrittenBy::Multiplexer &&
            !(row.block && unapplied.contains(QString::fromLatin1(row.block))))
            continue;
        kxShowUnwrittenRow(dialog, row);
    }
}
