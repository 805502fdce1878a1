#pragma once
// "Quantization Matrices" section: four pages (intra, inter, chroma intra, chroma inter),
// one shown at a time, each with a "Use ..." check box and an 8 x 8 table of weights
// (1 to 255). A matrix travels as 64 bytes in row order: the weight of row r, column c
// is byte 8 * r + c. The DC weight (0, 0) of the intra matrices is shown, never edited.
//
// Unlike the other pages, applying a state to a matrix page sets its check box without
// blocking it (a change there emits the field, as a click would) and skips the fields
// the state lacks.

#include <memory>

#include <QItemDelegate>
#include <QStandardItemModel>

#include "kxdlg/configpage.h"

class QPushButton;
class QStackedWidget;

namespace Ui {
class IQuantMatPage;
}

// rows x columns items holding integers, text centred.
class MatrixModel : public QStandardItemModel {
    Q_OBJECT
public:
    MatrixModel(int rows, int columns, QObject* parent = nullptr);
    void setCellEditable(int row, int column, bool on);
};

// The cell editor: a frameless spin box without buttons, limited to [minimum, maximum].
class MatrixEntry : public QItemDelegate {
    Q_OBJECT
public:
    MatrixEntry(int minimum, int maximum, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    int m_minimum;
    int m_maximum;
};

class QuantMatPage : public KxConfigPage {
    Q_OBJECT
public:
    // name names the table's field ("Intra Matrix") and, as "Use <name>", the check
    // box's; an empty name gives "Quant Matrix".
    QuantMatPage(QWidget* parent, const QString& name);
    ~QuantMatPage() override;

    // Only the fields the state holds: the check box (signals not blocked), then the
    // cells from index 0 on (a shorter value changes only the cells it holds), then the
    // table's enabled flag.
    void applyState(const ConfigState& state) override;

    // The 64 weights in row order.
    QByteArray matrix() const;
    MatrixModel* model() const { return m_model.get(); }
    Ui::IQuantMatPage* form() const { return ui.get(); }

public slots:
    void slotToggleMatrix(bool on);
    void slotCommitMatrix(QWidget* editor);

private:
    static constexpr int kDimension = 8;
    static constexpr int kCellSize = 26;

    std::unique_ptr<Ui::IQuantMatPage> ui;
    std::unique_ptr<MatrixModel> m_model;
    std::unique_ptr<MatrixEntry> m_entry;
};

class MatrixCollection : public KxConfigPage {
    Q_OBJECT
public:
    explicit MatrixCollection(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Each page in order.
    void applyState(const ConfigState& state) override;

    QStackedWidget* stack() const { return m_stack; }
    QuantMatPage* page(int i) const { return m_pages.value(i); }
    QPushButton* prevButton() const { return m_prev; }
    QPushButton* nextButton() const { return m_next; }

public slots:
    void slotSelectPrevMatrix();
    void slotSelectNextMatrix();

private:
    QList<QuantMatPage*> m_pages;
    QStackedWidget* m_stack = nullptr;
    QPushButton* m_prev = nullptr;
    QPushButton* m_next = nullptr;
};
