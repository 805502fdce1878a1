// kxmp4_dlg as the host sees it: loaded by file name, bound by export name, editing the
// engine's real MP4 multiplexers.

#include <QLabel>
#include <QLineEdit>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "../common/kx_dialog_plugin_fixture.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/transcoder.h"
#include "kx_mp4_boxes.h"
#include "mp4_test_helpers.h"

using namespace mp4test;

namespace {

const std::string kPluginPath = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmp4_dlg.so";
constexpr const char* kForm = "Mp4DlgClass";

// Tells the fixture template which library to load and which object name the dialog's window
// carries.
struct Mp4PluginFile {
    static std::string path() { return kPluginPath; }
    static constexpr const char* form = kForm;
};

class Mp4Plugin : public kxdlgtest::DialogPluginFixture<Mp4PluginFile, ::testing::TestWithParam<const char*>> {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because the tests use the library handle it provides. A fatal
        // assertion only leaves the function it stands in, so the failure has to be checked here
        // before going on.
        DialogPluginFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The test parameter is the codec's registry name, and each test gets a new multiplexer
        // whose settings no earlier test has touched.
        codec.reset(kx_registry()->newCodec(GetParam()));
        ASSERT_NE(codec, nullptr) << GetParam();
    }

    // A block in the real multiplexer: the known fields set, the rest a byte pattern.
    void loadBlock(int comp, int interleave, int atom, const char* title = nullptr, int profile = 0)
    {
        Any s = codec->getParam("settings");
        ASSERT_EQ(s.size(), 4096);
        auto* b = static_cast<unsigned char*>(s.asGeneric());
        // Bytes from 64 on get a pattern that varies with the position, such as 64 at byte 64 and
        // 77 at byte 65, so lost or shifted bytes show up. Below 64 only the three known fields
        // are set and the rest stays as the codec gave it.
        for (int i = 64; i < 4096; ++i)
            b[i] = static_cast<unsigned char>(i * 13);
        kxb_set<int32_t>(b, 4, comp);
        kxb_set<int32_t>(b, 8, interleave);
        kxb_set<int32_t>(b, 60, atom);
        // The block is edited in the Any and then handed back. The comparison after it makes sure
        // that the codec keeps the bytes as they are, since the tests compare whole blocks later.
        ASSERT_EQ(codec->setParam("settings", s), 0);
        ASSERT_EQ(codec->getParam("settings"), s);
        // Without a title an invalid Any is set, which also removes a title from an earlier call
        // on the same codec.
        ASSERT_EQ(codec->setParam("title", title ? Any(title) : Any()), 0);
        ASSERT_EQ(codec->setParam("profile", profile), 0);
    }

    // Runs the plug-in's dialog on the fixture's codec and lets drive operate it once it is up. A
    // true result does not mean that OK was pressed: CancelWritesNothing expects it as well.
    bool edit(const std::function<void(QDialog*)>& drive, QWidget* parent = nullptr)
    {
        return editOn(codec.get(), drive, parent);
    }

    std::unique_ptr<KxCodec> codec;
};

} // namespace

TEST_P(Mp4Plugin, ExportsOnlyItsTwoEntryPointsAndServesBothMultiplexers)
{
    EXPECT_EQ(dlsym(handle, "get_config_api"), nullptr) << "a small plug-in has no config API";
    // The whole set is compared, so an additional exported symbol fails the test just as a missing
    // one does.
    const std::set<std::string> expected = {"codec_supported", "create_dlg"};
    EXPECT_EQ(exportedSymbols(kPluginPath), expected);
    EXPECT_EQ(supported(GetParam()), 0);
    // These near misses differ by a missing or added letter, by case or by a leading space, so the
    // name has to match exactly. The other names and the empty string are refused with -1 too.
    for (const char* other : {"mp4mu", "MP4MUX", "Mp4mux", "stdmp4", "STDMP4MUX", "mp4muxx", " mp4mux",
                              "mpegtsmux", "aacaenc", ""})
        EXPECT_EQ(supported(other), -1) << other;
    EXPECT_EQ(supported(nullptr), -1);
}

