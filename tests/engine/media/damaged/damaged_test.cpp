// Damaged media (cut files, packets overwritten mid-stream, empty files, headers that
// promise more than the file holds) through decoding, a transcode and a batch: never a
// crash, a refusal says why, and a failed run leaves no output file behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "kx_damaged_media.h"
#include "kx_task_fixtures.h"
#include "kxplugcore/batch.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/transcoder.h"

namespace {

const kxfix::DamagedFile& damaged(const std::string& name)
{
    static const std::vector<kxfix::DamagedFile> files = kxfix::damagedFiles();
    for (const kxfix::DamagedFile& f : files)
        if (f.name == name)
            return f;
    static const kxfix::DamagedFile none;
    ADD_FAILURE() << "no damaged file " << name;
    return none;
}

// An MPEG-1 program stream output, written where the test says.
std::unique_ptr<KxEncodePipe> mpegOutput(const std::string& file)
{
    std::unique_ptr<KxEncodePipe> out(KxEncodePipe::create());
    EXPECT_EQ(out->applyProfile(0x1000001, 1), 0) << out->errorDesc();
    out->setParam("filename", Any(file));
    return out;
}

// A finished output file is one FFmpeg reads, with at least one stream.
bool playable(const std::string& file)
{
    return !kxfix::probe(file, "", "stream=codec_name").empty();
}

class DamagedMedia : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { kxfix::loadPlugins(); }
    const kxfix::DamagedFile& file() const { return damaged(GetParam()); }
};

// Decoding ends (at the end or with an error; the transcoder names it to the user).
TEST_P(DamagedMedia, DecodingEndsOrRefusesWithAReason)
{
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(file().path)));
    if (!in) {
        EXPECT_FALSE(KxDecFactory::lastError().empty());
        return;
    }
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        if (in->nrStreams(type) == 0 || !in->enableStream(type, 0))
            continue;
        KxFrame frame;
        int r = 0, frames = 0;
        // A bound far above the clip's length: decoding must end.
        while (frames < 10000 && (r = in->readFrame(type, 0, frame)) == 0)
            ++frames;
        EXPECT_NE(r, 0) << "type " << type << ": no end after " << frames << " frames";
    }
}

TEST_P(DamagedMedia, ATranscodeFailsCleanlyOrWritesAPlayableFile)
{
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(file().path)));
    if (!in)
        GTEST_SKIP() << "refused when opened (see DecodingEndsOrRefusesWithAReason)";
    const std::string output = kxtask::freshDir(file().name) + "/out.mpg";
    std::unique_ptr<KxEncodePipe> out = mpegOutput(output);
    KxTranscoder t;
    t.setEncoder(out.get());
    int links = 0;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        if (in->nrStreams(type) > 0 && t.link(in.get(), type, 0, 0, ProcessParams()) == 0)
            ++links;
    if (links == 0) {
        EXPECT_STRNE(t.errorDesc(), "");
        EXPECT_FALSE(KxFile::exists(output));
        return;
    }
    const int r = t.transcode(true);
    if (r == 0) {
        EXPECT_TRUE(playable(output)) << output;
    } else {
        EXPECT_STRNE(t.errorDesc(), "") << r;
        EXPECT_FALSE(KxFile::exists(output)) << "a failed run left " << output;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedMedia,
                         ::testing::Values("empty", "mkvCutInHeader", "mkvCutAt10", "mkvCutAt50", "mkvCutAt90",
                                           "psCutAt50", "mp4IndexPromisesMore", "wavHeaderPromisesMore",
                                           "mkvCorruptMiddle", "psCorruptMiddle", "mp4CorruptMiddle"),
                         [](const auto& info) { return std::string(info.param); });

// ---- files cut short

const kxfix::CutFile& cutFile(const std::string& name)
{
    static const std::vector<kxfix::CutFile> files = kxfix::cutFiles();
    for (const kxfix::CutFile& f : files)
        if (f.name == name)
            return f;
    static const kxfix::CutFile none;
    ADD_FAILURE() << "no cut file " << name;
    return none;
}

// Each stream of `file` read to its end: the results of the last reads (1 end, <0 failed)
// and the reasons given.
struct ReadToEnd {
    std::vector<int> results;
    std::vector<std::string> reasons;
};

ReadToEnd readToEnd(const std::string& file)
{
    ReadToEnd out;
    std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(file)));
    if (!in) {
        ADD_FAILURE() << file << ": " << KxDecFactory::lastError();
        return out;
    }
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
        if (in->nrStreams(type) > 0)
            EXPECT_TRUE(in->enableStream(type, 0));
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        if (in->nrStreams(type) == 0)
            continue;
        KxFrame frame;
        int r = 0, frames = 0;
        while (frames < 10000 && (r = in->readFrame(type, 0, frame)) == 0)
            ++frames;
        out.results.push_back(r);
        out.reasons.push_back(in->errorDesc());
    }
    return out;
}

