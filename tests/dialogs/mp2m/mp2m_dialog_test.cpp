// The multiplexer dialog itself: its window, the type bar, what the check and the
// restore button do with and without the library, files and drops.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrl>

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

mp2m_param_set setOf(const mp2muxer_set_struct& s)
{
    mp2m_param_set set = zeroed<mp2m_param_set>();
    set.settings = s;
    set.ext.PSI_LIMIT = 80;
    set.ext.network_id = 7;
    return set;
}

template <class W>
W* in(MPEG2MuxerDlg& d, const char* name)
{
    return kxdlgtest::control<W>(&d, name);
}

// A program folder with or without the multiplexer library, bound as a run binds it.
struct Bound {
    explicit Bound(bool library) : folder(library ? std::vector<fs::path>{muxLibrary()} : std::vector<fs::path>{})
    {
        bindEncoderLibrary();
    }
    ProgramFolder folder;
};

void drop(MPEG2MuxerDlg& d, const QString& file)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(d.form()->tabWidget, &event);
}

} // namespace

TEST(Mp2mDialog, WindowOfAnEditRun)
{
    Bound bound(true);
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVD));
    MPEG2MuxerDlg d(&set, kMp2mEditFlags, nullptr);
    d.show();
    EXPECT_EQ(d.objectName(), "IMPEG2MuxerDlg");
    EXPECT_EQ(d.windowTitle(), "Corvanta MPEG-1/2 Multiplexer");
    EXPECT_EQ(d.minimumWidth(), 400);
    EXPECT_EQ(d.maximumWidth(), 400);
    EXPECT_FALSE(in<QPushButton>(d, "buttonLoad")->isVisible());
    EXPECT_FALSE(in<QPushButton>(d, "buttonSave")->isVisible());
    QComboBox* types = in<QComboBox>(d, "presetList");
    EXPECT_FALSE(types->isEnabled());
    EXPECT_EQ(types->count(), 20);
    EXPECT_EQ(types->itemText(0), "AVC HD");
    EXPECT_EQ(types->itemText(19), "Transport Stream");
    EXPECT_EQ(types->currentText(), "MPEG-2 DVD");
    EXPECT_TRUE(in<QTextEdit>(d, "errorLog")->toPlainText().isEmpty());
    ASSERT_EQ(in<QTabWidget>(d, "tabWidget")->count(), 1);
    EXPECT_EQ(in<QTabWidget>(d, "tabWidget")->tabText(0), "Basic Settings");
    EXPECT_EQ(in<QSpinBox>(d, "rateSpin")->value(), 10080);
    EXPECT_EQ(in<QSpinBox>(d, "psiLimitSpin")->value(), 80);
}

TEST(Mp2mDialog, UnlistedTypesOpenAsTheirType)
{
    Bound bound(true);
    struct Case {
        int type;
        const char* shown;
    } const cases[] = {{4113, "MPEG-1 DVD"}, {26, "MPEG-2 Blu-ray Disc"}, {16, "MPEG-2 DVD-VR"}};
    for (const Case& c : cases) {
        mp2muxer_set_struct s = defaultsOf(MPEG_TS);
        s.user_mux_rate_bps = 4321000;
        s.mplex_type = c.type;
        mp2m_param_set set = setOf(s);
        MPEG2MuxerDlg d(&set, KX_DLG_TAB_BASIC, nullptr);
        EXPECT_EQ(in<QComboBox>(d, "presetList")->currentText(), c.shown) << c.type;
        EXPECT_TRUE(in<QComboBox>(d, "presetList")->isEnabled());
        EXPECT_EQ(d.settings().user_mux_rate_bps, 4321000) << c.type;
        EXPECT_EQ(d.settings().sector_size, 188) << c.type;
    }
}

