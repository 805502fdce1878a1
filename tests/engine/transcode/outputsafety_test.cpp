// Output safety through the engine: which files a name stands for, no input or earlier
// output lost, failures and stops reported as what they are.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "transcode_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/filterchain.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"
#include "kxutil/kxcontainers.h"

namespace {

namespace fs = std::filesystem;

using kxtranscode::clip;
using kxtranscode::freshDir;

// Files of a folder whose names the engine uses for its temporary outputs.
int leftovers(const std::string& dir)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".kxpart-") != std::string::npos)
            ++n;
    return n;
}

std::unique_ptr<KxEncodePipe> pipeWith(const char* muxer, std::vector<std::pair<int, const char*>> streams)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> p(KxEncodePipe::create());
    EXPECT_EQ(p->setMuxer(muxer), 0) << p->errorDesc();
    for (const auto& [type, codec] : streams)
        EXPECT_GE(p->addStream(type, codec), 0) << p->errorDesc();
    return p;
}

struct SafetyJob {
    std::unique_ptr<KxDecodePipe> in;
    std::unique_ptr<KxEncodePipe> out;
};

// The clip into an MPEG-1 program stream named `output`.
SafetyJob mpegJob(const std::string& input, const std::string& output)
{
    kxfix::loadPlugins();
    SafetyJob j;
    j.in.reset(KxDecFactory::decodePipe(Any(input)));
    EXPECT_TRUE(j.in) << KxDecFactory::lastError();
    j.out.reset(KxEncodePipe::create());
    EXPECT_EQ(j.out->applyProfile(0x1000001, 1), 0) << j.out->errorDesc();
    j.out->setParam("filename", Any(output));
    return j;
}

int run(KxTranscoder& t, SafetyJob& j, const ProcessParams& p = ProcessParams())
{
    t.setEncoder(j.out.get());
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, p), 0) << t.errorDesc();
    EXPECT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, p), 0) << t.errorDesc();
    return t.transcode(true);
}

// ---- the files of a name

