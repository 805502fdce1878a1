// The plug-in scan with real shared objects, and exceptions crossing the boundary
// between the core and a plug-in.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kx_read_file.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"

namespace fs = std::filesystem;

namespace {

// Debug-log lines of level 2 written since the last clearRecent().
std::vector<std::string> dbgErrors()
{
    std::vector<std::string> out;
    for (const KxLogEntry& e : kx_dbg()->recent())
        if (e.level == KX_DBG_ERROR)
            out.push_back(e.text);
    return out;
}

// Plain substring search, so a bare file name matches a line that holds its full path.
bool anyContains(const std::vector<std::string>& lines, const std::string& what)
{
    for (const std::string& l : lines)
        if (l.find(what) != std::string::npos)
            return true;
    return false;
}

void writeText(const fs::path& p, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before a scan reads the file.
    std::ofstream(p, std::ios::binary) << text;
}

// Returns the first plug-in of that name, or null when the registry has none.
KxPlugin* pluginNamed(const char* name)
{
    KxRegistry* r = kx_registry();
    for (int i = 0; i < r->nrPlugins(); ++i)
        if (std::strcmp(r->plugin(i)->name(), name) == 0)
            return r->plugin(i);
    return nullptr;
}

// plugin_init of a library the process has already loaded.
KxPlugin* callPluginInit(const std::string& path)
{
    // RTLD_NOLOAD gives a handle only if the library is already resident, so this helper cannot
    // load a plug-in behind the registry's back.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return nullptr;
    auto init = reinterpret_cast<KxPluginInitFn>(dlsym(h, "plugin_init"));
    KxPlugin* p = init ? init() : nullptr;
    // Gives back only the reference taken above. The registry's earlier load keeps the library
    // mapped, so the returned pointer stays usable.
    dlclose(h);
    return p;
}

// A temporary "plugins" folder with the test plug-in among files the scan must skip.
class PluginScan : public ::testing::Test {
protected:
    // The scan runs once for the suite and its results are kept in statics, because gtest makes a
    // new fixture object for each case.
    static inline fs::path root;
    static inline fs::path folder;
    static inline int pluginsBefore = 0;
    // Starts at -1, which no count of loaded plug-ins can equal, so a setup that stopped early
    // does not look like a result.
    static inline int loaded = -1;
    static inline int warningsAdded = 0;
    static inline std::vector<std::string> errorLines;

    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/kxscanXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        folder = root / "plugins";
        fs::create_directories(folder);
        fs::copy_file(KX_TEST_PLUGIN_FILE, folder / "libkxtest_plugin.so");
        // The same library goes in under two names. Only the second matches *_plugin.so, so any
        // difference in treatment comes from the name.
        fs::copy_file(KX_TEST_NOINIT_FILE, folder / "x_dlg.so");
        fs::copy_file(KX_TEST_NOINIT_FILE, folder / "noinit_plugin.so");
        writeText(folder / "bad_plugin.so", "this is not an ELF file\n");
        writeText(folder / "readme.txt", "plug-ins live here\n");
        // A directory whose name matches the plug-in pattern; it must be passed over without a
        // warning.
        fs::create_directories(folder / "folder_plugin.so");

        // Overrides read at start-up come before the scan that loads their modules.
        kx_registry()->setModuleOverrides(AnyDict{
            {"testmux", Any(AnyDict{{"priority", Any(7)}})},
            {"absentmux", Any(AnyDict{{"disabled", Any(1)}})},
        });

