// The application settings store: every key's default on a fresh store (read without
// writing anything), values written through the accessors read back, and the store
// shared with plain QSettings objects.

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>

#include "appsettings.h"
#include "settings_testenv.h"

namespace {

// Every test begins and ends without stored keys, so a default can be told from a value that
// another test left behind.
class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { kxtest::clearSettingsStore(); }
    void TearDown() override { kxtest::clearSettingsStore(); }
};

struct DefaultCase {
    // Has to be the exact key in the store, since it is also passed to contains() to show that
    // reading did not create it.
    const char* key;
    std::function<QVariant(const AppSettings&)> get;
    QVariant expected;
};

// Built on call and not as a static table: the home folder must be the temporary one, which the
// test environment sets only in its SetUp, after static initialisation.
std::vector<DefaultCase> defaultCases()
{
    const QString home = QDir::home().absolutePath();
    // The type of each expected value counts as well as the value: false stands for a bool getter,
    // 0 for an int one, 25.0 for a double, and QString() is not interchangeable with
    // QStringList().
    return {
        {"action/finishSound", [](const AppSettings& s) { return QVariant(s.finishSound()); }, false},
        {"action/writeLogfile", [](const AppSettings& s) { return QVariant(s.writeLogfile()); }, false},
        {"action/warnCloseUsedFile", [](const AppSettings& s) { return QVariant(s.warnCloseUsedFile()); }, 0},
        {"action/warnOpenIFO", [](const AppSettings& s) { return QVariant(s.warnOpenIFO()); }, 0},
        {"action/warnOpenP2", [](const AppSettings& s) { return QVariant(s.warnOpenP2()); }, 0},
        {"action/warnRenameP2", [](const AppSettings& s) { return QVariant(s.warnRenameP2()); }, 1},
        {"files/recentProjects", [](const AppSettings& s) { return QVariant(s.recentProjects()); }, QStringList()},
        {"files/userPresetFile", [](const AppSettings& s) { return QVariant(s.userPresetFile()); }, QString()},
        {"files/videoFiltersPresetFile", [](const AppSettings& s) { return QVariant(s.videoFiltersPresetFile()); }, QString()},
        {"files/audioFiltersPresetFile", [](const AppSettings& s) { return QVariant(s.audioFiltersPresetFile()); }, QString()},
        {"files/animatedLogoFile", [](const AppSettings& s) { return QVariant(s.animatedLogoFile()); }, QString()},
        {"misc/mode", [](const AppSettings& s) { return QVariant(s.mode()); }, 1},
        {"misc/automatch", [](const AppSettings& s) { return QVariant(s.automatch()); }, 0},
        {"misc/disableTSAdjust", [](const AppSettings& s) { return QVariant(s.disableTSAdjust()); }, 0},
        {"misc/matchAudio", [](const AppSettings& s) { return QVariant(s.matchAudio()); }, 0x3000},
        {"misc/matchVideo", [](const AppSettings& s) { return QVariant(s.matchVideo()); }, 0x17},
        {"misc/presetShortcuts", [](const AppSettings& s) { return QVariant(s.presetShortcuts()); }, QStringList()},
        {"misc/lastJ2kFramerate", [](const AppSettings& s) { return QVariant(s.lastJ2kFramerate()); }, 25.0},
        {"misc/QtGammaCalibrated", [](const AppSettings& s) { return QVariant(s.qtGammaCalibrated()); }, false},
        {"misc/outFolder", [](const AppSettings& s) { return QVariant(s.outFolder()); }, 0},
        {"misc/CheckUpdateOnStart", [](const AppSettings& s) { return QVariant(s.checkUpdateOnStart()); }, true},
        {"path/destination", [](const AppSettings& s) { return QVariant(s.destination()); }, QString()},
        {"path/presetImportDir", [](const AppSettings& s) { return QVariant(s.presetImportDir()); }, home},
        {"path/presetExportDir", [](const AppSettings& s) { return QVariant(s.presetExportDir()); }, home},
    };
}

