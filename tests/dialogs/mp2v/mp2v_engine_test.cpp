// The engine's "mpegvenc" blocks against the shared defaults table and the built-in
// check, and the dialog editing a real engine codec.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "bitratepage.h"
#include "containerpages.h"
#include "kx_media_fixtures.h"
#include "kxdlg/dlgmessages.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "mp2vcheck.h"
#include "mp2vdefaults.h"
#include "mp2vplugin.h"
#include "mpeg2videoencoderdlg.h"
#include "ui_bitratepage.h"

namespace {

// The plugins are loaded before the registry is asked, so a test can start here with no setup of
// its own. The caller owns the codec that comes back.
std::unique_ptr<KxCodec> mpegvenc()
{
    kxfix::loadPlugins();
    return std::unique_ptr<KxCodec>(kx_registry()->newCodec("mpegvenc"));
}

// Copies the block out by value, so one taken before an edit can still be compared after it.
mpeg_v_settings blockOf(KxCodec* c)
{
    const Any v = c->getParam("settings");
    mpeg_v_settings s;
    std::memset(&s, 0, sizeof s);
    // A block of another size fails the test and comes back all zero, because the copy below is
    // skipped rather than reading past the end of the data. EXPECT is used since gtest's ASSERT
    // cannot return from a non-void function.
    EXPECT_EQ(v.size(), int(sizeof s));
    if (v.size() == int(sizeof s))
        std::memcpy(&s, v.data(), sizeof s);
    return s;
}

// Runs edit() with `drive` acting on the shown dialog; gives edit's result.
int editWith(KxCodec* codec, std::function<void(MPEG2VideoEncoderDlg*)> drive)
{
    KxPrompt::Script script;
    script.setFallback([&drive](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        // Any other prompt gets the default answer and never reaches `drive`.
        if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
            return a;
        auto* d = qobject_cast<MPEG2VideoEncoderDlg*>(r.dialog);
        // Queued before exec() blocks: the dialog's own event loop fires the timer, so `drive`
        // runs while the dialog is open. The references stay valid because edit() returns before
        // editWith does.
        QTimer::singleShot(0, r.dialog, [d, &drive] {
            drive(d);
            // If `drive` leaves the dialog open, exec() would never return and the test would
            // hang.
            if (d->isVisible())
                d->reject();
        });
        a.result = r.dialog->exec();
        return a;
    });
    MP2VSettings entry;
    return entry.edit(codec, nullptr);
}

} // namespace

TEST(Mp2vEngine, EveryDefaultBlockIsTheTablesAndPassesTheCheck)
{
    auto codec = mpegvenc();
    ASSERT_TRUE(codec);
    const AnyVector types = codec->getParam("allowedTypes").asVector();
    ASSERT_GE(types.size(), 20);
    for (int pal : {0, 1}) {
        for (const Any& t : types) {
            // A fresh codec for each pair keeps one type's settings out of the next; with 20 types
            // that makes 40 blocks. The outer codec only supplies the list of types.
            const int type = t.asDict()["type"].asInt();
            auto c = mpegvenc();
            ASSERT_EQ(c->setParam("pal", Any(pal)), 0);
            ASSERT_EQ(c->setParam("type", Any(type)), 0);
            const mpeg_v_settings engine = blockOf(c.get());
            // Left uninitialised: the byte comparison below relies on builtinVideoDefaults filling
            // the whole struct, padding included.
            mpeg_v_settings table;
            builtinVideoDefaults(&table, type, pal);
            EXPECT_EQ(std::memcmp(&engine, &table, sizeof table), 0) << type << " pal " << pal;
            EXPECT_EQ(builtinVideoChkSettings(nullptr, &engine, 0, nullptr), 0) << type << " pal " << pal;
        }
    }
}

