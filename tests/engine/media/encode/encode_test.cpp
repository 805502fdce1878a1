// The encode pipe with the FFmpeg plug-in's encoders and multiplexers: generated frames
// are encoded for 2 s and the output is checked with ffprobe.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kx_read_file.h"
#include "kx_fidelity.h"
#include "kx_frame_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxblocks/aac_a_settings.h"
#include "kxblocks/mpeg_a_settings.h"
#include "kxblocks/mpeg_v_settings.h"
#include "kxplugcore/encodepipe.h"
#include "kxio/iohandles.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"

namespace {

using kxfix::loadPlugins;

using EncodePipePtr = std::unique_ptr<KxEncodePipe>;

// The plug-ins are loaded before the pipe is created, so the module names that the tests pass to
// setMuxer and addStream can be found. Loading here also lets a test run alone, without another
// having run first. The caller owns the pipe.
EncodePipePtr newPipe()
{
    loadPlugins();
    return EncodePipePtr(KxEncodePipe::create());
}

using kxfix::movingPicture;
using kxfix::toneBlock;

// Writes 2 s of pictures and tones into an opened pipe and closes it. What was written
// is kept beside the output, for the fidelity checks: `out`.yuv (planar 4:2:0) and
// `out`.pcm (16-bit stereo).
void writeTwoSeconds(KxEncodePipe& pipe, int w, int h, int fps, int audioRate, bool audio,
                     const std::string& out = kxfix::path("last"))
{
    // At 25 fps this makes 50 pictures, the count that the callers check for.
    const int frames = 2 * fps;
    // Integer division: 48000 / 25 gives 1920 samples a picture and 44100 / 25 gives 1764. A rate
    // that does not divide evenly would lose the remainder on each picture, and the sound would
    // end before the pictures.
    const int perFrame = audioRate / fps;
    std::ofstream yuv(out + ".yuv", std::ios::binary), pcm(out + ".pcm", std::ios::binary);
    for (int n = 0; n < frames; ++n) {
        // The picture depends on n, so a dropped, repeated or reordered frame can show up in the
        // later comparison.
        KxFrame f = movingPicture(w, h, n);
        // Rows are written one by one with the plane's width, because the stride may be larger
        // than the width. Padding bytes in the file would shift all that follows when it is read
        // back as raw pictures.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < f.height(p); ++y)
                yuv.write(reinterpret_cast<const char*>(f.plane(p) + y * f.stride(p)), f.width(p));
        // A failed ASSERT leaves this function and not the calling test, which goes on with its
        // own checks. The function returns void because ASSERT needs that.
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
        if (audio) {
            // The start position continues where the previous block ended, so the tone has no jump
            // at block borders. The cast widens n before the multiplication.
            KxPcm p = toneBlock(audioRate, 2, perFrame, int64_t(n) * perFrame);
            // Two channels of two bytes each: 1920 samples make 7680 bytes.
            pcm.write(reinterpret_cast<const char*>(p.ptr(0)), std::streamsize(perFrame) * 2 * 2);
            ASSERT_EQ(pipe.writeSamples(0, &p), 0) << pipe.errorDesc();
        }
    }
    // Closing ends the output, so it has to come before anything is probed. The two source files
    // are flushed when their streams are destroyed on return, which is also before the callers
    // read them.
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

// One ffprobe value (transport streams list their streams once more under the program).
std::string probe(const std::string& file, const std::string& select, const std::string& entries)
{
    const std::string v = kxfix::probe(file, select, entries);
    // With no newline in the answer, find gives npos and substr keeps the whole text.
    return v.substr(0, v.find('\n'));
}

// Bytes of every packet of a stream, summed.
double streamBytes(const std::string& file, const std::string& select)
{
    std::string out;
    // Packet sizes leave out the container's own headers and padding, so the sum can be held
    // against an encoder's bit rate. ffprobe prints one size per line.
    kxfix::run({"ffprobe", "-v", "error", "-select_streams", select, "-show_entries", "packet=size",
                "-of", "csv=p=0", file},
               &out);
    std::istringstream in(out);
    double sum = 0;
    std::string line;
    // A line without a number counts as 0, because atof gives 0 for it.
    while (std::getline(in, line))
        sum += std::atof(line.c_str());
    return sum;
}

// Counts the pictures ffprobe decodes from the first video stream, because -count_frames makes it
// read the stream through rather than trust a count in a header.
int videoFrames(const std::string& file)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=nb_read_frames", "-of", "default=nw=1:nk=1", file},
               &out);
    // atoi stops at the first line end, so a stream listed twice, as in transport streams, still
    // gives one count. Empty output gives 0.
    return std::atoi(out.c_str());
}

// Searches the whole file for a run of bytes, which may include zeros. A literal that starts with
// a zero byte must be passed with its length: built without it, the string would be empty, and an
// empty string is found in any file.
bool fileContains(const std::string& file, const std::string& bytes)
{
    return kxfix::wholeFile(file).find(bytes) != std::string::npos;
}

