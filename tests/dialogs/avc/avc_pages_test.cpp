// The AVC pages on their own (a spy on stateChanged) and inside the dialog: couplings,
// visible rows, units, keep-aspect sizes, clamping, sliders and the threads box.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include "advancedsections.h"
#include "avc_dialog_fixture.h"
#include "avcpages.h"
#include "bitratepage.h"
#include "kxdlg/dlgapi.h"
#include "ui_bitratepage.h"
#include "ui_gopstructurepage.h"
#include "ui_miscpage.h"
#include "ui_motionestimationpage.h"
#include "ui_ratedistortionpage.h"
#include "ui_videoformatpage.h"
#include "videoformatpage.h"

using namespace avctest;

namespace {

using Fields = std::vector<std::pair<const char*, QVariant>>;

// Drives the encoder pages through their widgets and checks the states they send. The usual path
// is applyState() to fill a page, a change of one control, then a look at the spy on stateChanged
// for the number of signals and the fields in them. Applying a state is mostly silent, so a signal
// after it points to a user's change; the VBV value cut to a percentage is the exception tested
// here. The last test runs the advanced pages inside the dialog, where their states also reach the
// working block.
ConfigState stateOf(const Fields& fields)
{
    ConfigState s;
    for (const auto& f : fields)
        s.insert(QString::fromLatin1(f.first), f.second, true);
    return s;
}

// The state carried by the i-th signal. The index must be below spy.count(), which is why most
// callers assert the count first.
ConfigState emitted(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<ConfigState>();
}

// A state of the bitrate page's fields with the given mode, HRD and units.
ConfigState bitrateState(const char* mode, int hrd, int units, int target = 5000000, int max = 5000000)
{
    // The VBV values of 50 also fit the percentage range, so the state can be applied with Units 0
    // without being cut, and a cut would send a signal of its own.
    return stateOf({{"Bitrate Mode", QString::fromLatin1(mode)}, {"Target Bitrate", target}, {"Max Bitrate", max}, {"Bitrate Buffer", 1000000}, {"HRD", hrd}, {"Units", units}, {"VBV Initial", 50}, {"VBV Target", 50}, {"I Quantizer", 20}, {"Max Quantizer", 51}, {"Min Quantizer", 10}});
}

// A bitrate page without a dialog. The mode list is filled first, since applyState() selects the
// mode by its text. `page` must stay declared before `ui` and `spy`, which are initialised from
// it.
class BitratePageTest : public ::testing::Test {
protected:
    BitratePageTest() { page.fillModeList(); }
    BitratePage page;
    Ui::IBitratePage* ui = page.form();
    QSignalSpy spy{&page, &KxConfigPage::stateChanged};
};

} // namespace

TEST_F(BitratePageTest, TargetAndMaximumMoveTogether)
{
    page.applyState(bitrateState("Variable Bitrate", 1, 1));
    ASSERT_EQ(spy.count(), 0);
    // The maximum stood at 5000000, below the new target, so it is raised too. Both fields travel
    // in one signal, although two spin boxes changed.
    ui->targetRateSpin->setValue(6000000);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(emitted(spy, 0), stateOf({{"Target Bitrate", 6000000}, {"Max Bitrate", 6000000}}));
    EXPECT_EQ(ui->maxRateSpin->value(), 6000000);

    // A maximum above the target of 6000000 leaves the target alone, so only one field is sent.
    ui->maxRateSpin->setValue(7000000);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(emitted(spy, 1), stateOf({{"Max Bitrate", 7000000}}));

    // Now the maximum falls below the target and pulls it down to 4000000.
    ui->maxRateSpin->setValue(4000000);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(emitted(spy, 2), stateOf({{"Max Bitrate", 4000000}, {"Target Bitrate", 4000000}}));
    EXPECT_EQ(ui->targetRateSpin->value(), 4000000);
}

