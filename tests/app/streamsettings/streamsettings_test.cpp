// The transport-stream PID page on the engine's "mptsmux" (and "mpegpsmux" for a muxer
// without PIDs): what the page shows, stores and refuses, from the multiplexer's own
// "streamPIDRange" and "useDefaultPIDs".

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "eventmapper.h"
#include "halvexapp.h"
#include "kx_app_fixtures.h"
#include "kx_media_fixtures.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/muxer.h"
#include "outputfile.h"
#include "pidvalidator.h"
#include "project.h"
#include "streamsettings.h"
#include "transcodermain.h"
#include "ui_streamsettings.h"

#include "kx_qt_print.h"

namespace {

// Drives the PID page against a live multiplexer: a test selects a stream through the event
// mapper, works the page's widgets, then compares what they show with the muxer's parameters and
// the stream's pid(). The target and the selection belong to one project shared by the tests, so
// the fixture rebuilds the streams before each test and clears them afterwards. The page is
// created only once the muxer and streams are in place. Tests that type PIDs first switch
// automatic numbering off.
class Environment : public kxfix::AppEnvironment<TranscoderMain> {
public:
    // Qt must know the pointer type before it can carry an OutputStream* in a queued signal.
    void prepare() override { qRegisterMetaType<OutputStream*>(); }
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The texts are compared whole, so spacing and punctuation count.
const QString kUsed = QStringLiteral("Error: PID value already assigned to other stream / program.");
// Only a warning: a reserved value is still stored, unlike one that is taken or out of range.
const QString kReserved =
    QStringLiteral("Warning: PID value in DVB/ATSC/ARIB reserved range (0x10 - 0x3f, 0x1ff7 - 0x1ffe).");
const QString kNoChange = QStringLiteral("Current profile does not allow PID change");

class PidPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The plus turns the lambda into a plain function pointer. The hook is global and stays
        // silent until TearDown() puts nullptr back.
        kxSetAssertHook(+[](const char*, const char*) {});
        target()->clearStreams();
        ASSERT_EQ(target()->setMuxer("mptsmux"), 0);
        ASSERT_NE(target()->addStream(KX_STREAM_VIDEO), nullptr);
        ASSERT_NE(target()->addStream(KX_STREAM_AUDIO), nullptr);
        // The second audio stream supplies the PID that the video stream must not take.
        ASSERT_NE(target()->addStream(KX_STREAM_AUDIO), nullptr);
        project()->validateSelection();
        page = std::make_unique<StreamSettings>();
        page->show();
        ui = page->form();
    }
    void TearDown() override
    {
        // The page goes before the streams it shows, and the selection is emptied because it still
        // points at one of them.
        page.reset();
        target()->clearStreams();
        project()->selection() = StreamSelection();
        kxSetAssertHook(nullptr);
    }
    static OutputFile* target() { return project()->target(); }
    static KxMuxer* muxer() { return target()->encodePipe()->muxer(); }
    // Reads the muxer afresh at each call: 1 is automatic numbering, 0 manual.
    static int useDefault() { return muxer()->getParam("useDefaultPIDs").asInt(); }
    static void select(OutputStream* os)
    {
        // The selection is set before the signal, so a slot that looks it up in the project
        // already finds the new stream.
        project()->selection().selected = os;
        emit eventMapper()->outputStreamSelected(os);
    }
    // Types a value into the PID field and ends the editing with Return.
    void type(const QString& text)
    {
        ui->pidValue->clear();
        // Key events pass through the field's validator one character at a time, which setText()
        // would bypass.
        QTest::keyClicks(ui->pidValue, text);
        QTest::keyClick(ui->pidValue, Qt::Key_Return);
    }
    // Names the Active group, so the answer does not depend on whether the test window has the
    // focus.
    QColor textColour() const { return ui->pidValue->palette().color(QPalette::Active, QPalette::Text); }
    // Manual PIDs: the multiplexer hands out 1001 upwards (1000 is the program's).
    void manual()
    {
        select(target()->stream(KX_STREAM_VIDEO, 0));
        // A click toggles, so this works only while automatic numbering is on. A second call in
        // the same test would switch it back.
        ui->autoPid->click();
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_EQ(useDefault(), 0);
    }

    std::unique_ptr<StreamSettings> page;
    Ui::StreamSettings* ui = nullptr;
};

TEST_F(PidPage, OnlyTheTransportStreamMuxersEnableIt)
{
    select(target()->stream(KX_STREAM_AUDIO, 0));
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(ui->autoPid->isChecked());
    // isVisibleTo() asks whether the widget would show if the page did, so the state of the window
    // does not matter.
    EXPECT_FALSE(ui->pidValue->isVisibleTo(page.get()));
    EXPECT_FALSE(ui->programBox->isVisibleTo(page.get()));
    EXPECT_FALSE(ui->programLbl->isVisibleTo(page.get()));
    ASSERT_EQ(target()->setMuxer("mpegpsmux"), 0);
    project()->validateSelection();
    // The page is judged only after a new selection under the new muxer; nothing is demanded of it
    // in between.
    select(target()->stream(KX_STREAM_AUDIO, 0));
    EXPECT_FALSE(page->isEnabled());
}

