// The settings-dialog plug-in registry over temporary plug-in folders holding test
// plug-ins, and over the build's real plug-ins folder.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "dialogpluginregistry.h"
#include "kx_app_fixtures.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "rawmuxsettings.h"

#include "kx_qt_print.h"

namespace {

// Module names the engine knows (the FFmpeg plug-in's), served by the test plug-ins.
constexpr const char* Served = "mpeg4venc";
constexpr const char* Other = "aacaenc";

// Gives the full path of a built test plug-in; `name` goes in without the "lib" prefix and ".so"
// suffix, so "kxregtest_dlg" becomes ".../libkxregtest_dlg.so".
QString testLib(const char* name)
{
    return (QString::fromUtf8(KX_REGTEST_DIR) + QStringLiteral("/lib%1.so")).arg(QLatin1String(name));
}

// Each test gets its own empty folder and its own registry, so plug-ins placed by one test are not
// found by another. The environment variable and the debug log outlive a test, which is why
// SetUp() resets both.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Names the module the test plug-ins say they serve. A test that needs another name must
        // set it before it scans.
        qputenv("KXREGTEST_SERVES", Served);
        kx_dbg()->clearRecent();
    }
    // Also drops a value the test itself has set, so none leaks into later tests of the process.
    void TearDown() override { qunsetenv("KXREGTEST_SERVES"); }

    // Copies a library into the test's folder under a name of the test's choice, so one built
    // plug-in can stand there several times. QFile::copy() does not overwrite, so each name can be
    // used only once per test. The returned full path is what error messages and find() are
    // compared with.
    QString place(const QString& from, const QString& as)
    {
        const QString to = dir.filePath(as);
        EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString() << " -> " << to.toStdString();
        return to;
    }
    // The text reaches the disk when `f` is closed by its destructor on return, so the file is
    // complete before the caller scans.
    QString placeText(const QString& as)
    {
        QFile f(dir.filePath(as));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a shared library\n");
        return f.fileName();
    }
    // Keeps the order of recent(), which the test of the listing order relies on when it compares
    // positions.
    static std::vector<std::string> debugLines()
    {
        std::vector<std::string> lines;
        for (const KxLogEntry& e : kx_dbg()->recent())
            lines.push_back(e.text);
        return lines;
    }
    // Counts lines that contain `text` anywhere, each line once. Being a substring match, "0 files
    // found." would also match "10 files found.".
    static int count(const std::string& text)
    {
        int n = 0;
        for (const std::string& l : debugLines())
            if (l.find(text) != std::string::npos)
                ++n;
        return n;
    }
    // The level must be equal, not merely at least as severe, so a message logged at the wrong
    // level is not counted.
    static int countAtLevel(int level, const std::string& text)
    {
        int n = 0;
        for (const KxLogEntry& e : kx_dbg()->recent())
            if (e.level == level && e.text.find(text) != std::string::npos)
                ++n;
        return n;
    }

    // Declared before the registry and therefore destroyed after it: the folder is removed only
    // once the registry is gone.
    QTemporaryDir dir;
    DialogPluginRegistry registry;
};

TEST_F(RegistryTest, EmptyFolderLeavesOnlyTheBuiltInElementaryStreamDialog)
{
    EXPECT_EQ(registry.scan(dir.path()), 0);
    EXPECT_EQ(count("Scanning folder " + dir.path().toStdString() + " for dialog plugins..."), 1);
    EXPECT_EQ(count("0 files found."), 1);
    EXPECT_TRUE(registry.libraries().isEmpty());
    EXPECT_TRUE(registry.hasDialog("rawmux"));
    EXPECT_FALSE(registry.hasDialog(Served));
    // Having a dialog does not imply having an export interface: callers must check configApi()
    // for null even after hasDialog() said yes.
    EXPECT_EQ(registry.configApi("rawmux"), nullptr);
    KxPrompt::Script script;
    std::unique_ptr<SettingsDlg> dlg(registry.createDialog("rawmux", nullptr));
    EXPECT_NE(dynamic_cast<RawMuxSettings*>(dlg.get()), nullptr);
    EXPECT_TRUE(script.records().isEmpty());
    // The comparison is exact.
    EXPECT_FALSE(registry.hasDialog("RawMux"));
}

