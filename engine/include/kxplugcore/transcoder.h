#pragma once
// The transcoder: reads linked streams of decode pipes, runs them through their
// processing (filters, in/out points, channel maps) and writes them to an encode pipe.
//
//     KxTranscoder t;
//     t.setEncoder(pipe);                          // not owned
//     t.link(decodePipe, 1, 0, 0, ProcessParams()); // video 0 -> output video 0
//     t.link(decodePipe, 2, 0, 0, ProcessParams()); // audio 0 -> output audio 0
//     t.transcode(false);                          // returns at once; callbacks follow
//
// Each run has one worker thread of its own; every callback comes from it. A run reports
// cbProgress with a fraction that rises to 1.0 and ends each pass with exactly one 1.0,
// then (after success) the post-process command through cbPostprocess, then cbFinished
// once: 0 success, 1 stopped by the user, negative an error (errorDesc() says which). A
// stop reaches the post-process command too: the command is ended, and the run ends with
// 1, its output complete.
//
// Timing: the output starts at the first in point (or the start of the sources) and every
// stream keeps its distance to the others. Each video stream goes out at its encoder's
// frame rate, one picture per frame (pictures repeated or dropped as the times say);
// audio holes and late starts are filled with silence and overlaps trimmed; in/out ranges
// follow each other, each as long as it is cut. Times that go back, repeat or are missing
// are read on in order with one warning per stream in the user log. A run whose
// multiplexer needs video ("videoNecessary") and has no video link is refused at start.
//
// Ownership: neither the transcoder nor its task owns the encode pipe or the linked decode
// pipes; only the deep clones the task made itself (two links to one stream) are its own.
// A destructor stops a running job first; a subclass that overrides callbacks should call
// stop() in its own destructor, so that no callback reaches a half-destroyed object.
//
// Parameters: "getOut" (0/1, forwarded to the first video encoder), "writeLogfile" (0/1:
// "<output>.log" is written after the run, an output checked with the others before it
// starts, KxOutputFiles::checkLogfile; one that cannot be written is a user-log warning),
// "metaName" (text, kept), "readFiles" (vector
// of file names the run reads besides its inputs and its filters' files: a preset file, a
// project; no output may be one of them), "twoPass" (0/1),
// "progress" ({"frames": N} every N frames, {"absoluteTime": s} every s seconds; default
// about five reports a second), "smartRender" (0/1); read-only: "secondPass" (1 during
// the second pass), "srPossible" (0: every frame is encoded).

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/kxdefs.h"

class KxDecodePipe;
class KxEncodePipe;
class KxMuxer;
class KxFrame;
class KxTaskState;
class KxFileOpenCb;

// The processing of one link, as a dictionary: "filters" (a FiltersState), "inOutPoints"
// (InOutPoints::toVector), "chapterPoints" (frame numbers), "audioChannelMap" (for each
// output channel the input channel that feeds it, -1 for silence, or a vector of input
// channels mixed into it).
class KXCORE_API ProcessParams : public AnyDict {
public:
    ProcessParams() = default;
    ProcessParams(const AnyDict& d) : AnyDict(d) {}
    ProcessParams& operator=(const AnyDict& d)
    {
        AnyDict::operator=(d);
        return *this;
    }

    void setFilters(const AnyDict& filters);
    void setInOutPoints(const InOutPoints& points);
    void setChapterPoints(const AnyVector& points);
    void setAudioChannelMap(const AnyVector& map);

    bool hasFilters() const { return isSet("filters"); }
    bool hasInOutPoints() const { return isSet("inOutPoints"); }
    bool hasChapterPoints() const { return isSet("chapterPoints"); }
    bool hasAudioChannelMap() const { return isSet("audioChannelMap"); }

    // Empty values when absent.
    FiltersState filters() const;
    InOutPoints inOutPoints() const;
    AnyVector chapterPoints() const;
    AnyVector audioChannelMap() const;

    bool isEmpty() const { return empty(); }
};

// One link: a stream of a decode pipe feeding an output stream of the encode pipe.
struct KXCORE_API KxLink {
    KxDecodePipe* pipe = nullptr;      // the pipe read (the caller's, or `own`)
    std::shared_ptr<KxDecodePipe> own; // a deep clone made for this link, else null
    int type = 1;
    int number = 0;
    int outIndex = 0;
    ProcessParams params;
};

