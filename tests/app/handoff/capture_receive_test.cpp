// What the capture program hands back reaches the input panel: a path opens that file, a
// raw-video record opens the raw file through the raw decoder (and the sound beside it),
// other kinds open nothing; and the start of a capture program that is not there.

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include "capturehandoffserver.h"
#include "capturelaunch.h"
#include "handoff_fixtures.h"
#include "inputselector.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxprompt.h"
#include "project/inputfile.h"
#include "project/project.h"
#include "transcoder/transcodermain.h"

namespace {

class Environment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    void prepare() override { kxfix::registerModelMetaTypes(); }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// Each test program takes its own socket name: programs run side by side.
const qint32 kWindow = static_cast<qint32>(::getpid()) + 1000000;

// A raw I420 352x288 file of 25 frames and a tone of the same name with ".wav".
std::string rawCapture()
{
    // The sound goes next to the raw file under the same base name, which is how the receiver
    // finds it; only the path of the raw file is returned.
    kxfix::make("cap.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:a",
                            "pcm_s16le"});
    // A yuv420p frame of 352x288 takes 352 * 288 * 3 / 2 = 152064 bytes, so 25 frames make 3801600
    // bytes. The file has no header: size, format and rate must come from the hand-off record.
    return kxfix::make("cap.yuv", {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v", "25", "-pix_fmt",
                                   "yuv420p", "-f", "rawvideo"});
}

// True once the spy holds a signal (it may have come while the sender was served).
bool arrived(QSignalSpy& spy)
{
    // QSignalSpy::wait() waits for a further signal, so one that is already held has to be checked
    // first or the call would sit out its 120 seconds.
    return !spy.isEmpty() || spy.wait(120000);
}

CaptureHandoff record(int kind, const std::string& path)
{
    // Zeroing the record also supplies the terminator of the path. The array holds 512 UTF-16
    // units and the copy below does not check the length, so a caller may pass at most 511.
    CaptureHandoff rec{};
    rec.kind = kind;
    const std::u16string p = QString::fromStdString(path).toStdU16String();
    std::copy(p.begin(), p.end(), rec.path);
    rec.fourcc = 0x30323449; // I420
    rec.width = 352;
    rec.height = 288;
    rec.frameRate = 25.0;
    // Field order 2 is the value that FieldOrderTable expects to become interlacedFlag 1.
    rec.fieldOrder = 2;
    return rec;
}

class CaptureReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The project is shared by the tests of this program, so its streams and input files are
        // emptied both before and after each one, the streams first.
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
        inputs = std::make_unique<InputSelector>();
        // The server must be listening before a test sends anything, and connected to the selector
        // before messages are served.
        ASSERT_TRUE(server.listen(kWindow));
        connectCaptureHandoff(&server, inputs.get());
    }
    void TearDown() override
    {
        // A request still running is given time to end before the selector and the input files it
        // works on are taken away.
        waitIdle();
        inputs.reset();
        project()->target()->clearStreams();
        project()->inputFiles()->clearAll();
    }
    void waitIdle()
    {
        // Up to 6000 waits of 5 ms, about 30 seconds, with the event loop running in each. Queued
        // requests count as well as the one being opened. When the time is up the function simply
        // returns, and the checks that follow show the failure.
        for (int i = 0; i < 6000 && (inputs->isBusy() || inputs->pendingRequests() > 0); ++i)
            QTest::qWait(5);
    }
    static std::vector<uint32_t> send(const std::vector<grabhost::HandoffMessage>& messages)
    {
        return handofftest::send(kWindow, messages);
    }
    static std::vector<std::string> openNames()
    {
        std::vector<std::string> names;
        // The names come in list order, so comparing the whole vector checks the order of opening
        // as well as the set of files.
        for (int i = 0; i < project()->inputFiles()->size(); ++i)
            names.push_back(project()->inputFiles()->at(i)->filename().asString());
        return names;
    }

    KxPrompt::Script script;
    CaptureHandoffServer server;
    std::unique_ptr<InputSelector> inputs;
};

