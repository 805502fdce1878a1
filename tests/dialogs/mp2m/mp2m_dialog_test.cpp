// The multiplexer dialog itself: its window, the type bar, what the check and the
// restore button do with and without the library, the fields as the user edits them,
// files and drops.

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "basicpage.h"
#include "kx_dialog_test_helpers.h"
#include "kx_media_fixtures.h"
#include "kxdlg/dialogsupport.h"
#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"
#include "mp2m_test_helpers.h"
#include "mpeg2muxerdlg.h"
#include "ui_impeg2muxerdlg.h"

using namespace mp2mtest;

namespace {

// Used by the tests that save, load or drop files: the load and save buttons are shown, and the
// check at start is off, so only the test's own steps can put messages or prompts on record.
constexpr unsigned kFileFlags = KX_DLG_TAB_BASIC | KX_DLG_LOAD_SAVE_BUTTONS | KX_DLG_NO_INITIAL_CHECK;

// Starts from a zeroed set so that the bytes no test names are equal between two runs. The four
// extension values differ from each other and from 0, so a kept extension (80, 30, 7, 9) can be
// told from one that a load or a drop cleared.
mp2m_param_set setOf(const mp2muxer_set_struct& s)
{
    mp2m_param_set set = zeroed<mp2m_param_set>();
    set.settings = s;
    set.ext.PSI_LIMIT = 80;
    set.ext.PCR_LIMIT = 30;
    set.ext.network_id = 7;
    set.ext.transport_id = 9;
    return set;
}

// Compares bytes, not fields, so a change in a reserved area counts as a difference too. Both
// sides therefore have to come from zeroed() or defaultsOf(), not from a struct that was declared
// and filled field by field.
bool sameBlock(const mp2muxer_set_struct& a, const mp2muxer_set_struct& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The bare form on a dialog that has its four slots.
class FormHost : public QDialog {
    Q_OBJECT
public:
    // Builds the form without the dialog's own constructor code, which lets a test tell what the
    // form sets from what MPEG2MuxerDlg changes later. The Q_OBJECT class sits in a .cpp file, so
    // the .moc include at the end of the file has to stay.
    FormHost() { form.setupUi(this); }
    Ui::IMPEG2MuxerDlg form;
public slots:
    void slotAccept() {}
    void slotReject() {}
    void slotLoadSettings() {}
    void slotSaveSettings() {}
};

// Each test builds a set, opens the dialog on it, works its controls by object name and then
// compares d.settings(), d.ext() and the caller's set. The caller's set should change only after
// an accepted OK. Prompts go to the script instead of the screen. The members are declared so that
// the dialog is destroyed first, then the program folder, and the script last.
class Mp2mDialogTest : public ::testing::Test {
protected:
    void SetUp() override { kxSetInfoWindowRule(KX_INFO_NOT_VISIBLE); }
    void TearDown() override
    {
        // The dialog goes before the message texts and the colour rule are put back, so no open
        // window is left to work with the changed state. The program folder lives on until the
        // fixture itself is destroyed.
        m_dialog.reset();
        kxClearMessageTexts();
        kxApplyInfoColourRule(true);
    }

    // A program folder with the import library and, when asked, the multiplexer library,
    // bound as a run binds it; then the dialog on `set`, shown.
    MPEG2MuxerDlg& open(mp2m_param_set& set, unsigned flags, bool library = true)
    {
        // A test may call open() again in a loop. The old dialog goes before the folder it was
        // opened with, and the old folder before the new one is made; assignment alone would build
        // the new one first. References from an earlier open() are dead from here on.
        m_dialog.reset();
        m_folder.reset();
        std::vector<fs::path> libraries{importLibrary()};
        if (library)
            libraries.push_back(muxLibrary());
        m_folder = std::make_unique<ProgramFolder>(libraries);
        // Has to come after the folder is filled and before the dialog is built. The result is 0
        // without the multiplexer library as well: a missing library is not an error, it only
        // means that the local functions are used.
        EXPECT_EQ(bindEncoderLibrary(), 0);
        // The dialog gets the address of the caller's set, not a copy made here, which is how the
        // tests can look for what OK writes back. It is shown at once because isVisible() of a
        // control is true only when its window is visible too.
        m_dialog = std::make_unique<MPEG2MuxerDlg>(&set, flags, nullptr);
        m_dialog->show();
        return *m_dialog;
    }

    // Searches the dialog of the latest open(), so it must not be used before the first one.
    template <class W>
    W* in(const char* name) { return kxdlgtest::control<W>(m_dialog.get(), name); }

    // Returns the markup and not the plain text, because the colour of a message can only be found
    // there.
    QString infoHtml() { return in<QTextEdit>("errorLog")->toHtml(); }

    // Drops on the tab widget, where a user would most likely let go, and returns whether the file
    // was taken. Taken does not mean loaded: a missing file with a known suffix is taken and
    // changes nothing.
    bool drop(const QString& file) { return dropFile(m_dialog->form()->tabWidget, file); }

    KxPrompt::Script script;
    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<MPEG2MuxerDlg> m_dialog;
};

} // namespace

TEST_F(Mp2mDialogTest, WindowOfAnEditRun)
{
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVD));
    MPEG2MuxerDlg& d = open(set, kMp2mEditFlags);
    EXPECT_EQ(d.objectName(), "IMPEG2MuxerDlg");
    EXPECT_EQ(d.windowTitle(), "Corvanta MPEG-1/2 Multiplexer");
    // 400 pixels wide, and wider where its pages need it (the user may widen it too).
    EXPECT_LE(d.minimumWidth(), 400);
    EXPECT_GT(d.maximumWidth(), 400);
    EXPECT_EQ(d.width(), 400);
    EXPECT_FALSE(in<QPushButton>("buttonLoad")->isVisible());
    EXPECT_FALSE(in<QPushButton>("buttonSave")->isVisible());
    EXPECT_TRUE(in<QWidget>("bannerFrame")->isVisible());
    QComboBox* types = in<QComboBox>("presetList");
    // The flags of an edit run lock the type list. The entries can still be read, so their number
    // and order are checked here all the same.
    EXPECT_FALSE(types->isEnabled());
    const std::vector<std::string> names = kxdlgtest::itemTexts(types);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "AVC HD");
    EXPECT_EQ(names.back(), "Transport Stream");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(types->currentText(), "MPEG-2 DVD");
    EXPECT_TRUE(in<QTextEdit>("errorLog")->toPlainText().isEmpty()) << "no check at start";
    QTabWidget* tabs = in<QTabWidget>("tabWidget");
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), "Basic Settings");
    EXPECT_NE(qobject_cast<BasicPage*>(tabs->widget(0)), nullptr);
    // The box shows thousands of bits per second and drops the rest, so 10080 stands for a block
    // value from 10080000 to 10080999.
    EXPECT_EQ(in<QSpinBox>("rateSpin")->value(), 10080);
    EXPECT_EQ(in<QSpinBox>("psiLimitSpin")->value(), 80);
    EXPECT_EQ(script.records().size(), 0);
}