TEST_P(Mp4Plugin, SonyTitleIsShownAndOkWritesItBackUnchanged)
{
    loadBlock(1, 3, 1, "My Clip");
    // Kept to compare all 4096 bytes after OK. The loaded values are all in range, so writing the
    // block back must not change a single byte.
    const Any before = codec->getParam("settings");
    QWidget parent;
    // The captures by reference hold because edit returns only after the modal dialog has closed.
    EXPECT_TRUE(edit([&](QDialog* d) {
        EXPECT_EQ(d->parentWidget(), &parent);
        EXPECT_EQ(d->windowTitle(), QLatin1String("Corvanta MP4 Multiplexer Settings"));
        EXPECT_TRUE(control<QRadioButton>(d, "cSony")->isChecked());
        EXPECT_TRUE(control<QLineEdit>(d, "title")->isEnabled());
        EXPECT_EQ(control<QLineEdit>(d, "title")->text(), QLatin1String("My Clip"));
        EXPECT_EQ(control<QSpinBox>(d, "avinterleave")->value(), 3);
        EXPECT_TRUE(control<QRadioButton>(d, "moovFirst")->isChecked());
        clickOk(d);
    },
                     &parent));
    EXPECT_EQ(codec->getParam("settings"), before);
    EXPECT_EQ(codec->getParam("title"), Any("My Clip"));
}

TEST_P(Mp4Plugin, SwitchingToIsmaDropsTheTitle)
{
    loadBlock(1, 2, 0, "Holiday");
    EXPECT_TRUE(edit([](QDialog* d) {
        control<QRadioButton>(d, "cISMA")->click();
        EXPECT_FALSE(control<QLineEdit>(d, "title")->isEnabled());
        clickOk(d);
    }));
    EXPECT_EQ(blockOf(codec->getParam("settings")).compatibility, 3);
    // The title must be gone from the codec, not merely stored as an empty text.
    EXPECT_FALSE(codec->getParam("title").isValid());
}

TEST_P(Mp4Plugin, TypedTitleReachesTheCodec)
{
    loadBlock(0, 2, 0);
    EXPECT_TRUE(edit([](QDialog* d) {
        QLineEdit* title = control<QLineEdit>(d, "title");
        EXPECT_FALSE(title->isEnabled());
        // The field starts disabled because the block holds compatibility 0, and a disabled widget
        // ignores key events. cSony therefore has to be clicked before the typing.
        control<QRadioButton>(d, "cSony")->click();
        ASSERT_TRUE(title->isEnabled());
        QTest::keyClicks(title, QStringLiteral("Road trip"));
        clickOk(d);
    }));
    EXPECT_EQ(blockOf(codec->getParam("settings")).compatibility, 1);
    EXPECT_EQ(codec->getParam("title"), Any("Road trip"));
}

TEST_P(Mp4Plugin, OutOfRangeValuesAreWrittenBackAsShown)
{
    // Each value is outside what the controls can show: 9 becomes cStandard (0), interleave 0
    // becomes 1 and atom order 7 becomes mdatFirst (0). OK writes these back even though the user
    // changed nothing.
    loadBlock(9, 0, 7);
    EXPECT_TRUE(edit([](QDialog* d) {
        EXPECT_TRUE(control<QRadioButton>(d, "cStandard")->isChecked());
        EXPECT_EQ(control<QSpinBox>(d, "avinterleave")->value(), 1);
        EXPECT_EQ(control<QLabel>(d, "avlabel")->text(), QString(QStringLiteral("VA")).repeated(20));
        EXPECT_TRUE(control<QRadioButton>(d, "mdatFirst")->isChecked());
        clickOk(d);
    }));
    const mp4mux_set_struct s = blockOf(codec->getParam("settings"));
    EXPECT_EQ(s.compatibility, 0);
    EXPECT_EQ(s.av_interleave, 1);
    EXPECT_EQ(s.atom_order, 0);
}

