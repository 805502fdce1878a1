// The application object's services (per-user files, presets, sounds, event dispatch)
// and the start-up style sheet, in a process with a temporary home folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

#include "appsettings.h"
#include "halvexapp.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxprompt.h"
#include "startup.h"

namespace {

// Set once by main before the tests run. HomeOverride puts HOME back to this value, and the
// per-user path tests build their expected strings from it.
QString g_home;

void writeFile(const QString& path, const QByteArray& text)
{
    // The file is closed and flushed when f goes out of scope, so a caller can have the program
    // read it straight after the call. The ASSERT leaves this helper alone: after a failed open
    // the calling test is marked failed but carries on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text);
}

// Matches level and whole text exactly, against whatever the recent list still holds. A caller
// that expects an entry to be absent has to clear that list first.
bool dbgHas(int level, const std::string& text)
{
    for (const KxLogEntry& e : kx_dbg()->recent()) {
        if (e.level == level && e.text == text)
            return true;
    }
    return false;
}

// Points HOME somewhere else for the life of the object.
class HomeOverride {
public:
    explicit HomeOverride(const QString& home) { setenv("HOME", home.toLocal8Bit().constData(), 1); }
    // Restores g_home rather than the value found on construction, so these objects are not meant
    // to be nested.
    ~HomeOverride() { setenv("HOME", g_home.toLocal8Bit().constData(), 1); }
};

TEST(HalvexApp, PerUserFolderAndFiles)
{
    const QString dir = QDir(g_home).filePath(QStringLiteral(".KXHalvex2"));
    EXPECT_EQ(KxHalvexApp::userSettingsDir(), dir);
    // main creates an empty home folder, so a directory found here was made by the application's
    // own code. The same holds for the ExtendedPresets check below.
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(KxHalvexApp::defaultUserPresetFile(), dir + QStringLiteral("/userprofiles.kps"));
    EXPECT_EQ(KxHalvexApp::moduleSettingsFile(), dir + QStringLiteral("/modulesettings.kms"));
    EXPECT_EQ(KxHalvexApp::rawImportSettingsFile(), dir + QStringLiteral("/rawimportsettings.krs"));
    EXPECT_EQ(KxHalvexApp::extendedPresetsUserDir(), dir + QStringLiteral("/ExtendedPresets"));
    EXPECT_TRUE(QFileInfo(dir + QStringLiteral("/ExtendedPresets")).isDir());
}

TEST(HalvexApp, PerUserFolderThatCannotBeMadeFallsBackToHome)
{
    QTemporaryDir other;
    // A plain file that already has the folder's name makes creating the directory fail, which
    // holds whatever rights the test runs with.
    writeFile(other.filePath(QStringLiteral(".KXHalvex2")), "in the way");
    // Declared after the temporary folder, so it is destroyed first: HOME points back to the
    // shared home before the folder is deleted.
    HomeOverride h(other.path());
    EXPECT_EQ(KxHalvexApp::userSettingsDir(), other.path());
    EXPECT_EQ(KxHalvexApp::moduleSettingsFile(), other.path() + QStringLiteral("/modulesettings.kms"));
    EXPECT_EQ(KxHalvexApp::rawImportSettingsFile(), other.path() + QStringLiteral("/rawimportsettings.krs"));
}

TEST(HalvexApp, FilesBesideTheProgram)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(KxHalvexApp::pluginsDir(), appDir + QStringLiteral("/plugins"));
    // The test program's folder holds neither a manual nor shipped presets.
    EXPECT_TRUE(KxHalvexApp::userManualPath().isEmpty());
    EXPECT_TRUE(KxHalvexApp::extendedPresetsAppDir().isEmpty());
}

