#pragma once
// The output streams tree: the project's output file as a three-column tree.
//
//     Target                 <muxer>                  (eye)
//       [Program #n          ID: pid]                 (muxers with programs only)
//         video #0           <encoder>                [x]
//           Source           clip.mpg video #0 (1)
//             Overlay        subs.srt subtitle #0 (1)
//         audio #0           <encoder>
//           Source           [ drag source here ]
//
// The tree keeps no model of its own. Every rebuild (updateView, run on every
// outputStreamsChanged) reads the project's OutputFile; every change goes through the
// project model, ends with Project::validateSelection and outputStreamsChanged(), and
// linking also announces outputStreamInputsChanged. The tree writes the project's
// StreamSelection: the selected row's stream, the current stream per type, and the video
// and subtitle stream ticked for the preview.
//
// Input streams and files are linked by drag and drop from the input tree, by the input
// panel's add requests, through the context menus, the Delete key and the slots the
// output streams box calls for its buttons. Drag data is resolved only through
// readInputTreeDrag: a drag from elsewhere, or one naming a file or stream that is gone,
// is not accepted and changes nothing.
//
// The muxer and encoders are picked in place (column 1); the tree only announces the
// choice through setMuxer / setCodec, whose name argument lives during the emission only
// (connect them directly). Everything runs in the GUI thread.

#include <QList>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QTreeWidget>

#include "outtreeitem.h"

class ComboItemDelegate;
class InputFile;
class InputStream;
class OutputFile;
class OutputStream;
class OutputStreamsBox;
class QAction;
class QActionGroup;
class QDropEvent;
class QLabel;
class QMenu;

class OutputTree : public QTreeWidget {
    Q_OBJECT

public:
    explicit OutputTree(QWidget* parent = nullptr);
    ~OutputTree() override;

    // Three columns, the header hidden (again after a form set a header item of its own).
    void setupColumns();

    // The box around the tree: its status line (drag feedback) and its "+V"/"+A" buttons.
    void setBox(OutputStreamsBox* box, QLabel* status);

    // Labels: `format` with its "%1" filled by "video", "audio", "subtitle" or "other";
    // an input stream as "<file name> <type> #<n>", with " (<clone number>)" for a clone.
    static QString typeName(int type, const QString& format);
    static QString sourceLabel(const InputStream* s);

    // Row functions.
    OutTreeItem* targetItem() const;
    OutTreeItem* streamItem(QTreeWidgetItem* row) const;
    OutputStream* outputStream(QTreeWidgetItem* row) const;
    OutTreeItem* programItem(QTreeWidgetItem* row) const;
    OutTreeItem* sourceItem(QTreeWidgetItem* streamRow) const;
    OutTreeItem* overlayItem(QTreeWidgetItem* streamRow) const;
    OutTreeItem* findEmptySlot(QTreeWidgetItem* parent, int type) const;
    int countEmptySlots(QTreeWidgetItem* parent, int type) const;
    int countChildren(QTreeWidgetItem* row, int typeMask) const;
    QList<OutTreeItem*> _streamItemList() const;
    OutTreeItem* _findStreamItem(const OutputStream* os) const;
    void setItemCheckable(QTreeWidgetItem* row, bool on);
    // The row of a model index (the delegate's way to its row).
    OutTreeItem* rowOf(const QModelIndex& index) const;

    // State for the box and the tests.
    bool tempSlotsAllowed() const { return _allowTempSlots; }
    const QList<OutTreeItem*>& programItems() const { return _programItems; }
    const QList<OutTreeItem*>& emptySlots() const { return _emptySlots; }
    const QList<OutTreeItem*>& markedItems() const { return _markedItems; }
    ComboItemDelegate* comboDelegate() const { return _delegate; }
    QAction* clearAction() const { return _clearAction; }
    QAction* addProgramAction() const { return _addProgramAction; }
    QAction* removeProgramAction() const { return _removeProgramAction; }
    QAction* removeAction() const { return _removeAction; }

public slots:
    void updateView();
    void addStreamsFromFile(InputFile* f);
    // The output's streams of each type take the file's streams of that type in order;
    // no stream is added, so the output keeps the streams it has (a preset started
    // unattended decides them). The number of output streams that got a new source.
    int linkStreamsFromFile(InputFile* f);
    void addStream(InputStream* is);
    void addProgram();
    void addSlot(int type);
    void removeCurrent();
    void markSources(bool on);
    void markSources();
    void onInputStreamChecked(InputStream* stream, bool on);
    void onAboutToRemoveInputFile(InputFile* file);
    void onAboutToLoadProject();
    void _onItemChanged(QTreeWidgetItem* row, int column);
    void _onItemSelectionChanged();
    void _onMenuAction(QAction* action);

signals:
    void muxerItemFocused();
    void setMuxer(const char* name);
    void setCodec(OutputStream* os, const char* name);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The object a drag comes from (QDropEvent::source()); handed to readInputTreeDrag,
    // which accepts only the input trees of this process.
    virtual const QObject* dragSourceOf(const QDropEvent* e) const;
    // Runs a context menu at a global position (modal); the menu's triggered signal
    // reaches _onMenuAction.
    virtual void runMenu(QMenu* menu, const QPoint& globalPos);

private:
    OutputFile* output() const;
    // addStreamsFromFile, and with addFurther false linkStreamsFromFile.
    int linkFile(InputFile* f, bool addFurther);
    // Stream rows of exactly that type under a target or program row, without a source.
    QList<OutTreeItem*> emptySlotRows(QTreeWidgetItem* parent, int type) const;
    void setStatus(const QString& text);
    // Check handling of column 2.
    void _onItemChecked(QTreeWidgetItem* row, bool checked);
    void _markItems(const QList<OutTreeItem*>& rows);
    QList<OutTreeItem*> _sourceItems() const;

