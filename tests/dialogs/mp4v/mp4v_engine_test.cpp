// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpeg4venc" inside the host's application: the profile, B-VOPs, key interval and rate
// chosen in the window, its switches (deinterlacing, the level's rate limit, adaptive B-VOPs,
// scene-change detection, adaptive quantisation, the quick motion search), its scan order
// and sub-pixel mode, and the picture and interlace the output page sets, are what the
// stream carries; the engine's blocks are the encoder library's rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "kx_dialog_plugin_loader.h"
#include "kx_media_fixtures.h"
#include "kx_video_field_checks.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "mp4v_test_helpers.h"

using namespace mp4vtest;

namespace {

void choose(QWidget* dialog, const char* combo, const char* text)
{
    auto* c = dialog->findChild<QComboBox*>(QString::fromLatin1(combo));
    ASSERT_NE(c, nullptr) << combo;
    const int i = c->findText(QString::fromLatin1(text));
    ASSERT_GE(i, 0) << text;
    c->setCurrentIndex(i);
    emit c->textActivated(c->itemText(i));
}

void setSpin(QWidget* dialog, const char* name, int value)
{
    auto* s = dialog->findChild<QSpinBox*>(QString::fromLatin1(name));
    ASSERT_NE(s, nullptr) << name;
    s->setValue(value);
}

// The field orders the decoded pictures of a file's first video stream carry, each once
// in order of appearance: "T" top field first, "B" bottom field first, "P" progressive.
std::string pictureFieldOrders(const std::string& file)
{
    std::string frames;
    EXPECT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=interlaced_frame,top_field_first", "-of", "csv=p=0", file},
                         &frames),
              0);
    std::string orders;
    for (size_t at = 0; at < frames.size();) {
        const size_t nl = frames.find('\n', at);
        const std::string line = frames.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? frames.size() : nl + 1;
        if (line.empty())
            continue;
        const char o = line.rfind("0,", 0) == 0 ? 'P' : line == "1,1" ? 'T'
                                                                      : 'B';
        if (orders.find(o) == std::string::npos)
            orders += o;
    }
    return orders;
}

class Mp4vEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmp4v_dlg.so", handle,
                                                supported, createDlg));
        kxfix::loadPlugins();
    }
    inline static void* handle = nullptr;
    inline static KxCodecSupportedFn supported = nullptr;
    inline static KxCreateDlgFn createDlg = nullptr;
};

} // namespace

TEST_F(Mp4vEngineTest, TheEnginesBlocksAreTheLibrarysRows)
{
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("mpeg4venc"));
    ASSERT_TRUE(codec);
    EXPECT_EQ(kxdlgtest::bytesOf(blockOf(codec->getParam("settings"))), kxdlgtest::bytesOf(presetBlock(100, 1)));
}

TEST_F(Mp4vEngineTest, ProfileAndBFramesChosenInTheWindowReachTheStream)
{
    const struct {
        const char* name;
        const char* profile;
        int bFrames;
        const char* probedProfile;
        bool bFramesInStream;
    } cases[] = {
        {"advanced simple", "Advanced Simple", 2, "Advanced Simple Profile", true},
        {"simple", "Simple", 0, "Simple Profile", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from the CIF preset (level 3 of Advanced Simple), a small picture; level 5
        // takes its bit rate in either profile.
        const m4_v_settings cif = presetBlock(11, 1);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "mpeg4venc", Any::block(&cif, sizeof cif)));

        KxPrompt::Script script;
        std::vector<QString> windows;
        kxvideofields::answerWithOk(
            script, [&c](QDialog* d) {
                choose(d, "profileList", c.profile);
                choose(d, "levelList", "Level 5");
                setSpin(d, "bFrameCountSpin", c.bFrames);
            },
            &windows);
        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        ASSERT_EQ(windows, std::vector<QString>{"Corvanta MPEG-4 part 2/H263 Video Encoder Dialog"});
        const m4_v_settings after = blockOf(engine->getParam("settings"));
        EXPECT_EQ(after.profile_id, std::strcmp(c.profile, "Simple") == 0 ? 0 : 1);
        EXPECT_EQ(after.bvop_count, c.bFrames);
        EXPECT_EQ(after.level_id, 5);
        EXPECT_EQ(after.width, 352);

        const std::string out = kxfix::path(std::string("mp4v_dialog_") + (c.bFrames ? "asp" : "sp") + ".mp4");
        ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, after.width, after.height, 25));
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg4");
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=profile"), c.probedProfile);
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=has_b_frames") != "0", c.bFramesInStream);
    }
}

