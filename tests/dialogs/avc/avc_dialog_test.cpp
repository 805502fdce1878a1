// The AVC dialog's window: what the flags show and lock, presets and restore, the check
// on OK and its Info window, Cancel and Esc, settings files, drops and skins.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "avc_dialog_fixture.h"
#include "kx_dialog_test_helpers.h"
#include "avcpages.h"
#include "kxdlg/dlgapi.h"

using namespace avctest;

namespace {

// The flag word the tests pass to get the dialog as the host shows it: two tabs, no Load and Save
// buttons, a locked preset and picture format, and the fields the host encoder cannot write
// disabled. Tests OR further flags into it, as KX_DLG_LOAD_SAVE_BUTTONS does to bring the buttons
// back.
constexpr unsigned kHostFlags = 0x1001E043;
// Both pages with no lock flag, so the fields stay editable. Tests add single flags to this to see
// the effect of each on its own.
constexpr unsigned kTabs = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED;

using kxdlgtest::stateOf;

} // namespace

// The fixture's set is the DVD preset with pal 1, which is where the expected "DVD" and "Main"
// come from. Profile and level stay open to the user while the preset list, size, rate and shape
// are locked.
TEST_F(AvcDialogTest, HostFlagsShowTwoTabsAndLockTheFormat)
{
    auto d = open(kHostFlags);
    EXPECT_EQ(d->windowTitle(), "Corvanta AVC Video Encoder Dialog");
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Basic Settings");
    EXPECT_EQ(tabs->tabText(1), "Advanced Settings");
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonLoad")->isHidden());
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonSave")->isHidden());
    EXPECT_FALSE(find<QComboBox>(d.get(), "presetList")->isEnabled());
    EXPECT_EQ(find<QComboBox>(d.get(), "presetList")->currentText(), "DVD");
    for (const char* name : {"profileList", "levelList"})
        EXPECT_TRUE(find<QWidget>(d.get(), name)->isEnabled()) << name;
    EXPECT_EQ(find<QComboBox>(d.get(), "profileList")->currentText(), "Main");
    for (const char* name : {"widthSpin", "heightSpin", "framerateList", "pixelXSpin", "pixelYSpin",
                             "aspectRatioCheck", "aspectRatioList"})
        EXPECT_FALSE(find<QWidget>(d.get(), name)->isEnabled()) << name;
    // An unchanged preset has to pass the check made during construction without a word, either in
    // the Info window or as a prompt.
    EXPECT_EQ(find<QTextEdit>(d.get(), "errorLog")->toPlainText(), "");
    EXPECT_TRUE(script.records().isEmpty());
}

// The bad values go into the set before open(), because the check runs inside the constructor. The
// window is not visible at that moment, so the error comes as a box; the tests that call show()
// first find their reports in the Info window instead.
TEST_F(AvcDialogTest, TheCheckAtConstructionShowsABox)
{
    // A minimum of 40 above a maximum of 30 is an empty quantizer range, which the check treats as
    // an error and not as something to correct.
    set->settings.min_quant = 40;
    set->settings.max_quant = 30;
    auto d = open(kHostFlags | KX_DLG_LOAD_SAVE_BUTTONS);
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].title, "Corvanta AVC Video Encoder");
    EXPECT_FALSE(find<QPushButton>(d.get(), "buttonLoad")->isHidden());
}

// With one tab flag the other page is never made and its accessor gives null, so code that
// refreshes the pages has to cope with either being absent. The remaining page must still be
// filled from the set.
TEST_F(AvcDialogTest, AnAdvancedTabAloneGetsTheState)
{
    auto d = open(KX_DLG_TAB_ADVANCED);
    EXPECT_EQ(d->basicPage(), nullptr);
    ASSERT_NE(d->avcAdvancedPage(), nullptr);
    EXPECT_EQ(find<QTabWidget>(d.get(), "tabWidget")->count(), 1);
    EXPECT_EQ(d->avcAdvancedPage()->profileList()->currentText(), "Main");
    EXPECT_EQ(d->avcAdvancedPage()->levelList()->currentText(), "3.0");
}