TEST_F(Mp2mDialogTest, FormOfTheWindow)
{
    mp2m_param_set set = setOf(defaultsOf(MPEG_TS));
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC | KX_DLG_LOAD_SAVE_BUTTONS | KX_DLG_HIDE_BANNER);
    // The form's layouts and sizes; the dialog's own title replaces the form's.
    EXPECT_NE(d.findChild<QVBoxLayout*>("verticalLayout"), nullptr);
    EXPECT_EQ(d.form()->horizontalLayout->parentWidget(), d.form()->presetFrame);
    EXPECT_EQ(d.form()->horizontalLayout_2->parentWidget(), d.form()->buttonFrame);
    EXPECT_EQ(d.form()->horizontalLayout_3->parentWidget(), d.form()->infoFrame);
    EXPECT_EQ(d.form()->presetButton->toolTip(),
              "Click this button to load/restore the default settings for selected preset.");
    EXPECT_FALSE(in<QWidget>("bannerFrame")->isVisible());
    // The same form without the dialog around it. It keeps the form's own title, which ends in
    // "Dialog", and its design size, while the dialog above has replaced the title.
    FormHost bare;
    EXPECT_EQ(bare.size(), QSize(400, 803));
    EXPECT_EQ(bare.windowTitle(), "Corvanta MPEG-1/2 Multiplexer Dialog");
    ASSERT_EQ(bare.form.tabWidget->count(), 1);
    EXPECT_EQ(bare.form.tabWidget->widget(0), bare.form.basicPage);
    EXPECT_EQ(bare.form.tabWidget->tabText(0), "Basic Settings");

    // Alt+L and Alt+S press load and save; Enter presses OK.
    d.activateWindow();
    QApplication::setActiveWindow(&d);
    // Shortcuts reach only the active window, so the key presses below would do nothing if this
    // wait failed; the test stops here instead of reporting missing clicks.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    script.clear();
    // A shortcut clicks its button from the event loop: wait for the clicks.
    d.form()->tabWidget->setFocus();
    for (const auto& [key, button] : {std::pair{Qt::Key_L, d.form()->buttonLoad}, {Qt::Key_S, d.form()->buttonSave}}) {
        // The spy is connected before the key is pressed so that a click sent at once is counted.
        QSignalSpy clicked(button, &QPushButton::clicked);
        QTest::keyClick(d.form()->tabWidget, key, Qt::AltModifier);
        // The count is looked at first because wait() waits for a further signal: if the click had
        // already arrived, wait() alone would run into its timeout and report a failure.
        EXPECT_TRUE(clicked.count() == 1 || clicked.wait()) << button->objectName().toStdString();
    }
    // One record for each shortcut, in the order of the key presses. No path was scripted, so each
    // chooser ends without a file and no further prompt follows.
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records().at(0).kind, KxPrompt::Kind::OpenFile);
    EXPECT_EQ(script.records().at(0).title, "Load Config File...");
    EXPECT_EQ(script.records().at(1).kind, KxPrompt::Kind::SaveFile);
    // Return has to reach the dialog, which then presses its default button. With the focus on
    // another push button, that button could become the default and be pressed instead of OK.
    d.form()->tabWidget->setFocus();
    QTest::keyClick(d.form()->tabWidget, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(Mp2mDialogTest, SkinKeys)
{
    mp2m_param_set set = setOf(defaultsOf(MPEG_TS));
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC);
    // The sheet is read before any key, so the test holds for whatever the standard skin contains:
    // F6 has to give a different sheet that is not empty, and F5 has to bring back exactly this
    // one.
    const QString standard = d.styleSheet();
    EXPECT_FALSE(standard.isEmpty());
    QTest::keyClick(&d, Qt::Key_F6);
    EXPECT_NE(d.styleSheet(), standard);
    EXPECT_FALSE(d.styleSheet().isEmpty());
    QTest::keyClick(&d, Qt::Key_F5);
    EXPECT_EQ(d.styleSheet(), standard);
}