// One row of the profile table: what the pipe is given, what ffprobe must report, and how close
// the decoded output must come to the source. Rows are filled by position, so a row may leave out
// trailing fields and take the defaults below, but one that sets a late field must spell out those
// before it.
struct ProfileCase {
    const char* name;
    const char* muxer;
    int type; // pipe "type", -1 none
    const char* video;
    const char* audio; // null: no audio stream
    int width, height;
    const char* file;
    const char* vcodec; // ffprobe codec names
    const char* acodec;
    // Also passed to writeTwoSeconds when there is no audio stream; no sound is written then.
    int samplerate;
    int cbrVideo; // bit/s of a constant-rate video stream, 0 when not checked
    // Runs after the type, size and rates are set and just before the pipe opens, so it can change
    // them. Null when the row needs nothing more.
    std::function<void(KxEncodePipe&)> setup;
    kxfix::Family family = kxfix::Family::Mpeg12;
    double minSnr = 20;        // dB of each audio channel against its source channel
    double pictureSlack = 0;   // dB below the family's picture limit
    // When false, the comparison with the ffmpeg command line is left out, as two runs would
    // differ without any setting being wrong.
    bool deterministic = true; // the encoder codes the same pictures alike on every run
};

// Needs the video stream to have been added, since it reaches for the first video encoder.
void setSize(KxEncodePipe& p, int w, int h)
{
    p.videoEncoder(0)->setParam("width", w);
    p.videoEncoder(0)->setParam("height", h);
}

// The ffmpeg command line, given the pictures an encoder was given (`out`.yuv) and the
// encoder's own account of its settings ("_ffmpegArgs"), codes the same pictures: every
// setting that shapes them reaches the command line.
::testing::AssertionResult ffmpegCodesTheSamePictures(KxCodec& encoder, const std::string& out, int w, int h)
{
    const Any args = encoder.getParam("_ffmpegArgs");
    // An encoder that gives no arguments fails here, instead of having ffmpeg code with its own
    // defaults.
    if (args.type() != Any::Vector || args.asVector().empty())
        return ::testing::AssertionFailure() << "the encoder gives no ffmpeg arguments";
    // The extension is repeated at the end because ffmpeg picks the container from it: mpeg1.mpg
    // gives mpeg1.mpg.ffmpeg.mpg.
    const std::string copy = out + ".ffmpeg" + std::filesystem::path(out).extension().string();
    std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    const kxfix::Source raw = kxfix::rawPictures(out + ".yuv", w, h, 25);
    // ffmpeg applies options to the next file named, so the options that describe the raw input
    // come first, the encoder's arguments follow the input, and the output name comes last.
    cmd.insert(cmd.end(), raw.args.begin(), raw.args.end());
    std::string given;
    for (const Any& a : args.asVector()) {
        cmd.push_back(a.asString());
        given += " " + a.asString();
    }
    cmd.insert(cmd.end(), {"-an", copy});
    std::string log;
    if (kxfix::run(cmd, &log) != 0)
        return ::testing::AssertionFailure() << "ffmpeg failed: " << log;
    const std::vector<kxfix::FramePsnr> psnr = kxfix::picturePsnr(out, kxfix::mediaSource(copy), w, h);
    // 50 is 2 s at the 25 fps that rawPictures was given above. The count is checked first, as a
    // shorter list would otherwise pass the loop below.
    if (psnr.size() != 50)
        return ::testing::AssertionFailure() << psnr.size() << " frames compared with ffmpeg's, 50 expected";
    // The worst of the three planes decides, so a difference in colour alone is found too.
    for (size_t i = 0; i < psnr.size(); ++i)
        if (std::min({psnr[i].y, psnr[i].u, psnr[i].v}) < 100) // 100: the same
            return ::testing::AssertionFailure() << "frame " << i << " differs from ffmpeg's: Y " << psnr[i].y
                                                 << " U " << psnr[i].u << " V " << psnr[i].v << " dB; ffmpeg was given"
                                                 << given;
    return ::testing::AssertionSuccess();
}

// Holds no state of its own: the test body builds a new pipe for each row, so settings do not
// carry over from one profile to the next.
class EncodeProfiles : public ::testing::TestWithParam<ProfileCase> {};

