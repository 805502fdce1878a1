// The MPEG-1/2 dialog built directly: flags, Info window, preset list, OK and Cancel,
// settings files, drops, skins and the show function.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include <QComboBox>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include "bitratepage.h"
#include "containerpages.h"
#include "kx_dialog_test_helpers.h"
#include "kx_media_fixtures.h"
#include "kxdlg/librarybinding.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "kxprompt.h"
#include "mp2v_dialog_fixture.h"
#include "mp2v_page_helpers.h"
#include "mp2vbinding.h"
#include "mp2vimport.h"
#include "mp2vini.h"
#include "mp2vplugin.h"
#include "mpeg2videoencoderdlg.h"
#include "ui_bitratepage.h"
#include "ui_mpeg2videoencoderdlg.h"
#include "ui_videoformatpage.h"
#include "videoformatpage.h"

using mp2vtest::kAllTabs;
using mp2vtest::paramSetOf;
using mp2vtest::ProgramFolder;
using mp2vtest::stateOf;

namespace {

// The colour of each non-empty line of the Info window, in order.
std::vector<QColor> lineColours(QTextEdit* log)
{
    // Walks the document block by block, one block for each line of text, and gives one colour per
    // line so that callers can compare the whole list, order and length included.
    std::vector<QColor> out;
    for (QTextBlock b = log->document()->begin(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty())
            continue;
        // Only the first fragment is read, so a line that changed colour midway would count under
        // its opening colour. An empty block has no fragment to read, which is why such blocks are
        // skipped above.
        auto it = b.begin();
        out.push_back(it.fragment().charFormat().foreground().color());
    }
    return out;
}

// The quantisers of a constant-quantiser block, one byte each for I, P and B pictures.
uint32_t quantisers(int i, int p, int b)
{
    // The lowest byte stays zero. quantisers(5, 7, 9) is 0x500 + 0x70000 + 0x9000000 = 0x09070500.
    // Each value is cast before the shift, because a signed int shifted by 24 could run into its
    // sign bit.
    return (uint32_t(i) << 8) | (uint32_t(p) << 16) | (uint32_t(b) << 24);
}

// The dialog's spin box of a page field.
QSpinBox* spinOf(QWidget* dialog, const char* field)
{
    // The search goes through all descendants, so it does not matter which tab holds the field. It
    // matches the dynamic property kxField, not the object name.
    for (QSpinBox* spin : dialog->findChildren<QSpinBox*>())
        if (spin->property("kxField").toString() == QLatin1String(field))
            return spin;
    // An unknown field fails the test but does not stop it. A caller that goes on to use the
    // pointer needs its own ASSERT against null.
    ADD_FAILURE() << "no spin box for " << field;
    return nullptr;
}

// Shared fixture: each test builds its own parameter set and dialogs, and only the state that
// outlives a dialog is undone here.
class Dialog : public ::testing::Test {
protected:
    // Runs after each test, also when an ASSERT has left the body early, so a library or message
    // texts bound in one test do not reach the next. Tests that bind nothing, or have already
    // unbound, pass through here too.
    void TearDown() override
    {
        unbindEncoderLibrary();
        kxClearMessageTexts();
    }
};

} // namespace

TEST_F(Dialog, HostFlagsGiveTabsAndLockedFields)
{
    auto set = paramSetOf(4, true);
    MPEG2VideoEncoderDlg dlg(set.get(), kMp2vEditFlags, nullptr);
    auto* f = dlg.form();
    ASSERT_EQ(f->tabWidget->count(), 3);
    EXPECT_EQ(f->tabWidget->tabText(0), "Basic Settings");
    EXPECT_EQ(f->tabWidget->tabText(1), "Advanced Settings");
    EXPECT_EQ(f->tabWidget->tabText(2), "Miscellaneous");
    // The dialog is never shown in this test, so isVisible() would be false for every child.
    // isHidden() tells only whether the button itself was hidden.
    EXPECT_TRUE(f->buttonLoad->isHidden());
    EXPECT_TRUE(f->buttonSave->isHidden());
    EXPECT_TRUE(f->errorLog->toPlainText().isEmpty());
    EXPECT_TRUE(f->errorLog->isReadOnly());
    EXPECT_FALSE(f->presetList->isEnabled());
    auto* video = dlg.basicPage()->videoFormatPage()->form();
    EXPECT_FALSE(video->widthSpin->isEnabled());
    EXPECT_FALSE(video->heightSpin->isEnabled());
    EXPECT_FALSE(video->fpsList->isEnabled());
    // A locked field still has to show the value of the set, here the width from the type 4 PAL
    // defaults.
    EXPECT_EQ(video->widthSpin->value(), 720);
    EXPECT_TRUE(f->buttonOk->isDefault());
    EXPECT_EQ(dlg.objectName(), "IMPEG2VideoEncoderDlg");
}

