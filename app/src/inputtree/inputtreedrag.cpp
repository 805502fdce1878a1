/*
 * Passes a dragged file or stream as a decimal address and finds the object again on drop.
 * inputTreeDragNumber() writes the number; readInputTreeDrag() accepts it only when the drag
 * source is a registered tree, then looks for an object at that address among the project's input
 * files and their streams. A number that matches none gives an empty result.
 */
#include "inputtreedrag.h"

#include <QDropEvent>
#include <QMimeData>
#include <QSet>

#include <cstdint>

#include "inputfile.h"
#include "project.h"

namespace {

QSet<quintptr>& liveTrees()
{
    static QSet<quintptr> trees;
    return trees;
}

quintptr addressOf(const void* p)
{
    return reinterpret_cast<quintptr>(p);
}

// The number under a format, or 0 when the text is not a plain decimal number.
quintptr numberOf(const QMimeData* data, const char* format)
{
    const QByteArray text = data->data(QString::fromLatin1(format));
    // Twenty characters hold the longest signed 64-bit number: 19 digits and a minus sign.
    if (text.isEmpty() || text.size() > 20)
        return 0;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '-'))
            return 0;
    }
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (!ok || n == 0)
        return 0;
    // Addresses are written signed, so one with its top bit set arrives negative and the cast
    // restores it: -16 becomes 0xFFFFFFFFFFFFFFF0 with 64-bit pointers.
    return static_cast<quintptr>(n);
}

} // namespace

bool isLiveInputTree(const QObject* object)
{
    return object && liveTrees().contains(addressOf(object));
}

void registerInputTree(const QObject* tree)
{
    liveTrees().insert(addressOf(tree));
}

// Must run before the tree's address can be reused, or a later object there would pass as a live
// tree.
void unregisterInputTree(const QObject* tree)
{
    liveTrees().remove(addressOf(tree));
}

QByteArray inputTreeDragNumber(const void* address)
{
    return QByteArray::number(static_cast<qlonglong>(reinterpret_cast<intptr_t>(address)), 10);
}

bool hasInputTreeFormat(const QMimeData* data)
{
    return data && (data->hasFormat(QString::fromLatin1(kxMimeDecoder)) ||
                    data->hasFormat(QString::fromLatin1(kxMimeInputStream)));
}

InputTreeDrag readInputTreeDrag(const QMimeData* data, const QObject* source)
{
    InputTreeDrag result;
    // Qt gives a null source for drags from another application, whose addresses mean nothing
    // here.
    if (!data || !isLiveInputTree(source))
        return result;
    const Project* p = project();
    const InputFileList* files = p ? p->inputFiles() : nullptr;
    if (!files)
        return result;
    // Only addresses are compared; the listed files and streams are the live objects.
    if (data->hasFormat(QString::fromLatin1(kxMimeDecoder))) {
        const quintptr n = numberOf(data, kxMimeDecoder);
        if (n == 0)
            return result;
        for (InputFile* f : *files) {
            // A file with a null pipe has address 0 and cannot match, since n is nonzero here.
            if (f && addressOf(f->decodePipe()) == n) {
                result.file = f;
                return result;
            }
        }
        // Once the decoder format is present, the stream format is not tried, even without a
        // match.
        return result;
    }
    if (data->hasFormat(QString::fromLatin1(kxMimeInputStream))) {
        const quintptr n = numberOf(data, kxMimeInputStream);
        if (n == 0)
            return result;
        for (InputFile* f : *files) {
            if (!f)
                continue;
            for (InputStream* s : f->streams()) {
                if (s && addressOf(s) == n) {
                    result.stream = s;
                    return result;
                }
            }
        }
    }
    return result;
}

InputTreeDrag readInputTreeDrag(const QDropEvent* event)
{
    if (!event)
        return InputTreeDrag();
    return readInputTreeDrag(event->mimeData(), event->source());
}
