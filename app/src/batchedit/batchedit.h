#pragma once
// The "Batch Jobs" window: a non-modal dialog of the main window holding the batch list in
// its task tree. It adds the project's output as a task, updates the selected task from
// the project, adds the project's sources as a further segment of a task, removes,
// reorders and clears tasks, saves and loads the list (.kbl), and runs it through the
// engine's batch processor with pause, resume and stop.
//
// The processor reports through the relay BatchProcessCb; every report arrives here
// through a queued connection, so the list, the tree and the buttons change in the GUI
// thread only. The main window reaches the window through addTask, addSource, loadBatch,
// nrTasks, isRunning, the two question-skipping flags and onStart; the window calls the
// main window's slots onAddTaskToBatch and onAddSrcToBatch (by name on its parent).

#include <QDialog>
#include <QList>

#include <memory>

#include "kxplugcore/batch.h"
#include "kxutil/kxcontainers.h"

class BatchProcessCb;
class BatchTree;
class InputStream;
class InputStreamList;
class OutputFile;
struct KxFileOpenCbData;
namespace Ui {
class BatchEditClass;
}

class BatchEdit : public QDialog {
    Q_OBJECT
public:
    explicit BatchEdit(QWidget* parent = nullptr);
    // Stops a running batch (the relay first, then the processor).
    ~BatchEdit() override;

    // Adds the output (null: the project's output) as a new task: 0, or -1 refused with a
    // box (duplicate output name, no sources).
    int addTask(OutputFile* output = nullptr);
    // Adds the input streams as a new source segment of the selected task: 0, or -1
    // (refused with a box, or the stream choice cancelled).
    int addSource(const InputStreamList& selection);
    // Picks from `selection` the streams a task needs, `required` per type (video, audio,
    // subpicture); with more of a type than needed the user chooses. 0 with `picked` in
    // selection order per type, -1 refused (box) or cancelled.
    static int pickStreams(const InputStreamList& selection, const KxAVS3plet<int>& required,
                           InputStreamList& picked, QWidget* parent);
    // Loads a batch-list file in place of the window's list: 0; a file that is not one is
    // reported and the list stays: -1.
    int loadBatch(const QString& path);

    int nrTasks() const;
    bool isRunning() const;
    KxBatchList& batchList();
    BatchTree* tree() const;
    KxBatchProcessor* processor() const { return _bp; }

    // Existing outputs are overwritten without asking at the next start.
    bool overwriteAll = false;
    // Missing input files are not looked for at the next start.
    bool noInputCheck = false;

signals:
    void copyTaskToGui(KxTaskState* task);
    void batchExists(bool exists);
    void transcodeToggle(bool running);
    void batchModified();
    void openStarted(QString file);
    void openFinished(bool ok);

public slots:
    void onSave();
    void onBrowse();
    void onStart();
    void onModified();
    void onSelected(bool selected);
    void onStop();
    void onClear();
    void onDelete();
    void onCopy();
    void onAddEx();
    void onAddSourceEx();
    void onUpdateTask();
    void onOutputStreamsChanged();
    void _onBatchStarted();
    void _onBatchFinished();
    void _onBatchPaused(bool paused);
    void _onTaskStarted(int task);
    void _onTaskFinished(int task, int result);
    void _onTaskSkipped(int task);
    void _onSegmentInitStatus(int task, int segment, int status);
    void _onSegmentStarted(int task, int segment);
    void _onSegmentFinished(int task, int segment, int result);
    void _onTaskProgress(int task, int segment, double fraction);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateButtons();
    // Asks about existing outputs and missing inputs of the enabled tasks; false when the
    // user said No.
    bool checkBeforeStart();
    void setStartLook(const char* text, const char* icon);
    // Updates task t with the output settings only (the sources stay).
    void updateOutputOnly(int t, KxTaskState& task, const KxTaskState& fresh);

    std::unique_ptr<Ui::BatchEditClass> ui;
    KxBatchProcessor* _bp = nullptr;
    BatchProcessCb* m_cb = nullptr;
    // The status given to the most recently finished task.
    int lastTaskStatus = 0;
};
