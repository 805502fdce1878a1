#pragma once
// Rows of the batch task tree: one task row per task of the batch list, with one segment
// row per source segment of the task, and the description texts they show.
//
// A row's index is its position among the top-level rows (task) or among its task's
// children (segment); these are the task and segment indexes of the batch list and of the
// engine's batch reports. The task pointers point into the tree's batch list; the tree
// points them again after every change of the list's order or size. GUI thread only.

#include <QFont>
#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

#include "kxplugcore/any.h"

class KxEncodePipeStreamState;
class KxTaskState;

// Status codes of the "Process" column.
enum BatchStatus {
    BatchStatusNone = 0,
    BatchStatusRunning = 1,
    BatchStatusDone = 2,
    BatchStatusFailed = 3,
    BatchStatusSkipped = 4,
    BatchStatusAborted = 5,
    BatchStatusReady = 6,
};

// Columns of the tree.
enum BatchColumn { BatchColumnTask = 0,
                   BatchColumnDescription = 1,
                   BatchColumnProcess = 2 };

class BatchTreeItem : public QTreeWidgetItem {
public:
    enum { TaskType = 1,
           SourceType = 2 };
    BatchTreeItem(int type, const QFont& font);
    virtual ~BatchTreeItem();

    // Shows a status code in the "Process" column (icon, text, selection); the code is
    // kept in every case, a code without a meaning leaves icon and text as they were.
    void setStatus(int code);
    int status() const { return m_status; }

protected:
    int m_status = BatchStatusNone;
    QFont m_font;
    QFont m_boldFont;
};

class BatchSourceItem;

class BatchTaskItem : public BatchTreeItem {
public:
    BatchTaskItem(KxTaskState* task, const QFont& font);

    KxTaskState* task() const { return m_task; }
    void setTask(KxTaskState* task);
    // Fills the row and makes its segment rows anew from the task.
    void initFrom();
    BatchSourceItem* segmentRow(int s) const;

    // Switches the segment rows off (each remembers its check state) or back on (each
    // takes its remembered state back; all checked when none was checked), together with
    // the segments' enabled flags.
    void applyToChildren(bool enabled);
    // The task row's check state and the task's enabled flag from the segment rows.
    void syncFromChildren();

private:
    KxTaskState* m_task;
};

class BatchSourceItem : public BatchTreeItem {
public:
    BatchSourceItem(KxTaskState* task, const QFont& font);

    KxTaskState* task() const { return m_task; }
    void setTask(KxTaskState* task) { m_task = task; }
    // Fills the row from segment `s` of the task (its source records).
    void initFrom(int s);
    Qt::CheckState rememberedState() const { return m_remembered; }
    void setRememberedState(Qt::CheckState s) { m_remembered = s; }

private:
    KxTaskState* m_task;
    Qt::CheckState m_remembered = Qt::Checked;
};

// Description of an output stream of a stored encoder state: the codec's display name and
// its format (video: size, frame rate, bitrate; audio: sample rate, channels, bitrate).
// Empty for an empty stream state; the codec name alone when the codec tells nothing.
QStringList streamDescription(const KxEncodePipeStreamState& stream);
// Description of a source from its decoder stream information and process parameters:
// the format line ("MPEG2VIDEO, 720x576, 25 fps, 9999 kbps") and, with active filters,
// "Filters: ..." (the in/out text is apart: sourceInOutText).
QStringList sourceDescription(const AnyDict& source);
// "In: h:mm:ss.mmm Out: h:mm:ss.mmm" of a source with in/out points, else empty.
QString sourceInOutText(const AnyDict& source);
// "video", "audio" or "subpic" for the stream types 1, 2 and 4.
const char* streamTypeName(int type);
// A decoder's codec name as shown: upper case when it starts after "Z" (lower case).
QString codecNameText(const QString& name);
// A bitrate in bits per second: "%1 kbps" below 10000 kbps, else "%1 Mbps" (whole units).
QString bitrateText(double bitsPerSecond);
