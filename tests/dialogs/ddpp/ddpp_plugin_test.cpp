// kxddpp_dlg as the GUI program sees it: loaded by file name, bound by export name, and
// editing the "settings" block of the engine's own "ddplusproaenc" codec.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>
#include <memory>
#include <string>

#include "ddpp_test_helpers.h"
#include "ddppsettings.h"
#include "kx_media_fixtures.h"
#include "../common/kx_dialog_plugin_loader.h"
#include "../common/kx_dialog_test_helpers.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/registry.h"

using namespace ddpptest;

namespace {

// Checks the built dialog plug-in from the outside: what it exports, which codec name it accepts,
// and what its window does to a codec's "settings" block. The library is opened once for the suite
// and its handle and two entry points are shared through statics, while every test gets its own
// codec and dialog entry. A test sets up a ModalDriver first and then calls edit, since the
// driver's callback works the window while edit is still running. Results are judged by comparing
// the block read back before and after.
class PluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The engine's plug-ins are loaded first, because SetUp asks the registry for
        // "ddplusproaenc".
        kxfix::loadPlugins();
        const std::string path = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxddpp_dlg.so";
        ASSERT_TRUE(kxdlgtest::openDialogPlugin(path, handle, supported, createDlg));
    }
    void SetUp() override
    {
        // Stops the test here if the library did not open, before the null createDlg could be
        // called.
        ASSERT_NE(handle, nullptr);
        codec.reset(kx_registry()->newCodec("ddplusproaenc"));
        ASSERT_NE(codec, nullptr);
        entry.reset(createDlg(nullptr));
        ASSERT_NE(entry, nullptr);
    }

    // Returns a copy of the codec's current block, so a later edit cannot change a snapshot
    // already taken. If the value has the wrong size, the test is marked failed and an all-zero
    // block comes back.
    Block codecBlock() const
    {
        Any v;
        codec->getParam("settings", v);
        Block b{};
        EXPECT_EQ(v.type(), Any::Block);
        EXPECT_EQ(v.size(), DDPLUS_A_SETTINGS_SIZE);
        // EXPECT does not stop the function, so this check keeps memcpy from reading past a
        // shorter value.
        if (v.size() == DDPLUS_A_SETTINGS_SIZE)
            std::memcpy(b.data(), v.data(), b.size());
        return b;
    }

    static void* handle;
    static KxCodecSupportedFn supported;
    static KxCreateDlgFn createDlg;
    std::unique_ptr<KxCodec> codec;
    std::unique_ptr<SettingsDlg> entry;
};

void* PluginTest::handle = nullptr;
KxCodecSupportedFn PluginTest::supported = nullptr;
KxCreateDlgFn PluginTest::createDlg = nullptr;

template <class W>
W* child(QDialog* dlg, const char* name)
{
    // Both the widget class and the object name must match; a combo box asked for as a check box
    // counts as missing.
    W* w = dlg->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A codec whose "settings" is whatever the test gives it.
struct FakeCodec : kxdlgtest::SettingsOnlyCodec {
    explicit FakeCodec(Any s) : SettingsOnlyCodec(std::move(s), "ddplusproaenc") {}
};

} // namespace

TEST_F(PluginTest, ExportsOnlyTheTwoEntryPoints)
{
    EXPECT_NE(supported, nullptr);
    EXPECT_NE(createDlg, nullptr);
    // Names are tried plain and C++-mangled. dlsym also searches the libraries the plug-in depends
    // on, so the symbol table below is needed to judge the plug-in alone.
    for (const char* hidden :
         {"get_config_api", "ddppCodecSupported", "_Z18ddppCodecSupportedPKc",
          "kxMatchModuleName", "_ZN7kxdolby12fillBitratesEP9QComboBox",
          "_ZN7kxdolby13kBitratesKbpsE", "_ZN10DdppEncDlg11setSettingsEPKv",
          "_ZN15DdppEncSettings4editEP7KxCodecP7QWidget",
          "_ZN10DdppEncDlg16staticMetaObjectE"})
        EXPECT_EQ(dlsym(handle, hidden), nullptr) << hidden;

    // The library's whole dynamic symbol table: nothing defined but the two functions.
    std::string table;
    ASSERT_EQ(kxfix::run({"nm", "-D", "--defined-only",
                          std::string(KX_TEST_BIN_DIR) + "/plugins/libkxddpp_dlg.so"},
                         &table),
              0);
    std::vector<std::string> defined;
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
        // The name is what follows the last space: "0000000000001139 T create_dlg" gives
        // "create_dlg".
        const std::string name = line.substr(line.rfind(' ') + 1);
        // These three are section boundary marks supplied by the linker, not exports of the
        // plug-in.
        if (name != "_edata" && name != "_end" && name != "__bss_start" && !name.empty())
            defined.push_back(name);
    }
    std::sort(defined.begin(), defined.end());
    EXPECT_EQ(defined, (std::vector<std::string>{"codec_supported", "create_dlg"}));
}

