#pragma once
// Remux of finished elementary-stream files into one output file with a multiplexer,
// without encoding them again.
//
//     class Mux : public KxFileMux {
//         ~Mux() override { stop(); }               // stop before the object goes
//         int cbMuxProgress(int p) override { ... } // 0..1000
//         int cbMuxDone(int result) override { ... }// 0 done, 1 stopped, < 0 failed
//     };
//     KxFileMuxConfig job;  job.setMuxerState(state); job.addStream(es); job.setFilename(out);
//     mux.remux(job, false);
//
// The work runs on a thread of its own; both callbacks come from it, and every run ends
// with exactly one cbMuxDone, also when it fails at once (a missing input, an unknown
// multiplexer). A run that does not end with 0 leaves no output file behind. stop() is
// synchronous: after it returns no callback of that run follows.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "kxplugcore/muxer.h"

class KXCORE_API KxFileMux {
public:
    KxFileMux();
    virtual ~KxFileMux();
    KxFileMux(const KxFileMux&) = delete;
    KxFileMux& operator=(const KxFileMux&) = delete;

    // Starts a remux of `config` (copied). wait true: returns the result when done.
    // wait false: 0 started, -1 when a remux runs already.
    int remux(const KxFileMuxConfig& config, bool wait);
    int stop();
    bool isRunning() const { return m_running.load(); }
    // Text of the last failure.
    std::string errorDesc() const;

    virtual int cbMuxProgress(int progress) { return 0; }
    virtual int cbMuxDone(int result) { return 0; }

private:
    static bool onProgress(void* ctx, int permille);
    int run(KxFileMuxConfig config);
    void join();

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::string m_error;
};
