#pragma once
// Task records and waiting helpers shared by the batch and watch-folder tests.

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kx_media_fixtures.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/task.h"
#include "outputfile.h"

namespace kxbatch {

using kxtask::clip;
using kxtask::freshDir;
using kxtask::kMpeg1Profile;

// The project output's task record (as the main window makes it for a watch: flags 0)
// for a built-in profile.
// With module names, the multiplexer and then the first video stream's encoder are switched.
inline AnyDict outputTemplate(int profile = kMpeg1Profile, const char* videoEncoder = nullptr,
                              const char* muxer = nullptr)
{
    kxfix::loadPlugins();
    OutputFile out;
    if (out.setBuiltinPreset(profile, -1) != 0)
        return AnyDict();
    if (muxer && out.setMuxer(muxer) != 0)
        return AnyDict();
    if (videoEncoder && (!out.stream(1, 0) || out.setCodec(out.stream(1, 0), videoEncoder, -1) != 0))
        return AnyDict();
    AnyDict task;
    out.save(task, 0, nullptr);
    return task;
}

// A batch task: video 0 and audio 0 of `input` into `output`.
inline KxTaskState taskFor(const std::string& input, const std::string& output, int profile = kMpeg1Profile)
{
    return KxTaskState(kxtask::transcodeTask({input}, output, profile, AnyDict()));
}

// Runs the event loop until `done` holds (false after `ms`).
inline bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    return QTest::qWaitFor(done, ms);
}

}  // namespace kxbatch
