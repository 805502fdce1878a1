// The built plug-in, loaded by file name as the host loads it, editing the engine's
// "h264venc" inside the host's application: the profile, level, IDR interval, rate
// control and interlace, the motion search, GOP and B-frame choices, weighting, adaptive
// quantisation, deblocking and bit depths chosen in the window, and the picture the output
// page sets, are what libx264 writes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>

#include "avcpresets.h"
#include "kx_dialog_plugin_loader.h"
#include "kx_dialog_test_helpers.h"
#include "kx_h264_syntax.h"
#include "kx_media_fixtures.h"
#include "kx_video_field_checks.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxprompt.h"

namespace {

// The engine codec seen through a counter of its "settings" writes.
class CountingCodec : public KxCodec {
public:
    // Keeps a plain pointer and does not own it, so the inner codec has to outlive the wrapper.
    explicit CountingCodec(KxCodec* inner) : m_inner(inner) {}
    using KxCodec::getParam;
    // Overriding this one form would hide the base class's other getParam forms, such as the one
    // returning an Any; the using line above keeps them callable.
    void getParam(const char* name, Any& v) override { m_inner->getParam(name, v); }
    int setParam(const char* name, const Any& v) override
    {
        // The comparison adds 1 for "settings" and 0 for other names. It counts the attempt before
        // passing it on, so a write the inner codec refuses is counted too.
        settingsWrites += std::strcmp(name, "settings") == 0;
        return m_inner->setParam(name, v);
    }
    // The inner codec's own name is passed on, so a dialog that asks for it sees the engine's
    // encoder and not a wrapper.
    const char* name() const override { return m_inner->name(); }
    int settingsWrites = 0;

private:
    KxCodec* m_inner;
};

using kxdlgtest::chooseText;
using kxdlgtest::control;

// One second of moving pictures through the pipe's video encoder into `out`.
void encodeOneSecond(KxEncodePipe& pipe, const std::string& out, int width, int height)
{
    // The ASSERT macros only leave this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(pipe.open(Any(out)), 0) << pipe.errorDesc();
    // 25 pictures are one second at the 25.00 rate of the preset used by the callers.
    for (int n = 0; n < 25; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, width, height), 0);
        for (int p = 0; p < 3; ++p) {
            uint8_t* d = f.plane(p);
            // Each plane is filled to its own height and width, row by row through its stride.
            // Luma is (x + 4n) ^ y, a pattern moving left four pixels per picture: x 10, y 3, n 2
            // gives 18 ^ 3 = 17. Chroma is a ramp from 128 to 143 moving right one pixel per
            // picture: x 0, n 1 gives 128 + 15 = 143. The motion gives the encoder something to
            // search for.
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    d[y * f.stride(p) + x] = uint8_t(p ? 128 + ((x - n) & 15) : ((x + 4 * n) ^ y) & 0xff);
        }
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
    }
    // Closing finishes the file, so it has to succeed before a caller probes the output.
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

// The places of the key packets of a file's first video stream, in coding order, and the
// number of packets.
std::vector<int> keyPackets(const std::string& file, int& packets)
{
    // One line of flags per packet, with 'K' as the first character for a key packet.
    std::string flags;
    EXPECT_EQ(kxfix::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags", "-of",
                          "csv=p=0", file},
                         &flags),
              0);
    std::vector<int> keys;
    packets = 0;
    // Each pass handles one line and steps past its newline. "K__\n___\nK__\n" gives keys 0 and 2
    // and a count of 3. A last line without a newline moves `at` to the end and stops the loop;
    // empty output leaves the count at 0 and the list empty.
    for (size_t at = 0; at < flags.size(); ++packets) {
        if (flags[at] == 'K')
            keys.push_back(packets);
        const size_t nl = flags.find('\n', at);
        at = nl == std::string::npos ? flags.size() : nl + 1;
    }
    return keys;
}

// The built AVC dialog plug-in's dialog maker, with the engine's plug-ins loaded.
void openAvcDialog(KxCreateDlgFn& createDlg)
{
    // The handle is not closed here: createDlg points into the library, which has to stay loaded
    // for as long as the caller makes and uses dialogs.
    void* handle = nullptr;
    KxCodecSupportedFn supported = nullptr;
    ASSERT_TRUE(kxdlgtest::openDialogPlugin(std::string(KX_TEST_BIN_DIR) + "/plugins/libkxavc_dlg.so", handle,
                                            supported, createDlg));
    ASSERT_NE(createDlg, nullptr);
    // Comes before the callers ask makeVideoPipe for "h264venc", which is one of the engine's
    // codecs.
    kxfix::loadPlugins();
}

} // namespace

