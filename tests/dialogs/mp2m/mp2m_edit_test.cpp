// edit() on a multiplexer codec: what the run is given, the guards after it, what goes
// back to the codec, and the library bound around the run.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "kx_dialog_test_helpers.h"
#include "kx_media_fixtures.h"
#include "kxdlg/dlgmessages.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "mp2m_test_helpers.h"
#include "mpeg2muxerdlg.h"
#include "ui_impeg2muxerdlg.h"

using namespace mp2mtest;

namespace {

// Gives each test a program folder with the multiplexer library, a prompt script and a factory
// that puts a recorded run in place of the real dialog. The run notes the set it was handed, lets
// run.act change it as a user would, and the script supplies the dialog's result. The factory
// holds the address of run, so run has to be declared before it, and tests reset run by assignment
// rather than making a new one.
class Mp2mEditTest : public ::testing::Test {
protected:
    ProgramFolder folder{{muxLibrary()}};
    KxPrompt::Script script;
    RunRecord run;
    FactoryScope factory{&run};
};

// The marked reserved byte shows whether the parts of the extension without a name come through an
// edit unchanged.
mp2muxer_ext_struct extWith(int psiLimit)
{
    mp2muxer_ext_struct e = zeroed<mp2muxer_ext_struct>();
    e.PSI_LIMIT = psiLimit;
    e.reserved_36[43] = 0x7E;
    return e;
}

} // namespace

TEST_F(Mp2mEditTest, BlocksOfAnotherKindOrSizeRunNothing)
{
    const mp2muxer_set_struct s = defaultsOf(MPEG_TS);
    const mp2muxer_ext_struct e = extWith(0);
    // Larger than both wrong-sized blocks taken from it, 219 and 81 bytes, so building them does
    // not read past the end.
    unsigned char bytes[300] = {};
    struct Case {
        const char* name;
        Any settings;
        Any ext;
    } const cases[] = {
        {"settings of 219 bytes", Any::block(bytes, 219), Any::block(&e, sizeof e)},
        {"settingsExt of 81 bytes", Any::block(&s, sizeof s), Any::block(bytes, 81)},
        {"settings missing", Any(), Any::block(&e, sizeof e)},
        {"settingsExt a number", Any::block(&s, sizeof s), Any(80)},
    };
    for (const Case& c : cases) {
        MuxCodec codec(s, e);
        codec.settings = c.settings;
        codec.ext = c.ext;
        // An accepting answer is kept ready, so if a bad block did get as far as the dialog, its
        // values would be written back and the checks on writes and runs would fail.
        script.pushResult(QDialog::Accepted);
        MP2MSettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), -1) << c.name;
        EXPECT_TRUE(codec.writes.empty()) << c.name;
    }
    // Counted over all four cases: the blocks are refused before a dialog is made, not after it
    // closes.
    EXPECT_EQ(run.runs, 0);
    EXPECT_TRUE(script.records().isEmpty() || script.records().size() == 0);
    MP2MSettings entry;
    EXPECT_EQ(entry.edit(nullptr, nullptr), -1);
}