TEST_F(Mp2mDialogTest, TypesWithoutANameOpenAsTheirType)
{
    struct Case {
        int type;
        const char* shown;
        int opened;
    } const cases[] = {
        {4113, "MPEG-1 DVD", MPEG_MPEG1_DVD},
        {26, "MPEG-2 Blu-ray Disc", MPEG_BLURAY_HDMV},
        {16, "MPEG-2 DVD-VR", MPEG_DVD_VR},
        {4116, "MPEG-2 DVD-VR", MPEG_DVD_VR},             // through 16
        {12288, "MPEG-2 Blu-ray Disc", MPEG_BLURAY_HDMV}, // through 26
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mp2muxer_set_struct s = defaultsOf(MPEG_TS);
        // A rate that differs from the defaults shows that only the type is translated. With type
        // 4116, for example, the dialog reports MPEG_DVD_VR and still 4321000 bps; loading the
        // defaults of the new type would have lost the rate.
        s.user_mux_rate_bps = 4321000;
        s.mplex_type = c.type;
        mp2m_param_set set = setOf(s);
        MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC);
        EXPECT_EQ(in<QComboBox>("presetList")->currentText(), c.shown);
        EXPECT_TRUE(in<QComboBox>("presetList")->isEnabled());
        mp2muxer_set_struct want = s;
        want.mplex_type = c.opened;
        EXPECT_TRUE(sameBlock(d.settings(), want)) << "only the type changes";
        EXPECT_EQ(set.settings.mplex_type, c.type) << "the caller's set is untouched";
    }
    // MPEG_NONE opens as "MPEG-2" with the library's MPEG-2 defaults.
    mp2muxer_set_struct none = defaultsOf(MPEG_TS);
    // Unlike the types above, this one does not keep the block's values: the expected block is the
    // full MPEG-2 defaults, not the transport stream block with another type.
    none.mplex_type = MPEG_NONE;
    mp2m_param_set set = setOf(none);
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC);
    EXPECT_EQ(in<QComboBox>("presetList")->currentText(), "MPEG-2");
    EXPECT_TRUE(sameBlock(d.settings(), defaultsOf(MPEG_MPEG2)));
}

