// The MPEG audio window built on a parameter set: what the flags show, the audio type
// list, restore and type choice, the encoder's check on OK, and the file buttons, drops
// and skins.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>

#include "kx_read_file.h"
#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"
#include "mpa_test_helpers.h"
#include "mpaencoderdlg.h"

using namespace mpatest;
using kxdlgtest::choose;
using kxdlgtest::colourOf;

namespace {

// The fixture owns the parameter set that open() builds the window from. Tests change `set` first
// and then open. Type 4 at 48000 Hz is the starting point because the encoder's check refuses DVD
// audio at other rates such as 44100.
class MpaDialogTest : public kxdlgtest::AudioDialogFixture<MPAEncoderDlg, mpa_param_set, &bindEncoderLibrary> {
protected:
    MpaDialogTest() { set = setOf(4, 48000); }
};

// Adds a program folder with the encoder and import libraries. As a fixture member it outlives the
// windows opened in a test body, so the libraries stay in place until those are gone.
class MpaDialogWithLibrary : public MpaDialogTest {
protected:
    ProgramFolder folder{{encoderLibrary(), importLibrary()}};
};

} // namespace

TEST_F(MpaDialogWithLibrary, EditFlagsLockTheTypeAndHideTheFileButtons)
{
    set.settings.audio_bitrate = 2; // refused in stereo, but no check runs at start
    auto d = open(kKxAudioEditFlags);
    // isHidden() is asked rather than isVisible(): a child of a window not yet shown is never
    // visible, but it is hidden only if someone hid it.
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonLoad")->isHidden());
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonSave")->isHidden());
    EXPECT_FALSE(find<QComboBox>(d.get(), "presetList")->isEnabled());
    EXPECT_TRUE(find<QTextEdit>(d.get(), "errorLog")->toPlainText().isEmpty());
    EXPECT_FALSE(find<QLabel>(d.get(), "bannerFrame")->isHidden());
    EXPECT_EQ(d->windowTitle(), "Corvanta MPEG-1/2 Audio Encoder Dialog");
    EXPECT_EQ(d->width(), 400);
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Basic Settings");

    // With the file buttons asked for, the check runs at once and shows its message.
    auto checked = open(KX_DLG_TAB_BASIC | KX_DLG_LOAD_SAVE_BUTTONS);
    EXPECT_FALSE(find<QPushButton>(checked.get(), "buttonLoad")->isHidden());
    EXPECT_TRUE(find<QComboBox>(checked.get(), "presetList")->isEnabled());
    // Bitrate index 2 is 48 kbit/s. The same set left the log empty above, so the message comes
    // from the check made at opening.
    EXPECT_TRUE(find<QTextEdit>(checked.get(), "errorLog")->toPlainText().contains("48 kbit/s"));
}

TEST_F(MpaDialogWithLibrary, TypeListAndCodesWithoutAName)
{
    auto d = open(kKxAudioEditFlags);
    const QStringList names = kxdlgtest::comboTexts(find<QComboBox>(d.get(), "presetList"));
    ASSERT_EQ(names.size(), 20);
    EXPECT_EQ(names.first(), "AVC HD");
    EXPECT_EQ(names.last(), "MPEG-2 SuperVCD");
    EXPECT_TRUE(names.contains("MPEG-2 D10"));
    EXPECT_FALSE(names.contains("Transport Stream"));
    // Codes outside the list still show one of its names. The mapping does not run backwards: 4112
    // shows "MPEG-2 DVD", but choosing that name stores 4, as the next test shows.
    const std::pair<int, const char*> cases[] = {{4113, "MPEG-1 DVD"}, {7, "MPEG-2"}, {44, "AVC HD"}, {4112, "MPEG-2 DVD"}};
    for (const auto& [code, name] : cases) {
        set.audio_type = code;
        auto shown = open(kKxAudioEditFlags);
        EXPECT_EQ(text(shown.get(), "presetList"), name) << code;
    }
}