// Follows one edit the whole way: settings in the codec, choice in the window, block written back,
// and the stream that the same pipe then encodes.
TEST(AvcEngine, ProfileAndLevelChosenInTheWindowReachTheStream)
{
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAvcDialog(createDlg));
    std::unique_ptr<KxEncodePipe> pipe;
    KxCodec* engine = nullptr;
    // Fills in both the pipe and a pointer to its video codec. The test frees only the pipe, which
    // has to live until the encoding at the end.
    ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "h264venc"));

    // The DVD preset, set to High 4.0 so that the choice changes something.
    h264_v_settings dvd;
    kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
    dvd.profile_id = 3;
    dvd.level_id = 40;
    // The block travels as raw bytes with its size, and it goes to the engine directly, not
    // through the counter made below.
    ASSERT_EQ(engine->setParam("settings", Any::block(&dvd, sizeof dvd)), 0);

    KxPrompt::Script script;
    std::vector<QString> windows;
    // Has to be set up before edit(), which runs the window modally and does not return until it
    // is closed. The first function makes the choices in the window, OK follows, and `windows`
    // collects the titles seen.
    kxvideofields::answerWithOk(
        script, [](QDialog* d) {
            chooseText(d, "profileList", "Main");
            chooseText(d, "levelList", "3.0");
        },
        &windows);

    // Wrapped only now, so the counter sees what the dialog writes and not the test's own
    // preparation.
    CountingCodec codec(engine);
    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->edit(&codec, nullptr), 0);
    // Exactly one window may have opened; a further message box or dialog would add its title to
    // the list.
    ASSERT_EQ(windows, std::vector<QString>{"Corvanta AVC Video Encoder Dialog"});
    // OK writes the settings as one block in a single call, not field by field.
    EXPECT_EQ(codec.settingsWrites, 1);
    const Any block = engine->getParam("settings");
    // The size is checked first because the memcpy below reads a full struct from the block.
    ASSERT_EQ(block.size(), int(sizeof(h264_v_settings)));
    h264_v_settings after;
    std::memcpy(&after, block.data(), sizeof after);
    // "Main" is stored as 1 and level "3.0" as 30, against the 3 and 40 put in before; the width
    // was not touched in the window and must come back as 720.
    EXPECT_EQ(after.profile_id, 1);
    EXPECT_EQ(after.level_id, 30);
    EXPECT_EQ(after.def_horizontal_size, 720);

    // One second of pictures through libx264.
    const std::string out = kxfix::path("avc_dialog_main30.mp4");
    // The same pipe is used, so the encoder runs with exactly what the window wrote to its codec.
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
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAvcDialog(createDlg));
    // The counts follow from 25 pictures: an interval of 5 needs keys at 0, 5, 10, 15 and 20, so
    // five; an interval of 12 needs them at 0, 12 and 24, so three.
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
        h264_v_settings dvd;
        kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        // The preset goes in while the pipe is made, so no separate setParam is needed here.
        ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "h264venc", Any::block(&dvd, sizeof dvd)));

        KxPrompt::Script script;
        kxvideofields::answerWithOk(script, [&c](QDialog* d) {
            auto* spin = d->findChild<QSpinBox*>(QStringLiteral("iFrameIntervalSpin"));
            // A failed ASSERT leaves only this function and not the test; the comparison of
            // idr_interval after edit() then fails too.
            ASSERT_NE(spin, nullptr);
            // setValue() works on a disabled spin box as well, so without this check the test
            // could set a value that a user could not.
            ASSERT_TRUE(spin->isEnabled());
            spin->setValue(c.interval);
        });
        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        h264_v_settings after;
        const Any block = engine->getParam("settings");
        ASSERT_EQ(block.size(), int(sizeof after));
        std::memcpy(&after, block.data(), sizeof after);
        // Checked in the block first, so that a failure further down can be put down to the
        // encoding and not to the window.
        EXPECT_EQ(after.idr_interval, c.interval);

        const std::string out = kxfix::path(std::string("avc_idr_") + std::to_string(c.interval) + ".mp4");
        ASSERT_NO_FATAL_FAILURE(encodeOneSecond(*pipe, out, after.def_horizontal_size, after.def_vertical_size));
        int packets = 0;
        std::vector<int> keys = keyPackets(out, packets);
        // One packet per picture, so positions in the packet list can be read as distances in
        // pictures.
        EXPECT_EQ(packets, 25);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.front(), 0);
        // Only a lower limit, since the encoder is free to place a key picture earlier than the
        // interval demands, at a scene change for instance.
        EXPECT_GE(int(keys.size()), c.keyFrames);
        // The packet count is added as an end mark, so the stretch after the last key is measured
        // too. With keys at 0, 5, 10, 15 and 20 the last distance is 25 - 20 = 5, which is still
        // allowed.
        keys.push_back(packets);
        for (size_t i = 1; i < keys.size(); ++i)
            EXPECT_LE(keys[i] - keys[i - 1], c.interval);
    }
}

