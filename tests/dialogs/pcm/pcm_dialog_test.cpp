// The PCM window built on a parameter set: flags, the audio type list, restore, the
// encoder's check on OK, drops.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "kx_qt_print.h"
#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"
#include "pcm_test_helpers.h"
#include "pcmencoderdlg.h"

using namespace pcmtest;
using kxdlgtest::choose;
using kxdlgtest::colourOf;

namespace {

// Drives the PCM settings window as a user would and compares what it shows with what it stores. A
// test fills the fixture's `set`, calls open() with the flags that shape the window, works widgets
// found by object name, then reads working() or the widgets' text. `set` has to be ready before
// open(), since the window is built on it. Most tests add a program folder with the encoder and
// import libraries; the one without them shows the window falling back to its own functionality.
class PcmDialogTest : public kxdlgtest::AudioDialogFixture<PCMEncoderDlg, pcm_param_set, &bindEncoderLibrary> {
protected:
    PcmDialogTest() { set = setOf(4, 48000); }
};

// The base constructor fills `set` before `folder` exists, and the folder goes away before the
// base is destroyed; a test body runs with both in place.
class PcmDialogWithLibrary : public PcmDialogTest {
protected:
    ProgramFolder folder{{encoderLibrary(), importLibrary()}};
};

} // namespace

TEST_F(PcmDialogWithLibrary, EditFlagsAndTheTypeShown)
{
    // This code is shown under the same name that stores 4 when picked from the list, so the text
    // alone does not tell which code the set holds.
    set.audio_type = 4112;
    auto d = open(kKxAudioEditFlags);
    EXPECT_EQ(d->windowTitle(), "Corvanta PCM Encoder Dialog");
    EXPECT_EQ(text(d.get(), "presetList"), "MPEG-2 DVD");
    EXPECT_FALSE(find<QComboBox>(d.get(), "presetList")->isEnabled());
    // isHidden() reports whether the widget itself was hidden, whereas isVisible() would also
    // depend on its parents being shown.
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonLoad")->isHidden());
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonSave")->isHidden());
    EXPECT_TRUE(find<QTextEdit>(d.get(), "errorLog")->toPlainText().isEmpty());
    EXPECT_FALSE(find<QLabel>(d.get(), "bannerFrame")->isHidden());
    // The list keeps its 20 types even while it is disabled.
    EXPECT_EQ(kxdlgtest::comboTexts(find<QComboBox>(d.get(), "presetList")).size(), 20);
    EXPECT_EQ(text(d.get(), "layerList"), "DVD  (LPCM)");
    EXPECT_EQ(text(d.get(), "modeList"), "2 channels");
}

TEST_F(PcmDialogWithLibrary, TypeChoiceAndRestore)
{
    set = setOf(0, 96000);
    set.settings.pcm_channels = 5;
    set.settings.pcm_quantization = 2;
    auto d = open(KX_DLG_TAB_BASIC);
    choose(find<QComboBox>(d.get(), "presetList"), QStringLiteral("MPEG-2 Blu-ray Disc"));
    EXPECT_EQ(d->working().audio_type, 27);
    // Picking a type changes audio_type and leaves the channels at 5; the defaults come in only
    // with the restore button below.
    EXPECT_EQ(d->working().settings.pcm_channels, 5);
    choose(find<QComboBox>(d.get(), "presetList"), QStringLiteral("MPEG-2 DVD"));
    find<QPushButton>(d.get(), "presetButton")->click();
    pcm_a_settings want;
    // The expected block comes straight from typeDefaults for type 4, the type picked last, and is
    // compared byte for byte, so an edited field that survives the restore fails the test.
    kxpcm::typeDefaults(&want, 4);
    EXPECT_EQ(std::memcmp(&d->working().settings, &want, sizeof want), 0);
    EXPECT_EQ(d->working().audio_type, 4);
    // The rate lies outside the settings block, so restoring the block must not bring back 48,000.
    EXPECT_EQ(d->working().sample_rate, 96000);
    EXPECT_EQ(find<QLabel>(d.get(), "gainDB")->text(), "No");
}

TEST_F(PcmDialogTest, WithoutLibrariesRestoreZeroesTheBlock)
{
    ProgramFolder empty{{}};
    kxdlgtest::DebugOutput debug;
    // lines() is shared by the whole class, so lines caught earlier are dropped before the window
    // opens and writes its own.
    kxdlgtest::DebugOutput::lines().clear();
    auto d = open(KX_DLG_TAB_BASIC);
    EXPECT_TRUE(kxdlgtest::DebugOutput::lines().contains("PCM Encoder Dialog uses local functionality.\n"));
    find<QPushButton>(d.get(), "presetButton")->click();
    EXPECT_EQ(text(d.get(), "modeList"), "1 channel");
    EXPECT_EQ(text(d.get(), "layerList"), "DVD  (LPCM)");
    EXPECT_EQ(text(d.get(), "quantList"), "16 bit");
    // With the control byte at 0 both of its parts are 0, which gives the largest gain of the
    // scale; the neutral byte 128 would show "No".
    EXPECT_EQ(find<QLabel>(d.get(), "gainDB")->text(), "24.082");
    EXPECT_EQ(d->working().settings.audio_layer, 0) << "shown as DVD LPCM, stored as the defaults gave it";
}