TEST_F(MpaDialogWithLibrary, ChoosingATypeChangesTheTypeOnlyAndRestoreTakesItsDefaults)
{
    // The start values differ from the DVD defaults, so a field that was wrongly reset or wrongly
    // kept shows up: mode 3 is Mono and bitrate index 4 is 64 kbit/s.
    set = setOf(0, 44100);
    set.settings.audio_mode = 3;
    set.settings.audio_bitrate = 4;
    auto d = open(KX_DLG_TAB_BASIC);
    choose(find<QComboBox>(d.get(), "presetList"), QStringLiteral("MPEG-2 DVD"));
    EXPECT_EQ(d->working().audio_type, 4);
    EXPECT_EQ(d->working().settings.audio_mode, 3);
    EXPECT_EQ(d->working().settings.audio_bitrate, 4);

    // Restore works on the type chosen just before, not on type 0 with which the window opened.
    find<QPushButton>(d.get(), "presetButton")->click();
    mpeg_a_settings want;
    kxmpa::typeDefaults(&want, 4);
    // The whole block is compared, byte for byte, so fields without a control count too. Mode 3
    // and index 4 from above must be gone.
    EXPECT_EQ(std::memcmp(&d->working().settings, &want, sizeof want), 0);
    // The rate lies outside the settings block and survives the restore, even though the encoder's
    // check would refuse DVD audio at 44100 Hz.
    EXPECT_EQ(d->working().sample_rate, 44100);
    EXPECT_EQ(text(d.get(), "modeList"), "Stereo");
    EXPECT_EQ(text(d.get(), "bitrateList"), "224");
}

TEST_F(MpaDialogTest, WithoutLibrariesTheLocalFunctionsServe)
{
    // Declared before the window, so the empty folder is in place when the window opens and goes
    // away after it.
    ProgramFolder empty{{}};
    kxdlgtest::DebugOutput debug;
    // The captured lines are shared between tests. Without clearing them, a message from an
    // earlier window could satisfy the check below.
    kxdlgtest::DebugOutput::lines().clear();
    // A value other than zero, so that the local restore has something to wipe.
    set.settings.audio_bitrate = 2;
    auto d = open(KX_DLG_TAB_BASIC);
    EXPECT_TRUE(kxdlgtest::DebugOutput::lines().contains("MPEG-1/2 Audio Encoder Dialog uses local functionality.\n"));
    find<QPushButton>(d.get(), "presetButton")->click();
    mpeg_a_settings zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&d->working().settings, &zero, sizeof zero), 0);
    // An all-zero block still has a text for layer, mode and model: 0 shows as Layer 2, Stereo and
    // Model 2. Bitrate index 0 has no entry, so nothing is selected there.
    EXPECT_EQ(text(d.get(), "layerList"), "Layer 2");
    EXPECT_EQ(text(d.get(), "modeList"), "Stereo");
    EXPECT_EQ(text(d.get(), "psychList"), "Model 2");
    EXPECT_EQ(find<QComboBox>(d.get(), "bitrateList")->currentIndex(), -1);
    d->slotAccept();
    EXPECT_EQ(d->result(), QDialog::Accepted) << "the local check accepts everything";
}

TEST_F(MpaDialogWithLibrary, OkStaysOpenOnSettingsTheCheckRefuses)
{
    struct Case {
        const char* name;
        int type, rate, layer, mode, bitrate;
        bool passes;
        const char* message;
    } const cases[] = {
        {"48 kbit/s stereo", 0, 48000, 2, 0, 2, false, "48 kbit/s is allowed for mono only"},
        {"48 kbit/s mono", 0, 48000, 2, 3, 2, true, ""},
        {"384 kbit/s mono", 0, 48000, 2, 3, 14, false, "384 kbit/s is not allowed for mono"},
        {"VideoCD at 48 kHz", 1, 48000, 2, 0, 11, false, "VideoCD audio must be sampled at 44100 Hz"},
        {"VideoCD at 44.1 kHz", 1, 44100, 2, 0, 11, true, ""},
        {"Layer I", 0, 48000, 1, 0, 11, false, "Layer 1 is not supported"},
        {"DVD at 44.1 kHz", 4, 44100, 2, 0, 11, false, "DVD audio must be sampled at 48000 Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The set is rebuilt for each case, so no field of the previous case leaks in. Bitrate
        // indexes used in the table are 2 for 48, 11 for 224 and 14 for 384 kbit/s.
        set = setOf(c.type, c.rate);
        set.settings.audio_layer = c.layer;
        set.settings.audio_mode = c.mode;
        set.settings.audio_bitrate = c.bitrate;
        const mpa_param_set before = set;
        // These flags run no check at opening, so a message in the log can only come from
        // slotAccept().
        auto d = open(kKxAudioEditFlags);
        d->slotAccept();
        auto* info = find<QTextEdit>(d.get(), "errorLog");
        if (c.passes) {
            EXPECT_EQ(d->result(), QDialog::Accepted);
            // An accepted window may write to `set`, so the comparison with `before` applies to
            // refused cases only.
            continue;
        }
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(info->toPlainText().contains(QString::fromLatin1(c.message))) << info->toPlainText().toStdString();
        // The first five characters stand for the message; a refusal is shown in red.
        EXPECT_EQ(colourOf(info, info->toPlainText().left(5)), QColor(235, 0, 0));
        EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0) << "nothing reaches the caller";
    }
}

