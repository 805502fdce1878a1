// The exports of the GrabHost stand-in.

#include "grabhost.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace grabhost {

namespace {

// Passes the program's capture calls to one process-wide CaptureRun and its dialog calls to a
// registered function. Start checks the block's size and builds the run; stop takes the run out
// and ends it. The lock guards both the run and the dialog pointer.
std::mutex g_lock;
std::unique_ptr<CaptureRun> g_run; // the command-line capture
DialogFn g_dialog = nullptr;

} // namespace

void setDialog(DialogFn fn)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_dialog = fn;
}

} // namespace grabhost

using namespace grabhost;

extern "C" __attribute__((visibility("default"))) int CLCaptureStart(int, KxCaptureSettings* block)
{
    if (!block || block->size != static_cast<int32_t>(sizeof(KxCaptureSettings)))
        return -1;
    dumpBlock(block);
    std::lock_guard<std::mutex> g(g_lock);
    if (g_run)
        return -1;
    CaptureRun::Config cfg;
    cfg.selection = block->selection;
    // Stored before it starts and kept when start() fails, so a further start answers -1 until
    // CLCaptureStop has taken the run out.
    g_run = std::make_unique<CaptureRun>(block, cfg);
    const int r = g_run->start();
    if (r != 0 && !g_run->error().empty())
        std::fprintf(stderr, "GrabHost: %s\n", g_run->error().c_str());
    return r;
}

extern "C" __attribute__((visibility("default"))) void CLCaptureStop(int, KxCaptureSettings*)
{
    std::unique_ptr<CaptureRun> run;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Moved out under the lock but stopped after it is released, because stop() waits for the
        // capture thread.
        run = std::move(g_run);
    }
    if (run)
        run->stop();
}

extern "C" __attribute__((visibility("default"))) int DisplayCaptureDialog(int mode, KxCaptureSettings* block)
{
    if (!block || block->size != static_cast<int32_t>(sizeof(KxCaptureSettings)))
        return -1;
    dumpBlock(block);
    if (mode == KX_CAP_LIST_DEVICES) {
        fillDeviceTable(block);
        return 0;
    }
    if (mode != KX_CAP_DIALOG)
        return -1;
    DialogFn fn;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // Copied so that the dialog runs without g_lock; a capture call made from inside it would
        // otherwise deadlock.
        fn = g_dialog;
    }
    return fn ? fn(block) : 0;
}