TEST_F(PluginTest, ServesExactlyDdplusproaenc)
{
    EXPECT_EQ(supported("ddplusproaenc"), 0);
    for (const char* other : {"ddplusproaencx", "ddplusproaenc ", "DDPLUSPROAENC", "Ddplusproaenc",
                              "ddplusproaen", "ddproaenc", "ac3", ""})
        EXPECT_EQ(supported(other), -1) << other;
    EXPECT_EQ(supported(nullptr), -1);
    // Each call must make a new object, which the caller owns and deletes.
    SettingsDlg* a = createDlg(nullptr);
    EXPECT_NE(a, entry.get());
    delete a;
}

TEST_F(PluginTest, CancelWritesNothing)
{
    Block stored = baseBlock();
    ASSERT_EQ(codec->setParam("settings", Any::block(stored.data(), int(stored.size()))), 0);
    const Block before = codecBlock();
    {
        ModalDriver driver([](QDialog* dlg) {
            // Changes that Cancel must drop.
            child<QComboBox>(dlg, "comboType")->setCurrentIndex(1);
            child<QCheckBox>(dlg, "checkBoxCopyright")->setChecked(true);
            dlg->reject();
        });
        // edit returns 0 for Cancel as it does for OK, so only the block shows whether anything
        // was written.
        EXPECT_EQ(entry->edit(codec.get(), nullptr), 0);
        EXPECT_EQ(driver.seen(), 1);
        EXPECT_EQ(codecBlock(), before);
    }

    // Writing back identical bytes would pass the comparison above; the fake's list of writes
    // shows that setParam was not used at all.
    FakeCodec fake(Any::block(stored.data(), int(stored.size())));
    ModalDriver again([](QDialog* dlg) { dlg->reject(); });
    EXPECT_EQ(entry->edit(&fake, nullptr), 0);
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(PluginTest, OkCarriesTheBlockBothWays)
{
    Block stored = baseBlock();
    ddplus_a_settings s = fields(stored);
    s.outputType = 3;
    s.bsmod = 5;
    stored = bytes(s);
    ASSERT_EQ(codec->setParam("settings", Any::block(stored.data(), int(stored.size()))), 0);
    const Block before = codecBlock();
    // Makes sure the codec kept the seeded value, or the round trip would prove nothing about it.
    ASSERT_EQ(fields(before).bsmod, 5);

    QString shownType, shownRate, shownInputs;
    {
        ModalDriver driver([&](QDialog* dlg) {
            shownType = child<QComboBox>(dlg, "comboType")->currentText();
            shownRate = child<QComboBox>(dlg, "comboBitrate")->currentText();
            shownInputs = child<QLineEdit>(dlg, "lineEditInputChs")->text();
            dlg->accept();
        });
        EXPECT_EQ(entry->edit(codec.get(), nullptr), 0);
        EXPECT_EQ(driver.seen(), 1);
    }
    EXPECT_EQ(shownType, QStringLiteral("Dolby Digital / Blu-ray"));
    EXPECT_EQ(shownRate, QStringLiteral("448.000"));
    EXPECT_EQ(shownInputs, QStringLiteral("6"));
    EXPECT_EQ(codecBlock(), before);

    // Edits on OK reach the codec; everything the dialog does not edit stays.
    ModalDriver edits([](QDialog* dlg) {
        // The type is chosen before the configuration, as a user would go down the window; item 1
        // of the configurations is 2/0.
        child<QComboBox>(dlg, "comboType")->setCurrentIndex(0);
        child<QComboBox>(dlg, "comboOutSetup")->setCurrentIndex(1);
        child<QCheckBox>(dlg, "checkBoxCopyright")->setChecked(true);
        child<QComboBox>(dlg, "comboBoxBitstreamMode")->setCurrentIndex(7);
        dlg->accept();
    });
    EXPECT_EQ(entry->edit(codec.get(), nullptr), 0);
    const Block after = codecBlock();
    const ddplus_a_settings out = fields(after);
    EXPECT_EQ(out.outputType, 0);
    EXPECT_EQ(out.acmod, 2);
    EXPECT_EQ(out.lfeon, 0);
    // No rate was picked here: the 448 shown earlier gave way to 192 when the type and
    // configuration changed.
    EXPECT_EQ(out.bitrate, 192);
    EXPECT_EQ(out.copyrightb, 1);
    EXPECT_EQ(out.bsmod, 7);
    EXPECT_EQ(out.routing, 1); // six inputs into two rows: Custom
    // The index is the input and the value its output row counted from 1, with 0 for none: inputs
    // 0 and 2 feed rows 1 and 2, and the other four feed nothing.
    EXPECT_EQ(std::vector<int>(out.channelMap, out.channelMap + 6),
              (std::vector<int>{1, 0, 2, 0, 0, 0}));
    // Bytes 6, 14, 22 and everything from 41 on belong to no control, so they must come through an
    // edit unchanged.
    EXPECT_EQ(after[6], before[6]);
    EXPECT_EQ(after[14], before[14]);
    EXPECT_EQ(after[22], before[22]);
    EXPECT_TRUE(std::equal(after.begin() + 41, after.end(), before.begin() + 41));
}

TEST_F(PluginTest, EngineDefaultsSurviveAnUnchangedOk)
{
    const Block before = codecBlock();
    ModalDriver driver([](QDialog* dlg) { dlg->accept(); });
    EXPECT_EQ(entry->edit(codec.get(), nullptr), 0);
    const Block after = codecBlock();
    ddplus_a_settings expected = fields(before);
    // The default routing of the engine's stereo block is written out as the lists show it,
    // and surround levels below the list's first code come back as the -6 dB they are
    // written as.
    const uint8_t map[6] = {1, 0, 2, 0, 0, 0};
    std::memcpy(expected.channelMap, map, 6);
    // The expected 6 holds only for a default below 3. A code the list does offer would come back
    // as it was, so the test stops if the engine's default moves.
    ASSERT_LT(expected.ltrtsurmixlev, 3);
    expected.ltrtsurmixlev = 6;
    ASSERT_LT(expected.lorosurmixlev, 3);
    expected.lorosurmixlev = 6;
    // Comparing whole blocks means that no byte outside the map and the two surround levels may
    // differ.
    EXPECT_EQ(after, bytes(expected));
}

TEST_F(PluginTest, NoDialogWithoutAReadableBlock)
{
    // One byte under the required size, the closest length that must be refused.
    unsigned char shortBlock[DDPLUS_A_SETTINGS_SIZE - 1] = {};
    FakeCodec none{Any()};
    FakeCodec tooShort{Any::block(shortBlock, int(sizeof shortBlock))};
    FakeCodec number{Any(127)};
    // Should a window open after all, it is dismissed, so the test fails on the count below
    // instead of waiting for input.
    ModalDriver driver([](QDialog* dlg) { dlg->reject(); });
    for (FakeCodec* c : {&none, &tooShort, &number}) {
        EXPECT_EQ(entry->edit(c, nullptr), -1);
        EXPECT_TRUE(c->writes.empty());
    }
    EXPECT_EQ(entry->edit(nullptr, nullptr), -1);
    EXPECT_EQ(driver.seen(), 0);
}

TEST_F(PluginTest, DialogBelongsToTheParentWhileItRuns)
{
    QWidget parent;
    QWidget* seenParent = nullptr;
    ModalDriver driver([&](QDialog* dlg) {
        // The parent has to be noted while the window is up, because the dialog no longer exists
        // after edit.
        seenParent = dlg->parentWidget();
        dlg->accept();
    });
    EXPECT_EQ(entry->edit(codec.get(), &parent), 0);
    EXPECT_EQ(seenParent, &parent);
    // The dialog is gone once edit returns.
    EXPECT_TRUE(parent.findChildren<QDialog*>().isEmpty());
}

// Calls the function linked into the test program, since the plug-in does not export it; no
// fixture or loaded library is needed.
TEST(DdppEntry, NameMatchIsExact)
{
    EXPECT_EQ(ddppCodecSupported("ddplusproaenc"), 0);
    for (const char* other : {"ddplusproaencx", "DDPLUSPROAENC", "ddproaenc", "ddplus"})
        EXPECT_EQ(ddppCodecSupported(other), -1) << other;
    EXPECT_EQ(ddppCodecSupported(nullptr), -1);
}