TEST_P(Mp4Plugin, RestrictedProfileLocksOnlyTheCompatibility)
{
    // 0x1000015 is one of the profiles for which Mp4Dlg::restrictedProfile returns true, and
    // compatibility 2 is the value that has to survive.
    loadBlock(2, 4, 0, nullptr, 0x1000015);
    EXPECT_TRUE(edit([](QDialog* d) {
        for (const char* b : {"cStandard", "cSony", "cApple", "cISMA", "cQT", "cXDCAM"})
            EXPECT_FALSE(control<QRadioButton>(d, b)->isEnabled()) << b;
        // This click has no effect on the disabled button, while the next two changes have to
        // reach the block through the same OK.
        control<QRadioButton>(d, "cXDCAM")->click();
        control<QSpinBox>(d, "avinterleave")->setValue(8);
        control<QRadioButton>(d, "moovFirst")->click();
        clickOk(d);
    }));
    const mp4mux_set_struct s = blockOf(codec->getParam("settings"));
    EXPECT_EQ(s.compatibility, 2);
    EXPECT_EQ(s.av_interleave, 8);
    EXPECT_EQ(s.atom_order, 1);
}

TEST_P(Mp4Plugin, CancelWritesNothing)
{
    loadBlock(1, 5, 1, "Keep");
    const Any before = codec->getParam("settings");
    EXPECT_TRUE(edit([](QDialog* d) {
        // All three controls are moved away from the loaded values, so any write on Cancel would
        // show in the comparison below.
        control<QRadioButton>(d, "cQT")->click();
        control<QSpinBox>(d, "avinterleave")->setValue(9);
        control<QRadioButton>(d, "mdatFirst")->click();
        clickCancel(d);
    }));
    EXPECT_EQ(codec->getParam("settings"), before);
    EXPECT_EQ(codec->getParam("title"), Any("Keep"));
}

TEST_P(Mp4Plugin, EachControlReachesItsField)
{
    // offset is the byte position of the 32-bit field that act changes, and expected is the number
    // that must stand there after OK.
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        int offset;
        int expected;
    };
    const Case cases[] = {
        {"Apple", [](QDialog* d) { control<QRadioButton>(d, "cApple")->click(); }, 4, 2},
        {"QT", [](QDialog* d) { control<QRadioButton>(d, "cQT")->click(); }, 4, 4},
        {"XDCAM", [](QDialog* d) { control<QRadioButton>(d, "cXDCAM")->click(); }, 4, 5},
        {"Sony", [](QDialog* d) { control<QRadioButton>(d, "cSony")->click(); }, 4, 1},
        {"Interleave", [](QDialog* d) { control<QSpinBox>(d, "avinterleave")->setValue(7); }, 8, 7},
        {"MoovFirst", [](QDialog* d) { control<QRadioButton>(d, "moovFirst")->click(); }, 60, 1},
    };
    for (const Case& c : cases) {
        // Reloaded for each case. None of the expected numbers equals its starting value (3, 2 and
        // 0), so a control that is not connected to its field cannot pass.
        loadBlock(3, 2, 0);
        const Any before = codec->getParam("settings");
        EXPECT_TRUE(edit([&](QDialog* d) {
            c.act(d);
            clickOk(d);
        })) << c.name;
        const Any after = codec->getParam("settings");
        ASSERT_EQ(after.size(), 4096);
        EXPECT_EQ(kxb_get<int32_t>(after.data(), c.offset), c.expected) << c.name;
        for (int i = 0; i < 4096; ++i) {
            // Only the four bytes of the changed field may differ. For the interleave these are
            // bytes 8 to 11, and every other byte is compared with the block from before the edit.
            if (i < c.offset || i >= c.offset + 4) {
                ASSERT_EQ(after.data()[i], before.data()[i]) << c.name << " byte " << i;
            }
        }
    }
}