TEST(Mp2mDialog, TypeChangesEnableTheirControlsAndKeepValues)
{
    Bound bound(true);
    mp2muxer_set_struct s = defaultsOf(MPEG_DVD);
    s.user_mux_rate_bps = 19392658;
    mp2m_param_set set = setOf(s);
    MPEG2MuxerDlg d(&set, KX_DLG_TAB_BASIC | KX_DLG_COLOURED_INFO, nullptr);
    d.show();
    EXPECT_EQ(in<QSpinBox>(d, "rateSpin")->value(), 19392);
    EXPECT_FALSE(in<QSpinBox>(d, "paddingSpin")->isEnabled());
    EXPECT_TRUE(in<QSpinBox>(d, "sizeSpin")->isEnabled());
    EXPECT_TRUE(in<QCheckBox>(d, "progEndCodeCheck")->isEnabled());

    QComboBox* types = in<QComboBox>(d, "presetList");
    emit types->textActivated("Transport Stream");
    EXPECT_EQ(d.settings().mplex_type, MPEG_TS);
    EXPECT_EQ(d.settings().sector_size, 2048) << "choosing a type keeps the other values";
    EXPECT_EQ(d.settings().user_mux_rate_bps, 19392000);
    EXPECT_TRUE(in<QSpinBox>(d, "paddingSpin")->isEnabled());
    EXPECT_FALSE(in<QSpinBox>(d, "sizeSpin")->isEnabled());
    EXPECT_FALSE(in<QSpinBox>(d, "packetsSpin")->isEnabled());
    EXPECT_FALSE(in<QCheckBox>(d, "progEndCodeCheck")->isEnabled());
    // The library refuses a transport stream of 2048-byte sectors: OK stays open, the
    // message is shown in the error colour.
    KxPrompt::Script script;
    in<QPushButton>(d, "buttonOk")->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(set.settings.mplex_type, MPEG_DVD) << "the caller's set is written only by a passing OK";
    const QString log = in<QTextEdit>(d, "errorLog")->toHtml();
    EXPECT_NE(log.indexOf("188"), -1);
    EXPECT_NE(log.indexOf("#eb0000"), -1) << log.toStdString();

    in<QPushButton>(d, "presetButton")->click();   // the library's transport-stream defaults
    const mp2muxer_set_struct ts = defaultsOf(MPEG_TS);
    EXPECT_EQ(std::memcmp(&d.settings(), &ts, sizeof ts), 0);
    for (const char* control : {"vcdAudioCheck", "svcdScanCheck", "seqHeadCheck"})
        EXPECT_FALSE(in<QCheckBox>(d, control)->isEnabled()) << control;
    for (const auto& [type, control] : {std::pair<const char*, const char*>{"MPEG-1 VideoCD", "vcdAudioCheck"},
                                        {"MPEG-2 SuperVCD", "svcdScanCheck"}, {"MPEG-2", "seqHeadCheck"},
                                        {"MPEG-1", "seqHeadCheck"}}) {
        emit types->textActivated(type);
        EXPECT_TRUE(in<QCheckBox>(d, control)->isEnabled()) << type;
    }
    in<QPushButton>(d, "buttonOk")->click();   // 188-byte sectors in a program stream
    EXPECT_TRUE(d.isVisible());
    in<QPushButton>(d, "presetButton")->click();
    in<QPushButton>(d, "buttonOk")->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(set.settings.mplex_type, MPEG_MPEG1);
    EXPECT_EQ(set.ext.PSI_LIMIT, 80);
}

TEST(Mp2mDialog, RestoreWithoutLibraryClearsEverything)
{
    Bound bound(false);
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVB));
    MPEG2MuxerDlg d(&set, KX_DLG_TAB_BASIC, nullptr);
    d.show();
    in<QPushButton>(d, "presetButton")->click();
    const mp2muxer_set_struct zero = zeroed<mp2muxer_set_struct>();
    EXPECT_EQ(std::memcmp(&d.settings(), &zero, sizeof zero), 0);
    EXPECT_EQ(in<QComboBox>(d, "presetList")->currentText(), "MPEG-1");
    in<QPushButton>(d, "buttonOk")->click();   // every check passes without the library
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(set.settings.mplex_type, 0);
}

