// Batch lists and the batch processor.

#include "kxplugcore/batch.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/xmlparser.h"

// The enabled tasks' output files: no two are one file; `files` gets them (batchcheck.cpp).
int kxCheckBatchOutputs(const KxBatchList& list, std::string& err, std::vector<std::string>* files);
// A task state's values have the kinds and ranges the batch run reads (taskcheck.cpp).
int kxCheckTaskState(const KxTaskState& state, std::string& err);

namespace {

// Loads, edits and saves a list of tasks, and runs such a list in order on a thread of its own. A
// list reaches the processor through init, which checks it and takes it over; start then launches
// worker, which hands each task to runTask and reports to the callback. stop, pause and resume
// only set flags under m_lock and wake the worker through m_cv; the worker looks at them between
// tasks. m_running keeps init and start out while a batch runs.
const char* const kRootTag = "HalvexBatchList";

} // namespace

// ================================================================ KxBatchList

int KxBatchList::load(const Any& path)
{
    // On each failure path the last error is set and -1 returned, with the present tasks and
    // source untouched, because new tasks gather in a local list first.
    const std::string file = textOf(path);
    KxReadCheck check(file);
    AnyDict root;
    std::string tag;
    if (XmlParser::restoreDict(path, root, &tag) != 0) {
        // Where the file stops making sense, or the value it holds that no task may hold,
        // named by its task as the checks below name theirs.
        const XmlFault& f = XmlParser::lastFault();
        // Recognises a fault inside one task: a path of "tasks" followed by index 4 is reported as
        // "task 5".
        const bool inTask = f.path.size() >= 2 && f.path[0].key == "tasks" && f.path[0].index < 0 && f.path[1].index >= 0;
        KxReadCheck::setLastError(file + ": " +
                                  (inTask ? "task " + std::to_string(f.path[1].index + 1) + ": " + f.text(2) : f.text()));
        return -1;
    }
    if (tag != kRootTag) {
        KxReadCheck::setLastError(file + ": it is no batch list: its root element is <" + tag + ">, not <" + kRootTag +
                                  ">");
        return -1;
    }
    std::vector<KxTaskState> loaded;
    if (check.kind(root, "tasks", Any::Vector, true)) {
        AnyVector& tasks = root["tasks"].asVector();
        for (int i = 0; i < tasks.size() && check.ok(); ++i) {
            check.setContext("task " + std::to_string(i + 1));
            if (!check.valueKind(tasks[i], "task", Any::Dict))
                break;
            KxTaskState st;
            static_cast<AnyDict&>(st) = std::move(tasks[i].asDict()); // taken, not copied
            if (st.check(check))
                loaded.push_back(std::move(st));
        }
    }
    if (!check.ok()) {
        KxReadCheck::setLastError(check.error());
        kx_dbg()->log(KX_DBG_ERROR, "%s", check.error().c_str());
        return -1;
    }
    // Reached only when the whole file has passed, so a list is replaced completely or not at all.
    m_tasks.swap(loaded);
    m_source = file;
    return 0;
}

int KxBatchList::save(const Any& path) const
{
    // Stores the tasks under the key and root tag that load expects. m_source stays as it was,
    // even when the path is another one.
    AnyVector tasks;
    for (const KxTaskState& t : m_tasks)
        tasks.append(Any(static_cast<const AnyDict&>(t)));
    return XmlParser::storeDict(path, AnyDict{{"tasks", tasks}}, kRootTag, Any("2.0"));
}

void KxBatchList::remove(int t)
{
    if (t >= 0 && t < size())
        m_tasks.erase(m_tasks.begin() + t);
}

int KxBatchList::removeSegment(int t, int s)
{
    if (t < 0 || t >= size())
        return -1;
    return m_tasks[t].removeSegment(s);
}

bool KxBatchList::moveTask(int t, int delta)
{
    // `to` is the place the task has once it was taken out. Moving A in A B C by 2 erases it,
    // leaving B C, and inserts at 2, giving B C A. A target outside the list changes nothing.
    const int to = t + delta;
    if (t < 0 || t >= size() || to < 0 || to >= size())
        return false;
    KxTaskState moved = m_tasks[t];
    m_tasks.erase(m_tasks.begin() + t);
    m_tasks.insert(m_tasks.begin() + to, std::move(moved));
    return true;
}

void KxBatchList::setTaskEnabled(int t, bool on)
{
    if (t >= 0 && t < size())
        m_tasks[t].setEnabled(on);
}

void KxBatchList::setSegmentEnabled(int t, int s, bool on)
{
    if (t >= 0 && t < size())
        m_tasks[t].setSegmentEnabled(s, on);
}

bool KxBatchList::hasOutputFile(const Any& name, int except) const
{
    // `except` lets a task be left out of the search for its own name; -1 searches the whole list.
    // Disabled tasks count too.
    const std::string n = textOf(name);
    for (int i = 0; i < size(); ++i)
        if (i != except && textOf(m_tasks[i].outputFilename()) == n)
            return true;
    return false;
}

bool KxBatchList::operator==(const KxBatchList& o) const
{
    // Order matters, and the source file is not compared.
    if (size() != o.size())
        return false;
    for (int i = 0; i < size(); ++i)
        if (static_cast<const AnyDict&>(m_tasks[i]) != static_cast<const AnyDict&>(o.m_tasks[i]))
            return false;
    return true;
}