TEST_F(Mp2mEditTest, GuardsDecideWhatGoesBack)
{
    struct Case {
        const char* name;
        int startType;
        int dialogResult;
        std::function<void(mp2m_param_set&)> act;
        std::vector<std::string> writes;
        QString box; // text of the "Not allowed" box, empty: none
    };
    // Blocks go back only when the dialog was accepted and the guards pass. A move between program
    // and transport stream is stopped in both directions; DVD to DVB stays among program streams
    // and passes. A cancelled run shows no box, even when the codec started with MPEG_NONE.
    const Case cases[] = {
        {"cancelled", MPEG_DVD, QDialog::Rejected, [](mp2m_param_set& s) { s.settings.user_mux_rate_bps = 1; }, {}, {}},
        {"cancelled with MPEG_NONE", MPEG_NONE, QDialog::Rejected, nullptr, {}, {}},
        {"accepted", MPEG_TS, QDialog::Accepted, [](mp2m_param_set& s) { s.settings.user_mux_rate_bps = 6000000; s.ext.PSI_LIMIT = 90; }, {"settings", "settingsExt"}, {}},
        {"program to transport stream", MPEG_DVD, QDialog::Accepted, [](mp2m_param_set& s) { s.settings = defaultsOf(MPEG_TS); }, {}, "It is not possible to change multiplexing type between PS/TS here. Please do this in main gui."},
        {"AVCHD to DVD", MPEG_AVCHD, QDialog::Accepted, [](mp2m_param_set& s) { s.settings = defaultsOf(MPEG_DVD); }, {}, "It is not possible to change multiplexing type between PS/TS here. Please do this in main gui."},
        {"DVD to DVB passes the guard", MPEG_DVD, QDialog::Accepted, [](mp2m_param_set& s) { s.settings = defaultsOf(MPEG_DVB); }, {"settings", "settingsExt"}, {}},
        {"MPEG_NONE", MPEG_DVD, QDialog::Accepted, [](mp2m_param_set& s) { s.settings.mplex_type = MPEG_NONE; }, {}, "MPEG_NONE is not valid multiplex type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run = RunRecord();
        run.act = c.act;
        script.clear();
        script.pushResult(c.dialogResult);
        // There are no defaults to ask for under MPEG_NONE, so the DVD values are used and the
        // type is put in afterwards.
        const mp2muxer_set_struct start = defaultsOf(c.startType == MPEG_NONE ? MPEG_DVD : c.startType);
        mp2muxer_set_struct given = start;
        given.mplex_type = c.startType;
        MuxCodec codec(given, extWith(40));
        MP2MSettings entry;
        // The result is 0 for a cancelled or refused run too. A caller learns from the codec's
        // blocks, not from this value, whether anything changed.
        EXPECT_EQ(entry.edit(&codec, nullptr), 0);
        EXPECT_EQ(run.runs, 1);
        EXPECT_EQ(std::memcmp(&run.seen.settings, &given, sizeof given), 0) << "the run sees the codec's block";
        EXPECT_EQ(run.seen.ext.PSI_LIMIT, 40);
        // The part of the set beyond the two blocks reaches the dialog as zeros.
        EXPECT_EQ(run.seen.reserved[4015], 0);
        // The order is checked along with the names: "settings" is written before "settingsExt".
        EXPECT_EQ(codec.writes, c.writes);
        std::vector<QString> boxes;
        for (const auto& r : script.records())
            if (r.kind != KxPrompt::Kind::Dialog) {
                EXPECT_EQ(r.kind, KxPrompt::Kind::Information);
                EXPECT_EQ(r.title, "Not allowed");
                boxes.push_back(r.text);
            }
        EXPECT_EQ(boxes, c.box.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.box});
        if (c.writes.empty()) {
            EXPECT_EQ(blockOf<mp2muxer_set_struct>(codec.settings).mplex_type, c.startType);
            EXPECT_EQ(blockOf<mp2muxer_ext_struct>(codec.ext).PSI_LIMIT, 40);
        }
    }
}

TEST_F(Mp2mEditTest, AcceptedBlocksReplaceBothWhole)
{
    run.act = [](mp2m_param_set& s) {
        s.settings.user_mux_rate_bps = 6000000;
        // A reserved byte is changed here and another is left alone in the extension, so the test
        // fails if edit() copies named fields instead of whole blocks.
        s.settings.reserved_95[0] = 9;
        s.ext.network_id = 4660;
    };
    script.pushResult(QDialog::Accepted);
    MuxCodec codec(defaultsOf(MPEG_TS), extWith(40));
    MP2MSettings entry;
    ASSERT_EQ(entry.edit(&codec, nullptr), 0);
    const auto s = blockOf<mp2muxer_set_struct>(codec.settings);
    const auto e = blockOf<mp2muxer_ext_struct>(codec.ext);
    EXPECT_EQ(s.user_mux_rate_bps, 6000000);
    EXPECT_EQ(s.reserved_95[0], 9);
    EXPECT_EQ(e.network_id, 4660);
    EXPECT_EQ(e.PSI_LIMIT, 40);
    EXPECT_EQ(e.reserved_36[43], 0x7E);
}