// The I-VOP interval chosen in the window is the longest distance between the key frames
// of the stream.
TEST_F(Mp4vEngineTest, KeyIntervalChosenInTheWindowReachesTheStream)
{
    const struct {
        const char* name;
        int keyInterval;
        int keyFrames; // of the 25 pictures written
    } cases[] = {
        {"every 5th", 5, 5},
        {"every 12th", 12, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const m4_v_settings cif = presetBlock(11, 1);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "mpeg4venc", Any::block(&cif, sizeof cif)));

        KxPrompt::Script script;
        kxvideofields::answerWithOk(script, [&c](QDialog* d) {
            setSpin(d, "iFrameCountSpin", c.keyInterval);
        });
        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        const m4_v_settings after = blockOf(engine->getParam("settings"));
        EXPECT_EQ(after.max_key_interval, c.keyInterval);

        const std::string out = kxfix::path(std::string("mp4v_gop_") + std::to_string(c.keyInterval) + ".mp4");
        ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, after.width, after.height, 25));
        std::string flags;
        ASSERT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of",
                              "csv=p=0", out},
                             &flags),
                  0);
        // The key packets' places in coding order: none further apart than the interval
        // (the encoder may start an I-VOP early, before a group of B-VOPs), and as many as it
        // takes.
        std::vector<int> keys;
        int packets = 0;
        for (size_t at = 0; at < flags.size(); ++packets) {
            if (flags[at] == 'K')
                keys.push_back(packets);
            const size_t nl = flags.find('\n', at);
            at = nl == std::string::npos ? flags.size() : nl + 1;
        }
        EXPECT_EQ(packets, 25);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.front(), 0);
        EXPECT_GE(int(keys.size()), c.keyFrames) << flags;
        keys.push_back(packets);
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_LE(keys[i] - keys[i - 1], c.keyInterval) << flags;
    }
}

