/*
 * Lists streams as checkable rows and holds the number of checked rows of each type constant. A
 * row carries its stream type as the item type and its index within that type as user data.
 * m_checked mirrors the check marks in the order they were set; onItemChanged() compares a row
 * with this mirror to see what the user did, and selection() reads only the mirror.
 */
#include "selectstreams.h"

#include <QListWidgetItem>
#include <QSignalBlocker>

#include <algorithm>

#include "ui_selectstreams.h"

SelectStreams::SelectStreams(const QStringList* names[TypeCount], const int required[TypeCount],
                             QWidget* parent)
    : QDialog(parent, Qt::Tool), ui(std::make_unique<Ui::SelectStreams>())
{
    ui->setupUi(this);
    ui->message->setText(tr("Source selection contains more streams than required for current "
                            "operation. Please select streams you want to use:"));

    for (int type = 0; type < TypeCount; ++type) {
        const QStringList* list = names ? names[type] : nullptr;
        if (!list || list->isEmpty())
            continue;
        // A type on offer needs at least one stream: with none kept checked there would be
        // no oldest one to give way to a newly checked one.
        const int need = std::max(1, required ? required[type] : 1);
        for (int i = 0; i < list->size(); ++i) {
            auto* item = new QListWidgetItem(list->at(i), ui->streamList, type);
            item->setData(Qt::UserRole, i);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            if (i < need) {
                item->setCheckState(Qt::Checked);
                m_checked[type].append(item);
            } else {
                item->setCheckState(Qt::Unchecked);
            }
            // The only stream of its type has no alternative, so its row is greyed and stays
            // checked.
            if (list->size() == 1)
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        }
    }

    // Connected after the rows are filled, since setting their check states would already call the
    // slot.
    connect(ui->streamList, &QListWidget::itemChanged, this, &SelectStreams::onItemChanged);
}

SelectStreams::~SelectStreams() = default;

void SelectStreams::onItemChanged(QListWidgetItem* item)
{
    if (!item)
        return;
    const int type = item->type();
    if (type < 0 || type >= TypeCount)
        return;
    QList<QListWidgetItem*>& checked = m_checked[type];
    const bool isChecked = item->checkState() == Qt::Checked;
    const bool wasChecked = checked.contains(item);
    if (isChecked == wasChecked)
        return; // some other change of the item (text, selection ...)

    // The setCheckState() calls below would otherwise enter this slot again while m_checked is
    // half updated.
    const QSignalBlocker blocker(ui->streamList);
    if (isChecked) {
        // With two required and A, B checked, checking C unchecks A and leaves B, C.
        if (!checked.isEmpty())
            checked.takeFirst()->setCheckState(Qt::Unchecked);
        checked.append(item);
    } else {
        item->setCheckState(Qt::Checked);
    }
}

void SelectStreams::selection(QList<int>& out) const
{
    for (const QList<QListWidgetItem*>& checked : m_checked)
        for (const QListWidgetItem* item : checked)
            out.append(item->data(Qt::UserRole).toInt());
}

#include "moc_selectstreams.cpp"
