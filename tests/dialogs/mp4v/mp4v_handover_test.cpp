// edit() on an "mpeg4venc" codec: what the run is given, and what goes back to the codec
// after it.

#include <gtest/gtest.h>

#include <QApplication>

#include "kxprompt.h"
#include "mp4v_test_helpers.h"

using namespace mp4vtest;

namespace {

class Mp4vHandoverTest : public ::testing::Test {
protected:
    ProgramFolder folder;
    KxPrompt::Script script;
    RunRecord run;
    // The factory is given the address of run, so run is declared before it and is destroyed after
    // it.
    FactoryScope factory{&run};
};

} // namespace

TEST_F(Mp4vHandoverTest, BlocksOfAnotherKindOrSizeRunNothing)
{
    // The buffer is one byte longer than the structure, so the block that is too long can be taken
    // from it without reading past its end.
    const std::vector<unsigned char> bytes(sizeof(m4_v_settings) + 1, 0);
    const Any cases[] = {Any::block(bytes.data(), int(sizeof(m4_v_settings)) - 1),
                         Any::block(bytes.data(), int(sizeof(m4_v_settings)) + 1), Any(2772), Any()};
    for (const Any& settings : cases) {
        Mp4vCodec codec(settings);
        // An OK is waiting, so if a window did run, the codec would be written to and the checks
        // below would fail.
        script.pushResult(QDialog::Accepted);
        MP4VSettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), -1);
        EXPECT_TRUE(codec.writes.empty());
        EXPECT_EQ(codec.settings, settings);
    }
    EXPECT_EQ(run.runs, 0);
    MP4VSettings entry;
    EXPECT_EQ(entry.edit(nullptr, nullptr), -1);
}

TEST_F(Mp4vHandoverTest, OkStoresTheBlockWithAProgressivePictureStructure)
{
    const m4_v_settings start = presetBlock(13, 1);
    Mp4vCodec codec(start);
    run.act = [](mp4v_param_set& set) {
        // This 1 is missing from the expected block below: the stored block must hold the starting
        // value in interlace_mode, while the other three changes go through.
        set.settings.interlace_mode = 1;
        set.settings.field_order = 0;
        set.settings.target_bitrate = 5000000;
        set.settings.reserved_532[7] = 0x5a; // the encoder's bytes travel as the dialog left them
    };
    script.pushResult(QDialog::Accepted);
    MP4VSettings entry;
    EXPECT_EQ(entry.edit(&codec, nullptr), 0);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(run.flags, 0x1001E043u);
    EXPECT_TRUE(run.tailZero);
    EXPECT_EQ(codec.writes, std::vector<std::string>{"settings"});
    m4_v_settings expected = start;
    expected.field_order = 0;
    expected.target_bitrate = 5000000;
    expected.reserved_532[7] = 0x5a;
    EXPECT_EQ(kxdlgtest::bytesOf(blockOf(codec.settings)), kxdlgtest::bytesOf(expected));
}

TEST_F(Mp4vHandoverTest, CancelLeavesTheCodecAsItWas)
{
    // Accepted is 1 in Qt. The 1001 checks that a code which is merely non-zero is not taken for
    // OK.
    for (int result : {int(QDialog::Rejected), 1001, 0}) {
        const m4_v_settings start = presetBlock(9, 0);
        Mp4vCodec codec(start);
        run.act = [](mp4v_param_set& set) { set.settings.width = 16; };
        script.pushResult(result);
        MP4VSettings entry;
        // A cancelled run returns 0 like a stored one, so a caller cannot tell the two apart from
        // the result.
        EXPECT_EQ(entry.edit(&codec, nullptr), 0) << result;
        EXPECT_TRUE(codec.writes.empty()) << result;
        EXPECT_EQ(kxdlgtest::bytesOf(blockOf(codec.settings)), kxdlgtest::bytesOf(start));
    }
}

TEST(Mp4vBinding, WithoutTheLibraryNoWindowAndTheNextRunBindsAgain)
{
    ProgramFolder folder;
    KxPrompt::Script script;
    RunRecord run;
    FactoryScope factory{&run};
    const m4_v_settings start = presetBlock();
    Mp4vCodec codec(start);
    MP4VSettings entry;
    // With the library renamed, the binding fails before a window is run. edit() still returns 0,
    // so the missing run and the missing write are what show it.
    fs::rename(folder.dir / "libkx_enc_mp4v.so", folder.dir / "away.so");
    script.pushResult(QDialog::Accepted);
    EXPECT_EQ(entry.edit(&codec, nullptr), 0);
    EXPECT_EQ(run.runs, 0);
    EXPECT_TRUE(codec.writes.empty());
    EXPECT_EQ(m4OutVideoDefaultsBound(), nullptr);
    fs::rename(folder.dir / "away.so", folder.dir / "libkx_enc_mp4v.so");
    script.pushResult(QDialog::Accepted);
    // The earlier failure is not remembered: once the file is back, the same entry object binds,
    // runs and writes once.
    EXPECT_EQ(entry.edit(&codec, nullptr), 0);
    EXPECT_EQ(run.runs, 1);
    EXPECT_EQ(codec.writes.size(), 1u);
    EXPECT_EQ(m4OutVideoDefaultsBound(), nullptr) << "released after the run";
    EXPECT_EQ(showPages(nullptr, kMp4vEditFlags, QCoreApplication::instance()), 1);
}

TEST(Mp4vBinding, ImportLibraryComesAlongWithItsOwnEntryPoints)
{
    {
        // The inner block ends this folder before the next one is set up, so the two program
        // folders do not exist at once.
        ProgramFolder folder{{encoderLibrary(), importLibrary()}};
        ASSERT_EQ(bindEncoderLibrary(), 0);
        EXPECT_NE(m4OutVideoDefaultsBound(), nullptr);
        EXPECT_NE(m4OutVideoChkSettingsBound(), nullptr);
        EXPECT_NE(Mp4vEntry::binding().import.holder, nullptr);
        unbindEncoderLibrary();
        EXPECT_EQ(m4OutVideoDefaultsBound(), nullptr);
    }
    ProgramFolder folder;
    EXPECT_EQ(bindEncoderLibrary(), 0) << "a missing import library is no failure";
    // Both libraries were bound in the first part, so this null also shows that the import entry
    // point is not carried over.
    EXPECT_EQ(Mp4vEntry::binding().import.mpegInInfoInit, nullptr);
    unbindEncoderLibrary();
    EXPECT_STREQ(kMp4vDescriptor.importInitEntry, "mp4InInfoInit");
    EXPECT_STREQ(kMp4vDescriptor.importInfoEntry, "mp4InGetInfo");
}

TEST(Mp4vHandoverWindow, TheRunShowsTheMpeg4Window)
{
    ProgramFolder folder;
    KxPrompt::Script script;
    Mp4vCodec codec;
    MP4VSettings entry;
    // No factory stands in here, so the real window is built. No answer is queued either, and a
    // run without one stores nothing, like a cancel.
    EXPECT_EQ(entry.edit(&codec, nullptr), 0);
    EXPECT_TRUE(codec.writes.empty());
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(script.records()[0].text, "MPEG4VideoEncoderDlg");
}