TEST(OutputFiles, WhichFilesANameStandsFor)
{
    auto ps = pipeWith("mpegpsmux", {{1, "mpegvenc"}, {2, "mpegaenc"}});
    auto es = pipeWith("rawmux", {{1, "mpegvenc"}, {2, "mpegaenc"}});
    auto es3 = pipeWith("rawmux", {{1, "mpegvenc"}, {2, "mpegaenc"}, {2, "mpegaenc"}});
    struct Case {
        KxEncodePipe* pipe;
        std::string name;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {ps.get(), "/d/com,ma.mpg", {"/d/com,ma.mpg"}},
        {ps.get(), "/d/a.mpg,x", {"/d/a.mpg,x"}},
        {ps.get(), "a.m2v,mp2", {"a.m2v,mp2"}},
        {nullptr, "/d/a.m2v,mp2", {"/d/a.m2v,mp2"}},
        {es.get(), "/d/a.m2v,mp2", {"/d/a.m2v", "/d/a.mp2"}},
        {es.get(), "a.m2v,mp2", {"a.m2v", "a.mp2"}},
        {es.get(), "/d/a.m2v", {"/d/a.m2v", "/d/a.mp2"}},
        {es.get(), "/d/com,ma.m2v", {"/d/com,ma.m2v", "/d/com,ma.mp2"}},
        {es.get(), "/d/a.m2v,mp2,ac3", {"/d/a.m2v,mp2,ac3", "/d/a.mp2"}},
        {es.get(), "/d/a.m2v,", {"/d/a.m2v,", "/d/a.mp2"}},
        {es3.get(), "/d/o.m2v,mp2,mp2", {"/d/o.m2v", "/d/o.mp2", "/d/o_1.mp2"}},
        {es3.get(), "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KxOutputFiles::files(c.name, c.pipe), c.files) << c.name;
}

// A stream written as numbered pictures makes its output name a series: the pattern of
// its files (a "%" of the name doubled, as FFmpeg's image writer reads it), the pictures
// that exist (at least five digits, in number order) and what the checks look at.
TEST(OutputFiles, NumberedPicturesAreASeriesOfTheName)
{
    auto mj = pipeWith("rawmux", {{1, "mj2kvenc"}});
    auto mjSound = pipeWith("rawmux", {{1, "mj2kvenc"}, {2, "mpegaenc"}});
    auto es = pipeWith("rawmux", {{1, "mpegvenc"}, {2, "mpegaenc"}});
    struct Case {
        KxEncodePipe* pipe;
        std::string name;
        std::vector<std::string> series;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {mj.get(), "/d/mj.j2k", {"/d/mj_%05d.j2k"}, {"/d/mj.j2k"}},
        {mj.get(), "mj", {"mj_%05d.j2k"}, {"mj"}},
        {mj.get(), "/d/100%.j2k", {"/d/100%%_%05d.j2k"}, {"/d/100%.j2k"}},
        {mjSound.get(), "/d/mj.j2k,mp2", {"/d/mj_%05d.j2k", ""}, {"/d/mj.j2k", "/d/mj.mp2"}},
        {mjSound.get(), "/d/mj.jp2,mp2", {"/d/mj_%05d.jp2", ""}, {"/d/mj.jp2", "/d/mj.mp2"}},
        {es.get(), "/d/a.m2v", {}, {"/d/a.m2v", "/d/a.mp2"}},
        {nullptr, "/d/mj.j2k", {}, {"/d/mj.j2k"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KxOutputFiles::series(c.name, c.pipe), c.series) << c.name;
        EXPECT_EQ(KxOutputFiles::files(c.name, c.pipe), c.files) << c.name;
    }

    const std::string dir = freshDir("series");
    for (const char* f : {"mj.j2k", "mj.mp2", "mj_00000.j2k", "mj_00001.j2k", "mj_00010.j2k", "mj_100000.j2k",
                          "mj_0002.j2k", "mj_000003.j2k", "mj_0000x.j2k", "mjx_00004.j2k", "mj_00005.j2k.bak"})
        std::ofstream(dir + "/" + f) << "x";
    const std::vector<std::string> numbered = {dir + "/mj_00000.j2k", dir + "/mj_00001.j2k", dir + "/mj_00010.j2k",
                                               dir + "/mj_100000.j2k"};
    EXPECT_EQ(KxOutputFiles::seriesFiles(dir + "/mj_%05d.j2k"), numbered);
    const std::vector<KxOutputFiles::Present> present = KxOutputFiles::present(dir + "/mj.j2k,mp2", mjSound.get());
    ASSERT_EQ(present.size(), 2u);
    EXPECT_EQ(present[0].first, numbered.front());
    EXPECT_EQ(present[0].last, numbered.back());
    EXPECT_EQ(present[0].count, 4);
    EXPECT_EQ(present[1].first, dir + "/mj.mp2");
    EXPECT_EQ(present[1].count, 1);
    std::vector<std::string> existing = numbered;
    existing.push_back(dir + "/mj.mp2");
    EXPECT_EQ(KxOutputFiles::existing(dir + "/mj.j2k,mp2", mjSound.get()), existing);
    std::vector<std::string> targets = {dir + "/mj.j2k", dir + "/mj.mp2"};
    targets.insert(targets.end(), numbered.begin(), numbered.end());
    EXPECT_EQ(KxOutputFiles::targets(dir + "/mj.j2k,mp2", mjSound.get()), targets);
}

// Numbered pictures with sound: the pictures are the series, the sound goes to the file the
// name gives it, and the pictures' own name is not written.
TEST(OutputFiles, TheSoundOfNumberedPicturesHasItsOwnFile)
{
    const std::string dir = freshDir("series_sound");
    const std::string in = kxfix::make("series_sound.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=0.4",
                                                            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.4",
                                                            "-ac", "2", "-c:v", "mpeg4", "-q:v", "5", "-c:a", "pcm_s16le"});
    ASSERT_FALSE(in.empty());
    SafetyJob j = mpegJob(in, "");
    j.out = pipeWith("rawmux", {{1, "mj2kvenc"}, {2, "mpegaenc"}});
    j.out->setParam("filename", Any(dir + "/mj.j2k,mp2"));
    KxTranscoder t;
    ASSERT_EQ(run(t, j), 0) << t.errorDesc();
    EXPECT_EQ(kxfix::probe(dir + "/mj_00000.j2k", "0", "stream=codec_name"), "jpeg2000");
    EXPECT_EQ(kxfix::probe(dir + "/mj.mp2", "0", "stream=codec_name"), "mp2");
    EXPECT_FALSE(fs::exists(dir + "/mj.j2k"));
    EXPECT_EQ(leftovers(dir), 0);
}

TEST(OutputFiles, ElementaryListWritesEveryFileItNames)
{
    const std::string dir = freshDir("eslist");
    SafetyJob j = mpegJob(clip(), "");
    j.out = pipeWith("rawmux", {{1, "mpegvenc"}, {2, "mpegaenc"}, {2, "mpegaenc"}});
    j.out->setParam("filename", Any(dir + "/o.m2v,mp2,mp2"));
    KxTranscoder t;
    t.setEncoder(j.out.get());
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, ProcessParams()), 0);
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, ProcessParams()), 0);
    ASSERT_EQ(t.link(j.in.get(), KX_STREAM_AUDIO, 0, 1, ProcessParams()), 0);
    ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
    const std::vector<std::string> files = KxOutputFiles::files(j.out.get());
    ASSERT_EQ(files, (std::vector<std::string>{dir + "/o.m2v", dir + "/o.mp2", dir + "/o_1.mp2"}));
    const char* codecs[] = {"mpeg2video", "mp2", "mp2"};
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(kxfix::probe(files[i], "0", "stream=codec_name"), codecs[i]) << files[i];
    EXPECT_EQ(leftovers(dir), 0);
}

