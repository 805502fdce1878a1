// edit() on an MPEG audio codec: what the run is given, what goes back and in which order.

#include <gtest/gtest.h>

#include <QDialog>
#include <QSpinBox>

#include "kxprompt.h"
#include "mpa_test_helpers.h"
#include "mpaencoderdlg.h"

using namespace mpatest;
using kxdlgtest::ThrowingCodec;

namespace {

// Answers the run's dialog: records the working set it opened with, then accepts or
// rejects.
struct ScriptedRun {
    // Answers prompts for as long as this object lives. The fallback below captures `this`, so a
    // ScriptedRun must stay where it was built and not be copied.
    KxPrompt::Script script;
    int runs = 0;
    mpa_param_set opened{};
    int result = QDialog::Rejected;

    ScriptedRun()
    {
        script.setFallback([this](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            // Prompts other than dialogs get the default answer and are not counted as runs.
            if (r.kind != KxPrompt::Kind::Dialog)
                return a;
            ++runs;
            // If the dialog is of another class, `opened` stays zeroed and the rate check in the
            // test fails.
            if (auto* d = qobject_cast<MPAEncoderDlg*>(r.dialog))
                opened = d->working();
            // The result is handed over without calling slotAccept(), so the encoder's check plays
            // no part in these cases.
            a.result = result;
            return a;
        });
    }
};

} // namespace

TEST(MpaEdit, WhatTheRunSeesAndWhatGoesBack)
{
    ProgramFolder folder{{encoderLibrary()}};
    const mpeg_a_settings dvd = setOf(4, 48000).settings;
    unsigned char small[4095] = {};
    // `edit` is the expected return value; openedRate is -1 where no window should open, and is
    // not looked at then.
    struct Case {
        const char* name;
        Any settings;
        std::set<std::string> throwing;
        Any rate;
        int result;
        int edit;
        int openedRate;
        std::vector<std::string> writes;
    } const cases[] = {
        {"settings of 4,095 bytes", Any::block(small, sizeof small), {}, Any(48000), QDialog::Accepted, -1, -1, {}},
        {"settings unreadable", Any::block(&dvd, sizeof dvd), {"settings"}, Any(48000), QDialog::Accepted, -1, -1, {}},
        {"samplerate throws", Any::block(&dvd, sizeof dvd), {"samplerate"}, Any(48000), QDialog::Accepted, 0, 44100, {"samplerate", "settings"}},
        {"samplerate missing", Any::block(&dvd, sizeof dvd), {}, Any(), QDialog::Accepted, 0, 44100, {"samplerate", "settings"}},
        {"accepted at 32000", Any::block(&dvd, sizeof dvd), {}, Any(32000), QDialog::Accepted, 0, 32000, {"samplerate", "settings"}},
        {"cancelled", Any::block(&dvd, sizeof dvd), {}, Any(48000), QDialog::Rejected, 0, 48000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRun run;
        // Set before edit(), which asks the script for its answer while it runs.
        run.result = c.result;
        ThrowingCodec codec(c.settings, "mpegaenc");
        codec.throwing = c.throwing;
        codec.answers["type"] = Any(4);
        codec.answers["samplerate"] = c.rate;
        MPASettings entry;
        EXPECT_EQ(entry.edit(&codec, nullptr), c.edit);
        // Comparing the lists fixes the order as well: the rate goes back before the settings.
        EXPECT_EQ(codec.writes, c.writes);
        // A cancelled run also returns 0, so 0 means that the window was shown, not that anything
        // was written. Only -1 means no window.
        EXPECT_EQ(run.runs, c.edit == 0 ? 1 : 0);
        if (c.edit == 0) {
            // A rate that throws or is missing opens as 44100, even for type 4.
            EXPECT_EQ(run.opened.sample_rate, c.openedRate);
            EXPECT_EQ(run.opened.audio_type, 4);
            EXPECT_EQ(std::memcmp(&run.opened.settings, &dvd, sizeof dvd), 0);
        }
        if (!c.writes.empty()) {
            // The fallback is stored too: after a failed read, the codec ends up holding 44100.
            EXPECT_EQ(codec.answers["samplerate"].asInt(), c.openedRate);
        }
    }
}

TEST(MpaEdit, OkHandsBackTheBlockOnlyNeverTheType)
{
    ProgramFolder folder{{encoderLibrary()}};
    KxPrompt::Script script;
    script.setFallback([](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        // The cast gives null for any prompt that is not this window, and the default answer is
        // returned.
        auto* d = qobject_cast<MPAEncoderDlg*>(r.dialog);
        if (!d)
            return a;
        // The user picks Mono and 64 kbit/s; a loaded file would change type and rate too.
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("modeList")), QStringLiteral("Mono"));
        kxdlgtest::choose(d->findChild<QComboBox*>(QStringLiteral("bitrateList")), QStringLiteral("64"));
        // Unlike in the test above, the window's own OK runs here with the encoder's check, and
        // its result is passed on.
        d->slotAccept();
        a.result = d->result();
        return a;
    });
    const mpeg_a_settings dvd = setOf(4, 48000).settings;
    ThrowingCodec codec(Any::block(&dvd, sizeof dvd), "mpegaenc");
    codec.answers["type"] = Any(4);
    codec.answers["samplerate"] = Any(48000);
    MPASettings entry;
    EXPECT_EQ(entry.edit(&codec, nullptr), 0);
    // The type was readable as 4, yet "type" is not among the writes.
    EXPECT_EQ(codec.writes, (std::vector<std::string>{"samplerate", "settings"}));
    const mpeg_a_settings after = kxdlgtest::blockAs<mpeg_a_settings>(codec.settings);
    EXPECT_EQ(after.audio_mode, 3);
    // Index 4 stands for the 64 kbit/s chosen in the list.
    EXPECT_EQ(after.audio_bitrate, 4);
    EXPECT_EQ(after.audio_layer, 2);
}
