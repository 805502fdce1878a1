// Settings taken from real MPEG streams made with ffmpeg, through the import library of
// the program folder (kx_mfimport).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "kxdlg/librarybinding.h"
#include "mp2vimport.h"

namespace {

// Names the library folder before each test, so that the import library is looked for beside the
// test binaries, and resets it afterwards.
class Streams : public ::testing::Test {
protected:
    void SetUp() override { kxSetLibraryFolder(QString::fromUtf8(KX_TEST_BIN_DIR)); }
    void TearDown() override { kxSetLibraryFolder(QString()); }

    // Loads path into a zero-filled set; the result code of loadParamSet.
    static int load(const std::string& path, mp2v_param_set& set)
    {
        // Zeroing first means that a field the import does not write reads as 0 in the checks.
        std::memset(&set, 0, sizeof set);
        return loadParamSet(&set, path.c_str());
    }
};

// Arguments for ffmpeg's generated test picture. The rate is text so that a fraction such as
// 30000/1001 passes through unrounded; the default second at rate 25 gives 25 pictures.
std::vector<std::string> source(const char* size, const char* rate, const char* duration = "1")
{
    return {"-f", "lavfi", "-i", std::string("testsrc=size=") + size + ":rate=" + rate + ":duration=" + duration};
}

// Joins argument lists, taking the first by value so the caller's list is not changed. A bare
// braced list cannot be an operand, which is why callers spell out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives "8,9,...,71". All 64 values differ, so an entry stored at the wrong position shows up.
std::string intraMatrixArgument()
{
    std::string m;
    for (int i = 0; i < 64; ++i)
        m += (i ? "," : "") + std::to_string(8 + i);
    return m;
}

} // namespace

TEST_F(Streams, ConstantRate422WithTimeCodeInEveryContainer)
{
    // Equal target, minimum and maximum rates make the stream constant rate. The huge scene-cut
    // threshold keeps ffmpeg from inserting extra I-pictures, so the picture pattern follows -g
    // and -bf alone.
    const std::vector<std::string> enc = {"-c:v", "mpeg2video", "-pix_fmt", "yuv422p", "-aspect", "16:9",
                                          "-bf", "2", "-g", "12", "-flags", "+cgop", "-sc_threshold", "1000000000", "-b:v", "8M",
                                          "-minrate", "8M", "-maxrate", "8M", "-bufsize", "1835008",
                                          "-timecode", "00:01:00:10"};
    // ffmpeg picks the container from the file ending. The expectations are the same for the bare
    // stream, the program stream and the transport stream.
    for (const char* name : {"cbr422.m2v", "cbr422.mpg", "cbr422.ts"}) {
        const std::string file = kxfix::make(name, source("720x576", "25") + enc);
        ASSERT_FALSE(file.empty()) << name;
        mp2v_param_set set;
        ASSERT_EQ(load(file, set), 0) << name;
        const mpeg_v_settings& s = set.settings;
        SCOPED_TRACE(name);
        EXPECT_EQ(s.video_type, 2);
        EXPECT_EQ(s.def_horizontal_size, 720);
        EXPECT_EQ(s.def_vertical_size, 576);
        EXPECT_EQ(s.frame_rate_code, 3);
        EXPECT_EQ(s.frame_rate, 25.0);
        EXPECT_EQ(s.profile, 7);
        EXPECT_EQ(s.chroma_format, 2);
        EXPECT_EQ(s.aspectratio, 3);
        // Two B-pictures between reference pictures make a distance of 3.
        EXPECT_EQ(s.M, 3);
        EXPECT_EQ(s.min_N, 3);
        EXPECT_EQ(s.ClosedGOP_Interval, 1);
        EXPECT_EQ(s.constant_bitrate, MP2V_RATE_CONSTANT);
        EXPECT_EQ(s.bit_rate, 8000000.0);
        EXPECT_EQ(s.fixed_vbv_delay, 0);
        // The buffer is stored in units of 16,384 bits: 1,835,008 / 16,384 = 112.
        EXPECT_EQ(s.vbv_buffer_size, 112);
        EXPECT_EQ(s.prog_seq, 1);
        // The start time code as a frame count: one minute at 25 is 1500 frames, plus 10.
        EXPECT_EQ(s.tc0, 1510);
        // No colour options were passed here; the colour case below expects 1.
        EXPECT_EQ(s.write_sde, 0);
    }
}

TEST_F(Streams, InterlacedNtscPictureCoding)
{
    // The ilme and ildct flags request interlaced coding, and -top 1 puts the top field first.
    // ffmpeg accepts the non-linear quantiser only with -qmax up to 28. The semicolon in the time
    // code asks for drop-frame counting.
    const std::string file = kxfix::make("ntsc.m2v", source("720x480", "30000/1001") +
                                                         std::vector<std::string>{"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-g", "15", "-bf", "0",
                                                                                  "-intra_vlc", "1", "-alternate_scan", "1", "-non_linear_quant", "1", "-qmax", "28",
                                                                                  "-timecode", "00:00:10;00"});
    ASSERT_FALSE(file.empty());
    mp2v_param_set set;
    ASSERT_EQ(load(file, set), 0);
    const mpeg_v_settings& s = set.settings;
    EXPECT_EQ(s.frame_rate_code, 4);
    EXPECT_EQ(s.prog_seq, 0);
    EXPECT_EQ(s.prog_frame, 0);
    EXPECT_EQ(s.topfirst, 1);
    EXPECT_EQ(s.fieldpic, 0);
    EXPECT_EQ(s.N, 15);
    // Without B-pictures the reference distance is 1.
    EXPECT_EQ(s.M, 1);
    EXPECT_EQ(s.frame_pred_dct_tab[0], 0);
    EXPECT_EQ(s.qscale_tab[0], 1);
    EXPECT_EQ(s.intravlc_tab[1], 1);
    EXPECT_EQ(s.altscan_tab[2], 1);
    EXPECT_EQ(s.drop_frame_tc, 1);
    // Ten seconds at a nominal 30 are 300 frames. Drop-frame counting skips no numbers before the
    // first full minute, so nothing is subtracted.
    EXPECT_EQ(s.tc0, 300);
}

