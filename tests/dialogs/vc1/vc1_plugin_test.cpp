// The plug-in's entry: its exports, the module information, edit() on a VC-1 codec with
// what goes back after the run, and the binding of kx_enc_vc1 for each run.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "kx_dialog_test_helpers.h"
#include "vc1_test_helpers.h"

using namespace vc1test;

namespace {

const std::string kPlugin = std::string(KX_TEST_BIN_DIR) + "/plugins/libkxvc1_dlg.so";

// Builds a variable-rate block at 25 frames per second with the two rates given, so a test can
// tell from the rates whether the codec's block was replaced.
vc1_v_settings rated(int bitRate, int maxBitRate)
{
    vc1_v_settings s = zeroBlock();
    s.frame_rate = 25.0;
    s.bit_rate_mode = VC1_RATE_VARIABLE;
    s.bit_rate = bitRate;
    s.max_bit_rate = maxBitRate;
    return s;
}

// Members are destroyed in reverse order, so the factory scope, which points at run, has to be
// declared after it.
class Vc1HandoverTest : public ::testing::Test {
protected:
    ProgramFolder folder{{encoderLibrary(), importLibrary()}};
    KxPrompt::Script script;
    RunRecord run;
    FactoryScope factory{&run};
};

} // namespace

TEST(Vc1Plugin, ExportsServeTheTwoCodecsOnly)
{
    // Names are matched exactly: another letter case, an added character or a trailing space is
    // enough to be refused.
    kxdlgtest::expectConfigPluginServes(kPlugin, {"vc1venc", "stdvc1venc"},
                                        {"VC1VENC", "vc1venc1", "stdvc1venc ", "", "h264venc"});
}

TEST(Vc1Plugin, ModuleInformationAndDispatcher)
{
    ASSERT_NO_FATAL_FAILURE(
        kxdlgtest::expectModuleInformation(&moduleInfo, "Corvanta VC1 Video Encoder Configuration Module"));
    char out[128] = {};
    EXPECT_EQ(moduleInfo(0, out), 1);
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(1)), reinterpret_cast<void*>(&Vc1Entry::moduleInfo));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2001)), reinterpret_cast<void*>(&Vc1Entry::loadParamSet));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2002)), reinterpret_cast<void*>(&Vc1Entry::saveConfigFile));
    EXPECT_EQ(reinterpret_cast<void*>(getApiFunc(0x2008)), reinterpret_cast<void*>(&Vc1Entry::showPages));
    // Ids without an entry give a null pointer, so a caller has to test the result before calling
    // it.
    for (int id : {0, 2, 0x2003, 0x2004})
        EXPECT_EQ(getApiFunc(id), nullptr) << id;
}

