/*
 * Shows and edits the quantiser matrices as tables. A cell edit goes from the spin box through
 * MatrixEntry into the MatrixModel, after which QuantMatPage sends all 64 weights as one field and
 * MatrixCollection relays it outwards. In the other direction the collection hands an incoming
 * state to its pages, and each page picks out its own two fields by name.
 */
#include "quantmatrices.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include "ui_quantmatpage.h"

MatrixModel::MatrixModel(int rows, int columns, QObject* parent)
    : QStandardItemModel(rows, columns, parent)
{
    // Every cell gets a real item, which the model then owns. Without one, item() would return
    // null and setCellEditable would have no effect.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            auto* cell = new QStandardItem;
            cell->setTextAlignment(Qt::AlignCenter);
            setItem(r, c, cell);
        }
    }
}

// Affects only what the user can do. The model's setData still writes to a locked cell, which is
// how applyState fills in the DC weight. Positions outside the table are ignored.
void MatrixModel::setCellEditable(int row, int column, bool on)
{
    if (QStandardItem* cell = item(row, column)) {
        cell->setEnabled(on);
        cell->setEditable(on);
    }
}

MatrixEntry::MatrixEntry(int minimum, int maximum, QObject* parent)
    : QItemDelegate(parent), m_minimum(minimum), m_maximum(maximum)
{
}

QWidget* MatrixEntry::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* spin = new QSpinBox(parent);
    spin->setFrame(false);
    spin->setAlignment(Qt::AlignCenter);
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setRange(m_minimum, m_maximum);
    return spin;
}

void MatrixEntry::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // An empty cell reads as 0, which the spin box raises to its minimum, 1 for these matrices.
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setValue(index.model()->data(index, Qt::DisplayRole).toInt());
}

void MatrixEntry::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        // Takes in text that is still being typed, so that value() is up to date before it is
        // stored.
        spin->interpretText();
        model->setData(index, spin->value(), Qt::EditRole);
    }
}

void MatrixEntry::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                       const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

QuantMatPage::QuantMatPage(QWidget* parent, const QString& name)
    : KxConfigPage(parent), ui(std::make_unique<Ui::IQuantMatPage>())
{
    ui->setupUi(this);
    const QString table = name.isEmpty() ? QStringLiteral("Quant Matrix") : name;
    // The field names stay untranslated because states are matched by them; only the check box's
    // caption is translated below. "Intra Matrix" gives "Use Intra Matrix".
    const QString use = QStringLiteral("Use %1").arg(table);
    registerControl(ui->matrixCheck, use);
    registerControl(ui->matrixTable, table);
    ui->matrixCheck->setText(QCoreApplication::translate("QuantMatPage", use.toUtf8().constData()));

    // The view owns neither its model nor its delegate, so the page keeps both.
    m_model = std::make_unique<MatrixModel>(kDimension, kDimension);
    ui->matrixTable->setModel(m_model.get());
    m_entry = std::make_unique<MatrixEntry>(1, 255);
    ui->matrixTable->setItemDelegate(m_entry.get());
    // Matches "Intra Matrix" and "Chroma Intra Matrix" but not the two inter tables, whose first
    // weight stays editable.
    if (table.contains(QLatin1String("Intra")))
        m_model->setCellEditable(0, 0, false);
    // Sizes can be set only once the model is attached, since the headers have no sections before
    // that.
    for (int i = 0; i < kDimension; ++i) {
        ui->matrixTable->setColumnWidth(i, kCellSize);
        ui->matrixTable->setRowHeight(i, kCellSize);
    }
    ui->matrixTable->horizontalHeader()->hide();
    ui->matrixTable->verticalHeader()->hide();

    connect(ui->matrixCheck, &QCheckBox::toggled, ui->matrixTable, &QWidget::setEnabled);
    connect(ui->matrixCheck, &QCheckBox::toggled, this, &QuantMatPage::slotToggleMatrix);
    // After setItemDelegate: the view stores the editor's value first, then we read it.
    connect(m_entry.get(), &QAbstractItemDelegate::commitData, this, &QuantMatPage::slotCommitMatrix);
}

// The model and delegate are members and are destroyed before the base class deletes the child
// widgets, so the table outlives both.
QuantMatPage::~QuantMatPage()
{
    // The view goes with the form's widgets; detach it from model and delegate first.
    ui->matrixTable->setItemDelegate(nullptr);
    ui->matrixTable->setModel(nullptr);
}

