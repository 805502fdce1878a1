#pragma once
// The preset manager's list: one row per preset of its working container, the name in
// column 0 and a rich-text description in column 1 (drawn by QLabelDelegate from the
// row's document). Column 1's user-role data holds the row's HTML template, a text with
// one "%1" for the description. Rows are 44 pixels high.

#include <QItemDelegate>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <memory>

class KxPreset;
class QTextDocument;

class PresetTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit PresetTree(QWidget* parent = nullptr);
};

class PresetTreeItem : public QTreeWidgetItem {
public:
    static constexpr int kType = 1;

    // Adds itself as a top-level row of the tree.
    explicit PresetTreeItem(QTreeWidget* tree);
    ~PresetTreeItem() override;

    // Shows the preset (which stays the container's): name, description, state.
    void setPreset(KxPreset* preset);
    KxPreset* preset() const { return m_preset; }
    QTextDocument* document() const { return m_document.get(); }

private:
    KxPreset* m_preset = nullptr;
    std::unique_ptr<QTextDocument> m_document;
};

class QLabelDelegate : public QItemDelegate {
    Q_OBJECT

public:
    explicit QLabelDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;

private:
    // The row being painted; null outside painting.
    mutable PresetTreeItem* m_item = nullptr;
};
