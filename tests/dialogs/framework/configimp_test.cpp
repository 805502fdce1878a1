// The config-API object, the shared edit step, module information, module-name matching
// and the locale-independent formatting of the dialog framework.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "../common/kx_settings_codec.h"
#include "kxdlg/configfile.h"
#include "kxdlg/configimp.h"
#include "kxdlg/exports.h"
#include "kxdlg/textformat.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/log.h"

namespace fs = std::filesystem;

namespace {

// A codec that holds a "settings" value and counts what the framework does with it.
struct BlockCodec : kxdlgtest::SettingsCodec {
    // The name testenc reappears in the invalid structure size message that later tests look for.
    explicit BlockCodec(Any s) : SettingsCodec(std::move(s), "testenc") {}
};

// Gives a block whose bytes count up from fill, so a shifted or incomplete copy shows: blockOf(16,
// 10) holds 10 to 25. Values past 255 wrap to 0.
Any blockOf(int size, unsigned char fill = 0)
{
    std::vector<unsigned char> bytes(static_cast<size_t>(size), fill);
    for (int i = 0; i < size; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<unsigned char>(fill + i);
    return Any::block(bytes.data(), size);
}

// A dispatcher whose functions record how they were called.
struct Recorder {
    // Kept in call order, refused ids included, so a test can compare the whole sequence.
    std::vector<int> askedIds;
    bool offerLoad = true;
    bool offerSave = true;
    bool offerShow = true;
    // What fakeSave returns: 0 makes an export succeed, and the tests use 1 for a failure.
    int saveResult = 0;
    std::vector<unsigned char> savedBytes;
    // Compared only as an address, to tell whether the parameter set or the plain buffer was
    // handed over.
    const void* savedPointer = nullptr;
    std::string savedPath;
    int saves = 0;
    // What fakeShow returns. In the edit test 1000 leads to a write-back, while 1001 and 1 do not.
    int showResult = 1000;
    unsigned showFlags = 0;
    void* showArg = nullptr;
    int shows = 0;
    // Number of bytes fakeSave copies. The save function is given no size, so a test must set this
    // to no more than the memory it hands over, or the copy reads past the end.
    int savedSize = 16;
};
// Plain function pointers carry no context, so the fakes reach the running test's recorder through
// this global. It is null outside a ConfigImpTest, and the fakes that record do not check it.
Recorder* rec = nullptr;

// Serves only as an address to compare with loadFunction(); it records nothing.
int fakeLoad(void*, const char*)
{
    return 0;
}

// Copies the bytes during the call, because the memory behind set need not exist once the export
// has returned. A null set is still counted as a save but leaves savedBytes as they were.
int fakeSave(void* set, const char* path)
{
    ++rec->saves;
    rec->savedPointer = set;
    rec->savedPath = path ? path : "";
    if (set) {
        auto* p = static_cast<unsigned char*>(set);
        rec->savedBytes.assign(p, p + rec->savedSize);
    }
    return rec->saveResult;
}

// Changes the block in place as a dialog would, with byte arithmetic that wraps at 256: 10 becomes
// 110. It touches 16 bytes regardless of the caller, so set must point to at least that many.
int fakeShow(void* set, unsigned flags, void* arg)
{
    ++rec->shows;
    rec->showFlags = flags;
    rec->showArg = arg;
    // The dialog edits the block: every byte + 100.
    auto* p = static_cast<unsigned char*>(set);
    for (int i = 0; i < 16; ++i)
        p[i] = static_cast<unsigned char>(p[i] + 100);
    return rec->showResult;
}

// Notes the id before answering, so a function that is switched off still counts as asked for. The
// offer flags are read at the time of the call.
KxApiFunc dispatcher(int id)
{
    rec->askedIds.push_back(id);
    switch (id) {
    case KX_API_LOAD_PARAM_SET: return rec->offerLoad ? reinterpret_cast<KxApiFunc>(&fakeLoad) : nullptr;
    case KX_API_SAVE_PARAM_SET: return rec->offerSave ? reinterpret_cast<KxApiFunc>(&fakeSave) : nullptr;
    case KX_API_SHOW_PAGES: return rec->offerShow ? reinterpret_cast<KxApiFunc>(&fakeShow) : nullptr;
    default: return nullptr;
    }
}

// Google Test builds a new fixture object for each test, so every test starts with a default
// Recorder. The debug log is shared by the process and has to be cleared by hand, or a line from
// an earlier test could satisfy dbgHas.
class ConfigImpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rec = &recorder;
        kx_dbg()->clearRecent();
    }
    void TearDown() override { rec = nullptr; }
    Recorder recorder;
};

