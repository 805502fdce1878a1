// The MPEG-4 dialog's window: what the flags show and lock, presets and restore, the
// tables, an empty "Miscellaneous" tab, the window without a set, settings files and drops.

#include <cstring>

#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include "kxdlg/unwritten.h"
#include "mp4v_dialog_fixture.h"
#include "mp4vpages.h"

using namespace mp4vtest;

TEST_F(Mp4vDialogTest, HostFlagsShowTwoTabsAndLockTheFormat)
{
    auto d = open(kHostFlags);
    EXPECT_EQ(d->windowTitle(), "Corvanta MPEG-4 part 2/H263 Video Encoder Dialog");
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), "Basic Settings");
    EXPECT_EQ(tabs->tabText(1), "Advanced Settings");
    // The window is never shown in this test, so isVisible() would be false for every widget.
    // isHidden() tells whether the button itself was hidden.
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonLoad")->isHidden());
    EXPECT_TRUE(find<QPushButton>(d.get(), "buttonSave")->isHidden());
    EXPECT_FALSE(combo(d.get(), "presetList")->isEnabled());
    EXPECT_EQ(combo(d.get(), "presetList")->currentText(), "D1");
    // Looked up as QWidget because the names belong to spin boxes, combo boxes and a check box
    // alike.
    for (const char* name : {"widthSpin", "heightSpin", "framerateList", "pixelARList", "pixelXSpin", "pixelYSpin",
                             "aspectRatioCheck", "aspectRatioList"})
        EXPECT_FALSE(find<QWidget>(d.get(), name)->isEnabled()) << name;
    // The set comes from the preset's PAL form, which gives 25 frames and the PAL pixel shape.
    EXPECT_EQ(combo(d.get(), "framerateList")->currentText(), "25.00");
    EXPECT_EQ(combo(d.get(), "pixelARList")->currentText(), "4:3 PAL");
    EXPECT_EQ(find<QTextEdit>(d.get(), "errorLog")->toPlainText(), "");
    EXPECT_TRUE(script.records().isEmpty()) << "no check before the first change";
}

TEST_F(Mp4vDialogTest, NameTablesAndTheirCombos)
{
    auto d = open(kHostFlags);
    auto* presets = combo(d.get(), "presetList");
    ASSERT_EQ(presets->count(), 32);
    // The library's presets in the user's words, the engine types' by the output page's names.
    EXPECT_EQ(presets->itemText(0), "1080p");
    EXPECT_EQ(presets->itemText(31), "iPOD 640x480");
    // findText returns -1 for a missing entry, so this only asks that the name is there, wherever
    // it stands in the list.
    EXPECT_GE(presets->findText("MPEG-4"), 0);
    EXPECT_GE(presets->findText("H.263"), 0);
    EXPECT_EQ(kxdlgtest::itemTexts(combo(d.get(), "profileList")),
              (std::vector<std::string>{"Advanced Simple", "Simple"}));
    EXPECT_EQ(kxdlgtest::itemTexts(combo(d.get(), "levelList")),
              (std::vector<std::string>{"Level 0", "Level 0b", "Level 1", "Level 2", "Level 3", "Level 4",
                                        "Level 4a", "Level 5"}));
    // The MPEG-4 profile and level ignore the locks of the other video dialogs.
    for (const char* name : {"profileList", "levelList"})
        EXPECT_GE(combo(d.get(), name)->minimumWidth(), 160) << name;
    // The new dialog is built before the old one is destroyed by the assignment. presets points
    // into the old one and must not be used after this line.
    d = open(kTabs | KX_DLG_LOCK_PROFILE | KX_DLG_LOCK_LEVEL);
    for (const char* name : {"profileList", "levelList"})
        EXPECT_TRUE(combo(d.get(), name)->isEnabled()) << name;
    // Choosing "Level 4a" stores 4, shown as "Level 4".
    d->slotReceiveState(stateOf({{"Level", "Level 4a"}}));
    EXPECT_EQ(d->working().level_id, 4);
    EXPECT_EQ(combo(d.get(), "levelList")->currentText(), "Level 4");
}

TEST_F(Mp4vDialogTest, ATypeWithoutANameSelectsNoPreset)
{
    // No entry of the preset list stands for 25, so the list shows no selection instead of falling
    // back to a wrong preset. It stays enabled for the user to choose one.
    set->settings.video_type = 25;
    auto d = open(kTabs);
    EXPECT_EQ(combo(d.get(), "presetList")->currentIndex(), -1);
    EXPECT_TRUE(combo(d.get(), "presetList")->isEnabled());
}