TEST_F(CaptureReceive, PathOpensTheFile)
{
    const std::string clip = kxfix::mpeg2Ps();
    for (int kind : {0, 1}) { // the short form, then a record of kind 1
        SCOPED_TRACE(kind);
        project()->inputFiles()->clearAll();
        // Each pass gets a new selector and a new spy, so the signal seen belongs to the message
        // of this pass. The waitIdle() at the end of the pass makes sure that the old selector is
        // no longer working when it is replaced.
        inputs = std::make_unique<InputSelector>();
        connectCaptureHandoff(&server, inputs.get());
        QSignalSpy finished(inputs.get(), &InputSelector::openFinished);
        const auto msg = kind ? grabhost::recordMessage(record(1, clip)) : grabhost::pathMessage(clip);
        // The answer 1 says that the message was taken, not that a file was opened;
        // OtherKindsAndSizesOpenNothing gets it for ignored kinds too.
        EXPECT_EQ(send({msg}), std::vector<uint32_t>{1});
        ASSERT_TRUE(arrived(finished));
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        waitIdle();
        EXPECT_EQ(openNames(), std::vector<std::string>{clip});
    }
}

TEST_F(CaptureReceive, RawRecordOpensTheRawFileAndItsSound)
{
    const std::string yuv = rawCapture();
    // One record leads to two opened files here, so the test waits for the signal of the last file
    // rather than for a single openFinished.
    QSignalSpy last(inputs.get(), &InputSelector::lastFileOpened);
    EXPECT_EQ(send({grabhost::recordMessage(record(2, yuv))}), std::vector<uint32_t>{1});
    ASSERT_TRUE(arrived(last));
    EXPECT_TRUE(last.at(0).at(0).toBool()) << inputs->failedFiles().size();
    waitIdle();
    // The raw file comes first and its sound second; the indexes 0 and 1 used below depend on this
    // order, hence the ASSERT.
    ASSERT_EQ(openNames(), (std::vector<std::string>{yuv, kxfix::path("cap.wav")}));
    KxDecodePipe* raw = project()->inputFiles()->at(0)->decodePipe();
    EXPECT_STREQ(raw->name(), "rawdec");
    // None of these values can be read from a headerless file, so finding them in the decoder
    // proves that the record's fields were passed on. Field order 2 arrives as interlacedFlag 1.
    EXPECT_EQ(raw->getParam("interlacedFlag").asInt(), 1);
    EXPECT_EQ(raw->videoParam(0, "width").asInt(), 352);
    EXPECT_EQ(raw->videoParam(0, "height").asInt(), 288);
    EXPECT_EQ(raw->getParam("FOURCC").asInt(), 0x30323449);
    EXPECT_DOUBLE_EQ(raw->getParam("framerate").asDouble(), 25.0);
    EXPECT_EQ(project()->inputFiles()->at(1)->nrStreams(KX_STREAM_AUDIO), 1);
}

TEST_F(CaptureReceive, FieldOrderTable)
{
    struct Case {
        int fieldOrder;
        int interlacedFlag;
    };
    // Only 2 and 3 have a flag of their own, 1 and 2. The values 0 and 7 stand for the rest, which
    // fall back to 0.
    for (const Case& c : {Case{2, 1}, Case{3, 2}, Case{0, 0}, Case{7, 0}}) {
        CaptureHandoff rec = record(2, "/tmp/x.yuv");
        rec.fieldOrder = c.fieldOrder;
        // The record is converted directly, without socket or selector, so the raw file need not
        // exist.
        const AnyVector entries = rawCaptureEntries(rec);
        ASSERT_EQ(entries.size(), 1u);
        const AnyDict& decoder = entries.at(0).asDict().get("decoder").asDict();
        EXPECT_EQ(decoder.get("interlacedFlag").asInt(), c.interlacedFlag) << c.fieldOrder;
        EXPECT_EQ(decoder.get("name").asString(), "rawdec");
    }
}

TEST_F(CaptureReceive, OtherKindsAndSizesOpenNothing)
{
    const std::string clip = kxfix::mpeg2Ps();
    QSignalSpy started(inputs.get(), &InputSelector::openStarted);
    grabhost::HandoffMessage big;
    // 600 bytes are more than the 512 that still pass as a bare path and fewer than the 2080 of a
    // record, so the message is neither and gets the answer 0.
    big.payload.assign(600, 'a');
    EXPECT_EQ(send({grabhost::recordMessage(record(0, clip)), grabhost::recordMessage(record(3, clip)), big}),
              (std::vector<uint32_t>{1, 1, 0}));
    waitIdle();
    // The spy would hold even an opening that began and failed, which the list of open files alone
    // would not reveal.
    EXPECT_EQ(started.count(), 0);
    EXPECT_TRUE(openNames().empty());
}

