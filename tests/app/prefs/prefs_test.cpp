// The preferences dialog and the first-run dialog against the settings store.

#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>

#include "appsettings.h"
#include "halvexapp.h"
#include "initialpreferencessetup.h"
#include "preferencesdlg.h"
#include "kxprompt.h"
#include "kx_app_fixtures.h"
#include "ui_initialsetup.h"
#include "ui_preferences.h"

namespace {

// Every key the dialog writes.
const char* const kKeys[] = {
    "misc/mode",
    "misc/outFolder",
    "misc/matchVideo",
    "misc/matchAudio",
    "misc/CheckUpdateOnStart",
    "action/finishSound",
    "action/writeLogfile",
    "misc/disableTSAdjust",
    "action/warnOpenP2",
    "action/warnOpenIFO",
    "action/warnCloseUsedFile",
};

// Gives each test an empty settings store and leaves an empty one behind, since the store outlasts
// a single test. The sync after each clear carries the empty state through to permanent storage
// instead of leaving it pending.
class Prefs : public ::testing::Test {
protected:
    void SetUp() override
    {
        appSettings()->clear();
        appSettings()->sync();
    }
    void TearDown() override
    {
        appSettings()->clear();
        appSettings()->sync();
    }

    // Reads everything through a default-built QSettings instead of appSettings(), so the result
    // shows the raw keys and values. As a map it can be compared as a whole, which also catches a
    // key that was added or removed.
    static QMap<QString, QVariant> snapshot()
    {
        QSettings plain;
        QMap<QString, QVariant> m;
        for (const QString& k : plain.allKeys())
            m.insert(k, plain.value(k));
        return m;
    }
};

// No key exists here, so each state comes from the default for a missing value. The two bitrate
// boxes and the quantization box are the match options that start unticked.
TEST_F(Prefs, FreshStoreShowsTheDefaults)
{
    PreferencesDlg dlg(nullptr);
    EXPECT_TRUE(dlg.form().modePal->isChecked());
    EXPECT_TRUE(dlg.form().outAppend->isChecked());
    EXPECT_TRUE(dlg.form().matchPal->isChecked());
    EXPECT_TRUE(dlg.form().matchDimensions->isChecked());
    EXPECT_TRUE(dlg.form().matchFramerate->isChecked());
    EXPECT_TRUE(dlg.form().matchAspect->isChecked());
    EXPECT_FALSE(dlg.form().matchVideoBitrate->isChecked());
    EXPECT_TRUE(dlg.form().matchChannels->isChecked());
    EXPECT_TRUE(dlg.form().matchSamplerate->isChecked());
    EXPECT_FALSE(dlg.form().matchAudioBitrate->isChecked());
    EXPECT_FALSE(dlg.form().matchQuantization->isChecked());
    EXPECT_TRUE(dlg.form().checkUpdates->isChecked());
    EXPECT_FALSE(dlg.form().finishSound->isChecked());
    EXPECT_FALSE(dlg.form().writeLogfile->isChecked());
    EXPECT_FALSE(dlg.form().disableTSAdjust->isChecked());
    EXPECT_TRUE(dlg.form().p2Ask->isChecked());
    EXPECT_TRUE(dlg.form().ifoAsk->isChecked());
    EXPECT_TRUE(dlg.form().chkRefsAsk->isChecked());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_EQ(dlg.form().tabChecks->tabText(0), QStringLiteral("Settings"));
    EXPECT_EQ(dlg.form().tabChecks->tabText(1), QStringLiteral("Checks and Warnings"));
    // Opening the dialog writes nothing.
    EXPECT_TRUE(snapshot().isEmpty());
}

// One control changed and accepted: exactly its key changes as stated.
TEST_F(Prefs, EachControlStoresItsKey)
{
    // The change is applied to an open dialog, key names the one setting it may affect, and stored
    // is the value expected there after accept().
    struct Case {
        const char* what;
        std::function<void(PreferencesDlg&)> change;
        const char* key;
        QVariant stored;
    };
    // The match options are bit masks, one bit a box. For video the default 0x17 is PAL 0x01,
    // dimensions 0x02, frame rate 0x04 and aspect 0x10; ticking bitrate adds 0x08 and gives 0x1F,
    // while clearing aspect leaves 0x07. For audio the default 0x3000 is channels 0x1000 and
    // sample rate 0x2000; bitrate adds 0x4000 and bits per sample 0x8000, which gives 0xB000.
    const Case cases[] = {
        {"NTSC", [](PreferencesDlg& d) { d.form().modeNtsc->setChecked(true); }, "misc/mode", 0},
        {"out folder", [](PreferencesDlg& d) { d.form().outFolder->setChecked(true); }, "misc/outFolder", 1},
        {"no PAL match", [](PreferencesDlg& d) { d.form().matchPal->setChecked(false); }, "misc/matchVideo", 0x16},
        {"no dimensions", [](PreferencesDlg& d) { d.form().matchDimensions->setChecked(false); }, "misc/matchVideo", 0x15},
        {"no frame rate", [](PreferencesDlg& d) { d.form().matchFramerate->setChecked(false); }, "misc/matchVideo", 0x13},
        {"video bitrate", [](PreferencesDlg& d) { d.form().matchVideoBitrate->setChecked(true); }, "misc/matchVideo", 0x1F},
        {"no aspect", [](PreferencesDlg& d) { d.form().matchAspect->setChecked(false); }, "misc/matchVideo", 0x07},
        {"no channels", [](PreferencesDlg& d) { d.form().matchChannels->setChecked(false); }, "misc/matchAudio", 0x2000},
        {"no sample rate", [](PreferencesDlg& d) { d.form().matchSamplerate->setChecked(false); }, "misc/matchAudio", 0x1000},
        {"audio bitrate", [](PreferencesDlg& d) { d.form().matchAudioBitrate->setChecked(true); }, "misc/matchAudio", 0x7000},
        {"bits per sample", [](PreferencesDlg& d) { d.form().matchQuantization->setChecked(true); }, "misc/matchAudio", 0xB000},
        {"no update check", [](PreferencesDlg& d) { d.form().checkUpdates->setChecked(false); }, "misc/CheckUpdateOnStart", false},
        {"finish sound", [](PreferencesDlg& d) { d.form().finishSound->setChecked(true); }, "action/finishSound", true},
        {"log file", [](PreferencesDlg& d) { d.form().writeLogfile->setChecked(true); }, "action/writeLogfile", true},
        {"TS adjust", [](PreferencesDlg& d) { d.form().disableTSAdjust->setChecked(true); }, "misc/disableTSAdjust", 1},
        {"P2 yes", [](PreferencesDlg& d) { d.form().p2Yes->setChecked(true); }, "action/warnOpenP2", 1},
        {"P2 no", [](PreferencesDlg& d) { d.form().p2No->setChecked(true); }, "action/warnOpenP2", 2},
        {"IFO yes", [](PreferencesDlg& d) { d.form().ifoYes->setChecked(true); }, "action/warnOpenIFO", 1},
        {"IFO no", [](PreferencesDlg& d) { d.form().ifoNo->setChecked(true); }, "action/warnOpenIFO", 2},
        {"refs yes", [](PreferencesDlg& d) { d.form().chkRefsYes->setChecked(true); }, "action/warnCloseUsedFile", 1},
    };
    // Expected values for the keys a case leaves alone; for the questions, 0 is Ask. Each name in
    // kKeys needs an entry here: a missing one would yield an invalid QVariant, which the loop
    // below would compare as the integer 0.
    const QMap<QString, QVariant> defaults = {
        {"misc/mode", 1},
        {"misc/outFolder", 0},
        {"misc/matchVideo", 0x17},
        {"misc/matchAudio", 0x3000},
        {"misc/CheckUpdateOnStart", true},
        {"action/finishSound", false},
        {"action/writeLogfile", false},
        {"misc/disableTSAdjust", 0},
        {"action/warnOpenP2", 0},
        {"action/warnOpenIFO", 0},
        {"action/warnCloseUsedFile", 0},
    };
    for (const Case& c : cases) {
        // Without this, the choice of the case before would still be stored. After "NTSC", for
        // example, misc/mode would be 0 in the "out folder" case, which expects the default 1.
        appSettings()->clear();
        {
            // The inner scope destroys the dialog before the store is read, so the checks see what
            // accept() left there and nothing the dialog still holds.
            PreferencesDlg dlg(nullptr);
            c.change(dlg);
            dlg.accept();
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
        // The literal key names are read here, past the accessors of appSettings(), so a renamed
        // key shows up as a failure.
        QSettings plain;
        for (const char* k : kKeys) {
            // In the case "no aspect", misc/matchVideo must be 0x07 while the other ten keys must
            // have their defaults.
            const QVariant want = QString::fromLatin1(k) == QString::fromLatin1(c.key) ? c.stored : defaults.value(k);
            const QVariant got = plain.value(QString::fromLatin1(k));
            // A value read back from QSettings may have another type than the one stored, such as
            // the text "true" for a bool in an INI file. Both sides are therefore converted to the
            // expected kind before they are compared.
            if (want.typeId() == QMetaType::Bool)
                EXPECT_EQ(got.toBool(), want.toBool()) << c.what << " " << k;
            else
                EXPECT_EQ(got.toInt(), want.toInt()) << c.what << " " << k;
        }
        // And the dialog shows the stored choice again.
        PreferencesDlg again(nullptr);
        // Both dialogs load the store just written. Repeating the change on this one puts the
        // control into the wanted state whatever loading gave it, while the other shows what
        // loading alone produced.
        PreferencesDlg fresh(nullptr);
        c.change(fresh);
        // This reaches check boxes and radio buttons on all tabs; plain push buttons such as OK
        // cannot be checked and are skipped. The two dialogs' buttons are paired by object name.
        for (QAbstractButton* b : again.findChildren<QAbstractButton*>()) {
            if (!b->isCheckable())
                continue;
            QAbstractButton* f = fresh.findChild<QAbstractButton*>(b->objectName());
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(b->isChecked(), f->isChecked()) << c.what << " " << b->objectName().toStdString();
        }
    }
}

TEST_F(Prefs, BitsOutsideTheBoxesAreKept)
{
    // 0x117 is the default 0x17 plus 0x100, and 0x13000 is the default 0x3000 plus 0x10000. No box
    // stands for either extra bit.
    appSettings()->setMatchVideo(0x117);
    appSettings()->setMatchAudio(0x13000);
    PreferencesDlg dlg(nullptr);
    dlg.form().matchPal->setChecked(false);
    dlg.form().matchVideoBitrate->setChecked(true);
    dlg.form().matchChannels->setChecked(false);
    dlg.accept();
    // Clearing PAL takes 0x01 from 0x117 and ticking bitrate adds 0x08, which gives 0x11E.
    // Clearing channels takes 0x1000 from 0x13000, which gives 0x12000. A mask rebuilt from the
    // boxes alone would lose the high bits.
    EXPECT_EQ(appSettings()->matchVideo(), 0x11E);
    EXPECT_EQ(appSettings()->matchAudio(), 0x12000);
}

TEST_F(Prefs, CancelStoresNothing)
{
    // The store starts with a few values of its own, so the comparison at the end notices a
    // changed value as well as a newly written key.
    appSettings()->setMatchVideo(0x117);
    appSettings()->setWarnOpenP2(2);
    appSettings()->sync();
    const auto before = snapshot();
    PreferencesDlg dlg(nullptr);
    // Flipping each box, instead of ticking it, makes sure that it differs from the state just
    // loaded.
    for (QCheckBox* b : dlg.findChildren<QCheckBox*>())
        b->setChecked(!b->isChecked());
    // These choices differ from the loaded ones too: PAL is the default mode, P2 was stored as 2
    // (No), and the other two questions default to Ask.
    dlg.form().modeNtsc->setChecked(true);
    dlg.form().outFolder->setChecked(true);
    dlg.form().p2Yes->setChecked(true);
    dlg.form().ifoNo->setChecked(true);
    dlg.form().chkRefsYes->setChecked(true);
    dlg.reject();
    appSettings()->sync();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Prefs, StoredValuesLoadIntoTheControls)
{
    // Each value stored here is unlike its default, so a control that ignored its key would show
    // the default and fail below.
    appSettings()->setMode(0);
    appSettings()->setOutFolder(1);
    appSettings()->setValue(QStringLiteral("action/finishSound"), true);
    appSettings()->setValue(QStringLiteral("action/writeLogfile"), true);
    appSettings()->setDisableTSAdjust(1);
    appSettings()->setWarnOpenP2(2);
    appSettings()->setWarnOpenIFO(1);
    appSettings()->setWarnCloseUsedFile(1);
    appSettings()->setCheckUpdateOnStart(false);
    // 0x8 is the video bitrate bit alone and 0x8000 the bits-per-sample bit alone, so one box in
    // each group is ticked and the boxes that start ticked must come up clear.
    appSettings()->setMatchVideo(0x8);
    appSettings()->setMatchAudio(0x8000);
    PreferencesDlg dlg(nullptr);
    EXPECT_TRUE(dlg.form().modeNtsc->isChecked());
    EXPECT_TRUE(dlg.form().outFolder->isChecked());
    EXPECT_TRUE(dlg.form().finishSound->isChecked());
    EXPECT_TRUE(dlg.form().writeLogfile->isChecked());
    EXPECT_TRUE(dlg.form().disableTSAdjust->isChecked());
    EXPECT_TRUE(dlg.form().p2No->isChecked());
    EXPECT_TRUE(dlg.form().ifoYes->isChecked());
    EXPECT_TRUE(dlg.form().chkRefsYes->isChecked());
    EXPECT_FALSE(dlg.form().checkUpdates->isChecked());
    EXPECT_TRUE(dlg.form().matchVideoBitrate->isChecked());
    EXPECT_FALSE(dlg.form().matchPal->isChecked());
    EXPECT_TRUE(dlg.form().matchQuantization->isChecked());
    EXPECT_FALSE(dlg.form().matchChannels->isChecked());
}

TEST_F(Prefs, AnswerWithoutAButtonIsKept)
{
    // A remembered answer no button stands for shows no choice and survives an OK.
    appSettings()->setWarnOpenP2(5);
    // For the P2 and IFO questions 2 means No, but this question has buttons just for Ask (0) and
    // Yes (1).
    appSettings()->setWarnCloseUsedFile(2);
    PreferencesDlg dlg(nullptr);
    EXPECT_FALSE(dlg.form().p2Yes->isChecked() || dlg.form().p2No->isChecked() || dlg.form().p2Ask->isChecked());
    EXPECT_FALSE(dlg.form().chkRefsYes->isChecked() || dlg.form().chkRefsAsk->isChecked());
    // With no button checked, accept() has to leave the stored answer alone; writing a fallback
    // such as 0 would turn it into Ask.
    dlg.accept();
    EXPECT_EQ(appSettings()->warnOpenP2(), 5);
    EXPECT_EQ(appSettings()->warnCloseUsedFile(), 2);
}

TEST_F(Prefs, FirstRunDialogStoresTheModeHoweverItCloses)
{
    // result is both the code the script closes the dialog with and the code execDialog must
    // return. mode is the value stored afterwards, 1 for PAL and 0 for NTSC.
    struct Case {
        const char* what;
        bool chooseNtsc;
        int result;
        int mode;
    };
    const Case cases[] = {
        {"OK, PAL", false, QDialog::Accepted, 1},
        {"closed, PAL", false, QDialog::Rejected, 1},
        {"OK, NTSC", true, QDialog::Accepted, 0},
        {"closed, NTSC", true, QDialog::Rejected, 0},
    };
    for (const Case& c : cases) {
        appSettings()->clear();
        // The flag starts as true, so it is the call that must clear it when no mode is stored.
        // The same variable, then false, must be set again after apply().
        bool exists = true;
        appSettings()->mode(&exists);
        EXPECT_FALSE(exists);
        KxPrompt::Script script;
        // This takes the user's place: it gets the request with the dialog, picks NTSC if the case
        // asks for it, and answers with the wanted result. The cast yields null for a dialog of
        // another class, which is then left untouched.
        script.setFallback([&c](const KxPrompt::Request& r) {
            auto* setup = qobject_cast<InitialPreferencesSetup*>(r.dialog);
            if (setup && c.chooseNtsc)
                setup->form().modeNtsc->setChecked(true);
            KxPrompt::Answer a;
            a.result = c.result;
            return a;
        });
        InitialPreferencesSetup setup(nullptr);
        EXPECT_TRUE(setup.form().modePal->isChecked());
        EXPECT_EQ(setup.windowTitle(), QStringLiteral("Halvex initial setup"));
        EXPECT_EQ(KxPrompt::execDialog(&setup, setup.windowTitle()), c.result) << c.what;
        // Called after either result: a rejected dialog must store its mode as well, PAL if
        // nothing was picked.
        setup.apply();
        EXPECT_EQ(appSettings()->mode(&exists), c.mode) << c.what;
        EXPECT_TRUE(exists);
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Dialog);
    }
}

} // namespace