TEST_F(MpaDialogWithLibrary, SaveLoadDropsAndSkins)
{
    QTemporaryDir dir;
    auto d = open(KX_DLG_TAB_BASIC | KX_DLG_LOAD_SAVE_BUTTONS | KX_DLG_NO_INITIAL_CHECK);
    // Save "name": written as name.ini.
    const QString name = dir.filePath("name");
    // Answers must be queued before the slot runs, since the slot asks for the path while it is
    // executing.
    script.pushPath(name);
    d->slotSaveSettings();
    EXPECT_TRUE(QFileInfo::exists(name + ".ini"));
    // An existing file answered No keeps its bytes.
    const QString kept = dir.filePath("kept.ini");
    // The temporary stream closes at the end of this statement, so "old" is on disk before the
    // save looks at the file.
    std::ofstream(kept.toStdString()) << "old";
    script.pushPath(kept);
    // Answers the overwrite question that follows the choice of path.
    script.pushButton(QMessageBox::No);
    d->slotSaveSettings();
    EXPECT_EQ(kxfix::wholeFile(kept.toStdString()), "old");
    // A folder that cannot take the file: the warning names it, titled with the caption.
    script.clear();
    // The parent folders do not exist, so the write fails whichever user runs the test.
    const QString unwritable = dir.filePath("no/such/folder/x.ini");
    script.pushPath(unwritable);
    d->slotSaveSettings();
    ASSERT_FALSE(script.records().isEmpty());
    const auto& warning = script.records().last();
    EXPECT_EQ(warning.kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(warning.title, "Corvanta MPEG-1/2 Audio Encoder");
    EXPECT_TRUE(warning.text.contains(unwritable));

    // Loading a refused file says nothing and changes nothing.
    script.clear();
    const mpa_param_set before = d->working();
    script.pushPath(dir.filePath("a.wav"));
    d->slotLoadSettings();
    EXPECT_EQ(std::memcmp(&d->working(), &before, sizeof before), 0);
    // The file prompt itself is recorded, so the records are not empty. What must be absent is any
    // other kind, such as a warning.
    for (const auto& r : script.records())
        EXPECT_EQ(r.kind, KxPrompt::Kind::OpenFile);

    // Drags: ".wav" refused, ".mpa" taken; a drop loads the stream.
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    // The upper-case extension shows that the match ignores case.
    const std::string mpa = kxfix::path("mpa_drop.MPA");
    // Overwriting lets the test run again over a copy left from an earlier run.
    fs::copy_file(monoMp2(), mpa, fs::copy_options::overwrite_existing);
    for (const auto& [file, accepted] : {std::pair<std::string, bool>{"x.wav", false}, {mpa, true}}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared by hand, so an accepted event can only be the work of the handler.
        enter.setAccepted(false);
        // Sent to the tab widget rather than the window, because that is where a user's pointer
        // would be when dragging over the pages.
        QApplication::sendEvent(tabs, &enter);
        EXPECT_EQ(enter.isAccepted(), accepted) << file;
    }
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(mpa))});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tabs, &drop);
    // The window opened with 48000 Hz, so 44100 and Mono must have come from the dropped stream.
    EXPECT_EQ(d->working().sample_rate, 44100);
    EXPECT_EQ(d->working().settings.audio_mode, 3);
    EXPECT_EQ(text(d.get(), "modeList"), "Mono");

    // F6 and F5 switch the skins.
    QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    QApplication::sendEvent(d.get(), &f6);
    EXPECT_TRUE(d->styleSheet().contains("backgrounds/main.png"));
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QApplication::sendEvent(d.get(), &f5);
    EXPECT_TRUE(d->styleSheet().contains("banners/banner.png"));
    // The old skin has to be replaced, not added to: a sheet holding both would pass the line
    // above.
    EXPECT_FALSE(d->styleSheet().contains("backgrounds/main.png"));
}