TEST_F(Mp2mDialogTest, TypeChoiceKeepsValuesAndEnablesItsControls)
{
    mp2muxer_set_struct s = defaultsOf(MPEG_DVD);
    // Not a multiple of 1000 on purpose. The box shows 19392 while the block keeps 19392658. The
    // first change afterwards stores what the box shows, so 658 bps are lost and the block holds
    // 19392000.
    s.user_mux_rate_bps = 19392658;
    mp2m_param_set set = setOf(s);
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC | KX_DLG_COLOURED_INFO);
    EXPECT_EQ(in<QSpinBox>("rateSpin")->value(), 19392);
    EXPECT_EQ(d.settings().user_mux_rate_bps, 19392658) << "shown, not yet changed";

    QComboBox* types = in<QComboBox>("presetList");
    // The signal is sent by hand because Qt emits textActivated only for a user's choice, not when
    // code sets the current entry.
    emit types->textActivated("Transport Stream");
    EXPECT_EQ(d.settings().mplex_type, MPEG_TS);
    EXPECT_EQ(d.settings().sector_size, 2048) << "choosing a type keeps the other values";
    EXPECT_EQ(d.settings().user_mux_rate_bps, 19392000);
    EXPECT_EQ(d.ext().PSI_LIMIT, 80);

    struct Enabled {
        const char* type;
        std::vector<const char*> on;
        std::vector<const char*> off;
    } const cases[] = {
        {"Transport Stream", {"paddingSpin"}, {"sizeSpin", "packetsSpin", "progEndCodeCheck", "vcdAudioCheck", "svcdScanCheck", "seqHeadCheck"}},
        {"MPEG-2 DVD", {"sizeSpin", "packetsSpin", "progEndCodeCheck"}, {"paddingSpin", "vcdAudioCheck", "svcdScanCheck", "seqHeadCheck"}},
        {"MPEG-1 VideoCD", {"vcdAudioCheck"}, {"svcdScanCheck", "seqHeadCheck"}},
        {"MPEG-2 SuperVCD", {"svcdScanCheck"}, {"vcdAudioCheck", "seqHeadCheck"}},
        {"MPEG-1", {"seqHeadCheck"}, {"vcdAudioCheck", "svcdScanCheck"}},
        {"MPEG-2", {"seqHeadCheck"}, {"vcdAudioCheck", "svcdScanCheck"}},
        {"AVC HD", {"paddingSpin"}, {"sizeSpin", "seqHeadCheck"}},
    };
    // All rows run in one dialog, so each also checks that the choice before it is undone: "MPEG-1
    // VideoCD" turns vcdAudioCheck on, and "MPEG-2 SuperVCD" must turn it off again.
    for (const Enabled& c : cases) {
        SCOPED_TRACE(c.type);
        emit types->textActivated(c.type);
        // Sending the signal does not move the list's selection, so this holds only if the dialog
        // itself selects the chosen entry.
        EXPECT_EQ(types->currentText(), c.type);
        for (const char* name : c.on)
            EXPECT_TRUE(in<QWidget>(name)->isEnabled()) << name;
        for (const char* name : c.off)
            EXPECT_FALSE(in<QWidget>(name)->isEnabled()) << name;
        for (const char* name : {"vbrCheck", "rateSpin", "sectorDelaySpin", "timestampList", "pcrLimitSpin"})
            EXPECT_TRUE(in<QWidget>(name)->isEnabled()) << name;
    }
    // Seven changes of type later, the packet size is still that of the DVD block. Only the
    // restore button replaces values.
    EXPECT_EQ(d.settings().sector_size, 2048);
}

