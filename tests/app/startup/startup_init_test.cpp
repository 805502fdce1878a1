// The engine start of the application object, run once in this process: a temporary
// home folder with a debug INI file and module overrides, and a plug-ins folder holding
// the real FFmpeg plug-in and a test plug-in with a "QuickTime Import" module.

#include <gtest/gtest.h>

#include <vector>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <vector>

#include "appsettings.h"
#include "halvexapp.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"

namespace {

// Points at the temporary folder that is a local variable of main. It stays valid for every test
// because the tests run inside main, before that folder is destroyed.
QTemporaryDir* g_root = nullptr;
// Result of the one init() call in main. It starts at a value other than the 0 the first test
// expects, so a result that was never stored can't pass.
int g_initResult = 99;
// The boxes raised during init(), copied out by main because its script object is gone before the
// tests run.
QList<KxPrompt::Script::Record> g_initBoxes;

QString rootPath(const QString& rel)
{
    return g_root->filePath(rel);
}

// Replaces the whole content of the file; its folder must exist already. A failed open records a
// test failure and leaves only this helper, so the caller carries on. The ASSERT macros need the
// void return type.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

QString homeIni()
{
    // Resolves through HOME, which main redirects, so this is the INI file main wrote under the
    // temporary "home" folder.
    return QDir::home().filePath(QStringLiteral("kxhvxint.ini"));
}

// The user log's entries written after `from`.
std::vector<KxLogEntry> userLogSince(size_t from)
{
    return kx_log()->readFrom(from);
}

// Checks the results main kept from init(), then the live registry.
TEST(EngineStartup, InitLoadsThePluginsWithoutABox)
{
    EXPECT_EQ(g_initResult, 0);
    EXPECT_TRUE(g_initBoxes.isEmpty());
    EXPECT_NE(kx_registry()->module("QuickTime Import"), nullptr);
    EXPECT_GT(kx_registry()->nrModules(2), 1);
}

TEST(EngineStartup, NamesTheSettingsStore)
{
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Corvanta"));
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("KXHalvex2"));
    EXPECT_FALSE(QCoreApplication::organizationDomain().isEmpty());
    // The store lives under the user's config folder, named after both.
    QSettings plain;
    // Only the end of the path is compared, since the config folder in front of it is a temporary
    // one. The default QSettings constructor takes both names from QCoreApplication.
    EXPECT_TRUE(plain.fileName().endsWith(QStringLiteral("Corvanta/KXHalvex2.conf")))
        << plain.fileName().toStdString();
}

TEST(EngineStartup, StartDictionary)
{
    const AnyDict* start = kx_init_settings();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->get("userSettingsDir"), Any(".KXHalvex2"));
    // The path comes from the "logfile" line of the debug INI file, which shows that the file is
    // read before the start dictionary is complete.
    EXPECT_EQ(start->get("logfile"), Any(rootPath("dbg.log").toStdString()));
    const Any& accel = start->get("accelSettings");
    // Must hold before asDict() is used below, hence an assertion that ends the test.
    ASSERT_EQ(accel.type(), Any::Dict);
    for (const char* k : {"accelSettingsDir", "accelResourceDir", "accelUserDir"})
        EXPECT_TRUE(accel.asDict().get(k).isText()) << k;
    EXPECT_EQ(accel.asDict().get("accelResourceDir"), Any("/usr/share/SpeedDeck"));
    EXPECT_EQ(accel.asDict().get("accelSettingsDir"), Any("/usr/share/SpeedDeck/settings"));
}

// Covers an option given in the file, one left out and one where only its presence counts: ft_5658
// takes the file's 0, ft_5657 falls back to 1, and log_progress becomes 1 although the file says
// 0.
TEST(EngineStartup, DebugIniSetsTheEngineOptions)
{
    // The INI file says ft_5658 = 0 and log_progress = 0.
    KxRegistry* reg = kx_registry();
    EXPECT_EQ(reg->getDbgOption("ft_5658"), Any(0));
    EXPECT_EQ(reg->getDbgOption("ft_5657"), Any(1));
    EXPECT_EQ(reg->getDbgOption("log_progress"), Any(1));
    // The debug log went to the INI file's "logfile".
    QFile log(rootPath("dbg.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Engine core started"));
}

