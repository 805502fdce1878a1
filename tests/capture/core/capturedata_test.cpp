// The data callback on a real encode pipe, driven through the buffer streams the way the
// capture library drives it.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "kx_read_file.h"
#include "capture_test_library.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/pushencoder.h"

namespace {

using captest::TestLibrary;

// A multiplexer that writes one file per stream answers "000" as its extension; the
// encoders then name theirs.
class ExtEncoder : public KxEncoder {
public:
    // The file name extension is a declared parameter whose default comes from the derived type,
    // so VideoExt and AudioExt differ from each other in that one string and need no code of their
    // own.
    explicit ExtEncoder(const char* ext) { declareParam("extension", Any::String, Any(ext)); }
};
struct VideoExt : ExtEncoder {
    VideoExt() : ExtEncoder("m2v") {}
};
struct AudioExt : ExtEncoder {
    AudioExt() : ExtEncoder("mp2") {}
};
class Mux000 : public BaseMuxer {
public:
    // The codec names are the link between this multiplexer and the two encoder modules. They must
    // match the module names registered in registerMux000 letter for letter.
    AnyVector videoCodecs() const override { return {"ext000venc"}; }
    AnyVector audioCodecs() const override { return {"ext000aenc"}; }

protected:
    // Answers "extension" itself and hands other names to BaseMuxer, so the parameters the base
    // class knows keep their answers.
    bool onGetParam(const char* name, Any& value) override
    {
        if (std::strcmp(name, "extension") == 0) {
            value = "000";
            return true;
        }
        return BaseMuxer::onGetParam(name, value);
    }
};

void registerMux000()
{
    // The static's initialiser runs once per process, however many tests call this function. A
    // plain sequence of calls would add the plugin "ext000" to the shared registry again with each
    // call.
    static const bool done = [] {
        auto* p = new KxPlugin("ext000", "Per-stream files for the capture tests");
        p->addModule(new KxSimpleModule<Mux000>("ext000mux", "Per-stream files", KX_MODULE_MUXER));
        p->addModule(new KxSimpleModule<VideoExt>("ext000venc", "Video with extension", KX_MODULE_VENC));
        p->addModule(new KxSimpleModule<AudioExt>("ext000aenc", "Audio with extension", KX_MODULE_AENC));
        kx_registry()->addPlugin(p, "ext000");
        return true;
    }();
    (void)done;
}
using Bytes = std::vector<uint8_t>;

// Looks the preset up by name, so the tests do not depend on its position in the built-in list.
int presetIndex(const char* name) { return kxPresetMgr()->builtinIndexOf(Any(name)); }

class CaptureData : public ::testing::Test {
protected:
    void SetUp() override { kxfix::loadPlugins(); }
    // GoogleTest builds a new fixture for each test, so no capture state passes from one test to
    // the next. As a fixture member the session also outlives the TestLibrary objects that the
    // tests build on it as locals.
    kxcap::CaptureSession session;
};

TEST(CaptureRates, FromFrameDurations)
{
    // 400000 for 25 pictures a second means ten million units to the second. Device durations are
    // rounded to whole units, so plain division misses the nominal rate: 10000000 / 333334 gives
    // 29.99994, while exactly 30 is expected. 416666 and 417083 lie close together and must still
    // come out as 24 and 24000/1001. Zero gives rate 0 instead of a division by zero.
    const struct {
        double d;
        double fps;
    } rows[] = {
        {417083, 24000.0 / 1001},
        {166834, 60000.0 / 1001},
        {333334, 30},
        {200000, 50},
        {333667, 30000.0 / 1001},
        {400000, 25},
        {416666, 24},
        {0, 0},
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(kxcap::fpsFromDuration(r.d), r.fps) << r.d;
}

TEST_F(CaptureData, FrameRateQuestion)
{
    TestLibrary lib(session);
    AnyVector ntsc{Any(KxFramerate(24000, 1001))};
    AnyVector pal{Any(KxFramerate(25, 1))};
    // Builds the 24-byte question record by hand: the picture duration as a double at byte 8 and
    // the address of the list of allowed rates at byte 16. The first eight bytes stay zero.
    auto ask = [&](double duration, AnyVector* v) {
        uint8_t rec[24] = {};
        captest::put(rec, 8, duration);
        captest::put(rec, 16, reinterpret_cast<uintptr_t>(v));
        return lib.send(KX_CAP_FRAMERATE_ALLOWED, rec, 24);
    };
    // Without a list the answer is no, and with a list a duration of 0 is accepted. 417084 is one
    // unit above the value in the rate table and must still match 24000/1001, so the comparison
    // has to allow for rounding.
    EXPECT_EQ(ask(417084, nullptr), 0);
    EXPECT_EQ(ask(0, &pal), 1);
    EXPECT_EQ(ask(417084, &ntsc), 1);
    EXPECT_EQ(ask(417084, &pal), 0);
    EXPECT_EQ(ask(400000, &pal), 1);
}

TEST_F(CaptureData, StartNeedsAnOutputFile)
{
    TestLibrary lib(session);
    lib.selectPreset(presetIndex("DVD"));
    EXPECT_EQ(lib.send(KX_CAP_START), -1);
    // A refused start must not leave the session marked as running.
    EXPECT_FALSE(session.running());
}

TEST_F(CaptureData, SelectPresetAnswersTheExtension)
{
    TestLibrary lib(session);
    // The answer to the request is an integer that carries the address of a UTF-16 text, hence the
    // cast before it can be compared.
    const auto* ext = reinterpret_cast<const char16_t*>(lib.selectPreset(presetIndex("DVD")));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(std::u16string(ext), u"vob");
    // Preset -1 is answered with the address of an empty text, not with null, so a caller can read
    // it like any other answer.
    const auto* none = reinterpret_cast<const char16_t*>(lib.selectPreset(-1));
    EXPECT_EQ(std::u16string(none), u"");
}

TEST_F(CaptureData, PerStreamFilesJoinTheEncodersExtensions)
{
    registerMux000();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    ASSERT_EQ(pipe->setMuxer("ext000mux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO), 0);
    KxUserPresets* users = session.userPresets();
    // The user preset is taken from a pipe built here, with the per-stream multiplexer and one
    // stream of each kind. The pipe has to be complete before this line, because the preset is
    // made from its state.
    users->append(KxPreset(pipe.get(), Any("Elementary"), true));
    // The calls fill menu positions 0, 1 and 2 in order. The preset lands at position 2, which is
    // also the number given to its entry and the one selected below.
    session.addMenuEntry(1, 0, -1, u"None", nullptr, 0);
    session.setBuiltinMark();
    session.addMenuEntry(1, 0, -1, u"My Presets", nullptr, 0);
    session.addMenuEntry(0, 1, 2, u"Elementary", users, 0);
    TestLibrary lib(session);
    const auto* ext = reinterpret_cast<const char16_t*>(lib.selectPreset(2));
    ASSERT_NE(ext, nullptr);
    // The multiplexer's own answer "000" does not appear. The encoders' extensions take its place,
    // video first, joined by a comma.
    EXPECT_EQ(std::u16string(ext), u"m2v,mp2");
    EXPECT_EQ(session.profile(), KX_CAP_PROFILE_USER);
}

// Capture preset: the encoders take the capture's format, pictures are kept as they are,
// 'BGR3' pictures arrive upright (the device sends them bottom line first).
TEST_F(CaptureData, CapturePresetKeepsTheDeviceFormatAndFlipsBgr)
{
    const int w = 32, h = 16;
    for (uint32_t fourcc : {KX_FOURCC_BGR3, KX_FOURCC_YUY2}) {
        TestLibrary lib(session);
        const std::string out = kxfix::path(fourcc == KX_FOURCC_BGR3 ? "cap_bgr.yuv" : "cap_yuy2.yuv");
        lib.selectPreset(presetIndex("Capture"));
        EXPECT_EQ(session.profile(), KX_CAP_PROFILE_CAPTURE);
        lib.output(out);
        // Both streams are asked for before their formats are sent. A format that comes earlier is
        // ignored, as RequestsOutOfOrderAndBadData shows for video.
        lib.send(KX_CAP_VIDEO_WANTED);
        lib.send(KX_CAP_AUDIO_WANTED);
        ASSERT_EQ(lib.videoFormat(fourcc, w, h, 400000), 0);
        ASSERT_EQ(lib.audioFormat(44100, 1, 16), 0);
        ASSERT_EQ(lib.send(KX_CAP_START), 0) << session.lastError();
        KxCodec* v = session.encodePipe()->videoEncoder(0);
        KxCodec* a = session.encodePipe()->audioEncoder(0);
        EXPECT_EQ(v->getParam("width").asInt(), w);
        EXPECT_EQ(v->getParam("height").asInt(), h);
        // Read as a 64-bit value and then narrowed, so that all 32 bits of the code can be
        // compared without a sign getting in the way.
        EXPECT_EQ(static_cast<uint32_t>(v->getParam("type").asInt64()), fourcc);
        EXPECT_DOUBLE_EQ(v->getParam("framerate").asFramerate().fps(), 25.0);
        EXPECT_EQ(a->getParam("samplerate").asInt(), 44100);
        EXPECT_EQ(a->getParam("channels").asInt(), 1);
        EXPECT_EQ(a->getParam("bitsPerSample").asInt(), 16);

        const int bpp = fourcc == KX_FOURCC_BGR3 ? 3 : 2;
        Bytes picture(static_cast<size_t>(w * h * bpp));
        for (int y = 0; y < h; ++y)
            std::fill_n(picture.begin() + y * w * bpp, w * bpp, static_cast<uint8_t>(y * 12 + 10));
        EXPECT_EQ(lib.videoData(picture, static_cast<uint32_t>(picture.size())), 0);
        // 882 mono samples of 16 bits are 20 ms at 44100 Hz.
        EXPECT_EQ(lib.audioData(Bytes(882 * 2, 0)), 0);
        EXPECT_EQ(lib.send(KX_CAP_STOP), 0);

        const std::string got = kxfix::wholeFile(out);
        // The file must hold exactly one picture, 1536 bytes for 'BGR3' or 1024 for YUY2, so
        // nothing but picture bytes may be written to it.
        ASSERT_EQ(got.size(), picture.size());
        for (int y = 0; y < h; ++y) {
            const int source = fourcc == KX_FOURCC_BGR3 ? h - 1 - y : y;
            EXPECT_EQ(static_cast<uint8_t>(got[static_cast<size_t>(y * w * bpp)]), picture[static_cast<size_t>(source * w * bpp)])
                << "line " << y;
        }
    }
}

TEST_F(CaptureData, RequestsOutOfOrderAndBadData)
{
    TestLibrary lib(session);
    const std::string out = kxfix::path("order.mpg");
    lib.selectPreset(presetIndex("DVD"));
    lib.output(out);
    // A video format before "video wanted" is ignored: no video stream reaches the output.
    EXPECT_EQ(lib.videoFormat(KX_FOURCC_I420, 64, 48, 400000), 0);
    lib.send(KX_CAP_AUDIO_WANTED);
    lib.audioFormat(48000, 2, 16);
    ASSERT_EQ(lib.send(KX_CAP_START), 0) << session.lastError();
    EXPECT_EQ(lib.send(KX_CAP_RUNNING), 1);
    // Video data for a stream that is not there is ignored; audio goes on.
    EXPECT_EQ(lib.videoData(Bytes(64 * 48 * 3 / 2, 0), 64 * 48 * 3 / 2), 0);
    // Ten blocks of 4800 stereo samples make one second of sound at 48000 Hz, enough for the
    // output to contain a real audio stream.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lib.audioData(Bytes(4800 * 4, 0)), 0);
    // More than the PCM buffer holds is dropped, and the ring is still emptied.
    lib.audio->writer.write(Bytes(4, 0).data(), 4);
    uint8_t rec[16] = {};
    // The record announces 48001 * 4 = 192004 bytes, one sample more than a second holds. The two
    // direct writes, 4 and 192000 bytes, add up to that count, so the ring and the record agree
    // and the size alone is what gets the block dropped.
    captest::put<uint32_t>(rec, 0, 48001 * 4);
    lib.audio->writer.write(Bytes(48001 * 4 - 4, 0).data(), 48001 * 4 - 4);
    EXPECT_EQ(lib.audio->writer.notify(0, KX_CAP_AUDIO_DATA, rec, 16), 0);
    // Bytes left behind would be taken for the start of the next block and shift all sound after
    // it.
    EXPECT_EQ(lib.audio->reader.count(), 0u);
    lib.send(KX_CAP_STOP);
    EXPECT_EQ(lib.send(KX_CAP_RUNNING), 0);
    std::string probe;
    // ffprobe prints the type of each stream in the file, so a missing "video" proves that the
    // early format left no trace in the output.
    kxfix::run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", out}, &probe);
    EXPECT_EQ(probe.find("video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("audio"), std::string::npos) << probe;
}

TEST_F(CaptureData, VideoFormatAndDataRefusals)
{
    TestLibrary lib(session);
    lib.selectPreset(presetIndex("DVD"));
    lib.output(kxfix::path("refusals.mpg"));
    lib.send(KX_CAP_VIDEO_WANTED);
    // A duration of 0 and an unknown picture code are refused with the same error. The valid
    // format after them is accepted, so a refusal does not block a later attempt.
    EXPECT_EQ(lib.videoFormat(KX_FOURCC_I420, 64, 48, 0), KX_CAP_ERR_FORMAT);
    EXPECT_EQ(lib.videoFormat(0x12345678, 64, 48, 400000), KX_CAP_ERR_FORMAT);
    ASSERT_EQ(lib.videoFormat(KX_FOURCC_I420, 64, 48, 400000), 0);
    ASSERT_EQ(lib.send(KX_CAP_START), 0) << session.lastError();
    // A count above the picture: dropped, consumed, no picture counted.
    const uint32_t picture = 64 * 48 * 3 / 2;
    EXPECT_EQ(lib.videoData(Bytes(picture + 16, 0), picture + 16), 0);
    EXPECT_EQ(lib.video->reader.count(), 0u);
    EXPECT_EQ(session.frameCounter(), 0);
    // A block of the right size, 4608 bytes, straight after the oversized one must count as
    // picture 1. This shows that the dropped bytes did not disturb the ones that follow.
    EXPECT_EQ(lib.videoData(Bytes(picture, 100), picture), 0);
    EXPECT_EQ(session.frameCounter(), 1);
    lib.send(KX_CAP_STOP);
}

// Audio data wait in the push encoder's queue; video data hand everything queued on.
TEST_F(CaptureData, OnlyVideoDataProcesses)
{
    TestLibrary lib(session);
    lib.selectPreset(presetIndex("DVD"));
    lib.output(kxfix::path("process.mpg"));
    lib.send(KX_CAP_VIDEO_WANTED);
    lib.send(KX_CAP_AUDIO_WANTED);
    ASSERT_EQ(lib.videoFormat(KX_FOURCC_I420, 64, 48, 400000), 0);
    ASSERT_EQ(lib.audioFormat(48000, 2, 16), 0);
    ASSERT_EQ(lib.send(KX_CAP_START), 0) << session.lastError();
    // 1920 stereo samples of 16 bits last 40 ms at 48000 Hz, the same as one picture of duration
    // 400000.
    lib.audioData(Bytes(1920 * 4, 0));
    lib.audioData(Bytes(1920 * 4, 0));
    EXPECT_EQ(session.pushEncoder()->samplesWritten(), 0);
    lib.videoData(Bytes(64 * 48 * 3 / 2, 0), 64 * 48 * 3 / 2);
    // The counter runs in samples per channel, not bytes: two blocks of 1920 give 3840. Both were
    // queued before the picture arrived, and that one picture moved them on together.
    EXPECT_EQ(session.pushEncoder()->samplesWritten(), 3840);
    EXPECT_EQ(session.pushEncoder()->framesWritten(), 1);
    lib.send(KX_CAP_STOP);
}

// Stop returns the session to the state before select preset: a second capture in the same
// run writes a second playable file.
TEST_F(CaptureData, SecondCaptureAfterStop)
{
    for (const char* name : {"first.mpg", "second.mpg"}) {
        TestLibrary lib(session);
        const std::string out = kxfix::path(name);
        lib.selectPreset(presetIndex("DVD"));
        lib.output(out);
        lib.send(KX_CAP_VIDEO_WANTED);
        lib.send(KX_CAP_AUDIO_WANTED);
        ASSERT_EQ(lib.videoFormat(KX_FOURCC_I420, 64, 48, 400000), 0);
        ASSERT_EQ(lib.audioFormat(48000, 2, 16), 0);
        ASSERT_EQ(lib.send(KX_CAP_START), 0) << session.lastError();
        for (int i = 0; i < 10; ++i) {
            // Each picture gets a grey value of its own, from 0 to 180 in steps of 20, so the
            // encoder is not fed ten identical pictures.
            lib.videoData(Bytes(64 * 48 * 3 / 2, static_cast<uint8_t>(i * 20)), 64 * 48 * 3 / 2);
            lib.audioData(Bytes(1920 * 4, 0));
        }
        lib.send(KX_CAP_STOP);
        // The input is 64 pixels wide, so a width of 720 shows that the DVD preset scales the
        // picture, unlike the Capture preset above.
        EXPECT_NEAR(kxfix::probeDouble(out, "v:0", "stream=width"), 720, 0) << name;
        std::string frames;
        // With -count_frames ffprobe decodes the stream and counts what comes out. Ten in, ten out
        // means that stopping also writes the pictures the encoder still held.
        kxfix::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", out},
                   &frames);
        EXPECT_EQ(std::atoi(frames.c_str()), 10) << name;
    }
}

// The preset query: invalid numbers, user presets, the allowed rates and the streams.
TEST_F(CaptureData, QueryPreset)
{
    ASSERT_EQ(session.openEncodePipe(), 0);
    // The number of built-in presets is one past the last valid index, and no menu has been filled
    // yet that could give it a meaning.
    session.setCurrentPreset(kxPresetMgr()->nrBuiltinPresets());
    testing::internal::CaptureStderr();
    EXPECT_EQ(session.queryPreset(nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "*** Invalid preset number, use 'encode -presets' to find out valid ones.\n");
    // The failed query closes the encode pipe, which is why it is opened again before the next
    // part.
    EXPECT_EQ(session.encodePipe(), nullptr);

    // A user preset: its number is its menu position.
    ASSERT_EQ(session.openEncodePipe(), 0);
    KxEncodePipe* pipe = session.encodePipe();
    ASSERT_EQ(pipe->setBuiltinPreset(presetIndex("DVD")), 0);
    KxUserPresets* users = session.userPresets();
    users->append(KxPreset(pipe, Any("Mine"), true));
    session.addMenuEntry(1, 0, -1, u"None", nullptr, 0);
    session.setBuiltinMark();
    session.addMenuEntry(1, 0, -1, u"My Presets", nullptr, 0);
    session.addMenuEntry(0, 1, 2, u"Mine", users, 0);
    session.setCurrentPreset(2);
    // The stream counts are taken before the query and compared after it, because a query must
    // leave the pipe with the streams it had.
    const int videoBefore = pipe->nrStreams(KX_STREAM_VIDEO), audioBefore = pipe->nrStreams(KX_STREAM_AUDIO);
    void* slot = nullptr;
    // Empties the recent log first, so the search below cannot match a line from an earlier step.
    kx_dbg()->clearRecent();
    EXPECT_EQ(session.queryPreset(&slot), 0);
    EXPECT_EQ(session.profile(), KX_CAP_PROFILE_USER);
    ASSERT_NE(slot, nullptr);
    // The query stores the address of a newly made list in the slot and the caller owns it. It
    // needs its real type back for the comparison and for the delete at the end.
    const auto* rates = static_cast<AnyVector*>(slot);
    EXPECT_EQ(*rates, pipe->videoEncoder(0)->getParam("framerateRange").asVector());
    bool logged = false;
    for (const KxLogEntry& e : kx_dbg()->recent())
        logged = logged || (e.text.find("Allowed framerates: ") != std::string::npos &&
                            e.text.find("25/1p   ") != std::string::npos);
    EXPECT_TRUE(logged);
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_VIDEO), videoBefore);
    EXPECT_EQ(pipe->nrStreams(KX_STREAM_AUDIO), audioBefore);
    delete rates;

    session.releaseEncoders();
}

} // namespace
