// edit() on an AVC codec: what the run is given, and what goes back to the codec after
// the run (refusals, fixes, the frame rate kept inside its range).

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>

#include "avc_test_helpers.h"
#include "kxprompt.h"

using namespace avctest;

namespace {

// Both encoder libraries in the program folder.
class AvcHandoverTest : public ::testing::Test {
protected:
    // Both libraries are present, so a refused edit in these tests cannot be blamed on a missing
    // one.
    ProgramFolder folder{{standardLibrary(), broadcastLibrary()}};
    KxPrompt::Script script;
    RunRecord run;
    // The factory keeps the address of run, so it is declared after it: members are destroyed in
    // reverse order, and the factory goes first.
    FactoryScope factory{&run};
};

h264_v_settings withRate(double rate)
{
    // Variable mode matters here: the standard codec's edit refuses constant mode, so a block from
    // this helper passes that check for every codec.
    h264_v_settings s = zeroBlock();
    s.frame_rate = rate;
    s.bit_rate_mode = AVC_RATE_VARIABLE;
    return s;
}

} // namespace

TEST_F(AvcHandoverTest, RunSeesTheLibraryOfItsCodec)
{
    const struct {
        const char* codec;
        const char* library;
    } cases[] = {{"h264venc", "kx_enc_avc"}, {"bch264venc", "kx_bc_enc_avc"}, {"stdh264venc", ""}};
    for (const auto& c : cases) {
        // A fresh record for each case keeps the count at 1 and stops a library name from the
        // previous case passing for this one.
        run = RunRecord();
        AvcCodec codec(c.codec, withRate(25));
        script.pushResult(QDialog::Accepted);
        AVCSettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), 0) << c.codec;
        EXPECT_EQ(run.runs, 1) << c.codec;
        // The standard codec hands over an empty name, which tells the binding to fall back on its
        // default names.
        EXPECT_EQ(run.libraryName, c.library) << c.codec;
    }
}

