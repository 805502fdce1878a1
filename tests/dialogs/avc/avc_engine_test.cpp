// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "h264venc" inside the host's application: the profile and level chosen in the window
// are what libx264 writes.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "avcpresets.h"
#include "kx_dialog_plugin_loader.h"
#include "kx_dialog_test_helpers.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxprompt.h"

namespace {

// The engine codec seen through a counter of its "settings" writes.
class CountingCodec : public KxCodec {
public:
    explicit CountingCodec(KxCodec* inner) : m_inner(inner) {}
    using KxCodec::getParam;
    void getParam(const char* name, Any& v) override { m_inner->getParam(name, v); }
    int setParam(const char* name, const Any& v) override
    {
        settingsWrites += std::strcmp(name, "settings") == 0;
        return m_inner->setParam(name, v);
    }
    const char* name() const override { return m_inner->name(); }
    int settingsWrites = 0;

private:
    KxCodec* m_inner;
};

using kxdlgtest::chooseText;

// One second of moving pictures through the pipe's video encoder into `out`.
void encodeOneSecond(KxEncodePipe& pipe, const std::string& out, int width, int height)
{
    ASSERT_EQ(pipe.open(Any(out)), 0) << pipe.errorDesc();
    for (int n = 0; n < 25; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, width, height), 0);
        for (int p = 0; p < 3; ++p) {
            uint8_t* d = f.plane(p);
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    d[y * f.stride(p) + x] = uint8_t(p ? 128 + ((x - n) & 15) : ((x + 4 * n) ^ y) & 0xff);
        }
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
    }
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

// The places of the key packets of a file's first video stream, in coding order, and the
// number of packets.
std::vector<int> keyPackets(const std::string& file, int& packets)
{
    std::string flags;
    EXPECT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of",
                          "csv=p=0", file},
                         &flags),
              0);
    std::vector<int> keys;
    packets = 0;
    for (size_t at = 0; at < flags.size(); ++packets) {
        if (flags[at] == 'K')
            keys.push_back(packets);
        const size_t nl = flags.find('\n', at);
        at = nl == std::string::npos ? flags.size() : nl + 1;
    }
    return keys;
}

} // namespace

TEST(AvcEngine, ProfileAndLevelChosenInTheWindowReachTheStream)
{
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxavc_dlg.so", handle,
                                            supported, createDlg));
    ASSERT_NE(createDlg, nullptr);

    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("mp4mux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "h264venc"), 0) << pipe->errorDesc();
    KxCodec* engine = pipe->videoEncoder(0);
    ASSERT_NE(engine, nullptr);

    // The DVD preset, set to High 4.0 so that the choice changes something.
    h264_v_settings dvd;
    kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
    dvd.profile_id = 3;
    dvd.level_id = 40;
    ASSERT_EQ(engine->setParam("settings", Any::block(&dvd, sizeof dvd)), 0);

    KxPrompt::Script script;
    std::vector<QString> windows;
    script.setFallback([&windows](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return a;
        windows.push_back(r.dialog->windowTitle());
        QDialog* d = r.dialog;
        QTimer::singleShot(0, d, [d] {
            chooseText(d, "profileList", "Main");
            chooseText(d, "levelList", "3.0");
            d->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
            if (d->isVisible())
                d->reject();
        });
        a.result = d->exec();
        return a;
    });

    CountingCodec codec(engine);
    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->edit(&codec, nullptr), 0);
    ASSERT_EQ(windows, std::vector<QString>{"Corvanta AVC Video Encoder Dialog"});
    EXPECT_EQ(codec.settingsWrites, 1);
    const Any block = engine->getParam("settings");
    ASSERT_EQ(block.size(), int(sizeof(h264_v_settings)));
    h264_v_settings after;
    std::memcpy(&after, block.data(), sizeof after);
    EXPECT_EQ(after.profile_id, 1);
    EXPECT_EQ(after.level_id, 30);
    EXPECT_EQ(after.def_horizontal_size, 720);

    // One second of pictures through libx264.
    const std::string out = kxfix::path("avc_dialog_main30.mp4");
    ASSERT_NO_FATAL_FAILURE(encodeOneSecond(*pipe, out, after.def_horizontal_size, after.def_vertical_size));
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "h264");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=profile"), "Main");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=level"), "30");
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=width"), "720");
}

// The IDR interval chosen in the window is the longest distance between the key frames of
// the stream.
TEST(AvcEngine, IdrIntervalChosenInTheWindowReachesTheStream)
{
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxavc_dlg.so", handle,
                                            supported, createDlg));
    kxfix::loadPlugins();
    const struct {
        const char* name;
        int interval;
        int keyFrames; // at least, of the 25 pictures written
    } cases[] = {
        {"every 5th", 5, 5},
        {"every 12th", 12, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        ASSERT_TRUE(pipe);
        ASSERT_EQ(pipe->setMuxer("mp4mux"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "h264venc"), 0) << pipe->errorDesc();
        KxCodec* engine = pipe->videoEncoder(0);
        ASSERT_NE(engine, nullptr);
        h264_v_settings dvd;
        kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
        ASSERT_EQ(engine->setParam("settings", Any::block(&dvd, sizeof dvd)), 0);

        KxPrompt::Script script;
        script.setFallback([&c](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
                return a;
            QDialog* d = r.dialog;
            QTimer::singleShot(0, d, [d, &c] {
                auto* spin = d->findChild<QSpinBox*>(QStringLiteral("iFrameIntervalSpin"));
                ASSERT_NE(spin, nullptr);
                ASSERT_TRUE(spin->isEnabled());
                spin->setValue(c.interval);
                d->findChild<QPushButton*>(QStringLiteral("buttonOk"))->click();
                if (d->isVisible())
                    d->reject();
            });
            a.result = d->exec();
            return a;
        });
        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        h264_v_settings after;
        const Any block = engine->getParam("settings");
        ASSERT_EQ(block.size(), int(sizeof after));
        std::memcpy(&after, block.data(), sizeof after);
        EXPECT_EQ(after.idr_interval, c.interval);

        const std::string out = kxfix::path(std::string("avc_idr_") + std::to_string(c.interval) + ".mp4");
        ASSERT_NO_FATAL_FAILURE(encodeOneSecond(*pipe, out, after.def_horizontal_size, after.def_vertical_size));
        int packets = 0;
        std::vector<int> keys = keyPackets(out, packets);
        EXPECT_EQ(packets, 25);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.front(), 0);
        EXPECT_GE(int(keys.size()), c.keyFrames);
        keys.push_back(packets);
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_LE(keys[i] - keys[i - 1], c.interval);
    }
}