TEST(HalvexApp, FileSettingsGetTheirDefaultsWritten)
{
    KxHalvexApp* a = app();
    const QString dir = KxHalvexApp::userSettingsDir();
    struct Case {
        const char* key;
        std::function<QString()> get;
        QString fallback;
    };
    const Case cases[] = {
        {"files/userPresetFile", [a] { return a->userPresetFile(); }, dir + "/userprofiles.kps"},
        {"files/videoFiltersPresetFile", [a] { return a->videoFiltersPresetFile(); }, dir + "/uservideofilters.kfs"},
        {"files/audioFiltersPresetFile", [a] { return a->audioFiltersPresetFile(); }, dir + "/useraudiofilters.kfs"},
    };
    for (const Case& c : cases) {
        // The getter must meet a missing key here, or a value left by an earlier test would hide
        // the default.
        appSettings()->remove(QString::fromLatin1(c.key));
        EXPECT_EQ(c.get(), c.fallback) << c.key;
        // Read through a separate QSettings object, so the getter must have stored its default and
        // not merely returned it. Both reach the same store through the organisation and
        // application names set in main.
        EXPECT_EQ(QSettings().value(QString::fromLatin1(c.key)).toString(), c.fallback) << c.key;
        // A stored value wins over the default, and the getter returns it even though no such file
        // exists.
        appSettings()->setValue(QString::fromLatin1(c.key), QStringLiteral("/nowhere/x.file"));
        EXPECT_EQ(c.get(), QStringLiteral("/nowhere/x.file")) << c.key;
        appSettings()->remove(QString::fromLatin1(c.key));
    }
    a->setUserPresetFile(QStringLiteral("/nowhere/presets.kps"));
    EXPECT_EQ(a->userPresetFile(), QStringLiteral("/nowhere/presets.kps"));
    // The path set above does not exist, and loading reports that as -1. This differs from the
    // damaged file in the preset test below, where any nonzero code is accepted.
    EXPECT_EQ(a->loadUserPresets(), -1);
    appSettings()->remove(QStringLiteral("files/userPresetFile"));
}

TEST(HalvexApp, SettingsAreSynchronisedOnEveryAccess)
{
    AppSettings* s = appSettings();
    EXPECT_EQ(appSettings(), s);
    {
        // The inner block ends this object's life before the next read, and the QSettings
        // destructor writes out pending changes. The value must then show up through the
        // long-lived settings object.
        QSettings plain;
        plain.setValue(QStringLiteral("misc/automatch"), 1);
    }
    EXPECT_EQ(appSettings()->automatch(), 1);
    appSettings()->remove(QStringLiteral("misc/automatch"));
}

TEST(HalvexApp, CommonProgramFilesDir)
{
    struct Case {
        const char* env; // null: unset
        const char* expected;
    };
    // An unset variable gives the fixed folder, a plain path passes unchanged, and backslashes
    // become forward slashes.
    const Case cases[] = {
        {nullptr, "/usr/share"},
        {"/opt/common", "/opt/common"},
        {"C:\\Program Files\\Common Files", "C:/Program Files/Common Files"},
    };
    for (const Case& c : cases) {
        if (c.env)
            setenv("COMMONPROGRAMFILES", c.env, 1);
        else
            unsetenv("COMMONPROGRAMFILES");
        // The variable changes between cases within one process, so the function has to read the
        // environment on each call; a cached first answer would fail the second case.
        EXPECT_EQ(KxHalvexApp::commonProgramFilesDir(), QString::fromUtf8(c.expected));
    }
    unsetenv("COMMONPROGRAMFILES");
}

TEST(HalvexApp, TempMetadataFileIsNewEveryTime)
{
    const QString prefix = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/KXStratel_metadata"));
    const QString a = KxHalvexApp::tempMetadataFile();
    const QString b = KxHalvexApp::tempMetadataFile();
    EXPECT_NE(a, b);
    for (const QString& n : {a, b}) {
        ASSERT_TRUE(n.startsWith(prefix)) << n.toStdString();
        const QString id = n.mid(prefix.size());
        // A UUID written without braces has 32 hex digits and 4 hyphens, 36 characters; with
        // braces it would be 38.
        EXPECT_EQ(id.size(), 36) << n.toStdString();
        EXPECT_FALSE(id.contains(QLatin1Char('{')) || id.contains(QLatin1Char('}')));
    }
}

