#pragma once
// The exchange between a settings dialog and its pages: a page reports each change the
// user makes as a small ConfigState, the dialog answers with the complete state from
// which every page sets its controls' values and enabled flags.

#include <QMap>
#include <QString>
#include <QVariant>

#include "kxdlg/unwritten.h"

// One field: its value (bool for check boxes, QString for combo boxes, int for spin boxes,
// QByteArray for a quantiser matrix) and whether its control is enabled.
struct ConfigValue {
    QVariant value;
    bool enabled = true;

    ConfigValue() = default;
    ConfigValue(const QVariant& v, bool e) : value(v), enabled(e) {}

    bool operator==(const ConfigValue& o) const { return enabled == o.enabled && value == o.value; }
    bool operator!=(const ConfigValue& o) const { return !(*this == o); }
};

// Field name (the fixed English label the pages and the dialog agree on, never
// translated) to its entry, ordered by name, copied by value.
class ConfigState : public QMap<QString, ConfigValue> {
public:
    using QMap<QString, ConfigValue>::QMap;
    using QMap<QString, ConfigValue>::insert;
    using QMap<QString, ConfigValue>::value;

    // Sets the field, replacing value and flag of an existing entry.
    void insert(const QString& field, const QVariant& value, bool enabled)
    {
        QMap<QString, ConfigValue>::insert(field, ConfigValue(value, enabled));
    }

    // The field's value; an invalid QVariant when the field is absent.
    QVariant fieldValue(const QString& field) const { return value(field).value; }

    // The field's enabled flag; true when the field is absent.
    bool isEnabled(const QString& field) const { return value(field).enabled; }

    // The field's entry; the default entry (invalid value, enabled) when absent.
    ConfigValue entry(const QString& field) const { return value(field); }

    // The field's value, or def when the field is absent.
    QVariant value(const QString& field, const QVariant& def) const
    {
        const auto it = constFind(field);
        return it == constEnd() ? def : it->value;
    }
};

// The value a field of `state` shows for a row that `shows` the one value the engine writes:
// that value as the field's value came (a switch's bool, a number, a list's text).
inline QVariant kxUnwrittenShownValue(const QVariant& value, const char* shows)
{
    const QString text = QString::fromLatin1(shows);
    switch (value.typeId()) {
    case QMetaType::Bool: return text == QLatin1String("on");
    case QMetaType::Int: return text.toInt();
    case QMetaType::LongLong: return text.toLongLong();
    case QMetaType::Double: return text.toDouble();
    default: return text;
    }
}

// Marks disabled the fields of `state` that the engine's encoder does not write: those the
// rows of `dialogKey` name in the table of kxdlg/unwritten.h, where the row always holds (a
// row with a `when` is the dialog's own rule). A row that `shows` the one value the engine
// writes puts that value in the field: as a switch ("on"), a number or a list's text, as
// the field's value came; a row that `follows` another field puts that field's value in it
// (the block keeps its own).
inline void kxDisableUnwrittenFields(ConfigState& state, const char* dialogKey)
{
    for (const KxUnwrittenField& row : kKxUnwrittenFields) {
        if (!kxUnwrittenAlways(row) || QLatin1String(row.dialog) != QLatin1String(dialogKey))
            continue;
        for (const QString& name : QString::fromStdString(kxUnwrittenControlNames(row)).split(QLatin1Char('|'))) {
            if (!state.contains(name))
                continue;
            QVariant value = state.fieldValue(name);
            if (row.shows) {
                value = kxUnwrittenShownValue(value, row.shows);
            } else if (row.follows && state.contains(QLatin1String(row.follows))) {
                value = state.fieldValue(QLatin1String(row.follows));
            }
            state.insert(name, value, false);
        }
    }
}

Q_DECLARE_METATYPE(ConfigValue)
Q_DECLARE_METATYPE(ConfigState)