TEST_F(Mp4vDialogTest, RestoreGivesTheLibrarysBlockForTheFrameRateFamily)
{
    // pal is the family expected from the rate: 25 and 50 give 1, while 12.5 and 30000/1001, about
    // 29.97, give 0. An unknown preset name is expected to give the block of type 0.
    const struct {
        double rate;
        const char* preset;
        int id;
        int pal;
    } cases[] = {{25.0, "MPEG-4", 100, 1}, {12.5, "MPEG-4", 100, 0}, {50.0, "D1", 13, 1}, {30000.0 / 1001, "H.263", 40, 0}, {25.0, "no such preset", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // The set always starts in its PAL form, also where pal is 0, so the family of the
        // restored block has to come from the frame rate set next. The unknown name starts from
        // type 100.
        set = presetSet(c.id == 0 ? 100 : c.id, 1);
        set->settings.frame_rate = c.rate;
        set->settings.width = 640;
        auto d = open(kTabs | KX_DLG_LOCK_TYPE);
        auto* presets = combo(d.get(), "presetList");
        // For the unknown name findText returns -1, which clears the selection and leads to the
        // first branch below.
        presets->setCurrentIndex(presets->findText(QString::fromLatin1(c.preset)));
        if (presets->currentIndex() < 0)
            d->slotReceiveState(stateOf({{"Restore Preset", c.preset}, {"Horizontal Size", 352}}));
        else
            find<QPushButton>(d.get(), "buttonPreset")->click();
        // The frame rate and width set above must be gone as well: restoring replaces the whole
        // block and does not merge into it.
        const m4_v_settings expected = presetBlock(c.id, c.pal);
        EXPECT_EQ(kxdlgtest::bytesOf(d->working()), kxdlgtest::bytesOf(expected));
        EXPECT_EQ(spin(d.get(), "widthSpin")->value(), expected.width);
    }
}

TEST_F(Mp4vDialogTest, FlagsForTheMiscTabAndTheLocksOfOtherDialogs)
{
    auto d = open(kTabs | KX_DLG_TAB_MISC);
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(2), "Miscellaneous");
    // The tab is there but holds no widgets at all.
    EXPECT_TRUE(tabs->widget(2)->children().isEmpty());
    // Without the basic tab its page does not exist and basicPage() returns null. The profile and
    // level on the advanced page must still show the block's values.
    d = open(KX_DLG_TAB_ADVANCED);
    EXPECT_EQ(d->basicPage(), nullptr);
    ASSERT_EQ(find<QTabWidget>(d.get(), "tabWidget")->count(), 1);
    EXPECT_EQ(combo(d.get(), "profileList")->currentText(), "Advanced Simple");
    EXPECT_EQ(combo(d.get(), "levelList")->currentText(), "Level 5");
}

TEST_F(Mp4vDialogTest, WithoutASetTheWindowHasItsPresetListOnly)
{
    // Bound by hand because open() would pass the fixture's set. The preset list needs the library
    // even when there is no set.
    ASSERT_EQ(bindEncoderLibrary(), 0);
    MPEG4VideoEncoderDlg d(nullptr, kHostFlags, nullptr);
    EXPECT_EQ(d.windowTitle(), "Corvanta MPEG-4 part 2/H263 Video Encoder Dialog");
    EXPECT_EQ(combo(&d, "presetList")->count(), 32);
    EXPECT_EQ(find<QTabWidget>(&d, "tabWidget")->count(), 0);
    EXPECT_EQ(d.basicPage(), nullptr);
    EXPECT_EQ(d.advancedPage(), nullptr);
    // Nothing is connected: a choice of preset changes nothing.
    emit combo(&d, "presetList")->textActivated(QStringLiteral("D1"));
    EXPECT_EQ(d.working().width, 0);
    EXPECT_TRUE(script.records().isEmpty());
}

TEST_F(Mp4vDialogTest, OkCopiesTheCheckedBlockCancelDoesNot)
{
    // The same change is made twice, once ended with OK and once with Cancel. Both close the
    // window, and only OK may touch the caller's set.
    for (bool ok : {true, false}) {
        set = presetSet(kPresetD1, 1);
        const mp4v_param_set before = *set;
        auto d = open(kTabs);
        d->show();
        d->slotReceiveState(stateOf({{"B Frame Count", 1}}));
        find<QPushButton>(d.get(), ok ? "buttonOk" : "buttonCancel")->click();
        EXPECT_FALSE(d->isVisible());
        if (ok) {
            EXPECT_EQ(set->settings.bvop_count, 1);
        } else {
            // Compares the complete set, so a write to any other part of it would be noticed too.
            EXPECT_EQ(std::memcmp(&before, set.get(), sizeof before), 0);
        }
    }
    // An error keeps the window open and the caller's set.
    set = presetSet(kPresetD1, 1);
    const mp4v_param_set before = *set;
    auto d = open(kTabs | KX_DLG_COLOURED_INFO);
    d->show();
    // A minimum of 20 above a maximum of 10 is the error that OK must refuse.
    d->slotReceiveState(stateOf({{"Quantizer Min", 20}, {"Quantizer Max", 10}}));
    find<QPushButton>(d.get(), "buttonOk")->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(std::memcmp(&before, set.get(), sizeof before), 0);
    EXPECT_TRUE(find<QTextEdit>(d.get(), "errorLog")->toPlainText().contains("Quantizers must lie within 1 to 31"));
}