// The picture the output page sets (size, shape and rate: the window shows them without
// letting them change), and the rate control and interlace chosen in the window, as the
// stream carries them.
TEST(AvcEngine, PictureRateAndInterlaceReachTheStream)
{
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAvcDialog(createDlg));
    using Syntax = std::map<std::string, int64_t>;
    // One row is a whole run: `params` prepares the encoder, `choose` acts in the open window, and
    // `expect` gets the written file together with the settings read back after OK.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, Any>> params; // as the output page sets them
        std::function<void(QDialog*)> choose;            // in the window
        std::function<void(const std::string& file, const h264_v_settings& s)> expect;
        // One second is enough for the flags in the headers; the first constant rate case asks for
        // two, to have more stream to measure its rate over.
        int seconds = 1;
    };
    // Builds the `choose` function for the interlace cases. A null order leaves the field order
    // list alone, as progressive pictures have no use for it. The captured pointers refer to
    // string literals, so they stay valid after this returns.
    auto interlace = [](const char* mode, const char* order) {
        return [mode, order](QDialog* d) {
            chooseText(d, "interlaceList", mode);
            if (order)
                chooseText(d, "fieldOrderList", order);
        };
    };
    const Case cases[] = {
        {"picture size", {{"width", Any(320)}, {"height", Any(240)}}, [](QDialog* d) {
             auto* w = d->findChild<QSpinBox*>(QStringLiteral("widthSpin"));
             ASSERT_NE(w, nullptr);
             // The window has to show the output page's size and not the preset's 720, and keep it
             // locked.
             EXPECT_EQ(w->value(), 320);
             EXPECT_FALSE(w->isEnabled()); }, [](const std::string& file, const h264_v_settings&) {
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=width"), "320");
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=height"), "240"); }},
        {"16:9 picture shape", {{"frameAspect", Any(16.0 / 9.0)}}, [](QDialog* d) {
             auto* x = d->findChild<QSpinBox*>(QStringLiteral("pixelXSpin"));
             auto* y = d->findChild<QSpinBox*>(QStringLiteral("pixelYSpin"));
             ASSERT_NE(x, nullptr);
             ASSERT_NE(y, nullptr);
             // The pixel shape is derived from the picture shape and the default size of 352x288:
             // (16/9) * (288/352) = 4608/3168 = 16/11.
             EXPECT_EQ(x->value(), 16);
             EXPECT_EQ(y->value(), 11);
             EXPECT_FALSE(x->isEnabled()); }, [](const std::string& file, const h264_v_settings&) {
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=sample_aspect_ratio"), "16:11");
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=display_aspect_ratio"), "16:9"); }},
        {"frame rate 29.97", {{"framerate", Any(KxFramerate(30000, 1001))}}, [](QDialog* d) {
             auto* rate = d->findChild<QComboBox*>(QStringLiteral("framerateList"));
             ASSERT_NE(rate, nullptr);
             // The list shows the rate rounded to two places, while the stream must carry the
             // exact fraction 30000/1001.
             EXPECT_EQ(rate->currentText(), "29.97");
             EXPECT_FALSE(rate->isEnabled()); }, [](const std::string& file, const h264_v_settings&) { EXPECT_EQ(kxfix::probe(file, "v:0", "stream=r_frame_rate"), "30000/1001"); }},
        {"constant rate", {}, [](QDialog* d) {
             chooseText(d, "bitrateModeList", "Constant Bitrate");
             // A buffer of one second of the rate, in bits.
             auto* bits = d->findChild<QRadioButton*>(QStringLiteral("units2Radio"));
             ASSERT_NE(bits, nullptr);
             bits->click();
             d->findChild<QCheckBox*>(QStringLiteral("onesecCheck"))->setChecked(true);
             // The one-second box is ticked before this, so the buffer follows the rate: 1500000
             // here is also what bit_rate_buffer_size must hold afterwards, with nobody typing it.
             d->findChild<QSpinBox*>(QStringLiteral("targetRateSpin"))->setValue(1500000);
             // Starting nine tenths full, in bits as well.
             d->findChild<QSpinBox*>(QStringLiteral("vbvInitialSpin"))->setValue(1350000); }, [](const std::string& file, const h264_v_settings& s) {
             EXPECT_EQ(s.bit_rate_mode, AVC_RATE_CONSTANT);
             EXPECT_EQ(s.bit_rate, 1500000);
             // The unit is stored next to the size: 1 for bits, as here, and 0 for bytes in the
             // next case. The buffer size means nothing without it.
             EXPECT_EQ(s.vbv_buffer_units, 1);
             EXPECT_EQ(s.bit_rate_buffer_size, 1500000);
             EXPECT_EQ(s.vbv_buffer_fullness, 1350000);
             // The stream's coded picture buffer: one second of the rate.
             const Syntax t = kxvideofields::h264Syntax(file);
             ASSERT_EQ(t.count("cpb_size_value_minus1[0]"), 1u);
             // The header splits the size into a value and a power of two. With a scale of 0, a
             // stored value of 93749 gives 93750 << 4 = 1500000 bits.
             const int64_t cpb = (t.at("cpb_size_value_minus1[0]") + 1) << (4 + t.at("cpb_size_scale"));
             // 75000 is 5 % of the size, which leaves room for the rounding that value and scale
             // bring.
             EXPECT_NEAR(double(cpb), 1500000.0, 75000.0);
             // Within 15 % of the rate over the two seconds.
             EXPECT_NEAR(kxvideofields::measuredRate(file, 2.0), 1500000.0, 225000.0); }, 2},
        {"constant rate, buffer in bytes", {}, [](QDialog* d) {
             chooseText(d, "bitrateModeList", "Constant Bitrate");
             // A buffer of one second of the rate, in bytes.
             auto* bytes = d->findChild<QRadioButton*>(QStringLiteral("units1Radio"));
             ASSERT_NE(bytes, nullptr);
             bytes->click();
             d->findChild<QCheckBox*>(QStringLiteral("onesecCheck"))->setChecked(true);
             d->findChild<QSpinBox*>(QStringLiteral("targetRateSpin"))->setValue(1500000); }, [](const std::string& file, const h264_v_settings& s) {
             EXPECT_EQ(s.bit_rate_mode, AVC_RATE_CONSTANT);
             EXPECT_EQ(s.vbv_buffer_units, 0);
             // One second of 1500000 bits is 1500000 / 8 = 187500 bytes.
             EXPECT_EQ(s.bit_rate_buffer_size, 187500);
             // The stream's coded picture buffer: one second of the rate, in bits.
             EXPECT_EQ(kxfix::h264CpbBits(kxvideofields::h264Syntax(file)), 1500000); }},
        {"progressive", {}, interlace("Progressive", nullptr), [](const std::string& file, const h264_v_settings&) {
             const Syntax t = kxvideofields::h264Syntax(file);
             // 1 says that the stream holds frame macroblocks only, so no field coding is
             // possible; the interlaced cases expect 0.
             EXPECT_EQ(t.at("frame_mbs_only_flag"), 1);
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=field_order"), "progressive");
         }},
        {"MBAFF, top field first", {}, interlace("MBAFF", "Top Field First"), [](const std::string& file, const h264_v_settings&) {
             const Syntax t = kxvideofields::h264Syntax(file);
             // The two flags belong together: the first allows field coding, the second lets it be
             // chosen for each macroblock pair.
             EXPECT_EQ(t.at("frame_mbs_only_flag"), 0);
             EXPECT_EQ(t.at("mb_adaptive_frame_field_flag"), 1);
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=field_order"), "tt");
         }},
        {"MBAFF, bottom field first", {}, interlace("MBAFF", "Bot Field First"), [](const std::string& file, const h264_v_settings&) {
             const Syntax t = kxvideofields::h264Syntax(file);
             EXPECT_EQ(t.at("mb_adaptive_frame_field_flag"), 1);
             // Only the field order differs from the case before, so a stream that ignores the
             // list would still say "tt" and fail here.
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=field_order"), "bb");
         }},
        // x264 codes interlaced pictures adaptively per macroblock pair only: field coding
        // is written as MBAFF.
        {"interlaced, top field first", {}, interlace("Interlaced", "Top Field First"), [](const std::string& file, const h264_v_settings&) {
             const Syntax t = kxvideofields::h264Syntax(file);
             EXPECT_EQ(t.at("frame_mbs_only_flag"), 0);
             EXPECT_EQ(kxfix::probe(file, "v:0", "stream=field_order"), "tt");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h264_v_settings dvd;
        kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
        // A small default picture keeps the encoding of all cases short.
        std::vector<std::pair<const char*, Any>> params = {{"width", Any(352)}, {"height", Any(288)}};
        // The case's pairs come after the default size, so a case that names width and height
        // again, as the 320x240 one does, must win as the later value.
        params.insert(params.end(), c.params.begin(), c.params.end());
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(
            kxvideofields::makeVideoPipe(pipe, engine, "h264venc", Any::block(&dvd, sizeof dvd), params));

        KxPrompt::Script script;
        kxvideofields::answerWithOk(script, [&c](QDialog* d) {
            c.choose(d);
        });
        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        // Read back from the engine and not from the window, so this is what the encoder will
        // really use.
        h264_v_settings after;
        const Any block = engine->getParam("settings");
        ASSERT_EQ(block.size(), int(sizeof after));
        std::memcpy(&after, block.data(), sizeof after);

        // The loop variable is a reference into the array, so the subtraction gives the case's
        // index and each case its own file: avc_field_0.mp4, avc_field_1.mp4 and so on. A copy
        // would break this.
        const std::string out = kxfix::path(std::string("avc_field_") + std::to_string(&c - cases) + ".mp4");
        // Rounds the rate to whole pictures: 29.97 gives 30 for one second, and 25 with two
        // seconds gives 50. A rate of zero counts as 25.
        const int pictures = c.seconds * int(std::lround(after.frame_rate > 0 ? after.frame_rate : 25.0));
        // The pictures are made in the size the settings hold after the edit, so they match what
        // the encoder was opened for.
        ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, after.def_horizontal_size,
                                                              after.def_vertical_size, pictures));
        c.expect(out, after);
    }
}

// The motion search, GOP, B-frame, weighting, adaptive quantisation and deblocking fields
// chosen in the window, read back from the options libx264 writes into the stream; the
// bit depths from the stream's picture format.
TEST(AvcEngine, AdvancedFieldsChosenInTheWindowReachTheStream)
{
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAvcDialog(createDlg));
    using Options = std::vector<std::pair<const char*, const char*>>;
    auto check = [](const char* name, bool on) {
        return [name, on](QDialog* d) {
            auto* c = control<QCheckBox>(d, name);
            ASSERT_NE(c, nullptr);
            ASSERT_TRUE(c->isEnabled());
            // Set to the opposite first, so that the second call is a real change and sends its
            // signal even when the preset already had the wanted state.
            c->setChecked(!on);
            c->setChecked(on);
        };
    };
    auto spin = [](const char* name, int value) {
        return [name, value](QDialog* d) {
            auto* s = control<QSpinBox>(d, name);
            ASSERT_NE(s, nullptr);
            // As with the other widgets, a disabled one would take the value from code, so being
            // enabled is checked separately.
            ASSERT_TRUE(s->isEnabled());
            s->setValue(value);
        };
    };
    auto slider = [](const char* name, int value) {
        return [name, value](QDialog* d) {
            auto* s = control<QSlider>(d, name);
            ASSERT_NE(s, nullptr);
            ASSERT_TRUE(s->isEnabled());
            s->setValue(value);
        };
    };
    auto combo = [](const char* name, const char* text) {
        return [name, text](QDialog* d) { chooseText(d, name, text); };
    };
    // Unlike the table of the test before, the expected result is plain data: the options x264
    // reports about itself. A case lists only the ones its field should decide.
    struct Case {
        const char* name;
        std::function<void(h264_v_settings&)> block; // before the window opens
        std::function<void(QDialog*)> choose;
        Options options; // x264's option names and values
    };
    // Does nothing, but it has to be there: calling an empty std::function throws.
    auto none = [](h264_v_settings&) {};
    // Some fields decide more than their name says. The search range also picks the method: 8
    // gives "hex", 24 gives "umh". The complexity slider is divided by 50 to give the strength: 50
    // is 1.00 and 100 is 2.00. For the shortest IDR distance only keyint_min is chosen; the keyint
    // of 12 comes from the preset and must stay. B references give b_pyramid 2, or 1 when the
    // block also asks for the pyramid.
    const Case cases[] = {
        {"scene detection off", none, check("sceneDetectCheck", false), {{"scenecut", "0"}}},
        {"scene detection on", none, check("sceneDetectCheck", true), {{"scenecut", "40"}}},
        {"shortest IDR distance", none, spin("iFrameForceSpin", 5), {{"keyint", "12"}, {"keyint_min", "5"}}},
        {"adaptive B off", none, check("adaptiveBCheck", false), {{"b_adapt", "0"}}},
        {"adaptive B on", none, check("adaptiveBCheck", true), {{"b_adapt", "1"}}},
        {"B pictures as references", none, check("bAsReferenceCheck", true), {{"b_pyramid", "2"}}},
        {"B pictures as references in a pyramid", [](h264_v_settings& s) { s.b_slice_pyramid = 1; }, check("bAsReferenceCheck", true), {{"b_pyramid", "1"}}},
        {"no B references", none, check("bAsReferenceCheck", false), {{"b_pyramid", "0"}}},
        {"16x16 search", none, combo("macroSearchList", "16 x 16"), {{"analyse", "0x1:0x1"}}},
        {"8x8 search", none, combo("macroSearchList", "8 x 8"), {{"analyse", "0x1:0x111"}}},
        {"full-pel search", none, combo("subSearchList", "Full"), {{"subme", "0"}}},
        {"quarter-pel search", none, combo("subSearchList", "Quarter"), {{"subme", "6"}}},
        {"search range 8", none, spin("searchRangeSpin", 8), {{"me", "hex"}, {"me_range", "8"}}},
        {"search range 24", none, spin("searchRangeSpin", 24), {{"me", "umh"}, {"me_range", "24"}}},
        {"weighted P on", none, check("weightedPCheck", true), {{"weightp", "2"}}},
        {"weighted P off", none, check("weightedPCheck", false), {{"weightp", "0"}}},
        {"complexity AQ 50", none, slider("complexitySlider", 50), {{"aq", "1:1.00"}}},
        {"complexity AQ 100", none, slider("complexitySlider", 100), {{"aq", "1:2.00"}}},
        // x264's macroblock tree keeps the variance mode on, at no strength.
        {"no complexity AQ", none, slider("complexitySlider", 0), {{"aq", "1:0.00"}}},
        {"deblocking off", none, check("deblockingCheck", false), {{"deblock", "0:0:0"}}},
        {"deblocking with the block's offsets", [](h264_v_settings& s) {
             // The window is not used for these two offsets. They have to pass through the edit
             // unchanged and appear behind the on flag: 1, then -2, then 1.
             s.deblocking_alphaC0_offset = -2;
             s.deblocking_beta_offset = 1; }, check("deblockingCheck", true), {{"deblock", "1:-2:1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h264_v_settings dvd;
        kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
        // Has to run before the pipe is made, because that is where the block is handed to the
        // engine.
        c.block(dvd);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "h264venc", Any::block(&dvd, sizeof dvd),
                                                             {{"width", Any(352)}, {"height", Any(288)}}));
        KxPrompt::Script script;
        kxvideofields::answerWithOk(script, c.choose);
        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        h264_v_settings after;
        const Any block = engine->getParam("settings");
        ASSERT_EQ(block.size(), int(sizeof after));
        std::memcpy(&after, block.data(), sizeof after);

        const std::string out = kxfix::path(std::string("avc_x264_") + std::to_string(&c - cases) + ".mp4");
        ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, after.def_horizontal_size,
                                                              after.def_vertical_size, 25));
        const std::map<std::string, std::string> options = kxfix::x264Options(out);
        // An empty map means that no options were found in the stream at all; stopping here gives
        // one clear failure.
        ASSERT_FALSE(options.empty());
        for (const auto& [name, value] : c.options) {
            // at() throws for a name that is not there, so its presence is asserted before the
            // value is compared.
            ASSERT_EQ(options.count(name), 1u) << name;
            EXPECT_EQ(options.at(name), value) << name;
        }
    }
}

// Both bit depths at 10 (with the High 10 profile) give 10-bit pictures; different depths
// for luma and chroma are refused when the encoder opens, before anything is written.
TEST(AvcEngine, BitDepthChosenInTheWindowReachesTheStream)
{
    KxCreateDlgFn createDlg = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAvcDialog(createDlg));
    // `profile`, `luma` and `chroma` are the texts picked in the window; `pixFmt` and
    // `streamProfile` are what ffprobe should name the result.
    const struct {
        const char* name;
        const char* profile;
        const char* luma;
        const char* chroma;
        const char* pixFmt;
        const char* streamProfile;
    } cases[] = {
        {"8 bits", "High", "8 bits", "8 bits", "yuv420p", "High"},
        {"10 bits", "High 10", "10 bits", "10 bits", "yuv420p10le", "High 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h264_v_settings dvd;
        kxavc::presetDefaults(&dvd, 6, 1, kxavc::Build::Standard);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "h264venc", Any::block(&dvd, sizeof dvd),
                                                             {{"width", Any(352)}, {"height", Any(288)}}));
        KxPrompt::Script script;
        kxvideofields::answerWithOk(script, [&c](QDialog* d) {
            // The profile is chosen first, and both depth lists have to be open to the user after
            // that choice.
            chooseText(d, "profileList", c.profile);
            ASSERT_TRUE(control<QComboBox>(d, "bitdepthLList")->isEnabled());
            ASSERT_TRUE(control<QComboBox>(d, "bitdepthCList")->isEnabled());
            chooseText(d, "bitdepthLList", c.luma);
            chooseText(d, "bitdepthCList", c.chroma);
        });
        std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->edit(engine, nullptr), 0);
        h264_v_settings after;
        const Any block = engine->getParam("settings");
        ASSERT_EQ(block.size(), int(sizeof after));
        std::memcpy(&after, block.data(), sizeof after);

        // The first two characters of the luma text tell the files apart: "10 bits" gives
        // avc_depth_10.mp4, and "8 bits" gives a name with the space after the 8 in it.
        const std::string out = kxfix::path(std::string("avc_depth_") + c.luma[0] + c.luma[1] + ".mp4");
        // Ten pictures will do, since picture format and profile are fixed for the whole stream.
        ASSERT_NO_FATAL_FAILURE(kxvideofields::encodePictures(*pipe, out, after.def_horizontal_size,
                                                              after.def_vertical_size, 10));
        // The pixel format shows the real depth of the coded pictures, which the profile name
        // alone would not prove: a High 10 stream may also hold 8-bit pictures.
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=pix_fmt"), c.pixFmt);
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=profile"), c.streamProfile);
    }
    // Luma and chroma at different depths: refused on open.
    h264_v_settings mixed;
    kxavc::presetDefaults(&mixed, 6, 1, kxavc::Build::Standard);
    // This part goes round the window and gives the settings straight to the codec, as the refusal
    // belongs to the encoder and not to the dialog.
    mixed.profile_id = 4;
    mixed.bit_depth_luma = 10;
    mixed.bit_depth_chroma = 8;
    std::unique_ptr<KxEncodePipe> pipe;
    KxCodec* engine = nullptr;
    // Making the pipe with these settings must still succeed; the conflict is found only at
    // open().
    ASSERT_NO_FATAL_FAILURE(kxvideofields::makeVideoPipe(pipe, engine, "h264venc", Any::block(&mixed, sizeof mixed),
                                                         {{"width", Any(352)}, {"height", Any(288)}}));
    const std::string out = kxfix::path("avc_depth_mixed.mp4");
    EXPECT_NE(pipe->open(Any(out)), 0);
    // Only a part of the message is compared, enough to show that the refusal is about the depths
    // and not about some other failure such as the path.
    EXPECT_NE(std::string(pipe->errorDesc()).find("bit depths"), std::string::npos) << pipe->errorDesc();
}