// Only the size counts: TConfigImp takes 16 bytes as the settings length it accepts, and 40 bytes
// as the length of the set it passes on.
struct Settings16 {
    unsigned char bytes[16];
};
struct ParamSet40 {
    unsigned char bytes[40];
};

// Finds text anywhere within an entry, but only at error level; the same words logged at another
// level do not count.
bool dbgHas(const std::string& text)
{
    for (const KxLogEntry& e : kx_dbg()->recent()) {
        if (e.level == KX_DBG_ERROR && e.text.find(text) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// The literal numbers pin the values of the ids as well as their order, which comparing with the
// KX_API constants would not do. Import stays unavailable although a load function was found.
TEST_F(ConfigImpTest, ConstructorAsksLoadSaveShowOnce)
{
    KxConfigImp api(dispatcher);
    EXPECT_EQ(recorder.askedIds, (std::vector<int>{0x2001, 0x2002, 0x2008}));
    EXPECT_EQ(api.loadFunction(), &fakeLoad);
    EXPECT_EQ(api.saveFunction(), &fakeSave);
    EXPECT_EQ(api.showFunction(), &fakeShow);
    EXPECT_TRUE(api.canExportSettings());
    EXPECT_FALSE(api.canImportSettings());
}

// Both refusals come before the codec is touched, which the read count of 0 shows.
TEST_F(ConfigImpTest, WithoutDispatcherOrSaveFunctionNothingExports)
{
    KxConfigImp none(nullptr);
    BlockCodec codec(blockOf(16));
    EXPECT_FALSE(none.canExportSettings());
    EXPECT_EQ(none.exportSettings(&codec, "x.ini"), -1);

    // Must be set before the object is built, since the dispatcher is asked in the constructor.
    recorder.offerSave = false;
    KxConfigImp noSave(dispatcher);
    EXPECT_FALSE(noSave.canExportSettings());
    EXPECT_EQ(noSave.exportSettings(&codec, "x.ini"), -1);
    EXPECT_EQ(codec.reads, 0);
}

TEST_F(ConfigImpTest, ImportIsNotOffered)
{
    KxConfigImp api(dispatcher);
    BlockCodec codec(blockOf(16));
    EXPECT_EQ(api.importSettings(&codec, "x.ini"), -1);
    EXPECT_EQ(codec.reads, 0);
    EXPECT_EQ(codec.writes, 0);
}

// With no buffer involved, the save function sees the codec's own bytes, here 5 to 20.
TEST_F(ConfigImpTest, ExportWithoutBufferHandsTheBlockItself)
{
    KxConfigImp api(dispatcher);
    BlockCodec codec(blockOf(16, 5));
    EXPECT_EQ(api.exportSettings(&codec, "out.ini"), 0);
    ASSERT_EQ(recorder.saves, 1);
    EXPECT_EQ(recorder.savedPath, "out.ini");
    EXPECT_EQ(recorder.savedBytes, std::vector<unsigned char>(codec.settings.data(), codec.settings.data() + 16));

    // A non-zero result from the save function comes back as -1, yet the call itself took place
    // and is counted. The invalid value after it fails before saving, so the total stays at 2.
    recorder.saveResult = 1;
    EXPECT_EQ(api.exportSettings(&codec, "out.ini"), -1);
    BlockCodec invalid{Any()};
    EXPECT_EQ(api.exportSettings(&invalid, "out.ini"), -1);
    EXPECT_EQ(recorder.saves, 2);
}

// Runs saveParamSet with and without a buffer. The size check applies only when a buffer is given,
// because only then is the block copied into memory of a fixed length; without one a block of 3
// bytes passes although 16 are expected.
TEST_F(ConfigImpTest, SaveParamSetCases)
{
    struct Case {
        const char* what;
        int blockSize;
        bool withBuffer;
        int expectedSize;
        bool withParamSet;
        int result;
        bool saved;
        bool debugLine;
    } cases[] = {
        {"matching size, parameter set", 16, true, 16, true, 0, true, false},
        {"matching size, buffer only", 16, true, 16, false, 0, true, false},
        {"size one short", 15, true, 16, true, -1, false, true},
        {"size one long", 17, true, 16, true, -1, false, true},
        {"no buffer, any size", 3, false, 16, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning a fresh value keeps the object's address, so rec stays valid from case to
        // case.
        recorder = Recorder();
        kx_dbg()->clearRecent();
        KxConfigImp api(dispatcher);
        BlockCodec codec(blockOf(c.blockSize, 1));
        unsigned char buffer[16] = {};
        unsigned char paramSet[40];
        std::memset(paramSet, 0xEE, sizeof(paramSet));
        // Without a buffer the block itself is handed over, so fakeSave may read only blockSize
        // bytes, 3 in the last case.
        recorder.savedSize = c.withBuffer ? 16 : c.blockSize;
        const int r = api.saveParamSet(&codec, "p.ini", c.withBuffer ? buffer : nullptr,
                                       c.expectedSize, c.withParamSet ? paramSet : nullptr);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(recorder.saves, c.saved ? 1 : 0);
        EXPECT_EQ(dbgHas("saveParamSet: invalid structure size passed for testenc"), c.debugLine);
        // The buffer receives the settings in both variants. The pointer passed to the save
        // function is the parameter set when there is one, otherwise the buffer.
        if (c.saved && c.withBuffer) {
            EXPECT_EQ(std::memcmp(buffer, codec.settings.data(), 16), 0);
            EXPECT_EQ(recorder.savedPointer, c.withParamSet ? static_cast<void*>(paramSet)
                                                            : static_cast<void*>(buffer));
        }
    }
}

// The 16 settings bytes come first and the remaining 40 - 16 = 24 bytes must be zero, so the save
// function never sees leftover memory.
TEST_F(ConfigImpTest, TemplateExportZeroFillsTheParameterSet)
{
    TConfigImp<Settings16, ParamSet40> api(dispatcher);
    BlockCodec codec(blockOf(16, 1));
    // The template passes a whole ParamSet40, so all 40 bytes can be read back.
    recorder.savedSize = 40;
    EXPECT_EQ(api.exportSettings(&codec, "t.cfg"), 0);
    ASSERT_EQ(recorder.savedBytes.size(), 40u);
    EXPECT_EQ(std::memcmp(recorder.savedBytes.data(), codec.settings.data(), 16), 0);
    EXPECT_EQ(std::vector<unsigned char>(recorder.savedBytes.begin() + 16, recorder.savedBytes.end()),
              std::vector<unsigned char>(24, 0));

    // One byte short of Settings16: the export fails with the debug line and without a second
    // save.
    BlockCodec wrong(blockOf(15));
    EXPECT_EQ(api.exportSettings(&wrong, "t.cfg"), -1);
    EXPECT_TRUE(dbgHas("saveParamSet: invalid structure size passed for testenc"));
    EXPECT_EQ(recorder.saves, 1);
}

// --- the shared edit step ------------------------------------------------------------------

namespace {
// Counts fix-up calls; the edit test sets it back to 0 for each case.
int fixups = 0;
// Takes its result from the settings as they were before the dialog: 10 gives 11, replacing the
// 110 that fakeShow left. A failed ASSERT_EQ returns from this function only, leaving after
// unchanged.
void addOneToFirstByte(const unsigned char* before, unsigned char* after, int size)
{
    ++fixups;
    ASSERT_EQ(size, 16);
    after[0] = static_cast<unsigned char>(before[0] + 1);
}
} // namespace

// Covers acceptance, two other dialog results and a missing show function. The edit step returns 0
// in all four cases, so its return value does not tell whether settings were written; the write
// count does.
TEST_F(ConfigImpTest, EditWritesBackOnlyAcceptedSettings)
{
    struct Case {
        int showResult;
        bool offerShow;
        bool written;
    } cases[] = {{1000, true, true}, {1001, true, false}, {1, true, false}, {1000, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showResult);
        recorder = Recorder();
        recorder.showResult = c.showResult;
        recorder.offerShow = c.offerShow;
        fixups = 0;
        BlockCodec codec(blockOf(16, 10));
        // Kept for the cases that must leave the codec's settings as they were, although fakeShow
        // has already changed the block it was given.
        const Any before = codec.settings;
        EXPECT_EQ(kxEditCodecSettings(&codec, dispatcher, 16, 40, 0x1000E047, addOneToFirstByte), 0);
        EXPECT_EQ(recorder.shows, c.offerShow ? 1 : 0);
        EXPECT_EQ(codec.writes, c.written ? 1 : 0);
        EXPECT_EQ(fixups, c.written ? 1 : 0);
        if (c.written) {
            EXPECT_EQ(codec.settings.data()[0], 11);  // corrected by the fix-up
            EXPECT_EQ(codec.settings.data()[1], 111); // as the dialog left it
        } else {
            EXPECT_EQ(codec.settings, before);
        }
        // Without a show function the recorder's flags keep their initial 0, so there is nothing
        // to compare.
        if (c.offerShow) {
            EXPECT_EQ(recorder.showFlags, 0x1000E047u);
        }
    }
}

// Three values that are no 16-byte block: one too short, a plain number that happens to be 16, and
// an invalid one. A null codec is refused in the same way, and the dialog is not shown for any of
// them.
TEST_F(ConfigImpTest, EditRefusesUnreadableSettings)
{
    BlockCodec shortBlock(blockOf(15));
    BlockCodec number{Any(16)};
    BlockCodec missing{Any()};
    for (BlockCodec* c : {&shortBlock, &number, &missing}) {
        EXPECT_EQ(kxEditCodecSettings(c, dispatcher, 16, 40, 0, nullptr), -1);
        EXPECT_EQ(c->writes, 0);
    }
    EXPECT_EQ(kxEditCodecSettings(nullptr, dispatcher, 16, 40, 0, nullptr), -1);
    EXPECT_EQ(recorder.shows, 0);
}

// The third argument of the show function is the application object, or null while there is none.
// The first half therefore relies on no application existing when the test starts.
TEST_F(ConfigImpTest, EditPassesTheRunningApplication)
{
    // QCoreApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "configimp_test";
    static char* argv[] = {name, nullptr};
    {
        BlockCodec codec(blockOf(16));
        kxEditCodecSettings(&codec, dispatcher, 16, 40, 0, nullptr);
        EXPECT_EQ(recorder.showArg, nullptr);
    }
    QCoreApplication app(argc, argv);
    BlockCodec codec(blockOf(16));
    kxEditCodecSettings(&codec, dispatcher, 16, 40, 0, nullptr);
    EXPECT_EQ(recorder.showArg, static_cast<void*>(&app));
}

// --- module information and names ----------------------------------------------------------

TEST(ModuleInfo, AnswersByWhat)
{
    const KxModuleInfo info{"Maker Module", 0, 1, "1.2.3", "PLATFORM"};
    struct {
        int what;
        std::vector<unsigned char> expected;
    } cases[] = {
        {1, {'M', 'a', 'k', 'e', 'r', ' ', 'M', 'o', 'd', 'u', 'l', 'e'}},
        {2, {0, 0, 0, 0}},
        {3, {1, 0, 0, 0}},
        {4, {'1', '.', '2', '.', '3'}},
        {5, {'P', 'L', 'A', 'T', 'F', 'O', 'R', 'M'}},
    };
    // Filling the output with 0xCC reveals any byte written past the answer. Numbers arrive as
    // four bytes with the lowest first, so 1 reads 1, 0, 0, 0.
    for (const auto& c : cases) {
        std::vector<unsigned char> out(32, 0xCC);
        EXPECT_EQ(kxModuleInfoAnswer(info, c.what, out.data()), 0);
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + c.expected.size()), c.expected);
        EXPECT_EQ(out[c.expected.size()], 0xCC) << "no terminating zero is written";
    }
    // Selectors just outside 1 to 5 and a null output pointer are answered with 1.
    unsigned char buf[8];
    EXPECT_EQ(kxModuleInfoAnswer(info, 0, buf), 1);
    EXPECT_EQ(kxModuleInfoAnswer(info, 6, buf), 1);
    EXPECT_EQ(kxModuleInfoAnswer(info, 1, nullptr), 1);
}

// A match at any position of the list gives 0, not an index. Differences in case, a trailing
// space, a prefix or an extra letter all give -1, as do an empty or null name and a null list.
TEST(ModuleNames, ExactByteComparison)
{
    // The closing nullptr marks the end of the list, as no length is passed.
    const char* const names[] = {"stdh264venc", "h264venc", nullptr};
    struct {
        const char* name;
        int result;
    } cases[] = {{"h264venc", 0}, {"stdh264venc", 0}, {"H264VENC", -1}, {"h264venc ", -1}, {"h264vencx", -1}, {"h264ven", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(kxMatchModuleName(names, c.name), c.result) << (c.name ? c.name : "(null)");
    EXPECT_EQ(kxMatchModuleName(nullptr, "h264venc"), -1);
}

// --- formatting --------------------------------------------------------------------------

TEST(DebugPrintf, WritesOneLineToStandardError)
{
    testing::internal::CaptureStderr();
    debugPrintf("V%03d:value %d, rate %.2f fps", 27, -5, 29.97);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "V027:value -5, rate 29.97 fps\n");

    // Long output is cut to 511 characters, with the newline kept: 510 times x and the line end.
    const std::string longText(2000, 'x');
    testing::internal::CaptureStderr();
    debugPrintf("%s", longText.c_str());
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.size(), 511u);
    EXPECT_EQ(out.back(), '\n');
}

// kxFormatC returns the whole text at 3002 characters. kxSnprintfC follows snprintf: it returns
// the full length 9, while the 8-byte buffer holds 7 digits and the terminating zero.
TEST(Formatting, LongResults)
{
    const std::string longText(3000, 'y');
    EXPECT_EQ(kxFormatC("<%s>", longText.c_str()), "<" + longText + ">");
    char small[8];
    EXPECT_EQ(kxSnprintfC(small, sizeof(small), "%d", 123456789), 9);
    EXPECT_STREQ(small, "1234567");
}

// A German locale writes decimal commas; settings files and messages must not.
TEST(Formatting, IndependentOfTheProcessLocale)
{
    // The process id keeps test programs running at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("kxdlg_locale_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() +
                            "' >/dev/null 2>&1";
    // A non-zero exit status alone does not skip the test; the locale folder must be missing as
    // well.
    if (std::system(cmd.c_str()) != 0 && !fs::exists(dir / "de_DE.UTF-8")) {
        fs::remove_all(dir);
        GTEST_SKIP() << "no German locale can be made here";
    }
    ::setenv("LOCPATH", dir.c_str(), 1);
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (!german) {
        ::unsetenv("LOCPATH");
        fs::remove_all(dir);
        GTEST_SKIP() << "the German locale does not load";
    }
    char plain[32];
    std::snprintf(plain, sizeof(plain), "%.2f", 25.0);
    EXPECT_STREQ(plain, "25,00"); // the locale is really in force

    EXPECT_EQ(kxFormatC("%.2f fps", 25.0), "25.00 fps");
    ConfigNode* list = parseConfigText("", 0);
    double d = 25.0;
    // The save direction turns the double into text with ten decimals and a point, even though
    // plain snprintf has just written a comma.
    transferConfigValue(list, "save", "S", "frame_rate", "dbl", &d, nullptr);
    EXPECT_STREQ(findConfigValue(list, "S", "frame_rate"), "25.0000000000");
    freeConfigList(list);
    // A read that followed the locale would stop at the point and give 29.
    EXPECT_EQ(kxConfigReadDouble("29.97"), 29.97);
    testing::internal::CaptureStderr();
    debugPrintf("%.2f", 59.94);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "59.94\n");

    // The locale and LOCPATH belong to the whole process, so both are put back before other tests
    // format numbers.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    fs::remove_all(dir);
}
