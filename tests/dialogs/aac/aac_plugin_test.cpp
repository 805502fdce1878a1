// kxaac_dlg as the host sees it: loaded by file name, bound by export name, editing a real
// engine encoder.

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "aac_test_helpers.h"
#include "kx_media_fixtures.h"
#include "../common/kx_dialog_plugin_fixture.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"

using namespace aactest;

namespace {

// The fixture loads the library from this path, and the export test reads its symbol table from
// the same path, so both look at one built file.
const std::string kPluginPath = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxaac_dlg.so";
constexpr const char* kForm = "AacEncDlgClass";

// The engine's AAC encoder, answering a chosen "profile" (the encoder has no profile of its
// own; the host's output profile restricts the dialog).
class ProfiledCodec : public KxCodec {
public:
    // The registry's encoder is owned here. The forwarding methods dereference it unchecked, so
    // `SetUp` asserts that it exists before a test uses the codec.
    explicit ProfiledCodec(int profile) : inner(kx_registry()->newCodec("aacaenc")), profile(profile) {}
    using KxCodec::getParam;
    // Only "profile" is answered here. "settings" and "samplerate" come from the real encoder, so
    // the dialog reads the block that encoder holds.
    void getParam(const char* name, Any& v) override
    {
        if (std::strcmp(name, "profile") == 0)
            v = profile;
        else
            inner->getParam(name, v);
    }
    // Every write goes to the real encoder, "profile" included; tests change the profile answered
    // above by assigning the field.
    int setParam(const char* name, const Any& v) override { return inner->setParam(name, v); }
    const char* name() const override { return inner->name(); }
    std::unique_ptr<KxCodec> inner;
    // Read afresh on each `getParam` call, so a test can change it after `SetUp` as long as it
    // does so before `edit()`.
    int profile;
};

struct AacPluginFile {
    static std::string path() { return kPluginPath; }
    static constexpr const char* form = kForm;
};

// The tests share one path: `loadBlock` puts a known block in the encoder, `edit` runs the
// plug-in's dialog on it while a callback works the controls, and the block is read back from the
// encoder to see what OK or Cancel left there.
class AacPlugin : public kxdlgtest::DialogPluginFixture<AacPluginFile> {
protected:
    void SetUp() override
    {
        DialogPluginFixture::SetUp();
        // A fatal assertion in the base `SetUp` returns only from that function, so this one has
        // to stop itself before building on a plug-in that did not load.
        if (HasFatalFailure())
            return;
        codec = std::make_unique<ProfiledCodec>(0);
        ASSERT_NE(codec->inner, nullptr);
    }

    // A block in the real encoder: every known field set, the rest a byte pattern.
    void loadBlock(int mode, int index, int header, int cutoff, int version, int crc, int rate)
    {
        // Starting from the encoder's own block keeps its values in the bytes not set below: 0-3,
        // 8-11 and 28-35.
        Any s = codec->getParam("settings");
        ASSERT_EQ(s.size(), 256);
        auto* b = static_cast<unsigned char*>(s.asGeneric());
        // The pattern depends on the position: byte 40 gets 280 cut to 24, byte 41 gets 31. No
        // byte of the tail is zero and no two are equal, so a cleared, shifted or truncated tail
        // shows up in a comparison.
        for (int i = 40; i < 256; ++i)
            b[i] = static_cast<unsigned char>(i * 7);
        kxb_set<int32_t>(b, 4, version);
        kxb_set<int32_t>(b, 12, index);
        kxb_set<int32_t>(b, 16, header);
        kxb_set<int32_t>(b, 20, cutoff);
        kxb_set<int32_t>(b, 24, mode);
        kxb_set<int32_t>(b, 36, crc);
        ASSERT_EQ(codec->setParam("settings", s), 0);
        ASSERT_EQ(codec->setParam("samplerate", rate), 0);
        // The encoder must hand back exactly what was stored, also after the sample rate was set.
        // Otherwise a later before-and-after comparison would blame the dialog for a change the
        // encoder made.
        ASSERT_EQ(codec->getParam("settings"), s);
    }

    // Runs edit() with `drive` acting on the shown dialog; true when it showed.
    bool edit(const std::function<void(QDialog*)>& drive, QWidget* parent = nullptr)
    {
        return editOn(codec.get(), drive, parent);
    }

    // GoogleTest builds a new fixture for each test, so a block edited in one test does not carry
    // over to the next.
    std::unique_ptr<ProfiledCodec> codec;
};

} // namespace