QByteArray QuantMatPage::matrix() const
{
    QByteArray bytes;
    bytes.reserve(kDimension * kDimension);
    // The cast to uint8_t keeps weights above 127 intact in a signed char: 255 is stored as byte
    // 0xFF and applyState reads it back as 255.
    for (int r = 0; r < kDimension; ++r)
        for (int c = 0; c < kDimension; ++c)
            bytes.append(char(uint8_t(m_model->data(m_model->index(r, c), Qt::DisplayRole).toInt())));
    return bytes;
}

// The check box must come before the table. A changed check box switches the table on or off
// through its toggled signal, and the state's own enabled flag then has the last word.
void QuantMatPage::applyState(const ConfigState& state)
{
    const QString useField = fieldOf(ui->matrixCheck);
    if (state.contains(useField)) {
        const ConfigValue e = state.entry(useField);
        ui->matrixCheck->setChecked(e.value.toBool()); // not blocked: acts like a click
        ui->matrixCheck->setEnabled(e.enabled);
    }
    const QString tableField = fieldOf(ui->matrixTable);
    if (state.contains(tableField)) {
        const ConfigValue e = state.entry(tableField);
        const QByteArray bytes = e.value.toByteArray();
        // Extra bytes are dropped and missing ones leave their cells alone. Index 10 lands in row
        // 1, column 2. Writing to the model does not raise the delegate's commitData, so filling
        // the table emits no change.
        const int n = std::min<int>(bytes.size(), kDimension * kDimension);
        for (int i = 0; i < n; ++i)
            m_model->setData(m_model->index(i / kDimension, i % kDimension), int(uint8_t(bytes[i])), Qt::EditRole);
        ui->matrixTable->setEnabled(e.enabled);
    }
}

void QuantMatPage::slotToggleMatrix(bool on)
{
    emitChange(ui->matrixCheck, on);
}

void QuantMatPage::slotCommitMatrix(QWidget*)
{
    // The whole matrix is sent even when one cell changed, and the editor is not needed because
    // the model already holds its value.
    emitChange(ui->matrixTable, matrix());
}

MatrixCollection::MatrixCollection(QWidget* parent, Qt::WindowFlags flags)
    : KxConfigPage(parent)
{
    setWindowFlags(flags);
    setObjectName(QStringLiteral("IQuantMatrices"));
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);

    m_stack = new QStackedWidget(this);
    // This order sets the index in both m_pages and the stack: 0 is intra and 3 is chroma inter.
    for (const char* name : {"Intra Matrix", "Inter Matrix", "Chroma Intra Matrix", "Chroma Inter Matrix"}) {
        auto* page = new QuantMatPage(m_stack, QString::fromLatin1(name));
        m_pages.append(page);
        m_stack->addWidget(page);
        relay(page);
    }
    m_prev = new QPushButton(this);
    m_next = new QPushButton(this);
    for (auto [button, icon] : {std::pair{m_prev, ":/res_mp2/icons/prev.png"}, std::pair{m_next, ":/res_mp2/icons/next.png"}}) {
        button->setFixedSize(20, 20);
        button->setIcon(QIcon(QString::fromLatin1(icon)));
    }

    // The paging buttons sit at the top right, level with the pages' check box.
    auto* grid = new QGridLayout(this);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    buttons->addWidget(m_prev);
    buttons->addWidget(m_next);
    // The stack and the buttons share one grid cell. The buttons were created later, so they lie
    // on top and stay clickable.
    grid->addWidget(m_stack, 0, 0);
    grid->addLayout(buttons, 0, 0, Qt::AlignTop | Qt::AlignRight);
    setMinimumSize(m_stack->sizeHint());

    connect(m_prev, &QPushButton::clicked, this, &MatrixCollection::slotSelectPrevMatrix);
    connect(m_next, &QPushButton::clicked, this, &MatrixCollection::slotSelectNextMatrix);
}

void MatrixCollection::applyState(const ConfigState& state)
{
    for (QuantMatPage* page : std::as_const(m_pages))
        page->applyState(state);
}

void MatrixCollection::slotSelectPrevMatrix()
{
    const int n = m_stack->count();
    // Adding n - 1 steps back without going below zero: with four pages, page 0 leads to 3 and
    // page 2 to 1.
    m_stack->setCurrentIndex((m_stack->currentIndex() + n - 1) % n);
}

void MatrixCollection::slotSelectNextMatrix()
{
    // Wraps from the last page to the first: (3 + 1) % 4 is 0.
    m_stack->setCurrentIndex((m_stack->currentIndex() + 1) % m_stack->count());
}

#include "moc_quantmatrices.cpp"