// Edited for the engine, whose encoder codes every picture of the constant-quantizer mode
// with Quantizer I, Quantizer P and Quantizer B are disabled, say why and show Quantizer I:
// as the dialog opens and after the user types a new one. The block keeps its own P and B
// quantizers: OK gives back the block with the new Quantizer I and nothing else changed.
// Without the engine the user sets P and B in that mode.
TEST_F(Mp4vDialogTest, DisabledQuantizerPAndBShowTheQuantizerIOfTheEngine)
{
    // Enters a value as a user does: Ctrl+A selects the old number so that typing replaces it, and
    // Return commits it.
    auto commit = [](QSpinBox* spin, const char* text) {
        spin->setFocus();
        QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(spin, text);
        QTest::keyClick(spin, Qt::Key_Return);
    };
    // The three quantizers get different values, so a displayed number tells which field it came
    // from.
    set->settings.rc_mode = MP4V_RATE_CONST_QUANTIZER;
    set->settings.quant_i = 5;
    set->settings.quant_p = 7;
    set->settings.quant_b = 9;
    const mp4v_param_set before = *set;
    {
        auto d = open(kHostFlags);
        d->show();
        // Key input needs a window that is really up, so the test waits for it before it uses the
        // keyboard.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
        QSpinBox* i = spin(d.get(), "quantISpin");
        QSpinBox* p = spin(d.get(), "quantPSpin");
        QSpinBox* b = spin(d.get(), "quantBSpin");
        // find only reports a missing spin box, so the pointers are checked before they are used.
        ASSERT_TRUE(i && p && b);
        EXPECT_TRUE(i->isEnabled());
        for (QSpinBox* other : {p, b}) {
            const char* field = other == p ? "Quantizer P" : "Quantizer B";
            EXPECT_FALSE(other->isEnabled()) << field;
            // 5 is Quantizer I. The block's own values, 7 and 9, would mean that the display does
            // not follow it.
            EXPECT_EQ(other->value(), 5) << field;
            // The tool tip has to be the text built from this table row, so the reason shown and
            // the table cannot drift apart.
            const KxUnwrittenField* row = kxUnwrittenAlwaysRow("mp4v", field);
            EXPECT_NE(row, nullptr) << field << " has no reason in the table";
            if (row)
                EXPECT_EQ(other->toolTip().toStdString(), kxUnwrittenTip(*row));
        }

        commit(i, "12");
        EXPECT_EQ(i->value(), 12);
        EXPECT_EQ(p->value(), 12);
        EXPECT_EQ(b->value(), 12);
        EXPECT_FALSE(p->isEnabled());
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(d->working().quant_i, 12);
        // The displays show 12, but the working block must still hold 7 and 9. Copying the shown
        // numbers back would lose the user's settings for the other modes.
        EXPECT_EQ(d->working().quant_p, 7);
        EXPECT_EQ(d->working().quant_b, 9);

        // Typed again, the rule still holds: the shown quantizers follow each commit.
        commit(i, "3");
        EXPECT_EQ(p->value(), 3);
        EXPECT_EQ(b->value(), 3);

        find<QPushButton>(d.get(), "buttonOk")->click();
        ASSERT_EQ(d->result(), int(QDialog::Accepted));
    }
    // Built from the copy made before the dialog opened, with one field changed. The byte
    // comparison then covers everything else in the set.
    mp4v_param_set expected = before;
    expected.settings.quant_i = 3;
    EXPECT_EQ(set->settings.quant_p, 7);
    EXPECT_EQ(set->settings.quant_b, 9);
    EXPECT_EQ(std::memcmp(set.get(), &expected, sizeof expected), 0) << "OK changed more than Quantizer I";

    // The dialog's own: P and B are the user's, shown and set as the block has them.
    auto own = open(kTabs);
    own->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own.get()));
    QSpinBox* p = spin(own.get(), "quantPSpin");
    QSpinBox* b = spin(own.get(), "quantBSpin");
    ASSERT_TRUE(p && b);
    EXPECT_TRUE(p->isEnabled());
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(p->value(), 7);
    EXPECT_EQ(b->value(), 9);
    commit(p, "20");
    EXPECT_EQ(own->working().quant_p, 20);
    // Still the 3 from the first dialog: in this mode of use a new Quantizer P moves neither of
    // the other two.
    EXPECT_EQ(own->working().quant_i, 3);
    EXPECT_EQ(b->value(), 9);
}