// A transcode job: the links, the post-process command. Kept small; the task dictionary
// of a saved job builds on it.
class KXCORE_API KxTask {
public:
    KxTask();
    virtual ~KxTask();

    KxTask(const KxTask&) = delete;
    KxTask& operator=(const KxTask&) = delete;

    // Adds a link. A second link to a stream already linked from the same pipe reads
    // through a deep clone of that pipe. 0 ok, < 0 with errorDesc().
    int addLink(KxDecodePipe* pipe, int type, int number, int outIndex, const ProcessParams& params);
    // Drops every link (and the clones made for them).
    void clearLinks();
    int nrLinks() const { return static_cast<int>(m_links.size()); }
    const KxLink& linkAt(int i) const { return m_links.at(i); }
    KxLink& linkAt(int i) { return m_links.at(i); }

    // The command run after a successful transcode (invalid or blank: none).
    void setPostprocessCommand(const Any& command) { m_postProcess = command; }
    const Any& postprocessCommand() const { return m_postProcess; }

    // Empties the processing of every link (flags: reserved, pass 0).
    void clearProcessParams(int flags = 0);

    // The encode pipe written (not owned).
    void setEncoder(KxEncodePipe* pipe) { m_encoder = pipe; }
    KxEncodePipe* encoder() const { return m_encoder; }

    const char* errorDesc() const { return m_error.c_str(); }

    // ---- tasks from saved task states (kxplugcore/task.h)
    // Opens the input files of the state's active segment (appended to `pipes`, which the
    // caller deletes, also after a failure), restores a new encode pipe into `encoder`
    // (the caller's) and links every output stream to its source. Output streams without a
    // source in that segment are removed from the pipe. Null on failure (lastError()).
    // flags: reserved, pass 0.
    static KxTask* fromState(const KxTaskState& state, std::vector<KxDecodePipe*>& pipes,
                             KxEncodePipe*& encoder, int flags = 0, KxFileOpenCb* cb = nullptr);
    // The template's output settings over a new input: output stream n of a type reads
    // stream n of that type of `pipe` (the caller's); output streams the input cannot feed
    // are dropped. The task owns the encode pipe it makes (encoder()). flags: 1 keeps the
    // template's filters and channel maps, 2 leaves out its in/out and chapter points.
    static KxTask* fromStateWithSource(const KxTaskState& tmpl, KxDecodePipe* pipe, int flags = 3);
    // Why the last fromState / fromStateWithSource on this thread failed.
    static std::string lastError();
    // The decode pipes the links read, each once, in link order.
    std::vector<KxDecodePipe*> decodePipes() const;
    // Makes `pipe` the encoder and the task its owner.
    void adoptEncoder(KxEncodePipe* pipe);

private:
    std::vector<KxLink> m_links;
    Any m_postProcess;
    KxEncodePipe* m_encoder = nullptr;
    std::string m_error;
    std::unique_ptr<KxEncodePipe> m_ownEncoder;
};

class KXCORE_API KxTranscoder {
public:
    KxTranscoder();
    // Runs the given task (not owned).
    explicit KxTranscoder(KxTask* task);
    virtual ~KxTranscoder();

    KxTranscoder(const KxTranscoder&) = delete;
    KxTranscoder& operator=(const KxTranscoder&) = delete;

    // The result of a run that started with a warning (errorDesc()): settings the run cannot
    // follow, which it goes on without.
    static constexpr int StartedWithWarning = -16;

    // Starts a run of `task` (which replaces the current one; not owned). With wait true the
    // call returns when the run has ended, with its result; otherwise at once: 0 started,
    // StartedWithWarning, other values: not started.
    virtual int transcode(KxTask* task, bool wait);
    virtual int transcode(bool wait);
    // Ends a run (also a paused one) and returns after cbFinished(1) was reported.
    virtual int stop();
    virtual int pause();
    virtual int unpause();
    // 0 accepted; unknown names -1.
    virtual int setParam(const char* name, const Any& value);
    virtual void getParam(const char* name, Any& value);
    Any getParam(const char* name)
    {
        Any v;
        getParam(name, v);
        return v;
    }