TEST_F(Mp2mDialogTest, RestorePresetTakesTheLibrarysDefaults)
{
    mp2muxer_set_struct s = defaultsOf(MPEG_DVD);
    s.user_mux_rate_bps = 4000000;
    mp2m_param_set set = setOf(s);
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC);
    emit in<QComboBox>("presetList")->textActivated("MPEG-2 DVB");
    // The choice alone leaves the user's rate in place; the click below then replaces the whole
    // block, and the rate box falls from 4000 to 0.
    EXPECT_EQ(d.settings().user_mux_rate_bps, 4000000);
    in<QPushButton>("presetButton")->click();
    EXPECT_TRUE(sameBlock(d.settings(), defaultsOf(MPEG_DVB)));
    EXPECT_EQ(in<QSpinBox>("rateSpin")->value(), 0);
    EXPECT_EQ(d.ext().network_id, 7) << "the extension is not the library's";
}

TEST_F(Mp2mDialogTest, RestoreWithoutLibraryClearsEverything)
{
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVB));
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC, false);
    in<QPushButton>("presetButton")->click();
    // Without the library the local defaults function clears the block, whatever type was chosen.
    // Type 0 is then what the list shows as "MPEG-1".
    EXPECT_TRUE(sameBlock(d.settings(), zeroed<mp2muxer_set_struct>()));
    EXPECT_EQ(in<QComboBox>("presetList")->currentText(), "MPEG-1");
    in<QPushButton>("buttonOk")->click(); // every check passes without the library
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(sameBlock(set.settings, zeroed<mp2muxer_set_struct>()));
    EXPECT_EQ(set.ext.PSI_LIMIT, 80);
}

