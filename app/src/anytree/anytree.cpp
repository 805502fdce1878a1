/*
 * Shows a dictionary of engine values as a tree with three columns. setDict removes the old rows
 * and makes a top-level AnyItem for each entry. The item's constructor calls fill, which sets the
 * texts and makes child items for dictionaries and vectors, so the whole tree is built by
 * recursion at once. The rows hold text and no link to the values, so a changed dictionary shows
 * only after another setDict.
 */
#include "anytree.h"

#include <QHeaderView>

#include "helpers.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"

AnyTree::AnyTree(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(3);
    setHeaderLabels({tr("Name"), tr("Value"), tr("Type")});
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    // With the last column not stretched, the value column takes the spare width and the type
    // column keeps its 70 pixels.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(1, QHeaderView::Stretch);
    header()->resizeSection(2, 70);
}

void AnyTree::setDict(const AnyDict& dict)
{
    clear();
    // The tree owns the items through the parent argument, and clear() deletes them.
    for (const auto& [key, value] : dict)
        new AnyItem(QString::fromLatin1(key.c_str()), value, this);
}

AnyItem::AnyItem(const QString& name, const Any& value, QTreeWidget* tree) : QTreeWidgetItem(tree)
{
    fill(name, value);
}

AnyItem::AnyItem(const QString& name, const Any& value, QTreeWidgetItem* parent) : QTreeWidgetItem(parent)
{
    fill(name, value);
}

QString AnyItem::valueText(const QString& name, const Any& value)
{
    switch (value.type()) {
    case Any::Dict: {
        const AnyDict& d = value.asDict();
        // A "name" entry comes before "__class__", and the size is shown only when neither is set:
        // a dictionary named clip reads "{clip}".
        if (d.isSet("name"))
            return QStringLiteral("{%1}").arg(anyToQString(d.get("name")));
        if (d.isSet("__class__"))
            return QStringLiteral("{%1}").arg(anyToQString(d.get("__class__")));
        return QStringLiteral("{} size = %1").arg(d.size());
    }
    case Any::Vector:
        return QStringLiteral("[] size = %1").arg(value.asVector().size());
    default:
        break;
    }
    // Reached by plain values only, as a dictionary or vector of this name has returned above. A
    // value that is not a number is looked up as profile 0.
    if (name == QLatin1String("profile")) {
        const int p = value.isNumber() ? value.asInt() : 0;
        return QString::asprintf("%s (%d)", kxProfileToSym(p).c_str(), p);
    }
    switch (value.type()) {
    case Any::Int32: return QString::number(value.asInt());
    case Any::Double: return QString::number(static_cast<float>(value.asDouble()));
    case Any::String:
    case Any::WString: return anyToQString(value);
    case Any::Int64: return QString::number(static_cast<qlonglong>(value.asInt64()));
    case Any::Block: return QStringLiteral("{struct}");
    case Any::Framerate: return QString::fromStdString(value.asFramerate().desc(true, true));
    case Any::Pair: {
        const auto [a, b] = value.asPair();
        return QStringLiteral("(%1, %2)").arg(a).arg(b);
    }
    case Any::Time: return QString::asprintf("%f", value.asMediaTime().seconds());
    case Any::Invalid: return QStringLiteral("Invalid");
    default: return QStringLiteral("<unknown>");
    }
}

void AnyItem::fill(const QString& name, const Any& value)
{
    setText(0, name);
    setText(1, valueText(name, value));
    setText(2, QString::fromLatin1(Any::typeName(value.type())));
    // Only dictionaries and vectors go deeper, so the recursion ends at plain values. Vector
    // elements are named by index, from "0".
    if (value.type() == Any::Dict) {
        for (const auto& [key, v] : value.asDict())
            new AnyItem(QString::fromLatin1(key.c_str()), v, this);
    } else if (value.type() == Any::Vector) {
        const AnyVector& vec = value.asVector();
        for (int i = 0; i < vec.size(); ++i)
            new AnyItem(QStringLiteral("%1").arg(i), vec[i], this);
    }
}

#include "moc_anytree.cpp"