TEST_F(AppSettingsTest, FreshStoreGivesEveryDefaultWithoutWriting)
{
    AppSettings s;
    // Plain QSettings objects find their store through the application-wide names. AppSettings
    // must use the same two names, or the two would work on different files.
    EXPECT_EQ(s.organizationName(), "Corvanta");
    EXPECT_EQ(s.applicationName(), "KXHalvex2");
    // The home folder of the test is the temporary one.
    EXPECT_EQ(QDir::home().absolutePath(), QDir(kxtest::tempHome()).absolutePath());
    for (const DefaultCase& c : defaultCases()) {
        SCOPED_TRACE(c.key);
        const QVariant v = c.get(s);
        // Compared separately because QVariant can treat numbers of different types as equal, so a
        // getter returning int 0 instead of false could pass the value check alone.
        EXPECT_EQ(v.typeId(), c.expected.typeId());
        EXPECT_EQ(v, c.expected);
        // A getter that stored its default while reading would turn it into a fixed user setting;
        // the key must still be absent after the call.
        EXPECT_FALSE(s.contains(c.key));
    }
    // Set to the opposite of the expected answer, so that a getter which never touches the flag
    // fails.
    bool exists = true;
    EXPECT_EQ(s.mode(&exists), 1);
    EXPECT_FALSE(exists);
    exists = true;
    EXPECT_TRUE(s.presetShortcuts(&exists).isEmpty());
    EXPECT_FALSE(exists);
    // Forces out any pending change first. Without it a write still held in memory would go
    // unnoticed when the file is looked for.
    s.sync();
    EXPECT_TRUE(s.allKeys().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(s.fileName())) << s.fileName().toStdString();
}

TEST_F(AppSettingsTest, ModeReportsWhetherItIsStored)
{
    AppSettings s;
    // 0 differs from the default of 1, so the value read back cannot be the default.
    s.setMode(0);
    bool exists = false;
    EXPECT_EQ(s.mode(&exists), 0);
    EXPECT_TRUE(exists);
    // An empty list is also what a missing key gives, so only the flag tells a list that was
    // emptied on purpose from one that was never stored.
    s.setPresetShortcuts({});
    exists = false;
    EXPECT_TRUE(s.presetShortcuts(&exists).isEmpty());
    EXPECT_TRUE(exists);
}

struct WriteCase {
    // Serves only as a label for the failure trace, so it may carry a remark such as "(one)" and
    // need not be a real key.
    const char* key;
    std::function<void(AppSettings&)> set;
    std::function<QVariant(const AppSettings&)> get;
    QVariant expected;
};

