#pragma once
// A combo box whose single items can be made unavailable: an item holding true under
// kxItemDisabledRole shows greyed and cannot be picked. Selecting it by index still works.

#include <QComboBox>
#include <QStandardItemModel>

#include "kxcommon.h"

// Item data role that marks an item unavailable (Qt::UserRole + 10).
constexpr int kxItemDisabledRole = Qt::UserRole + 10;

class KXCOMMON_API ExItemModel : public QStandardItemModel {
    Q_OBJECT
public:
    ExItemModel(int rows, int columns, QObject* parent = nullptr);
    Qt::ItemFlags flags(const QModelIndex& index) const override;
};

class KXCOMMON_API QComboBoxEx : public QComboBox {
    Q_OBJECT
public:
    explicit QComboBoxEx(QWidget* parent = nullptr);
};