TEST_F(Mp2mDialogTest, FailingCheckKeepsOkOpenWithTheMessages)
{
    // The two rows swap the colours: what one run must show, the other must not. Both look for
    // "188" as well, so an empty log cannot pass.
    struct Case {
        unsigned flags;
        const char* colour; // of the messages
        const char* absent;
    } const cases[] = {
        {KX_DLG_TAB_BASIC | KX_DLG_COLOURED_INFO, "#eb0000", "#ebffff"},
        {KX_DLG_TAB_BASIC, "#ebffff", "#eb0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        mp2muxer_set_struct s = defaultsOf(MPEG_TS);
        s.sector_size = 2048; // the library wants 188-byte packets in a transport stream
        mp2m_param_set set = setOf(s);
        set.ext.network_id = 1;
        MPEG2MuxerDlg& d = open(set, c.flags);
        in<QSpinBox>("networkSpin")->setValue(4660);
        in<QPushButton>("buttonOk")->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(set.ext.network_id, 1) << "the caller's set is written only by a passing OK";
        const QString log = infoHtml();
        EXPECT_NE(log.indexOf("188"), -1) << log.toStdString();
        EXPECT_NE(log.indexOf(c.colour), -1) << log.toStdString();
        EXPECT_EQ(log.indexOf(c.absent), -1) << log.toStdString();
        EXPECT_EQ(script.records().size(), 0) << "messages go to the shown Info window";

        // Restoring the defaults both empties the log and puts the packet size right, so the next
        // OK passes. The edit made before the failed OK is not lost: network 4660 is still
        // written, as the button leaves the extension alone.
        in<QPushButton>("presetButton")->click();
        EXPECT_TRUE(in<QTextEdit>("errorLog")->toPlainText().trimmed().isEmpty());
        in<QPushButton>("buttonOk")->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_TRUE(sameBlock(set.settings, defaultsOf(MPEG_TS)));
        EXPECT_EQ(set.ext.network_id, 4660);
    }
}

TEST_F(Mp2mDialogTest, CancelWritesNothing)
{
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVD));
    const mp2m_param_set before = set;
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC);
    in<QSpinBox>("rateSpin")->setValue(5000);
    in<QPushButton>("presetButton")->click();
    in<QPushButton>("buttonCancel")->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // The whole set is compared, so a write to the extension or to a reserved byte would show up
    // as well as one to the settings.
    EXPECT_EQ(std::memcmp(&set, &before, sizeof set), 0);
}

// What a user's edit of each control does to the blocks.
TEST_F(Mp2mDialogTest, EditsReachTheirBlockFields)
{
    mp2muxer_set_struct s = defaultsOf(MPEG_VCD);
    s.sectors_delay = 3000000000LL; // beyond the spin box's range
    s.vcd_audio_pad = 2;            // not 1: shown as off
    s.user_mux_rate_bps = 1411200;
    mp2m_param_set set = setOf(s);
    MPEG2MuxerDlg& d = open(set, KX_DLG_TAB_BASIC);
    EXPECT_EQ(in<QSpinBox>("sectorDelaySpin")->value(), 2000000000);
    EXPECT_FALSE(in<QCheckBox>("vcdAudioCheck")->isChecked());
    EXPECT_EQ(in<QSpinBox>("rateSpin")->value(), 1411);

    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<bool(const mp2muxer_set_struct&, const mp2muxer_ext_struct&)> holds;
    };
    // The rows share one dialog and build on each other, so their order matters: "VBR off" clicks
    // the box that "VBR on" has set. Each edit is checked straight after it is made.
    const Case cases[] = {
        {"VBR on", [&] { in<QCheckBox>("vbrCheck")->click(); },
         [](const auto& b, const auto&) {
             // One click stores the other controls too: the pad value 2, shown as off, becomes 0,
             // and 1411200 becomes 1411000. The delay is the exception. Its box stands at
             // 2000000000, yet the block keeps 3000000000 as long as the box itself is not
             // changed.
             return b.VBR_multiplex == 1 && b.sectors_delay == 3000000000LL && b.vcd_audio_pad == 0 &&
                    b.user_mux_rate_bps == 1411000;
         }},
        {"VBR off", [&] { in<QCheckBox>("vbrCheck")->click(); },
         [](const auto& b, const auto&) { return b.VBR_multiplex == 0; }},
        {"pad VCD audio", [&] { in<QCheckBox>("vcdAudioCheck")->click(); },
         [](const auto& b, const auto&) { return b.vcd_audio_pad == 1; }},
        {"video delay", [&] { in<QSpinBox>("videoDelaySpin")->setValue(1500000000); },
         [](const auto& b, const auto&) { return b.video_delay_ms == 1500000000LL; }},
        {"mux rate", [&] { in<QSpinBox>("rateSpin")->setValue(6000); },
         [](const auto& b, const auto&) { return b.user_mux_rate_bps == 6000000; }},
        {"sector size", [&] { in<QSpinBox>("sizeSpin")->setValue(2048); },
         [](const auto& b, const auto&) { return b.sector_size == 2048; }},
        {"timestamps", [&] {
             // The entry's text is sent, and the block receives its position in the list: the
             // third entry, "Only I", is stored as 2.
             QComboBox* list = in<QComboBox>("timestampList");
             emit list->textActivated(list->itemText(2)); },
         [](const auto& b, const auto&) { return b.frame_timestamps == 2; }},
        {"PCR limit", [&] { in<QSpinBox>("pcrLimitSpin")->setValue(40); },
         [](const auto&, const auto& e) { return e.PCR_LIMIT == 40; }},
        {"network", [&] { in<QSpinBox>("networkSpin")->setValue(65535); },
         [](const auto&, const auto& e) { return e.network_id == 65535 && e.transport_id == 9; }},
    };
    for (const Case& c : cases) {
        c.edit();
        EXPECT_TRUE(c.holds(d.settings(), d.ext())) << c.name;
    }
    EXPECT_EQ(d.settings().mplex_type, MPEG_VCD);
    EXPECT_EQ(in<QComboBox>("timestampList")->currentText(), "Only I");
}

