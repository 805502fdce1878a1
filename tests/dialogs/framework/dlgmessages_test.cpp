/*
 * Checks where the plug-in's printf-style messages end up and how they are translated. A message
 * is either collected as text for the Info window or shown in a box, depending on the registered
 * window, its visibility and the rule in force. Loading a localisation adds translated interface
 * texts and a library that replaces message formats before the values are filled in. The window,
 * rule, texts and language are shared by the process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QWidget>

#include "kxdlg/configfile.h"
#include "kxdlg/dlgmessages.h"
#include "kxdlg/librarybinding.h"
#include "kxdlg/localisation.h"
#include "kxprompt.h"

namespace {

const QString kLibs = QString::fromUtf8(KX_DLGFW_LIBS);
const QString kLangFolder = kLibs + QStringLiteral("/lang");

class Messages : public ::testing::Test {
protected:
    void SetUp() override
    {
        kxClearMessageTexts();
        kxSetMessageTitle(QStringLiteral("Corvanta Test Encoder"));
    }
    // Runs even after a failed ASSERT, so no test inherits an Info window, a rule or a loaded
    // language. Clearing the window matters most, as the widgets live on the tests' stack.
    void TearDown() override
    {
        kxSetInfoWindow(nullptr);
        kxSetInfoWindowRule(KX_INFO_HIDDEN_FLAG);
        kxClearMessageTexts();
        kxReleaseLocalisation();
        kxSetUiLanguageOverride(-1);
        QCoreApplication::removeLibraryPath(kLangFolder);
    }
};

} // namespace

// The name must match completely: case, a trailing space and a missing last letter all count.
// Unknown, empty and null names give null.
TEST(GetRc, AnswersExactNamesOnly)
{
    struct Case {
        const char* name;
        void* expected;
    };
    const Case cases[] = {
        {"malloc", reinterpret_cast<void*>(&std::malloc)},
        {"free", reinterpret_cast<void*>(&std::free)},
        {"err_printf", reinterpret_cast<void*>(&err_printf)},
        {"prg_printf", reinterpret_cast<void*>(&prg_printf)},
        {"wrn_printf", reinterpret_cast<void*>(&wrn_printf)},
        {"inf_printf", reinterpret_cast<void*>(&inf_printf)},
        {"malloc ", nullptr},
        {"Malloc", nullptr},
        {"err_print", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get_rc(c.name), c.expected) << (c.name ? c.name : "(null)");
}

TEST_F(Messages, VisibleInfoWindowCollectsTheThreeTexts)
{
    QWidget dialog;
    auto* info = new QPlainTextEdit(&dialog);
    dialog.show();
    kxSetInfoWindow(info);
    KxPrompt::Script script;
    // Fetched by name, the function must feed the same texts as the direct calls below.
    auto err = reinterpret_cast<KxPrintfFn>(get_rc("err_printf"));
    err("bitrate %d above %s", 9000, "the level");
    wrn_printf("warning %d", 1);
    inf_printf("info");
    err_printf("second");
    // Progress output joins none of the three texts and opens no box.
    reinterpret_cast<KxPrintfFn>(get_rc("prg_printf"))("progress %d", 5);
    EXPECT_TRUE(script.records().isEmpty());
    // Each message gets a line end of its own, and later ones are appended.
    EXPECT_EQ(kxMessageTexts().errorText, "bitrate 9000 above the level\nsecond\n");
    EXPECT_EQ(kxMessageTexts().warningText, "warning 1\n");
    EXPECT_EQ(kxMessageTexts().infoText, "info\n");
    kxClearMessageTexts();
    EXPECT_TRUE(kxMessageTexts().errorText.isEmpty());
}

TEST_F(Messages, HiddenInfoWindowShowsOneBoxPerMessage)
{
    QWidget dialog;
    auto* info = new QPlainTextEdit(&dialog);
    dialog.show();
    // Hides the child itself while its dialog stays visible, which sets the hidden flag that the
    // default rule looks at.
    info->hide();
    kxSetInfoWindow(info);
    KxPrompt::Script script;
    err_printf("e %d", 1);
    wrn_printf("w %d", 2);
    inf_printf("i %d", 3);
    ASSERT_EQ(script.records().size(), 3);
    const KxPrompt::Kind kinds[] = {KxPrompt::Kind::Critical, KxPrompt::Kind::Warning,
                                    KxPrompt::Kind::Information};
    const char* texts[] = {"e 1\n", "w 2\n", "i 3\n"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(script.records()[i].kind, kinds[i]);
        EXPECT_EQ(script.records()[i].title, "Corvanta Test Encoder");
        EXPECT_EQ(script.records()[i].text, texts[i]);
    }
    // A message shown in a box is not collected as well.
    EXPECT_TRUE(kxMessageTexts().errorText.isEmpty());

    // A window never shown counts as hidden; so do a deleted one and none at all.
    auto* lone = new QPlainTextEdit;
    kxSetInfoWindow(lone);
    err_printf("lone");
    delete lone;
    err_printf("deleted");
    kxSetInfoWindow(nullptr);
    err_printf("none");
    // Three boxes from above plus one each for the lone, the deleted and the missing window.
    EXPECT_EQ(script.records().size(), 6);
}

// Qt reports a child of a dialog not yet shown as not visible, but also as not hidden. The default
// rule looks at the latter and therefore collects, unlike for the parentless window in the test
// above.
TEST_F(Messages, InfoWindowOfADialogUnderConstructionCollects)
{
    QWidget dialog; // not shown yet, as during its constructor
    auto* info = new QPlainTextEdit(&dialog);
    kxSetInfoWindow(info);
    KxPrompt::Script script;
    wrn_printf("during construction");
    EXPECT_TRUE(script.records().isEmpty());
    EXPECT_EQ(kxMessageTexts().warningText, "during construction\n");
}

// Uses the same unshown dialog as the test above but the stricter rule, under which a window that
// is merely not visible leads to a box.
TEST_F(Messages, NotVisibleRuleMakesMessagesBeforeTheDialogShowsBoxes)
{
    QWidget dialog; // not shown yet
    auto* info = new QPlainTextEdit(&dialog);
    kxSetInfoWindow(info);
    KxPrompt::Script script;
    kxSetInfoWindowRule(KX_INFO_NOT_VISIBLE);
    err_printf("before showing");
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].text, "before showing\n");
    EXPECT_TRUE(kxMessageTexts().errorText.isEmpty());
    // Shown, the Info window collects under either rule.
    dialog.show();
    err_printf("while shown");
    EXPECT_EQ(script.records().size(), 1);
    EXPECT_EQ(kxMessageTexts().errorText, "while shown\n");
    // The default rule collects before the dialog shows.
    dialog.hide();
    kxClearMessageTexts();
    kxSetInfoWindowRule(KX_INFO_HIDDEN_FLAG);
    err_printf("default rule");
    EXPECT_EQ(script.records().size(), 1);
    EXPECT_EQ(kxMessageTexts().errorText, "default rule\n");
}

// A value of a settings file too long to be read whole: the plug-in tells the user in a box
// of its own, also while the Info window is visible (a check after the load rewrites it).
TEST_F(Messages, CutSettingsValueIsShownInABox)
{
    QWidget dialog;
    auto* info = new QPlainTextEdit(&dialog);
    dialog.show();
    kxSetInfoWindow(info);
    const QString path = QDir::temp().filePath(QStringLiteral("kxdlg_cut_%1.ini").arg(QCoreApplication::applicationPid()));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first number has 601 digits; the short entry after it shows whether loading carries
        // on.
        f.write("[Test Settings]\nvalue = 1" + QByteArray(600, '0') + "\nshort = 2\n");
    }
    KxPrompt::Script script;
    int32_t values[2] = {};
    // The third member is the byte offset into values, so 4 addresses the second int32_t.
    const ConfigTableEntry table[] = {{"value", "int", 0, 0}, {"short", "int", 4, 0}};
    transferConfigTable("load", path.toUtf8().constData(), "Test Settings", table, 2, values);
    QFile::remove(path);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(script.records()[0].title, "Corvanta Test Encoder");
    EXPECT_TRUE(script.records()[0].text.contains(QStringLiteral("\"value\""))) << script.records()[0].text.toStdString();
    // The entry after the cut one is still read into its place.
    EXPECT_EQ(values[1], 2);
}

TEST_F(Messages, LongMessagesAreNotCut)
{
    QWidget dialog;
    auto* info = new QPlainTextEdit(&dialog);
    dialog.show();
    kxSetInfoWindow(info);
    const std::string longText(2000, 'x');
    err_printf("%s", longText.c_str());
    // 2000 characters and the line end.
    EXPECT_EQ(kxMessageTexts().errorText.size(), 2001);
}

// Only the primary language in the low ten bits decides: 0x0407 and 0x0807 both reduce to 7, and
// 0x0411 to 17. Languages other than these two give an empty code.
TEST(Localisation, LanguageCodes)
{
    struct Case {
        int language;
        const char* code;
    };
    for (const Case& c : {Case{7, "de"}, Case{0x0407, "de"}, Case{0x0807, "de"}, Case{17, "jp"},
                          Case{0x0411, "jp"}, Case{9, ""}, Case{0, ""}})
        EXPECT_EQ(kxLanguageCode(c.language), QString::fromUtf8(c.code)) << c.language;
}

TEST_F(Messages, GermanInterfaceLoadsTranslationAndLocalisationLibrary)
{
    // The folder is found through Qt's library paths, so it has to be added before loading; the
    // fixture removes it again.
    QCoreApplication::addLibraryPath(kLangFolder);
    kxSetUiLanguageOverride(0x0407);
    ASSERT_TRUE(kxLoadLocalisation("kxdlgtest_tr_", "kxdlgtest_lang"));
    EXPECT_EQ(kxLocalisationFolder(), kLangFolder);
    EXPECT_TRUE(kxLocalisationLibraryBound());
    EXPECT_EQ(QCoreApplication::translate("IStreamStructurePage", "Stream Structure"), "Datenstromaufbau");

    // The library was told the primary language.
    void* lib = dlopen(QFile::encodeName(kLangFolder + "/libkxdlgtest_lang.so").constData(), RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only for a library that is already loaded, so a non-null result
    // proves that the call above loaded it.
    ASSERT_NE(lib, nullptr);
    auto last = reinterpret_cast<int (*)()>(dlsym(lib, "testLangLastLanguage"));
    ASSERT_NE(last, nullptr);
    // The override was 0x0407, but the library receives the primary language, 7.
    EXPECT_EQ(last(), 7);
    // Gives back the reference taken by this dlopen, leaving the count as the localisation code
    // holds it.
    dlclose(lib);

    // Message formats go through the library.
    QWidget dialog;
    auto* info = new QPlainTextEdit(&dialog);
    dialog.show();
    kxSetInfoWindow(info);
    // The format is looked up before the number goes in. One without a translation, like the next,
    // is used as it stands.
    err_printf("value %d is below 0", -3);
    err_printf("kept %d", 1);
    EXPECT_EQ(kxMessageTexts().errorText, "Wert -3 ist kleiner als 0\nkept 1\n");

    // Releasing undoes both parts: interface texts are English again, and the format lookup
    // returns null.
    kxReleaseLocalisation();
    EXPECT_FALSE(kxLocalisationLibraryBound());
    EXPECT_EQ(QCoreApplication::translate("IStreamStructurePage", "Stream Structure"), "Stream Structure");
    EXPECT_EQ(kxLocalizeFormat("value %d is below 0"), nullptr);
}

// Without a matching translation the library is not bound either, even though its name is valid;
// the last case has the right language and fails on the prefix alone.
TEST_F(Messages, OtherLanguagesOrNoTranslationLoadNothing)
{
    QCoreApplication::addLibraryPath(kLangFolder);
    struct Case {
        int language;
        const char* prefix;
    };
    // English; Japanese without a translation; German with another plug-in's prefix.
    for (const Case& c : {Case{9, "kxdlgtest_tr_"}, Case{17, "kxdlgtest_tr_"}, Case{7, "kxother_tr_"}}) {
        kxSetUiLanguageOverride(c.language);
        EXPECT_FALSE(kxLoadLocalisation(c.prefix, "kxdlgtest_lang")) << c.language;
        EXPECT_FALSE(kxLocalisationLibraryBound()) << c.language;
        EXPECT_EQ(QCoreApplication::translate("IStreamStructurePage", "Stream Structure"), "Stream Structure");
    }
}