// Edited for the engine, whose encoder codes every picture with the I pictures' quantiser,
// P Quant and B Quant are disabled and show I Quant: as the dialog opens and after the user
// types a new I Quant. The block keeps its own P and B quantisers: OK gives back the block
// with the new I Quant and nothing else changed. A disabled field the engine does not write
// at all (Noise Sensitivity) shows the block's value; without the engine the user sets P
// and B Quant.
TEST_F(Dialog, DisabledPAndBQuantShowTheIQuantTheEngineCodesWith)
{
    auto set = paramSetOf(4, true);
    set->settings.constant_bitrate = MP2V_RATE_CONST_QUANTIZER;
    set->settings.mquant_value = quantisers(5, 7, 9);
    set->settings.qt_noise_sensitivity = 6;
    // Taken before the dialog exists, as the reference for what OK may change.
    const mp2v_param_set before = *set;
    {
        MPEG2VideoEncoderDlg dlg(set.get(), kMp2vEditFlags, nullptr);
        // The key presses below need a real focused window, so the dialog is shown and the test
        // waits until it is exposed.
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        QSpinBox* i = spinOf(&dlg, "IQuant");
        QSpinBox* p = spinOf(&dlg, "PQuant");
        QSpinBox* b = spinOf(&dlg, "BQuant");
        QSpinBox* noise = spinOf(&dlg, "Noise Sensitivity");
        ASSERT_TRUE(i && p && b && noise);
        EXPECT_TRUE(i->isEnabled());
        EXPECT_FALSE(p->isEnabled());
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(i->value(), 5);
        EXPECT_EQ(p->value(), 5);
        EXPECT_EQ(b->value(), 5);
        EXPECT_FALSE(noise->isEnabled());
        EXPECT_EQ(noise->value(), 6);

        // Ctrl+A selects the old number so that the typed digits replace it instead of being added
        // to it. Return then commits the value, and P and B have to follow.
        i->setFocus();
        QTest::keyClick(i, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(i, "12");
        QTest::keyClick(i, Qt::Key_Return);
        EXPECT_EQ(i->value(), 12);
        EXPECT_EQ(p->value(), 12);
        EXPECT_EQ(b->value(), 12);
        // What is shown and what is stored part here: the field states report 12 for P and B,
        // while the working copy checked below still holds 7 and 9.
        const ConfigState shown = dlg.fieldStates();
        for (const char* field : {"PQuant", "BQuant"}) {
            EXPECT_EQ(shown.fieldValue(field).toInt(), 12) << field;
            EXPECT_FALSE(shown.isEnabled(field)) << field;
        }
        EXPECT_EQ(dlg.workingCopy().mquant_value, quantisers(12, 7, 9));

        // Typed again, the rule still holds: the shown quantisers follow each commit.
        QTest::keyClick(i, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(i, "3");
        QTest::keyClick(i, Qt::Key_Return);
        EXPECT_EQ(p->value(), 3);
        EXPECT_EQ(b->value(), 3);

        // OK is what copies the working copy back into the caller's set. The inner scope then
        // destroys the dialog before the set is compared.
        dlg.form()->buttonOk->click();
        ASSERT_EQ(dlg.result(), int(QDialog::Accepted));
    }
    // Built from the snapshot with only the quantiser block replaced. The comparison is byte for
    // byte over the whole struct, so a change in any other field fails as well.
    mp2v_param_set expected = before;
    expected.settings.mquant_value = quantisers(3, 7, 9);
    EXPECT_EQ(set->settings.mquant_value, quantisers(3, 7, 9));
    EXPECT_EQ(std::memcmp(set.get(), &expected, sizeof expected), 0) << "OK changed more than the I quantiser";

    // The same set opened with only the tab flags: P and B are editable and show the stored 7 and
    // 9, which the earlier OK did not overwrite with 3.
    MPEG2VideoEncoderDlg own(set.get(), kAllTabs, nullptr);
    EXPECT_TRUE(spinOf(&own, "PQuant")->isEnabled());
    EXPECT_EQ(spinOf(&own, "PQuant")->value(), 7);
    EXPECT_EQ(spinOf(&own, "BQuant")->value(), 9);
}

TEST_F(Dialog, ConstructionCheckFillsTheInfoWindowInColour)
{
    // The folder has to be set before the binding call, which looks for the encoder library there.
    ProgramFolder folder({"full"});
    bindEncoderLibrary();
    auto set = paramSetOf(4, true);
    KxPrompt::Script script;
    MPEG2VideoEncoderDlg dlg(set.get(), 0x17, nullptr);
    // No prompt was recorded, so what the check during construction reports goes to the Info
    // window and does not interrupt the user.
    EXPECT_TRUE(script.records().isEmpty());
    const std::vector<QColor> expected{{235, 192, 0}, {235, 0, 0}, {235, 255, 255}};
    EXPECT_EQ(lineColours(dlg.form()->errorLog), expected);
    EXPECT_FALSE(dlg.form()->buttonLoad->isHidden());
    EXPECT_FALSE(dlg.form()->bannerFrame->isHidden());

    // Without flag 0x40 the later lines are all in the information colour.
    dlg.slotReceiveState(stateOf({{"Closed GOP", 2}}));
    const std::vector<QColor> plain(3, QColor(235, 255, 255));
    EXPECT_EQ(lineColours(dlg.form()->errorLog), plain);
    EXPECT_TRUE(dlg.form()->errorLog->toPlainText().contains("enc_mp2v: type 4 is refused"));
}

TEST_F(Dialog, PresetListNamesAndHostTypes)
{
    auto set = paramSetOf(4, true);
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs, nullptr);
    const std::vector<std::string> names = kxdlgtest::itemTexts(dlg.form()->presetList);
    // The size is asserted first, since an empty list would also count as sorted. The order is
    // that of std::string, by byte value, so capitals come before small letters.
    ASSERT_EQ(names.size(), 39u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    struct Case {
        int type;
        const char* shown;
    };
    // Host types with high bits set must still find their preset: 0x1014 shows the same name as
    // the plain type 14 does in the load test below.
    for (const Case& c : {Case{0x1010, "MPEG-2 DVD"}, Case{0x1014, "MPEG-2 DVD-VR"},
                          Case{32, "XDCAM HD MP@H-14 1080i (25 Mbps)"}, Case{28, "MPEG-2"}}) {
        auto other = paramSetOf(4, true);
        // Only the type is replaced and the other settings stay those of type 4, so the name shown
        // has to follow from video_type alone.
        other->settings.video_type = c.type;
        MPEG2VideoEncoderDlg typed(other.get(), kAllTabs, nullptr);
        EXPECT_EQ(typed.form()->presetList->currentText(), c.shown) << c.type;
    }
}

TEST_F(Dialog, OkWithAFailingCheckKeepsTheDialogAndTheSet)
{
    ProgramFolder folder({"full"});
    bindEncoderLibrary();
    auto set = paramSetOf(4, true);
    const mp2v_param_set before = *set;
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs, nullptr);
    // Makes the working copy differ from the caller's set. Without this edit, the comparison after
    // OK could not tell a refused copy from a copy of equal bytes.
    dlg.slotReceiveState(stateOf({{"Closed GOP", 5}}));
    dlg.form()->buttonOk->click();
    // Accepted is 1, so 0 shows that the click did not accept the dialog while the bound library
    // refuses the settings.
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_EQ(std::memcmp(set.get(), &before, sizeof before), 0);
    // Unbound in the middle of the test so that the next two dialogs are checked without the
    // library. The same edit that was refused above is then accepted.
    unbindEncoderLibrary();

    // With the built-in check the DVD settings pass; Cancel after edits changes nothing.
    MPEG2VideoEncoderDlg cancelled(set.get(), kAllTabs, nullptr);
    cancelled.slotReceiveState(stateOf({{"Closed GOP", 5}}));
    cancelled.form()->buttonCancel->click();
    EXPECT_EQ(cancelled.result(), int(QDialog::Rejected));
    EXPECT_EQ(std::memcmp(set.get(), &before, sizeof before), 0);

    MPEG2VideoEncoderDlg accepted(set.get(), kAllTabs, nullptr);
    accepted.slotReceiveState(stateOf({{"Closed GOP", 5}}));
    accepted.form()->buttonOk->click();
    EXPECT_EQ(accepted.result(), int(QDialog::Accepted));
    // The counterpart of the refused case: after an accepted OK the edit has reached the caller's
    // set.
    EXPECT_EQ(set->settings.ClosedGOP_Interval, 5);
}

TEST_F(Dialog, SaveNamesOverwriteQuestionAndFailure)
{
    QTemporaryDir dir;
    auto set = paramSetOf(4, true);
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs | KX_DLG_LOAD_SAVE_BUTTONS, nullptr);
    KxPrompt::Script script;

    // The path is queued before the click, because the file prompt opens and is answered inside
    // click(). A name without an extension gets .ini added.
    script.pushPath(dir.filePath("mysettings"));
    dlg.form()->buttonSave->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("mysettings.ini")));
    // A known extension is kept as typed, whatever its case, so a.CFG does not become a.CFG.ini.
    script.pushPath(dir.filePath("a.CFG"));
    dlg.form()->buttonSave->click();
    EXPECT_TRUE(QFile::exists(dir.filePath("a.CFG")));
    EXPECT_FALSE(QFile::exists(dir.filePath("a.CFG.ini")));

    // An existing file: No leaves it byte for byte.
    QFile existing(dir.filePath("keep.ini"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Content the dialog would not write itself, so that any overwriting shows up in the
    // comparison below.
    existing.write("[Other]\nx = 1\n");
    existing.close();
    // Drops the records of the earlier saves. The counts then start at zero: record 0 is the file
    // prompt, record 1 the question or warning that follows it.
    script.clear();
    script.pushPath(dir.filePath("keep.ini"));
    script.pushButton(QMessageBox::No);
    dlg.form()->buttonSave->click();
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[1].kind, KxPrompt::Kind::Question);
    EXPECT_EQ(script.records()[1].text, "File already exists.\nDo you want to overwrite it?");
    EXPECT_EQ(script.records()[1].title, "Corvanta MPEG-1/2 Video Encoder");
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("[Other]\nx = 1\n"));
    existing.close();

    // A file that cannot be written is reported.
    script.clear();
    // The folder does not exist, so opening the file fails. There is no file to overwrite either,
    // so the warning directly follows the file prompt.
    script.pushPath(dir.filePath("missing/folder/x.ini"));
    dlg.form()->buttonSave->click();
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[1].kind, KxPrompt::Kind::Warning);
    EXPECT_EQ(script.records()[1].text, "Can not save settings to " + dir.filePath("missing/folder/x.ini") + ".");

    // What was saved loads back.
    auto loaded = paramSetOf(0, false);
    ASSERT_EQ(loadConfigFile(loaded.get(), dir.filePath("mysettings.ini").toUtf8().constData()), 0);
    EXPECT_EQ(loaded->settings.video_type, dlg.workingCopy().video_type);
    EXPECT_EQ(loaded->settings.N, dlg.workingCopy().N);
}