// Sets up a pipe from the row, writes the generated pictures and sound, then checks the file in
// three ways: what ffprobe reports, how close the decoded output is to the source, and whether
// ffmpeg with the encoder's arguments codes the same pictures.
TEST_P(EncodeProfiles, TwoSecondsComeOutAsAskedFor)
{
    const ProfileCase& c = GetParam();
    EncodePipePtr pipe = newPipe();
    ASSERT_TRUE(pipe);
    // The multiplexer comes before the streams, because a later setMuxer replaces encoders that
    // the new multiplexer cannot carry.
    ASSERT_EQ(pipe->setMuxer(c.muxer), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, c.video), 0) << pipe->errorDesc();
    if (c.audio) {
        ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, c.audio), 0) << pipe->errorDesc();
    }
    // The type is set before the size and the rates, so the row's own values are the last ones
    // given.
    if (c.type >= 0)
        pipe->setParam("type", c.type);
    setSize(*pipe, c.width, c.height);
    pipe->videoEncoder(0)->setParam("framerate", KxFramerate(25, 1));
    if (c.audio)
        pipe->audioEncoder(0)->setParam("samplerate", c.samplerate);
    // Called last, so a settings block fetched in it already holds the size set above and can be
    // handed back whole.
    if (c.setup)
        c.setup(*pipe);
    const std::string out = kxfix::path(c.file);
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    // The output path is passed on so that the source files get names of their own, which the
    // fidelity checks below open again.
    writeTwoSeconds(*pipe, c.width, c.height, 25, c.samplerate, c.audio != nullptr, out);

    EXPECT_EQ(probe(out, "v:0", "stream=codec_name"), c.vcodec);
    EXPECT_EQ(probe(out, "v:0", "stream=width"), std::to_string(c.width));
    EXPECT_EQ(probe(out, "v:0", "stream=height"), std::to_string(c.height));
    EXPECT_EQ(videoFrames(out), 50);
    const double duration = kxfix::probeDouble(out, "", "format=duration");
    // Durations from 1.915 to 2.085 s pass; 0.04 s of the margin is one picture at 25 fps.
    EXPECT_NEAR(duration, 2.0, 0.04 + 0.045) << "format duration";
    if (c.audio) {
        EXPECT_EQ(probe(out, "a:0", "stream=codec_name"), c.acodec);
        EXPECT_EQ(probe(out, "a:0", "stream=sample_rate"), std::to_string(c.samplerate));
    }
    if (c.cbrVideo) {
        // Bytes to bits, over 2 s: 425000 bytes give 1700000 bit/s. With the 10 % margin, that row
        // passes from 1530000 to 1870000.
        const double bps = streamBytes(out, "v:0") * 8 / 2.0;
        EXPECT_NEAR(bps, c.cbrVideo, c.cbrVideo * 0.10);
    }
    // The pictures and the sound are the ones written.
    const double bitsPerPixel = streamBytes(out, "v:0") * 8 / (double(c.width) * c.height * 50);
    // The limit depends on how many bits a pixel got. At 4000000 bit/s, 352x288 for 50 pictures is
    // 8000000 bits over 5068800 pixels, about 1.58 bits per pixel.
    kxfix::PictureLimits limits = kxfix::pictureLimits(c.family, bitsPerPixel);
    limits.y -= c.pictureSlack;
    limits.u -= c.pictureSlack;
    limits.v -= c.pictureSlack;
    EXPECT_TRUE(kxfix::picturesMatch(out, kxfix::rawPictures(out + ".yuv", c.width, c.height, 25), c.width,
                                     c.height, limits, 50));
    if (c.audio) {
        EXPECT_TRUE(kxfix::soundMatches(out, kxfix::rawSound(out + ".pcm", c.samplerate, 2), c.samplerate, 2,
                                        c.minSnr));
    }
    // The encoder is asked for its arguments after the pipe has closed, so the pipe must still be
    // alive here.
    if (c.deterministic) {
        EXPECT_TRUE(ffmpegCodesTheSamePictures(*pipe->videoEncoder(0), out, c.width, c.height));
    }
}

// A type of -1 leaves the pipe's type alone. Rows that set a picture slack or the deterministic
// flag also name the null setup, the family and the 20 dB sound limit, as these fields come
// earlier in ProfileCase.
const ProfileCase kProfiles[] = {
    {"Mpeg1Ps", "mpegpsmux", 0, "mpegvenc", "mpegaenc", 352, 288, "mpeg1.mpg", "mpeg1video", "mp2",
     44100, 1700000, nullptr}, // the MPEG-1 default rate
    // DVD pictures are coded as interlaced frames with the non-linear quantiser: on this
    // noisy progressive pattern they come out about 2 dB below progressive coding.
    {"Dvd", "mpegpsmux", 4, "mpegvenc", "ddproaenc", 720, 576, "dvd.vob", "mpeg2video", "ac3", 48000,
     0, nullptr, kxfix::Family::Mpeg12, 20, 3},
    // x264 with frame threads under a rate limit codes a little differently on every run.
    {"AvcAacMp4", "mp4mux", -1, "h264venc", "aacaenc", 320, 240, "avc.mp4", "h264", "aac", 48000, 0,
     nullptr, kxfix::Family::Avc, 20, 0, false},
    {"AvcEac3Ts", "mpegtsmux", -1, "h264venc", "ddplusproaenc", 320, 240, "avc.ts", "h264", "eac3",
     48000, 0, nullptr, kxfix::Family::Avc, 20, 0, false},
    {"Mpeg4Mp4", "mp4mux", -1, "mpeg4venc", "aacaenc", 320, 240, "mpeg4.mp4", "mpeg4", "aac", 44100, 0,
     nullptr, kxfix::Family::Mpeg4Part2},
    {"DvdLpcm", "mpegpsmux", 4, "mpegvenc", "mpegpcmenc", 720, 576, "lpcm.vob", "mpeg2video",
     "pcm_dvd", 48000, 0, nullptr, kxfix::Family::Mpeg12, 20, 3},
    {"Mpeg2CbrBlock", "mpegpsmux", 2, "mpegvenc", nullptr, 352, 288, "cbr.mpg", "mpeg2video", "", 48000,
     4000000, [](KxEncodePipe& p) {
         // The block as the settings dialog writes it: bit rate at 64, CBR flag at 88.
         Any s = p.videoEncoder(0)->getParam("settings");
         // The size is checked before the raw writes, which touch bytes 64 to 71 and 88 to 91 and
         // have no bounds of their own.
         ASSERT_EQ(s.size(), 877);
         kxb_set<double>(s.asGeneric(), 64, 4000000.0);
         kxb_set<int32_t>(s.asGeneric(), 88, 1);
         ASSERT_EQ(p.videoEncoder(0)->setParam("settings", s), 0);
     }},
};

