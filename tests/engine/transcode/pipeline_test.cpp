// The transcoder's stages run side by side (reading ahead, placing and processing, encoding):
// a failure or a stop in any one of them ends the whole run with one result, leaves no
// output behind and leaves no thread waiting; and the output does not depend on which
// thread gets where first.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

#include "kx_read_file.h"
#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_stub_pipe.h"
#include "transcode_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/transcoder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kxtranscode::freshDir;

constexpr int kMpeg1Ps = 0x1000001;
constexpr int kDvd = 0x1000002;

enum class Fault {
    None,
    ReadFails, // the source cannot read on (a damaged file)
    NoPicture, // the source gives a frame without a picture: the next stage refuses it
    Blocks,    // the read waits until the input is interrupted (a stalled network source)
};

// A source of `frames` pictures at 25 fps, video only; its pictures come from readFrame.
class VideoOnlyPipe : public kxfix::StubDecodePipe {
public:
    explicit VideoOnlyPipe(int frames) : m_frames(frames) {}

    int nrStreams(int type) const override { return type == KX_STREAM_VIDEO ? 1 : 0; }
    bool isStreamEnabled(int, int) const override { return true; }
    void getStreamParam(int type, int, const char* name, Any& v) override
    {
        const std::string n = name;
        if (type == KX_STREAM_VIDEO && n == "duration")
            v = m_frames / 25.0;
        else if (type == KX_STREAM_VIDEO && n == "framerate")
            v = KxFramerate(25, 1);
        else
            v.clear();
    }
    int seekTime(const MediaTime& t) override
    {
        m_next = static_cast<int>(t.seconds() * 25 + 0.5);
        return 0;
    }

protected:
    // Stamps picture `n` with its time, place and rate.
    static void stamp(KxFrame& f, int n)
    {
        f.pts = MediaTime(n, KxFramerate(25, 1));
        f.position = n;
        f.framerate = KxFramerate(25, 1);
    }

    const int m_frames;
    int m_next = 0;
};

// A video-only source of small moving pictures at 25 fps that misbehaves at frame `at`.
class ScriptedPipe : public VideoOnlyPipe {
public:
    ScriptedPipe(int frames, int at, Fault fault) : VideoOnlyPipe(frames), m_at(at), m_fault(fault) {}

    int readFrame(int, int, KxFrame& out) override
    {
        if (m_next >= m_frames)
            return 1;
        const int n = m_next++;
        if (n == m_at && m_fault == Fault::ReadFails)
            return _setErr(-1, "damaged at frame %d", n);
        if (n == m_at && m_fault == Fault::Blocks) {
            std::unique_lock<std::mutex> l(m_lock);
            m_blocked = true;
            m_cv.notify_all();
            m_cv.wait(l, [&] { return m_interrupted; });
            return _setErr(-1, "interrupted");
        }
        out = n == m_at && m_fault == Fault::NoPicture ? KxFrame() : kxfix::movingPicture(64, 48, n);
        stamp(out, n);
        return 0;
    }

    // True once a read waits for the interruption (within `limit`).
    bool waitBlocked(std::chrono::milliseconds limit = 30s)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_cv.wait_for(l, limit, [&] { return m_blocked; });
    }

protected:
    bool onSetParam(const char* name, const Any& v, int& rc) override
    {
        if (std::string(name) != "interrupt")
            return false;
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_interrupted = v.asInt() != 0;
        }
        m_cv.notify_all();
        rc = 0;
        return true;
    }

private:
    const int m_at;
    const Fault m_fault;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_blocked = false;
    bool m_interrupted = false;
};

// A pipe's "interrupt" is set from the thread that stops a run while the run's own thread
// may set it too (a stop during a read, and the end of a run that failed): the calls
// overlap, and the pipe is as it was after them (one call made afterwards is one call).
TEST(PipeInterrupt, IsSetFromTwoThreadsAtOnce)
{
    ScriptedPipe in(1, -1, Fault::Blocks);
    std::atomic<bool> go{false};
    const auto flip = [&] {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i)
            in.setParam("interrupt", i & 1);
    };
    std::thread a(flip), b(flip);
    go = true;
    a.join();
    b.join();
    KxCodec::ParamLog log;
    in.setParamLog(&log);
    in.setParam("interrupt", 0);
    in.setParamLog(nullptr);
    EXPECT_EQ(log.size(), 1u);
}

