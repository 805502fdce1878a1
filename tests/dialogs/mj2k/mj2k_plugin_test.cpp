// kxmj2k_dlg as the host sees it (loaded by file name, bound by export name, editing a
// real engine codec), and its dialog entry.

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kx_media_fixtures.h"
#include "../common/kx_dialog_plugin_loader.h"
#include "kxdlg/dlgapi.h"
#include "kxmj2encsettingsdlg.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "mj2k_test_helpers.h"
#include "mj2kplugin.h"

using namespace mj2ktest;

namespace {

// The suite loader and the nm command both take this one path, so the export list is read from the
// same library file whose entries the tests call.
const std::string kPluginPath = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxmj2k_dlg.so";

// Answers the dialog run of the entry: `act` plays the user on the dialog.
struct DialogScript {
    // The fallback set below keeps a pointer to this object, so a DialogScript must stay in place,
    // neither copied nor moved, and outlive the run it answers.
    explicit DialogScript(std::function<void(QDialog*)> act)
    {
        // `act` is captured by copy, so a temporary lambda may be passed in. `this` is captured as
        // a pointer, for the counter.
        script.setFallback([act, this](const KxPrompt::Request& r) {
            KxPrompt::Answer a = KxPrompt::defaultAnswer(r);
            // Requests of another kind keep the default answer and are not counted. That is why a
            // refused OK can raise its error box and `dialogs` still ends at 1.
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                ++dialogs;
                // On screen as in a real run (offscreen), so closing it means something.
                r.dialog->show();
                act(r.dialog);
                // An `act` that leaves the dialog open counts as a refusal. One that has accepted,
                // closed or hidden it keeps the result it produced, since reject() would overwrite
                // it.
                if (r.dialog->isVisible())
                    r.dialog->reject();
                // No exec() runs here, so the dialog's own result stands in for the value exec()
                // would have returned.
                a.result = r.dialog->result();
            }
            return a;
        });
    }
    KxPrompt::Script script;
    int dialogs = 0;
};

// click() goes through the dialog's own handler and its checks, so the dialog may still be open
// afterwards, as in the FailedOk cases.
void clickOk(QDialog* d) { button(d, "pushButton_OK")->click(); }
void clickCancel(QDialog* d) { button(d, "pushButton_Cancel")->click(); }

// ---- the dialog entry

TEST(Mj2kEntry, ModalRunWithoutApplicationShowsNothing)
{
    j2k_v_settings s = validBlock();
    const j2k_v_settings before = s;
    DialogScript run(clickOk);
    // A modal call needs the application passed in: with a null pointer it is refused although
    // qApp exists in this process. The same null pointer with flags 0 does run the dialog, see
    // StandAloneUseInsideARunningApplicationRunsModally.
    EXPECT_EQ(showMj2kDialog(&s, 0, 0, MJ2K_DLG_MODAL, nullptr), MJ2K_DLG_NO_APPLICATION);
    EXPECT_EQ(run.dialogs, 0);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    // A null block ends as cancelled, not as a missing application, because here the application
    // is given.
    EXPECT_EQ(showMj2kDialog(nullptr, 0, 0, MJ2K_DLG_MODAL, qApp), MJ2K_DLG_CANCELLED);
}

// `act` ends the dialog, `result` is what the entry must return (0 accepted, 1 not), and `written`
// says whether the caller's block may differ afterwards.
struct EntryCase {
    const char* name;
    std::function<void(QDialog*)> act;
    int result;
    bool written;
};