// The 7 was stored by main before init(). It is read from the live module, so it doesn't depend on
// the settings file, which later tests overwrite and delete.
TEST(EngineStartup, ModuleOverridesOfTheUserAreApplied)
{
    KxModule* m = kx_registry()->module("QuickTime Import");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->getAttr("priority"), Any(7));
}

// Follows the calibration flag through three states: set by the start, still set on a second call,
// and cleared by hand. Calibration takes the value the module reports, logs it and sets the flag
// again.
TEST(EngineStartup, QuickTimeGammaCalibratedOnce)
{
    KxModule* m = kx_registry()->module("QuickTime Import");
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(appSettings()->qtGammaCalibrated());
    // No measured gamma yet: the neutral value 0 (no correction).
    EXPECT_EQ(m->getAttr("gammaCorrection"), Any(0.0));
    // The calibration ran during init(), before any test, so the entry is looked for in the whole
    // log and not after a mark.
    bool logged = false;
    for (const KxLogEntry& e : kx_log()->readAll())
        logged = logged || e.text == "QuickTime gamma correction calibrated to 0.000000";
    EXPECT_TRUE(logged);

    // Calibrated: a later call changes nothing.
    m->setAttr("gammaCorrection", Any(0.4));
    // Taken before both calls below. The first must add no entry, so the single entry expected at
    // the end belongs to the second call.
    const size_t mark = kx_log()->size();
    KxHalvexApp::calibrateQuickTimeGamma();
    EXPECT_EQ(m->getAttr("gammaCorrection"), Any(0.4));
    EXPECT_TRUE(userLogSince(mark).empty());

    // With the flag cleared the module's gamma is measured again.
    appSettings()->setQtGammaCalibrated(false);
    // The module still holds the 0.4 set above, so that is the value now measured and logged as
    // 0.400000.
    KxHalvexApp::calibrateQuickTimeGamma();
    EXPECT_TRUE(appSettings()->qtGammaCalibrated());
    EXPECT_EQ(m->getAttr("gammaCorrection"), Any(0.4));
    const auto after = userLogSince(mark);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].text, "QuickTime gamma correction calibrated to 0.400000");
}

// The registry is shared by the whole process, so each case works on what the last one left. The
// two ft options need no reset because applyDebugOptions() writes 1 when they are absent: after
// the case with 3 and 0, the next one expects 1 and 1 again.
TEST(EngineStartup, ApplyDebugOptionsTable)
{
    struct Case {
        AnyDict options;
        int ft5657;
        int ft5658;
        bool logProgressSet;
    };
    const Case cases[] = {
        {{}, 1, 1, false},
        {{{"ft_5657", Any(0)}}, 0, 1, false},
        {{{"ft_5658", Any(5)}}, 1, 5, false},
        {{{"ft_5657", Any(3)}, {"ft_5658", Any(0)}}, 3, 0, false},
        {{{"log_progress", Any(0)}}, 1, 1, true},
        {{{"log_progress", Any(9)}}, 1, 1, true},
    };
    KxRegistry* reg = kx_registry();
    // The options the start set are the other cases' to read: given back at the end.
    const char* const kNames[] = {"ft_5657", "ft_5658", "log_progress"};
    std::vector<Any> before;
    for (const char* n : kNames)
        before.push_back(reg->getDbgOption(n));
    for (const Case& c : cases) {
        // Cleared before each case because an absent log_progress is left untouched. Without this,
        // the 1 from an earlier case or from the start would still be there.
        reg->setDbgOption("log_progress", Any());
        KxHalvexApp::applyDebugOptions(c.options);
        EXPECT_EQ(reg->getDbgOption("ft_5657"), Any(c.ft5657));
        EXPECT_EQ(reg->getDbgOption("ft_5658"), Any(c.ft5658));
        if (c.logProgressSet)
            EXPECT_EQ(reg->getDbgOption("log_progress"), Any(1));
        else
            EXPECT_FALSE(reg->getDbgOption("log_progress").isValid());
    }
    for (size_t i = 0; i < before.size(); ++i)
        reg->setDbgOption(kNames[i], before[i]);
}