TEST_F(CaptureReceive, MissingCaptureProgram)
{
    // The test only makes sense while no program lies at the default path, so this is checked
    // before the start is tried.
    ASSERT_FALSE(QFileInfo::exists(captureProgramPath()));
    EXPECT_FALSE(startCaptureProgram(nullptr, -42));
    // The prompt script of the fixture records the message, so the test can read its kind, title
    // and text.
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records().at(0).kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records().at(0).title, "Failed to execute capture application");
    EXPECT_EQ(script.records().at(0).text,
              "Failed to start " + QCoreApplication::applicationDirPath() + "/kxhvxcapture -hwnd -42");
}

} // namespace

namespace {

// The built capture program started as the window starts it, with the capture library's
// test source and a scripted dialog run; what it captured arrives in the input panel.
class CaptureEndToEnd : public CaptureReceive {
protected:
    void SetUp() override
    {
        // The base class sets up first, so the server is already listening when a test starts the
        // capture program.
        CaptureReceive::SetUp();
        // The folder carries the name of the running test, so the captures of two tests do not
        // mix.
        folder = kxfix::path(std::string("e2e_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir().mkpath(QString::fromStdString(folder));
        setCaptureProgramPath((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/kxhvxcapture")));
        // Environment variables are how the test reaches the child process: it inherits them when
        // it is started.
        qputenv("KX_GRABHOST_TESTSOURCE", "on");
    }
    void TearDown() override
    {
        qunsetenv("KX_GRABHOST_DIALOG_SCRIPT");
        setCaptureProgramPath(QString());
        CaptureReceive::TearDown();
    }
    void capture(const std::string& preset, const char* name)
    {
        // For the DVD test this gives "video=0;audio=0;preset=DVD;folder=...;name=cap;seconds=1".
        // It must be set before the start, because the child gets a copy of the environment at
        // that moment.
        qputenv("KX_GRABHOST_DIALOG_SCRIPT",
                QByteArray::fromStdString("video=0;audio=0;preset=" + preset + ";folder=" + folder +
                                          ";name=" + name + ";seconds=1"));
        // If the start fails, the ASSERT leaves only capture(); the calling test goes on to wait
        // for its signal until the timeout.
        ASSERT_TRUE(startCaptureProgram(nullptr, kWindow));
    }
    std::string folder;
};

TEST_F(CaptureEndToEnd, PresetCaptureOpensAsInput)
{
    QSignalSpy finished(inputs.get(), &InputSelector::openFinished);
    capture("DVD", "cap");
    ASSERT_TRUE(arrived(finished));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    waitIdle();
    // This preset puts picture and sound into one .vob file, so one input with both streams is
    // expected, unlike the pair of files of the raw capture.
    ASSERT_EQ(openNames(), std::vector<std::string>{folder + "/cap.vob"});
    InputFile* f = project()->inputFiles()->at(0);
    EXPECT_EQ(f->nrStreams(KX_STREAM_VIDEO), 1);
    EXPECT_EQ(f->nrStreams(KX_STREAM_AUDIO), 1);
}

TEST_F(CaptureEndToEnd, RawCaptureOpensThroughTheRawDecoder)
{
    QSignalSpy last(inputs.get(), &InputSelector::lastFileOpened);
    capture("None", "raw");
    ASSERT_TRUE(arrived(last));
    EXPECT_TRUE(last.at(0).at(0).toBool());
    waitIdle();
    // Without a preset the capture consists of a .yuv and a .wav of the same name, opened in that
    // order.
    ASSERT_EQ(openNames(), (std::vector<std::string>{folder + "/raw.yuv", folder + "/raw.wav"}));
    KxDecodePipe* raw = project()->inputFiles()->at(0)->decodePipe();
    EXPECT_STREQ(raw->name(), "rawdec");
    // 320x240 differs from the 352x288 that record() fills in, so these numbers can only come from
    // the record sent by the capture program itself.
    EXPECT_EQ(raw->videoParam(0, "width").asInt(), 320);
    EXPECT_EQ(raw->videoParam(0, "height").asInt(), 240);
    EXPECT_DOUBLE_EQ(raw->getParam("framerate").asDouble(), 25.0);
    EXPECT_EQ(project()->inputFiles()->at(1)->nrStreams(KX_STREAM_AUDIO), 1);
}

} // namespace