TEST_F(PidPage, AutoWritesUseDefaultPidsAndShowsTheStreamsPid)
{
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    select(video);
    ASSERT_EQ(useDefault(), 1);
    ui->autoPid->click();
    EXPECT_EQ(useDefault(), 0);
    EXPECT_TRUE(ui->pidValue->isVisibleTo(page.get()));
    // Automatic streams report 0, so a positive value shows that the muxer has assigned a real
    // PID.
    EXPECT_GT(video->pid(), 0);
    EXPECT_EQ(ui->pidValue->text(), QString::number(video->pid()));
    // Four hex digits padded with zeros, and a trailing blank: 1001 reads "0x03e9 ".
    EXPECT_EQ(ui->pidHex->text(), QStringLiteral("0x%1 ").arg(video->pid(), 4, 16, QLatin1Char('0')));
    ui->autoPid->click();
    EXPECT_EQ(useDefault(), 1);
    EXPECT_FALSE(ui->pidValue->isVisibleTo(page.get()));
    EXPECT_EQ(video->pid(), 0);
}

TEST_F(PidPage, TypedValuesAgainstTheMuxersRange)
{
    manual();
    OutputStream* video = target()->stream(KX_STREAM_VIDEO, 0);
    // Both are read after manual(), since they would be 0 under automatic numbering.
    const int own = video->pid();
    const int other = target()->stream(KX_STREAM_AUDIO, 1)->pid();
    // The multiplexer's own answer: a range with reserved stretches.
    const AnyDict info = muxer()->getParam("streamPIDRange").asDict();
    const auto [low, high] = info.get("range").asPair();
    ASSERT_FALSE(info.get("reserved").asVector().empty());
    const auto [reservedLow, reservedHigh] = info.get("reserved").asVector().at(0).asPair();
    // Keeps the reserved stretch from starting below the range, where a value could earn the range
    // error instead of the warning.
    ASSERT_GE(reservedLow, low);
    ProgramInfo program;
    target()->program(0, &program);

    struct Case {
        QString text;
        int stored; // the PID afterwards
        QString message;
        QColor colour;
    };
    const QString rangeError = QStringLiteral("Error: PID value not in allowed range (0x%1  - 0x%2 ).")
                                   .arg(QString::number(low, 16), QString::number(high, 16));
    // The rows build on each other: a refused value leaves the PID of the row before, so high + 1
    // still expects reservedHigh. The stream's own PID does not count as taken.
    const Case cases[] = {
        {QString::number(other), own, kUsed, Qt::red},
        {QString::number(program.pid), own, kUsed, Qt::red},
        {QString::number(own), own, QString(), Qt::black},
        {QString::number(reservedHigh), reservedHigh, kReserved, Qt::darkGray},
        {QString::number(high + 1), reservedHigh, rangeError, Qt::red},
        {QStringLiteral("801"), 801, QString(), Qt::black},
    };
    for (const Case& c : cases) {
        type(c.text);
        EXPECT_EQ(video->pid(), c.stored) << c.text.toStdString();
        EXPECT_EQ(ui->pidWarning->text(), c.message) << c.text.toStdString();
        EXPECT_EQ(textColour(), c.colour) << c.text.toStdString();
    }
    type(QStringLiteral("256"));
    EXPECT_EQ(ui->pidHex->text(), QStringLiteral("0x0100 "));
}

TEST_F(PidPage, TheDefaultRangeOfTheValidator)
{
    PIDValidator v(nullptr);
    // 8184 is 0x1ff8, two above the default upper limit 0x1ff6.
    QString text = QStringLiteral("8184");
    int pos = 0;
    EXPECT_NE(v.validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(v.message(), QStringLiteral("Error: PID value not in allowed range (0x30  - 0x1ff6 )."));
    // Both ends belong to the stretch: 16 is its first value 0x10, and 0x40 is the first value
    // past 0x3f.
    v._reserved = AnyVector{Any::pair(0x10, 0x3f)};
    EXPECT_TRUE(v.isReserved(16));
    EXPECT_FALSE(v.isReserved(0x40));
}

TEST_F(PidPage, AMultiplexTypeWithoutPidInformation)
{
    struct Case {
        int useDefaultPids;
    };
    for (const Case c : {Case{1}, Case{0}}) {
        // The flag is written while the type is 5 and the type changed afterwards, so each pass
        // enters type 44 with a known flag.
        muxer()->setParam("type", Any(5));
        muxer()->setParam("useDefaultPIDs", Any(c.useDefaultPids));
        muxer()->setParam("type", Any(44));
        ASSERT_EQ(muxer()->getParam("streamPIDRange").type(), Any::Invalid);
        select(target()->stream(KX_STREAM_VIDEO, 0));
        EXPECT_TRUE(page->isEnabled());
        // The box shows automatic even when the muxer's flag is 0, because this type offers no
        // choice.
        EXPECT_TRUE(ui->autoPid->isChecked()) << c.useDefaultPids;
        EXPECT_FALSE(ui->autoPid->isEnabled()) << c.useDefaultPids;
        EXPECT_EQ(ui->pidHex->text(), kNoChange) << c.useDefaultPids;
        EXPECT_TRUE(ui->pidHex->isVisibleTo(page.get()));
        if (c.useDefaultPids == 0) {
            EXPECT_TRUE(ui->pidValue->isVisibleTo(page.get()));
            EXPECT_FALSE(ui->pidValue->isEnabled());
        }
    }
}

} // namespace
