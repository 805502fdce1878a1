/*
 * Greys out single combo items through the model: the box installs its own item model, and the
 * flags() override there strips the selectable and enabled bits of a marked row.
 */
#include "qcomboboxex.h"

#include <QCoreApplication>

ExItemModel::ExItemModel(int rows, int columns, QObject* parent)
    : QStandardItemModel(rows, columns, parent)
{
}

Qt::ItemFlags ExItemModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QStandardItemModel::flags(index);
    const QVariant disabled = data(index, kxItemDisabledRole);
    // An item that never had the role set gives an invalid QVariant and keeps its normal flags.
    if (disabled.isValid() && disabled.toBool())
        f &= ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return f;
}

QComboBoxEx::QComboBoxEx(QWidget* parent) : QComboBox(parent)
{
    setModel(new ExItemModel(0, 1, this));
    if (objectName().isEmpty())
        setObjectName(QString::fromLatin1("QComboBoxExClass"));
    resize(400, 300);
    setWindowTitle(QCoreApplication::translate("QComboBoxExClass", "QComboBoxEx"));
    QMetaObject::connectSlotsByName(this);
}

#include "moc_qcomboboxex.cpp"
