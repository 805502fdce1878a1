// End to end: a generated clip linked through the page's output tree, built-in presets
// chosen from the page's menu in turn, each transcoded by the transcode panel; the files
// carry the container and codecs of their preset.

#include <QSignalSpy>
#include <QTest>

#include "encode_fixtures.h"
#include "kx_transcode_wait.h"
#include "process.h"

using namespace enctest;

namespace {

struct Expected {
    int profile;
    const char* file;
    const char* format;
    const char* video;
    const char* audio;
};

class EndToEnd : public EncodeTest {
protected:
    // Runs the transcode panel until it reports the end.
    static void transcode()
    {
        Process process(app()->mainWindow);
        QSignalSpy toggles(&process, &Process::transcodeToggle);
        ASSERT_EQ(process.start(), 0);
        ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
    }
};

TEST_F(EndToEnd, PresetsChosenOnThePageGiveTheirFormats)
{
    makePage();
    linkClip(clipPath(2));
    ASSERT_EQ(target()->nrLinkedStreams(nullptr, nullptr), 2);
    const Expected cases[] = {
        {0x1000002, "dvd.mpg", "mpeg", "mpeg2video", "ac3"},
        {0x1000030, "avc.mp4", "mov,mp4,m4a,3gp,3g2,mj2", "h264", "aac"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.file);
        choosePreset(c.profile);
        ASSERT_EQ(target()->preset()->profile(), c.profile);
        const std::string stem = kxfix::path(c.file);
        page->setFilename(QString::fromStdString(stem));
        const std::string out = anyToQString(target()->filename()).toStdString();
        ASSERT_FALSE(out.empty());
        std::filesystem::remove(out);
        transcode();
        ASSERT_TRUE(std::filesystem::exists(out)) << out;
        EXPECT_EQ(kxfix::probe(out, "", "format=format_name"), c.format);
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), c.video);
        EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), c.audio);
        EXPECT_NEAR(kxfix::probeDouble(out, "", "format=duration"), 2.0, 0.3);
    }
}

} // namespace