// The library name in the set decides which build's tables the lists use. The broadcast library
// adds "High 422" to the profiles, while the preset list has the same 26 entries for both.
TEST_F(AvcDialogTest, NameTablesFollowTheEncoderBuild)
{
    const struct {
        const char* library;
        QStringList profiles;
    } cases[] = {
        {"", {"Baseline", "High", "High 10", "Main"}},
        {"kx_bc_enc_avc", {"Baseline", "High", "High 10", "High 422", "Main"}},
    };
    for (const auto& c : cases) {
        // The set is replaced before open(), which binds the library it names. The dialog of the
        // pass before has already been destroyed at the end of its scope, so none is left pointing
        // at the old set.
        set = presetSet(kPresetDvd, 1, c.library);
        auto d = open(kTabs);
        QStringList items;
        for (int i = 0; i < d->avcAdvancedPage()->profileList()->count(); ++i)
            items << d->avcAdvancedPage()->profileList()->itemText(i);
        EXPECT_EQ(items, c.profiles) << c.library;
        auto* presets = find<QComboBox>(d.get(), "presetList");
        ASSERT_EQ(presets->count(), 26);
        EXPECT_EQ(presets->itemText(0), "1 SEG");
        EXPECT_EQ(presets->itemText(25), "iPOD 640x480");
    }
}

// Both cases start from a type other than DVD, so that choosing it is a real change. The TV system
// comes from the starting set and survives the choice: pal 1 gives 576 lines at 25.00, pal 0 gives
// 480 lines at 29.97.
TEST_F(AvcDialogTest, ChoosingAPresetRefreshesEveryPage)
{
    const struct {
        int startType;
        int pal;
        int height;
        const char* rate;
    } cases[] = {{11, 1, 576, "25.00"}, {0, 0, 480, "29.97"}};
    for (const auto& c : cases) {
        set = presetSet(c.startType, c.pal);
        auto d = open(kTabs);
        auto* presets = find<QComboBox>(d.get(), "presetList");
        // Qt sends textActivated only for a user's choice, not when code sets the current text, so
        // the test emits the signal itself.
        emit presets->textActivated(QStringLiteral("DVD"));
        EXPECT_EQ(d->working().video_type, kPresetDvd);
        EXPECT_EQ(find<QSpinBox>(d.get(), "widthSpin")->value(), 720);
        EXPECT_EQ(find<QSpinBox>(d.get(), "heightSpin")->value(), c.height);
        EXPECT_EQ(find<QComboBox>(d.get(), "framerateList")->currentText(), c.rate);
        EXPECT_EQ(find<QComboBox>(d.get(), "profileList")->currentText(), "Main");
        EXPECT_EQ(find<QComboBox>(d.get(), "levelList")->currentText(), "3.0");
        EXPECT_EQ(presets->currentText(), "DVD");
    }
}

// Locking the type stops the user from picking another preset, but the restore button must still
// bring back the values of the current one: 720 becomes 640 through the state change and 720 again
// after the click.
TEST_F(AvcDialogTest, RestoreUndoesAChangeEvenWithTheTypeLocked)
{
    auto d = open(kTabs | KX_DLG_LOCK_TYPE);
    d->slotReceiveState(stateOf({{"Horizontal Size", 640}}));
    // Stops here if the change did not arrive, since the restored 720 would then prove nothing.
    ASSERT_EQ(d->working().def_horizontal_size, 640);
    find<QPushButton>(d.get(), "presetButton")->click();
    EXPECT_EQ(d->working().def_horizontal_size, 720);
    EXPECT_EQ(find<QSpinBox>(d.get(), "widthSpin")->value(), 720);
}