TEST_F(PcmDialogWithLibrary, OkStaysOpenOnSettingsTheCheckRefuses)
{
    struct Case {
        const char* name;
        // The channel field holds the count minus one: 2 stands for 3 channels, which AES3
        // refuses, and 3 for 4 channels, which it takes.
        int type, rate, layer, channels;
        bool passes;
        const char* message;
    } const cases[] = {
        {"DVD LPCM at 44.1 kHz", 4, 44100, 4, 1, false, "DVD LPCM cannot be sampled at 44100 Hz"},
        {"DVD LPCM at 96 kHz", 4, 96000, 4, 1, true, ""},
        {"AES3 302M with 3 channels", 8, 48000, 10, 2, false, "AES3 audio carries 2, 4, 6 or 8 channels, not 3"},
        {"AES3 302M with 4 channels", 8, 48000, 10, 3, true, ""},
        {"HDMV on a DVD type", 4, 48000, 13, 1, false, "Stream format 13 is not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set = setOf(c.type, c.rate);
        set.settings.audio_layer = c.layer;
        set.settings.pcm_channels = c.channels;
        // The window is built on the set as it stands, so each case opens a new one after its
        // changes.
        auto d = open(kKxAudioEditFlags);
        d->slotAccept();
        auto* info = find<QTextEdit>(d.get(), "errorLog");
        // A new QDialog starts with the result Rejected, so Accepted can only come from the
        // slotAccept() call above.
        EXPECT_EQ(d->result() == QDialog::Accepted, c.passes) << info->toPlainText().toStdString();
        if (!c.passes) {
            EXPECT_TRUE(info->toPlainText().contains(QString::fromLatin1(c.message))) << info->toPlainText().toStdString();
            // Looking up the first five characters requires the refusal to open the log, in the
            // error colour.
            EXPECT_EQ(colourOf(info, info->toPlainText().left(5)), QColor(235, 0, 0));
        }
    }
}

// Edited for the engine, the emphasis, mute and dynamic range control are open for DVD
// LPCM only, whose audio frame header carries them; choosing another layer with the keys
// greys them and their captions, and their tooltips say why.
TEST_F(PcmDialogWithLibrary, HeaderFieldsFollowTheLayerChosen)
{
    set = setOf(2, 48000); // MPEG-2 takes every layer
    auto d = open(kKxAudioEditFlags);
    auto* layer = find<QComboBox>(d.get(), "layerList");
    const QString why = QStringLiteral("Not written by this encoder: the HDMV LPCM and AES3 layers have no place for it.");
    const char* const fields[] = {"emphasisList", "muteList", "drcXSpin", "drcYSpin", "gainDB"};
    const char* const captions[] = {"emphasisLabel", "muteLabel", "drcXLabel", "drcYLabel", "gainLabel"};
    struct Step {
        Qt::Key key;
        const char* layer;
        int code;
        bool written;
    } const steps[] = {
        {Qt::Key_Down, "HDMV (LPCM)", 13, false},
        {Qt::Key_Down, "AES3 (302M)", 10, false},
        {Qt::Key_Up, "HDMV (LPCM)", 13, false},
        {Qt::Key_Up, "DVD  (LPCM)", 4, true},
        {Qt::Key_End, "AES3 (382M)", 12, false},
        {Qt::Key_Home, "DVD  (LPCM)", 4, true},
    };
    // The steps share one window and each key moves on from the row the last one left, so their
    // order matters. The first Key_Down reaches HDMV only because the list starts on DVD.
    layer->setFocus();
    for (const Step& s : steps) {
        QTest::keyClick(layer, s.key);
        SCOPED_TRACE(s.layer);
        EXPECT_EQ(layer->currentText(), QString::fromLatin1(s.layer));
        // Stored codes do not follow the rows: going down the list gives 4, 13, 10, and the last
        // row gives 12. Storing the row index would fail here.
        EXPECT_EQ(d->working().settings.audio_layer, s.code);
        for (const char* name : fields) {
            auto* w = find<QWidget>(d.get(), name);
            EXPECT_EQ(w->isEnabled(), s.written) << name;
            // Going back to DVD LPCM must clear the tooltip as well as enable the field, or the
            // old reason would stay on an open control.
            EXPECT_EQ(w->toolTip(), s.written ? QString() : why) << name;
        }
        for (const char* name : captions) {
            auto* w = find<QLabel>(d.get(), name);
            EXPECT_EQ(w->isEnabled(), s.written) << name;
            EXPECT_EQ(w->toolTip(), s.written ? QString() : why) << name;
        }
    }
}

TEST_F(PcmDialogWithLibrary, DropsTakeSettingsFilesAndMpegStreamsOnly)
{
    auto d = open(KX_DLG_TAB_BASIC | KX_DLG_LOAD_SAVE_BUTTONS);
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    const std::pair<const char*, bool> cases[] = {
        {"x.wav", false}, {"x.mpa", false}, {"x.MPG", true}, {"x.ini", true}, {"x.IFO", true}};
    for (const auto& [file, accepted] : cases) {
        QMimeData data;
        // The files need not exist, because a drag is judged by its name; letter case does not
        // count, as x.MPG and x.IFO show.
        data.setUrls({QUrl::fromLocalFile(QString::fromLatin1("/tmp/") + file)});
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Cleared first, so an accepted event can only be the window's doing.
        enter.setAccepted(false);
        QApplication::sendEvent(tabs, &enter);
        EXPECT_EQ(enter.isAccepted(), accepted) << file;
    }
    // A dropped VOB brings its LPCM settings; nothing is said of a refused one.
    QMimeData data;
    // The event keeps only a pointer to the mime data, so `data` has to outlive the drop.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(lpcmVob()))});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the handler has run, so the lists can be read at once without
    // spinning the event loop.
    QApplication::sendEvent(tabs, &drop);
    EXPECT_EQ(text(d.get(), "modeList"), "6 channels");
    EXPECT_EQ(text(d.get(), "quantList"), "24 bit");
    EXPECT_TRUE(script.records().isEmpty());
}