// The row's name becomes part of the test name, so names must be unique within the table and made
// of letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Encode, EncodeProfiles, ::testing::ValuesIn(kProfiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets no size, yet writes 720x576 pictures: the DVD type and the encoder's defaults have to agree
// with that size.
TEST(Encode, DvdCarriesNavigationPacks)
{
    EncodePipePtr pipe = newPipe();
    ASSERT_EQ(pipe->setMuxer("mpegpsmux"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "ddproaenc"), 0);
    pipe->setParam("type", 4);
    const std::string out = kxfix::path("nav.vob");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    // No output name is passed, so the source files go to the shared default name. That will do
    // here because this test does not compare pictures or sound.
    writeTwoSeconds(*pipe, 720, 576, 25, 48000, true);
    // Private stream 2 packets (0x000001BF) hold the navigation data.
    EXPECT_TRUE(fileContains(out, std::string("\x00\x00\x01\xbf", 4)));
}

TEST(Encode, TransportStreamTakesTheStreamPidsSet)
{
    EncodePipePtr pipe = newPipe();
    ASSERT_EQ(pipe->setMuxer("mpegtsmux"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0);
    setSize(*pipe, 352, 288);
    // Default PIDs are switched off before the streams get their own numbers.
    pipe->muxer()->setParam("useDefaultPIDs", 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_VIDEO, 0, "PID", 1001), 0);
    ASSERT_EQ(pipe->setStreamParam(KX_STREAM_AUDIO, 0, "PID", 1002), 0);
    // The range is read before the pipe opens: a PID set on a stream has to be listed as used at
    // once, not just in the finished file.
    const Any range = pipe->muxer()->getParam("streamPIDRange");
    ASSERT_EQ(range.type(), Any::Dict);
    EXPECT_TRUE(range.asDict().get("used").asVector().contains(Any(1001)));
    const std::string out = kxfix::path("pids.ts");
    ASSERT_EQ(pipe->open(Any(out)), 0) << pipe->errorDesc();
    writeTwoSeconds(*pipe, 352, 288, 25, 48000, true);
    // ffprobe shows the PID in hexadecimal: 0x3e9 is 3 * 256 + 14 * 16 + 9 = 1001, and 0x3ea is
    // 1002.
    EXPECT_EQ(probe(out, "v:0", "stream=id"), "0x3e9");
    EXPECT_EQ(probe(out, "a:0", "stream=id"), "0x3ea");
}