// The picture the output page sets (size, shape and rate: the window shows them without
// letting them change), and the rate control and interlace chosen in the window, as the
// stream carries them.
TEST_F(Mp4vEngineTest, PictureRateAndInterlaceReachTheStream)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Any>> params; // as the output page sets them
        std::function<void(QDialog*)> choose;            // in the window
        std::function<void(const std::string& file, const kxvideofields::Mpeg4Vol& vol, const m4_v_settings& s)> expect;
        int seconds = 1;
    };
    const Case cases[] = {
        {"picture size", {{"width", Any(320)}, {"height", Any(240)}}, [](QDialog* d) {
             auto* w = d->findChild<QSpinBox*>(QStringLiteral("widthSpin"));
             ASSERT_NE(w, nullptr);
             EXPECT_EQ(w->value(), 320);
             EXPECT_FALSE(w->isEnabled()); }, [](const std::string& file, const kxvideofields::Mpeg4Vol& vol, const m4_v_settings&) {
             EXPECT_EQ(vol.width, 320);
             EXPECT_EQ(vol.height, 240);
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=width"), "320"); }},
        {"16:9 picture shape", {{"frameAspect", Any(16.0 / 9.0)}}, [](QDialog* d) {
             auto* x = d->findChild<QSpinBox*>(QStringLiteral("pixelXSpin"));
             ASSERT_NE(x, nullptr);
             EXPECT_FALSE(x->isEnabled()); }, [](const std::string& file, const kxvideofields::Mpeg4Vol& vol, const m4_v_settings&) {
             // 16:11 is the table's 16:11 (625-line 16:9) shape or written as its own.
             EXPECT_TRUE(vol.aspectInfo == 4 || (vol.aspectInfo == 15 && vol.parWidth * 11 == vol.parHeight * 16))
                 << vol.aspectInfo << " " << vol.parWidth << ":" << vol.parHeight;
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=display_aspect_ratio"), "16:9"); }},
        {"frame rate 29.97", {{"framerate", Any(KxFramerate(30000, 1001))}}, [](QDialog* d) {
             auto* rate = d->findChild<QComboBox*>(QStringLiteral("framerateList"));
             ASSERT_NE(rate, nullptr);
             EXPECT_EQ(rate->currentText(), "29.97");
             EXPECT_FALSE(rate->isEnabled()); }, [](const std::string& file, const kxvideofields::Mpeg4Vol&, const m4_v_settings&) { EXPECT_EQ(kxfix::probe(file, "v:0", "stream=r_frame_rate"), "30000/1001"); }},
        {"constant rate", {}, [](QDialog* d) {
             // Level 5 takes the rate.
             choose(d, "levelList", "Level 5");
             choose(d, "brModeList", "Constant Bitrate");
             setSpin(d, "targetRateSpin", 1200000); }, [](const std::string& file, const kxvideofields::Mpeg4Vol&, const m4_v_settings& s) {
             EXPECT_EQ(s.rc_mode, MP4V_RATE_CONSTANT);
             EXPECT_EQ(s.target_bitrate, 1200000);
             // Within 15 % of the rate over the two seconds.
             EXPECT_NEAR(kxvideofields::measuredRate(file, 2.0), 1200000.0, 180000.0); }, 2},
        // The dialog shows the picture structure without letting it change, and its OK
        // stores a progressive one; an interlaced output is the output page's choice.
        {"progressive", {}, [](QDialog* d) {
             auto* structure = d->findChild<QComboBox*>(QStringLiteral("interlaceList"));
             ASSERT_NE(structure, nullptr);
             EXPECT_FALSE(structure->isEnabled()); }, [](const std::string&, const kxvideofields::Mpeg4Vol& vol, const m4_v_settings&) { EXPECT_EQ(vol.interlaced, 0); }},
        {"interlaced on the output page, top field first", {{"interlaced", Any(int(KxFramerate::TopFirst))}}, nullptr, [](const std::string& file, const kxvideofields::Mpeg4Vol& vol, const m4_v_settings&) {
             EXPECT_EQ(vol.interlaced, 1);
             EXPECT_EQ(pictureFieldOrders(file), "T") << "every picture top field first";
         }},
        {"interlaced on the output page, bottom field first", {{"interlaced", Any(int(KxFramerate::BottomFirst))}}, nullptr, [](const std::string& file, const kxvideofields::Mpeg4Vol& vol, const m4_v_settings&) {
             EXPECT_EQ(vol.interlaced, 1);
             EXPECT_EQ(pictureFieldOrders(file), "B") << "every picture bottom field first";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const m4_v_settings cif = presetBlock(11, 1);
        std::vector<std::pair<const char*, Any>> params = {{"width", Any(352)}, {"height", Any(288)}};
        params.insert(params.end(), c.params.begin(), c.params.end());
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            kxvideofields::makeVideoPipe(pipe, engine, "mpeg4venc", Any::block(&cif, sizeof cif), params));

        KxPrompt::Script script;
        kxvideofields::answerWithOk(script, [&c](QDialog* d) {
            c.choose(d);
        });
        if (c.choose) {
            std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->edit(engine, nullptr), 0);
        }
        const m4_v_settings after = blockOf(engine->getParam("settings"));

        const std::string out = kxfix::path(std::string("mp4v_field_") + std::to_string(&c - cases) + ".mp4");
        const int pictures = c.seconds * int(std::lround(after.frame_rate > 0 ? after.frame_rate : 25.0));
        ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, after.width, after.height, pictures));
        const kxvideofields::Mpeg4Vol vol = kxvideofields::readMpeg4Vol(kxvideofields::mpeg4Elementary(out));
        ASSERT_TRUE(vol.found);
        c.expect(out, vol, after);
    }
}

// Header flags chosen in the window, each run off and on over the same source and read
// from the video object layer and its first VOP: the scan order changes no picture
// structure (a progressive layer stays progressive, its pictures too; an interlaced one
// carries the scan in its VOPs), and the sub-pixel mode is the layer's quarter_sample.
TEST_F(Mp4vEngineTest, ScanOrderAndSubPixelModeReachTheLayerHeader)
{
    using Vol = kxvideofields::Mpeg4Vol;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Any>> params; // then set as the output page does
        std::function<void(QDialog*, bool on)> choose;
        std::function<void(const std::string& file, const Vol& vol, bool on)> expect;
    };
    auto alternateScan = [](QDialog* d, bool on) {
        auto* check = d->findChild<QCheckBox*>(QStringLiteral("alternateScanCheck"));
        ASSERT_NE(check, nullptr);
        // The window cannot tell the output's scan (OK stores a progressive picture
        // structure; the output's own settings make it interlaced): the switch stays open
        // and says where it applies.
        EXPECT_TRUE(check->isEnabled());
        EXPECT_EQ(check->toolTip().toStdString(),
                  "For interlaced output only: MPEG-4 carries the scan order in the pictures of an interlaced "
                  "layer, so a progressive output keeps the zigzag scan.");
        check->setChecked(!on);
        check->setChecked(on);
    };
    const Case cases[] = {
        {"alternative scan, progressive output", {}, alternateScan, [](const std::string& file, const Vol& vol, bool) {
             EXPECT_EQ(vol.interlaced, 0);
             EXPECT_EQ(pictureFieldOrders(file), "P"); }},
        {"alternative scan, interlaced output", {{"interlaced", Any(int(KxFramerate::TopFirst))}}, alternateScan, [](const std::string& file, const Vol& vol, bool on) {
             EXPECT_EQ(vol.interlaced, 1);
             EXPECT_EQ(vol.topFieldFirst, 1);
             EXPECT_EQ(vol.alternateScan, on ? 1 : 0);
             EXPECT_EQ(pictureFieldOrders(file), "T"); }},
        {"quarter-pixel against half-pixel motion", {}, [](QDialog* d, bool on) { choose(d, "subPelModeList", on ? "Quarter-pixel" : "Half-pixel"); }, [](const std::string&, const Vol& vol, bool on) {
             EXPECT_EQ(vol.interlaced, 0);
             EXPECT_EQ(vol.quarterSample, on ? 1 : 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on ? "on" : "off");
            // The CIF preset: Advanced Simple level 3.
            const m4_v_settings cif = presetBlock(11, 1);
            std::unique_ptr<KxEncodePipe> pipe;
            KxCodec* engine = nullptr;
            ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "mpeg4venc", Any::block(&cif, sizeof cif),
                                                                 {{"width", Any(352)}, {"height", Any(288)}}));
            KxPrompt::Script script;
            kxvideofields::answerWithOk(script, [&c, on](QDialog* d) {
                c.choose(d, on);
            });
            std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->edit(engine, nullptr), 0);
            for (const auto& [name, value] : c.params)
                ASSERT_EQ(engine->setParam(name, value), 0) << name;
            const m4_v_settings after = blockOf(engine->getParam("settings"));

            const std::string out =
                kxfix::path("mp4v_header_" + std::to_string(&c - cases) + (on ? "_on" : "_off") + ".mp4");
            ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, after.width, after.height, 5));
            const Vol vol = kxvideofields::readMpeg4Vol(kxvideofields::mpeg4Elementary(out));
            ASSERT_TRUE(vol.found);
            c.expect(out, vol, on);
        }
    }
}

