// End to end: a clip dropped on a two-program "mptsmux" output, its streams put into the
// programs through the stream menu, PIDs typed into the PID page, transcoded by the
// transcode panel: the transport stream carries both programs with exactly those PIDs.

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <set>
#include <sstream>

#include "outputtree_fixtures.h"
#include "kx_transcode_wait.h"
#include "process.h"
#include "streamsettings.h"
#include "ui_streamsettings.h"

using namespace outtest;

namespace {

// Program number -> stream PIDs, as ffprobe reads the file.
std::map<int, std::set<int>> programsOf(const std::string& file)
{
    std::string out;
    kxfix::run({"ffprobe", "-v", "error", "-show_entries", "program=program_num:program_stream=id", "-of", "flat",
                file},
               &out);
    std::map<int, int> numberOfIndex;
    std::map<int, std::set<int>> result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        int index = -1, n = -1;
        char id[32] = {0};
        if (std::sscanf(line.c_str(), "programs.program.%d.program_num=%d", &index, &n) == 2)
            numberOfIndex[index] = n;
        else if (std::sscanf(line.c_str(), "programs.program.%d.streams.stream.%*d.id=\"%31[^\"]\"", &index, id) == 2)
            result[index].insert(static_cast<int>(std::strtol(id, nullptr, 16)));
    }
    std::map<int, std::set<int>> byNumber;
    for (const auto& [index, pids] : result)
        byNumber[numberOfIndex.count(index) ? numberOfIndex[index] : -1] = pids;
    return byNumber;
}

class EndToEnd : public OutputTreeTest {
protected:
    void contextMenuOver(QTreeWidgetItem* row, const QString& choice)
    {
        tree->answerWith(choice);
        const QPoint at = pointOf(row);
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &e);
        tree->answer = nullptr;
    }
    static QString programEntry(int index)
    {
        ProgramInfo p;
        target()->program(index, &p);
        return QStringLiteral("Program #%1 (%2)").arg(p.number).arg(p.pid);
    }
    // Writes the project's output to `out` with the transcode panel, as the user starts it,
    // and waits for the end: the file is there.
    static void transcodeTo(const std::string& out)
    {
        std::filesystem::remove(out);
        ASSERT_EQ(target()->setFilename(Any(out)), 0);
        Process process(app()->mainWindow);
        QSignalSpy toggles(&process, &Process::transcodeToggle);
        ASSERT_EQ(process.start(), 0) << process.transcoder();
        ASSERT_TRUE(kxfix::waitForTranscodeEnd(toggles));
        ASSERT_TRUE(std::filesystem::exists(out));
    }
    void typePid(Ui::StreamSettings* ui, int pid)
    {
        ui->pidValue->clear();
        QTest::keyClicks(ui->pidValue, QString::number(pid));
        QTest::keyClick(ui->pidValue, Qt::Key_Return);
    }
};