// A warning differs from an error in that the check repairs the value itself: a maximum of 4000000
// below the target is raised to 5000000, both in the working settings and in the spin box.
TEST_F(AvcDialogTest, TheCheckCorrectsAndWarnsInTheInfoWindow)
{
    auto d = open(kTabs | KX_DLG_COLOURED_INFO);
    // The window has to be visible before the change, or the report would go to a message box and
    // the last expectation would fail.
    d->show();
    d->slotReceiveState(stateOf({{"Max Bitrate", 4000000}}));
    EXPECT_EQ(d->working().max_bit_rate, 5000000);
    EXPECT_EQ(find<QSpinBox>(d.get(), "maxRateSpin")->value(), 5000000);
    auto* info = find<QTextEdit>(d.get(), "errorLog");
    EXPECT_TRUE(info->toPlainText().startsWith("Maximum bitrate is below the target bitrate"));
    // Yellow marks a warning when KX_DLG_COLOURED_INFO is set; the next test expects red for an
    // error.
    EXPECT_EQ(colourOf(info, "Maximum bitrate"), QColor(235, 192, 0));
    EXPECT_TRUE(script.records().isEmpty());
}

// An error blocks OK: the window stays open and nothing is copied to the caller. The two cases
// differ only in the colour flag, which turns the error text red; without it the text has the
// plain colour.
TEST_F(AvcDialogTest, OkWithAnErrorKeepsTheWindowAndTheCallersSet)
{
    const struct {
        unsigned flags;
        QColor error;
    } cases[] = {{kTabs | KX_DLG_COLOURED_INFO, QColor(235, 0, 0)}, {kTabs, QColor(235, 255, 255)}};
    for (const auto& c : cases) {
        set = presetSet(kPresetDvd, 1);
        // Compared below as raw bytes, so a write to any field of the caller's set shows up, not
        // just one to the quantizers.
        const avc_param_set before = *set;
        auto d = open(c.flags);
        d->show();
        d->slotReceiveState(stateOf({{"Min Quantizer", 40}, {"Max Quantizer", 30}}));
        find<QPushButton>(d.get(), "buttonOk")->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(std::memcmp(&before, set.get(), sizeof before), 0);
        EXPECT_EQ(colourOf(find<QTextEdit>(d.get(), "errorLog"), "Quantizer range"), c.error);
    }
}

// The dialog edits a working copy, and only OK carries it back to the caller. The same change to
// 704 is made each time, so the way of closing is the one difference between the passes.
TEST_F(AvcDialogTest, OkWritesTheCallersSetCancelAndEscDoNot)
{
    for (const char* how : {"ok", "cancel", "esc"}) {
        set = presetSet(kPresetDvd, 1);
        const avc_param_set before = *set;
        auto d = open(kTabs);
        d->show();
        d->slotReceiveState(stateOf({{"Horizontal Size", 704}}));
        if (std::strcmp(how, "ok") == 0)
            find<QPushButton>(d.get(), "buttonOk")->click();
        else if (std::strcmp(how, "cancel") == 0)
            find<QPushButton>(d.get(), "buttonCancel")->click();
        else
            QTest::keyClick(d.get(), Qt::Key_Escape);
        // All three ways close the window; result() and the caller's set tell them apart.
        EXPECT_FALSE(d->isVisible()) << how;
        if (std::strcmp(how, "ok") == 0) {
            EXPECT_EQ(d->result(), QDialog::Accepted);
            EXPECT_EQ(set->settings.def_horizontal_size, 704);
        } else {
            EXPECT_EQ(d->result(), QDialog::Rejected) << how;
            EXPECT_EQ(std::memcmp(&before, set.get(), sizeof before), 0) << how;
        }
    }
}

// ------------------------------------------------------------------ files, drops, skins

