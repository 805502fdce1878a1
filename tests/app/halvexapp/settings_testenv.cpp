/*
 * Gives the tests a private home, configuration and cache in a temporary folder and one
 * QApplication on the offscreen platform. The environment registers itself during static
 * initialisation, and its SetUp runs before the first test. The variables must be set before the
 * application object and any settings exist, because Qt takes its paths and platform from them.
 * tempHome is empty until then, and clearSettingsStore relies on the names set there.
 */
#include "settings_testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "appsettings.h"

namespace {

class AppCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        tmp = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(tmp->isValid());
        const QString root = tmp->path();
        for (const char* sub : {"home", "config", "data", "cache", "run"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("HOME", QFile::encodeName(root + "/home"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + "/config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + "/data"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + "/cache"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root + "/run"));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qunsetenv("KXPROMPT_ANSWERS");
        qunsetenv("KXPROMPT_RECORD");
        QStandardPaths::setTestModeEnabled(true);
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QString::fromLatin1(kxOrganisationName));
        QCoreApplication::setApplicationName(QString::fromLatin1(kxApplicationName));
        home = root + "/home";
    }
    void TearDown() override
    {
        // The application goes first, while the folder that its files live in still exists.
        app.reset();
        tmp.reset();
    }

    int argc = 1;
    char arg0[16] = "appcore_test";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<QApplication> app;
    QString home;
};

AppCoreEnvironment* g_env =
    static_cast<AppCoreEnvironment*>(::testing::AddGlobalTestEnvironment(new AppCoreEnvironment));

} // namespace

namespace kxtest {

QString tempHome()
{
    return g_env->home;
}

void clearSettingsStore()
{
    QSettings s;
    s.clear();
    s.sync();
    // Clearing alone can leave an empty file behind, and some tests check that no file exists.
    QFile::remove(s.fileName());
}

} // namespace kxtest