TEST(OutputFiles, ACommaInTheNameIsWrittenAsNamed)
{
    const std::string dir = freshDir("comma");
    SafetyJob j = mpegJob(clip(), dir + "/com,ma.mpg");
    KxTranscoder t;
    ASSERT_EQ(run(t, j), 0) << t.errorDesc();
    EXPECT_NEAR(kxfix::probeDouble(dir + "/com,ma.mpg", "", "format=duration"), 2.0, 0.1);
    EXPECT_FALSE(fs::exists(dir + "/com"));
}

// ---- an output is never an input

TEST(OutputFiles, AnOutputThatIsTheInputIsRefusedBeforeAnythingOpens)
{
    const std::string dir = freshDir("self");
    const std::string in = dir + "/in.mkv";
    fs::copy_file(clip(), in);
    const std::string before = kxfix::contents(in);
    fs::create_hard_link(in, dir + "/hard.mkv");
    fs::create_symlink(in, dir + "/soft.mkv");
    fs::create_directories(dir + "/sub");
    for (const std::string& out : {in, dir + "/hard.mkv", dir + "/soft.mkv", dir + "/sub/../in.mkv"}) {
        SafetyJob j = mpegJob(in, out);
        KxTranscoder t;
        EXPECT_EQ(run(t, j), -1) << out;
        EXPECT_NE(std::string(t.errorDesc()).find("is the input file"), std::string::npos) << t.errorDesc();
        EXPECT_EQ(kxfix::contents(in), before) << out;
    }
    EXPECT_TRUE(fs::is_symlink(dir + "/soft.mkv"));
    EXPECT_EQ(leftovers(dir), 0);
}

// The files a run's filters read (a logo, a subtitle file, its font) and the files the
// caller names as read ("readFiles": a preset file, a project) are never its output, under
// any of their names; the run is refused before anything opens, naming both files.
TEST(OutputFiles, FilesTheRunReadsAreNeverItsOutput)
{
    const std::string dir = freshDir("reads");
    const std::string in = dir + "/in.mkv";
    fs::copy_file(clip(), in);
    const std::string read = kxfix::writeText("reads/read.png", "the file the run reads");
    fs::create_hard_link(read, dir + "/hard.mpg");
    fs::create_symlink(read, dir + "/soft.mpg");
    struct Case {
        const char* how;
        const char* filter; // "" for "readFiles"
        const char* key;
    };
    const Case cases[] = {
        {"logo", "logo", "filename"},
        {"logo movie", "animatedlogo", "filename"},
        {"subtitle", "subtitle", "subtitle_filename"},
        {"font", "subtitle", "font_filename"},
        {"readFiles", "", ""},
    };
    for (const Case& c : cases)
        for (const std::string& out : {read, dir + "/hard.mpg", dir + "/soft.mpg"}) {
            SafetyJob j = mpegJob(in, out);
            KxTranscoder t;
            ProcessParams p;
            if (*c.filter) {
                FiltersState filters;
                filters.set(c.filter, AnyDict{{"_on", 1}, {c.key, Any(read)}});
                p.setFilters(filters);
            } else {
                ASSERT_EQ(t.setParam("readFiles", Any(AnyVector{Any(read)})), 0) << t.errorDesc();
            }
            EXPECT_EQ(run(t, j, p), -1) << c.how << " " << out;
            const std::string why = t.errorDesc();
            EXPECT_NE(why.find("which the run reads"), std::string::npos) << c.how << ": " << why;
            EXPECT_NE(why.find(out), std::string::npos) << why;
            EXPECT_NE(why.find(read), std::string::npos) << why;
            EXPECT_TRUE(kxfix::contents(read) == "the file the run reads") << c.how << " " << out;
        }
    EXPECT_TRUE(fs::is_symlink(dir + "/soft.mpg"));
    EXPECT_EQ(leftovers(dir), 0);
}