// Records the end of a run.
class Ending : public KxTranscoder {
public:
    ~Ending() override { stop(); }
    int cbFinished(int result) override
    {
        std::lock_guard<std::mutex> l(m);
        finished.push_back(result);
        return 0;
    }
    std::vector<int> results()
    {
        std::lock_guard<std::mutex> l(m);
        return finished;
    }

private:
    std::mutex m;
    std::vector<int> finished;
};

struct FaultCase {
    const char* name;
    Fault fault;
    int at;                // the frame that misbehaves
    bool filtered;         // the link has a filter chain (the processing stage runs)
    int result;            // what cbFinished reports
    const char* errorPart; // in errorDesc() after the run
};

class StageFaultTest : public ::testing::TestWithParam<FaultCase> {};

// A failure leaves no output; a stop keeps what was written up to it, a file that plays.
TEST_P(StageFaultTest, EndsTheWholeRunWithOneResult)
{
    const FaultCase& c = GetParam();
    kxfix::loadPlugins();
    const std::string out = freshDir(std::string("stage_") + c.name) + "/out.mpg";
    ScriptedPipe in(200, c.at, c.fault);
    std::unique_ptr<KxEncodePipe> enc(KxEncodePipe::create());
    ASSERT_EQ(enc->applyProfile(kMpeg1Ps, 1), 0) << enc->errorDesc();
    enc->setParam("filename", Any(out));
    ProcessParams p;
    if (c.filtered) {
        FiltersState video;
        video.set("brightness", AnyDict{{"_on", 1}, {"brightness", 0.1}});
        p.setFilters(video);
    }
    Ending t;
    t.setEncoder(enc.get());
    ASSERT_EQ(t.link(&in, KX_STREAM_VIDEO, 0, 0, p), 0) << t.errorDesc();
    if (c.fault == Fault::Blocks) {
        ASSERT_EQ(t.transcode(false), 0) << t.errorDesc();
        ASSERT_TRUE(in.waitBlocked());
        t.stop();
    } else {
        EXPECT_EQ(t.transcode(true), c.result);
    }
    EXPECT_FALSE(t.isTranscoding());
    EXPECT_EQ(t.results(), std::vector<int>{c.result});
    if (c.errorPart[0]) {
        EXPECT_NE(std::string(t.errorDesc()).find(c.errorPart), std::string::npos) << t.errorDesc();
    }
    if (c.result == 1)
        EXPECT_GT(kxfix::probeDouble(out, "", "format=duration"), 0.0);
    else
        EXPECT_FALSE(fs::exists(out));
    // The pipes are the caller's again: the next run goes through.
    if (c.fault != Fault::Blocks) {
        ScriptedPipe clean(20, -1, Fault::None);
        Ending again;
        again.setEncoder(enc.get());
        ASSERT_EQ(again.link(&clean, KX_STREAM_VIDEO, 0, 0, p), 0);
        EXPECT_EQ(again.transcode(true), 0) << again.errorDesc();
        EXPECT_TRUE(fs::exists(out));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, StageFaultTest,
                         ::testing::Values(FaultCase{"ReadFails", Fault::ReadFails, 30, false, -1, "damaged at frame 30"},
                                           // A chain that never had a picture has nothing to give.
                                           FaultCase{"FilterRefuses", Fault::NoPicture, 0, true, -1, "filter error"},
                                           FaultCase{"EncoderRefuses", Fault::NoPicture, 30, false, -1, "not a picture"},
                                           FaultCase{"StopWhileReading", Fault::Blocks, 30, false, 1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A video-only source of 1080-line 4:2:2 pictures at 25 fps that counts how many of its
// pictures are alive at the same time (until the last reference lets go). Their buffers
// are used again once let go, so that a picture is ready at once.
class CountingPipe : public VideoOnlyPipe {
public:
    explicit CountingPipe(int frames)
        : VideoOnlyPipe(frames),
          m_bytes(static_cast<size_t>(av_image_get_buffer_size(kFormat, kWidth, kHeight, 32)))
    {
    }
    ~CountingPipe() override
    {
        for (uint8_t* b : m_spare)
            av_free(b);
    }

    int readFrame(int, int, KxFrame& out) override
    {
        if (m_next >= m_frames)
            return 1;
        const int n = m_next++;
        KxAvFrame f = kxAvFrameAlloc();
        uint8_t* data = f ? block() : nullptr;
        if (data && !(f->buf[0] = av_buffer_create(data, m_bytes, &CountingPipe::letGo, this, 0)))
            av_free(data);
        if (!f || !f->buf[0])
            return _setErr(-1, "out of memory");
        f->format = kFormat;
        f->width = kWidth;
        f->height = kHeight;
        av_image_fill_arrays(f->data, f->linesize, data, kFormat, kWidth, kHeight, 32);
        const int alive = ++m_alive;
        for (int most = m_most; alive > most && !m_most.compare_exchange_weak(most, alive);) {
        }
        out.setAVFrame(f.get());
        stamp(out, n);
        return 0;
    }
    // The most pictures alive at once so far.
    int most() const { return m_most; }

private:
    static constexpr int kWidth = 1920, kHeight = 1080;
    static constexpr AVPixelFormat kFormat = AV_PIX_FMT_YUV422P;

    // A buffer let go before, or a new one (a grey picture); null when out of memory.
    uint8_t* block()
    {
        std::lock_guard<std::mutex> l(m_lock);
        if (!m_spare.empty()) {
            uint8_t* b = m_spare.back();
            m_spare.pop_back();
            return b;
        }
        auto* b = static_cast<uint8_t*>(av_malloc(m_bytes));
        if (b)
            std::memset(b, 128, m_bytes);
        return b;
    }
    static void letGo(void* opaque, uint8_t* data)
    {
        auto* self = static_cast<CountingPipe*>(opaque);
        --self->m_alive;
        std::lock_guard<std::mutex> l(self->m_lock);
        self->m_spare.push_back(data);
    }

    const size_t m_bytes; // of one picture
    std::atomic<int> m_alive{0};
    std::atomic<int> m_most{0};
    std::mutex m_lock;
    std::vector<uint8_t*> m_spare;
};

// Pictures of 1080 lines (4 MB each) read far faster than they are encoded: the stages
// hand them on one at a time, so that no more are alive at once than the read-ahead's
// queue, the pass (the picture it places and the one before, which the time line holds),
// the encoder's queue and the encoder hold one each, and not the four that wait in each
// queue for smaller pictures (eleven pictures, some 45 MB).
TEST(Pipeline, LargePicturesWaitBetweenTheStagesOneAtATime)
{
    kxfix::loadPlugins();
    const std::string out = freshDir("large_pictures") + "/out.mpg";
    CountingPipe in(16);
    std::unique_ptr<KxEncodePipe> enc(KxEncodePipe::create());
    ASSERT_EQ(enc->applyProfile(kDvd, 1), 0) << enc->errorDesc();
    enc->setParam("filename", Any(out));
    KxTranscoder t;
    t.setEncoder(enc.get());
    ASSERT_EQ(t.link(&in, KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0) << t.errorDesc();
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    EXPECT_NEAR(kxfix::streamSeconds(out, "v:0"), 16 / 25.0, 0.041) << "every picture is written";
    EXPECT_LE(in.most(), 5);
}

// Sound and pictures from one source, cut into two ranges (the stages seek between them):
// two runs write the same bytes.
TEST(Pipeline, SameJobWritesTheSameBytesEveryTime)
{
    kxfix::loadPlugins();
    const std::string src = kxtranscode::clip();
    InOutPoints io;
    io.add(MediaTime::fromSeconds(0.2), MediaTime::fromSeconds(0.9));
    io.add(MediaTime::fromSeconds(1.2), MediaTime::fromSeconds(1.8));
    ProcessParams p;
    p.setInOutPoints(io);
    std::vector<std::string> outputs;
    for (int run = 0; run < 3; ++run) {
        const std::string out = freshDir("same_" + std::to_string(run)) + "/out.mpg";
        std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(src)));
        ASSERT_TRUE(in) << KxDecFactory::lastError();
        std::unique_ptr<KxEncodePipe> enc(KxEncodePipe::create());
        ASSERT_EQ(enc->applyProfile(kMpeg1Ps, 1), 0) << enc->errorDesc();
        enc->setParam("filename", Any(out));
        KxTranscoder t;
        t.setEncoder(enc.get());
        ASSERT_EQ(t.link(in.get(), KX_STREAM_VIDEO, 0, 0, p), 0) << t.errorDesc();
        ASSERT_EQ(t.link(in.get(), KX_STREAM_AUDIO, 0, 0, p), 0) << t.errorDesc();
        ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
        outputs.push_back(kxfix::wholeFile(out));
        ASSERT_FALSE(outputs.back().empty());
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

} // namespace
