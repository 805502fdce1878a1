#pragma once
// The watch-folder processor: polls one folder once a second, queues every new file whose
// name matches the wildcard as soon as no other program writes to it, and transcodes the
// queued files one at a time with the output settings of a task-state template, each job
// through a transcoder of its own. Each watch window owns one.
//
// GUI thread: every operation, the poll timer and the transcoder's reports (queued). The
// queue lock guards the held-back list, the queue, the done list and the state; the
// transcoder lock guards the current transcoder. Both are recursive (a job starts from a
// poll, a resume or a completion, which hold the queue lock already) and are taken in
// that order. counts(), queuedFiles(), doneFiles(), queueSize() and currentFileName() may
// also be called from other threads.

#include <QDateTime>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>

#include <QHash>

#include <functional>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/task.h"

class KxEncodePipe;
class QFileInfo;
class QTimer;
class QTranscoder;

class FolderProcessor : public QObject {
    Q_OBJECT
public:
    enum State {
        NoFolder = 1,   // nothing is polled
        Stopped = 2,    // polled, files are queued, no job starts
        Processing = 3, // a job runs
        Waiting = 4,    // processing is on, the queue is empty
        Paused = 5,
    };
    enum AfterAction { Leave = 1,
                       Move = 2,
                       Delete = 3 };
    // Status of a done record.
    enum { StatusDone = 0,
           StatusFailed = 1,
           StatusNotStarted = -1 };

    explicit FolderProcessor(QObject* parent = nullptr);
    // Stops and frees a job still running, then as reset().
    ~FolderProcessor() override;

    void setTaskState(const AnyDict& state);
    const KxTaskState& taskState() const { return m_template; }

    // Watches an existing folder (state 1 only): 0, else -1.
    int setFolder(const QString& folder);
    // Back to state 1: timer gone, lists emptied; a running job goes on. No signal.
    void reset();
    // State 2 only: checks the output folder and starts the first queued job, or waits.
    int start();
    int setPaused(bool pause);
    int stop();

    // The state; pending = queued files (the running job included), done = done records
    // without failure, failed = the others. Any may be null.
    int counts(int* pending, int* done, int* failed) const;
    int state() const;
    void queuedFiles(AnyVector& out) const;
    void doneFiles(AnyVector& out) const;
    int queueSize() const;
    // The input file of the current job; empty without one.
    QString currentFileName() const;

    QString watchFolder() const { return m_folder; }
    // The output folder; without one, "out" inside the watch folder.
    QString outFolder() const;
    // The output folder a watch of `watch` would write to.
    QString outFolderFor(const QString& watch) const;
    void setOutFolder(const QString& folder);
    Any wildcard() const { return m_wildcard; }
    void setWildcard(const Any& wildcard) { m_wildcard = wildcard; }
    // action 1 leave, 2 move, 3 delete; a null folder keeps the move folder.
    void setAfterAction(int action, const Any* moveFolder);
    int afterAction(Any& moveFolder) const;

    // Whether the file can be opened for reading while no other program (nor this one)
    // has it open for writing, as far as the open-file records this user may read show.
    static bool canOpenExclusively(const QString& path);
    // Whether two folder paths name one folder, now or once made: the canonical path
    // (symbolic links and "..", followed) of the deepest part of each that exists, with the
    // rest of its path cleaned.
    static bool sameFolder(const QString& a, const QString& b);

    // Why a move folder cannot take the processed inputs of a watch of `watch` writing to
    // `out`: it is the watch folder (each moved input would come back as a new file) or the
    // output folder. Compared as sameFolder() does; an empty move folder clashes with none.
    enum FolderClash { NoClash,
                       MoveIsWatchFolder,
                       MoveIsOutFolder };
    static FolderClash moveFolderClash(const QString& moveFolder, const QString& watch, const QString& out);
    // The refusal of a clash: the box's title and its text, which names `folder` on a line
    // of its own.
    static void clashRefusal(FolderClash clash, const QString& folder, QString& title, QString& text);

    // Tests: act as if no process's open-file records could be read, as for files that
    // processes of other users or other machines write. The poll then takes a file only
    // once its size and modification time stayed the same since the previous poll.
    void setWriterRecordsHidden(bool hidden) { m_writersHidden = hidden; }

    // The clock of the moved files' time stamps (tests); null restores the local time.
    void setClock(std::function<QDateTime()> clock);
    // Called on this thread with each job's transcoder just before its run starts (tests
    // hold a job there); null removes it.
    void setJobHook(std::function<void(QTranscoder*)> hook);

signals:
    void stateChanged(int newState, int oldState);
    // Percent of the running job; 0 after each job.
    void progressCurrent(double percent);
    // The queue gained or lost files at a poll.
    void folderChanged();
    void newJobStarted();

public slots:
    void onDirChanged(const QString& path);
    void onFileChanged(const QString& path);
    void onTranscoderProgress(double percent);
    void onTranscoderDone(QTranscoder* transcoder, int result);
    void onTimer();

protected:
    // Steps of the work, each under the locks the class comment names.
    void scan();
    bool isNewReadyFile(const QFileInfo& file);
    void enqueue(const QString& absolutePath);
    int startNextJob();
    int startTranscoder(const QString& file, const KxTaskState& tmpl);
    // The output path for input `input` in the output folder, with the pipe's extension (an
    // elementary-stream list such as "m2v,mp2" included): the first of "<base>.<ext>",
    // "<base>1.<ext>", "<base>2.<ext>" ... none of whose files exists (every file the name
    // stands for, as the engine counts them).
    QString makeOutputName(const QString& input, KxEncodePipe* pipe) const;
    void releaseTranscoder(QTranscoder* transcoder);
    void finishCurrent(int status);
    void afterProcessing(const AnyDict& record, int status);
    void setState(int state);

private:
    struct WriterSnapshot;
    // Size and modification time of a listed file at a poll.
    struct FileMark {
        qint64 size = -1;
        qint64 mtimeNs = 0;
        bool operator==(const FileMark& o) const { return size == o.size && mtimeNs == o.mtimeNs; }
    };
    static bool markOf(const QString& path, FileMark& mark);
    // Makes the folder with its parents when it is missing: whether it is there now.
    static bool makeFolder(const QString& folder);
    void clearLists();
    // The current transcoder goes on to the retired ones (its report releases it).
    void retireCurrent();
    bool ready(const QString& path) const;

    QStringList m_heldBack;
    QString m_folder;
    int m_state = NoFolder;
    AnyVector m_queue;
    AnyVector m_done;
    mutable QRecursiveMutex m_queueLock;
    mutable QRecursiveMutex m_transcoderLock;
    QTimer* m_timer = nullptr;
    KxTaskState m_template;
    Any m_outFolder;
    QTranscoder* m_transcoder = nullptr;
    QString m_currentFile; // input of m_transcoder's job
    // Stopped transcoders whose completion report has not arrived yet.
    std::vector<QTranscoder*> m_retired;
    int m_action = Leave;
    Any m_moveFolder;
    Any m_wildcard;
    std::function<QDateTime()> m_clock;
    std::function<void(QTranscoder*)> m_jobHook;
    const WriterSnapshot* m_snapshot = nullptr; // during a poll
    // The listed files' marks at the previous poll and at the running one.
    QHash<QString, FileMark> m_marks;
    QHash<QString, FileMark> m_newMarks;
    bool m_writersHidden = false;
};