TEST_F(Dialog, LoadButtonDropsAndSkins)
{
    QTemporaryDir dir;
    auto source = paramSetOf(14, false);
    const QString ini = dir.filePath("dvdvr.ini");
    ASSERT_EQ(saveConfigFile(source.get(), ini.toUtf8().constData()), 0);

    auto set = paramSetOf(4, true);
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs | KX_DLG_LOAD_SAVE_BUTTONS, nullptr);
    KxPrompt::Script script;
    script.pushPath(ini);
    dlg.form()->buttonLoad->click();
    EXPECT_EQ(dlg.workingCopy().video_type, 14);
    EXPECT_EQ(dlg.form()->presetList->currentText(), "MPEG-2 DVD-VR");

    struct Case {
        const char* name;
        bool accepted;
    };
    // None of these files has been created: acceptance is decided by the extension alone, in
    // either case, and a name without one is refused.
    for (const Case& c : {Case{"clip.MPG", true}, Case{"a.ini", true}, Case{"notes.txt", false}, Case{"clip", false}}) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dir.filePath(c.name))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Starts out refused, so an accepted event must have been accepted by the dialog.
        enter.setAccepted(false);
        QCoreApplication::sendEvent(dlg.form()->tabWidget, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.name;
    }
    // A dropped settings file loads.
    auto other = paramSetOf(3, false);
    const QString svcd = dir.filePath("svcd.cfg");
    ASSERT_EQ(saveConfigFile(other.get(), svcd.toUtf8().constData()), 0);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(svcd)});
    // The event keeps only a pointer to the mime data, so data has to outlive it.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.form()->tabWidget, &drop);
    EXPECT_EQ(dlg.workingCopy().video_type, 3);

    // F6 and F5 switch between two skins. The colour checked here belongs to the F6 skin only,
    // while the F5 skin still has a style sheet of its own.
    QTest::keyClick(&dlg, Qt::Key_F6);
    EXPECT_TRUE(dlg.styleSheet().contains("#8a9096"));
    QTest::keyClick(&dlg, Qt::Key_F5);
    EXPECT_FALSE(dlg.styleSheet().contains("#8a9096"));
    EXPECT_TRUE(dlg.styleSheet().contains("bannerFrame"));
}