TEST_F(Streams, VariableRateColoursAndOwnMatrix)
{
    // Each case pairs its encoder arguments with the checks for the fields they affect; the source
    // picture is the same for all.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void(const mpeg_v_settings&)> expect;
    };
    const Case cases[] = {
        {"vbr.m2v", {"-c:v", "mpeg2video", "-b:v", "4M", "-maxrate", "8M", "-bufsize", "1835008"}, [](const mpeg_v_settings& s) {
             // The maximum is the -maxrate value, but the average is not the 4M asked of the
             // encoder. It is 0.8 of the maximum, 6,400,000, and the minimum is 0.68 of that,
             // 4,352,000. These two are compared with a tolerance because they are fractions in
             // floating point.
             EXPECT_EQ(s.constant_bitrate, MP2V_RATE_VARIABLE);
             EXPECT_EQ(s.max_bit_rate, 8000000.0);
             EXPECT_NEAR(s.avg_bit_rate, 6400000.0, 0.5);
             EXPECT_NEAR(s.min_bit_rate, 4352000.0, 0.5);
             EXPECT_EQ(s.fixed_vbv_delay, 1);
         }},
        {"colour.m2v", {"-c:v", "mpeg2video", "-color_primaries", "bt470bg", "-color_trc", "gamma28", "-colorspace", "bt470bg"}, [](const mpeg_v_settings& s) {
             EXPECT_EQ(s.write_sde, 1);
             // The three names given to ffmpeg each have code 5 in the MPEG-2 tables. The display
             // size equals the coded size.
             EXPECT_EQ(s.color_primaries, 5);
             EXPECT_EQ(s.transfer_characteristics, 5);
             EXPECT_EQ(s.matrix_coefficients, 5);
             EXPECT_EQ(s.display_horizontal_size, 720);
             EXPECT_EQ(s.display_vertical_size, 576);
         }},
        {"matrix.m2v", {"-c:v", "mpeg2video", "-intra_matrix", intraMatrixArgument()}, [](const mpeg_v_settings& s) {
             EXPECT_EQ(s.user_iquant, 1);
             // The stream carries the matrix in zig-zag order, while intra_q is expected row by
             // row. Without reordering, index 2 would hold 16, the start of the second row,
             // instead of 10.
             for (int i = 0; i < 64; ++i)
                 EXPECT_EQ(s.intra_q[i], 8 + i) << i;
         }},
    };
    for (const Case& c : cases) {
        const std::string file = kxfix::make(c.name, source("720x576", "25") + c.args);
        ASSERT_FALSE(file.empty()) << c.name;
        mp2v_param_set set;
        ASSERT_EQ(load(file, set), 0) << c.name;
        // Comes after the file is loaded, so it labels failures raised inside the case's own
        // checks.
        SCOPED_TRACE(c.name);
        c.expect(set.settings);
    }
}

TEST_F(Streams, FilesWithoutMpegVideoLeaveTheSetUntouched)
{
    const std::string audio = kxfix::make("audio.mp2", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "mp2"});
    const std::string avc = kxfix::make("avc.mp4", source("320x240", "25") + std::vector<std::string>{"-c:v", "libx264"});
    const std::string junk = kxfix::path("junk.mpg");
    {
        // The bytes come from a formula, not a random source, so each run tests the same file. The
        // block closes the stream before the file is read.
        std::ofstream out(junk, std::ios::binary);
        for (int i = 0; i < 50000; ++i)
            out.put(char((i * 7919) ^ (i >> 3)));
    }
    const std::string mpeg = kxfix::make("ok.m2v", source("352x288", "25") + std::vector<std::string>{"-c:v", "mpeg2video"});
    const std::string avi = kxfix::path("clip.avi");
    // The same bytes load under their .m2v name further down as a .VOB copy, so the refusal here
    // depends on the .avi name and not on the content.
    std::filesystem::copy_file(mpeg, avi, std::filesystem::copy_options::overwrite_existing);
    // The last two names are not created by this test: one is a missing stream, the other an .IFO
    // without a VOB from its title set.
    for (const std::string& file : {audio, avc, junk, avi, kxfix::path("missing.m2v"), kxfix::path("VTS_01_0.IFO")}) {
        mp2v_param_set set;
        // Filled with a non-zero pattern instead of calling load(), so that a stray write of zeros
        // would also be seen.
        std::memset(&set, 0x5A, sizeof set);
        mp2v_param_set before = set;
        EXPECT_EQ(loadParamSet(&set, file.c_str()), 1) << file;
        EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0) << file;
    }
    // A title set's .ifo stands for its first VOB.
    std::filesystem::copy_file(mpeg, kxfix::path("VTS_02_1.VOB"), std::filesystem::copy_options::overwrite_existing);
    // The .IFO holds no usable data, so the width of 352 can come only from the VOB with the same
    // title set number: VTS_02_0.IFO leads to VTS_02_1.VOB.
    kxfix::writeText("VTS_02_0.IFO", "ifo");
    mp2v_param_set set;
    EXPECT_EQ(load(kxfix::path("VTS_02_0.IFO"), set), 0);
    EXPECT_EQ(set.settings.def_horizontal_size, 352);
}
