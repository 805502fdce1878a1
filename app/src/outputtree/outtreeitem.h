#pragma once
// The rows of the output streams tree. Every row is an OutTreeItem whose QTreeWidgetItem
// type code tells what it stands for (OutTreeItemType). The tree keeps no model of its
// own: rows are rebuilt from the project's OutputFile and hold pointers to its objects,
// valid until the next rebuild.
//
// A row can be "marked" while a drag is over the tree (or while the output's sources are
// shown): it then looks selected and, when it has a mark text, shows that text in bold in
// column 1 in place of its own.

#include <QString>
#include <QTreeWidgetItem>

class OutputStream;
struct ProgramInfo;

// Type codes of the rows (the stream rows use the stream type).
enum OutTreeItemType {
    OutTargetRow = 0,
    OutVideoRow = 1,
    OutAudioRow = 2,
    OutSubtitleRow = 4,
    OutProgramRow = 5,
    OutSourceRow = 6,
    OutOverlayRow = 8,
    OutPlaceholderRow = 9,
};

class OutTreeItem : public QTreeWidgetItem {
public:
    OutTreeItem(QTreeWidget* tree, int type, const QString& text0, const QString& text1);
    OutTreeItem(QTreeWidgetItem* parent, int type, const QString& text0, const QString& text1);
    ~OutTreeItem() override;

    bool isStreamRow() const { return type() == OutVideoRow || type() == OutAudioRow || type() == OutSubtitleRow; }

    // Marks or unmarks the row (nothing when it already is in that state); a stream row
    // passes the mark on to its source row, or to its overlay row when _markChild says so.
    void setMarked(bool on);
    bool isMarked() const { return _marked; }
    // A marked row shows its current mark text (and that of its marked child).
    void refreshMarkText();

    bool _marked = false;
    // Shown only while marked (empty overlay rows, temporary slots of a drag).
    bool _transient = false;
    // Column-1 text while marked: the input a drop would link here.
    QString _markText;
    // Column-1 text while not marked.
    QString _normalText;
    // For a stream row: which child is marked with it (OutSourceRow or OutOverlayRow).
    int _markChild = OutSourceRow;

protected:
    void init();
};

// A transport-stream program: number and PID from the output's program descriptor.
class OutProgramItem : public OutTreeItem {
public:
    OutProgramItem(QTreeWidgetItem* parent, const ProgramInfo& info);
    ~OutProgramItem() override;

    int _programNumber = 0;
    int _programPid = 0;
};

// An output stream with its source rows and, for video, overlay rows.
class OutStreamItem : public OutTreeItem {
public:
    OutStreamItem(QTreeWidgetItem* parent, OutputStream* os);
    ~OutStreamItem() override;
};