TEST_F(AacPlugin, ExportsOnlyItsTwoEntryPoints)
{
    EXPECT_NE(supported, nullptr);
    EXPECT_EQ(dlsym(handle, "get_config_api"), nullptr) << "a small plug-in has no config API";
    const std::set<std::string> expected = {"codec_supported", "create_dlg"};
    // Comparing whole sets fails on an extra export as well as on a missing one.
    EXPECT_EQ(exportedSymbols(kPluginPath), expected);
}

// The near misses differ by case, a trailing space, one letter less or one letter more, so a
// prefix match or a case-blind match would fail here. A null name must get -1 as well.
TEST_F(AacPlugin, ServesExactlyAacaenc)
{
    EXPECT_EQ(supported("aacaenc"), 0);
    for (const char* other : {"AACAENC", "aacaenc ", "aacaen", "aacaencx", "Aacaenc", "mpegaenc", "mp4mux", ""})
        EXPECT_EQ(supported(other), -1) << other;
    EXPECT_EQ(supported(nullptr), -1);
    // Each `create_dlg` call must give a separate object, which the caller deletes; the fixture's
    // own `entry` stays untouched.
    SettingsDlg* other = createDlg(nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, entry.get());
    delete other;
}

TEST_F(AacPlugin, DialogShowsTheCodecsBlockAndOkWritesItBackUnchanged)
{
    // Index 17 is expected to show as 96, version 6 as MPEG-2, header 1 as ADTS, and the cut-off
    // of 12000 as a custom one.
    loadBlock(AAC_RATE_CONSTANT, 17, 1, 12000, 6, 1, 44100);
    const Any before = codec->getParam("settings");
    QWidget parent;
    const bool shown = edit([&](QDialog* d) {
        EXPECT_EQ(d->parentWidget(), &parent);
        EXPECT_EQ(d->windowTitle(), QLatin1String("Corvanta AAC Audio Encoder Settings"));
        EXPECT_TRUE(control<QRadioButton>(d, "mpeg2")->isChecked());
        EXPECT_TRUE(control<QRadioButton>(d, "hdAdts")->isChecked());
        EXPECT_TRUE(control<QRadioButton>(d, "hfCustom")->isChecked());
        EXPECT_EQ(control<QSpinBox>(d, "hfText")->value(), 12000);
        // The block's CRC (kept) is none the engine writes: the box shows none.
        EXPECT_FALSE(control<QCheckBox>(d, "CRCcheck")->isChecked());
        EXPECT_EQ(control<QComboBox>(d, "bitrate")->currentText(), QLatin1String("96"));
        EXPECT_EQ(itemTexts(control<QComboBox>(d, "bitrate")).back(), "512"); // 44100 Hz
        EXPECT_EQ(control<QComboBox>(d, "bitrateMode")->currentText(), QLatin1String("Constant"));
        // The host locks the bitrate: it belongs to the output settings page.
        EXPECT_FALSE(control<QComboBox>(d, "bitrateMode")->isEnabled());
        EXPECT_FALSE(control<QComboBox>(d, "bitrate")->isEnabled());
        clickOk(d);
    },
                            &parent);
    EXPECT_TRUE(shown);
    // The comparison covers the stored CRC of 1 too: the box shows unchecked, yet a plain OK must
    // not write that back as 0.
    EXPECT_EQ(codec->getParam("settings"), before);
    EXPECT_EQ(codec->getParam("samplerate"), 44100);
}

TEST_F(AacPlugin, CancelWritesNothing)
{
    loadBlock(AAC_RATE_CONSTANT, 19, 1, 0, 7, 0, 48000);
    const Any before = codec->getParam("settings");
    // The radio clicks change the dialog's state, so an unchanged block shows that Cancel dropped
    // pending edits rather than that there were none.
    EXPECT_TRUE(edit([](QDialog* d) {
        control<QRadioButton>(d, "mpeg2")->click();
        control<QRadioButton>(d, "hfNotUsed")->click();
        control<QCheckBox>(d, "CRCcheck")->click();
        clickCancel(d);
    }));
    EXPECT_EQ(codec->getParam("settings"), before);
}

