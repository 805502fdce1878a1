/*
 * Builds the rows of the preset list and paints their descriptions as rich text. setPreset() turns
 * a preset into an HTML template with one slot for the description, a document made from it and
 * the cell text. paint() finds the row and drawDisplay() draws its document. After an edit,
 * setModelData() puts the new text into the stored template, so the lines around the description
 * are kept without asking the preset again.
 */
#include "presettree.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>

#include "halvexapp/helpers.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/presets.h"

namespace {

constexpr int kRowHeight = 44;

// The tree's row of a model index, when it is one of ours.
PresetTreeItem* rowOf(const QModelIndex& index)
{
    // A QTreeWidget is the parent of its own model, which leads from the index back to the tree;
    // an invalid index has no model and gives null.
    auto* tree = qobject_cast<const QTreeWidget*>(index.model() ? index.model()->parent() : nullptr);
    if (!tree)
        return nullptr;
    QTreeWidgetItem* item = tree->itemFromIndex(index);
    // The cast below relies on this check: a plain QTreeWidgetItem has type 0, not kType.
    if (!item || item->type() != PresetTreeItem::kType)
        return nullptr;
    return static_cast<PresetTreeItem*>(item);
}

// The line naming the built-in preset a preset is based on.
QString basePresetLine(const KxPreset& preset)
{
    // A negative index means that no built-in preset has this profile; the line then shows the
    // profile's symbol and number, marked n/a.
    const int index = kxPresetMgr()->findByProfile(preset.profile());
    if (index >= 0)
        return QStringLiteral("Based on builtin preset: %1")
            .arg(anyToQString(Any(kxPresetMgr()->builtinPreset(index).name())));
    return QStringLiteral("Based on builtin preset: %1 (%2) (n/a)")
        .arg(QString::fromUtf8(kxProfileToSym(preset.profile()).c_str()))
        .arg(preset.profile());
}

} // namespace

PresetTree::PresetTree(QWidget* parent)
    : QTreeWidget(parent)
{
}

PresetTreeItem::PresetTreeItem(QTreeWidget* tree)
    : QTreeWidgetItem(tree, kType)
{
}

PresetTreeItem::~PresetTreeItem() = default;

void PresetTreeItem::setPreset(KxPreset* preset)
{
    m_preset = preset;
    setTextAlignment(0, Qt::AlignLeft | Qt::AlignTop);
    setTextAlignment(1, Qt::AlignLeft | Qt::AlignTop);
    setFlags(flags() | Qt::ItemIsEditable);
    setText(0, anyToQString(Any(preset->name())));

    QString prefix;
    QString description;
    QString suffix;
    if (preset->info().type() == -1) {
        description = QStringLiteral("No information.");
    } else {
        if (!preset->isValid()) {
            const Any& error = preset->error();
            const QString reason = error.type() == Any::String ? anyToQString(error)
                                                               : QStringLiteral("required modules not loaded");
            // The gray font opened here is not closed, so the description and the base preset line
            // after it turn gray too.
            prefix = QStringLiteral("<font color=red>Preset disabled - %1.</font><font color=gray>").arg(reason);
            setDisabled(true);
        }
        description = anyToQString(preset->info());
        description.replace(QStringLiteral("Format:"), QStringLiteral("<b>Format:</b>"));
        description.replace(QStringLiteral("Video:"), QStringLiteral("<b>Video:</b>"));
        description.replace(QStringLiteral("Audio:"), QStringLiteral("<b>Audio:</b>"));
        description.replace(QStringLiteral("; "), QStringLiteral(" "));
        suffix = basePresetLine(*preset);
    }

    // Joins only the parts that exist: a valid preset has the slot and the base preset line, one
    // without information just the slot.
    QStringList parts;
    if (!prefix.isEmpty())
        parts << prefix;
    parts << QStringLiteral("%1");
    if (!suffix.isEmpty())
        parts << suffix;
    const QString htmlTemplate = parts.join(QStringLiteral("<br>"));
    setData(1, Qt::UserRole, htmlTemplate);
    m_document = std::make_unique<QTextDocument>();
    m_document->setHtml(htmlTemplate.arg(description));
    setSizeHint(1, QSize(0, kRowHeight));
    // setModelData() reads this text back after an edit. Only line-break tags are converted; the
    // bold tags stay in it.
    setText(1, QString(description).replace(QStringLiteral("<br>"), QStringLiteral("\n")));
}

QLabelDelegate::QLabelDelegate(QObject* parent)
    : QItemDelegate(parent)
{
}

void QLabelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const
{
    // drawDisplay() gets no index, so the row reaches it through m_item.
    if (index.column() == 1)
        m_item = rowOf(index);
    QItemDelegate::paint(painter, option, index);
    m_item = nullptr;
}

void QLabelDelegate::drawDisplay(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QRect& rect, const QString& text) const
{
    if (!m_item)
        return;
    QTextDocument* doc = m_item->document();
    if (!doc) {
        QItemDelegate::drawDisplay(painter, option, rect, text);
        return;
    }
    painter->save();
    painter->translate(rect.topLeft());
    // The origin already sits at the cell's corner, so the clip starts at (0, 0); it cuts off text
    // taller than the row.
    painter->setClipRect(QRect(QPoint(0, 0), rect.size()));
    // Setting a width lays the document out again, so it is done only when the width differs.
    if (doc->textWidth() != rect.width())
        doc->setTextWidth(rect.width());
    doc->drawContents(painter);
    painter->restore();
}

QSize QLabelDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(0, kRowHeight);
}

void QLabelDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // The base class must store the editor's text first, because text(1) is read back from the row
    // below.
    QItemDelegate::setModelData(editor, model, index);
    PresetTreeItem* item = rowOf(index);
    if (!item)
        return;
    const QVariant htmlTemplate = item->data(1, Qt::UserRole);
    if (htmlTemplate.typeId() == QMetaType::QString && item->document())
        item->document()->setHtml(htmlTemplate.toString().arg(item->text(1)));
}

#include "moc_presettree.cpp"