TEST(HalvexApp, ProjectIsCreatedOnce)
{
    KxHalvexApp* a = app();
    // Needs an application object on which no project has been created yet. The tests share that
    // object and the project stays after this test, so another test that creates one must not run
    // before it.
    EXPECT_EQ(a->projectObject(), nullptr);
    a->createProject();
    const void* p = a->projectObject();
    ASSERT_NE(p, nullptr);
    a->createProject();
    EXPECT_EQ(a->projectObject(), p);
}

// An object whose event handling calls the engine, which throws.
class Thrower : public QObject {
public:
    int handled = 0;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            // Counted before the throw, so the test can tell that the handler ran even though it
            // never returned normally.
            ++handled;
            throw KxException("decoder gone");
        }
        return QObject::event(e);
    }
};

TEST(HalvexApp, EngineExceptionDuringDispatchIsShownAndTheLoopGoesOn)
{
    // Must exist before the events are dispatched, since the prompts they cause are read back from
    // its records.
    KxPrompt::Script script;
    Thrower t;
    QEvent ev(QEvent::User);
    // The exception must not reach this call: it is caught during dispatch, and the event still
    // counts as handled.
    EXPECT_TRUE(QCoreApplication::sendEvent(&t, &ev));
    // A posted event has to be on the heap because Qt's queue takes ownership and deletes it. The
    // one sent above may live on the stack, since sendEvent returns after delivery.
    QCoreApplication::postEvent(&t, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    // One sent and one posted event: the second arriving shows that the first exception did not
    // stop dispatch.
    EXPECT_EQ(t.handled, 2);
    ASSERT_EQ(script.records().size(), 2);
    for (const auto& r : script.records()) {
        EXPECT_EQ(r.kind, KxPrompt::Kind::Warning);
        EXPECT_EQ(r.title, QStringLiteral("Exception in engine"));
        EXPECT_EQ(r.text, QStringLiteral("Engine exception caught: decoder gone"));
    }
}

TEST(HalvexApp, PlaySoundIsGatedAndReportsMissingFiles)
{
    const std::string missing =
        "HalvexApp: Can not find sound file " + (QCoreApplication::applicationDirPath() + "/nothere.wav").toStdString();
    // Drops older entries, so the check for an absent message below looks at this test's calls
    // alone.
    kx_dbg()->clearRecent();
    appSettings()->remove(QStringLiteral("action/finishSound"));
    app()->playSound("nothere.wav");
    // With the key removed the sound is off by default, and the missing file is not even reported.
    EXPECT_FALSE(dbgHas(KX_DBG_VERBOSE, missing));
    appSettings()->setValue(QStringLiteral("action/finishSound"), true);
    app()->playSound("nothere.wav");
    EXPECT_TRUE(dbgHas(KX_DBG_VERBOSE, missing));
    appSettings()->remove(QStringLiteral("action/finishSound"));
}

KxPreset namedPreset(const char* name)
{
    KxPreset p;
    p.setName(Any(name));
    return p;
}

TEST(HalvexApp, UserPresetsSkipNamesOfExtendedPresets)
{
    KxHalvexApp* a = app();
    // An extended preset file in the user's folder and a user container that repeats
    // one of its names.
    KxUserPresets ext;
    ext.append(namedPreset("Shared Name"));
    const QString extFile = KxHalvexApp::extendedPresetsUserDir() + QStringLiteral("/house.kps");
    // The later steps read this file back, so a failed save ends the test here.
    ASSERT_EQ(ext.save(Any(extFile.toStdString())), 0);

    KxUserPresets mine;
    mine.append(namedPreset("Mine"));
    mine.append(namedPreset("Shared Name"));
    mine.append(namedPreset("Also Mine"));
    const QString userFile = KxHalvexApp::userSettingsDir() + QStringLiteral("/test-user.kps");
    ASSERT_EQ(mine.save(Any(userFile.toStdString())), 0);
    // Must come before initPresets, which loads the user presets from this path.
    a->setUserPresetFile(userFile);

    // Remembers the log's length so that entries from earlier tests are not counted below.
    const size_t mark = kx_log()->size();
    EXPECT_EQ(a->initPresets(true), 0);
    EXPECT_EQ(a->extendedPresetFiles, QStringList{extFile});
    EXPECT_TRUE(kxPresetMgr()->extendedPresets().contains(Any("Shared Name")));

    const KxUserPresets* live = a->userPresets();
    // Three presets were saved and one name clashes, leaving two in their original order. ASSERT
    // guards the indexed reads that follow.
    ASSERT_EQ(live->count(), 2);
    EXPECT_EQ(live->at(0).name(), "Mine");
    EXPECT_EQ(live->at(1).name(), "Also Mine");
    const auto entries = kx_log()->readFrom(mark);
    int conflicts = 0;
    for (const KxLogEntry& e : entries) {
        if (e.text == "User preset Shared Name skipped, name conflict with builtin/extended preset") {
            EXPECT_EQ(e.level, KX_LOG_WARNING);
            ++conflicts;
        }
    }
    EXPECT_EQ(conflicts, 1);

    // Saved back and read again: the live container round-trips.
    const QString saved = KxHalvexApp::userSettingsDir() + QStringLiteral("/saved.kps");
    // A different file from the one loaded, so the container saved with three presets is not
    // overwritten.
    a->setUserPresetFile(saved);
    EXPECT_EQ(a->saveUserPresets(), 0);
    KxUserPresets back;
    EXPECT_EQ(back.load(Any(saved.toStdString())), 0);
    // Two and not three: the skipped preset is not written back.
    EXPECT_EQ(back.count(), 2);

    // A damaged file: a warning and the engine's code; the live container keeps its presets.
    writeFile(saved, "not a preset file");
    const size_t mark2 = kx_log()->size();
    EXPECT_NE(a->loadUserPresets(), 0);
    // The failed load must leave the two presets from before in place, not an empty or half-filled
    // container.
    EXPECT_EQ(a->userPresets()->count(), 2);
    bool warned = false;
    for (const KxLogEntry& e : kx_log()->readFrom(mark2))
        warned = warned || e.text == "Skipping preset file " + saved.toStdString() + " - invalid format";
    EXPECT_TRUE(warned);
    appSettings()->remove(QStringLiteral("files/userPresetFile"));
}

TEST(StartupStyleSheet, LinesAreJoinedWithBlanks)
{
    QTemporaryDir dir;
    struct Case {
        const char* content; // null: no file
        const char* expected;
    };
    // Each line break becomes one blank and indentation is kept, so a break followed by two spaces
    // gives three blanks. A final line break adds nothing, and a carriage return with line feed
    // counts as one break.
    const Case cases[] = {
        {nullptr, ""},
        {"", ""},
        {"QWidget { color: red; }", "QWidget { color: red; }"},
        {"QWidget {\n  color: red;\n}\n", "QWidget {   color: red; }"},
        {"a {\r\nb: c;\r\n}", "a { b: c; }"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own name, s0.css to s4.css, so the case without a file
        // cannot pick up one written by another case.
        const QString path = dir.filePath(QStringLiteral("s%1.css").arg(n++));
        if (c.content)
            writeFile(path, c.content);
        EXPECT_EQ(readStyleSheet(path), QString::fromUtf8(c.expected)) << (c.content ? c.content : "(none)");
        EXPECT_EQ(readTrustedStyleSheet(path, getuid()), QString::fromUtf8(c.expected));
    }
}

TEST(StartupStyleSheet, OnlyAFileNobodyElseCanChangeIsRead)
{
    QTemporaryDir dir;
    const QString css = QStringLiteral("QWidget { color: red; }");
    const QString good = dir.filePath(QStringLiteral("good.css"));
    writeFile(good, css.toUtf8());
    // Set explicitly so that the process umask does not decide the result. Others may read the
    // file; what matters is that the owner alone may write it.
    QFile::setPermissions(good, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    EXPECT_EQ(readTrustedStyleSheet(good, getuid()), css);
    // Another owner is refused.
    EXPECT_TRUE(readTrustedStyleSheet(good, getuid() + 1).isEmpty());

    const QString groupWritable = dir.filePath(QStringLiteral("gw.css"));
    writeFile(groupWritable, css.toUtf8());
    QFile::setPermissions(groupWritable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup);
    EXPECT_TRUE(readTrustedStyleSheet(groupWritable, getuid()).isEmpty());

    const QString worldWritable = dir.filePath(QStringLiteral("ww.css"));
    writeFile(worldWritable, css.toUtf8());
    QFile::setPermissions(worldWritable, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteOther);
    EXPECT_TRUE(readTrustedStyleSheet(worldWritable, getuid()).isEmpty());

    const QString link = dir.filePath(QStringLiteral("link.css"));
    ASSERT_TRUE(QFile::link(good, link));
    // The link's target was accepted above, so the refusal is due to the link itself.
    EXPECT_TRUE(readTrustedStyleSheet(link, getuid()).isEmpty());

    // A good file in a folder that anybody can write to (such as /tmp) is refused.
    const QString openDir = dir.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(openDir));
    // Each hex digit 7 grants read, write and execute to one of Qt's four classes: owner, user,
    // group and other.
    QFile::setPermissions(openDir, QFileDevice::Permissions(0x7777));
    const QString inOpen = openDir + QStringLiteral("/s.css");
    writeFile(inOpen, css.toUtf8());
    // The file's own mode would pass, which leaves the folder as the reason for the refusal.
    QFile::setPermissions(inOpen, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(readTrustedStyleSheet(inOpen, getuid()).isEmpty());
    // The plain reader still returns the text, so the empty result above comes from the permission
    // check and not from an unreadable file.
    EXPECT_EQ(readStyleSheet(inOpen), css);

    // A directory given in place of a file also yields an empty sheet.
    EXPECT_TRUE(readTrustedStyleSheet(dir.path(), getuid()).isEmpty());
}

TEST(StartupStyleSheet, ComesFromASystemFolder)
{
    EXPECT_TRUE(startupStyleSheetPath().startsWith(QStringLiteral("/")));
    EXPECT_FALSE(startupStyleSheetPath().startsWith(QDir::tempPath()));
}

} // namespace

int main(int argc, char** argv)
{
    // Declared first and so destroyed last: the folder outlives the application object that works
    // in it.
    QTemporaryDir root;
    const QByteArray base = root.path().toLocal8Bit();
    QDir().mkpath(root.filePath(QStringLiteral("home")));
    QDir().mkpath(root.filePath(QStringLiteral("run")));
    // The XDG rules require the runtime folder to be accessible to its owner alone, and Qt checks
    // this.
    QFile::setPermissions(root.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    g_home = root.filePath(QStringLiteral("home"));
    // The environment has to be in place before the application object exists, so that nothing is
    // looked up in the real user's folders.
    setenv("HOME", (base + "/home").constData(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/data").constData(), 1);
    setenv("XDG_RUNTIME_DIR", (base + "/run").constData(), 1);

    KxHalvexApp application(argc, argv);
    // A QSettings built without arguments finds its store by these two names, so they are set
    // before any test runs.
    QCoreApplication::setOrganizationName(QStringLiteral("Corvanta"));
    QCoreApplication::setApplicationName(QStringLiteral("KXHalvex2"));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