// The dialog's fields as they reach the file: a change, OK, a transcode through the
// multiplexer of an encode pipe, and the field read back from the output. Fields the
// multiplexer does not write (the interleave) are shown disabled.
TEST_P(Mp4Plugin, FieldsTheMultiplexerWritesReachTheFile)
{
    struct Case {
        const char* name;
        std::function<void(QDialog*)> act;
        // Gets the path of the finished output file, not the codec, so it checks what was really
        // written.
        std::function<void(const std::string&)> judge;
    };
    const Case cases[] = {
        {"MoovFirst", [](QDialog* d) { control<QRadioButton>(d, "moovFirst")->click(); },
         [](const std::string& out) {
             const std::vector<std::string> b = kxfix::mp4TopBoxes(out);
             // Both iterators point into the same list of top-level boxes, so comparing them
             // compares the order of the boxes in the file.
             const auto moov = std::find(b.begin(), b.end(), "moov");
             ASSERT_NE(moov, b.end());
             EXPECT_LT(moov, std::find(b.begin(), b.end(), "mdat")) << "the index follows the media data";
         }},
        {"MdatFirst", [](QDialog* d) { control<QRadioButton>(d, "mdatFirst")->click(); },
         [](const std::string& out) {
             const std::vector<std::string> b = kxfix::mp4TopBoxes(out);
             EXPECT_LT(std::find(b.begin(), b.end(), "mdat"), std::find(b.begin(), b.end(), "moov"));
         }},
        {"SonyTitle",
         [](QDialog* d) {
             control<QRadioButton>(d, "cSony")->click();
             control<QLineEdit>(d, "title")->setText(QStringLiteral("Road trip"));
         },
         [](const std::string& out) { EXPECT_EQ(kxfix::probe(out, "", "format_tags=title"), "Road trip"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own pipe, because the edited multiplexer has to be the one that
        // writes the file. The fixture's separate codec plays no part in this test.
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        ASSERT_EQ(pipe->setMuxer(GetParam()), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "h264venc"), 0) << pipe->errorDesc();
        ASSERT_GE(pipe->addStream(KX_STREAM_AUDIO, "aacaenc"), 0) << pipe->errorDesc();
        pipe->videoEncoder(0)->setParam("width", 320); // the clip's own size: a quick encode
        pipe->videoEncoder(0)->setParam("height", 240);
        EXPECT_TRUE(editOn(
            pipe->muxer(), [&](QDialog* d) {
                // Mp4Dlg on its own leaves this spin box enabled, so the lock appears only when
                // the dialog is opened through the plug-in.
                EXPECT_FALSE(control<QSpinBox>(d, "avinterleave")->isEnabled()) << "the interleave is not written";
                c.act(d);
                clickOk(d);
            },
            nullptr));
        std::unique_ptr<KxDecodePipe> in(KxDecFactory::decodePipe(Any(kxfix::mp4())));
        ASSERT_TRUE(in);
        // The name contains both the multiplexer and the case, so the six outputs of the two runs
        // do not overwrite one another.
        const std::string out = kxfix::path(std::string(GetParam()) + "-" + c.name + ".mp4");
        pipe->setParam("filename", Any(out));
        KxTranscoder t;
        t.setEncoder(pipe.get());
        // Both streams are linked before the transcode starts, each from the first input stream to
        // the first stream of its type in the pipe.
        for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO})
            ASSERT_EQ(t.link(in.get(), type, 0, 0, ProcessParams()), 0) << t.errorDesc();
        ASSERT_EQ(t.transcode(true), 0) << t.errorDesc();
        EXPECT_EQ(kxfix::probe(out, "v:0", "stream=codec_name"), "h264");
        c.judge(out);
    }
}

// Runs every TEST_P above once for each of the two names, which GetParam() returns.
INSTANTIATE_TEST_SUITE_P(Multiplexers, Mp4Plugin, ::testing::Values("mp4mux", "stdmp4mux"));

