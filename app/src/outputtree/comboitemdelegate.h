#pragma once
// The in-place editor of column 1 of the output tree: a combo box of the multiplexers
// (target row) or of the encoders the multiplexer carries (video and audio rows). Picking
// an entry stores its module name in the row (column 1, user role) at once, which the tree
// turns into its setMuxer / setCodec announcement.

#include <QComboBox>
#include <QPointer>
#include <QStyledItemDelegate>

#include "kxplugcore/any.h"

class OutputTree;

class ComboItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The tree is the delegate's parent.
    explicit ComboItemDelegate(OutputTree* tree);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // The combo box made last (null when none was made, it is gone, or the tree let go of
    // it in a rebuild).
    QComboBox* editor() const { return _editor; }
    void forgetEditor() { _editor = nullptr; }

    // A frameless combo of the modules `names` (text: the module's display name, data:
    // its name); the entry named `current` is the current one.
    static QComboBox* createCombo(const QString& current, const AnyVector& names, QWidget* parent);

private slots:
    void onActivated();

private:
    OutputTree* _tree;
    mutable QPointer<QComboBox> _editor;
};