class Mj2kEntryTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Mj2kEntryTest, CopiesBackOnlyWhenAccepted)
{
    const EntryCase& c = GetParam();
    j2k_v_settings s = validBlock();
    const j2k_v_settings before = s;
    DialogScript run([&](QDialog* d) {
        // An edit is made in every case before the dialog ends, so an unchanged block proves that
        // the edit was dropped and not that there was nothing to write.
        combo(d, "comboBox_Wrapping")->setCurrentIndex(1);
        c.act(d);
    });
    EXPECT_EQ(showMj2kDialog(&s, 0, 0, kMj2kEditFlags, qApp), c.result);
    EXPECT_EQ(run.dialogs, 1);
    // After an accepted run the new wrapping must show and the bytes without a named field must
    // survive. After any other run the whole block must match byte for byte.
    if (c.written) {
        EXPECT_TRUE(s.flags & J2K_FLAG_JP2);
        EXPECT_TRUE(unnamedBytesKept(s));
    } else {
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    }
}

const EntryCase kEntryCases[] = {
    {"Ok", clickOk, 0, true},
    {"Cancel", clickCancel, 1, false},
    {"Closed", [](QDialog* d) { d->close(); }, 1, false},
    {"FailedOkThenClosed",
     [](QDialog* d) {
         // Two layers with the rates 50 and then 10 make OK refuse, so the dialog is still open
         // when the next step ends it. Had OK accepted, the entry would return 0 and the case
         // would fail.
         spin(d, "spinBox_NumLayers")->setValue(2);
         rate(d, 1)->setText("50");
         rate(d, 2)->setText("10");
         clickOk(d);
         d->close();
     },
     1, false},
    // The run ends without the dialog's own buttons or a close (its window goes, the event
    // loop it ran in ends): the refused values stay out of the caller's block.
    {"FailedOkThenTheRunEnds",
     [](QDialog* d) {
         spin(d, "spinBox_NumLayers")->setValue(2);
         rate(d, 1)->setText("50");
         rate(d, 2)->setText("10");
         clickOk(d);
         // hide() sets no result and calls neither accept() nor reject(), and DialogScript then
         // skips its own reject() because the dialog is no longer visible. The result is still the
         // initial 0, QDialog::Rejected.
         d->hide();
     },
     1, false},
};

// The `name` field becomes part of the test name, so it has to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Mj2kEntryTest, ::testing::ValuesIn(kEntryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mj2kEntry, RealModalLoopEndsOnOk)
{
    // The handler lets the dialog run its own exec(); a timer plays the user.
    j2k_v_settings s = validBlock();
    KxPrompt::Script script;
    script.setFallback([](const KxPrompt::Request& r) {
        KxPrompt::Answer a = KxPrompt::defaultAnswer(r);
        if (r.kind == KxPrompt::Kind::Dialog) {
            // The timer is queued before exec() starts and fires only once that loop handles
            // events, when the dialog is already on screen. Clicking before exec() would leave
            // nothing to end the loop.
            QTimer::singleShot(0, [] {
                // The dialog is looked up among the visible top-level windows by its object name.
                // If that name changes, nothing clicks OK and exec() does not return.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->objectName() == "test_qt_appClass") {
                        spin(w, "spinBox_NumLayers")->setValue(2);
                        button(w, "pushButton_OK")->click();
                    }
            });
            // exec() blocks until the timer's click closes the dialog, so the answer carries the
            // real result of the modal loop.
            a.result = r.dialog->exec();
        }
        return a;
    });
    EXPECT_EQ(showMj2kDialog(&s, 0, 0, kMj2kEditFlags, qApp), 0);
    EXPECT_EQ(s.num_layers, 2);
    // One record means that no further prompt, such as an error box, came up. The check is fatal
    // because the next line indexes the first record.
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].title, "MJ2 Encoder Advanced Settings");
}