    // Callbacks, from the worker thread.
    virtual int cbFinished(int result) { return 0; }
    virtual int cbProgress(double fraction) { return 0; }
    virtual int cbPaused(bool paused) { return 0; }
    // Once per frame handled.
    virtual int cbProcess() { return 0; }
    // The post-process command is about to run.
    virtual int cbPostprocess(const Any& command) { return 0; }
    // The multiplexer is about to finish the output file.
    virtual int cbMuxClose(KxMuxer* muxer) { return 0; }

    void setEncoder(KxEncodePipe* pipe);
    KxEncodePipe* encoder() const;
    KxTask* task() const { return m_task; }
    void unlink();
    int link(KxDecodePipe* pipe, int type, int number, int outIndex, const ProcessParams& params);

    bool isTranscoding() const { return m_running.load(); }
    bool isPaused() const { return m_paused.load(); }
    int errorCode() const;
    const char* errorDesc() const;
    // Writes the links to the debug log.
    void debugOutLinks() const;

    // Copies the first video encoder's current output frame (while "getOut" is on);
    // 0 when a frame was copied. Safe from cbProgress.
    int outputFrame(KxFrame& out);

private:
    struct Run; // the state of one run (engine-internal)
    class Pass; // one pass over a run's links, stage by stage (engine-internal)
    int start(bool wait);
    // The outputs of the run are no input, no two of them are one file, and each can be
    // written (0, or -1 with err).
    int checkFiles(std::string& err);
    // Makes the linked pipes' blocking opens and reads give up (on), or go on (off).
    void setInputsInterrupted(bool on);
    // worker(), with nothing it meets ending the process: an exception ends the run as
    // failed.
    void guardedWorker();
    void worker();
    // The worker's stages: the task's links as the run's, the passes, the output put in
    // place (or thrown away), the log file, the post-process command.
    int makeLinks(Run& run);
    bool twoPassPossible(Run& run);
    int runPasses(Run& run, bool twoPass);
    // What the decoders of the run's streams refused and left out (damaged data): the
    // counts start afresh with the run, and each stream that left something out is summed
    // up in the user log when its passes are done.
    void countLeftOutAfresh(Run& run);
    void reportLeftOut(const Run& run);
    int settleOutput(Run& run, int result);
    // A stopped run's output holds a frame of every output stream (else the reason is set);
    // `wrote`: frames reached the encoders.
    bool stopKeepsOutput(Run& run, bool wrote);
    void writeLogfile(const Run& run, bool twoPass, int result);
    // Runs the post-process command after a run that succeeded; a stop while it runs ends
    // it (SIGTERM, SIGKILL after a grace time) and makes the run's result 1.
    int runPostprocess(const Run& run, int result);
    // Ends the running post-process command, if any (from stop()).
    void endPostprocess();
    int setErr(int code, const std::string& text);
    bool waitIfPaused();
    void joinWorker();

    KxTask* m_task = nullptr;
    std::unique_ptr<KxTask> m_ownTask;
    AnyDict m_params;
    mutable std::mutex m_lock;    // error text, parameters
    std::condition_variable m_cv; // pause / stop
    std::mutex m_pauseLock;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_pauseWanted{false};
    std::atomic<bool> m_stopWanted{false};
    std::atomic<int> m_secondPass{0};
    int m_result = 0;
    int m_errorCode = 0;
    std::string m_errorDesc;
    std::vector<std::string> m_madeFolders; // made by start(); taken away again when the run fails
    std::mutex m_commandLock;               // the post-process command's process
    std::condition_variable m_commandCv;    // it has ended
    int m_commandPid = 0;                   // while it runs (not reaped yet)
};

// Splits a command line into arguments the way a shell would quote them, without any
// expansion: blanks separate arguments; single quotes keep everything literally; double
// quotes keep everything but \" \\ \$ \` (a backslash before another character stays);
// outside quotes a backslash keeps the next character. false for an unterminated quote.
KXCORE_API bool kxSplitCommand(const std::string& command, std::vector<std::string>& args);
// Replaces "%o" by `output` and "%i" by `input` in each argument ("%%" gives "%").
KXCORE_API void kxExpandCommandArgs(std::vector<std::string>& args, const std::string& output,
                                    const std::string& input);
// Runs the command (no shell) and waits: its exit status, 0 for an empty command, -1 when
// it could not be split or started.
KXCORE_API int kxRunCommand(const std::string& command, const std::string& output,
                            const std::string& input, std::string* error = nullptr);