TEST_F(RegistryTest, MissingFolderFindsNothing)
{
    // The subfolder is never created; a missing folder gives the same result and log line as an
    // empty one.
    EXPECT_EQ(registry.scan(dir.filePath(QStringLiteral("nowhere"))), 0);
    EXPECT_EQ(count("0 files found."), 1);
    EXPECT_TRUE(registry.libraries().isEmpty());
}

TEST_F(RegistryTest, AModuleTheEngineDoesNotKnowHasNoDialog)
{
    qputenv("KXREGTEST_SERVES", "nosuchvenc");
    place(testLib("kxregtest_dlg"), QStringLiteral("libkxregtest_dlg.so"));
    registry.scan(dir.path());
    // The plug-in itself loads and is listed. The lookups below still refuse the module, because a
    // plug-in's claim to serve a name does not count when the engine lacks it.
    ASSERT_EQ(registry.libraries().size(), 1);
    EXPECT_EQ(registry.find("nosuchvenc"), nullptr);
    EXPECT_FALSE(registry.hasDialog("nosuchvenc"));
    EXPECT_EQ(registry.configApi("nosuchvenc"), nullptr);
    KxPrompt::Script script;
    EXPECT_EQ(registry.createDialog("nosuchvenc", nullptr), nullptr);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("No advanced dialog"));
    EXPECT_EQ(script.records()[0].text, QStringLiteral("No advanced dialog for codec 'nosuchvenc'"));
    // A known module that no plug-in serves is told the same way.
    EXPECT_EQ(registry.createDialog(Other, nullptr), nullptr);
    // The script keeps the earlier record, so the second failure is the record at index 1.
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[1].text, QStringLiteral("No advanced dialog for codec 'aacaenc'"));
}

TEST_F(RegistryTest, FilesThatAreNoPluginAreLoggedOnceAndNeverAskedAgain)
{
    place(QString::fromUtf8(KX_NOINIT_FILE), QStringLiteral("libnoinit_dlg.so"));
    // The mixed case is deliberate: the file is among the 3 found, so the name filter ignores
    // case.
    placeText(QStringLiteral("garbage_DLG.So"));
    place(testLib("kxregtest_dlg"), QStringLiteral("libgood_dlg.so"));
    registry.scan(dir.path());
    EXPECT_EQ(count("3 files found."), 1);
    // (The debug log keeps lines without their line end.)
    EXPECT_EQ(countAtLevel(KX_DBG_ERROR, "*** Failed to load libnoinit_dlg.so - no reference to symbol"), 1);
    EXPECT_EQ(countAtLevel(KX_DBG_ERROR, "*** Failed to load garbage_DLG.So - no reference to symbol"), 1);
    EXPECT_EQ(countAtLevel(KX_DBG_VERBOSE, "Loaded settings dialog from libgood_dlg.so"), 1);
    EXPECT_EQ(registry.libraries(), QStringList{dir.filePath(QStringLiteral("libgood_dlg.so"))});

    // Removes the failures logged by the scan, so the count of 0 below covers the lookups alone.
    kx_dbg()->clearRecent();
    EXPECT_TRUE(registry.hasDialog(Served));
    EXPECT_FALSE(registry.hasDialog(Other));
    EXPECT_EQ(count("Failed to load"), 0);
}

TEST_F(RegistryTest, NamesHoldingDebugMarkAreNeverLoaded)
{
    place(testLib("kxregtest_dlg"), QStringLiteral("libkxregtest_dlg.dbg_d.so"));
    registry.scan(dir.path());
    // The file is counted as found, yet no line names it: it is passed over without a load attempt
    // or an error.
    EXPECT_EQ(count("1 files found."), 1);
    EXPECT_EQ(count("libkxregtest_dlg.dbg_d.so"), 0);
    EXPECT_TRUE(registry.libraries().isEmpty());
    EXPECT_FALSE(registry.hasDialog(Served));
}