// Shows what the parser accepts: only the "debug" section counts, section and key names ignore
// case, and numbers may be hexadecimal, so 0x10 gives 16. The values -1 and abc are dropped,
// leaving no entry rather than a default.
TEST(EngineStartup, ReadDebugOptionsTable)
{
    struct Case {
        const char* ini; // null: no file
        AnyDict expected;
    };
    const Case cases[] = {
        {nullptr, {}},
        {"", {}},
        {"; only a comment\n", {}},
        {"[other]\nft_5657=3\n", {}},
        {"[debug]\nft_5657=-1\nft_5658=abc\n", {}},
        {"[DEBUG]\nFT_5658 = 0x10\n", {{"ft_5658", Any(16)}}},
        {"[debug]\nlog_progress=0\nlogfile=/var/tmp/kx.log\n",
         {{"log_progress", Any(0)}, {"logfile", Any("/var/tmp/kx.log")}}},
        {"[debug]\nft_5657=2\nft_5658=0\nlog_progress=1\n",
         {{"ft_5657", Any(2)}, {"ft_5658", Any(0)}, {"log_progress", Any(1)}}},
    };
    // The cases rewrite the real INI file of the temporary home, so its content is saved here and
    // written back at the end.
    const QString ini = homeIni();
    QFile saved(ini);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray original = saved.readAll();
    saved.close();
    for (const Case& c : cases) {
        QFile::remove(ini);
        // Tests the pointer, not the text: an empty string still creates an empty file, while null
        // leaves none.
        if (c.ini)
            writeFile(ini, c.ini);
        AnyDict got;
        KxHalvexApp::readDebugOptions(got);
        EXPECT_EQ(got, c.expected) << (c.ini ? c.ini : "(no file)");
    }
    QFile::remove(ini);
    writeFile(ini, original);
}

// A round trip through the file, then the ways a load can fail. The dictionary passed in is
// replaced and never merged: the "stale" entry has to vanish on success and on failure alike, and
// a failed load returns -1 with an empty dictionary.
TEST(EngineStartup, ModuleSettingsFile)
{
    const QString path = KxHalvexApp::moduleSettingsFile();
    EXPECT_EQ(path, QDir::home().filePath(QStringLiteral(".KXHalvex2/modulesettings.kms")));

    const AnyDict overrides{{"ffmpeg MPEG import", Any(AnyDict{{"disabled", Any(1)}, {"exts", Any("*.mpg;*.m2v")}})}};
    ASSERT_EQ(KxHalvexApp::storeModuleSettings(overrides), 0);
    AnyDict back{{"stale", Any(1)}};
    EXPECT_EQ(KxHalvexApp::loadModuleSettings(back), 0);
    EXPECT_EQ(back, overrides);

    struct Bad {
        const char* what;
        QByteArray content;
    };
    // Well-formed XML under the wrong root element, the right root cut off in the middle, and text
    // that is no XML at all. All three must give the same result as a missing file.
    const Bad bad[] = {
        {"another root", "<Other version=\"1\" vkind=\"int\"><int k=\"a\">1</int></Other>"},
        {"damaged", "<ModuleSettings version=\"1\" vkind=\"int\"><int k=\"a\">1</in"},
        {"not xml", "plain text"},
    };
    for (const Bad& b : bad) {
        writeFile(path, b.content);
        AnyDict d{{"stale", Any(1)}};
        EXPECT_EQ(KxHalvexApp::loadModuleSettings(d), -1) << b.what;
        EXPECT_TRUE(d.empty()) << b.what;
    }
    QFile::remove(path);
    AnyDict d{{"stale", Any(1)}};
    EXPECT_EQ(KxHalvexApp::loadModuleSettings(d), -1);
    EXPECT_TRUE(d.empty());
}