TEST_F(EndToEnd, TwoProgramsWithChosenPids)
{
    InputFile* clip = openClip();
    ASSERT_NE(clip, nullptr);
    // The built-in MPEG-2 transport-stream preset, then a second program.
    ASSERT_EQ(target()->setBuiltinPreset(0x100000a, -1), 0);
    ASSERT_EQ(std::string(target()->encodePipe()->muxer()->name()), "mptsmux");
    addProgramOnly();
    project()->validateSelection();
    makeTree();
    StreamSettings page;
    page.show();
    Ui::StreamSettings* ui = page.form();

    // The whole clip onto the target row: the first program's slots.
    auto data = fileDrag(clip);
    ASSERT_TRUE(dragEnter(data.get()));
    ASSERT_TRUE(dragMove(data.get(), pointOf(tree->targetItem())));
    ASSERT_TRUE(drop(data.get(), pointOf(tree->targetItem())));
    ASSERT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
    ASSERT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    OutputStream* audio0 = target()->stream(KX_STREAM_AUDIO, 0);
    OutputStream* audio1 = target()->stream(KX_STREAM_AUDIO, 1);
    for (OutputStream* os : {video, audio0, audio1})
        ASSERT_NE(os->source(0), nullptr);

    // Video into the first program, audio into the second.
    contextMenuOver(tree->_findStreamItem(video), programEntry(0));
    contextMenuOver(tree->_findStreamItem(audio0), programEntry(1));
    contextMenuOver(tree->_findStreamItem(audio1), programEntry(1));
    ASSERT_EQ(tree->programItem(tree->_findStreamItem(video)), tree->programItems().at(0));
    ASSERT_EQ(tree->programItem(tree->_findStreamItem(audio0)), tree->programItems().at(1));

    // Manual PIDs through the page.
    tree->setCurrentItem(tree->_findStreamItem(video));
    ASSERT_EQ(page.stream(), video);
    ASSERT_TRUE(ui->autoPid->isChecked());
    ui->autoPid->click();
    ASSERT_FALSE(ui->autoPid->isChecked());
    typePid(ui, 801);
    ASSERT_EQ(video->pid(), 801);
    tree->setCurrentItem(tree->_findStreamItem(audio0));
    ASSERT_EQ(page.stream(), audio0);
    typePid(ui, 1803);
    ASSERT_EQ(audio0->pid(), 1803);
    const int audio1Pid = audio1->pid();
    ASSERT_GT(audio1Pid, 0);

    // Transcode.
    const std::string out = kxfix::path("two_programs.ts");
    ASSERT_NO_FATAL_FAILURE(transcodeTo(out));

    ProgramInfo first, second;
    target()->program(0, &first);
    target()->program(1, &second);
    const std::map<int, std::set<int>> programs = programsOf(out);
    ASSERT_EQ(programs.size(), 2u);
    ASSERT_EQ(programs.count(first.number), 1u);
    ASSERT_EQ(programs.count(second.number), 1u);
    EXPECT_EQ(programs.at(first.number), std::set<int>{801});
    EXPECT_EQ(programs.at(second.number), (std::set<int>{1803, audio1Pid}));
    EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "mpeg2video");
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "mp2");
}

// A 5.1 clip linked to an MPEG-4 MP4 output, then linked to it again as the user does it:
// the whole file dropped on the target row and over empty space, and the input panel's
// request for the file. Its streams already feed the output, so nothing is added twice: the
// MP4 written carries one video and one AAC track. A stream dragged alone onto a new slot
// still adds a second track, as the user asked for it.
TEST_F(EndToEnd, LinkingAFileAgainAddsNothingTwice)
{
    InputFile* clip = open(kxfix::make("surround51.mkv", {"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=1",
                                                          "-f", "lavfi", "-i",
                                                          "aevalsrc=0.1*sin(2*PI*440*t)|0.1*sin(2*PI*550*t)|0.1*sin(2*PI*660*t)|0|"
                                                          "0.1*sin(2*PI*770*t)|0.1*sin(2*PI*880*t):s=48000:d=1:c=5.1",
                                                          "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-f", "matroska"}));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->nrStreams(KX_STREAM_AUDIO), 1);
    ASSERT_EQ(target()->setBuiltinPreset(0x1000031, -1), 0); // MPEG-4 video and AAC in MP4
    project()->validateSelection();
    makeTree();
    emit eventMapper()->addOutputStreamsFromFile(clip);
    ASSERT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
    ASSERT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 1);
    ASSERT_GT(target()->canAddStreams(KX_STREAM_AUDIO), 0) << "the MP4 output takes further audio";

    auto data = fileDrag(clip);
    for (const char* where : {"target row", "empty space"}) {
        SCOPED_TRACE(where);
        const QPoint at = std::string(where) == "target row" ? pointOf(tree->targetItem()) : emptySpace();
        ASSERT_TRUE(dragEnter(data.get()));
        dragMove(data.get(), at);
        drop(data.get(), at);
        EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
        EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 1);
    }
    emit eventMapper()->addOutputStreamsFromFile(clip);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 1);

    const std::string out = kxfix::path("relinked51.mp4");
    ASSERT_NO_FATAL_FAILURE(transcodeTo(out));
    EXPECT_EQ(kxfix::probe(out, "a:0", "stream=codec_name"), "aac");
    EXPECT_EQ(kxfix::probe(out, "a:1", "stream=codec_name"), "") << "a second audio track";
    EXPECT_EQ(kxfix::probe(out, "v:1", "stream=codec_name"), "") << "a second video track";

    // The audio stream alone onto a new slot: the user asks for a second track.
    auto one = streamDrag(clip->stream(KX_STREAM_AUDIO, 0));
    ASSERT_TRUE(dragEnter(one.get()));
    ASSERT_TRUE(dragMove(one.get(), emptySpace()));
    ASSERT_TRUE(drop(one.get(), emptySpace()));
    EXPECT_EQ(target()->nrStreams(KX_STREAM_AUDIO), 2);
}

} // namespace