        pluginsBefore = kx_registry()->nrPlugins();
        const int warnings = kx_log()->warningCount();
        // The baselines and this clearing come directly before the scan, so that lines and
        // warnings from earlier tests are not counted.
        kx_dbg()->clearRecent();
        loaded = kx_registry()->scanFolder(Any(folder.string()));
        // Copied at once, since later cases call clearRecent() on the same shared log.
        errorLines = dbgErrors();
        warningsAdded = kx_log()->warningCount() - warnings;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

TEST_F(PluginScan, LoadsExactlyTheOnePlugin)
{
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(kx_registry()->nrPlugins(), pluginsBefore + 1);
    ASSERT_NE(pluginNamed("kxtest"), nullptr);
}

TEST_F(PluginScan, SkippedPluginFilesAreLoggedOthersIgnored)
{
    EXPECT_TRUE(anyContains(errorLines, "bad_plugin.so"));
    EXPECT_TRUE(anyContains(errorLines, "noinit_plugin.so"));
    EXPECT_FALSE(anyContains(errorLines, "x_dlg.so")) << "only *_plugin.so files are tried";
    EXPECT_FALSE(anyContains(errorLines, "readme.txt"));
    EXPECT_FALSE(anyContains(errorLines, "libkxtest_plugin.so"));
    // One warning each for bad_plugin.so and noinit_plugin.so; a third would mean that the
    // directory or a file with another name was tried.
    EXPECT_EQ(warningsAdded, 2);
}

TEST_F(PluginScan, ModuleInformationAndPluginFilename)
{
    KxModule* m = kx_registry()->module("testmux");
    ASSERT_NE(m, nullptr);
    const AnyDict info = m->info();
    EXPECT_EQ(info.get("type"), Any(10));
    EXPECT_EQ(info.get("name"), Any("testmux"));
    EXPECT_EQ(info.get("displayName"), Any("Test Muxer"));
    EXPECT_EQ(info.get("plugin"), Any("kxtest"));
    EXPECT_EQ(info.get("version"), Any("1.0.0"));
    EXPECT_EQ(m->plugin()->getAttr("filename"), Any((folder / "libkxtest_plugin.so").string()));
    EXPECT_EQ(kx_registry()->plugin(0)->getAttr("filename"), Any("builtin"));
}

TEST_F(PluginScan, PluginInitTwiceGivesTheSameObject)
{
    const std::string path = (folder / "libkxtest_plugin.so").string();
    KxPlugin* a = callPluginInit(path);
    KxPlugin* b = callPluginInit(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, pluginNamed("kxtest"));
    EXPECT_EQ(a->nrModules(0), 1) << "a second call adds nothing";
}

TEST_F(PluginScan, ScanningAgainAddsNothing)
{
    const int n = kx_registry()->nrPlugins();
    // The trailing slash and the UTF-16 form spell the same folder differently; neither may make
    // the loaded file look new.
    EXPECT_EQ(kx_registry()->scanFolder(Any(folder.string() + "/")), 0);
    EXPECT_EQ(kx_registry()->scanFolder(Any(folder.u16string())), 0);
    EXPECT_EQ(kx_registry()->nrPlugins(), n);
}

TEST_F(PluginScan, WideTextFolderNameReachesTheFiles)
{
    // The name mixes a space, an accented letter and a Chinese character. The file is deliberately
    // not a library, because the error line then shows the path as the scan converted it.
    const std::u16string wide = root.u16string() + u"/plug-ins \u00e9\u4e2d";
    const fs::path dir(wide);
    fs::create_directories(dir);
    writeText(dir / "wide_plugin.so", "not ELF either");
    kx_dbg()->clearRecent();
    EXPECT_EQ(kx_registry()->scanFolder(Any(wide)), 0);
    EXPECT_TRUE(anyContains(dbgErrors(), "/plug-ins \u00e9\u4e2d/wide_plugin.so"));
}

TEST_F(PluginScan, OverrideGivenBeforeTheScanIsApplied)
{
    KxModule* m = kx_registry()->module("testmux");
    ASSERT_NE(m, nullptr);
    // The override changes the module's attribute to 7, while moduleDefaults() still reports the
    // original 50.
    EXPECT_EQ(m->getAttr("priority"), Any(7));
    EXPECT_EQ(kx_registry()->moduleDefaults("testmux").get("priority"), Any(50));
    AnyDict got;
    kx_registry()->getModuleOverrides(got);
    EXPECT_EQ(got.get("testmux"), Any(AnyDict{{"priority", Any(7)}}));
    // An override for a module that was never loaded is kept and handed back.
    EXPECT_EQ(got.get("absentmux"), Any(AnyDict{{"disabled", Any(1)}}));
}

TEST_F(PluginScan, ExceptionsCrossTheLibraryBoundaryByType)
{
    KxCodec* c = kx_registry()->newCodec("testmux");
    ASSERT_NE(c, nullptr);
    // Thrown in the plug-in, caught here.
    try {
        c->setParam("fail", Any(1));
        ADD_FAILURE() << "no exception";
    } catch (const KxParamException&) {
        // This handler stands before the KxException one, so a parameter exception is reported as
        // the wrong type even where it derives from KxException.
        ADD_FAILURE() << "wrong type";
    } catch (const KxException& e) {
        EXPECT_STREQ(e.what(), "testmux: refused on purpose");
    }
    // Thrown in the core for a plug-in codec, caught here.
    EXPECT_THROW(c->setParam("noSuchParameter", Any(1)), KxParamException);
    // Thrown in the core, caught by type inside the plug-in.
    EXPECT_EQ(c->getParam("caughtCoreExceptions"), Any(2));
    // The codec object of the plug-in is a KxCodec of the core's type.
    EXPECT_NE(dynamic_cast<KxCodec*>(c), nullptr);
    // newCodec() passes ownership to the caller.
    delete c;
}

TEST_F(PluginScan, TestMuxCodecParametersAndBlock)
{
    KxCodec* c = kx_registry()->newCodec("testmux");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name(), "testmux");
    EXPECT_EQ(c->getParam("mplex_type"), Any(5));
    const Any block = c->getParam("settings");
    ASSERT_EQ(block.type(), Any::Block);
    EXPECT_EQ(block.size(), 220);
    // One byte short of the 220 the block holds, so it is refused with -1.
    EXPECT_EQ(c->setParam("settings", Any::block(block.data(), 219)), -1);
    // With two arguments getParam() works in both directions: the value goes in as the question
    // and comes back as the answer, here 5000 in and 5100 out.
    Any estimate(5000);
    c->getParam("correctEstimate", estimate);
    EXPECT_EQ(estimate, Any(5100));
    // The stream number sits above the low eight bits and the channel within them: 3 * 256 + 1 =
    // 769 reads as stream 3, channel 1.
    Any channel((3 << 8) | 1);
    c->getParam("channelName", channel);
    EXPECT_EQ(channel, Any("stream 3 channel 1"));