TEST(Mj2kEntry, StandAloneUseInsideARunningApplicationRunsModally)
{
    j2k_v_settings s = validBlock();
    DialogScript run([](QDialog* d) {
        // Without the edit flags the profile can be chosen. In a run through the plug-in the same
        // combo box and the Set button are disabled, as OkWritesTheBlockBackIntoTheEngineCodec
        // checks.
        EXPECT_TRUE(combo(d, "comboBox_PresetProfile")->isEnabled());
        combo(d, "comboBox_PresetProfile")->setCurrentIndex(1);
        button(d, "pushButton_Set")->click();
        clickOk(d);
    });
    EXPECT_EQ(showMj2kDialog(&s, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(run.dialogs, 1);
    EXPECT_TRUE(s.flags & J2K_FLAG_LOSSLESS) << "the lossless profile's defaults were loaded";
}

// ---- the plug-in

class Mj2kPluginTest : public ::testing::Test {
protected:
    // Runs once for the suite and fills the static members below. A failed load returns at the
    // ASSERT, before the engine's own plug-ins are loaded.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(kxdlgtest::openDialogPlugin(kPluginPath, handle, supported, createDlg));
        kxfix::loadPlugins();
    }
    void SetUp() override
    {
        // Stops each test before it can call through an entry that was not bound.
        ASSERT_NE(supported, nullptr);
        ASSERT_NE(createDlg, nullptr);
    }
    // Returns null when the registry makes no such codec, so callers check before use. The type is
    // set before the block is first read, so a "before" snapshot already reflects it.
    static std::unique_ptr<KxCodec> engineCodec(int type)
    {
        std::unique_ptr<KxCodec> c(kx_registry()->newCodec("mj2kvenc"));
        if (c) {
            EXPECT_EQ(c->setParam("type", Any(type)), 0);
        }
        return c;
    }
    // Returns the block by value, so a snapshot taken before an edit is not touched by what the
    // edit writes into the codec.
    static j2k_v_settings blockOf(KxCodec* c)
    {
        const Any v = c->getParam("settings");
        j2k_v_settings s;
        EXPECT_EQ(v.size(), int(sizeof s));
        std::memcpy(&s, v.data(), sizeof s);
        return s;
    }
    // Static because SetUpTestSuite has no fixture object: the library is opened once and its
    // entries are shared by the tests of this suite.
    static inline void* handle = nullptr;
    static inline KxCodecSupportedFn supported = nullptr;
    static inline KxCreateDlgFn createDlg = nullptr;
};

TEST_F(Mj2kPluginTest, AnswersForMj2kvencOnly)
{
    // The name must match as a whole and in case. One letter more, one less and a trailing space
    // each catch a comparison that looks only at a prefix, and the null name must be answered, not
    // read.
    const struct {
        const char* name;
        int answer;
    } cases[] = {{"mj2kvenc", 0}, {"MJ2KVENC", -1}, {"mj2kvencx", -1}, {"mj2kven", -1}, {"mj2kvenc ", -1}, {"mpegvenc", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(supported(c.name), c.answer) << (c.name ? c.name : "(null)");
}

TEST_F(Mj2kPluginTest, ExportsOnlyItsTwoEntries)
{
    EXPECT_EQ(dlsym(handle, "get_config_api"), nullptr) << "a small plug-in has no configuration API";
    // -D reads the dynamic symbol table and --defined-only drops the imports, which leaves what a
    // host could bind by name. The quotes keep a path with spaces in one argument.
    const std::string cmd = "nm -D --defined-only '" + kPluginPath + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> functions;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[400];
        // A line of nm holds address, type letter and name. The widths 63, 7 and 399 each leave
        // one byte of the buffers for the terminator. The accepted letters cover global code, weak
        // symbols, data, zeroed data and unique globals.
        if (std::sscanf(line, "%63s %7s %399s", addr, type, name) == 3 &&
            (std::strcmp(type, "T") == 0 || std::strcmp(type, "W") == 0 ||
             std::strcmp(type, "D") == 0 || std::strcmp(type, "V") == 0 || std::strcmp(type, "B") == 0 ||
             std::strcmp(type, "u") == 0))
            functions.insert(name);
    }
    // If nm is absent or fails, the test stops here with that cause and does not go on to report
    // missing exports.
    ASSERT_EQ(pclose(p), 0);
    // The linker may add these marks to the table by itself. Erasing a name that is not in the set
    // does nothing.
    for (const char* linkerMark : {"__bss_start", "_edata", "_end"})
        functions.erase(linkerMark);
    // Comparing whole sets fails on a missing entry as well as on an extra one, such as a helper
    // that lost its hidden visibility.
    EXPECT_EQ(functions, (std::set<std::string>{"codec_supported", "create_dlg"}));
}

TEST_F(Mj2kPluginTest, OkWritesTheBlockBackIntoTheEngineCodec)
{
    // Type 0x7001 goes with the profile text "JPEG 2000 Lossy" checked below. FakeCodec reports
    // 0x7000, for which the dialog shows "JPEG 2000 Lossless".
    auto codec = engineCodec(0x7001);
    ASSERT_TRUE(codec);
    const j2k_v_settings before = blockOf(codec.get());
    // createDlg hands over a raw pointer that the test then owns and deletes.
    std::unique_ptr<SettingsDlg> dlg(createDlg(nullptr));
    ASSERT_TRUE(dlg);
    DialogScript run([](QDialog* d) {
        // The host locks the profile and shows the codec's type.
        EXPECT_FALSE(combo(d, "comboBox_PresetProfile")->isEnabled());
        EXPECT_FALSE(button(d, "pushButton_Set")->isEnabled());
        EXPECT_EQ(combo(d, "comboBox_PresetProfile")->currentText(), "JPEG 2000 Lossy");
        combo(d, "comboBox_Progression")->setCurrentIndex(1);
        combo(d, "comboBox_Wrapping")->setCurrentIndex(1);
        clickOk(d);
    });
    EXPECT_EQ(dlg->edit(codec.get(), nullptr), 0);
    EXPECT_EQ(run.dialogs, 1);
    const j2k_v_settings after = blockOf(codec.get());
    // Progression index 1 must arrive as the CPRL flag. The wrapping is a pair of flags, so
    // choosing JP2 has to clear JPC as well as set its own.
    EXPECT_TRUE(after.flags & J2K_FLAG_CPRL);
    EXPECT_TRUE(after.flags & J2K_FLAG_JP2);
    EXPECT_FALSE(after.flags & J2K_FLAG_JPC);
    // Bytes the dialog has no field for must come back as the engine had them, so the dialog has
    // to edit the block it was given and not build a new one.
    EXPECT_EQ(std::memcmp(after.reserved_104, before.reserved_104, sizeof before.reserved_104), 0);
}

TEST_F(Mj2kPluginTest, CancelLeavesTheEngineBlockAlone)
{
    auto codec = engineCodec(0);
    ASSERT_TRUE(codec);
    const j2k_v_settings before = blockOf(codec.get());
    std::unique_ptr<SettingsDlg> dlg(createDlg(nullptr));
    DialogScript run([](QDialog* d) {
        // Both edits come before Cancel, so the byte comparison at the end shows that they were
        // discarded.
        combo(d, "comboBox_DWTLevels")->setCurrentIndex(0);
        spin(d, "spinBox_NumLayers")->setValue(4);
        clickCancel(d);
    });
    // The plug-in reports a cancelled edit as -1, whereas showMj2kDialog returns 1 for the same
    // ending.
    EXPECT_EQ(dlg->edit(codec.get(), nullptr), -1);
    EXPECT_EQ(run.dialogs, 1);
    const j2k_v_settings after = blockOf(codec.get());
    EXPECT_EQ(std::memcmp(&after, &before, sizeof before), 0);
}

// A codec that hands out what a test gives it and counts what comes back.
class FakeCodec : public KxCodec {
public:
    explicit FakeCodec(Any s, int answer = 0) : settings(std::move(s)), setAnswer(answer) {}
    void getParam(const char* name, Any& v) override
    {
        if (std::strcmp(name, "settings") == 0)
            v = settings;
        else if (std::strcmp(name, "type") == 0)
            v = Any(0x7000);
        else
            v = Any();
    }
    int setParam(const char* name, const Any& v) override
    {
        // Only "settings" can be written. Any other name is refused and not counted, so `writes`
        // is the number of blocks handed back.
        if (std::strcmp(name, "settings") != 0)
            return -1;
        // Counted before the answer is looked at, so a refused block also shows up as a write. The
        // stored settings change only when the answer is 0.
        ++writes;
        if (setAnswer == 0)
            settings = v;
        return setAnswer;
    }
    const char* name() const override { return "mj2kvenc"; }
    Any settings;
    int setAnswer = 0;
    int writes = 0;
};

TEST_F(Mj2kPluginTest, CodecWithoutAWholeBlockIsRefusedWithoutADialog)
{
    // Larger than the longest block cut from it, so the 4097-byte case still lies within the
    // buffer.
    std::vector<unsigned char> bytes(8192, 0);
    // No value, a plain number, and blocks one byte either side of 4096: the size has to match
    // exactly. A check for "at least 4096" would let the last one through.
    for (const Any& settings : {Any(), Any(5), Any::block(bytes.data(), 4095), Any::block(bytes.data(), 4097)}) {
        FakeCodec codec(settings);
        std::unique_ptr<SettingsDlg> dlg(createDlg(nullptr));
        DialogScript run(clickOk);
        EXPECT_EQ(dlg->edit(&codec, nullptr), -1) << settings.toString();
        // The refusal must come before the dialog opens. Otherwise the script would click OK and a
        // block of the wrong size could be written back.
        EXPECT_EQ(run.dialogs, 0);
        EXPECT_EQ(codec.writes, 0);
    }
}

TEST_F(Mj2kPluginTest, AcceptedBlockGoesBackThroughSetParam)
{
    const j2k_v_settings s = validBlock();
    for (int answer : {0, -1}) {
        FakeCodec codec(Any::block(&s, sizeof s), answer);
        std::unique_ptr<SettingsDlg> dlg(createDlg(nullptr));
        DialogScript run([](QDialog* d) {
            EXPECT_EQ(combo(d, "comboBox_PresetProfile")->currentText(), "JPEG 2000 Lossless");
            spin(d, "spinBox_NumLayers")->setValue(3);
            clickOk(d);
        });
        // A codec refusing the block is no success.
        EXPECT_EQ(dlg->edit(&codec, nullptr), answer == 0 ? 0 : -1);
        // The codec is asked once whatever it answers: a refusal is reported through edit() and
        // not tried again.
        EXPECT_EQ(codec.writes, 1);
        if (answer == 0) {
            // Reads the layer count from the raw bytes at offset 0x10, so this pins the place of
            // the field in the block as well as its value.
            EXPECT_EQ(kxb_get<int32_t>(codec.settings.data(), 0x10), 3);
        }
    }
}

// ---- what reaches the codestream

// The segment of the marker 0xff`marker` in the main header of the first JPEG 2000
// codestream in `bytes` (a bare codestream or a JP2 file), read marker by marker from SOC:
// the bytes after its length; empty when there is none.
std::vector<uint8_t> headerSegment(const std::vector<uint8_t>& bytes, uint8_t marker)
{
    // Skips whatever comes before the codestream, such as the boxes of a JP2 file, up to the bytes
    // ff 4f. If they are missing, `at` stops on the last byte and the step of 2 below takes it
    // past the end, so the result is empty.
    size_t at = 0;
    while (at + 1 < bytes.size() && !(bytes[at] == 0xff && bytes[at + 1] == 0x4f))
        ++at;
    for (at += 2; at + 4 <= bytes.size();) {
        // The length is big-endian and counts its own two bytes but not the marker. A segment of
        // length 12 therefore has 10 bytes of content, from at + 4 up to at + 14, where the next
        // marker starts.
        const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        // Ends the walk when it is not on a marker, when the length is too small to cover itself,
        // or when the segment would run past the data. The copy below relies on these bounds.
        if (bytes[at] != 0xff || length < 2 || at + 2 + length > bytes.size())
            break;
        if (bytes[at + 1] == marker)
            return std::vector<uint8_t>(bytes.begin() + long(at + 4), bytes.begin() + long(at + 2 + length));
        at += 2 + length;
    }
    return {};
}

// The COD segment (coding style defaults).
std::vector<uint8_t> codSegment(const std::vector<uint8_t>& bytes)
{
    return headerSegment(bytes, 0x52);
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // An int, not a byte, so that the value 0xff, which starts each marker, is not taken for
        // EOF.
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

// An encode pipe of the engine's "mj2kvenc" for pictures of 64 x 48, into "rawmux" (a file
// a picture): `pipe`, and its encoder `engine`.
void newPipe(std::unique_ptr<KxEncodePipe>& pipe, KxCodec*& engine)
{
    // Results go out through the parameters because the ASSERT macros need a void function.
    // Callers wrap the call in ASSERT_NO_FATAL_FAILURE, since a fatal failure only leaves this
    // function.
    pipe.reset(KxEncodePipe::create());
    ASSERT_TRUE(pipe);
    ASSERT_EQ(pipe->setMuxer("rawmux"), 0) << pipe->errorDesc();
    ASSERT_GE(pipe->addStream(KX_STREAM_VIDEO, "mj2kvenc"), 0) << pipe->errorDesc();
    // A plain pointer obtained from the pipe: the tests use it only while they hold `pipe`, and
    // edit its settings before the pipe is opened.
    engine = pipe->videoEncoder(0);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->setParam("width", Any(64)), 0);
    ASSERT_EQ(engine->setParam("height", Any(48)), 0);
}

// Writes `count` pictures (luma ramps a step apart, grey chroma) through `pipe` into the
// fresh folder `dir`: pic_00000.j2k and on.
void writePictures(KxEncodePipe& pipe, const std::string& dir, int count)
{
    // Clears the pictures of an earlier run, which could otherwise be read as the output of this
    // one.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(pipe.open(Any(dir + "/pic.j2k")), 0) << pipe.errorDesc();
    for (int n = 0; n < count; ++n) {
        KxFrame f;
        ASSERT_EQ(f.init(KX_FOURCC_I420, 64, 48), 0);
        // Rows are reached through the stride, which may exceed the width. Luma wraps at 256: x =
        // 10, y = 5, n = 1 gives 46, while x = 63, y = 47, n = 1 gives 300, stored as 44.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < f.height(p); ++y)
                for (int x = 0; x < f.width(p); ++x)
                    f.plane(p)[y * f.stride(p) + x] = uint8_t(p ? 128 : (x * 4 + y + n) & 0xff);
        ASSERT_EQ(pipe.writeFrame(KX_STREAM_VIDEO, 0, &f), 0) << pipe.errorDesc();
    }
    // The tests read the files only after this call has succeeded.
    ASSERT_EQ(pipe.close(), 0) << pipe.errorDesc();
}

TEST_F(Mj2kPluginTest, EveryFieldTheEncoderWritesReachesTheCodestream)
{
    struct Case {
        const char* what;
        // The combo order is not the codestream's numbering: wavelet index 0 is the 5/3, coded 1,
        // and index 1 is the 9/7, coded 0. Progression index 1 is CPRL, coded 4.
        int wrapping, wavelet, progression, layers; // the combo indices and the layer count
        // What the codestream carries.
        bool jp2;
        int progressionCode; // COD: 0 LRCP, 4 CPRL
        int transform;       // COD: 0 the 9/7, 1 the 5/3 wavelet
    };
    // The two rows differ in each setting, so a field that stays at a fixed value fails in at
    // least one of them.
    const Case cases[] = {
        {"codestream, 9/7, LRCP, one layer", 0, 1, 0, 1, false, 0, 0},
        {"JP2 file, 5/3, CPRL, three layers", 1, 0, 1, 3, true, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(newPipe(pipe, engine));

        std::unique_ptr<SettingsDlg> dlg(createDlg(nullptr));
        QStringList offered;
        DialogScript run([&](QDialog* d) {
            combo(d, "comboBox_Wrapping")->setCurrentIndex(c.wrapping);
            combo(d, "comboBox_DWTType")->setCurrentIndex(c.wavelet);
            combo(d, "comboBox_Progression")->setCurrentIndex(c.progression);
            spin(d, "spinBox_NumLayers")->setValue(c.layers);
            // What the encoder cannot write is not offered.
            for (const char* n : {"comboBox_DWTLevels", "comboBox_Precinct", "comboBox_Codeblock",
                                  "comboBox_Acceleration", "spinBox_BitDepth", "comboBox_Subsampling", "checkBox_CBR",
                                  "checkBox_xyz2rgb"})
                if (child<QWidget>(d, n)->isEnabled())
                    offered << QString::fromLatin1(n);
            clickOk(d);
        });
        ASSERT_EQ(dlg->edit(engine, nullptr), 0);
        EXPECT_TRUE(offered.isEmpty()) << "offered: " << offered.join(QStringLiteral(", ")).toStdString();

        // The pointer difference gives the row number for the folder name. It works only because
        // `c` is a reference into `cases`; a copy would break it.
        const std::string dir = kxfix::path(std::string("mj2k_fields_") + std::to_string(&c - cases));
        ASSERT_NO_FATAL_FAILURE(writePictures(*pipe, dir, 2));

        const std::vector<uint8_t> bytes = fileBytes(dir + "/pic_00000.j2k");
        // Makes sure the eight signature bytes and the first two bytes can be read below.
        ASSERT_GE(bytes.size(), 12u);
        static const uint8_t kJp2Signature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
        EXPECT_EQ(std::equal(std::begin(kJp2Signature), std::end(kJp2Signature), bytes.begin()), c.jp2);
        EXPECT_EQ(bytes[0] == 0xff && bytes[1] == 0x4f, !c.jp2) << "a bare codestream starts with SOC";
        const std::vector<uint8_t> cod = codSegment(bytes);
        ASSERT_GE(cod.size(), 10u);
        EXPECT_EQ(cod[1], c.progressionCode) << "progression order";
        // Two bytes, high byte first: 0 and 3 make three layers.
        EXPECT_EQ(cod[2] << 8 | cod[3], c.layers) << "quality layers";
        EXPECT_EQ(cod[9], c.transform) << "wavelet";
        EXPECT_EQ(kxfix::probe(dir + "/pic_00000.j2k", "v:0", "stream=width"), "64");
    }
}

// What FFmpeg's encoder fixes, the dialog shows as the codestream carries it: the wavelet
// levels, the code-block size and the precincts of the COD segment, the sample depth and
// the capabilities (no D-Cinema profile) of the SIZ segment, whatever the block holds; and
// OK leaves the block's own values of those fields as they were.
TEST_F(Mj2kPluginTest, FixedFieldsShowWhatTheCodestreamCarries)
{
    struct Case {
        const char* what;
        void (*change)(j2k_v_settings& s);
    };
    const Case cases[] = {
        {"the engine's block", [](j2k_v_settings&) {}},
        {"a block of other values",
         [](j2k_v_settings& s) {
             s.dwt_levels = 3;
             s.codeblock_width_exp = s.codeblock_height_exp = 5;
             s.precinct_width_exp = s.precinct_height_exp = 7;
             s.max_bit_depth = 16;
             s.flags |= J2K_FLAG_CBR | J2K_FLAG_XYZ | J2K_FLAG_DCI_2K;
         }},
        {"a 4K D-Cinema block", [](j2k_v_settings& s) { s.flags |= J2K_FLAG_DCI_4K; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KxEncodePipe> pipe;
        KxCodec* engine = nullptr;
        ASSERT_NO_FATAL_FAILURE(newPipe(pipe, engine));
        // Starts from the engine's own block, so only the fields under test differ. After the
        // change, `before` is what the block must still hold once OK has been clicked.
        j2k_v_settings before = blockOf(engine);
        c.change(before);
        ASSERT_EQ(engine->setParam("settings", Any::block(&before, sizeof before)), 0);

        std::unique_ptr<SettingsDlg> dlg(createDlg(nullptr));
        QString levels, codeblock, precinct;
        int depth = 0;
        // Start values that the checks would catch if the script never filled them in: a depth of
        // 0 cannot equal a stored depth plus 1.
        bool cinema2k = true, cinema4k = true;
        DialogScript run([&](QDialog* d) {
            levels = combo(d, "comboBox_DWTLevels")->currentText();
            codeblock = combo(d, "comboBox_Codeblock")->currentText();
            precinct = combo(d, "comboBox_Precinct")->currentText();
            depth = spin(d, "spinBox_BitDepth")->value();
            cinema2k = check(d, "checkBox_2k")->isChecked();
            cinema4k = check(d, "checkBox_4k")->isChecked();
            clickOk(d);
        });
        ASSERT_EQ(dlg->edit(engine, nullptr), 0);
        const j2k_v_settings after = blockOf(engine);
        EXPECT_EQ(after.dwt_levels, before.dwt_levels);
        EXPECT_EQ(after.codeblock_width_exp, before.codeblock_width_exp);
        EXPECT_EQ(after.precinct_width_exp, before.precinct_width_exp);
        EXPECT_EQ(after.max_bit_depth, before.max_bit_depth);
        // Only these four flags are compared, because OK may rewrite others, such as the wrapping
        // and the progression.
        EXPECT_EQ(after.flags & (J2K_FLAG_CBR | J2K_FLAG_XYZ | J2K_FLAG_DCI_2K | J2K_FLAG_DCI_4K),
                  before.flags & (J2K_FLAG_CBR | J2K_FLAG_XYZ | J2K_FLAG_DCI_2K | J2K_FLAG_DCI_4K));

        const std::string dir = kxfix::path(std::string("mj2k_fixed_") + std::to_string(&c - cases));
        ASSERT_NO_FATAL_FAILURE(writePictures(*pipe, dir, 1));

        const std::vector<uint8_t> bytes = fileBytes(dir + "/pic_00000.j2k");
        const std::vector<uint8_t> cod = codSegment(bytes);
        const std::vector<uint8_t> siz = headerSegment(bytes, 0x51);
        ASSERT_GE(cod.size(), 10u);
        // Rsiz takes 2 bytes, the eight 4-byte sizes 32 and the component count 2, so the first
        // component's depth is byte 36 and 37 bytes are needed.
        ASSERT_GE(siz.size(), 37u);
        // COD: Scod, progression, layers (2), MCT, then the levels and the code-block
        // width and height exponents less 2; Scod bit 0 says whether precinct sizes follow.
        EXPECT_EQ(levels.toInt(), cod[5]) << "wavelet levels";
        // A stored 4 stands for the exponent 6, so the bytes 4 and 4 must show as "64 x 64".
        EXPECT_EQ(codeblock.toStdString(),
                  std::to_string(1 << (cod[6] + 2)) + " x " + std::to_string(1 << (cod[7] + 2)))
            << "code-block size";
        ASSERT_EQ(cod[0] & 1, 0) << "precinct sizes written";
        EXPECT_EQ(precinct, "Maximal");
        // SIZ: Rsiz (the capabilities: 3 and 4 the 2K and 4K D-Cinema profiles), the sizes,
        // the component count, then each component's depth less 1.
        const int rsiz = siz[0] << 8 | siz[1];
        // The box has to follow the codestream even where the block's own D-Cinema flag is set, as
        // in the second and third cases.
        EXPECT_EQ(cinema2k, rsiz == 3) << "Rsiz " << rsiz;
        EXPECT_EQ(cinema4k, rsiz == 4) << "Rsiz " << rsiz;
        // The top bit tells signed samples from unsigned ones and is masked off. A stored 7 is a
        // depth of 8.
        EXPECT_EQ(depth, (siz[36] & 0x7f) + 1) << "sample depth";
    }
}

} // namespace