TEST_F(Dialog, ResourcesStayForASecondDialog)
{
    // The first dialog is destroyed at the end of the inner scope. The icons must still be found
    // afterwards, so its destruction may not take the shared resources away.
    auto set = paramSetOf(4, true);
    {
        MPEG2VideoEncoderDlg first(set.get(), kAllTabs, nullptr);
    }
    MPEG2VideoEncoderDlg second(set.get(), kAllTabs, nullptr);
    EXPECT_FALSE(second.form()->buttonOk->icon().isNull());
    // A QIcon can be made from a path that does not exist, so the test asks for a pixmap, which is
    // null if the resource cannot be read.
    EXPECT_FALSE(QIcon(":/res_mp2/icons/restore.png").pixmap(16, 16).isNull());
}

TEST_F(Dialog, ShowFunctionResults)
{
    // Without a parameter set the call returns 1 straight away, and no script is needed to end a
    // dialog.
    EXPECT_EQ(showPages(nullptr, KX_DLG_HOST_APPLICATION | kAllTabs, QCoreApplication::instance()), 1);
    auto show = reinterpret_cast<KxShowPagesFn>(getApiFunc(KX_API_SHOW_PAGES));
    ASSERT_NE(show, nullptr);
    ASSERT_NE(getApiFunc(KX_API_LOAD_PARAM_SET), nullptr);
    struct Case {
        const char* name;
        std::function<void(QDialog*)> end;
        int expected;
    };
    // Four ways to end the dialog but only two results: Cancel, Escape and closing the window all
    // count as closed.
    const Case cases[] = {
        {"ok", [](QDialog* d) { d->findChild<QPushButton*>("buttonOk")->click(); }, KX_SHOW_ACCEPTED},
        {"cancel", [](QDialog* d) { d->findChild<QPushButton*>("buttonCancel")->click(); }, KX_SHOW_CLOSED},
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, KX_SHOW_CLOSED},
        {"close", [](QDialog* d) { d->close(); }, KX_SHOW_CLOSED},
    };
    for (const Case& c : cases) {
        auto set = paramSetOf(4, true);
        KxPrompt::Script script;
        // The show call blocks until its dialog ends, so the script takes over the dialog prompt.
        // Capturing c by reference is fine because the script lives no longer than one turn of the
        // loop.
        script.setFallback([&c](const KxPrompt::Request& r) {
            KxPrompt::Answer a;
            if (r.kind != KxPrompt::Kind::Dialog || !r.dialog)
                return a;
            QDialog* d = r.dialog;
            // Queued before exec(), which does not return until the dialog ends. The timer fires
            // once the event loop of exec() runs, and it is dropped if d is destroyed first.
            QTimer::singleShot(0, d, [d, &c] { c.end(d); });
            a.result = d->exec();
            return a;
        });
        EXPECT_EQ(show(set.get(), KX_DLG_HOST_APPLICATION | kAllTabs, QCoreApplication::instance()), c.expected) << c.name;
    }
}