TEST(EngineStartup, ModuleSettingsStoreFailureIsLogged)
{
    const QString path = KxHalvexApp::moduleSettingsFile();
    QFile::remove(path);
    // Puts a folder where the file belongs. The subfolder keeps it from being empty, so it can't
    // simply be replaced by a file and the store has to fail.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocker")));
    // Drops older entries, so a match below can only come from the store call that follows.
    kx_dbg()->clearRecent();
    EXPECT_EQ(KxHalvexApp::storeModuleSettings(AnyDict{{"m", Any(AnyDict{{"priority", Any(1)}})}}), -1);
    bool logged = false;
    for (const KxLogEntry& e : kx_dbg()->recent())
        logged = logged || (e.level == 2 && e.text.find("Failed to store module settings to '" + path.toStdString() + "'") != std::string::npos);
    EXPECT_TRUE(logged);
    QDir(path).removeRecursively();
}

// The user folder lies under XDG_DATA_HOME, which main points at "data", and its "logs" subfolder
// must exist by now. All three folders must also be found in the settings store.
TEST(EngineStartup, AccelerationFoldersAreKeptAndStored)
{
    const QString user = KxHalvexApp::accelUserDir();
    EXPECT_EQ(user, QDir(rootPath("data")).filePath(QStringLiteral("SpeedDeck")));
    EXPECT_TRUE(QDir(user).exists(QStringLiteral("logs")));
    QSettings plain;
    EXPECT_EQ(plain.value(QStringLiteral("acceleration/userDir")).toString(), user);
    EXPECT_EQ(plain.value(QStringLiteral("acceleration/resourceDir")).toString(), QStringLiteral("/usr/share/SpeedDeck"));
    EXPECT_EQ(plain.value(QStringLiteral("acceleration/settingsDir")).toString(), QStringLiteral("/usr/share/SpeedDeck/settings"));
    // Kept for the process: a changed setting is not read again.
    appSettings()->setValue(QStringLiteral("acceleration/resourceDir"), QStringLiteral("/elsewhere"));
    EXPECT_EQ(KxHalvexApp::accelResourceDir(), QStringLiteral("/usr/share/SpeedDeck"));
}

} // namespace

// The environment, the INI file and the plug-ins folder have to be ready before the application
// object exists and init() runs, because the start reads them. The objects are destroyed in
// reverse order, so the temporary folder outlives the application.
int main(int argc, char** argv)
{
    QTemporaryDir root;
    g_root = &root;
    const QByteArray base = root.path().toLocal8Bit();
    QDir().mkpath(root.filePath(QStringLiteral("home")));
    QDir().mkpath(root.filePath(QStringLiteral("run")));
    // Qt expects the runtime folder to be accessible to its owner only.
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", (base + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/run").constData(), 1);
    // Cleared so that values from the machine running the tests can't reach the application.
    unsetenv("SPEEDDECK_HOME");
    unsetenv("COMMONPROGRAMFILES");

    writeFile(root.filePath(QStringLiteral("home/kxhvxint.ini")),
              "[debug]\nft_5658=0\nlog_progress=0\nlogfile=" + base + "/dbg.log\n");
    const QString plugins = root.filePath(QStringLiteral("plugins"));
    QDir().mkpath(plugins);
    // Links just the two chosen plug-ins into a fresh folder, so the engine finds nothing else
    // there.
    QFile::link((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins/libkxffmpeg_plugin.so")), plugins + QStringLiteral("/libkxffmpeg_plugin.so"));
    QFile::link(QString::fromUtf8(KX_TEST_STARTUP_PLUGIN_DIR) + QStringLiteral("/libkxfakeqt_plugin.so"), plugins + QStringLiteral("/libkxfakeqt_plugin.so"));

    KxHalvexApp application(argc, argv);
    testing::InitGoogleTest(&argc, argv);

    // The user's module overrides, written before the engine starts.
    KxHalvexApp::storeModuleSettings(AnyDict{{"QuickTime Import", Any(AnyDict{{"priority", Any(7)}})}});
    {
        // Lives only around init(), so exactly the boxes of the start are recorded. The records
        // are copied before it ends.
        KxPrompt::Script script;
        g_initResult = application.init(&plugins);
        g_initBoxes = script.records();
    }
    return RUN_ALL_TESTS();
}