TEST(Mp4PluginEdge, WithoutAUsableBlockNothingIsShownOrWritten)
{
    void* handle = dlopen(kPluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto createDlg = reinterpret_cast<KxCreateDlgFn>(dlsym(handle, "create_dlg"));
    ASSERT_NE(createDlg, nullptr);
    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    // One byte longer than a block, so that the same buffer serves the short, the exact and the
    // too long case.
    std::vector<unsigned char> bytes(4097, 0);
    // None of these is a block of exactly 4096 bytes. The last is a plain number that happens to
    // be 4096, so the type has to be checked as well as the size.
    const std::pair<const char*, Any> cases[] = {{"missing", Any()},
                                                 {"short", Any::block(bytes.data(), 256)},
                                                 {"long", Any::block(bytes.data(), 4097)},
                                                 {"number", Any(4096)}};
    for (const auto& [name, settings] : cases) {
        AnsweringCodec fake(settings, "mp4mux");
        // The codec does answer for its title, which leaves the settings value as the reason for
        // the refusal.
        fake.answers["title"] = Any("t");
        // Cleared for each case, or the message of the case before would satisfy the log check.
        kx_dbg()->clearRecent();
        bool seen = false;
        // If a dialog did appear, this would close it and set seen, so the test would fail instead
        // of waiting in a modal loop.
        whenShown(
            kForm, [](QDialog* d) { clickOk(d); }, &seen);
        EXPECT_EQ(entry->edit(&fake, nullptr), -1) << name;
        QApplication::processEvents();
        EXPECT_FALSE(seen) << name;
        EXPECT_TRUE(fake.writes.empty()) << name;
        bool logged = false;
        for (const KxLogEntry& e : kx_dbg()->recent())
            logged |= e.text.find("has no 4096-byte settings block") != std::string::npos;
        EXPECT_TRUE(logged) << name;
    }
    // A null codec is refused with the same -1 as an unusable block.
    EXPECT_EQ(entry->edit(nullptr, nullptr), -1);

    // A codec without a title parameter still takes its block.
    AnsweringCodec noTitle(Any::block(bytes.data(), 4096), "mp4mux");
    noTitle.refused.insert("title");
    noTitle.answers["profile"] = Any(1.0e12); // no integer: no restriction
    bool seen = false;
    whenShown(
        kForm, [](QDialog* d) {
            EXPECT_TRUE(control<QRadioButton>(d, "cApple")->isEnabled());
            control<QRadioButton>(d, "cApple")->click();
            clickOk(d);
        },
        &seen);
    EXPECT_EQ(entry->edit(&noTitle, nullptr), 0);
    EXPECT_TRUE(seen);
    // The list must hold this one name: the refused title does not stop the block from being
    // stored, and no write of the title or the profile is recorded.
    EXPECT_EQ(noTitle.writes, std::vector<std::string>{"settings"});
    EXPECT_EQ(blockOf(noTitle.settings).compatibility, 2);
}

TEST(Mp4PluginEdge, ParentGoingAwayDuringTheRunWritesNothing)
{
    // The codecs have to be registered before newCodec can find "mp4mux"; this test does not use
    // the fixture that the others rely on.
    kxfix::loadPlugins();
    void* handle = dlopen(kPluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto createDlg = reinterpret_cast<KxCreateDlgFn>(dlsym(handle, "create_dlg"));
    std::unique_ptr<SettingsDlg> entry(createDlg(nullptr));
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("mp4mux"));
    ASSERT_TRUE(codec);
    ASSERT_EQ(codec->setParam("title", Any("Keep")), 0);
    const Any before = codec->getParam("settings");
    // Held by a plain pointer because the callback deletes it while the dialog is running. A local
    // QWidget would be destroyed a second time at the end of the test.
    auto* parent = new QWidget;
    bool seen = false;
    whenShown(
        kForm, [parent](QDialog* d) {
            control<QRadioButton>(d, "cSony")->click();
            delete parent; // takes the dialog with it
        },
        &seen);
    // The call returns 0 although the cSony click is lost with the window, so the result alone
    // does not tell whether anything was written.
    EXPECT_EQ(entry->edit(codec.get(), parent), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(codec->getParam("settings"), before);
    EXPECT_EQ(codec->getParam("title"), Any("Keep"));
}