    // Values are set first so that the stored state carries something a fresh codec has to take
    // over from restore().
    ASSERT_EQ(c->setParam("bitrate", Any(1500000)), 0);
    ASSERT_EQ(c->setParam("title", Any("round trip")), 0);
    ASSERT_EQ(c->setParam("ts_set_disc_indicator", Any(1)), 0);
    AnyDict state;
    ASSERT_EQ(c->store(state), 0);
    KxCodec* d = kx_registry()->newCodec("testmux");
    ASSERT_EQ(d->restore(state), 0) << d->errorDesc();
    AnyDict again;
    d->store(again);
    EXPECT_EQ(again, state);
    // Checked on its own because the two states would also be equal if store() left this parameter
    // out of both.
    EXPECT_EQ(d->getParam("ts_set_disc_indicator"), Any(1));
    delete d;
    delete c;
}

// ---------------------------------------------------------------------------------------
// The FFmpeg plug-in of bin/plugins.

// DT_RUNPATH and DT_RPATH texts of a 64-bit ELF shared object.
void dynamicPaths(const std::string& file, std::string& runpath, std::string& rpath)
{
    // The ASSERT macros leave only this function, so the caller goes on with whatever the strings
    // held. A tag that is absent leaves its string untouched.
    const std::string bytes = kxfix::wholeFile(file);
    ASSERT_GE(bytes.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    // Headers are copied out with memcpy because the byte buffer promises no alignment for the ELF
    // structures.
    std::memcpy(&eh, bytes.data(), sizeof eh);
    ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    // The whole section table must lie inside the file before it is copied. With 64-byte entries,
    // 30 sections at offset 10000 need at least 11920 bytes.
    ASSERT_LE(eh.e_shoff + static_cast<size_t>(eh.e_shnum) * sizeof(Elf64_Shdr), bytes.size());
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), bytes.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_type != SHT_DYNAMIC)
            continue;
        // For a dynamic section, sh_link is the index of the string table its entries refer to.
        ASSERT_LT(sh.sh_link, sections.size());
        const Elf64_Shdr& strtab = sections[sh.sh_link];
        // The condition tests the end of the entry, so a partial one at the tail is not read.
        for (size_t off = 0; off + sizeof(Elf64_Dyn) <= sh.sh_size; off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn dyn;
            std::memcpy(&dyn, bytes.data() + sh.sh_offset + off, sizeof dyn);
            // For both tags d_val is an offset into the string table, where the text runs up to
            // its terminating zero.
            if (dyn.d_tag == DT_RUNPATH)
                runpath = bytes.data() + strtab.sh_offset + dyn.d_un.d_val;
            else if (dyn.d_tag == DT_RPATH)
                rpath = bytes.data() + strtab.sh_offset + dyn.d_un.d_val;
        }
    }
}