TEST_F(AvcHandoverTest, AcceptedBlocksAreCheckedFixedOrRefused)
{
    struct Case {
        const char* name;
        const char* codec;
        int dialogResult;
        // Plays the user's part: it changes the set while the run is going on, before the dialog
        // result takes effect.
        std::function<void(h264_v_settings&)> run;
        // 0 means the block was written back; -1 means the edit was cancelled or refused, with
        // nothing written.
        int edit;
        int settingsWrites;
        std::vector<QString> boxes; // critical boxes "Not alowed", in order
        // Looks at the block the codec holds afterwards; null where the write count already says
        // enough.
        std::function<void(const h264_v_settings&)> then;
    };
    // Accepted blocks may come back changed: flag 2 at 30 turns interlace_mode 1 into 0, and
    // video_type 20 turns 16:11 into 1:1, while type 4 keeps 16:11. The limit for the standard
    // codec is inclusive, so 20000000 passes and 20000001 is refused. The full encoder takes
    // 40000000 even in constant mode.
    const Case cases[] = {
        {"cancelled", "h264venc", QDialog::Rejected, [](h264_v_settings& s) { s.bit_rate = 1; }, -1, 0, {}, nullptr},
        {"2:2 at 25", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 7; s.frame_rate = 25; }, -1, 0, {"Pulldown mode 2:2 only allowed with framerates 25 and 29.97"}, nullptr},
        {"2:2 at 59.94", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 7; s.frame_rate = 59.9401; s.interlace_mode = 1; }, 0, 1, {}, [](const h264_v_settings& s) { EXPECT_EQ(s.interlace_mode, 1); }},
        {"2:2 at 50", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 7; s.frame_rate = 50; s.interlace_mode = 2; }, 0, 1, {}, [](const h264_v_settings& s) { EXPECT_EQ(s.interlace_mode, 2); }},
        {"auto", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 6; }, -1, 0, {"Pulldown mode AUTO not supported"}, nullptr},
        {"3:3", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 8; }, -1, 0, {"Pulldown mode 3:3 not supported"}, nullptr},
        {"3:2 at 30", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 2; s.frame_rate = 30; s.interlace_mode = 1; }, 0, 1, {}, [](const h264_v_settings& s) { EXPECT_EQ(s.interlace_mode, 0); }},
        {"2:3 at 29.97", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 1; s.frame_rate = 30000.0 / 1001; s.interlace_mode = 1; }, 0, 1, {}, [](const h264_v_settings& s) { EXPECT_EQ(s.interlace_mode, 0); }},
        {"2:3 P at 23.976", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 4; s.frame_rate = 24000.0 / 1001; }, -1, 0, {"Pulldown modes 3:2 and 2:3 only allowed with framerate 23.98 or 24."}, nullptr},
        {"pulldown 3", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_pulldown_flag = 3; s.frame_rate = 12.5; s.interlace_mode = 2; s.sar_width = 16; }, 0, 1, {}, [](const h264_v_settings& s) {
             // Flag 3 falls under none of the pulldown checks, so even 12.5 passes and each field
             // keeps what the run put there.
             EXPECT_EQ(s.video_pulldown_flag, 3);
             EXPECT_EQ(s.interlace_mode, 2);
             EXPECT_EQ(s.sar_width, 16);
             EXPECT_EQ(s.frame_rate, 12.5); }},
        {"PSP square pixels", "stdh264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_type = 20; s.sar_width = 16; s.sar_height = 11; }, 0, 1, {}, [](const h264_v_settings& s) { EXPECT_EQ(s.sar_width, 1); EXPECT_EQ(s.sar_height, 1); }},
        {"D1 keeps its pixels", "stdh264venc", QDialog::Accepted, [](h264_v_settings& s) { s.video_type = 4; s.sar_width = 16; s.sar_height = 11; }, 0, 1, {}, [](const h264_v_settings& s) { EXPECT_EQ(s.sar_width, 16); EXPECT_EQ(s.sar_height, 11); }},
        {"standard CBR", "stdh264venc", QDialog::Accepted, [](h264_v_settings& s) { s.bit_rate_mode = AVC_RATE_CONSTANT; }, -1, 0, {"Constant bitrate mode is not alowed for standard H.264 codec"}, nullptr},
        {"standard 20 Mbit/s", "stdh264venc", QDialog::Accepted, [](h264_v_settings& s) { s.max_bit_rate = 20000000; }, 0, 1, {}, nullptr},
        {"standard over 20 Mbit/s", "stdh264venc", QDialog::Accepted, [](h264_v_settings& s) { s.max_bit_rate = 20000001; }, -1, 0, {"Bitrates over 20Mbps are not allowed for standard H.264 codec"}, nullptr},
        {"full encoder CBR over 20 Mbit/s", "h264venc", QDialog::Accepted, [](h264_v_settings& s) { s.bit_rate_mode = AVC_RATE_CONSTANT; s.max_bit_rate = 40000000; }, 0, 1, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = RunRecord();
        // Capturing the case by reference is fine because the action is called within this
        // iteration and replaced in the next.
        run.act = [&c](avc_param_set& set) { c.run(set.settings); };
        // The boxes are gathered from the script's records below, so those of the previous case
        // must be gone first.
        script.clear();
        script.pushResult(c.dialogResult);
        // The starting block is acceptable to all codecs used here, so a refusal comes from what
        // the run changed. Its bit rate of 4000000 also serves as the mark for an untouched block.
        h264_v_settings start = withRate(25);
        start.bit_rate = 4000000;
        start.max_bit_rate = 6000000;
        AvcCodec codec(c.codec, start);
        QWidget parent;
        AVCSettings entry;
        EXPECT_EQ(entry.edit(&codec, &parent), c.edit);
        EXPECT_EQ(run.runs, 1);
        EXPECT_EQ(codec.count("settings"), c.settingsWrites);
        std::vector<QString> boxes;
        for (const auto& r : script.records()) {
            // The run may leave a dialog record as well, so only critical boxes are gathered for
            // the comparison.
            if (r.kind == KxPrompt::Kind::Critical) {
                EXPECT_EQ(r.title, "Not alowed");
                boxes.push_back(r.text);
            }
        }
        EXPECT_EQ(boxes, c.boxes);
        if (c.settingsWrites == 0) {
            // The cancelled case sets the bit rate to 1 during the run, yet the codec must still
            // hold 4000000: the run works on a copy.
            EXPECT_EQ(blockOf(codec.settings).bit_rate, 4000000) << "the codec's block stays";
        }
        if (c.then)
            c.then(blockOf(codec.settings));
    }
}

TEST_F(AvcHandoverTest, BlocksOfAnotherKindOrSizeRunNothing)
{
    const h264_v_settings s = withRate(25);
    // Three ways to be unusable: a block one byte short, a number instead of a block, and no value
    // at all.
    const Any cases[] = {Any::block(&s, int(sizeof s) - 1), Any(0), Any()};
    for (const Any& settings : cases) {
        AvcCodec codec("h264venc");
        codec.settings = settings;
        // An accepting answer is waiting, so if a run did start, it would be accepted and show up
        // as a write.
        script.pushResult(QDialog::Accepted);
        AVCSettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), -1);
        EXPECT_TRUE(codec.writes.empty());
    }
    // The record is not reset between cases, so this covers all three settings at once.
    EXPECT_EQ(run.runs, 0);
    AVCSettings entry;
    EXPECT_EQ(entry.edit(nullptr, nullptr), -1);
}