class AvcFilesDialogTest : public AvcDialogTest {
protected:
    // Nothing is created here; the name is only placed inside the test's temporary folder.
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    QByteArray bytes(const QString& path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Hands back through `accepted` whether the target took the event. The call inside needs its
    // namespace, because this member hides the helper of the same name.
    void sendUrl(QWidget* target, QEvent::Type type, const QString& path, bool& accepted)
    {
        accepted = kxdlgtest::sendUrl(target, type, path);
    }

    // A new folder for each test, removed with its contents when the fixture is destroyed, so
    // names such as "s.ini" cannot clash between tests.
    QTemporaryDir dir;
    static constexpr unsigned kFlags = kTabs | KX_DLG_LOAD_SAVE_BUTTONS | KX_DLG_COLOURED_INFO;
};

// A name without a suffix gets ".ini", while one typed with a suffix is kept as it is, upper case
// included. Both files are written while the width is still 720, so a later load can be recognised
// by that number.
TEST_F(AvcFilesDialogTest, SaveNamesAndTheLoadOfAnUpperCaseName)
{
    auto d = open(kFlags);
    // The scripted prompt layer hands this path to the file dialog that the slot opens, so it has
    // to be queued before the slot is called.
    script.pushPath(file("s"));
    d->slotSaveSettings();
    EXPECT_TRUE(QFile::exists(file("s.ini")));

    script.pushPath(file("s.CFG"));
    d->slotSaveSettings();
    ASSERT_TRUE(QFile::exists(file("s.CFG")));
    // The folder of the last save is remembered by the dialog.
    EXPECT_EQ(d->saveFolder(), dir.path());

    // The plug-in's loader takes lower-case suffixes only: the load is refused aloud.
    d->slotReceiveState(stateOf({{"Horizontal Size", 640}}));
    // Drops the records left by the two saves, so that the count of warnings below covers the load
    // alone.
    script.clear();
    script.pushPath(file("s.CFG"));
    d->slotLoadSettings();
    ASSERT_EQ(boxes(KxPrompt::Kind::Warning), 1);
    EXPECT_EQ(script.records().last().text, QString("Can not load settings from %1.").arg(file("s.CFG")));
    // A refused load must leave the working settings alone: still 640, not the 720 held in the
    // file.
    EXPECT_EQ(d->working().def_horizontal_size, 640);

    // The lower-case file loads.
    script.clear();
    script.pushPath(file("s.ini"));
    d->slotLoadSettings();
    EXPECT_EQ(boxes(KxPrompt::Kind::Warning), 0);
    // Back from 640 to the 720 that was saved, in the settings and on the page as well.
    EXPECT_EQ(d->working().def_horizontal_size, 720);
    EXPECT_EQ(find<QSpinBox>(d.get(), "widthSpin")->value(), 720);
}

// Saving over an existing file asks first, and the answer No must leave it untouched. The content
// is foreign to the dialog, so any write at all would alter the bytes.
TEST_F(AvcFilesDialogTest, AnExistingFileAnsweredNoKeepsItsBytes)
{
    auto d = open(kFlags);
    QFile f(file("keep.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Other]\nx = 1\n");
    f.close();
    // Two answers are queued because the save asks twice: first for the path, then whether to
    // overwrite.
    script.pushPath(file("keep.ini"));
    script.pushButton(QMessageBox::No);
    d->slotSaveSettings();
    EXPECT_EQ(bytes(file("keep.ini")), QByteArray("[Other]\nx = 1\n"));
    ASSERT_EQ(boxes(KxPrompt::Kind::Question), 1);
    EXPECT_EQ(script.records().last().text, "File already exists.\nDo you want to overwrite it?");
}

TEST_F(AvcFilesDialogTest, AFileThatCannotBeWrittenIsReported)
{
    auto d = open(kFlags);
    // The folders in this path do not exist, so the file cannot be created and the save has to
    // fail.
    const QString path = file("missing/folder/s.ini");
    script.pushPath(path);
    d->slotSaveSettings();
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(boxes(KxPrompt::Kind::Warning), 1);
    EXPECT_EQ(script.records().last().title, "Corvanta AVC Video Encoder");
    EXPECT_EQ(script.records().last().text, QString("Can not save settings to %1.").arg(path));
}

// The dropped file holds a width of 640 against the dialog's 720, so the value shows whether the
// drop was loaded.
TEST_F(AvcFilesDialogTest, DropsAndSkins)
{
    auto other = presetSet(kPresetDvd, 1);
    other->settings.def_horizontal_size = 640;
    ASSERT_EQ(saveConfigFile(other.get(), file("drop.cfg").toUtf8().constData()), 0);
    // The text file really exists, so its refusal comes from its kind and not from a missing file.
    QFile txt(file("notes.txt"));
    ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
    txt.close();

    auto d = open(kFlags);
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    bool accepted = true;
    // The decision is already made when the drag enters: a suffix the dialog does not load is
    // refused there, before any drop.
    sendUrl(tabs, QEvent::DragEnter, file("notes.txt"), accepted);
    EXPECT_FALSE(accepted);
    sendUrl(tabs, QEvent::DragEnter, file("drop.cfg"), accepted);
    EXPECT_TRUE(accepted);
    sendUrl(tabs, QEvent::Drop, file("drop.cfg"), accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(d->working().def_horizontal_size, 640);

    // Reads a skin from the resources, giving an empty string if it is not there.
    auto sheet = [](const char* name) {
        QFile f(QStringLiteral(":/res_avc/skins/%1.qss").arg(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    };
    // Without this, a missing resource would compare equal to a dialog with no style sheet and the
    // F6 check would pass for nothing.
    ASSERT_FALSE(sheet("metal").isEmpty());
    // F6 comes first, so that F5 has a different skin to switch back from.
    QTest::keyClick(d.get(), Qt::Key_F6);
    EXPECT_EQ(d->styleSheet(), sheet("metal"));
    QTest::keyClick(d.get(), Qt::Key_F5);
    EXPECT_EQ(d->styleSheet(), sheet("default"));
}

// Edited for the host's encoder, the fields it has no setting for are shown disabled, and
// stay so after a change; the fields it codes stay enabled. Without the host every field
// is enabled.
TEST_F(AvcDialogTest, FieldsTheHostEncoderCannotWriteAreDisabled)
{
    // Widgets from both groups are looked up by object name, so renaming one in the form makes
    // find() report it here.
    const char* const notCoded[] = {"pulldownList", "vbvTargetSpin", "iSizeSpin", "pSizeSpin",
                                    "bSizeSpin", "brSizeSpin", "idrSpin", "fastRefCheck",
                                    "fastSubCheck", "fastIntraCheck", "fastInterCheck", "simpleRDCheck",
                                    "hadamardCheck", "brightnessSlider", "contrastSlider"};
    const char* const coded[] = {"bitdepthLList", "bitdepthCList", "sceneDetectCheck", "iFrameForceSpin",
                                 "adaptiveBCheck", "bAsReferenceCheck", "macroSearchList", "subSearchList",
                                 "searchRangeSpin", "weightedPCheck", "complexitySlider", "deblockingCheck"};
    {
        // The block ends this dialog before the second one is opened on the same set. OK is never
        // pressed, so the set still holds the plain preset then.
        auto d = open(kHostFlags);
        for (const char* name : notCoded)
            EXPECT_FALSE(find<QWidget>(d.get(), name)->isEnabled()) << name;
        for (const char* name : coded)
            EXPECT_TRUE(find<QWidget>(d.get(), name)->isEnabled()) << name;
        // A change makes the pages refresh their widgets, which could enable the fields again; the
        // second loop checks that it does not.
        d->slotReceiveState(stateOf({{"Deblocking", false}}));
        for (const char* name : notCoded)
            EXPECT_FALSE(find<QWidget>(d.get(), name)->isEnabled()) << "after a change: " << name;
    }
    // The same fields with no host flags: the lock must come from the flags and not from the
    // preset's values.
    auto d = open(kTabs);
    for (const char* name : notCoded)
        EXPECT_TRUE(find<QWidget>(d.get(), name)->isEnabled()) << name;
}