TEST(Mp2mBinding, LibraryOrLocalFunctions)
{
    struct Case {
        const char* name;
        std::vector<fs::path> libraries;
        bool bound;
    } const cases[] = {
        {"no library", {}, false},
        {"the multiplexer library", {muxLibrary()}, true},
        {"another library of the name", {importLibrary()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder{{}};
        // The import library under the multiplexer library's file name: the file is found, yet it
        // must not count as bound.
        for (const auto& lib : c.libraries)
            fs::copy_file(lib, folder.dir / "libkx_mux_mp2.so");
        EXPECT_EQ(bindEncoderLibrary(), 0);
        EXPECT_EQ(mp2mLibraryBound(), c.bound);
        mp2muxer_set_struct s = defaultsOf(MPEG_DVD);
        ASSERT_EQ(s.mplex_type, MPEG_DVD);
        // Starting from DVD defaults makes both outcomes visible: the library fills in transport
        // stream values, the local function clears the block.
        mp2mDefaultsFunction()(&s, MPEG_TS);
        const mp2muxer_set_struct want = c.bound ? defaultsOf(MPEG_TS) : zeroed<mp2muxer_set_struct>();
        EXPECT_EQ(std::memcmp(&s, &want, sizeof s), 0);
        s.sector_size = 2048; // wrong for a transport stream
        // With the library the check must object to 2048-byte packets and return something other
        // than 0; the local check returns 0 for the same block.
        EXPECT_EQ(mp2mCheckFunction()(nullptr, &s, 0, 0) == 0, !c.bound);
        // Done while the folder still exists, as it goes at the end of each round.
        unbindEncoderLibrary();
        EXPECT_FALSE(mp2mLibraryBound());
    }
}

TEST(Mp2mEngineEdit, EngineMultiplexersTakeTheEditedBlocks)
{
    // The registry can create the two multiplexers by name only once the plug-ins are loaded.
    kxfix::loadPlugins();
    ProgramFolder folder{{muxLibrary()}};
    KxPrompt::Script script;
    for (const char* name : {"mptsmux", "mpegtsmux"}) {
        SCOPED_TRACE(name);
        std::unique_ptr<KxCodec> codec(kx_registry()->newCodec(name));
        ASSERT_NE(codec, nullptr);
        RunRecord run;
        FactoryScope factory{&run};
        run.act = [](mp2m_param_set& s) {
            s.settings.user_mux_rate_bps = 6000000;
            s.ext.PCR_LIMIT = 30;
        };
        script.pushResult(QDialog::Accepted);
        MP2MSettings entry;
        ASSERT_EQ(entry.edit(codec.get(), nullptr), 0);
        EXPECT_EQ(run.runs, 1);
        EXPECT_TRUE(run.libraryBound);
        EXPECT_EQ(blockOf<mp2muxer_set_struct>(codec->getParam("settings")).user_mux_rate_bps, 6000000);
        EXPECT_EQ(blockOf<mp2muxer_ext_struct>(codec->getParam("settingsExt")).PCR_LIMIT, 30);
    }
}

// edit() with the plug-in's own window, driven as a user would drive it.
TEST(Mp2mEditWindow, WhatTheUserDidGoesBackThroughTheGuards)
{
    kxSetInfoWindowRule(KX_INFO_NOT_VISIBLE);
    ProgramFolder folder{{muxLibrary(), importLibrary()}};
    const QString ts = QString::fromStdString(kxfix::make(
        "edit.ts", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=1", "-c:v", "mpeg2video", "-f", "mpegts"}));
    // A settings file of type 8 ("MPEG-2 DVB").
    const std::string dvb = kxfix::path("dvb.ini");
    {
        mp2m_param_set file = zeroed<mp2m_param_set>();
        file.settings = defaultsOf(MPEG_DVB);
        ASSERT_EQ(saveConfigFile(&file, dvb.c_str()), 0);
    }
    const QString guardText =
        "It is not possible to change multiplexing type between PS/TS here. Please do this in main gui.";

    struct Case {
        const char* name;
        int startType;
        std::function<void(MPEG2MuxerDlg*)> act;
        bool ok;
        std::vector<std::string> writes;
        int wantType; // the codec's type afterwards
        QString box;  // the "Not allowed" text, empty: none
    };
    const Case cases[] = {
        {"cancel", MPEG_TS, [](MPEG2MuxerDlg* d) { d->form()->buttonCancel->click(); }, false, {}, MPEG_TS, {}},
        {"closed with Escape", MPEG_TS, [](MPEG2MuxerDlg* d) { QTest::keyClick(d, Qt::Key_Escape); }, false, {}, MPEG_TS, {}},
        {"OK", MPEG_TS, [](MPEG2MuxerDlg* d) { kxdlgtest::control<QSpinBox>(d, "rateSpin")->setValue(6000); }, true, {"settings", "settingsExt"}, MPEG_TS, {}},
        {"dropped transport stream over a DVD block", MPEG_DVD, [&ts](MPEG2MuxerDlg* d) { dropFile(d->form()->tabWidget, ts); }, true, {}, MPEG_DVD, guardText},
        {"dropped DVB settings over a DVD block", MPEG_DVD, [&dvb](MPEG2MuxerDlg* d) { dropFile(d->form()->tabWidget, QString::fromStdString(dvb)); }, true, {"settings", "settingsExt"}, MPEG_DVB, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxPrompt::Script script;
        QString form;
        bool typeLocked = false;
        // No factory is set here, so edit() makes the real window, and this function plays the
        // user from inside the run. It shows the window, performs the case's action, presses OK if
        // asked, and hands back the result the window ended with. Any other prompt gets its
        // default answer.
        script.setFallback([&](const KxPrompt::Request& r) {
            KxPrompt::Answer a = KxPrompt::defaultAnswer(r);
            if (r.kind == KxPrompt::Kind::Dialog && r.dialog) {
                auto* d = qobject_cast<MPEG2MuxerDlg*>(r.dialog);
                if (!d)
                    return a;
                form = d->objectName();
                d->show();
                // Read before the action. The list is locked against the user, but a dropped file
                // can still change the type, which is why edit() needs its guard after the run.
                typeLocked = !d->form()->presetList->isEnabled();
                c.act(d);
                if (c.ok)
                    d->form()->buttonOk->click();
                a.result = d->result();
            }
            return a;
        });
        MuxCodec codec(defaultsOf(c.startType), extWith(40));
        MP2MSettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), 0);
        // Also proves that the function above met the right window; otherwise the name would still
        // be empty.
        EXPECT_EQ(form, "IMPEG2MuxerDlg");
        EXPECT_TRUE(typeLocked);
        EXPECT_EQ(codec.writes, c.writes);
        // For the dropped transport stream the window accepted the new type, but the guard refused
        // it, so the codec still has MPEG_DVD. The DVB settings pass and do replace it.
        EXPECT_EQ(blockOf<mp2muxer_set_struct>(codec.settings).mplex_type, c.wantType);
        std::vector<QString> boxes;
        for (const auto& r : script.records())
            if (r.kind != KxPrompt::Kind::Dialog) {
                EXPECT_EQ(r.title, "Not allowed");
                boxes.push_back(r.text);
            }
        EXPECT_EQ(boxes, c.box.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.box});
    }
}