namespace {

struct ControlCase {
    const char* name;
    int profile;
    std::function<void(QDialog*)> act;
    // Byte offset of the 32-bit field in the settings block; the test exempts these four bytes
    // from its unchanged check.
    int offset;
    // For a locked control this is the value `loadBlock` stored, since the action must have no
    // effect.
    int expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `ControlCase`; without it a failure would print the struct's raw bytes.
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class AacPluginControl : public AacPlugin, public ::testing::WithParamInterface<ControlCase> {};

template <class W>
std::function<void(QDialog*)> click(const char* name)
{
    // The lambda runs long after this call and keeps only the pointer, so `name` must be a string
    // literal or live as long. Qt's `click()` does nothing on a disabled button, which lets the
    // same helper serve the locked cases.
    return [name](QDialog* d) { control<W>(d, name)->click(); };
}

} // namespace

TEST_P(AacPluginControl, ReachesItsFieldOnOk)
{
    const ControlCase& c = GetParam();
    // Set before `edit()`, because the profile decides which controls the dialog enables.
    codec->profile = c.profile;
    loadBlock(AAC_RATE_CONSTANT, 19, 1, 0, 7, 0, 48000);
    const Any before = codec->getParam("settings");
    EXPECT_TRUE(edit([&](QDialog* d) {
        c.act(d);
        clickOk(d);
    }));
    const Any after = codec->getParam("settings");
    ASSERT_EQ(after.size(), 256);
    EXPECT_EQ(kxb_get<int32_t>(after.data(), c.offset), c.expected);
    // Nothing else of the block moved.
    for (int i = 0; i < 256; ++i) {
        // For offset 20, bytes 20-23 are skipped, while 0-19 and 24-255 must match the block as it
        // was before.
        if (i < c.offset || i >= c.offset + 4) {
            ASSERT_EQ(after.data()[i], before.data()[i]) << "byte " << i;
        }
    }
}

// Rows come in contrasting pairs: the MPEG-2 click turns 7 into 6 under profile 0 but leaves 7
// under 0x2010001; the LATM click writes 2 under 0x2140002 but leaves 1 under profile 0. The
// cut-off field holds either a marker, such as 1 for not used, or the frequency itself, such as
// 18000. Case names become part of the test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, AacPluginControl, ::testing::Values(ControlCase{"Mpeg2", 0, click<QRadioButton>("mpeg2"), 4, 6}, ControlCase{"Mpeg2LockedByProfile", 0x2010001, click<QRadioButton>("mpeg2"), 4, 7}, ControlCase{"Latm", 0x2140002, click<QRadioButton>("hdLatm"), 16, 2}, ControlCase{"LatmLockedByProfile", 0, click<QRadioButton>("hdLatm"), 16, 1}, ControlCase{"NoCutoff", 0, click<QRadioButton>("hfNotUsed"), 20, 1}, ControlCase{"CustomCutoff", 0, [](QDialog* d) {
                                                                                                                                                                                                                                                                                                                                                                                                                                                             control<QRadioButton>(d, "hfCustom")->click();
                                                                                                                                                                                                                                                                                                                                                                                                                                                             control<QSpinBox>(d, "hfText")->setValue(18000);
                                                                                                                                                                                                                                                                                                                                                                                                                                                         },
                                                                                                                                                                                                                                                                                                                                                                                                                                                         20, 18000},
                                                                    ControlCase{"CrcNotOffered", 0, click<QCheckBox>("CRCcheck"), 36, 0}, ControlCase{"LockedBitrate", 0, [](QDialog* d) { pickItem(control<QComboBox>(d, "bitrate"), 2); }, 12, 19}),
                         [](const auto& info) { return std::string(info.param.name); });

// Passing through LATM clears the stored CRC for good: the block starts with 1 and ends with 0,
// although the header is back at 1. A plain OK without that detour keeps the 1.
TEST_F(AacPlugin, LatmDropsTheCrcAndAdtsDoesNotBringItBack)
{
    codec->profile = 0x2140001;
    loadBlock(AAC_RATE_CONSTANT, 19, 1, 0, 7, 1, 48000);
    EXPECT_TRUE(edit([](QDialog* d) {
        QCheckBox* crc = control<QCheckBox>(d, "CRCcheck");
        // The block's CRC is none the engine writes: the box shows none.
        ASSERT_FALSE(crc->isChecked());
        control<QRadioButton>(d, "hdLatm")->click();
        EXPECT_FALSE(crc->isChecked());
        EXPECT_FALSE(crc->isEnabled());
        control<QRadioButton>(d, "hdAdts")->click();
        EXPECT_FALSE(crc->isEnabled());
        EXPECT_FALSE(crc->isChecked());
        clickOk(d);
    }));
    const aac_a_settings s = blockOf(codec->getParam("settings"));
    EXPECT_EQ(s.header, 1);
    EXPECT_EQ(s.crc, 0);
}