// ------------------------------------------------------------------ files and drops

class Mp4vFilesDialogTest : public Mp4vDialogTest {
protected:
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Sends one drag or drop event with a single local file straight to the target and reports
    // whether it was accepted. sendEvent returns after the handling is done, so the data may live
    // on the stack.
    bool drag(QWidget* target, QEvent::Type type, const QString& path)
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        if (type == QEvent::DragEnter) {
            QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // Starts as refused, so a true result can only come from a handler that accepted the
            // event.
            e.setAccepted(false);
            QCoreApplication::sendEvent(target, &e);
            return e.isAccepted();
        }
        QDropEvent e(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        e.setAccepted(false);
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }

    QTemporaryDir dir;
    static constexpr unsigned kFlags = kTabs | KX_DLG_LOAD_SAVE_BUTTONS | KX_DLG_COLOURED_INFO;
};

TEST_F(Mp4vFilesDialogTest, DragsTakeLowerCaseSettingsFilesOnly)
{
    auto other = presetSet(kPresetD1, 1);
    other->settings.width = 640;
    ASSERT_EQ(saveConfigFile(other.get(), file("a.ini").toUtf8().constData()), 0);
    // Both copies have the same content as the accepted file, so the suffix alone decides whether
    // they are taken.
    QFile::copy(file("a.ini"), file("a.INI"));
    QFile::copy(file("a.ini"), file("a.m2v"));
    auto d = open(kFlags);
    auto* tabs = find<QTabWidget>(d.get(), "tabWidget");
    EXPECT_FALSE(drag(tabs, QEvent::DragEnter, file("a.INI")));
    EXPECT_FALSE(drag(tabs, QEvent::DragEnter, file("a.m2v")));
    EXPECT_TRUE(drag(tabs, QEvent::DragEnter, file("a.ini")));
    // Only the drop loads the file. The width of 640 was saved from another set, so finding it in
    // the block and in the spin box shows that the file was read.
    EXPECT_TRUE(drag(tabs, QEvent::Drop, file("a.ini")));
    EXPECT_EQ(d->working().width, 640);
    EXPECT_EQ(spin(d.get(), "widthSpin")->value(), 640);
}

TEST_F(Mp4vFilesDialogTest, SavingUnderAnUpperCaseSuffixWarnsAndWritesNothing)
{
    auto d = open(kFlags);
    // Queues the path that the save prompt will answer with, so it has to be pushed before the
    // slot is called.
    script.pushPath(file("x.CFG"));
    d->slotSaveSettings();
    EXPECT_FALSE(QFile::exists(file("x.CFG")));
    ASSERT_EQ(boxes(KxPrompt::Kind::Warning), 1);
    EXPECT_EQ(script.records().last().title, "Corvanta MPEG-4 part 2/H263 Video Encoder");
    EXPECT_EQ(script.records().last().text, QString("Can not save settings to %1.").arg(file("x.CFG")));
    // A name without a suffix gets ".ini" and is written.
    script.clear();
    script.pushPath(file("y"));
    d->slotSaveSettings();
    EXPECT_TRUE(QFile::exists(file("y.ini")));
    EXPECT_EQ(boxes(KxPrompt::Kind::Warning), 0);
    EXPECT_EQ(d->saveFolder(), dir.path());
    // The saved file loads back through the Load button.
    d->slotReceiveState(stateOf({{"Horizontal Size", 352}}));
    script.pushPath(file("y.ini"));
    d->slotLoadSettings();
    EXPECT_EQ(d->working().width, 720);
    EXPECT_EQ(d->loadFolder(), dir.path());
}

TEST_F(Mp4vFilesDialogTest, SkinsComeFromThePluginsResources)
{
    auto d = open(kFlags);
    // Returns an empty text when the resource cannot be opened.
    auto sheet = [](const char* name) {
        QFile f(QStringLiteral(":/res_mp4/skins/%1.qss").arg(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    };
    // Checked first, because a missing sheet would read as empty text and could make the
    // comparisons below pass without any skin.
    ASSERT_FALSE(sheet("metal").isEmpty());
    EXPECT_EQ(d->styleSheet(), sheet("default"));
    // F6 switches to "metal" and F5 goes back to "default", each compared with the full text of
    // its resource.
    QTest::keyClick(d.get(), Qt::Key_F6);
    EXPECT_EQ(d->styleSheet(), sheet("metal"));
    QTest::keyClick(d.get(), Qt::Key_F5);
    EXPECT_EQ(d->styleSheet(), sheet("default"));
}