TEST(Encode, ElementaryStreamsGoToOneFileEach)
{
    EncodePipePtr pipe = newPipe();
    ASSERT_EQ(pipe->setMuxer("rawmux"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0);
    setSize(*pipe, 352, 288);
    // One extension per stream, in pipe order and separated by commas. The same form is used in
    // the file name below.
    EXPECT_EQ(pipe->getParam("extension"), "m2v,mp2");
    const std::string out = kxfix::path("es.m2v");
    // The name reads es.m2v,mp2: the first part is the full name of the video file, and the
    // further extension replaces .m2v to give es.mp2 for the audio.
    ASSERT_EQ(pipe->open(Any(out + ",mp2")), 0) << pipe->errorDesc();
    writeTwoSeconds(*pipe, 352, 288, 25, 48000, true);
    EXPECT_EQ(probe(out, "v:0", "stream=codec_name"), "mpeg2video");
    EXPECT_EQ(videoFrames(out), 50);
    const std::string audio = kxfix::path("es.mp2");
    EXPECT_EQ(probe(audio, "a:0", "stream=codec_name"), "mp2");
    EXPECT_NEAR(kxfix::probeDouble(audio, "", "format=duration"), 2.0, 0.05);
}

TEST(Encode, MotionJpeg2000IsSplitIntoOneFilePerFrame)
{
    EncodePipePtr pipe = newPipe();
    ASSERT_EQ(pipe->setMuxer("rawmux"), 0);
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mj2kvenc"), 0);
    setSize(*pipe, 128, 96);
    // A folder of its own: other cases of the program write pictures of their own runs.
    const std::string dir = kxfix::freshDir("mj2k_split");
    ASSERT_EQ(pipe->open(Any(dir + "/clip.j2k")), 0) << pipe->errorDesc();
    writeTwoSeconds(*pipe, 128, 96, 25, 48000, false);
    // Filtering by extension keeps anything else in the folder out of the count: 50 pictures must
    // give 50 files, with numbering from 00000.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".j2k")
            ++files;
    EXPECT_EQ(files, 50);
    const std::string first = dir + "/clip_00000.j2k";
    EXPECT_EQ(probe(first, "v:0", "stream=codec_name"), "jpeg2000");
    EXPECT_EQ(probe(first, "v:0", "stream=width"), "128");
}

// ------------------------------------------------------------------ refusals and blocks

struct RefusalCase {
    const char* name;
    const char* muxer;
    // A KX_STREAM_ constant that says which kind of stream is refused, unlike the type in
    // ProfileCase, which is the pipe's "type" parameter.
    int type;
    const char* codec;
    // May be null in kRefusals, where the test checks for it; the rows of kValueRefusals must have
    // one.
    std::function<void(KxCodec*)> setup;
    // Text that has to appear somewhere in the pipe's error description.
    const char* capability;
};

// Keeps its own suite, so the rows of kRefusals go through the block round trip as well as the
// refusal at open.
class EncodeRefusals : public ::testing::TestWithParam<RefusalCase> {};

// The pipe does not open, names what it refuses, and leaves no file behind.
void expectRefusedAtOpen(KxEncodePipe& pipe, const RefusalCase& c)
{
    // Named after the row, so two cases do not look at the same path when they check that no file
    // exists.
    const std::string out = kxfix::path(std::string("refused_") + c.name + ".out");
    EXPECT_NE(pipe.open(Any(out)), 0);
    EXPECT_NE(std::string(pipe.errorDesc()).find(c.capability), std::string::npos) << pipe.errorDesc();
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_P(EncodeRefusals, RefuseBeforeAnyFileExistsAndKeepTheirBlock)
{
    const RefusalCase& c = GetParam();
    EncodePipePtr pipe = newPipe();
    ASSERT_EQ(pipe->setMuxer(c.muxer), 0);
    // An audio case gets a video stream first, so the pipe has pictures to carry and the audio
    // encoder is what it must refuse.
    if (c.type == KX_STREAM_AUDIO) {
        ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    }
    ASSERT_GE(pipe->addStream(c.type, c.codec), 0) << pipe->errorDesc();
    KxCodec* enc = pipe->encoder(c.type, 0);
    if (c.setup)
        c.setup(enc);
    // The block round-trips byte for byte.
    Any block = enc->getParam("settings");
    ASSERT_EQ(block.type(), Any::Block);
    ASSERT_GT(block.size(), 60);
    // A mark in the last byte: a block that came back cut short or without its tail would fail the
    // comparison below. The size check above keeps the index in range.
    static_cast<unsigned char*>(block.asGeneric())[block.size() - 1] = 0x5a;
    ASSERT_EQ(enc->setParam("settings", block), 0);
    EXPECT_EQ(enc->getParam("settings"), block);

    expectRefusedAtOpen(*pipe, c);
}

// The lambdas return nothing, because ASSERT needs a void function; a failure in one ends the
// lambda and is still reported. Rows without a setup are refused with the encoder's settings as
// they stand.
const RefusalCase kRefusals[] = {
    {"Vc1", "mpegtsmux", KX_STREAM_VIDEO, "vc1venc", nullptr, "VC-1"},
    {"LayerI", "mpegpsmux", KX_STREAM_AUDIO, "mpegaenc",
     [](KxCodec* e) {
         // The whole block is fetched, changed in one field and handed back.
         Any s = e->getParam("settings");
         kxb_set<int32_t>(s.asGeneric(), offsetof(mpeg_a_settings, audio_layer), 1);
         ASSERT_EQ(e->setParam("settings", s), 0);
     },
     "Layer I"},
    {"HeAac", "mp4mux", KX_STREAM_AUDIO, "aacaenc",
     [](KxCodec* e) {
         Any s = e->getParam("settings");
         kxb_set<int32_t>(s.asGeneric(), offsetof(aac_a_settings, aac_type), 1);
         ASSERT_EQ(e->setParam("settings", s), 0);
     },
     "HE-AAC"},
    {"DdPlusAbove51", "mpegtsmux", KX_STREAM_AUDIO, "ddplusproaenc",
     [](KxCodec* e) { ASSERT_EQ(e->setParam("channels", 8), 0); }, "5.1"},
};

INSTANTIATE_TEST_SUITE_P(Encode, EncodeRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A class apart from EncodeRefusals although the row type is the same: GoogleTest runs all tests
// of a class on all its rows, and these rows are not meant for the round-trip test.
class EncodeValueRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Values within the block's ranges that FFmpeg's MPEG-1/2 encoder refuses when it opens
// (the DVD type's block changed as the output page or a preset changes it): the refusal
// names the field as the output page and the settings dialog show it, and its value.
TEST_P(EncodeValueRefusals, NameTheFieldAndItsValue)
{
    const RefusalCase& c = GetParam();
    EncodePipePtr pipe = newPipe();
    ASSERT_EQ(pipe->setMuxer(c.muxer), 0);
    ASSERT_GE(pipe->addStream(c.type, c.codec), 0) << pipe->errorDesc();
    // Called without a null check, so a row without a setup must not be added to this table.
    c.setup(pipe->encoder(c.type, 0));
    expectRefusedAtOpen(*pipe, c);
}

// 8192 and 4096 are multiples of 4096, so their low 12 bits, which the MPEG sequence header stores
// as the size value, would be zero, and the standard forbids that.
const RefusalCase kValueRefusals[] = {
    {"Mpeg2Width8192", "mpegpsmux", KX_STREAM_VIDEO, "mpegvenc",
     [](KxCodec* e) { ASSERT_EQ(e->setParam("width", 8192), 0); }, "Width 8192 (Horizontal Size)"},
    {"Mpeg2Height4096", "mpegpsmux", KX_STREAM_VIDEO, "mpegvenc",
     [](KxCodec* e) { ASSERT_EQ(e->setParam("height", 4096), 0); }, "Height 4096 (Vertical Size)"},
    {"Mpeg1Width4100", "mpegpsmux", KX_STREAM_VIDEO, "mpegvenc",
     [](KxCodec* e) {
         // The type goes first, so the width is judged as MPEG-1, whose sizes have 12 bits: 4100
         // is above the largest, 4095.
         ASSERT_EQ(e->setParam("type", 0), 0);
         ASSERT_EQ(e->setParam("width", 4100), 0);
     },
     "Width 4100 (Horizontal Size)"},
    {"DropFrameTimeCodeAt25", "mpegpsmux", KX_STREAM_VIDEO, "mpegvenc",
     [](KxCodec* e) {
         Any s = e->getParam("settings");
         // Drop-frame counting belongs to 30000/1001 fps, so the flag conflicts with the 25 fps
         // named in the message.
         kxb_set<int32_t>(s.asGeneric(), offsetof(mpeg_v_settings, drop_frame_tc), 1);
         ASSERT_EQ(e->setParam("settings", s), 0);
     },
     "drop-frame time code at Frame Rate 25.00"},
};

INSTANTIATE_TEST_SUITE_P(Encode, EncodeValueRefusals, ::testing::ValuesIn(kValueRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Encode, WrongSizedBlockIsRefusedAndLeavesTheBlockAlone)
{
    loadPlugins();
    std::unique_ptr<KxCodec> enc(kx_registry()->newCodec("mpegvenc"));
    ASSERT_TRUE(enc);
    const Any before = enc->getParam("settings");
    ASSERT_EQ(before.size(), 877);
    // One byte short, one byte long, and far too long; the size has to match exactly.
    for (int size : {876, 878, 4096}) {
        // Filled with 0xee so that even a partial copy into the encoder's block would show in the
        // comparison.
        std::vector<unsigned char> bytes(size, 0xee);
        EXPECT_LT(enc->setParam("settings", Any::block(bytes.data(), size)), 0) << size;
        EXPECT_EQ(enc->getParam("settings"), before) << size;
    }
}

TEST(Encode, BlockAndNamedParametersAgree)
{
    loadPlugins();
    std::unique_ptr<KxCodec> enc(kx_registry()->newCodec("mpegvenc"));
    ASSERT_TRUE(enc);
    // Named parameter -> block.
    ASSERT_EQ(enc->setParam("bitrate", KxBitrate(KxBitrate::Constant, 0, 0, 5000000, 5000000)), 0);
    ASSERT_EQ(enc->setParam("width", 704), 0);
    Any s = enc->getParam("settings");
    EXPECT_EQ(kxb_get<double>(s.data(), 64), 5000000.0);
    EXPECT_EQ(kxb_get<int32_t>(s.data(), 88), 1);
    EXPECT_EQ(kxb_get<int32_t>(s.data(), offsetof(mpeg_v_settings, def_horizontal_size)), 704);
    // Block -> named parameter.
    kxb_set<int32_t>(s.asGeneric(), 88, 0);
    // With the flag at 88 cleared, the bit rate is read from the maximum and average fields. The
    // 5000000 still stored at 64 must no longer show as the target.
    kxb_set<double>(s.asGeneric(), offsetof(mpeg_v_settings, max_bit_rate), 9000000.0);
    kxb_set<double>(s.asGeneric(), offsetof(mpeg_v_settings, avg_bit_rate), 6000000.0);
    ASSERT_EQ(enc->setParam("settings", s), 0);
    const KxBitrate b = enc->getParam("bitrate").asBitrate();
    EXPECT_EQ(b.mode, KxBitrate::Variable);
    EXPECT_EQ(b.max, 9000000);
    EXPECT_EQ(b.target, 6000000);
    // Parameters the dialogs set never throw.
    EXPECT_NO_THROW(enc->setParam("type", 4));
    // A number where a block is expected must not throw; whether it is accepted is not checked
    // here.
    EXPECT_NO_THROW(enc->setParam("settings", Any(3)));
}

// ------------------------------------------------------------------ reading the output back

// A multiplexer that rearranges its file when it ends (the MP4 index moved to the front)
// reads back what it wrote: every byte written so far, at once, also where it wrote over
// what was there before, and whether the writes were small or large.
TEST(BufStreamReadBack, GivesEveryByteWrittenSoFar)
{
    const std::string file = kxfix::path("readback.out");
    KxBufStream out;
    ASSERT_EQ(out.init(AnyDict{{"filename", Any(file)}}), 0);
    const KxOutHandle h = out.outBitstream(1);
    ASSERT_TRUE(h.write && h.seek) << out.outputError();
    std::string written;
    // Reads from the start up to the number of bytes written so far. It loops because readBack may
    // give fewer bytes than asked for, and stops at zero or an error. The result is cut to what
    // arrived, so missing bytes fail the comparison.
    auto readAll = [&] {
        std::string back(written.size(), '\0');
        size_t got = 0;
        while (got < back.size()) {
            const int n = out.readBack(static_cast<int64_t>(got), reinterpret_cast<uint8_t*>(&back[got]),
                                       static_cast<int>(back.size() - got));
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        back.resize(got);
        return back;
    };
    // After these writes the file holds 1, 101, 5101, 75101 and 75104 bytes, so the last small
    // write follows a large one.
    for (int size : {1, 100, 5000, 70000, 3}) {
        std::string chunk(static_cast<size_t>(size), '\0');
        // The byte at file position p is p * 7 + 1 modulo 256, counted over the whole file and not
        // per chunk, so data that comes back shifted by less than 256 bytes is noticed.
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>((written.size() + i) * 7 + 1);
        ASSERT_EQ(h.write(h.opaque, reinterpret_cast<const uint8_t*>(chunk.data()), size), size);
        written += chunk;
        EXPECT_TRUE(readAll() == written) << "after a write of " << size << " bytes";
    }
    // A header written over at the start, the write position back at the end.
    ASSERT_EQ(h.seek(h.opaque, 2, SEEK_SET), 2);
    ASSERT_EQ(h.write(h.opaque, reinterpret_cast<const uint8_t*>("moov"), 4), 4);
    // Bytes 2 to 5 are replaced and the length stays 75104, so readAll still asks for the full
    // file although the write position is now near its start.
    written.replace(2, 4, "moov");
    EXPECT_TRUE(readAll() == written) << "after a write over the start";
    out.closeOutput();
}

// ------------------------------------------------------------------ pipe parameters

struct MuxerCase {
    const char* muxer;
    // Encoders that must be offered, and audio encoders that must not be; encoders in neither list
    // are not checked.
    std::vector<std::string> hasVideo, hasAudio, notAudio;
};

TEST(EncodePipe, AvailableCodecsFollowTheMultiplexer)
{
    const MuxerCase cases[] = {
        {"mpegpsmux", {"mpegvenc"}, {"mpegaenc", "mpegpcmenc", "ddproaenc"}, {"aacaenc", "rawaenc"}},
        {"mpegtsmux", {"mpegvenc", "h264venc"}, {"aacaenc", "ddplusproaenc"}, {"mpegpcmenc", "rawaenc"}},
        {"mp4mux", {"h264venc", "mpeg4venc"}, {"aacaenc"}, {"mpegpcmenc", "rawaenc"}},
        {"rawmux", {"mj2kvenc", "rawvenc"}, {"rawaenc", "mpegpcmenc"}, {}},
    };
    // One pipe goes through all the cases, so the lists must change with each setMuxer and not
    // stay as first built.
    EncodePipePtr pipe = newPipe();
    for (const MuxerCase& c : cases) {
        ASSERT_EQ(pipe->setMuxer(c.muxer), 0) << c.muxer;
        const AnyDict a = pipe->getParam("availableCodecs").asDict();
        for (const auto& v : c.hasVideo)
            EXPECT_TRUE(a.get("vcodecs").asVector().contains(Any(v))) << c.muxer << " " << v;
        for (const auto& v : c.hasAudio)
            EXPECT_TRUE(a.get("acodecs").asVector().contains(Any(v))) << c.muxer << " " << v;
        for (const auto& v : c.notAudio)
            EXPECT_FALSE(a.get("acodecs").asVector().contains(Any(v))) << c.muxer << " " << v;
        // The list of multiplexers is the same whichever one is set.
        for (const char* m : {"mpegpsmux", "mpegtsmux", "mp4mux", "stdmp4mux", "rawmux"})
            EXPECT_TRUE(a.get("muxers").asVector().contains(Any(m))) << m;
    }
}

TEST(EncodePipe, ExtensionFollowsMultiplexerAndType)
{
    struct Case {
        const char* muxer;
        int type;
        const char* ext;
    };
    const Case cases[] = {
        {"mpegpsmux", 2, "mpg"},
        {"mpegpsmux", 4, "vob"},
        {"mpegtsmux", 5, "ts"},
        {"mpegtsmux", 44, "m2ts"},
        {"mp4mux", -1, "mp4"},
        {"rawmux", 0, "m1v,mp2"},
        {"rawmux", 2, "m2v,mp2"},
    };
    for (const Case& c : cases) {
        // A new pipe per row, so a type set for one row cannot decide the extension of the next.
        EncodePipePtr pipe = newPipe();
        ASSERT_EQ(pipe->setMuxer(c.muxer), 0);
        ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO), 0) << c.muxer;
        ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO), 0) << c.muxer;
        // Raw output takes its extension from the encoder, so the video encoder is named here and
        // not left to the default of the multiplexer.
        if (std::string(c.muxer) == "rawmux") {
            ASSERT_EQ(pipe->setCodec(KX_STREAM_VIDEO, 0, "mpegvenc"), 0);
        }
        if (c.type >= 0)
            pipe->setParam("type", c.type);
        EXPECT_EQ(pipe->getParam("extension").asString(), c.ext) << c.muxer << " type " << c.type;
    }
}

// A state restored into a pipe that carried a profile is read as a fresh pipe reads it: a
// multiplexer state without settings of its own (a task written by hand) takes its
// multiplexer's defaults, not the multiplex type of the profile the pipe carried before.
TEST(EncodePipe, ARestoredStateTakesNothingOfTheProfileBefore)
{
    // The multiplexer entry has a name and no settings, which is the case where values of an
    // earlier profile could remain.
    const AnyDict state{{"name", Any("encpipe")},
                        {"muxer", Any(AnyDict{{"name", Any("mpegpsmux")}})},
                        {"streams", AnyVector{Any(AnyDict{{"type", Any(KX_STREAM_VIDEO)},
                                                          {"encoder", Any(AnyDict{{"name", Any("mpegvenc")}})}})}}};
    EncodePipePtr fresh = newPipe();
    ASSERT_EQ(fresh->restore(state), 0) << fresh->errorDesc();
    ASSERT_EQ(fresh->getParam("extension").asString(), "mpg");
    EncodePipePtr used = newPipe();
    ASSERT_EQ(used->setMuxer("mpegpsmux"), 0);
    ASSERT_GE(used->addStream(KX_STREAM_VIDEO, "mpegvenc"), 0);
    used->setParam("type", 4); // a DVD
    // Confirms that the DVD type took effect; without this, the check after the restore could pass
    // with nothing to undo.
    ASSERT_EQ(used->getParam("extension").asString(), "vob");
    ASSERT_EQ(used->restore(state), 0) << used->errorDesc();
    EXPECT_EQ(used->getParam("extension").asString(), "mpg");
    AnyDict a, b;
    fresh->store(a);
    used->store(b);
    EXPECT_EQ(a.get("muxer"), b.get("muxer"));
}

TEST(EncodePipe, StreamsStayInPipeOrderAndRoundTrip)
{
    EncodePipePtr pipe = newPipe();
    ASSERT_EQ(pipe->setMuxer("mpegtsmux"), 0);
    // addStream returns the index within the stream's own type, so the second audio stream gives 1
    // although it is the third stream added.
    ASSERT_EQ(pipe->addStream(KX_STREAM_AUDIO, "mpegaenc"), 0);
    ASSERT_EQ(pipe->addStream(KX_STREAM_VIDEO, "h264venc"), 0);
    ASSERT_EQ(pipe->addStream(KX_STREAM_AUDIO, "aacaenc"), 1);
    EXPECT_EQ(pipe->streamType(0), KX_STREAM_VIDEO);
    EXPECT_EQ(pipe->streamType(2), KX_STREAM_AUDIO);
    // In the pipe, video comes before audio whatever the order of adding: video 0 is at 0, audio 0
    // at 1 and audio 1 at 2.
    EXPECT_EQ(pipe->pipeIndex(KX_STREAM_AUDIO, 1), 2);
    // Zero means that the type is allowed but has no room left; a positive value means more can be
    // added.
    EXPECT_EQ(pipe->canAddStreams(KX_STREAM_VIDEO), 0);
    EXPECT_GT(pipe->canAddStreams(KX_STREAM_AUDIO), 0);
    pipe->videoEncoder(0)->setParam("bitrate", KxBitrate(KxBitrate::Constant, 0, 0, 3000000, 3000000));

    AnyDict state;
    ASSERT_EQ(pipe->store(state), 0);
    const AnyVector& streams = state.get("streams").asVector();
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[0].asDict().get("encoder").asDict().get("name"), "h264venc");
    EXPECT_EQ(streams[2].asDict().get("encoder").asDict().get("name"), "aacaenc");

    EncodePipePtr copy = newPipe();
    ASSERT_EQ(copy->restore(state), 0) << copy->errorDesc();
    EXPECT_EQ(copy->muxer()->name(), std::string("mpegtsmux"));
    ASSERT_EQ(copy->nrStreams(KX_STREAM_ALL), 3);
    EXPECT_EQ(copy->audioEncoder(1)->name(), std::string("aacaenc"));
    EXPECT_EQ(copy->videoEncoder(0)->getParam("bitrate").asBitrate().target, 3000000);

    // Switching to a multiplexer that cannot carry an encoder replaces it.
    ASSERT_EQ(copy->setMuxer("mpegpsmux"), 0);
    EXPECT_EQ(copy->videoEncoder(0)->name(), std::string("mpegvenc"));
    EXPECT_EQ(copy->audioEncoder(1)->name(), std::string("mpegaenc"));
}