TEST(FfmpegPlugin, ScanOfBinPluginsLoadsIt)
{
    // Normalised because the path is compared as text with the "filename" attribute below, where a
    // leftover ".." would make equal files differ.
    const std::string file = fs::path(KX_FFMPEG_PLUGIN_FILE).lexically_normal().string();
    EXPECT_EQ(fs::path(file).filename(), "libkxffmpeg_plugin.so");
    EXPECT_EQ(fs::path(file).parent_path(), (fs::path(KX_TEST_BIN_DIR) / "plugins").lexically_normal());

    kx_dbg()->clearRecent();
    // An earlier case of the process may have loaded it: a scan loads a plug-in once.
    const bool before = pluginNamed("ffmpeg") != nullptr;
    const int loaded = kx_registry()->scanFolder(Any(std::string(KX_TEST_BIN_DIR) + "/plugins"));
    // Only a lower bound, since the folder may hold further plug-ins.
    EXPECT_GE(loaded, before ? 0 : 1);
    // Any error line fails the test and is shown as the failure text.
    for (const std::string& line : dbgErrors())
        ADD_FAILURE() << line;
    KxPlugin* p = pluginNamed("ffmpeg");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->getAttr("filename"), Any(file));
    EXPECT_STREQ(p->description(), "FFmpeg import, encoders and multiplexers");
    EXPECT_EQ(p->getAttr("version").type(), Any::String);
    EXPECT_EQ(p->getAttr("versionDate").type(), Any::String);
    EXPECT_EQ(p->getAttr("debug").type(), Any::Int32);
    EXPECT_EQ(callPluginInit(file), p);
    EXPECT_EQ(callPluginInit(file), p);
    // By now the folder has been scanned, so the count must be exactly 0 whatever was loaded
    // before.
    EXPECT_EQ(kx_registry()->scanFolder(Any(std::string(KX_TEST_BIN_DIR) + "/plugins")), 0);
}

TEST(FfmpegPlugin, FindsTheCoreThroughRunpathOriginParent)
{
    std::string runpath, rpath;
    dynamicPaths(KX_FFMPEG_PLUGIN_FILE, runpath, rpath);
    // The dynamic loader replaces $ORIGIN with the folder of the plug-in itself, so bin/plugins
    // leads to bin wherever the tree is placed.
    EXPECT_EQ(runpath, "$ORIGIN/..");
    // An empty text means that no DT_RPATH entry was found; the loader would search such a path
    // ahead of LD_LIBRARY_PATH, but DT_RUNPATH after it.
    EXPECT_EQ(rpath, "");
}

} // namespace