TEST_F(AvcHandoverTest, FrameRateJoinsItsRangeOnlyWhenBothAreUsable)
{
    const Any p25 = Any(KxFramerate(25, 1));
    const Any p2997 = Any(KxFramerate(30000, 1001));
    struct Case {
        const char* name;
        Any rate;
        Any range;
        Any expected; // "framerate" after the edit
    };
    // Only the first case changes anything: 24 is missing from the range and becomes 25. With an
    // empty or absent range, or one holding plain numbers, 24 stays, and a codec without a frame
    // rate is not given one.
    const Case cases[] = {
        {"outside the range", Any(KxFramerate(24, 1)), Any(AnyVector{p25, p2997}), p25},
        {"inside the range", p2997, Any(AnyVector{p25, p2997}), p2997},
        {"empty range", Any(KxFramerate(24, 1)), Any(AnyVector{}), Any(KxFramerate(24, 1))},
        {"no range", Any(KxFramerate(24, 1)), Any(), Any(KxFramerate(24, 1))},
        {"range of numbers", Any(KxFramerate(24, 1)), Any(AnyVector{Any(25), Any(30)}), Any(KxFramerate(24, 1))},
        {"no frame rate", Any(), Any(AnyVector{p25}), Any()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvcCodec codec("h264venc", withRate(25));
        codec.framerate = c.rate;
        codec.framerateRange = c.range;
        script.pushResult(QDialog::Accepted);
        AVCSettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), 0);
        // The settings go back in every case, whether or not the frame rate could be matched.
        EXPECT_EQ(codec.count("settings"), 1);
        EXPECT_EQ(codec.framerate, c.expected);
        // The rate is written only if it changes, so a codec whose rate is already in the range
        // sees no needless write.
        EXPECT_EQ(codec.count("framerate"), c.expected == c.rate ? 0 : 1);
    }
}

TEST(AvcHandoverWindow, TheRunShowsTheEncoderWindow)
{
    // The run makes the AVC window; closing it writes nothing back.
    ProgramFolder folder{{standardLibrary()}};
    // There is no FactoryScope in this test, so the edit creates the real window. No result is
    // queued either, and the edit ends as a cancelled one.
    KxPrompt::Script script;
    AvcCodec codec("h264venc", withRate(25));
    AVCSettings entry;
    EXPECT_EQ(entry.edit(&codec, nullptr), -1);
    EXPECT_TRUE(codec.writes.empty());
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(script.records()[0].text, "AVCVideoEncoderDlg");
    EXPECT_EQ(showPages(nullptr, kAvcEditFlags, QCoreApplication::instance()), 1);
}

// Which codecs run with which libraries in the program folder.
TEST(AvcBinding, CodecsRunOnlyWithTheirLibrary)
{
    struct Case {
        const char* name;
        std::vector<fs::path> libraries;
        // The standard codec is content with either library, while the other two each need their
        // own.
        bool h264, broadcast, standard; // whether each codec's run happens
    };
    const Case cases[] = {
        {"both", {standardLibrary(), broadcastLibrary()}, true, true, true},
        {"standard only", {standardLibrary()}, true, false, true},
        {"broadcast only", {broadcastLibrary()}, false, true, true},
        {"none", {}, false, false, false},
        {"without check", {libraryWithoutCheck()}, false, false, false},
    };
    // Folder and script are rebuilt for each case, so neither libraries nor unused answers carry
    // over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder{c.libraries};
        KxPrompt::Script script;
        const std::pair<const char*, bool> codecs[] = {
            {"h264venc", c.h264}, {"bch264venc", c.broadcast}, {"stdh264venc", c.standard}};
        for (const auto& [name, runs] : codecs) {
            RunRecord run;
            FactoryScope factory{&run};
            // An answer is queued even where no run is expected, so a -1 there cannot come from a
            // rejected dialog.
            script.pushResult(QDialog::Accepted);
            AvcCodec codec(name, withRate(25));
            AVCSettings entry;
            EXPECT_EQ(entry.edit(&codec, nullptr), runs ? 0 : -1) << name;
            EXPECT_EQ(run.runs, runs ? 1 : 0) << name;
            // The binding lasts only as long as the edit, and it must be gone after a failed edit
            // as well as after a successful one.
            EXPECT_EQ(h264OutVideoDefaultsBound(), nullptr) << "released after the run";
        }
        // Records pile up over the three codecs, so this one check covers them all: dialogs may
        // appear, message boxes may not.
        EXPECT_TRUE(script.records().size() == 0 ||
                    std::all_of(script.records().begin(), script.records().end(),
                                [](const auto& r) { return r.kind == KxPrompt::Kind::Dialog; }))
            << "a missing library shows no box";
    }
}