class CutMedia : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { kxfix::loadPlugins(); }
    const kxfix::CutFile& file() const { return cutFile(GetParam()); }
};

// A file that ends before what its own index or headers promise is no whole file: each of
// its streams, read to where the file stops, fails there and says why. The whole file it
// was cut from ends its streams as it should.
TEST_P(CutMedia, EachStreamFailsWhereTheFileStopsAndSaysWhy)
{
    const ReadToEnd whole = readToEnd(file().whole);
    ASSERT_FALSE(whole.results.empty());
    for (size_t i = 0; i < whole.results.size(); ++i)
        EXPECT_EQ(whole.results[i], 1) << whole.reasons[i];
    const ReadToEnd cut = readToEnd(file().path);
    ASSERT_EQ(cut.results.size(), whole.results.size());
    for (size_t i = 0; i < cut.results.size(); ++i) {
        EXPECT_LT(cut.results[i], 0) << "stream " << i << " reached the cut as its end";
        EXPECT_EQ(cut.reasons[i].rfind("the file is cut short: ", 0), 0u) << cut.reasons[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CutMedia,
                         ::testing::Values("mp4IndexFirst", "mp4VideoOnly", "mp4AudioOnly", "mkvHalf", "wavHalf",
                                           "aviHalf", "psInsideAPacket", "tsInsideAPacket"),
                         [](const auto& info) { return std::string(info.param); });

// A transport stream promises no length: one that stops after a whole packet (a recording
// stopped at any moment, inside the last packet of its sound) is read to where it stops.
TEST(CutMediaRecording, ATransportStreamStoppedAfterAWholePacketEndsThere)
{
    kxfix::loadPlugins();
    const kxfix::CutFile stopped = kxfix::stoppedRecording();
    ASSERT_LT(kxfix::contents(stopped.path).size(), kxfix::contents(stopped.whole).size());
    const ReadToEnd r = readToEnd(stopped.path);
    ASSERT_EQ(r.results.size(), 2u);
    for (size_t i = 0; i < r.results.size(); ++i)
        EXPECT_EQ(r.results[i], 1) << r.reasons[i];
}

// Records the outcome of each task.
class Outcomes : public KxBatchProcessCb {
public:
    int taskFinished(int t, int r, AnyDict&) override
    {
        std::lock_guard<std::mutex> l(m);
        results[t] = r;
        return 0;
    }
    int batchFinished() override
    {
        std::lock_guard<std::mutex> l(m);
        finished = true;
        cv.notify_all();
        return 0;
    }
    std::mutex m;
    std::condition_variable cv;
    std::map<int, int> results;
    bool finished = false;
};

TEST(DamagedMediaBatch, EveryDamagedTaskEndsAndTheGoodOneAfterThemIsStillDone)
{
    kxfix::loadPlugins();
    const std::string dir = kxtask::freshDir("batch_damaged");
    const std::vector<kxfix::DamagedFile> files = kxfix::damagedFiles();
    KxBatchList list;
    std::vector<std::string> outputs;
    for (const kxfix::DamagedFile& f : files) {
        outputs.push_back(dir + "/" + f.name + ".mpg");
        list.append(kxtask::makeState({f.path}, outputs.back()));
    }
    outputs.push_back(dir + "/good.mpg");
    list.append(kxtask::makeState({kxfix::goodMkv()}, outputs.back()));

    KxBatchProcessor bp;
    ASSERT_EQ(bp.init(list), 0);
    Outcomes cb;
    ASSERT_EQ(bp.start(false, &cb), 0);
    {
        std::unique_lock<std::mutex> l(cb.m);
        ASSERT_TRUE(cb.cv.wait_for(l, std::chrono::minutes(5), [&] { return cb.finished; }));
    }
    bp.stop();
    ASSERT_EQ(cb.results.size(), outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i]);
        if (cb.results[int(i)] == 0) {
            EXPECT_TRUE(playable(outputs[i]));
        }
    }
    EXPECT_EQ(cb.results[int(outputs.size() - 1)], 0);
    for (size_t i = 0; i < outputs.size(); ++i)
        if (cb.results[int(i)] != 0) {
            EXPECT_FALSE(KxFile::exists(outputs[i])) << "a failed task left " << outputs[i];
        }
}

} // namespace
