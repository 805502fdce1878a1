// When the application's settings store reaches the disk: reading never writes, a change
// is written on the next turn of the event loop, and what is left when the application
// object goes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSettings>

#include <memory>

#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "kx_app_fixtures.h"

namespace {

// The store's file as it is on disk, empty when there is none.
QByteArray onDisk(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One temporary home for the whole program: Qt fixes the store's folder at its first use.
kxfix::AppTestHome& testHome()
{
    static kxfix::AppTestHome home;
    return home;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testHome().isValid());
        application = std::make_unique<KxHalvexApp>(argc, argv);
        kxfix::setAppNames();
        path = application->settings()->fileName();
        // A store on disk to begin with.
        QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("misc/mode"), 1);
        ASSERT_TRUE(onDisk(path).contains("mode=1")) << path.toStdString();
    }

    int argc = 1;
    char arg0[16] = "settings_store";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<KxHalvexApp> application;
    QString path;
};

TEST_F(SettingsStore, ReadingLeavesTheFileAloneAndAChangeReachesTheDiskByExit)
{
    const QByteArray before = onDisk(path);
    application->settings()->setMode(0);
    application->settings()->setOutFolder(2);
    // Any number of reads through the application object: nothing written yet.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(application->settings()->mode(), 0);
        EXPECT_EQ(appSettings()->outFolder(), 2);
        EXPECT_TRUE(appSettings()->checkUpdateOnStart());
    }
    EXPECT_EQ(onDisk(path), before);

    application.reset();
    const QByteArray after = onDisk(path);
    EXPECT_TRUE(after.contains("mode=0")) << after.toStdString();
    EXPECT_TRUE(after.contains("outFolder=2")) << after.toStdString();
}

TEST_F(SettingsStore, AChangeIsWrittenOnTheNextTurnOfTheEventLoop)
{
    application->settings()->setMode(0);
    EXPECT_TRUE(onDisk(path).contains("mode=1"));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(onDisk(path).contains("mode=0")) << onDisk(path).toStdString();
}

} // namespace