TEST(Mp2vEngine, EditingAnEngineCodec)
{
    {
        auto codec = mpegvenc();
        const mpeg_v_settings before = blockOf(codec.get());
        // OK with nothing changed must hand back the same block, byte for byte.
        EXPECT_EQ(editWith(codec.get(), [](MPEG2VideoEncoderDlg* d) {
                      d->findChild<QPushButton*>("buttonOk")->click();
                  }),
                  0);
        const mpeg_v_settings after = blockOf(codec.get());
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
    {
        auto codec = mpegvenc();
        EXPECT_EQ(editWith(codec.get(), [](MPEG2VideoEncoderDlg* d) {
                      auto* rate = d->basicPage()->bitratePage()->form();
                      rate->brModeList->setFocus();
                      // The mode arrives as a field state and the rate through its spin box, so
                      // one edit covers both ways into the dialog.
                      d->slotReceiveState([] {
                          ConfigState s;
                          s.insert("Bitrate Mode", QStringLiteral("Constant Bitrate"), true);
                          return s;
                      }());
                      rate->targetRateSpin->setValue(4000);
                      d->findChild<QPushButton*>("buttonOk")->click();
                  }),
                  0);
        const mpeg_v_settings after = blockOf(codec.get());
        EXPECT_EQ(after.constant_bitrate, MP2V_RATE_CONSTANT);
        // The spin box counts in kbit/s and the block in bit/s: 4000 becomes 4000000.
        EXPECT_EQ(after.bit_rate, 4000000.0);
    }
    // The VideoCD and SuperVCD aspect ratio is the one from before the dialog.
    for (int type : {1, 3}) {
        auto codec = mpegvenc();
        ASSERT_EQ(codec->setParam("type", Any(type)), 0);
        const int before = blockOf(codec.get()).aspectratio;
        editWith(codec.get(), [](MPEG2VideoEncoderDlg* d) {
            ConfigState s;
            s.insert("Aspect Ratio", QStringLiteral("16:9"), true);
            d->slotReceiveState(s);
            d->findChild<QPushButton*>("buttonOk")->click();
        });
        EXPECT_EQ(blockOf(codec.get()).aspectratio, before) << type;
    }
    kxClearMessageTexts();
}

TEST(Mp2vEngine, AConstantRateChosenInTheDialogIsWhatTheEncoderWrites)
{
    kxfix::loadPlugins();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("mpegpsmux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0) << pipe->errorDesc();
    // The encoder stays the pipe's, so it is not wrapped or deleted here. Editing it in place
    // before open() is what makes the dialog's choice reach the encoded file.
    KxCodec* codec = pipe->videoEncoder(0);
    ASSERT_NE(codec, nullptr);
    ASSERT_EQ(codec->setParam("type", Any(4)), 0);
    EXPECT_EQ(editWith(codec, [](MPEG2VideoEncoderDlg* d) {
                  ConfigState s;
                  s.insert("Bitrate Mode", QStringLiteral("Constant Bitrate"), true);
                  s.insert("Target Bitrate", 4000, true);
                  d->slotReceiveState(s);
                  d->findChild<QPushButton*>("buttonOk")->click();
              }),
              0);
    const mpeg_v_settings s = blockOf(codec);
    // Stops here if the dialog did not deliver, so a wrong rate measured below points at the
    // encoder.
    ASSERT_EQ(s.constant_bitrate, MP2V_RATE_CONSTANT);
    ASSERT_EQ(s.bit_rate, 4000000.0);

    const std::string out = kxfix::path("dialog_cbr.mpg");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    const int w = s.def_horizontal_size, h = s.def_vertical_size;
    for (int n = 0; n < 50; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, w, h), 0);
        // A moving pattern the rate control can hold at the asked rate.
        for (int p = 0; p < 3; ++p) {
            // Rows are stepped by stride, which may exceed the width. Luma spans 0 to 255 and
            // chroma 128 to 159; at n = 1 the first luma sample is 3 ^ 2 = 1.
            uint8_t* d = f.plane(p);
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    d[y * f.stride(p) + x] = uint8_t(p ? 128 + ((x - n) & 31) : ((x + 3 * n) ^ (y + 2 * n)) & 0xff);
        }
        ASSERT_EQ(pipe->writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe->errorDesc();
    }
    ASSERT_EQ(pipe->close(), 0) << pipe->errorDesc();
    std::string sizes;
    kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=size", "-of", "csv=p=0", out},
               &sizes);
    // ffprobe prints one packet size per line. Its exit code is not looked at, but no output sums
    // to 0 and fails the check below.
    double bytes = 0;
    std::istringstream in(sizes);
    for (std::string line; std::getline(in, line);)
        bytes += std::atof(line.c_str());
    // The 50 pictures count as two seconds, so 4 Mbit/s means 1,000,000 bytes, and the 10 % margin
    // accepts 900,000 to 1,100,000.
    EXPECT_NEAR(bytes * 8 / 2.0, 4000000.0, 400000.0);
}
