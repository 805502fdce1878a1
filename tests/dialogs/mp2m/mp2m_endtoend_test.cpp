// End to end: the built plug-in, loaded by file name as the host loads it, edits the
// engine's "mptsmux" of an encode pipe, and a transcode through that multiplexer
// writes the transport stream at the rate chosen in the dialog.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include <QDialog>
#include <QPushButton>
#include <QSpinBox>

#include "kx_dialog_plugin_loader.h"
#include "kx_dialog_test_helpers.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxprompt.h"
#include "mp2m_test_helpers.h"

using namespace mp2mtest;

// Sets a mux rate through the plug-in's dialog before the pipe is opened, then writes 100
// generated frames at that setting. The rate is checked twice: first in the multiplexer's own
// settings block, then as file size over probed duration. The library handle stays open until the
// end, because the dialog object created from it has to be gone before dlclose.
TEST(Mp2mEndToEnd, DialogRateIsTheTransportStreamsRate)
{
    kxfix::loadPlugins();
    void* lib = nullptr;
    KxCodecSupportedFn supported = nullptr;
    KxCreateDlgFn create = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmp2m_dlg.so", lib,
                                            supported, create));
    ASSERT_TRUE(supported && create);

    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->setMuxer("mptsmux"), 0) << pipe->errorDesc();
    ASSERT_EQ(supported(pipe->muxer()->name()), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0) << pipe->errorDesc();
    pipe->videoEncoder(0)->setParam("width", 352);
    pipe->videoEncoder(0)->setParam("height", 288);
    pipe->videoEncoder(0)->setParam("framerate", KxFramerate(25, 1));

    {
        // The user's part: "Mux Rate" 6000 kbit/s, then OK.
        QString form;
        // The handler runs inside edit() and holds a reference to form, so the previous handler is
        // put back before form leaves scope.
        const KxPrompt::Handler previous = KxPrompt::setHandler([&form](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                form = r.dialog->objectName();
                kxdlgtest::control<QSpinBox>(r.dialog, "rateSpin")->setValue(6000);
                kxdlgtest::control<QPushButton>(r.dialog, "buttonOk")->click();
                a.result = r.dialog->result();
            }
            return a;
        });
        std::unique_ptr<SettingsDlg> entry(create(nullptr));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->edit(pipe->muxer(), nullptr), 0);
        KxPrompt::setHandler(previous);
        EXPECT_EQ(form, "IMPEG2MuxerDlg");
    }
    // The dialog counts in kbit/s and the settings block in bit/s, so 6000 becomes 6000 * 1000 =
    // 6000000.
    EXPECT_EQ(blockOf<mp2muxer_set_struct>(pipe->muxer()->getParam("settings")).user_mux_rate_bps, 6000000);

    const std::string out = kxfix::path("rate.ts");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    for (int n = 0; n < 100; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, 352, 288), 0);
        // Plane 0 gets a brightness ramp that shifts by 2 per frame, so the pictures differ: frame
        // 3, row 10 is 16 + 6 + 10 = 32. The other planes stay at neutral 128. Rows are filled one
        // by one because a stride may exceed the width.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < f.height(p); ++y)
                std::memset(f.plane(p) + y * f.stride(p), p ? 128 : (16 + n * 2 + y) & 0xFF, size_t(f.width(p)));
        // Frame n is shown at n/25 s, so the last one starts at 99/25 = 3.96 s and the clip lasts
        // about 4 s.
        f.pts = MediaTime(int64_t(n), int64_t(25));
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
    pipe.reset();

    const double seconds = kxfix::probeDouble(out, "", "format=duration");
    // This stops a short or unreadable output before its duration is used as a divisor.
    ASSERT_GT(seconds, 3.5);
    const double bits = double(std::filesystem::file_size(out)) * 8;
    // The 3% tolerance accepts 5.82 to 6.18 Mbit/s; 4 s at the nominal rate is about 3,000,000
    // bytes.
    EXPECT_NEAR(bits / seconds, 6e6, 6e6 * 0.03) << "duration " << seconds;
    dlclose(lib);
}