TEST(OutputFiles, TwoOutputsOfOneRunMayNotBeOneFile)
{
    std::string err;
    const std::string dir = freshDir("twice");
    EXPECT_EQ(KxOutputFiles::check({dir + "/a.mpg", dir + "/./a.mpg"}, {}, err), -1);
    EXPECT_NE(err.find("are one file"), std::string::npos) << err;
    EXPECT_EQ(KxOutputFiles::check({dir + "/a.mpg", dir + "/b.mpg"}, {dir + "/c.mkv"}, err), 0);
}

// ---- safe writing

// A run that fails half-way (the file-size limit is hit) leaves the earlier file as it was
// and no temporary file behind.
TEST(OutputFiles, AFailedRunKeepsTheEarlierFile)
{
    const std::string dir = freshDir("keep");
    const std::string out = dir + "/out.mpg";
    kxfix::writeText("keep/out.mpg", "the earlier output");
    const std::string input = clip();
    SafetyJob j = mpegJob(input, out);
    KxTranscoder t;
    int rc = 0;
    {
        const kxtranscode::FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.set());
        rc = run(t, j);
    }
    EXPECT_LT(rc, 0);
    EXPECT_NE(std::string(t.errorDesc()), "");
    EXPECT_EQ(kxfix::contents(out), "the earlier output");
    EXPECT_EQ(leftovers(dir), 0);
}

// A file with more than one name (hard links) takes a finished output by a copy into it. A
// copy that fails once the file has been emptied (here: the file-size limit, lowered after
// the output was finished) keeps the finished output, the run's only whole copy, and names
// it. With one and with two extra names.
TEST(OutputFiles, ACopyThatFailsIntoALinkedFileKeepsTheFinishedOutput)
{
    for (int extra : {1, 2}) {
        SCOPED_TRACE(std::to_string(extra) + " extra names");
        const std::string dir = freshDir("copy_fails_" + std::to_string(extra));
        const std::string out = dir + "/out.mpg";
        kxfix::writeText("copy_fails_" + std::to_string(extra) + "/out.mpg", "the earlier output");
        for (int k = 1; k <= extra; ++k)
            fs::create_hard_link(out, dir + "/name" + std::to_string(k) + ".mpg");
        const std::string finished(256 * 1024, 'n');
        std::string err;
        std::string kept;
        {
            KxOutputStage stage;
            std::FILE* f = stage.create(out, err);
            ASSERT_NE(f, nullptr) << err;
            stage.beginWriting(out);
            ASSERT_EQ(std::fwrite(finished.data(), 1, finished.size(), f), finished.size());
            ASSERT_EQ(std::fclose(f), 0);
            const kxtranscode::FileSizeLimit limit(64 * 1024);
            ASSERT_TRUE(limit.set());
            EXPECT_EQ(stage.commit(err), -1);
        }
        const std::string mark = "the finished output is kept in \"";
        const size_t at = err.find(mark);
        ASSERT_NE(at, std::string::npos) << err;
        kept = err.substr(at + mark.size(), err.find('"', at + mark.size()) - at - mark.size());
        EXPECT_EQ(fs::path(kept).parent_path(), fs::path(dir)) << err;
        EXPECT_TRUE(kxfix::contents(kept) == finished) << kept;
        EXPECT_NE(err.find("is incomplete"), std::string::npos) << err;
        EXPECT_EQ(leftovers(dir), 1);
        EXPECT_EQ(fs::hard_link_count(out), static_cast<uintmax_t>(extra + 1));
    }
}

TEST(OutputFiles, ASuccessfulRunReplacesTheEarlierFile)
{
    const std::string dir = freshDir("replace");
    const std::string out = dir + "/out.mpg";
    kxfix::writeText("replace/out.mpg", "the earlier output");
    SafetyJob j = mpegJob(clip(), out);
    KxTranscoder t;
    ASSERT_EQ(run(t, j), 0) << t.errorDesc();
    EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 2.0, 0.1);
    EXPECT_EQ(leftovers(dir), 0);
    // Made like any new file: readable by the owner's group when the mask allows it.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(static_cast<mode_t>(fs::status(out).permissions()) & 0777, 0666 & ~mask);
}

// While an output that replaces a file is written, its temporary file is never open to
// anyone the old file was closed to: at every progress report (the temporary file is open
// and being written then) the folder's temporary files are looked at, under a mask that
// would let a new file be read by everyone. The new file takes the old one's bits.
class TemporaryModeWatch : public KxTranscoder {
public:
    explicit TemporaryModeWatch(std::string dir) : m_dir(std::move(dir)) {}
    int cbProgress(double) override
    {
        for (const auto& e : fs::directory_iterator(m_dir)) {
            if (e.path().filename().string().find(".kxpart-") == std::string::npos)
                continue;
            struct stat st;
            if (::stat(e.path().c_str(), &st) == 0) {
                widest |= st.st_mode & 07777;
                ++seen;
            }
        }
        return 0;
    }
    std::atomic<unsigned> widest{0};
    std::atomic<int> seen{0};

private:
    std::string m_dir;
};

