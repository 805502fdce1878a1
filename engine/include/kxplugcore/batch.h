#pragma once
// Batch lists (.kbl files of task states) and the batch processor that runs them.
//
//     KxBatchList list;
//     if (list.load(Any("jobs.kbl")) < 0) ...      // a damaged file: list untouched
//     KxBatchProcessor bp;
//     bp.init(list);                               // a snapshot of the list
//     bp.start(false, &callbacks);                 // returns at once
//
// The processor runs the enabled tasks in list order on one worker thread of its own;
// every callback comes from that thread. The enabled segments of a task are transcoded
// one after the other into one output file, with time stamps that go on without a gap.
// Results: taskFinished / segmentFinished -1 failed, 0 done, 2 aborted; segmentInitStatus
// 0 ready, 1 skipped (disabled), -1 failed (its files did not open). A failed task does
// not end the batch.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/task.h"

class KXCORE_API KxBatchList {
public:
    KxBatchList() = default;

    // Reads a .kbl file; on any fault (missing, damaged, not a batch list, a task that is
    // no TranscodeTask) the list is left as it was and the result is -1.
    int load(const Any& path);
    // Writes the list (0 = written).
    int save(const Any& path) const;

    int size() const { return static_cast<int>(m_tasks.size()); }
    bool empty() const { return m_tasks.empty(); }
    KxTaskState& at(int i) { return m_tasks.at(i); }
    const KxTaskState& at(int i) const { return m_tasks.at(i); }
    KxTaskState& back() { return m_tasks.back(); }
    const KxTaskState& back() const { return m_tasks.back(); }

    void append(const KxTaskState& task) { m_tasks.push_back(task); }
    void remove(int t);
    // Removes segment s of task t.
    int removeSegment(int t, int s);
    // Moves task t by delta places; false when either place is outside the list.
    bool moveTask(int t, int delta);
    void setTaskEnabled(int t, bool on);
    void setSegmentEnabled(int t, int s, bool on);
    // Swaps the tasks and the files they were loaded from.
    void swap(KxBatchList& other)
    {
        m_tasks.swap(other.m_tasks);
        m_source.swap(other.m_source);
    }
    void clear() { m_tasks.clear(); }
    // Whether a task other than `except` (-1: none) writes the file `name`.
    bool hasOutputFile(const Any& name, int except = -1) const;
    // The file the list was last loaded from ("" when none): no task may write it.
    const std::string& sourceFile() const { return m_source; }

    bool operator==(const KxBatchList& o) const;

private:
    std::vector<KxTaskState> m_tasks;
    std::string m_source;
};

// Batch reports. The first three slots are those of the file-open callbacks.
class KXCORE_API KxBatchProcessCb : public KxFileOpenCb {
public:
    ~KxBatchProcessCb() override;
    virtual int batchStarted() { return 0; }
    virtual int batchFinished() { return 0; }
    virtual int taskStarted(int task) { return 0; }
    // info: "output" (the file name), "error" (text, on failure), "seconds".
    virtual int taskFinished(int task, int result, AnyDict& info) { return 0; }
    virtual int taskSkipped(int task) { return 0; }
    virtual int segmentInitStatus(int task, int segment, int status) { return 0; }
    virtual int segmentStarted(int task, int segment) { return 0; }
    virtual int segmentFinished(int task, int segment, int result, AnyDict& info) { return 0; }
    // info: "percent" (double, fraction 0..1 of the segment done).
    virtual int progress(int task, int segment, AnyDict& info) { return 0; }
    virtual int batchPaused(bool paused) { return 0; }
};

class KXCORE_API KxBatchProcessor {
public:
    KxBatchProcessor();
    // Stops a running batch first.
    virtual ~KxBatchProcessor();
    KxBatchProcessor(const KxBatchProcessor&) = delete;
    KxBatchProcessor& operator=(const KxBatchProcessor&) = delete;

    // Takes a copy of the list: 0, or -1 when a task is not a runnable task state (or a
    // batch is running).
    int init(const KxBatchList& list);
    // The same, taking the list itself (left as it was when refused): a long list is not
    // copied.
    int init(KxBatchList&& list);
    // The list init() took, and every file its enabled tasks write.
    const KxBatchList& list() const { return m_list; }
    const std::vector<std::string>& outputFiles() const { return m_outputFiles; }
    // Starts the batch. wait false: returns at once (0 started, -1 not). wait true: returns
    // when the batch has ended: 0 every task done, -1 some task failed, 2 stopped.
    int start(bool wait, KxBatchProcessCb* cb);
    // Ends the batch (also a paused one) and returns when the worker has ended.
    int stop();
    int pause();
    int resume();
    void setSmartRender(bool on) { m_smartRender = on; }
    bool isRunning() const { return m_running.load(); }
    bool isPaused() const { return m_paused.load(); }
    // The result of the last finished batch (as start(true, ...) gives it).
    int result() const { return m_result.load(); }
    // Why init() refused the list.
    const std::string& errorDesc() const { return m_error; }

private:
    struct Event {
        int kind; // 0 progress, 1 finished
        double value;
        int result;
    };
    class Runner;  // the transcoder of one task
    class TaskRun; // one task's stages (engine-internal)
    friend class Runner;
    void worker();
    // 0 done, -1 failed, 2 stopped, 3 skipped.
    int runTask(int t);
    void post(const Event& e);

    KxBatchList m_list;
    std::vector<std::string> m_outputFiles;
    KxBatchProcessCb* m_cb = nullptr;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Event> m_events;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stopWanted{false};
    std::atomic<bool> m_pauseWanted{false};
    bool m_smartRender = false;
    bool m_anyFailed = false;
    std::atomic<int> m_result{0};
    std::string m_error;
};
