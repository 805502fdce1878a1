// The encoder-library binding over a temporary program folder, the check's messages and
// the plug-in's localisation.
#include <gtest/gtest.h>

#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "kxdlg/dlgmessages.h"
#include "kxdlg/librarybinding.h"
#include "kxdlg/localisation.h"
#include "kxprompt.h"
#include "miscsections.h"
#include "mp2v_dialog_fixture.h"
#include "mp2vbinding.h"
#include "ui_streamstructurepage.h"

using mp2vtest::ProgramFolder;

namespace {

const QString kLibs = QString::fromUtf8(KX_MP2V_LIBS);

// TearDown runs after the test body, when the dialog created there is already gone. Resetting the
// info window keeps later messages from reaching a destroyed widget, and it happens even if an
// assertion ended the test early.
class Binding : public ::testing::Test {
protected:
    void TearDown() override
    {
        unbindEncoderLibrary();
        kxSetInfoWindow(nullptr);
        kxClearMessageTexts();
    }
};

// The block is all zero except for the type, so the answer depends on the type alone. get_rc is
// the callback through which the check obtains its message functions.
int checkWith(Mp2vCheckFn check, int type)
{
    mpeg_v_settings s;
    std::memset(&s, 0, sizeof s);
    s.video_type = type;
    return check(&get_rc, &s, 0, nullptr);
}

} // namespace

TEST_F(Binding, LibraryPairOrBuiltInPair)
{
    struct Case {
        std::initializer_list<const char*> libraries;
        double rateMarker; // 0: the built-in pair
        int checkCode;
    };
    // "mpgvout" alone is bound, but next to "nocheck" the built-in pair stays in use. Defaults and
    // check are taken together or not at all, and never mixed from two sources.
    const Case cases[] = {
        {{}, 0, 0},
        {{"full"}, 1111111.0, 1111},
        {{"nocheck", "mpgvout"}, 0, 0},
        {{"mpgvout"}, 2222222.0, 2222},
    };
    KxPrompt::Script script; // the stand-ins' messages become boxes here
    for (const Case& c : cases) {
        ProgramFolder folder(c.libraries);
        // Binding reports 0 even when the folder is empty. Whether a library is in use is told by
        // mp2vLibraryBound.
        EXPECT_EQ(bindEncoderLibrary(), 0);
        mpeg_v_settings s;
        mp2vDefaultsFunction()(&s, 4, 1);
        if (c.rateMarker == 0) {
            EXPECT_EQ(mp2vDefaultsFunction(), &builtinVideoDefaults);
            EXPECT_EQ(mp2vCheckFunction(), &builtinVideoChkSettings);
            EXPECT_FALSE(mp2vLibraryBound());
        } else {
            EXPECT_EQ(s.bit_rate, c.rateMarker);
            EXPECT_EQ(checkWith(mp2vCheckFunction(), 4), c.checkCode);
            EXPECT_TRUE(mp2vLibraryBound());
        }
        // Each case unbinds before its folder goes away, so the next one starts from the built-in
        // pair.
        unbindEncoderLibrary();
        EXPECT_FALSE(mp2vLibraryBound());
    }
    unbindEncoderLibrary(); // twice is harmless
    EXPECT_EQ(mp2vDefaultsFunction(), &builtinVideoDefaults);
    EXPECT_EQ(mp2vRunnerHooks().bind, &bindEncoderLibrary);
    EXPECT_STREQ(mp2vRunnerHooks().translationPrefix, "kxmp2v_tr_");
    EXPECT_STREQ(mp2vRunnerHooks().localisationLibrary, "kxmp2v_lang");
}