TEST(AvcBinding, RemovedLibraryLeavesNoStaleEntryPoints)
{
    ProgramFolder folder{{standardLibrary()}};
    KxPrompt::Script script;
    RunRecord run;
    FactoryScope factory{&run};
    AvcCodec codec("h264venc", withRate(25));
    // The same entry object serves both edits, so anything it kept from the first could show up in
    // the second.
    AVCSettings entry;
    script.pushResult(QDialog::Accepted);
    EXPECT_EQ(entry.edit(&codec, nullptr), 0);
    EXPECT_EQ(run.runs, 1);
    // The library disappears between two edits. The second must look in the folder again and fail,
    // instead of calling through pointers found by the first; the run count therefore stays at 1.
    fs::remove(folder.dir / "libkx_enc_avc.so");
    script.pushResult(QDialog::Accepted);
    EXPECT_EQ(entry.edit(&codec, nullptr), -1);
    EXPECT_EQ(run.runs, 1);
}

TEST(AvcBinding, LibraryNameInTheSetMustBeAPlainName)
{
    ProgramFolder folder{{standardLibrary(), broadcastLibrary()}};
    // Copies exactly n characters and adds no terminator. Shorter names are ended by the zeroed
    // set, while the 64-character name leaves the field without an end.
    auto named = [](const char* text, size_t n) {
        avc_param_set set{};
        std::memcpy(set.library_name, text, n);
        return set;
    };
    const std::string sixtyFour(64, 'a');
    // The name has to match exactly: a trailing blank is refused and not trimmed, and a path is
    // refused even if its last part is a known library.
    const struct {
        const char* name;
        avc_param_set set;
        int result;
    } cases[] = {
        {"standard", named("kx_enc_avc", 10), 0},
        {"broadcast", named("kx_bc_enc_avc", 13), 0},
        {"empty: default names", named("", 0), 0},
        {"unknown library", named("kx_enc_avc2", 11), 1},
        {"slash", named("../bin/kx_enc_avc", 17), 1},
        {"dot dot", named("..", 2), 1},
        {"separator", named("sub/kx_enc_avc", 14), 1},
        {"blank", named("kx_enc_avc ", 11), 1},
        {"no terminator", named(sixtyFour.data(), 64), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bindEncoderLibrary(&c.set), c.result) << c.name;
        // Success and bound pointers go together: result 0 leaves both entry points set, and
        // result 1 leaves both null, with no half-made binding.
        EXPECT_EQ(h264OutVideoDefaultsBound() != nullptr, c.result == 0) << c.name;
        EXPECT_EQ(h264OutVideoChkSettingsBound() != nullptr, c.result == 0) << c.name;
        // Releases the binding before the next case, whose null checks would otherwise see
        // pointers from this one.
        unbindEncoderLibrary();
    }
    EXPECT_EQ(bindEncoderLibrary(nullptr), 0) << "no set: the default names";
    unbindEncoderLibrary();
}

TEST(AvcBinding, ImportLibraryComesAlongWhenPresent)
{
    const avc_param_set set{};
    {
        // The inner block limits this folder's lifetime, so it is gone before the second one is
        // set up without the import library.
        ProgramFolder folder{{standardLibrary(), binDir() / "libkx_mfimport.so"}};
        ASSERT_EQ(bindEncoderLibrary(&set), 0);
        EXPECT_NE(AvcEntry::binding().import.mpegInInfoInit, nullptr);
        EXPECT_NE(AvcEntry::binding().import.mpegInGetInfo, nullptr);
        unbindEncoderLibrary();
        // Unbinding clears the import pointers together with those of the encoder.
        EXPECT_EQ(AvcEntry::binding().import.mpegInInfoInit, nullptr);
    }
    ProgramFolder folder{{standardLibrary()}};
    // Only the encoder library decides the result. Callers must therefore check the import
    // pointers for null even after a successful bind.
    EXPECT_EQ(bindEncoderLibrary(&set), 0) << "a missing import library is no failure";
    EXPECT_EQ(AvcEntry::binding().import.mpegInInfoInit, nullptr);
}