    // Drag and drop.
    // The drag's kind and source; wholeFile (when given) tells that a file row was dragged
    // (a file of one stream is dragged as that stream).
    bool resolveDrag(const QDropEvent* e, int& kind, void*& source, bool* wholeFile = nullptr) const;
    bool isCurrentDrag(const QDropEvent* e) const;
    void endDrag();
    OutTreeItem* addTempSlot(QTreeWidgetItem* parent, OutputStream* os);
    // Whether the stream (or the same stream of a clone of its file) feeds an output stream
    // (of that program's streams, when a program row is given).
    bool feedsOutput(const InputStream* s, OutTreeItem* program = nullptr) const;
    // The file's streams of a type that feed no output stream yet (of the program), in
    // order: what linking the whole file may add (a file linked again adds nothing twice).
    QList<InputStream*> unlinkedStreams(InputFile* f, int type, OutTreeItem* program = nullptr) const;
    // Every stream of the file feeds the output (the program) already.
    bool allLinked(InputFile* f, OutTreeItem* program = nullptr) const;
    void makeFileSlots(InputFile* f);
    bool makeStreamSlots(InputStream* s);
    // True when the drop is refused over `row`; `targets` receives the rows to mark, and
    // `keepMarks` says that the marks stay as they are.
    bool _dropTargets(QTreeWidgetItem* row, void* source, int kind, QList<OutTreeItem*>& targets,
                      bool& keepMarks);
    bool streamTargets(QTreeWidgetItem* row, InputStream* s, QList<OutTreeItem*>& targets);
    bool fileTargets(QTreeWidgetItem* row, InputFile* f, QList<OutTreeItem*>& targets, bool& keepMarks);
    // Gives the slot rows, in order, the file's streams of their type that feed nothing yet
    // (in the program, when a program row is given).
    void fillSlots(const QList<OutTreeItem*>& slotRows, InputFile* f, QList<OutTreeItem*>& targets,
                   OutTreeItem* program = nullptr);
    void dropStream(InputStream* s);
    // Links the marked rows to the streams their marks promised.
    void dropFile();
    void _removeTempSlots();
    // Takes a row that is about to be deleted out of every list.
    void forgetRow(QTreeWidgetItem* row);
    void _setCurrentStream(OutputStream* os);

    // Removing.
    void _removeStream(QTreeWidgetItem* row);
    void _removeProgram(QTreeWidgetItem* row);
    void _removeSource(QTreeWidgetItem* row);
    void _removeOverlay(QTreeWidgetItem* row);
    // Validates the selection and announces the change.
    void changed();

    bool _inUpdate = false;
    int _dragKind = 0;
    void* _dragSource = nullptr;
    bool _dragActive = false;
    bool _dragWholeFile = false; // the drag is a file row's, also of a file of one stream
    QList<OutTreeItem*> _programItems;
    QList<OutTreeItem*> _streamItems;
    QList<OutTreeItem*> _emptySlots;
    QList<OutTreeItem*> _markedItems;
    // A whole-file drag: the input stream each of the target rows found last would receive.
    QList<InputStream*> _fileDropSources;
    QList<QTreeWidgetItem*> _savedSelection;
    QPalette _normalPalette;
    QPalette _dropPalette;
    bool _allowTempSlots = true;
    bool _markingSources = false;

    QMenu* _mainMenu = nullptr;
    QMenu* _programMenu = nullptr;
    QAction* _clearAction = nullptr;
    QAction* _addProgramAction = nullptr;
    QAction* _removeProgramAction = nullptr;
    QAction* _removeAction = nullptr;
    QActionGroup* _programGroup = nullptr;

    ComboItemDelegate* _delegate = nullptr;
    QPointer<OutputStreamsBox> _box;
    QPointer<QLabel> _status;
};