TEST_F(Dialog, ADroppedStreamImportsItsSettings)
{
    // A one-second clip whose size and frame rate both differ from the PAL defaults the dialog
    // starts with.
    const std::string clip = kxfix::make("drop.m2v", {"-f", "lavfi", "-i", "testsrc=size=704x480:rate=30000/1001:duration=1",
                                                      "-c:v", "mpeg2video"});
    ASSERT_FALSE(clip.empty());
    kxSetLibraryFolder(QString::fromUtf8(KX_TEST_BIN_DIR)); // the program folder with kx_mfimport
    // Imports the clip once without a dialog, so that a failing import stops the test here and is
    // not mistaken for a fault in the drop handling.
    auto probe = paramSetOf(4, true);
    ASSERT_EQ(loadParamSet(probe.get(), clip.c_str()), 0);
    auto set = paramSetOf(4, true);
    MPEG2VideoEncoderDlg dlg(set.get(), kAllTabs, nullptr);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(clip))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.form()->tabWidget, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg.form()->tabWidget, &drop);
    kxSetLibraryFolder(QString());
    EXPECT_EQ(dlg.workingCopy().def_horizontal_size, 704);
    // In MPEG video, frame rate code 4 stands for 30000/1001 frames per second, the rate of the
    // clip; PAL's 25 would be code 3.
    EXPECT_EQ(dlg.workingCopy().frame_rate_code, 4);
    // The import has to reach the page as well as the working copy: the box showed 720 for these
    // defaults before the drop.
    EXPECT_EQ(dlg.basicPage()->videoFormatPage()->form()->widthSpin->value(), 704);
}
