#pragma once
// One row of the input tree. The Qt item type says what the row stands for: 0 a file
// (top level), 1 / 2 / 4 a video / audio / subtitle stream (the stream type codes), 5 a
// property of a stream. File rows hold their InputFile, stream rows their InputStream,
// property rows nothing.

#include <QTreeWidgetItem>

class InputFile;
class InputStream;
class KxDecodePipe;

class InputTreeItem : public QTreeWidgetItem {
public:
    enum RowType { FileRow = 0,
                   VideoRow = 1,
                   AudioRow = 2,
                   SubtitleRow = 4,
                   PropertyRow = 5 };

    explicit InputTreeItem(InputFile* file);
    // A stream row of the stream's own type.
    explicit InputTreeItem(InputStream* stream);
    // A property row.
    InputTreeItem();

    bool isFileRow() const { return type() == FileRow; }
    bool isStreamRow() const { return type() == VideoRow || type() == AudioRow || type() == SubtitleRow; }
    bool isPropertyRow() const { return type() == PropertyRow; }

    // The stream of a stream row; any other row is a broken invariant (null).
    InputStream* stream() const;
    // The file of a file row; any other row is a broken invariant (null).
    InputFile* file() const;
    // The decode pipe of the file, for a file row or a stream row; a property row is a
    // broken invariant (null).
    KxDecodePipe* decodePipe() const;
    // The row's own file row (itself for a file row); null for a row outside a tree.
    InputTreeItem* fileRow();
    // The stream row on the way up to the file row (itself for a stream row), or null.
    InputTreeItem* streamRow();

private:
    void* m_object = nullptr;
};