TEST(OutputFiles, TheTemporaryFileIsNeverMoreOpenThanTheFileItReplaces)
{
    const std::string dir = freshDir("private");
    const mode_t mask = ::umask(022);
    for (const mode_t old : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
        const std::string out = dir + "/out.mpg";
        fs::remove(out);
        kxfix::writeText("private/out.mpg", "the earlier output");
        ASSERT_EQ(::chmod(out.c_str(), old), 0);
        SafetyJob j = mpegJob(clip(), out);
        TemporaryModeWatch t(dir);
        AnyDict progress;
        progress.set("frames", Any(1));
        ASSERT_EQ(t.setParam("progress", Any(progress)), 0) << t.errorDesc();
        ASSERT_EQ(run(t, j), 0) << t.errorDesc();
        EXPECT_GT(t.seen.load(), 0) << std::oct << old;
        EXPECT_EQ(t.widest.load() & ~static_cast<unsigned>(old), 0u)
            << std::oct << "old " << old << ", temporary " << t.widest.load();
        struct stat st;
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, old) << std::oct << old;
        EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 2.0, 0.1);
        EXPECT_EQ(leftovers(dir), 0);
    }
    ::umask(mask);
}

TEST(OutputFiles, ARunThatWritesNothingFails)
{
    const std::string dir = freshDir("empty");
    const std::string out = dir + "/out.mpg";
    SafetyJob j = mpegJob(clip(), out);
    // The only range starts after the end of the clip.
    InOutPoints points;
    points.add(MediaTime::fromSeconds(5.0), MediaTime::fromSeconds(6.0));
    ProcessParams p;
    p.setInOutPoints(points);
    KxTranscoder t;
    EXPECT_EQ(run(t, j, p), -1);
    EXPECT_NE(std::string(t.errorDesc()).find("nothing was written"), std::string::npos) << t.errorDesc();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(leftovers(dir), 0);
}

TEST(OutputFiles, TwoPassStatisticsLeaveNothingBesideTheOutput)
{
    const std::string dir = freshDir("twopass");
    SafetyJob j = mpegJob(clip(), dir + "/out.mpg");
    KxTranscoder t;
    ASSERT_EQ(t.setParam("twoPass", Any(1)), 0);
    ASSERT_EQ(run(t, j), 0) << t.errorDesc();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.mpg"});
}

// ---- the order of a filter chain

TEST(FilterChain, OneOrderForPreviewAndOutput)
{
    FiltersState fs;
    fs.set("deinterlace", AnyDict{{"_on", 1}});
    fs.set("cropper", AnyDict{{"_on", 1}});
    fs.set("brightness", AnyDict{{"_on", 1}});
    fs.set("flipper", AnyDict{{"_on", 1}});
    fs.set("logo", AnyDict{{"_on", 0}});
    fs.set("customFilters",
           AnyVector{AnyDict{{"name", "late"}, {"_on", 1}, {"_front", 0}},
                     AnyDict{{"name", "second"}, {"_on", 1}, {"_front", 1}, {"_position", 2}},
                     AnyDict{{"name", "first"}, {"_on", 1}, {"_position", 1}},
                     AnyDict{{"name", "off"}, {"_on", 0}, {"_front", 1}}});
    std::vector<std::string> order;
    for (const KxChainEntry& e : kxFilterChain(fs))
        order.push_back(e.module);
    EXPECT_EQ(order, (std::vector<std::string>{"flipper", "first", "second", "cropper", "deinterlace",
                                               "brightness", "late"}));
}

// ---- owning pointer lists

TEST(PtrList, AssigningAnOwningListLeavesEachItemOneOwner)
{
    struct Item {
        int* deleted;
        ~Item() { ++*deleted; }
    };
    int deleted = 0;
    {
        TPtrList<Item> a(true), b(true);
        a.append(new Item{&deleted});
        b.append(new Item{&deleted});
        b = a; // b's own item goes; a's item stays a's
        EXPECT_EQ(deleted, 1);
        EXPECT_FALSE(b.ownsItems());
        EXPECT_EQ(b.at(0), a.at(0));
    }
    EXPECT_EQ(deleted, 2);
}

} // namespace