namespace mp4vreach {

using kxvideofields::Source;

// A byte that looks random, fixed for a place and a picture.
uint8_t noiseAt(int x, int y, int n)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(n + 1) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return uint8_t(h);
}

// The pattern of the other cases, moving 4 pixels a picture.
uint8_t movingAt(int p, int x, int y, int n)
{
    return uint8_t(p ? 128 + ((x - n) & 15) : ((x + 4 * n) ^ y) & 0xff);
}

// A CIF clip that ffmpeg makes from a lavfi source description, picture by picture.
Source lavfiClip(const std::string& description, int pictures)
{
    const std::string file =
        kxfix::path("mp4v_clip_" + std::to_string(std::hash<std::string>()(description)) + ".yuv");
    EXPECT_EQ(kxfix::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", description, "-frames:v",
                          std::to_string(pictures), "-s", "352x288", "-pix_fmt", "yuv420p", "-f", "rawvideo", file}),
              0);
    auto bytes = std::make_shared<const std::string>(kxfix::contents(file));
    return [bytes](int p, int x, int y, int n) {
        constexpr size_t kLuma = 352 * 288, kChroma = kLuma / 4;
        const size_t at = size_t(n) * (kLuma + 2 * kChroma) + (p ? kLuma + (p - 1) * kChroma + size_t(y) * 176 + x
                                                                 : size_t(y) * 352 + x);
        return at < bytes->size() ? uint8_t((*bytes)[at]) : uint8_t(0);
    };
}