TEST_F(AacPlugin, VariableModeFromTheCodec)
{
    // Index 19 is a valid constant bitrate, but in this mode the list must shrink to the single
    // "N/A" entry instead of showing it.
    loadBlock(AAC_RATE_INTERNET, 19, 1, 0, 7, 0, 48000);
    EXPECT_TRUE(edit([](QDialog* d) {
        EXPECT_EQ(control<QComboBox>(d, "bitrateMode")->currentText(), QLatin1String("Internet"));
        EXPECT_EQ(itemTexts(control<QComboBox>(d, "bitrate")), std::vector<std::string>{"N/A"});
        EXPECT_FALSE(control<QComboBox>(d, "bitrate")->isEnabled());
        EXPECT_FALSE(control<QComboBox>(d, "bitrateMode")->isEnabled());
        clickOk(d);
    }));
    EXPECT_EQ(blockOf(codec->getParam("settings")).bitrate_mode, AAC_RATE_INTERNET);
}

TEST_F(AacPlugin, WithoutAUsableBlockNothingIsShownOrWritten)
{
    struct Case {
        const char* name;
        Any settings;
    };
    // One buffer serves both wrong sizes, a byte below and a byte above 256.
    std::vector<unsigned char> bytes(257, 0);
    // The number 256 equals the expected size, so a check that confused a value with a block's
    // length would let it through.
    const Case cases[] = {{"missing", Any()},
                          {"short", Any::block(bytes.data(), 255)},
                          {"long", Any::block(bytes.data(), 257)},
                          {"number", Any(256)},
                          {"text", Any("settings")}};
    for (const Case& c : cases) {
        AnsweringCodec fake(c.settings, "aacaenc");
        fake.answers["samplerate"] = 48000;
        // Emptied for each case, so that a message left by the previous one cannot satisfy the log
        // check below.
        kx_dbg()->clearRecent();
        bool seen = false;
        whenShown(
            kForm, [](QDialog* d) { clickOk(d); }, &seen);
        EXPECT_EQ(entry->edit(&fake, nullptr), -1) << c.name;
        QApplication::processEvents(); // runs the queued look-out: no dialog
        EXPECT_FALSE(seen) << c.name;
        EXPECT_TRUE(fake.writes.empty()) << c.name;
        bool logged = false;
        for (const KxLogEntry& e : kx_dbg()->recent())
            logged |= e.text.find("has no 256-byte settings block") != std::string::npos;
        EXPECT_TRUE(logged) << c.name;
    }
    EXPECT_EQ(entry->edit(nullptr, nullptr), -1);
}

TEST_F(AacPlugin, OddProfileAndRateValuesDoNotStopTheDialog)
{
    // Apart from the index and the header the block is zero, so its version is neither 6 nor 7; OK
    // must still return it byte for byte.
    std::vector<unsigned char> bytes(256, 0);
    kxb_set<int32_t>(bytes.data(), 12, 19);
    kxb_set<int32_t>(bytes.data(), 16, 1);
    AnsweringCodec fake(Any::block(bytes.data(), 256), "aacaenc");
    fake.answers["profile"] = Any("not a number");
    fake.answers["samplerate"] = Any(); // the codec names no sample rate: none is written back
    bool seen = false;
    whenShown(
        kForm, [](QDialog* d) {
            // With no sample rate given, the list ends at 192, where 44100 Hz takes it to 512.
            EXPECT_EQ(itemTexts(control<QComboBox>(d, "bitrate")).back(), "192");
            clickOk(d);
        },
        &seen);
    EXPECT_EQ(entry->edit(&fake, nullptr), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(fake.writes, std::vector<std::string>{"settings"});
    EXPECT_EQ(fake.settings, Any::block(bytes.data(), 256));

    fake.writes.clear();
    fake.answers["samplerate"] = 22050;
    whenShown(
        kForm, [](QDialog* d) { clickOk(d); }, &seen);
    EXPECT_EQ(entry->edit(&fake, nullptr), 0);
    // The vector comparison fixes the order too: the settings block is written first, then the
    // sample rate the codec named.
    EXPECT_EQ(fake.writes, (std::vector<std::string>{"settings", "samplerate"}));
}

TEST_F(AacPlugin, ParentGoingAwayDuringTheRunWritesNothing)
{
    loadBlock(AAC_RATE_CONSTANT, 19, 1, 0, 7, 0, 48000);
    const Any before = codec->getParam("settings");
    // On the heap because the callback deletes it while the dialog is still running; nothing may
    // touch the pointer after that.
    auto* parent = new QWidget;
    EXPECT_TRUE(edit([parent](QDialog* d) {
        control<QRadioButton>(d, "mpeg2")->click();
        // Qt deletes a widget's children with it, so `edit` returns from a dialog that no longer
        // exists. The MPEG-2 choice was never confirmed and must not reach the block.
        delete parent; // takes the dialog with it
    },
                     parent));
    EXPECT_EQ(codec->getParam("settings"), before);
}