TEST(EncodePipe, EncoderParametersTheGuiReads)
{
    loadPlugins();
    std::unique_ptr<KxCodec> v(kx_registry()->newCodec("h264venc"));
    std::unique_ptr<KxCodec> a(kx_registry()->newCodec("mpegpcmenc"));
    ASSERT_TRUE(v && a);
    EXPECT_EQ(v->getParam("previewPossible"), 1);
    EXPECT_EQ(v->getParam("smartRenderingOn"), 0);
    EXPECT_EQ(v->getParam("bitrate").type(), Any::Bitrate);
    EXPECT_EQ(v->getParam("bitrateRange").type(), Any::Vector);
    EXPECT_EQ(v->getParam("framerateRange").type(), Any::Vector);
    EXPECT_EQ(v->getParam("allowedTypes").type(), Any::Vector);
    EXPECT_EQ(kx_registry()->module("h264venc")->getAttr("inFOURCC").type(), Any::Vector);
    const AnyDict pcm = a->getParam("_pcmDescription").asDict();
    EXPECT_EQ(pcm.get("channels"), 2);
    EXPECT_EQ(pcm.get("samplerate"), 48000);
    EXPECT_EQ(pcm.get("bitsPerSample"), 16);
    ASSERT_EQ(a->setParam("bitsPerSample", 24), 0);
    EXPECT_EQ(a->getParam("_pcmDescription").asDict().get("bitsPerSample"), 24);
    Any name(2 << 8 | 1);
    // The parameter works both ways: 2 << 8 | 1 = 513 goes in, with the channel count above the
    // low byte and the channel, counted from 0, in it, and the name comes out in the same
    // variable.
    a->getParam("channelName", name);
    EXPECT_EQ(name, "right");
}

} // namespace