TEST_F(Mp2mDialogTest, FilesThroughTheButtons)
{
    QTemporaryDir dir;
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVD));
    MPEG2MuxerDlg& d = open(set, kFileFlags);
    EXPECT_TRUE(in<QPushButton>("buttonLoad")->isVisible());
    EXPECT_TRUE(in<QPushButton>("buttonSave")->isVisible());

    // "name" becomes "name.ini"; "x.CFG" keeps its name.
    script.pushPath(dir.filePath("name"));
    in<QPushButton>("buttonSave")->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("name.ini")));
    script.pushPath(dir.filePath("x.CFG"));
    in<QPushButton>("buttonSave")->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("x.CFG")));
    EXPECT_FALSE(QFile::exists(dir.filePath("x.CFG.ini")));
    EXPECT_EQ(d.saveFolder(), dir.path());
    // An existing file answered No keeps its bytes.
    {
        // The braces close the file, so its bytes are on disk before the dialog looks at it.
        QFile f(dir.filePath("keep.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    script.pushPath(dir.filePath("keep.ini"));
    // The answers are used up in order: the path goes to the file chooser, the No to the question
    // about the existing file.
    script.pushButton(QMessageBox::No);
    in<QPushButton>("buttonSave")->click();
    {
        QFile f(dir.filePath("keep.ini"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "mine");
    }
    // A folder that cannot take the file: a warning naming it.
    script.clear();
    const QString unwritable = dir.filePath("missing/folder/s.ini");
    script.pushPath(unwritable);
    in<QPushButton>("buttonSave")->click();
    // The chooser comes first, then the warning. The script was cleared before, so the earlier
    // saves are not counted.
    ASSERT_EQ(script.records().size(), 2);
    const auto& warning = script.records().last();
    EXPECT_EQ(warning.kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(warning.title, "Corvanta MPEG-1/2 Multiplexer");
    EXPECT_NE(warning.text.indexOf(unwritable), -1);
    EXPECT_FALSE(QFile::exists(unwritable));

    // Loading a settings file zeroes the extension's four fields and takes the keys.
    in<QPushButton>("presetButton")->click();
    // Moves the dialog away from the DVD type that name.ini was saved with, so the load has
    // something to bring back.
    emit in<QComboBox>("presetList")->textActivated("Transport Stream");
    script.clear();
    script.pushPath(dir.filePath("name.ini"));
    in<QPushButton>("buttonLoad")->click();
    EXPECT_EQ(d.loadFolder(), dir.path());
    EXPECT_TRUE(sameBlock(d.settings(), defaultsOf(MPEG_DVD)));
    EXPECT_EQ(d.ext().PSI_LIMIT, 0);
    EXPECT_EQ(d.ext().PCR_LIMIT, 0);
    EXPECT_EQ(d.ext().network_id, 0);
    EXPECT_EQ(d.ext().transport_id, 0);
    // A limit or id of 0 is displayed as "Auto", not as a number.
    for (const char* name : {"psiLimitSpin", "pcrLimitSpin", "networkSpin", "transportSpin"})
        EXPECT_EQ(in<QSpinBox>(name)->text(), "Auto") << name;
    EXPECT_EQ(in<QComboBox>("presetList")->currentText(), "MPEG-2 DVD");

    // A refused load shows nothing and changes nothing.
    for (const char* refused : {"name.txt", "absent.ini"}) {
        script.clear();
        in<QSpinBox>("rateSpin")->setValue(1234);
        script.pushPath(dir.filePath(refused));
        in<QPushButton>("buttonLoad")->click();
        EXPECT_EQ(script.records().size(), 1) << refused << ": the chooser only";
        EXPECT_EQ(d.settings().user_mux_rate_bps, 1234000) << refused;
    }
}

TEST_F(Mp2mDialogTest, DropsOfSettingsFilesAndStreams)
{
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVD));
    open(set, kFileFlags);
    // One second of a generated test picture, so the stream's type is the only thing the dialog
    // can learn from it.
    const QString ts = QString::fromStdString(kxfix::make(
        "drop.ts", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=1", "-c:v", "mpeg2video", "-f", "mpegts"}));
    // Other names: taken by their suffix in any case, but a missing file changes nothing
    // and shows nothing.
    struct Case {
        const char* name;
        bool taken;
    } const cases[] = {
        {"/tmp/clip.mp4", false},
        {"/tmp/Settings.INI", true},
        {"/tmp/a.M2T", true},
        {"/tmp/noext", false},
        {"/tmp/a.m2v", false},
        {"/tmp/b.IFO", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drop(c.name), c.taken) << c.name;
    EXPECT_TRUE(sameBlock(m_dialog->settings(), defaultsOf(MPEG_DVD)));

    // Dropping the stream takes its type's defaults; the extension's fields become 0.
    EXPECT_TRUE(drop(ts));
    // Equality with the defaults means that the values in the block come from the library and not
    // from the stream.
    EXPECT_TRUE(sameBlock(m_dialog->settings(), defaultsOf(MPEG_TS)));
    EXPECT_EQ(m_dialog->ext().network_id, 0);
    EXPECT_EQ(in<QComboBox>("presetList")->currentText(), "Transport Stream");
    EXPECT_TRUE(in<QSpinBox>("paddingSpin")->isEnabled());
    EXPECT_EQ(script.records().size(), 0);
}

TEST_F(Mp2mDialogTest, ProbedElementaryStreamShowsMpeg2)
{
    // A raw video stream gives only MPEG_NONE in an empty block: shown as "MPEG-2" with
    // the probed (empty) values, and the next change stores type 2.
    const QString es = QString::fromStdString(kxfix::make(
        "raw.mpg", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=1", "-c:v", "mpeg2video", "-f",
                    "mpeg2video"}));
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVD));
    MPEG2MuxerDlg& d = open(set, kFileFlags);
    drop(es);
    EXPECT_EQ(in<QComboBox>("presetList")->currentText(), "MPEG-2");
    // Unlike a set opened with MPEG_NONE, which gets the MPEG-2 defaults, a dropped raw stream
    // leaves every value at 0 and only the type is set. The rate edit below must then add 7000000
    // and nothing else.
    mp2muxer_set_struct want = zeroed<mp2muxer_set_struct>();
    want.mplex_type = MPEG_MPEG2;
    EXPECT_TRUE(sameBlock(d.settings(), want));
    in<QSpinBox>("rateSpin")->setValue(7000);
    want.user_mux_rate_bps = 7000000;
    EXPECT_TRUE(sameBlock(d.settings(), want));
}

#include "mp2m_dialog_test.moc"
