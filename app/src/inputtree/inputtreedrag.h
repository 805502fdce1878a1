#pragma once
// Drag data of the input tree and the one reader of it for drop targets.
//
// A file row carries "kxhalvex/decoder" (the address of the file's decode pipe) and the
// file's URL; a stream row carries "kxhalvex/inputstream" (the address of the
// InputStream). Addresses are decimal 64-bit integers in ASCII and mean something only in
// this process. The reader therefore never takes them on trust: it answers a file or a
// stream only when the drag comes from an input tree of this process and the number
// equals the decode pipe of a file of the project's input file list, or one of the
// streams of those files. Everything else (another program's drag, a file closed since
// the drag started, any other number) gives null, and the number is never dereferenced.

#include <QByteArray>

class InputFile;
class InputStream;
class QDropEvent;
class QMimeData;
class QObject;

inline constexpr const char* kxMimeDecoder = "kxhalvex/decoder";
inline constexpr const char* kxMimeInputStream = "kxhalvex/inputstream";
inline constexpr const char* kxMimeInputStreamList = "kxhalvex/inputstreamlist";

struct InputTreeDrag {
    InputFile* file = nullptr;     // a file row was dragged
    InputStream* stream = nullptr; // a stream row was dragged
    bool isValid() const { return file || stream; }
};

// True when the data carries one of the input tree's own formats (valid or not).
bool hasInputTreeFormat(const QMimeData* data);

// The dragged file or stream. `source` is the drag's source object (QDropEvent::source());
// it is compared with the live input trees by address before anything else.
InputTreeDrag readInputTreeDrag(const QMimeData* data, const QObject* source);
// The same for a drag-enter, drag-move or drop event.
InputTreeDrag readInputTreeDrag(const QDropEvent* event);

// The decimal text of an address, as the drag data carries it.
QByteArray inputTreeDragNumber(const void* address);

// Live input trees (the trees register themselves).
bool isLiveInputTree(const QObject* object);
void registerInputTree(const QObject* tree);
void unregisterInputTree(const QObject* tree);
