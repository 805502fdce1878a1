// The decoder factory opens a name as the file of that name, whatever FFmpeg would read
// into it (a protocol, a list of files, part of another file): every caller (the console,
// the GUI's opening, preview, batch and watch folders, the capture hand-off) opens through
// it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "decode_test_util.h"
#include "kx_name_cases.h"

namespace {

// The pictures of the pipe's first video stream: their count and mean luma.
kxnames::Pictures decodedPictures(KxDecodePipe& p)
{
    kxnames::Pictures out;
    if (!p.enableStream(KX_STREAM_VIDEO, 0))
        return out;
    while (out.count < 1000 && p.decodeFrame(0) == 0) {
        std::lock_guard<std::mutex> g(p.frameLock());
        const KxFrame* f = p.currentFrame(0);
        if (!f)
            break;
        double sum = 0;
        for (int y = 0; y < f->height(0); ++y)
            for (int x = 0; x < f->width(0); ++x)
                sum += f->plane(0)[static_cast<ptrdiff_t>(y) * f->stride(0) + x];
        out.luma += sum / (static_cast<double>(f->width(0)) * f->height(0));
        ++out.count;
    }
    if (out.count > 0)
        out.luma /= out.count;
    return out;
}

class OpenNames : public ::testing::TestWithParam<kxnames::NameCase> {};

TEST_P(OpenNames, TheNamedFileIsOpened)
{
    const kxnames::NameCase& c = GetParam();
    const std::string dir = kxnames::layOut(std::string("open_") + c.label, c);
    const kxnames::InFolder here(dir);
    const kxtest::PipePtr p = kxtest::open(c.name);
    ASSERT_TRUE(p) << KxDecFactory::lastError();
    EXPECT_TRUE(kxnames::areTheNamedFiles(decodedPictures(*p)));
}

INSTANTIATE_TEST_SUITE_P(Names, OpenNames, ::testing::ValuesIn(kxnames::nameCases()), kxnames::caseName);

class OpenPictureNames : public ::testing::TestWithParam<kxnames::PictureNameCase> {};

// A picture whose name FFmpeg would take for a pattern of numbered pictures (or a glob) is
// that one picture, read as what it holds; the pictures the pattern names beside it are not
// read. Without the named file the name is refused, though they are there.
TEST_P(OpenPictureNames, TheNamedPictureIsOpenedAndNoOther)
{
    const kxnames::PictureNameCase& c = GetParam();
    const std::string dir = kxnames::layOutPictures(std::string("open_") + c.label, c);
    const kxnames::InFolder here(dir);
    {
        const kxtest::PipePtr p = kxtest::open(c.name);
        ASSERT_TRUE(p) << KxDecFactory::lastError();
        const kxnames::Pictures pictures = decodedPictures(*p);
        EXPECT_TRUE(kxnames::isTheNamedPicture(pictures));
        EXPECT_EQ(pictures.count, 1);
    }
    std::filesystem::remove(dir + "/" + c.name);
    const kxtest::PipePtr none = kxtest::open(c.name);
    EXPECT_FALSE(none) << "opened " << c.name << " without the file";
}

INSTANTIATE_TEST_SUITE_P(Names, OpenPictureNames, ::testing::ValuesIn(kxnames::pictureNameCases()),
                         kxnames::pictureCaseName);

// A playlist's entries are local files: those are read, one after the other; an entry that
// is no local file (a protocol or a web address) is refused with a message that names it.
TEST(OpenPlaylists, LocalEntriesAreReadAndOthersNamed)
{
    const std::string dir = kxfix::freshDir("playlists");
    std::filesystem::copy_file(kxnames::namedClip(), dir + "/a.mpg");
    struct Case {
        const char* file;
        const char* text;
        const char* foreign; // "": read, both entries one after the other
    };
    const std::string m3u = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.4,\n";
    const Case cases[] = {
        {"local.ffconcat", "ffconcat version 1.0\nfile a.mpg\nfile 'a.mpg'\n", ""},
        {"protocol.ffconcat", "ffconcat version 1.0\nfile 'concat:a.mpg|a.mpg'\n", "concat:a.mpg|a.mpg"},
        {"web.ffconcat", "ffconcat version 1.0\nfile a.mpg\nfile http://example.invalid/a.mpg\n",
         "http://example.invalid/a.mpg"},
        {"web.m3u8", "", "http://example.invalid/a.ts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = dir + "/" + c.file;
        std::string text = c.text;
        if (std::string(c.file).find(".m3u8") != std::string::npos)
            text = m3u + c.foreign + "\n#EXTINF:0.4,\na.ts\n#EXT-X-ENDLIST\n";
        kxfix::writeText("playlists/" + std::string(c.file), text);
        const kxtest::PipePtr p = kxtest::open(file);
        if (!*c.foreign) {
            ASSERT_TRUE(p) << KxDecFactory::lastError();
            const kxnames::Pictures pictures = decodedPictures(*p);
            EXPECT_NEAR(pictures.count, 20, 3);
            EXPECT_GT(pictures.luma, 128);
            continue;
        }
        EXPECT_FALSE(p);
        EXPECT_NE(KxDecFactory::lastError().find("it is a playlist whose entries are read from local files only, "
                                                 "and it names \"" +
                                                 std::string(c.foreign) + "\", which is no local file"),
                  std::string::npos)
            << KxDecFactory::lastError();
    }
}

} // namespace
