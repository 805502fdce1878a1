// Notification sounds: the "action/finishSound" gate, the missing-file line, one effect
// per file.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "kxplugcore/log.h"
#include "settings_testenv.h"
#include "soundplayer.h"

namespace {

// A short silent PCM wave file.
void writeWav(const QString& path)
{
    // 80 samples at 8000 Hz last 10 ms. With 2 bytes a sample the data chunk is 160 bytes, the
    // RIFF size field 36 + 160 = 196, and the whole file 204 bytes.
    const int rate = 8000, samples = 80;
    QByteArray d;
    // Both lambdas append the low byte first, as the wave format demands, so the result does not
    // depend on the byte order of the machine.
    auto u32 = [&d](quint32 v) { for (int i = 0; i < 4; ++i) d.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&d](quint16 v) { d.append(char(v & 0xff)); d.append(char(v >> 8)); };
    d.append("RIFF");
    u32(36 + samples * 2);
    d.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    d.append("data");
    u32(samples * 2);
    d.append(QByteArray(samples * 2, '\0'));
    QFile f(path);
    // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
    // failed but SetUp() carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(d);
}

bool loggedMissing(const QString& path)
{
    // The match is exact, level included, so the path must be spelled just as it was passed to
    // play().
    const std::string want = "HalvexApp: Can not find sound file " + path.toStdString();
    for (const KxLogEntry& e : kx_dbg()->recent())
        if (e.level == KX_DBG_VERBOSE && e.text == want)
            return true;
    return false;
}

// The effects load their files on Qt's own thread; a player destroyed while that runs
// leaves the loader's buffers behind. Let the loading finish first.
void waitUntilLoaded(const SoundPlayer& p)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // The state is worked out afresh on every pass over the effects that are children of the
        // player. The loop ends when none is loading or after about 5 seconds, and a timeout is
        // not reported.
        bool loading = false;
        for (const QSoundEffect* e : p.findChildren<QSoundEffect*>())
            loading = loading || e->status() == QSoundEffect::Loading;
        if (!loading || t.elapsed() > 5000)
            return;
        // No event loop runs in a test body, so pending Qt events have to be processed by hand
        // while waiting.
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings and the recent log lines outlast a single test. Both are emptied first, so that
        // an unstored key and an absent log line really belong to the test at hand.
        kxtest::clearSettingsStore();
        kx_dbg()->clearRecent();
        writeWav(dir.path() + "/finished.wav");
        writeWav(dir.path() + "/error.wav");
    }
    void TearDown() override { kxtest::clearSettingsStore(); }
    QTemporaryDir dir;
};

TEST_F(SoundTest, DisabledPlaysNothingAndLogsNothing)
{
    SoundPlayer p;
    EXPECT_FALSE(p.play(dir.path() + "/finished.wav", false));
    // With the sound disabled a missing file is not even reported, so the gate comes before the
    // check for the file.
    EXPECT_FALSE(p.play(dir.path() + "/none.wav", false));
    EXPECT_EQ(p.effectCount(), 0);
    EXPECT_FALSE(loggedMissing(dir.path() + "/none.wav"));
}

TEST_F(SoundTest, MissingFileIsLogged)
{
    SoundPlayer p;
    const QString missing = dir.path() + "/none.wav";
    EXPECT_FALSE(p.play(missing, true));
    EXPECT_TRUE(loggedMissing(missing));
    EXPECT_EQ(p.effectCount(), 0);
    // A folder of that name is no sound file either.
    EXPECT_FALSE(p.play(dir.path(), true));
}

TEST_F(SoundTest, OneEffectPerFileKeptByThePlayer)
{
    SoundPlayer p;
    // The second call with the same path must find the effect made by the first: the count stays
    // at 1 and rises to 2 only with another path.
    EXPECT_TRUE(p.play(dir.path() + "/finished.wav", true));
    EXPECT_TRUE(p.play(dir.path() + "/finished.wav", true));
    EXPECT_EQ(p.effectCount(), 1);
    EXPECT_TRUE(p.play(dir.path() + "/error.wav", true));
    EXPECT_EQ(p.effectCount(), 2);
    waitUntilLoaded(p);
}

TEST_F(SoundTest, GateReadsTheFinishSoundSetting)
{
    SoundPlayer p;
    const QString missing = dir.path() + "/none.wav";
    EXPECT_FALSE(p.play(missing)); // key not stored: off
    EXPECT_FALSE(loggedMissing(missing));
    {
        // The inner block destroys the QSettings object, and so hands over its change, before
        // play() is called again.
        QSettings s;
        s.setValue("action/finishSound", true);
    }
    // The same player now logs the missing file, which shows that the setting is read at each call
    // and not once at construction.
    EXPECT_FALSE(p.play(missing));
    EXPECT_TRUE(loggedMissing(missing));
    EXPECT_TRUE(p.play(dir.path() + "/finished.wav"));
    waitUntilLoaded(p);
}

} // namespace
