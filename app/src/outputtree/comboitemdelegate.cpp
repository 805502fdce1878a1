/*
 * Offers the modules a row can use and writes the choice back as soon as it is made.
 * createEditor() finds the row's encode pipe, asks it for the available names and fills a combo
 * box. Picking an entry runs onActivated(), which commits through setModelData() and then closes
 * the editor. _editor remembers the open combo box, so that a rebuild of the tree during the
 * commit can be noticed.
 */
#include "comboitemdelegate.h"

#include <QComboBox>

#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "outputfile.h"
#include "outputtree.h"

ComboItemDelegate::ComboItemDelegate(OutputTree* tree) : QStyledItemDelegate(tree), _tree(tree) {}

QSize ComboItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QStyledItemDelegate::sizeHint(option, index);
}

QWidget* ComboItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // Cleared first, so that each early return below leaves no old editor remembered.
    _editor = nullptr;
    OutTreeItem* row = _tree->rowOf(index);
    if (!row)
        return nullptr;
    KxEncodePipe* pipe = nullptr;
    const char* listName = nullptr;
    QString current;
    if (row->type() == OutTargetRow) {
        // The target row keeps its encode pipe's address as an integer in column 0; stream rows
        // reach the pipe through their stream's owner.
        pipe = reinterpret_cast<KxEncodePipe*>(static_cast<quintptr>(row->data(0, Qt::UserRole).toULongLong()));
        listName = "muxers";
        if (pipe && pipe->muxer())
            current = QString::fromUtf8(pipe->muxer()->name());
    } else if (row->type() == OutVideoRow || row->type() == OutAudioRow) {
        OutputStream* os = _tree->outputStream(row);
        if (!os || !os->owner())
            return nullptr;
        pipe = os->owner()->encodePipe();
        listName = row->type() == OutVideoRow ? "vcodecs" : "acodecs";
        if (KxEncoder* enc = os->encoder())
            current = QString::fromUtf8(enc->name());
    }
    if (!pipe || !listName)
        return nullptr;
    const Any available = pipe->getParam("availableCodecs");
    // Stays empty when the pipe gives no such list; the combo box then opens without entries.
    AnyVector names;
    if (available.type() == Any::Dict) {
        const Any& list = available.asDict().get(listName);
        if (list.type() == Any::Vector)
            names = list.asVector();
    }
    QComboBox* combo = createCombo(current, names, parent);
    // activated comes only from a user's choice, so preselecting the current entry commits
    // nothing.
    connect(combo, &QComboBox::activated, this, &ComboItemDelegate::onActivated);
    _editor = combo;
    return combo;
}

void ComboItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo || !model)
        return;
    // Stores the module name, not the display name the user sees.
    model->setData(index, combo->itemData(combo->currentIndex()), Qt::UserRole);
}

QComboBox* ComboItemDelegate::createCombo(const QString& current, const AnyVector& names, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setFrame(false);
    for (const Any& n : names) {
        if (!n.isText())
            continue;
        const QString name = QString::fromUtf8(n.asString().c_str());
        // A name the registry does not know is still listed, under the name itself.
        KxModule* m = kx_registry()->module(n.asString().c_str());
        combo->addItem(m ? QString::fromUtf8(m->displayName()) : name, name);
        // The entry just added is the last: if the second name matches, count() is 2 and index 1
        // is selected. Without a match the first entry stays current.
        if (name == current)
            combo->setCurrentIndex(combo->count() - 1);
    }
    return combo;
}

void ComboItemDelegate::onActivated()
{
    // The combo box is known only as the signal's sender; a direct call finds none and returns.
    auto* combo = qobject_cast<QComboBox*>(sender());
    if (!combo)
        return;
    emit commitData(combo);
    // Committing may have rebuilt the tree, which let go of the editor already.
    if (_editor == combo)
        emit closeEditor(combo);
}

#include "moc_comboitemdelegate.cpp"
