#pragma once
// Task records and waiting helpers shared by the batch and watch-folder tests.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kx_media_fixtures.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/task.h"
#include "folderprocessor.h"
#include "outputfile.h"
#include "halvexapp/qtranscoder.h"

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
    if (videoEncoder && (!out.stream(KX_STREAM_VIDEO, 0) || out.setCodec(out.stream(KX_STREAM_VIDEO, 0), videoEncoder, -1) != 0))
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

// A temporary folder "watch" to watch, with its default output folder "out".
class WatchedFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        folder = tmp.path() + QStringLiteral("/watch");
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // The folder goes by its bytes: Qt cannot remove an entry whose name is not UTF-8, which
    // a test may leave in it.
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(QFile::encodeName(tmp.path()).toStdString(), ignored);
    }
    QString in(const QString& name) const { return folder + QStringLiteral("/") + name; }
    QString out(const QString& name) const { return folder + QStringLiteral("/out/") + name; }

    QTemporaryDir tmp;
    QString folder;
};

// Copies a generated clip to `to` (replacing a file there).
inline void copyClip(const std::string& from, const QString& to)
{
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(from), to)) << to.toStdString();
}

inline void touch(const QString& path, const QByteArray& data = "data")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Runs the event loop until `done` holds (false after `ms`).
inline bool waitFor(const std::function<bool()>& done, int ms = 60000)
{
    return QTest::qWaitFor(done, ms);
}

// Holds each job of a processor in its first progress report until the test lets it go, so
// the job is surely still running while the test pauses, stops, resets or destroys around
// it. Stopping a job waits for its worker: a held job is let go first (the few frames of its
// short clip it may then still do change nothing the tests look at).
class JobLatch {
public:
    explicit JobLatch(FolderProcessor& p)
    {
        p.setJobHook([s = m_state](QTranscoder* t) {
            auto first = std::make_shared<std::atomic<bool>>(true);
            QObject::connect(
                t, &QTranscoder::transcodeProgress, t, [s, first] {
                    if (first->exchange(false))
                        hold(*s);
                },
                Qt::DirectConnection);
        });
    }
    // Opens for good: the processor may outlive the latch.
    ~JobLatch()
    {
        std::lock_guard<std::mutex> l(m_state->m);
        m_state->open = true;
        m_state->cv.notify_all();
    }
    // Until `jobs` jobs in all have been held.
    bool waitHeld(int jobs)
    {
        std::unique_lock<std::mutex> l(m_state->m);
        return m_state->cv.wait_for(l, std::chrono::seconds(60), [&] { return m_state->held >= jobs; });
    }
    // Lets the jobs held so far go on; later jobs are held again.
    void letGo()
    {
        std::lock_guard<std::mutex> l(m_state->m);
        m_state->letGo = m_state->held;
        m_state->cv.notify_all();
    }

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        int held = 0;
        int letGo = 0;
        bool open = false;
    };
    // On the worker thread.
    static void hold(State& s)
    {
        std::unique_lock<std::mutex> l(s.m);
        if (s.open)
            return;
        const int ticket = ++s.held;
        s.cv.notify_all();
        s.cv.wait(l, [&] { return s.open || s.letGo >= ticket; });
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace kxbatch
