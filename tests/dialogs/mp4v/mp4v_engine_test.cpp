// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "mpeg4venc" inside the host's application: the profile, B-VOPs, key interval and rate
// chosen in the window, and the picture and interlace the output page sets, are what the
// stream carries; the engine's blocks are the encoder library's rows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
             EXPECT_EQ(s.rc_mode, 0);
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