KxBatchProcessCb::~KxBatchProcessCb() = default;

// ================================================================ KxBatchProcessor

KxBatchProcessor::KxBatchProcessor() = default;

KxBatchProcessor::~KxBatchProcessor()
{
    // Destroying a std::thread that is still joinable would end the program.
    stop();
}

int KxBatchProcessor::init(const KxBatchList& list)
{
    KxBatchList copy = list;
    return init(std::move(copy));
}

int KxBatchProcessor::init(KxBatchList&& list)
{
    // The list is moved in only after every check has passed, so a refusal leaves both the
    // caller's list and the one held before intact, with the reason in m_error.
    if (m_running)
        return -1;
    m_error.clear();
    for (int i = 0; i < list.size(); ++i) {
        // A value no task may hold (a list made in memory, not read from a file, has not
        // been checked yet) is refused here, naming its task and key, not met later on the
        // batch's thread.
        KxReadCheck check(list.sourceFile().empty() ? std::string("the batch list") : list.sourceFile());
        check.setContext("task " + std::to_string(i + 1));
        if (!list.at(i).check(check))
            m_error = check.error();
        else if (list.at(i).nrStreams() == 0)
            m_error = "task " + std::to_string(i + 1) + " is not a runnable task: it has no streams";
        if (!m_error.empty()) {
            kx_dbg()->log(2, "*** KxBatchProcessor: %s", m_error.c_str());
            return -1;
        }
    }
    std::vector<std::string> files;
    if (kxCheckBatchOutputs(list, m_error, &files) != 0) {
        kx_dbg()->log(2, "*** KxBatchProcessor: %s", m_error.c_str());
        return -1;
    }
    m_list = std::move(list);
    m_outputFiles.swap(files);
    return 0;
}

void KxBatchProcessor::post(const Event& e)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_events.push_back(e);
    m_cv.notify_all();
}

int KxBatchProcessor::start(bool wait, KxBatchProcessCb* cb)
{
    if (m_running)
        return -1;
    // A batch that ended by itself leaves its thread joinable, and assigning a new thread over it
    // would end the program.
    if (m_thread.joinable())
        m_thread.join();
    // Stands in for a missing callback, so the worker can call m_cb without a test. A callback
    // that is given must live until the batch ends.
    static KxBatchProcessCb silent;
    m_cb = cb ? cb : &silent;
    m_stopWanted = false;
    m_pauseWanted = false;
    m_paused = false;
    m_anyFailed = false;
    m_result = 0;
    // Set before the thread exists; set afterwards, it could overwrite the false that a very short
    // batch had already stored.
    m_running = true;
    m_thread = std::thread([this] { worker(); });
    if (!wait)
        return 0;
    m_thread.join();
    return m_result;
}

int KxBatchProcessor::stop()
{
    {
        // Changing the flag under the lock keeps a worker about to wait from missing the wake-up.
        // The lock is dropped before the join, since the worker takes it before each task and
        // would otherwise never finish.
        std::lock_guard<std::mutex> l(m_lock);
        m_stopWanted = true;
        m_cv.notify_all();
    }
    // A callback may call this on the batch thread, which cannot join itself; then only the flag
    // is set.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    return 0;
}

int KxBatchProcessor::pause()
{
    if (!m_running)
        return -1;
    std::lock_guard<std::mutex> l(m_lock);
    m_pauseWanted = true;
    m_cv.notify_all();
    return 0;
}

int KxBatchProcessor::resume()
{
    if (!m_running)
        return -1;
    std::lock_guard<std::mutex> l(m_lock);
    m_pauseWanted = false;
    m_cv.notify_all();
    return 0;
}

void KxBatchProcessor::worker()
{
    m_cb->batchStarted();
    for (int t = 0; t < m_list.size() && !m_stopWanted; ++t) {
        // A pause between tasks holds the next one back.
        {
            std::unique_lock<std::mutex> l(m_lock);
            if (m_pauseWanted && !m_stopWanted) {
                m_paused = true;
                // The callback runs unlocked, so it may call resume or stop, which take m_lock. If
                // it does, the wait below returns at once.
                l.unlock();
                m_cb->batchPaused(true);
                l.lock();
                m_cv.wait(l, [&] { return !m_pauseWanted || m_stopWanted; });
                m_paused = false;
                l.unlock();
                m_cb->batchPaused(false);
            }
        }
        if (m_stopWanted)
            break;
        int r = -1;
        try {
            // -1 marks the batch as failed but lets the next task run, while 2 ends the loop. An
            // exception leaves r at -1.
            r = runTask(t);
        } catch (const std::exception& e) {
            // Nothing a task says may end the batch thread.
            AnyDict info{{"output", m_list.at(t).outputFilename()}, {"error", Any(std::string(e.what()))}};
            kx_dbg()->log(2, "*** Batch task %d: %s", t, e.what());
            m_cb->taskFinished(t, -1, info);
        }
        if (r == -1)
            m_anyFailed = true;
        if (r == 2)
            break;
    }
    // A stop outranks a failure: a stopped batch gives 2 even if a task failed before.
    m_result = m_stopWanted ? 2 : m_anyFailed ? -1
                                              : 0;
    // m_running is still true here, so init or start called from this callback returns -1.
    m_cb->batchFinished();
    m_running = false;
}