TEST(Mp2mDialog, MessagesWithoutColourFlagUseTheInformationColour)
{
    Bound bound(true);
    mp2muxer_set_struct s = defaultsOf(MPEG_TS);
    s.sector_size = 2048;
    mp2m_param_set set = setOf(s);
    MPEG2MuxerDlg d(&set, KX_DLG_TAB_BASIC, nullptr);
    d.show();
    EXPECT_FALSE(d.checkSettings());
    const QString log = in<QTextEdit>(d, "errorLog")->toHtml();
    EXPECT_NE(log.indexOf("#ebffff"), -1) << log.toStdString();
    EXPECT_EQ(log.indexOf("#eb0000"), -1);
    kxApplyInfoColourRule(true);
}

TEST(Mp2mDialog, FilesThroughTheButtonsAndDrops)
{
    Bound bound(true);
    kxSetLibraryFolder(QString::fromStdString(binDir().string()));   // the import library too
    QTemporaryDir dir;
    mp2m_param_set set = setOf(defaultsOf(MPEG_DVD));
    MPEG2MuxerDlg d(&set, KX_DLG_TAB_BASIC | KX_DLG_LOAD_SAVE_BUTTONS, nullptr);
    d.show();
    EXPECT_TRUE(in<QPushButton>(d, "buttonLoad")->isVisible());
    KxPrompt::Script script;

    // "name" becomes "name.ini"; "x.CFG" keeps its name.
    script.pushPath(dir.filePath("name"));
    in<QPushButton>(d, "buttonSave")->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("name.ini")));
    script.pushPath(dir.filePath("x.CFG"));
    in<QPushButton>(d, "buttonSave")->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("x.CFG")));
    EXPECT_EQ(d.saveFolder(), dir.path());
    // An existing file answered No keeps its bytes.
    {
        QFile f(dir.filePath("keep.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    script.pushPath(dir.filePath("keep.ini"));
    script.pushButton(QMessageBox::No);
    in<QPushButton>(d, "buttonSave")->click();
    {
        QFile f(dir.filePath("keep.ini"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "mine");
    }
    // A folder that cannot take the file: a warning naming it.
    script.clear();
    const QString unwritable = dir.filePath("missing/folder/s.ini");
    script.pushPath(unwritable);
    in<QPushButton>(d, "buttonSave")->click();
    ASSERT_FALSE(script.records().isEmpty());
    const auto& warning = script.records().last();
    EXPECT_EQ(warning.kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(warning.title, "Corvanta MPEG-1/2 Multiplexer");
    EXPECT_NE(warning.text.indexOf(unwritable), -1);

    // Loading a settings file zeroes the extension's four fields.
    script.clear();
    script.pushPath(dir.filePath("name.ini"));
    in<QPushButton>(d, "buttonLoad")->click();
    EXPECT_EQ(d.ext().PSI_LIMIT, 0);
    EXPECT_EQ(d.ext().network_id, 0);
    EXPECT_EQ(in<QSpinBox>(d, "psiLimitSpin")->text(), "Auto");
    EXPECT_EQ(d.settings().mplex_type, MPEG_DVD);
    // A refused load shows nothing and changes nothing.
    script.clear();
    script.pushPath(dir.filePath("name.txt"));
    in<QPushButton>(d, "buttonLoad")->click();
    EXPECT_EQ(script.records().size(), 1);   // the chooser only

    // A dragged ".ts" is taken, an ".mp4" is not; dropping the stream takes its type.
    const std::string ts = kxfix::make("drop.ts", {"-f", "lavfi", "-i", "testsrc=size=352x288:rate=25:duration=1",
                                                   "-c:v", "mpeg2video", "-f", "mpegts"});
    for (const auto& [name, taken] : {std::pair<QString, bool>{QString::fromStdString(ts), true},
                                      {dir.filePath("clip.mp4"), false}}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(name)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::IgnoreAction);
        enter.ignore();
        QCoreApplication::sendEvent(d.form()->tabWidget, &enter);
        EXPECT_EQ(enter.isAccepted(), taken) << name.toStdString();
    }
    drop(d, QString::fromStdString(ts));
    EXPECT_EQ(d.settings().mplex_type, MPEG_TS);
    EXPECT_EQ(in<QComboBox>(d, "presetList")->currentText(), "Transport Stream");
}