// Each value differs from the default of its key, for instance 0 for warnRenameP2, whose default
// is 1. A setter that did nothing, or wrote under another key than the getter reads, would
// therefore fail. Keep this in mind when adding cases.
TEST_F(AppSettingsTest, WrittenValuesReadBackInAnotherStoreObject)
{
    // The recent projects are tried with one entry as well as two, because QSettings can give a
    // list of one back from an INI file as a plain string, which the getter must turn into a list
    // again.
    const std::vector<WriteCase> cases = {
        {"action/warnCloseUsedFile", [](AppSettings& s) { s.setWarnCloseUsedFile(1); },
         [](const AppSettings& s) { return QVariant(s.warnCloseUsedFile()); }, 1},
        {"action/warnOpenIFO", [](AppSettings& s) { s.setWarnOpenIFO(2); },
         [](const AppSettings& s) { return QVariant(s.warnOpenIFO()); }, 2},
        {"action/warnOpenP2", [](AppSettings& s) { s.setWarnOpenP2(1); },
         [](const AppSettings& s) { return QVariant(s.warnOpenP2()); }, 1},
        {"action/warnRenameP2", [](AppSettings& s) { s.setWarnRenameP2(0); },
         [](const AppSettings& s) { return QVariant(s.warnRenameP2()); }, 0},
        {"files/recentProjects", [](AppSettings& s) { s.setRecentProjects({"/p/a.kpj", "/p/b é.kpj"}); },
         [](const AppSettings& s) { return QVariant(s.recentProjects()); },
         QStringList{"/p/a.kpj", "/p/b é.kpj"}},
        {"files/recentProjects (one)", [](AppSettings& s) { s.setRecentProjects({"/only.kpj"}); },
         [](const AppSettings& s) { return QVariant(s.recentProjects()); }, QStringList{"/only.kpj"}},
        {"files/userPresetFile", [](AppSettings& s) { s.setUserPresetFile("/u/p.kps"); },
         [](const AppSettings& s) { return QVariant(s.userPresetFile()); }, QString("/u/p.kps")},
        {"files/videoFiltersPresetFile", [](AppSettings& s) { s.setVideoFiltersPresetFile("/v.kfs"); },
         [](const AppSettings& s) { return QVariant(s.videoFiltersPresetFile()); }, QString("/v.kfs")},
        {"files/audioFiltersPresetFile", [](AppSettings& s) { s.setAudioFiltersPresetFile("/a.kfs"); },
         [](const AppSettings& s) { return QVariant(s.audioFiltersPresetFile()); }, QString("/a.kfs")},
        {"files/animatedLogoFile", [](AppSettings& s) { s.setAnimatedLogoFile("/logo.mov"); },
         [](const AppSettings& s) { return QVariant(s.animatedLogoFile()); }, QString("/logo.mov")},
        {"misc/mode", [](AppSettings& s) { s.setMode(0); },
         [](const AppSettings& s) { return QVariant(s.mode()); }, 0},
        {"misc/automatch", [](AppSettings& s) { s.setAutomatch(1); },
         [](const AppSettings& s) { return QVariant(s.automatch()); }, 1},
        {"misc/disableTSAdjust", [](AppSettings& s) { s.setDisableTSAdjust(1); },
         [](const AppSettings& s) { return QVariant(s.disableTSAdjust()); }, 1},
        {"misc/matchAudio", [](AppSettings& s) { s.setMatchAudio(0xF000); },
         [](const AppSettings& s) { return QVariant(s.matchAudio()); }, 0xF000},
        {"misc/matchVideo", [](AppSettings& s) { s.setMatchVideo(0x117); },
         [](const AppSettings& s) { return QVariant(s.matchVideo()); }, 0x117},
        {"misc/presetShortcuts", [](AppSettings& s) { s.setPresetShortcuts({"DVD", "Web"}); },
         [](const AppSettings& s) { return QVariant(s.presetShortcuts()); }, QStringList{"DVD", "Web"}},
        {"misc/lastJ2kFramerate", [](AppSettings& s) { s.setLastJ2kFramerate(29.97); },
         [](const AppSettings& s) { return QVariant(s.lastJ2kFramerate()); }, 29.97},
        {"misc/QtGammaCalibrated", [](AppSettings& s) { s.setQtGammaCalibrated(true); },
         [](const AppSettings& s) { return QVariant(s.qtGammaCalibrated()); }, true},
        {"misc/outFolder", [](AppSettings& s) { s.setOutFolder(1); },
         [](const AppSettings& s) { return QVariant(s.outFolder()); }, 1},
        {"misc/CheckUpdateOnStart", [](AppSettings& s) { s.setCheckUpdateOnStart(false); },
         [](const AppSettings& s) { return QVariant(s.checkUpdateOnStart()); }, false},
        {"path/presetImportDir", [](AppSettings& s) { s.setPresetImportDir("/imports"); },
         [](const AppSettings& s) { return QVariant(s.presetImportDir()); }, QString("/imports")},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Cleared for each case, so that a value from the case before cannot answer for this one;
        // two cases share the recent projects key.
        kxtest::clearSettingsStore();
        {
            // The block ends the writer's life before the reader is created, and the destructor of
            // QSettings writes out what is pending.
            AppSettings writer;
            c.set(writer);
            EXPECT_EQ(c.get(writer), c.expected);
        }
        // A new object reads the stored value back from the file.
        AppSettings reader;
        EXPECT_EQ(c.get(reader), c.expected);
    }
}

TEST_F(AppSettingsTest, SharedWithPlainSettingsObjects)
{
    AppSettings s;
    s.setMatchVideo(0x3);
    {
        // No sync is needed before this read: QSettings objects of one process that use the same
        // file see each other's changes at once.
        QSettings plain;
        EXPECT_EQ(plain.value("misc/matchVideo").toInt(), 0x3);
    }
    // Keys written directly by the finish-sound switch and other parts.
    {
        QSettings plain;
        plain.setValue("action/finishSound", true);
        plain.setValue("path/destination", "/out");
        plain.setValue("misc/mode", 0);
    }
    s.sync();
    EXPECT_TRUE(s.finishSound());
    EXPECT_EQ(s.destination(), "/out");
    EXPECT_EQ(s.mode(), 0);
}

TEST_F(AppSettingsTest, StoredTextsOfOtherTypesFallBackLikeQSettings)
{
    // A stored value is read in the getter's type: a malformed number reads as 0, not as
    // the default (the key is stored).
    QSettings plain;
    // The int conversion of this text fails and yields 0, although the default is 0x17. The text
    // "2" below converts to 2, where the default is 1, so neither result can be mistaken for a
    // default.
    plain.setValue("misc/matchVideo", "garbage");
    plain.setValue("action/warnRenameP2", "2");
    plain.sync();
    AppSettings s;
    EXPECT_EQ(s.matchVideo(), 0);
    EXPECT_EQ(s.warnRenameP2(), 2);
}

} // namespace
