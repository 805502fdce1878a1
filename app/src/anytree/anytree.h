#pragma once
// A tree of an AnyDict: one row per dictionary entry or vector element with its name, its
// value as text and the name of its kind.

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "kxplugcore/any.h"

class AnyTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit AnyTree(QWidget* parent = nullptr);
    // Replaces the rows by one top-level row per entry of the dictionary, in its order.
    void setDict(const AnyDict& dict);
};

class AnyItem : public QTreeWidgetItem {
public:
    // A top-level row of the tree.
    AnyItem(const QString& name, const Any& value, QTreeWidget* tree);
    // A child row.
    AnyItem(const QString& name, const Any& value, QTreeWidgetItem* parent);

    // The text shown for a value in the "Value" column (a row named "profile" shows the
    // profile's symbolic name).
    static QString valueText(const QString& name, const Any& value);

private:
    void fill(const QString& name, const Any& value);
};