// How many of the decoded pictures are of that coding type ('I', 'P', 'B').
double picturesOfType(const std::string& file, char type)
{
    std::string types;
    EXPECT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pict_type", "-of",
                          "csv=p=0", file},
                         &types),
              0);
    return double(std::count(types.begin(), types.end(), type));
}

// How many decoded pictures have macroblocks of different quantisers (the decoder's debug
// account of each picture: "New frame", then a row of two-digit quantisers per macroblock
// row).
double picturesWithMixedQuantisers(const std::string& file)
{
    std::string log;
    EXPECT_EQ(kxfix::run({"sh", "-c",
                          "ffmpeg -nostdin -nostats -v debug -threads 1 -debug qp -i '" + file + "' -f null - 2>&1"},
                         &log),
              0);
    int mixed = 0;
    std::set<int> quantisers;
    auto endPicture = [&] {
        if (quantisers.size() > 1)
            ++mixed;
        quantisers.clear();
    };
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("New frame, type:") != std::string::npos) {
            endPicture();
            continue;
        }
        const size_t prefix = line.find("] ");
        if (line.rfind("[mpeg4", 0) != 0 || prefix == std::string::npos)
            continue;
        const std::string row = line.substr(prefix + 2);
        if (row.empty() || row.size() % 2 || row.find_first_not_of(" 0123456789") != std::string::npos)
            continue;
        for (size_t at = 0; at < row.size(); at += 2)
            quantisers.insert(std::atoi(row.substr(at, 2).c_str()));
    }
    endPicture();
    return mixed;
}

// The comb the two fields of the decoded pictures leave: the mean difference between
// each even line of luma and the odd line below it.
double fieldComb(const std::string& file, int width, int height)
{
    const std::string gray = file + ".gray";
    EXPECT_EQ(kxfix::run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-f", "rawvideo", "-pix_fmt", "gray",
                          gray}),
              0);
    const std::string pixels = kxfix::contents(gray);
    const size_t pictureBytes = size_t(width) * size_t(height);
    double sum = 0;
    size_t count = 0;
    for (size_t at = 0; at + pictureBytes <= pixels.size(); at += pictureBytes)
        for (int y = 0; y + 1 < height; y += 2)
            for (int x = 0; x < width; ++x) {
                sum += std::abs(int(uint8_t(pixels[at + size_t(y) * width + x])) -
                                int(uint8_t(pixels[at + size_t(y + 1) * width + x])));
                ++count;
            }
    return count ? sum / double(count) : 0.0;
}

} // namespace mp4vreach