TEST_F(BitratePageTest, TheModeAndHrdChooseTheRows)
{
    // The flags name the groups of rows expected to show. HRD brings in the maximum and the
    // buffers for a variable bitrate, but only the buffers for a constant one. The last row has a
    // small "b" in "bitrate", matches no mode and keeps just the sizes.
    const struct {
        const char* mode;
        int hrd;
        bool target, max, buffers, quantizers, sizes;
    } cases[] = {
        {"Const. Quality - Constant Quantizer", 1, false, false, false, true, false},
        {"Const. Quality - Average Quantizer", 0, false, false, false, true, true},
        {"Variable Bitrate", 0, true, false, false, false, true},
        {"Variable Bitrate", 1, true, true, true, false, true},
        {"Constant Bitrate", 1, true, false, true, false, true},
        {"Constant bitrate", 1, false, false, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " HRD " + std::to_string(c.hrd));
        // One page serves all rows, so a group hidden by an earlier mode must also come back.
        page.applyState(bitrateState(c.mode, c.hrd, 1));
        // The page is never shown, so isVisible() would be false throughout; isHidden() tells what
        // the page itself has hidden.
        EXPECT_EQ(!ui->targetRateSpin->isHidden(), c.target);
        EXPECT_EQ(!ui->targetRateLabel->isHidden(), c.target);
        EXPECT_EQ(!ui->maxRateSpin->isHidden(), c.max);
        EXPECT_EQ(!ui->groupBoxBuffers->isHidden(), c.buffers);
        EXPECT_EQ(!ui->quantISpin->isHidden(), c.quantizers);
        EXPECT_EQ(!ui->minQuantLabel->isHidden(), c.quantizers);
        EXPECT_EQ(!ui->iSizeSpin->isHidden(), c.sizes);
        EXPECT_EQ(!ui->brSizeLabel->isHidden(), c.sizes);
        // These three do not depend on the mode; without the list and the box the user could not
        // leave a mode.
        EXPECT_FALSE(ui->bitrateModeList->isHidden());
        EXPECT_FALSE(ui->hrdCheck->isHidden());
        EXPECT_FALSE(ui->line_2->isHidden());
    }
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(BitratePageTest, UnitsSetLabelsMaximaAndSteps)
{
    ConfigState bits = bitrateState("Constant Bitrate", 1, 1);
    // Replaces the 50 from bitrateState() with a value that is valid in bits but far beyond a
    // percentage.
    bits.insert("VBV Initial", 90000, true);
    page.applyState(bits);
    EXPECT_EQ(ui->bitrateBufferLabel->text(), "Bitrate buffer (bits)");
    EXPECT_EQ(ui->bitrateBufferSpin->singleStep(), 8192);
    EXPECT_EQ(ui->vbvInitialSpin->singleStep(), 8192);
    EXPECT_EQ(ui->vbvInitialSpin->value(), 90000);
    EXPECT_TRUE(ui->units2Radio->isChecked());
    ASSERT_EQ(spy.count(), 0);

    ConfigState bytes = bits;
    bytes.insert("Units", 0, true);
    // Units 0 turns the VBV fields into percentages, so 90000 is cut to 100. The page's value then
    // differs from the one received, and the page reports it.
    page.applyState(bytes);
    EXPECT_EQ(ui->bitrateBufferLabel->text(), "Bitrate buffer (bytes)");
    EXPECT_EQ(ui->vbvInitialLabel->text(), "VBV buffer initial (%)");
    EXPECT_EQ(ui->vbvTargetLabel->text(), "VBV buffer target (%)");
    EXPECT_EQ(ui->bitrateBufferSpin->singleStep(), 1024);
    EXPECT_EQ(ui->vbvInitialSpin->singleStep(), 1);
    EXPECT_EQ(ui->vbvTargetSpin->singleStep(), 1);
    EXPECT_EQ(ui->vbvInitialSpin->value(), 100);
    ASSERT_EQ(spy.count(), 1) << "the cut value is sent";
    EXPECT_EQ(emitted(spy, 0), stateOf({{"VBV Initial", 100}}));

    ConfigState clock = bits;
    clock.insert("Units", 2, true);
    page.applyState(clock);
    EXPECT_EQ(ui->vbvInitialLabel->text(), "VBV buffer initial (90 kHz)");
    EXPECT_EQ(ui->vbvInitialSpin->singleStep(), 1);
    // Units 2 affects the VBV fields only; the bitrate buffer keeps the step it has in bits.
    EXPECT_EQ(ui->bitrateBufferSpin->singleStep(), 8192);

    // No button for 5: none checked, the rest stays.
    ConfigState odd = bits;
    // The label still reads "90 kHz" because an unknown unit leaves the previous one's texts in
    // place.
    odd.insert("Units", 5, true);
    page.applyState(odd);
    EXPECT_EQ(page.unitsGroup()->checkedId(), -1);
    EXPECT_EQ(ui->vbvInitialLabel->text(), "VBV buffer initial (90 kHz)");
}

TEST_F(BitratePageTest, TheOneSecondBufferFollowsTheTargetAndStaysLocked)
{
    page.applyState(bitrateState("Constant Bitrate", 1, 0, 8000000, 8000000));
    // One second at 8000000 bits per second is 8000000 / 8 = 1000000 bytes, as Units is 0. The
    // field is sent even though the buffer already held that number.
    ui->onesecCheck->setChecked(true);
    EXPECT_FALSE(ui->bitrateBufferSpin->isEnabled());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(emitted(spy, 0), stateOf({{"Bitrate Buffer", 1000000}}));

    // The state marks the buffer as enabled, yet the checked box must keep it locked, and nothing
    // is sent.
    page.applyState(bitrateState("Constant Bitrate", 1, 0, 8000000, 8000000));
    EXPECT_FALSE(ui->bitrateBufferSpin->isEnabled());

    // The same second counted in bits is 8000000, sent together with the new unit.
    ui->units2Radio->click();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(emitted(spy, 1), stateOf({{"Units", 1}, {"Bitrate Buffer", 8000000}}));

    page.applyState(bitrateState("Constant Bitrate", 1, 0, 8000000, 8000000));
    // The division drops the remainder: 7 bits per second make 7 / 8 = 0 bytes.
    ui->targetRateSpin->setValue(7);
    EXPECT_EQ(emitted(spy, spy.count() - 1), stateOf({{"Target Bitrate", 7}, {"Bitrate Buffer", 0}}));

    ui->onesecCheck->setChecked(false);
    EXPECT_TRUE(ui->bitrateBufferSpin->isEnabled());
    // Unchecking changes no field but still sends a signal, with an empty state.
    EXPECT_EQ(emitted(spy, spy.count() - 1), ConfigState());
}

// ------------------------------------------------------------------ video format

TEST(AvcVideoFormatPage, KeepingTheAspectSendsBothSizes)
{
    // `sent` lists the one state expected after the edit: the edited size and the one derived from
    // it.
    struct Case {
        const char* ratio;
        const char* edit; // "width" or "height"
        int value;
        Fields sent;
    };
    // Worked from the ratios: 1280 * 9 / 16 = 720, 600 * 4 / 3 = 800, and 480 * 16 / 9 = 853.3
    // becomes 853. "Custom" and "1:1" leave the other size as it was, but still send it. For a
    // height of 4096 the width would be 7281 and is held at 4096.
    const Case cases[] = {
        {"16:9", "width", 1280, {{"Horizontal Size", 1280}, {"Vertical Size", 720}}},
        {"4:3", "width", 640, {{"Horizontal Size", 640}, {"Vertical Size", 480}}},
        {"4:3", "height", 600, {{"Vertical Size", 600}, {"Horizontal Size", 800}}},
        {"16:9", "height", 480, {{"Vertical Size", 480}, {"Horizontal Size", 853}}},
        {"Custom", "width", 640, {{"Horizontal Size", 640}, {"Vertical Size", 576}}},
        {"1:1", "height", 400, {{"Vertical Size", 400}, {"Horizontal Size", 720}}},
        {"16:9", "height", 4096, {{"Vertical Size", 4096}, {"Horizontal Size", 4096}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ratio) + " " + c.edit);
        VideoFormatPage page;
        page.fillLists();
        // Applied before the spy exists, so only what follows is counted.
        page.applyState(stateOf({{"Horizontal Size", 720}, {"Vertical Size", 576}}));
        QSignalSpy spy(&page, &KxConfigPage::stateChanged);
        Ui::IVideoFormatPage* ui = page.form();
        ui->aspectRatioCheck->setChecked(true);
        ui->aspectRatioList->setCurrentText(QString::fromLatin1(c.ratio));
        // setCurrentText() ignores a text that is not in a list that cannot be edited; this stops
        // a misspelt ratio from testing the wrong row.
        ASSERT_EQ(ui->aspectRatioList->currentText(), c.ratio);
        EXPECT_EQ(spy.count(), 0) << "checking the box or choosing a ratio sends nothing";
        (std::strcmp(c.edit, "width") == 0 ? ui->widthSpin : ui->heightSpin)->setValue(c.value);
        // The page sets the other spin box itself, and that change must not send a second signal.
        ASSERT_EQ(spy.count(), 1);
        const ConfigState sent = emitted(spy, 0);
        EXPECT_EQ(sent, stateOf(c.sent));
        EXPECT_EQ(ui->widthSpin->value(), sent.fieldValue("Horizontal Size").toInt());
        EXPECT_EQ(ui->heightSpin->value(), sent.fieldValue("Vertical Size").toInt());
    }
}

TEST(AvcVideoFormatPage, ListsLocksAndTheExtraRate)
{
    VideoFormatPage page;
    page.fillLists();
    Ui::IVideoFormatPage* ui = page.form();
    EXPECT_EQ(ui->aspectRatioList->count(), 4);
    EXPECT_EQ(ui->framerateList->count(), 14);
    EXPECT_EQ(ui->chromaList->count(), 3);
    // There is room for one extra rate: "18" takes index 14 after the 14 listed ones, and "16" is
    // then ignored.
    page.addFrameRateItem("18");
    page.addFrameRateItem("16");
    EXPECT_EQ(ui->framerateList->count(), 15);
    EXPECT_EQ(ui->framerateList->itemText(14), "18");

    ConfigState locked;
    // Locking one size is enough to disable the aspect controls, since keeping the aspect would
    // change the locked size as well.
    locked.insert("Horizontal Size", 720, false);
    locked.insert("Vertical Size", 576, true);
    page.applyState(locked);
    EXPECT_FALSE(ui->aspectRatioCheck->isEnabled());
    EXPECT_FALSE(ui->aspectRatioList->isEnabled());
    // Inserting the same name again replaces the locked entry.
    locked.insert("Horizontal Size", 720, true);
    page.applyState(locked);
    EXPECT_TRUE(ui->aspectRatioList->isEnabled());
}

// ------------------------------------------------------------------ advanced sections

TEST(AvcAdvancedSections, StatesAreClampedWithoutSendingAnything)
{
    // Values beyond a spin box's range are cut on display, 5 to 3 and 128 to 99, but here the cut
    // is not sent back, unlike the VBV percentage.
    GOPStructurePage gop;
    MotionEstimationPage motion;
    motion.fillLists();
    QSignalSpy gopSpy(&gop, &KxConfigPage::stateChanged);
    QSignalSpy motionSpy(&motion, &KxConfigPage::stateChanged);
    gop.applyState(stateOf({{"B Between", 5}}));
    motion.applyState(stateOf({{"Motion Search", 128}}));
    EXPECT_EQ(gop.form()->bBetweenIPSpin->value(), 3);
    EXPECT_EQ(motion.form()->searchRangeSpin->value(), 99);
    EXPECT_EQ(gopSpy.count() + motionSpy.count(), 0);
    EXPECT_TRUE(gop.form()->fixedICheck->isHidden());

    ConfigState idr;
    // The lock disables the spin box only; its label stays enabled.
    idr.insert("IDR Marker", 2, false);
    gop.applyState(idr);
    EXPECT_FALSE(gop.form()->idrSpin->isEnabled());
    EXPECT_TRUE(gop.form()->label->isEnabled());
}

TEST(AvcAdvancedSections, TheCommittedNumberOfReferenceFramesIsSent)
{
    MotionEstimationPage motion;
    motion.fillLists();
    motion.applyState(stateOf({{"Num Reference", 4}}));
    QSignalSpy spy(&motion, &KxConfigPage::stateChanged);
    QSpinBox* refs = motion.form()->refFramesSpin;
    // Selects the old 4 so that the typed digits replace it instead of being added to it.
    refs->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(refs, "12");
    // Typing passes through 1 on the way to 12, so nothing may be sent until Return commits the
    // number.
    EXPECT_EQ(spy.count(), 0);
    QTest::keyClick(refs, Qt::Key_Return);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(emitted(spy, 0), stateOf({{"Num Reference", 12}}));
}

TEST_F(AvcDialogTest, AdvancedPagesInTheDialog)
{
    auto d = open(KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED);
    AdvancedPage* adv = d->avcAdvancedPage();
    RateDistortionPage* rd = adv->rateDistortionPage();
    // The spy sits on the enclosing advanced page, so it also proves that the sections' states are
    // passed on.
    QSignalSpy spy(adv, &KxConfigPage::stateChanged);
    QSlider* brightness = rd->form()->brightnessSlider;
    ASSERT_EQ(brightness->value(), 0);
    EXPECT_EQ(rd->form()->brightnessLabel->text(), "0 (not used)");
    // Each key press moves the slider by one and sends one signal, so `step` serves as count,
    // value and label text. Only 0 is labelled as not used.
    for (int step = 1; step <= 3; ++step) {
        QTest::keyClick(brightness, Qt::Key_Right);
        ASSERT_EQ(spy.count(), step);
        EXPECT_EQ(emitted(spy, step - 1), stateOf({{"Brightness", step}}));
        EXPECT_EQ(rd->form()->brightnessLabel->text(), QString::number(step));
    }
    // The brightness is stored in element 0 of the strength array.
    EXPECT_EQ(d->working().adaptive_quant_strength[0], 3);

    d->slotReceiveState(stateOf({{"Contrast", -20}, {"Threads", 0}}));
    EXPECT_EQ(rd->form()->contrastLabel->text(), "-20");
    // A thread count of 0 is shown as text instead of a number.
    EXPECT_EQ(adv->miscPage()->form()->threadsSpin->text(), "Auto");
    d->slotReceiveState(stateOf({{"Threads", 32}}));
    // The box can show no more than 16, but the block keeps the received 32: the cut number on
    // display must not overwrite it.
    EXPECT_EQ(adv->miscPage()->form()->threadsSpin->value(), 16);
    EXPECT_EQ(d->working().num_threads, 32);

    emit adv->miscPage()->form()->entropyList->textActivated(QStringLiteral("CABAC"));
    EXPECT_EQ(emitted(spy, spy.count() - 1), stateOf({{"Entropy", QStringLiteral("CABAC")}}));

    // A state without "Level" leaves the level combo without an item, enabled.
    ConfigState noLevel;
    noLevel.insert("Profile", QStringLiteral("High"), false);
    // Goes straight to the page, past the dialog, so a field can be missing from the state.
    adv->applyState(noLevel);
    EXPECT_EQ(adv->levelList()->currentIndex(), -1);
    EXPECT_TRUE(adv->levelList()->isEnabled());
    EXPECT_EQ(adv->profileList()->currentText(), "High");
    EXPECT_FALSE(adv->profileList()->isEnabled());

    // The profile table refills rather than adds.
    adv->setProfileLevelLists(d->profiles(), d->levels());
    // The second call must leave 4 profiles and 16 levels, not twice as many.
    adv->setProfileLevelLists(d->profiles(), d->levels());
    EXPECT_EQ(adv->profileList()->count(), 4);
    EXPECT_EQ(adv->levelList()->count(), 16);
}
