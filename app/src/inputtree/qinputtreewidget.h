#pragma once
// The tree of the input panel: one row per opened input file, one row per stream under
// it and, under video, audio and text-subtitle rows, one row per property the decoder
// reports. Values the decoder lets the user override are link labels that run the input
// format corrector. The check boxes of column 2 choose the preview streams (one video
// stream, its subpicture overlay and a text subtitle); file and stream rows are drag
// sources for the output tree and the batch list.
//
// The tree never owns model objects: files belong to the project's input file list, and
// removing a row only asks the input panel (fileRemoved) to take the file out.

#include <QPoint>
#include <QPointer>
#include <QTreeWidget>

#include <QAction>
#include <QMenu>

#include "kxplugcore/any.h"

class InputFile;
class InputLinkLabel;
class InputStream;
class InputTreeItem;
class KxDecodePipe;
class OutputStream;
class QMimeData;

class QInputTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit QInputTreeWidget(QWidget* parent = nullptr);
    ~QInputTreeWidget() override;

    // Three columns "Name", "Value", " " (the preview check, with its icon and tool tip).
    // A form that replaces the header item calls this again after building the tree.
    void setupHeader();

    // Adds the rows of one opened file: fileDict holds "decoder" (the decode pipe as a
    // pointer Any) and "filename". The file must already be in the project's input file
    // list. With select the file's first video row is checked.
    void addFile(const AnyDict& fileDict, bool select);
    // Index of the first file whose pipe's "filename" equals filename, -1 when none.
    int findFile(const Any& filename) const;
    KxDecodePipe* decodePipe(int fileIndex) const;
    void scrollToFile(int fileIndex);
    int fileCount() const { return topLevelItemCount(); }
    InputTreeItem* fileItem(int fileIndex) const;
    // The stream row of a file with that type and number, or null.
    InputTreeItem* findStreamItem(int fileIndex, int type, int number) const;

    // The stream of the active (preview) video row, null when none.
    InputStream* activeVideoStream() const;
    // The stream of the active text-subtitle row, null when none.
    InputStream* activeTextSubtitleStream() const;

    // The panel's file context menu; the tree adds "Add to output project" and "Close".
    void setContextMenu(QMenu* menu);
    QAction* closeAction() const { return m_closeAction; }
    QAction* addToOutputAction() const { return m_addAction; }
    QAction* menuSeparator() const { return m_separator; }
    int contextFileIndex() const { return m_contextFile; }

    void removeFile(int fileIndex, bool ask);

    // The drag data of a file or stream row (a new object the caller owns), or null when
    // the row cannot be dragged.
    QMimeData* mimeDataForRow(QTreeWidgetItem* row) const;
    // The picture shown while dragging the row.
    static QString dragPictureFor(bool hasVideo, bool hasAudio);

    // The first property row under a stream row whose label contains text (any case).
    static InputTreeItem* findPropertyRow(QTreeWidgetItem* streamRow, const QString& text);

signals:
    void fileRemoved(int fileIndex);
    void removeEnabled(bool enabled);

public slots:
    void removeSelected(bool ask);
    void removeSelected();
    void selectStream(int fileIndex, int type, int number);
    void onOverride(InputLinkLabel* label);

private slots:
    void _onItemExpanded(QTreeWidgetItem* row);
    void _onItemChanged(QTreeWidgetItem* row, int column);
    void _onItemDoubleClicked(QTreeWidgetItem* row, int column);
    void _onOutputStreamChecked(OutputStream* stream, bool checked);
    void _onAddToOutput();
    void _onCloseAction();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool hasOwnHeader() const;
    // Rows of a new file.
    InputTreeItem* createFileItem(const AnyDict& fileDict, InputFile* file);
    void addVideoItem(int number, InputTreeItem* fileRow, KxDecodePipe* pipe, const AnyDict* tsStream,
                      int programNumber);
    void addAudioItem(int number, InputTreeItem* fileRow, KxDecodePipe* pipe, const AnyDict* tsStream,
                      int programNumber);
    void addSubtitleItem(int number, InputTreeItem* fileRow, KxDecodePipe* pipe, const AnyDict* tsStream,
                         int programNumber);
    InputTreeItem* addPropertyRow(const QString& label, QTreeWidgetItem* parent, const Any& value,
                                  InputStream* stream = nullptr, const char* key = nullptr);
    InputLinkLabel* createLinkLabel(InputStream* stream, const char* key, InputTreeItem* row);
    static QString fileSummary(KxDecodePipe* pipe);
    void fitNameColumn(const QString& fileName);
    void applyJ2kFramerate(InputFile* file);
    void rememberJ2kFramerate(InputStream* stream, const char* key);

    // Preview selection.
    void onStreamCheckChanged(InputTreeItem* row, bool checked);
    // The subpicture row of the video row's file that is its overlay, or null.
    InputTreeItem* overlayRow(InputTreeItem* videoRow) const;
    InputTreeItem* firstVideoRow(QTreeWidgetItem* fileRow) const;
    void setRowChecked(QTreeWidgetItem* row, bool checked);
    void forgetRowsOf(QTreeWidgetItem* fileRow);
    bool isUsedByTarget(const InputStream* stream) const;
    void emitStreamChanged(InputStream* stream, int what, const char* key);

    InputTreeItem* m_activeVideo = nullptr;
    InputTreeItem* m_activeText = nullptr;
    bool m_updating = false;
    QPoint m_press{-666, 0};
    // The menu belongs to the panel's owner and its actions to the menu: both may go first.
    QPointer<QMenu> m_menu;
    InputTreeItem* m_contextRow = nullptr;
    int m_contextFile = -1;
    QPointer<QAction> m_closeAction;
    QPointer<QAction> m_addAction;
    QPointer<QAction> m_separator;
};
