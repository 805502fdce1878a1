// Chains edited through the holder reach a real transcode: projects saved after the edits
// are run by kxhalvex_cli, and the outputs are judged with ffprobe and a decoded picture.

#include <QSpinBox>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "chain_fixtures.h"
#include "cropper/cropper.h"
#include "halvexapp/helpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/transcoder.h"
#include "qstartstop/qstartstop.h"
#include "ui_cropper.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = std::string(KX_TEST_BIN_DIR) + "/kxhalvex_cli";

// 720x576 blue picture inside a red border, 25 fps, `seconds` long, with sound. The border
// is wider on the right and at the bottom (16 left, 64 right, 24 above, 56 below): a crop
// taken from the wrong side keeps some of it.
std::string borderedClip(int seconds)
{
    const std::string d = std::to_string(seconds);
    return kxfix::make("border" + d + ".mp4",
                       {"-f", "lavfi", "-i", "color=c=blue:size=640x496:rate=25:duration=" + d, "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=" + d, "-vf", "pad=720:576:16:24:red",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// Links the clip's video stream into a fresh project target and returns the linked
// source, which the holder edits.
InputStream* linkVideo(InputFile* f)
{
    project()->target()->clearStreams();
    OutputStream* os = project()->target()->addStream(f->stream(KX_STREAM_VIDEO, 0));
    return os ? os->source(0) : nullptr;
}

// Saves the application's project as `name`, runs kxhalvex_cli on it and returns the
// output file ("" when the run failed).
std::string transcode(const std::string& name)
{
    const std::string out = kxfix::path(name + "." + project()->target()->extension().asString());
    fs::remove(out);
    EXPECT_EQ(project()->target()->setFilename(Any(out)), 0);
    AnyDict dict;
    project()->save(dict);
    const std::string kpj = kxfix::path(name + ".kpj");
    EXPECT_EQ(storeXmlDict(QString::fromStdString(kpj), dict, "HalvexProject"), 0);
    std::string log;
    const int rc = kxfix::run({kCli, kpj}, &log);
    EXPECT_EQ(rc, 0) << log;
    return rc == 0 && fs::exists(out) ? out : std::string();
}

// Whether any pixel of the first decoded picture is red (the output may fit the picture
// in between black bars, so its edges need not be the picture's).
bool showsRed(const std::string& file)
{
    const int w = std::atoi(kxfix::probe(file, "v:0", "stream=width").c_str());
    const int h = std::atoi(kxfix::probe(file, "v:0", "stream=height").c_str());
    const std::string rgb = kxfix::path(fs::path(file).stem().string() + ".rgb");
    EXPECT_EQ(kxfix::run({"ffmpeg", "-v", "error", "-y", "-i", file, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                          "rgb24", rgb}),
              0);
    const std::string px = kxfix::contents(rgb);
    EXPECT_EQ(px.size(), size_t(w) * h * 3);
    for (size_t i = 0; i + 2 < px.size(); i += 3) {
        const auto* p = reinterpret_cast<const unsigned char*>(px.data()) + i;
        if (p[0] > 150 && p[1] < 100 && p[2] < 100)
            return true;
    }
    return false;
}

// The output's frame rate and the number of video frames it decodes to, one a line. Frames
// 25 to 74 of the 25 fps clip, both kept, are "25/1", "50": a frame more or less is a
// wrong cut.
std::string rateAndFrames(const std::string& file)
{
    std::string text;
    EXPECT_EQ(kxfix::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=nb_read_frames,r_frame_rate", "-of", "default=nw=1:nk=1", file},
                         &text),
              0);
    return text;
}

} // namespace

TEST(ChainTranscode, CroppingAwayTheBorderLeavesNoRed)
{
    for (bool crop : {false, true}) {
        SCOPED_TRACE(crop ? "cropped" : "uncropped");
        InputFile* f = chaintest::openClip(borderedClip(1));
        ASSERT_NE(f, nullptr);
        InputStream* source = linkVideo(f);
        ASSERT_NE(source, nullptr);
        FilterHolder holder;
        holder.createVideoFilters();
        chaintest::bindQuietly(holder, source);
        if (crop) {
            holder.onActivateFilter("cropper");
            auto* cropper = qobject_cast<Cropper*>(holder.findFilter("cropper"));
            for (auto [box, value] : {std::pair{cropper->form().width, 640}, {cropper->form().height, 496}, {cropper->form().top, 24}, {cropper->form().left, 16}}) {
                box->setValue(value);
                emit box->editingFinished();
            }
            const KxRect box = source->filters().findFilter("cropper").get("cropBox").asRect();
            EXPECT_EQ(box, KxRect::fromSize(16, 24, 640, 496))
                << box.left << "," << box.top << "," << box.right << "," << box.bottom;
        }
        const std::string out = transcode(crop ? "cropped" : "uncropped");
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(showsRed(out), !crop);
    }
}

TEST(ChainTranscode, StartStopFramesTrimTheOutput)
{
    InputFile* f = chaintest::openClip(borderedClip(4));
    ASSERT_NE(f, nullptr);
    InputStream* source = linkVideo(f);
    ASSERT_NE(source, nullptr);
    FilterHolder holder;
    holder.createVideoFilters();
    chaintest::bindQuietly(holder, source);
    auto* ss = qobject_cast<QStartStop*>(holder.findFilter("startstop"));
    ss->setFilterOn(true);
    ss->setStartStop(25, 74);
    const std::string out = transcode("trimmed");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(rateAndFrames(out), "25/1\n50\n");
}

// The trimming the start/stop panel keeps in the chain is no filter of the engine: a trimmed
// transcode run as the transcode panel runs it logs no missing filter, while a filter the
// engine does not have is still reported (and left out) and the output is trimmed either way.
TEST(ChainTranscode, TrimmingIsNoMissingFilterButAnUnknownFilterIsReported)
{
    for (bool unknown : {false, true}) {
        SCOPED_TRACE(unknown ? "with a filter the engine does not have" : "trimmed only");
        InputFile* f = chaintest::openClip(borderedClip(4));
        ASSERT_NE(f, nullptr);
        InputStream* source = linkVideo(f);
        ASSERT_NE(source, nullptr);
        FilterHolder holder;
        holder.createVideoFilters();
        chaintest::bindQuietly(holder, source);
        auto* ss = qobject_cast<QStartStop*>(holder.findFilter("startstop"));
        ss->setFilterOn(true);
        ss->setStartStop(25, 74);
        ASSERT_TRUE(source->inOutPointsEnabled());
        // Any later change of the chain stores it with the trimming in it.
        holder.onActivateFilter("flipper");
        ASSERT_EQ(source->filters().findFilter("startstop").get("_on").asInt(), 1);
        if (unknown) {
            FiltersState chain = source->filters();
            chain.addCustomFilter(AnyDict{{"name", Any("no-such-filter")}, {"_on", Any(1)}, {"_position", Any(1)}});
            source->setFilters(chain);
        }
        const std::string out =
            kxfix::path(std::string(unknown ? "trim_unknown." : "trim_only.") + project()->target()->extension().asString());
        fs::remove(out);
        ASSERT_EQ(project()->target()->setFilename(Any(out)), 0);

        KxTranscoder transcoder;
        transcoder.setEncoder(project()->target()->encodePipe());
        ASSERT_EQ(project()->target()->makeTranscoderLinks(&transcoder), 0) << transcoder.errorDesc();
        const size_t before = kx_log()->size();
        ASSERT_EQ(transcoder.transcode(true), 0) << transcoder.errorDesc();
        transcoder.unlink();
        std::vector<std::string> missing;
        for (const KxLogEntry& e : kx_log()->readFrom(before))
            if (e.text.find("non existent filter") != std::string::npos)
                missing.push_back(e.text);
        if (unknown)
            EXPECT_EQ(missing, std::vector<std::string>{"Can not restore filter no-such-filter, non existent filter"});
        else
            EXPECT_TRUE(missing.empty()) << missing.front();
        EXPECT_EQ(rateAndFrames(out), "25/1\n50\n");
    }
}
