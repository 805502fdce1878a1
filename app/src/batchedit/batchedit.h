#pragma once
// The "Batch Jobs" window: the batch list, its files and its run.
//
// This first form carries only what the main window drives: the window itself (modeless,
// owned by the main window, shown and hidden by it, reporting each show and hide on the
// signal hub), the run state and task count the window's menus read, the two
// question-skipping flags of a run started from the command line, and the operations and
// signals the main window connects. It holds no engine batch list yet: loading, adding
// and running report that through their results. GUI thread only.

#include <QDialog>
#include <QString>

class InputStreamList;
class KxTaskState;
class OutputFile;

class BatchEdit : public QDialog {
    Q_OBJECT

public:
    // parent: the main window.
    explicit BatchEdit(QWidget* parent);
    ~BatchEdit() override;

    // The batch processor runs.
    bool isRunning() const { return m_running; }
    // Number of tasks in the batch list.
    int nrTasks() const { return m_nrTasks; }

    // Loads a batch list file (shows the window when hidden).
    void loadBatch(const QString& path);
    // Adds the output job as a new task: 0 added, -1 refused.
    int addTask(OutputFile* output);
    // Adds the streams as a new input segment of the selected task: 0 added, -1 refused.
    int addSource(const InputStreamList& streams);

    // Question-skipping flags of a run: overwrite existing targets, go on without
    // missing inputs. Both false at first; the main window resets them when a run ends.
    bool overwriteAll = false;
    bool noInputCheck = false;

signals:
    void openStarted(QString name);
    void openFinished(bool ok);
    void copyTaskToGui(KxTaskState* task);
    void batchExists(bool exists);
    void transcodeToggle(bool running);
    void batchModified();

public slots:
    // Starts the run, or pauses and resumes a running one.
    void onStart();
    void onUpdateTask();
    void onBrowse();
    void onSave();

protected:
    // F2 hides the window; other keys go to the hub's global keys, then to the dialog.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public:
    // The run state and list size, as the batch processor and the list report them.
    void setRunning(bool on) { m_running = on; }
    void setNrTasks(int n) { m_nrTasks = n; }

private:
    bool m_running = false;
    int m_nrTasks = 0;
};