TEST_F(Vc1HandoverTest, AcceptedBlocksGoBackWithPeakRaisedAndPulldownOff)
{
    struct Case {
        const char* name;
        int dialogResult;
        // Runs inside the replaced factory while the dialog is being made, so the change is in the
        // working set before the dialog gives its result.
        std::function<void(vc1_v_settings&)> act;
        int settingsWrites;
        std::function<void(const vc1_v_settings&)> then;
    };
    // On acceptance a maximum below the target is raised to it, 6000000 to 8000000, while 9000000
    // over a target of 5000000 stays. The cancelled row expects the original 4000000, because
    // changes to the working set are then not written back.
    const Case cases[] = {
        {"cancelled", QDialog::Rejected, [](vc1_v_settings& s) { s.bit_rate = 1; }, 0,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.bit_rate, 4000000); }},
        {"peak below target", QDialog::Accepted,
         [](vc1_v_settings& s) { s.bit_rate = 8000000; s.max_bit_rate = 6000000; }, 1,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.max_bit_rate, 8000000); }},
        {"peak above target", QDialog::Accepted,
         [](vc1_v_settings& s) { s.bit_rate = 5000000; s.max_bit_rate = 9000000; }, 1,
         [](const vc1_v_settings& s) { EXPECT_EQ(s.max_bit_rate, 9000000); }},
        {"pulldown chosen", QDialog::Accepted,
         [](vc1_v_settings& s) { s.video_pulldown_flag = 2; s.profile_id = 3; }, 1,
         [](const vc1_v_settings& s) {
             EXPECT_EQ(s.video_pulldown_flag, 0);
             EXPECT_EQ(s.profile_id, 3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, because the factory scope keeps the address of run.
        run = RunRecord();
        run.act = [&c](vc1_param_set& set) { c.act(set.settings); };
        script.clear();
        script.pushResult(c.dialogResult);
        Vc1Codec codec(rated(4000000, 6000000));
        VC1Settings entry;
        // A cancelled dialog returns 0 as well; the number of writes tells the two outcomes apart.
        EXPECT_EQ(entry.edit(&codec, nullptr), 0);
        EXPECT_EQ(run.runs, 1);
        EXPECT_EQ(codec.count("settings"), c.settingsWrites);
        c.then(blockOf(codec.settings));
    }
}

TEST_F(Vc1HandoverTest, BlocksOfAnotherKindOrSizeRunNothing)
{
    const vc1_v_settings s = rated(4000000, 6000000);
    std::vector<unsigned char> longer(sizeof s + 1, 0);
    // One byte short, one byte long, a plain integer and an empty value. An accepting answer is
    // queued for each, so a dialog opened by mistake would be accepted and its write noticed.
    const Any cases[] = {Any::block(&s, int(sizeof s) - 1), Any::block(longer.data(), int(longer.size())), Any(0),
                         Any()};
    for (const Any& settings : cases) {
        Vc1Codec codec;
        codec.settings = settings;
        script.pushResult(QDialog::Accepted);
        VC1Settings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), -1);
        EXPECT_TRUE(codec.writes.empty());
    }
    EXPECT_EQ(run.runs, 0);
}

// Without kx_enc_vc1 (also when it goes away between runs) no window opens, nothing is
// written, and the host is told to refresh; the import libraries are not needed.
TEST(Vc1Binding, RunsOnlyWithTheEncoderLibrary)
{
    KxPrompt::Script script;
    {
        ProgramFolder folder{{encoderLibrary()}};
        RunRecord run;
        FactoryScope factory{&run};
        script.pushResult(QDialog::Accepted);
        Vc1Codec codec(rated(4000000, 6000000));
        VC1Settings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), 0);
        EXPECT_EQ(run.runs, 1) << "no import library needed";
        EXPECT_EQ(codec.count("settings"), 1);

        script.clear();
        // The library is deleted while the same entry object lives on, so both later runs have to
        // notice its absence instead of using the earlier binding. The null defaults pointer shows
        // that nothing stale stays bound.
        fs::remove(folder.dir / encoderLibrary().filename());
        for (int second = 0; second < 2; ++second) {
            Vc1Codec again(rated(4000000, 6000000));
            EXPECT_EQ(entry.edit(&again, nullptr), 0);
            EXPECT_TRUE(again.writes.empty());
            EXPECT_EQ(vc1OutVideoDefaultsBound(), nullptr);
        }
        EXPECT_EQ(run.runs, 1);
    }
    ProgramFolder empty{{}};
    EXPECT_EQ(bindEncoderLibrary(), 1);
    vc1_param_set set{};
    // The set is valid here, so the absent library alone is enough for the result of 1.
    EXPECT_EQ(showPages(&set, kVc1EditFlags, QCoreApplication::instance()), 1);
    EXPECT_EQ(showPages(nullptr, kVc1EditFlags, QCoreApplication::instance()), 1);
    // The script was cleared after the successful run, so that run's dialog is not among these
    // records.
    for (const auto& r : script.records())
        EXPECT_NE(r.kind, KxPrompt::Kind::Dialog) << "no window without the library";
}

// The run makes the VC-1 window in the host's application; Cancel writes nothing.
TEST(Vc1Binding, TheRunShowsTheEncoderWindow)
{
    // No factory scope is made here, so the plug-in's own dialog is built, and with no result
    // queued the run ends without acceptance.
    ProgramFolder folder{{encoderLibrary()}};
    KxPrompt::Script script;
    Vc1Codec codec(rated(4000000, 6000000));
    VC1Settings entry;
    EXPECT_EQ(entry.edit(&codec, nullptr), 0);
    EXPECT_TRUE(codec.writes.empty());
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
    EXPECT_EQ(script.records()[0].text, "VC1VideoEncoderDlg");
}
