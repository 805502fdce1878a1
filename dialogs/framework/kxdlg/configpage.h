#pragma once
// The pattern every settings page follows. A page never touches the settings record: it
// reports each user change as a ConfigState of the changed field(s) through
// stateChanged, and takes the complete state back through applyState, which sets every
// control's value and enabled flag with the control's signals blocked, so applying a
// state never emits stateChanged.
//
// Sections register each control with its field name (the order of registration is the
// order applyState sets them) and connect it with connectControl, or with their own
// named slots that call emitChange. Container pages (a ToolBox of sections) relay their
// sections' stateChanged and override applyState to set their own controls and then
// each section in a fixed order.

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "kxdlg/configstate.h"

class QButtonGroup;
class QComboBox;

// The item of a combo box whose whole text equals text (exactly, or without regard to
// letter case); -1 when none does.
int kxFindComboItem(const QComboBox* combo, const QString& text, bool caseInsensitive);

class KxConfigPage : public QFrame {
    Q_OBJECT
public:
    explicit KxConfigPage(QWidget* parent = nullptr);
    ~KxConfigPage() override;

    // Adds control with its field name (also its property "kxField"); a control
    // registered again keeps its first place and takes the new name.
    void registerControl(QObject* control, const QString& field);
    QString fieldOf(QObject* control) const;
    // A combo box marked here selects the item whose whole text equals a state's value
    // without regard to letter case (others match exactly).
    void setCaseInsensitiveText(QObject* combo, bool on = true);
    const QMap<QObject*, QString>& fieldMap() const { return m_fields; }
    const QList<QObject*>& controls() const { return m_order; }

    // Sets every registered control from state (see the header comment).
    virtual void applyState(const ConfigState& state);

    // Sets one control from an entry with its signals blocked: check box / other
    // checkable button checked = value as bool; combo box = the item whose text equals
    // the value (exactly, or ignoring case when marked), no selection when none does; spin box and slider = value as int
    // (held within its range); double spin box = value as double; line edit = value as
    // text; button group = the button whose id equals the value as int is checked (none
    // when no button has that id) and every button takes the entry's flag; anything else
    // through applyCustom. Then enabled = entry's flag.
    void applyControl(QObject* control, const ConfigValue& entry);

    // Puts {field of control: value, enabled} into state and shows it in control at once
    // (signals blocked): a field that follows the one the user changed.
    void setAlong(QObject* control, const QVariant& value, ConfigState& state);

    // The text of a slider's value label: the number, or "0 (not used)" for 0.
    static QString sliderValueText(int value);
    // Appends texts to combo, each translated in context, without icon or data.
    static void appendItems(QComboBox* combo, const QStringList& texts, const char* context);

signals:
    void stateChanged(const ConfigState& state);

protected:
    // Connects control's change signal to the page: check buttons by toggled(bool),
    // combo boxes by textActivated (user choices only), spin boxes and sliders by
    // valueChanged, line edits by editingFinished, button groups by buttonClicked (the
    // clicked button's id). Each change goes to userChange. A spin box reports the value
    // the user commits (keyboard tracking off), not every digit typed.
    void connectControl(QObject* control);
    // registerControl + connectControl.
    void addControl(QObject* control, const QString& field);

    // Emits stateChanged with {field of control: value, enabled true} plus extra.
    void emitChange(QObject* control, const QVariant& value, ConfigState extra = ConfigState());

    // A user's change of a connected control; by default emits {field: value, enabled}.
    virtual void userChange(QObject* control, const QVariant& value);

    // Relays section's stateChanged as this page's own.
    void relay(KxConfigPage* section);

    // Setting a control that is none of the known kinds; the default does nothing.
    virtual void applyCustom(QObject* control, const ConfigValue& entry);


private:
    static void applyGroup(QButtonGroup* group, const ConfigValue& entry);

    QMap<QObject*, QString> m_fields;
    QList<QObject*> m_order;
    QList<QObject*> m_caseInsensitive;
};