TEST_F(RegistryTest, FirstPathByCodeUnitsWinsWhateverTheListingOrder)
{
    // Listed without regard to case: "alpha" before "Zed"; by code units "Zed" comes first.
    place(testLib("kxregtest_dlg"), QStringLiteral("alpha_dlg.so"));
    // 'Z' is code unit 90 and 'a' is 97, so "Zed_dlg.so" sorts before "alpha_dlg.so" by code units
    // although a listing that ignores case puts it last.
    place(testLib("kxregtest_dlg"), QStringLiteral("Zed_dlg.so"));
    registry.scan(dir.path());
    const std::vector<std::string> lines = debugLines();
    // Index of the first line containing `t`, or -1 when there is none.
    auto at = [&](const std::string& t) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(t) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    };
    // Needed before the comparison: a missing alpha line would give -1 and pass as "earlier".
    ASSERT_GE(at("Loaded settings dialog from alpha_dlg.so"), 0);
    EXPECT_LT(at("Loaded settings dialog from alpha_dlg.so"), at("Loaded settings dialog from Zed_dlg.so"));
    QLibrary* lib = registry.find(Served);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->fileName(), dir.filePath(QStringLiteral("Zed_dlg.so")));
}

TEST_F(RegistryTest, PluginWithoutCreateGivesInvalidDll)
{
    const QString path = place(testLib("kxregtest_nocreate_dlg"), QStringLiteral("libnocreate_dlg.so"));
    registry.scan(dir.path());
    // hasDialog() does not look for the create function, so the defect only shows when a dialog is
    // asked for.
    EXPECT_TRUE(registry.hasDialog(Served));
    KxPrompt::Script script;
    EXPECT_EQ(registry.createDialog(Served, nullptr), nullptr);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Invalid dll"));
    EXPECT_EQ(script.records()[0].text, QStringLiteral("Invalid dialog dll: '%1'").arg(path));
}

TEST_F(RegistryTest, ExportInterfaceOnlyFromPluginsThatHaveIt)
{
    place(testLib("kxregtest_noconfig_dlg"), QStringLiteral("libnoconfig_dlg.so"));
    registry.scan(dir.path());
    EXPECT_TRUE(registry.hasDialog(Served));
    EXPECT_EQ(registry.configApi(Served), nullptr);
    // Its dialog comes from the plug-in and belongs to the caller.
    KxPrompt::Script script;
    std::unique_ptr<SettingsDlg> dlg(registry.createDialog(Served, nullptr));
    ASSERT_NE(dlg, nullptr);
    // The 7 is the test plug-in's own answer, which shows that the call reached its dialog.
    EXPECT_EQ(dlg->edit(nullptr, nullptr), 7);
    EXPECT_TRUE(script.records().isEmpty());
}

TEST(RegistryRealPlugins, MpegVideoDialogAndItsExport)
{
    DialogPluginRegistry* registry = dialogPluginRegistry();
    // Repeated calls give the same registry, so the scan below stays in effect for whatever uses
    // it later in the process.
    EXPECT_EQ(registry, dialogPluginRegistry());
    registry->scan((QString::fromUtf8(KX_TEST_BIN_DIR) + QStringLiteral("/plugins")));
    EXPECT_TRUE(registry->hasDialog("mpegvenc"));
    EXPECT_FALSE(registry->hasDialog("rawvenc"));
    KxConfigApi* api = registry->configApi("mpegvenc");
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->canExportSettings());
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("mpegvenc"));
    ASSERT_NE(codec, nullptr);
    QTemporaryDir out;
    const QString ini = out.filePath(QStringLiteral("mpegvenc.ini"));
    // The interface takes a plain char path, hence the conversion to the file system's encoding; 0
    // means success.
    ASSERT_EQ(api->exportSettings(codec.get(), QFile::encodeName(ini).constData()), 0);
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("[MP2V Settings]")) << text.left(80).toStdString();
    // The small plug-ins export no interface.
    EXPECT_TRUE(registry->hasDialog("aacaenc"));
    EXPECT_EQ(registry->configApi("aacaenc"), nullptr);
}

} // namespace
