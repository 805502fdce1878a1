// Module tables of plug-ins: rows checked at registration, codecs made by type, and the
// plug-in interface revision the scan insists on.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"

namespace fs = std::filesystem;

namespace {

// Overrides nothing but name(), so the inherited init() runs and newCodec() is expected to hand
// this codec out.
class RowCodec : public KxCodec {
public:
    const char* name() const override { return "rowcodec"; }
};

// The counterpart that constructs normally but reports failure from init(), which newCodec() must
// answer with null.
class FailingCodec : public KxCodec {
public:
    const char* name() const override { return "failing"; }
    int init() override { return -1; }
};

// One candidate row with its expected fate; what only labels failure messages.
struct RowCase {
    const char* what;
    KxModuleRow row;
    bool kept;
};

// Apart from its name, each rejected row spoils a single field of the whole row, so a failing case
// points at one check. The kept row has a null display name too, which shows that this field is
// optional.
const RowCase kRowCases[] = {
    {"a whole row", {"rows_ok", "Row", KX_MODULE_VFILTER, nullptr, kxCodecFactory<RowCodec>}, true},
    {"no name", {nullptr, "Row", KX_MODULE_VFILTER, nullptr, kxCodecFactory<RowCodec>}, false},
    {"an empty name", {"", "Row", KX_MODULE_VFILTER, nullptr, kxCodecFactory<RowCodec>}, false},
    {"no type", {"rows_notype", "Row", KX_MODULE_ANY, nullptr, kxCodecFactory<RowCodec>}, false},
    {"no factory", {"rows_nofactory", "Row", KX_MODULE_VFILTER, nullptr, nullptr}, false},
};

class ModuleRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ModuleRows, OnlyWholeRowsBecomeModules)
{
    const RowCase& c = GetParam();
    KxPlugin plugin("rows", "Row test");
    // The log is shared by the process and its count keeps growing, so only the difference around
    // addModules() says anything about this row.
    const int warnings = kx_log()->warningCount();
    const auto added = plugin.addModules(&c.row, 1);
    EXPECT_EQ(added.size(), c.kept ? 1u : 0u) << c.what;
    EXPECT_EQ(plugin.nrModules(), c.kept ? 1 : 0) << c.what;
    EXPECT_EQ(kx_log()->warningCount() - warnings, c.kept ? 0 : 1) << "a row left out is logged: " << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleRows, ::testing::ValuesIn(kRowCases));

TEST(ModuleRow, ModuleCarriesTheRowAndMakesInitialisedCodecs)
{
    // The second row leaves out the display name to show that the description takes its place. The
    // third is a valid row whose codec fails later.
    const KxModuleRow rows[] = {
        {"rows_made", "Made from a row", KX_MODULE_VFILTER, "Made", kxCodecFactory<RowCodec>},
        {"rows_plain", "Described only", KX_MODULE_AFILTER, nullptr, kxCodecFactory<RowCodec>},
        {"rows_failing", "Fails init", KX_MODULE_VFILTER, nullptr, kxCodecFactory<FailingCodec>},
    };
    KxPlugin plugin("rows", "Row test");
    const auto m = plugin.addModules(rows);
    // Stops the test here if a row was dropped, because m[0] to m[2] are indexed below.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_STREQ(m[0]->name(), "rows_made");
    EXPECT_EQ(m[0]->type(), KX_MODULE_VFILTER);
    EXPECT_EQ(m[0]->getAttr("displayName").asString(), "Made");
    EXPECT_EQ(m[1]->getAttr("displayName").asString(), "Described only");
    // The caller owns the new codec. Being declared after plugin, it is destroyed first, while the
    // module it points to still exists.
    std::unique_ptr<KxCodec> c(m[0]->newCodec());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->module(), m[0]);
    EXPECT_EQ(m[2]->newCodec(), nullptr) << "a codec that fails init() is not handed out";
}

TEST(TypedCodec, GivesTheClassAskedForOrNothing)
{
    auto pipe = kxNewCodec<KxEncodePipe>("encpipe");
    ASSERT_NE(pipe, nullptr);
    // The module exists here and only the class is wrong; on the next line the module itself is
    // unknown. Both end in null.
    EXPECT_EQ(kxNewCodec<KxMuxer>("encpipe"), nullptr) << "an encode pipe is no multiplexer";
    EXPECT_EQ(kxNewCodec<KxEncodePipe>("no_such_module"), nullptr);
}

TEST(PluginApi, OurPluginsExportThisRevision)
{
    for (const char* file : {KX_FFMPEG_PLUGIN_FILE, KX_MPTSMUX_PLUGIN_FILE}) {
        // RTLD_NOW resolves functions at once, so a missing symbol fails here with a dlerror()
        // text and not at a later call.
        void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        const auto api = reinterpret_cast<KxPluginApiVersionFn>(dlsym(h, "plugin_api_version"));
        ASSERT_NE(api, nullptr) << file;
        // The function lives in the library, so it must be called before dlclose().
        EXPECT_EQ(api(), KX_PLUGIN_API_VERSION) << file;
        dlclose(h);
    }
}

TEST(PluginApi, PluginOfAnotherRevisionIsRefusedWithALogLine)
{
    // mkdtemp() writes the final name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/kxapiXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path folder = fs::path(tmpl) / "plugins";
    fs::create_directories(folder);
    fs::copy_file(KX_TEST_OTHERAPI_FILE, folder / "libotherapi_plugin.so");
    const int before = kx_registry()->nrPlugins();
    const int warnings = kx_log()->warningCount();
    kx_dbg()->clearRecent();
    EXPECT_EQ(kx_registry()->scanFolder(Any(folder.string())), 0);
    EXPECT_EQ(kx_registry()->nrPlugins(), before);
    EXPECT_EQ(kx_log()->warningCount() - warnings, 1);
    bool logged = false;
    // A single entry must have the error level, the file name and the word "interface"; the three
    // spread over several lines do not count.
    for (const KxLogEntry& e : kx_dbg()->recent())
        logged = logged || (e.level == KX_DBG_ERROR && e.text.find("libotherapi_plugin.so") != std::string::npos &&
                            e.text.find("interface") != std::string::npos);
    EXPECT_TRUE(logged);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
}

} // namespace