// Each switch of the window that the engine's encoder follows, set off and then on over
// the engine's "mpeg4venc" and coded from a source that shows it: the stream read from
// outside differs in the way the switch says.
TEST_F(Mp4vEngineTest, SwitchesChosenInTheWindowReachTheStream)
{
    using namespace mp4vreach;
    constexpr int kWidth = 352, kHeight = 288;
    struct Case {
        const char* name;
        const char* check;                               // the switch's check box
        std::function<void(QDialog*)> setUp;             // the window's other choices
        std::vector<std::pair<const char*, Any>> params; // then set as the output page does
        Source source;
        int pictures;
        std::function<double(const std::string& file)> measure;
        bool onGivesMore; // the measure with the switch on is larger than off, else smaller
        double factor;    // the larger at least this many times the smaller
    };
    const Case cases[] = {
        // Pictures with nothing in common: B-VOPs do not pay, the adaptive count drops them.
        {"Adaptive B VOP: B-VOPs of a source without motion to predict", "adaptiveBCheck", [](QDialog* d) { setSpin(d, "bFrameCountSpin", 3); }, {}, [](int p, int x, int y, int n) { return p ? uint8_t(128) : noiseAt(x, y, n); }, 25, [](const std::string& f) { return picturesOfType(f, 'B'); }, false, 2.0},
        // A cut after a second, in the middle of a long group: detected, it starts an I-VOP of its own.
        {"Scene Change Detect: I-VOPs of a source with a cut", "sceneChangeCheck", [](QDialog* d) {
             setSpin(d, "iFrameCountSpin", 250);
             setSpin(d, "bFrameCountSpin", 0); }, {}, lavfiClip("testsrc2=s=352x288:r=25:d=1[a];mandelbrot=s=352x288:r=25,trim=duration=1[b];"
                                                                                                                     "[a][b]concat=n=2:v=1",
                                                                                                                     50),
         50,
         [](const std::string& f) { return picturesOfType(f, 'I'); },
         true,
         1.5},
        // Flat areas beside busy and moving ones: the macroblocks' quantisers follow them.
        {"Adaptive Quantization: pictures with macroblocks of mixed quantisers", "adaptiveQuantCheck", nullptr, {}, lavfiClip("testsrc2=s=352x288:r=25", 25), 25, picturesWithMixedQuantisers, true, 2.0},
        // Turning colour bars: at one quantiser the quick search finds poorer vectors and
        // spends more bits.
        {"Speed Optimization: bytes of a turning picture at one quantiser", "speedCheck", [](QDialog* d) { choose(d, "brModeList", "Constant Quantizer"); }, {}, lavfiClip("smptehdbars=s=352x288:r=25,rotate=a=t", 25), 25, [](const std::string& f) { return kxvideofields::measuredRate(f, 1.0); }, true, 1.04},
        // The output page asks more than level 3 of Advanced Simple allows (768 kbit/s).
        {"Limit Bitrate: the rate of a constant-rate output above its level's", "limitBitrateCheck", nullptr, {{"bitrate", Any(KxBitrate(KxBitrate::Constant, 0, 0, 1600000, 1600000))}}, movingAt, 50, [](const std::string& f) { return kxvideofields::measuredRate(f, 2.0); }, true, 1.5},
        // Fields of two moments in one picture: deinterlaced, the decoded lines agree.
        {"Deinterlace: the comb of an interlaced source", "deinterlaceCheck", nullptr, {}, [](int p, int x, int y, int n) {
             if (p)
                 return uint8_t(128);
             return uint8_t((((x + (y & 1) * 6 + 4 * n) / 4) & 1) ? 200 : 50); }, 25, [](const std::string& f) { return fieldComb(f, kWidth, kHeight); }, false, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double measured[2] = {0, 0};
        for (const bool on : {false, true}) {
            SCOPED_TRACE(on ? "on" : "off");
            // The CIF preset: Advanced Simple level 3, variable rate at 768 kbit/s.
            const m4_v_settings cif = presetBlock(11, 1);
            std::unique_ptr<KxEncodePipe> pipe;
            KxCodec* engine = nullptr;
            ASSERT_NO_FATAL_FAILURE(
                kxvideofields::makeVideoPipe(pipe, engine, "mpeg4venc", Any::block(&cif, sizeof cif)));
            KxPrompt::Script script;
            kxvideofields::answerWithOk(script, [&c, on](QDialog* d) {
                if (c.setUp)
                    c.setUp(d);
                auto* check = d->findChild<QCheckBox*>(QString::fromLatin1(c.check));
                ASSERT_NE(check, nullptr);
                EXPECT_TRUE(check->isEnabled());
                check->setChecked(!on);
                check->setChecked(on);
            });
            std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
            ASSERT_TRUE(entry);
            EXPECT_EQ(entry->edit(engine, nullptr), 0);
            for (const auto& [name, value] : c.params)
                ASSERT_EQ(engine->setParam(name, value), 0) << name;

            const std::string out =
                kxfix::path("mp4v_switch_" + std::to_string(&c - cases) + (on ? "_on" : "_off") + ".mp4");
            ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, kWidth, kHeight, c.pictures, c.source));
            measured[on] = c.measure(out);
        }
        const double larger = measured[c.onGivesMore ? 1 : 0], smaller = measured[c.onGivesMore ? 0 : 1];
        EXPECT_GT(larger, smaller) << "off " << measured[0] << ", on " << measured[1];
        EXPECT_GE(larger, smaller * c.factor) << "off " << measured[0] << ", on " << measured[1];
    }
}
