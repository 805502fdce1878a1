/*
 * Ties each row of the tree to the object it shows: the Qt item type, fixed at construction, says
 * how the untyped m_object pointer may be read. The accessors check that type before they cast,
 * and fileRow and streamRow climb the parents to find the row that owns a property.
 */
#include "inputtreeitem.h"

#include "inputfile.h"
#include "modelutil.h"

InputTreeItem::InputTreeItem(InputFile* file)
    : QTreeWidgetItem(FileRow), m_object(file)
{
}

// A null stream gives a property row, so isStreamRow is false for it and stream() refuses it.
InputTreeItem::InputTreeItem(InputStream* stream)
    : QTreeWidgetItem(stream ? stream->type() : PropertyRow), m_object(stream)
{
}

InputTreeItem::InputTreeItem()
    : QTreeWidgetItem(PropertyRow)
{
}

InputStream* InputTreeItem::stream() const
{
    if (!isStreamRow()) {
        KX_MODEL_FAIL("InputTreeItem.stream: not a stream row");
        return nullptr;
    }
    return static_cast<InputStream*>(m_object);
}

InputFile* InputTreeItem::file() const
{
    if (!isFileRow()) {
        KX_MODEL_FAIL("InputTreeItem.file: not a file row");
        return nullptr;
    }
    return static_cast<InputFile*>(m_object);
}

KxDecodePipe* InputTreeItem::decodePipe() const
{
    if (isFileRow()) {
        const InputFile* f = static_cast<InputFile*>(m_object);
        return f ? f->decodePipe() : nullptr;
    }
    if (isStreamRow()) {
        const InputStream* s = static_cast<InputStream*>(m_object);
        return s ? s->decodePipe() : nullptr;
    }
    KX_MODEL_FAIL("InputTreeItem.decodePipe: a property row has no decode pipe");
    return nullptr;
}

// The topmost ancestor counts only if it is a file row, so a detached stream or property row gives
// null.
InputTreeItem* InputTreeItem::fileRow()
{
    QTreeWidgetItem* r = this;
    while (r->parent())
        r = r->parent();
    return r->type() == FileRow ? static_cast<InputTreeItem*>(r) : nullptr;
}

InputTreeItem* InputTreeItem::streamRow()
{
    for (QTreeWidgetItem* r = this; r; r = r->parent())
        if (r->type() == VideoRow || r->type() == AudioRow || r->type() == SubtitleRow)
            return static_cast<InputTreeItem*>(r);
    return nullptr;
}