TEST_F(Binding, MessagesCollectInAShownInfoWindowElseBoxes)
{
    ProgramFolder folder({"full"});
    ASSERT_EQ(bindEncoderLibrary(), 0);
    KxPrompt::Script script;
    // The buttons are collected in the fallback as each request arrives, to be compared with the
    // records by position.
    QList<QMessageBox::StandardButtons> buttons;
    script.setFallback([&buttons](const KxPrompt::Request& r) {
        buttons.append(r.buttons);
        return KxPrompt::defaultAnswer(r);
    });

    QWidget dialog;
    auto* info = new QPlainTextEdit(&dialog);
    // A child widget counts as visible only once its window is shown. Without this the messages
    // would go to boxes.
    dialog.show();
    kxSetInfoWindow(info);
    EXPECT_EQ(checkWith(mp2vCheckFunction(), 4), 1111);
    EXPECT_EQ(kxMessageTexts().errorText, "enc_mp2v: type 4 is refused\n");
    EXPECT_EQ(kxMessageTexts().warningText, "enc_mp2v: warning 2\n");
    EXPECT_EQ(kxMessageTexts().infoText, "enc_mp2v: information\n");
    EXPECT_TRUE(script.records().isEmpty());

    // Two states must both lead to boxes: a window that is set but hidden, and none set at all.
    for (bool unset : {false, true}) {
        info->hide();
        kxSetInfoWindow(unset ? nullptr : info);
        kxClearMessageTexts();
        script.clear();
        buttons.clear();
        checkWith(mp2vCheckFunction(), 2);
        // Must stop the test on a wrong count, because the loop below indexes three records.
        ASSERT_EQ(script.records().size(), 3);
        const KxPrompt::Kind kinds[] = {KxPrompt::Kind::Critical, KxPrompt::Kind::Warning, KxPrompt::Kind::Information};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(script.records()[i].kind, kinds[i]);
            EXPECT_EQ(script.records()[i].title, "Corvanta MPEG-1/2 Video Encoder");
            EXPECT_EQ(buttons[i], QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        EXPECT_EQ(script.records()[0].text, "enc_mp2v: type 2 is refused\n");
        // A message shown in a box is not collected as well.
        EXPECT_TRUE(kxMessageTexts().errorText.isEmpty());
    }
}

TEST_F(Binding, GermanInterfaceLoadsThePluginsTranslationAndLocalisation)
{
    const QString langFolder = kLibs + "/lang";
    // The localisation is looked up along Qt's library paths, so the folder has to be added before
    // the first load.
    QCoreApplication::addLibraryPath(langFolder);
    ProgramFolder folder({"full"});
    const KxRunnerHooks& hooks = mp2vRunnerHooks();

    // With language 9 nothing is loaded and no library stays bound. Language 7 then brings the
    // German texts.
    kxSetUiLanguageOverride(9);
    EXPECT_FALSE(kxLoadLocalisation(hooks.translationPrefix, hooks.localisationLibrary));
    EXPECT_FALSE(kxLocalisationLibraryBound());

    kxSetUiLanguageOverride(7);
    ASSERT_TRUE(kxLoadLocalisation(hooks.translationPrefix, hooks.localisationLibrary));
    EXPECT_EQ(kxLocalisationFolder(), langFolder);
    EXPECT_TRUE(kxLocalisationLibraryBound());
    // Created after the load, since a form takes its texts when it is set up.
    StreamStructurePage page;
    EXPECT_EQ(page.form()->writeSECCheck->text(), QString::fromUtf8("Sequenzende-Code schreiben"));
    EXPECT_EQ(mp2vMessageTitle(), QString::fromUtf8("Corvanta MPEG-1/2-Videokodierer"));

    ASSERT_EQ(bindEncoderLibrary(), 0);
    QWidget dialog;
    auto* info = new QPlainTextEdit(&dialog);
    dialog.show();
    kxSetInfoWindow(info);
    checkWith(mp2vCheckFunction(), 4);
    EXPECT_EQ(kxMessageTexts().errorText, "enc_mp2v: Typ 4 wird abgelehnt\n");
    // A message without a translation passes through unchanged, while the error above it arrives
    // in German.
    EXPECT_EQ(kxMessageTexts().warningText, "enc_mp2v: warning 2\n");

    // The language, its library and the added path are not covered by TearDown, so they are undone
    // here.
    kxReleaseLocalisation();
    kxSetUiLanguageOverride(-1);
    QCoreApplication::removeLibraryPath(langFolder);
}
