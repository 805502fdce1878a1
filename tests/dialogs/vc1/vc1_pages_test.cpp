// The VC-1 pages on their own (a spy on stateChanged): rows by mode, VBV ranges by unit,
// the rate coupling, the scene-change rule, value labels, the search range, the
// keep-aspect sizes and the pulldown that is shown but not chosen.

#include <gtest/gtest.h>

#include <climits>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>

#include "bitratepage.h"
#include "kx_dialog_test_helpers.h"
#include "ui_bitratepage.h"
#include "ui_gopstructurepage.h"
#include "ui_motionestimationpage.h"
#include "ui_picturecodingpage.h"
#include "ui_videoformatpage.h"
#include "vc1pages.h"
#include "vc1sections.h"
#include "videoformatpage.h"

using kxdlgtest::stateOf;

namespace {

// Takes the state carried by emission i. The index has to exist, so a test establishes the count
// first where a missing emission would otherwise be read.
ConfigState emitted(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<ConfigState>();
}

class Vc1BitratePageTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order before this body runs, so the spy already
    // listens while the list is filled; a count of 0 later covers the filling too.
    Vc1BitratePageTest() { page.fillModeList(); }
    BitratePage page;
    Ui::IBitratePage* ui = page.form();
    QSignalSpy spy{&page, &KxConfigPage::stateChanged};
};

} // namespace

TEST_F(Vc1BitratePageTest, RowsFollowTheMode)
{
    EXPECT_EQ(kxdlgtest::itemTexts(ui->brModeList),
              (std::vector<std::string>{"Constant Bitrate", "Variable Bitrate", "Constant Quantizer"}));
    // Mode names match by exact text: the lower-case "constant bitrate" hides both groups of rows,
    // just like a state with no mode at all.
    const struct {
        QVariant mode; // invalid: no "Bitrate Mode"
        bool rates;
        bool quantizers;
    } cases[] = {
        {"Constant Bitrate", true, false},
        {"Variable Bitrate", true, false},
        {"Constant Quantizer", false, true},
        {"constant bitrate", false, false},
        {QVariant(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.toString().toStdString());
        ConfigState s = stateOf({{"Units", 0}});
        if (c.mode.isValid())
            s.insert(QStringLiteral("Bitrate Mode"), c.mode, true);
        page.applyState(s);
        // The page is never shown, so isVisible would be false for every widget here; isHidden
        // tells which ones were hidden explicitly.
        for (QWidget* w : {static_cast<QWidget*>(ui->targetRateSpin), static_cast<QWidget*>(ui->maxRateLabel),
                           static_cast<QWidget*>(ui->bitrateBufferSpin), static_cast<QWidget*>(ui->vbvGroup)})
            EXPECT_EQ(w->isHidden(), !c.rates) << w->objectName().toStdString();
        for (QWidget* w : {static_cast<QWidget*>(ui->quantISpin), static_cast<QWidget*>(ui->quantBLabel),
                           static_cast<QWidget*>(ui->maxQuantSpin)})
            EXPECT_EQ(w->isHidden(), !c.quantizers) << w->objectName().toStdString();
        EXPECT_FALSE(ui->brModeList->isHidden());
    }
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(Vc1BitratePageTest, VbvRangesFollowTheUnit)
{
    // For the known units the step is the maximum divided by 100 in integers, so 50 bits give a
    // step of 0. For ticks the maximum is buffer / rate * 90000: 3000000 / 6000000 * 90000 =
    // 45000, while 2000000000 / 1000 * 90000 exceeds an int and is held at INT_MAX. An unknown
    // unit gets a step of 1. The order of the rows matters, because the case without a rate
    // expects the range left by the row before it.
    const struct {
        const char* name;
        ConfigState state;
        int maximum;
        int step;
        bool percentChecked;
    } cases[] = {
        {"per cent", stateOf({{"Units", 0}, {"Bitrate Buffer", 1000000}}), 100, 1, true},
        {"no units", stateOf({{"Bitrate Buffer", 1000000}}), 100, 1, true},
        {"bits", stateOf({{"Units", 1}, {"Bitrate Buffer", 1000000}}), 1000000, 10000, false},
        {"small buffer in bits", stateOf({{"Units", 1}, {"Bitrate Buffer", 50}}), 50, 0, false},
        {"ticks", stateOf({{"Units", 2}, {"Bitrate Buffer", 3000000}, {"Max Bitrate", 6000000}}), 45000, 450, false},
        // Without a maximum rate the duration has no value: the last range stays.
        {"ticks without a rate", stateOf({{"Units", 2}, {"Bitrate Buffer", 3000000}, {"Max Bitrate", 0}}), 45000, 450,
         false},
        {"ticks beyond an int", stateOf({{"Units", 2}, {"Bitrate Buffer", 2000000000}, {"Max Bitrate", 1000}}), INT_MAX,
         INT_MAX / 100, false},
        {"unknown unit", stateOf({{"Units", 7}, {"Bitrate Buffer", 5}}), INT_MAX, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.applyState(c.state);
        for (QSpinBox* spin : {ui->vbvBufferSpin, ui->vbvInitialSpin}) {
            EXPECT_EQ(spin->maximum(), c.maximum);
            EXPECT_EQ(spin->singleStep(), c.step);
        }
        EXPECT_EQ(ui->unitsPercentRadio->isChecked(), c.percentChecked);
    }
}

TEST_F(Vc1BitratePageTest, AValueCutByItsNewMaximumIsSent)
{
    // In bits the maximum is the buffer size of 1000, so both values fit and nothing is sent.
    page.applyState(stateOf({{"Units", 1}, {"Bitrate Buffer", 1000}, {"VBV Buffer", 250}, {"VBV Initial", 20}}));
    ASSERT_EQ(ui->vbvBufferSpin->value(), 250);
    EXPECT_EQ(spy.count(), 0);
    // In per cent the maximum drops to 100, which cuts 250 to 100. The spin box then differs from
    // the state it was given, so the page sends the new value; 20 still fits and stays out of the
    // emission.
    page.applyState(stateOf({{"Units", 0}, {"Bitrate Buffer", 1000}, {"VBV Buffer", 250}, {"VBV Initial", 20}}));
    EXPECT_EQ(ui->vbvBufferSpin->value(), 100);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(emitted(spy, 0), stateOf({{"VBV Buffer", 100}}));
}

TEST_F(Vc1BitratePageTest, TargetAndMaximumMoveTogether)
{
    page.applyState(stateOf({{"Bitrate Mode", "Variable Bitrate"}, {"Target Bitrate", 5000000}, {"Max Bitrate", 5000000}}));
    // The maximum may not fall below the target. Raising the target to 6000000 lifts the maximum
    // with it, and both travel in one emission, so no state with the pair in conflict is sent.
    ui->targetRateSpin->setValue(6000000);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(emitted(spy, 0), stateOf({{"Target Bitrate", 6000000}, {"Max Bitrate", 6000000}}));
    EXPECT_EQ(ui->maxRateSpin->value(), 6000000);
    ui->maxRateSpin->setValue(4000000);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(emitted(spy, 1), stateOf({{"Max Bitrate", 4000000}, {"Target Bitrate", 4000000}}));
    // The maximum now stands above the target of 4000000, so no correction is needed and the
    // target is left out.
    ui->maxRateSpin->setValue(7000000);
    EXPECT_EQ(emitted(spy, 2), stateOf({{"Max Bitrate", 7000000}}));
    ui->unitsTimeRadio->click();
    EXPECT_EQ(emitted(spy, 3), stateOf({{"Units", 2}}));
}

TEST(Vc1Sections, SceneChangeControlsFollowTheCheckBox)
{
    GOPStructurePage page;
    auto* ui = page.form();
    QSignalSpy spy{&page, &KxConfigPage::stateChanged};
    // "Text" is the form's own placeholder; the label takes the slider's value once a state is
    // applied.
    EXPECT_EQ(ui->sceneChangeLabel->text(), "Text");
    // The sensibility and the frame count lie outside their widgets' ranges and are clamped, 0 to
    // 1 and 400 to 300. Unlike a cut VBV value, these clamps are not sent, as the count of 0
    // further down shows.
    ConfigState off = stateOf({{"Scene Change Detect", false}, {"Scene Change Sensibility", 0}, {"Max I Frames", 400}});
    page.applyState(off);
    EXPECT_FALSE(ui->sceneChangeSlider->isEnabled());
    EXPECT_FALSE(ui->sensibilityLabel->isEnabled());
    EXPECT_FALSE(ui->sceneChangeLabel->isEnabled());
    EXPECT_EQ(ui->sceneChangeSlider->value(), 1);
    EXPECT_EQ(ui->sceneChangeLabel->text(), "1");
    EXPECT_EQ(ui->iFrameMaxSpin->value(), 300);
    ConfigState on;
    on.insert(QStringLiteral("Scene Change Detect"), true, true);
    // This entry is inserted as locked, yet the slider ends up enabled: here its state follows
    // Scene Change Detect.
    on.insert(QStringLiteral("Scene Change Sensibility"), 40, false);
    page.applyState(on);
    EXPECT_TRUE(ui->sceneChangeSlider->isEnabled());
    EXPECT_TRUE(ui->sceneChangeLabel->isEnabled());
    EXPECT_EQ(ui->sceneChangeLabel->text(), "40");
    EXPECT_EQ(spy.count(), 0);
    ui->sceneChangeSlider->setValue(41);
    ui->closedEntryCheck->setChecked(true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(emitted(spy, 0), stateOf({{"Scene Change Sensibility", 41}}));
    EXPECT_EQ(emitted(spy, 1), stateOf({{"Closed Entry", true}}));
}

TEST(Vc1Sections, MotionSearchAndPictureCodingLabels)
{
    MotionEstimationPage me;
    me.fillLists();
    auto* meUi = me.form();
    QSignalSpy meSpy{&me, &KxConfigPage::stateChanged};
    EXPECT_EQ(kxdlgtest::itemTexts(meUi->subPelModeList),
              (std::vector<std::string>{"Full-pixel", "Half-pixel", "Quarter-pixel"}));
    // 2000 is clamped to 1024 without being sent, and "full" selects nothing because list texts
    // are matched with their letter case.
    me.applyState(stateOf({{"Search Range", 2000}, {"ME Mode", "full"}}));
    EXPECT_EQ(meUi->motionRangeSpin->value(), 1024);
    EXPECT_EQ(meUi->meModeList->currentIndex(), -1);
    EXPECT_EQ(meSpy.count(), 0);
    me.applyState(stateOf({{"Search Range", 0}}));
    // One step from 0 lands on 8, so a single arrow click moves the range by 8.
    meUi->motionRangeSpin->stepUp();
    EXPECT_EQ(meUi->motionRangeSpin->value(), 8);
    ASSERT_EQ(meSpy.count(), 1);
    EXPECT_EQ(emitted(meSpy, 0), stateOf({{"Search Range", 8}}));

    PictureCodingPage pc;
    auto* pcUi = pc.form();
    EXPECT_EQ(pcUi->adaptiveBrightnessLabel->text(), "0 (not used)");
    // These two labels hold the form's placeholder until a state arrives, while the brightness
    // label already starts with its text for 0.
    EXPECT_EQ(pcUi->adaptiveContrastLabel->text(), "xxx");
    EXPECT_EQ(pcUi->adaptiveComplexityLabel->text(), "xxx");
    pc.applyState(stateOf({{"Adaptive Brightness", 100}, {"Adaptive Contrast", -35}, {"Adaptive Complexity", 250}}));
    EXPECT_EQ(pcUi->adaptiveBrightnessLabel->text(), "100");
    EXPECT_EQ(pcUi->adaptiveContrastLabel->text(), "-35");
    EXPECT_EQ(pcUi->adaptiveComplexityLabel->text(), "100");
    // Keys missing from a state count as 0 here: the contrast label falls back from -35 to the
    // text for 0.
    pc.applyState(stateOf({{"Adaptive Brightness", 5}}));
    EXPECT_EQ(pcUi->adaptiveContrastLabel->text(), "0 (not used)");
}

TEST(Vc1Sections, AdvancedPageOrder)
{
    AdvancedPage page;
    const QList<KxConfigPage*> sections = page.sections();
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0], page.pictureCodingPage());
    EXPECT_EQ(sections[1], page.gopStructurePage());
    EXPECT_EQ(sections[2], page.motionEstimationPage());
    // A state without profile and level still reaches every section.
    page.applyState(stateOf({{"B Frame Count", 3}, {"Adaptive Contrast", 7}, {"Search Range", 16}}));
    // With no profile in the state nothing is selected, and the level list stays usable instead of
    // being disabled.
    EXPECT_EQ(page.profileList()->currentIndex(), -1);
    EXPECT_TRUE(page.levelList()->isEnabled());
    EXPECT_EQ(page.gopStructurePage()->form()->bFrameCountSpin->value(), 3);
    EXPECT_EQ(page.pictureCodingPage()->form()->adaptiveContrastLabel->text(), "7");
    EXPECT_EQ(page.motionEstimationPage()->form()->motionRangeSpin->value(), 16);
}

TEST(Vc1VideoFormat, KeepAspectPulldownAndLists)
{
    VideoFormatPage page;
    page.fillLists();
    auto* ui = page.form();
    QSignalSpy spy{&page, &KxConfigPage::stateChanged};
    EXPECT_EQ(ui->aspectRatioList->currentText(), "Custom");
    EXPECT_EQ(ui->framerateList->count(), 14);
    EXPECT_EQ(ui->pixelARList->itemText(13), "Custom");
    EXPECT_FALSE(ui->aspectRatioList->isEnabled());

    ConfigState s = stateOf({{"Horizontal Size", 720}, {"Vertical Size", 576}, {"Pulldown", "3:2"}});
    page.applyState(s);
    EXPECT_FALSE(ui->pulldownList->isEnabled());
    EXPECT_EQ(ui->pulldownList->currentText(), "3:2");
    EXPECT_TRUE(ui->aspectRatioCheck->isEnabled());
    EXPECT_FALSE(ui->aspectRatioList->isEnabled());

    ui->aspectRatioCheck->setChecked(true);
    EXPECT_TRUE(ui->aspectRatioList->isEnabled());
    EXPECT_EQ(spy.count(), 0) << "toggling alone sends nothing";
    // With "Custom" chosen the new width leaves the height at 576, but both sizes are sent.
    ui->widthSpin->setValue(704);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(emitted(spy, 0), stateOf({{"Horizontal Size", 704}, {"Vertical Size", 576}}));

    // Choosing a ratio sends nothing by itself, since the next emission is the one from the width:
    // 1920 * 9 / 16 = 1080.
    ui->aspectRatioList->setCurrentIndex(3); // 16:9
    ui->widthSpin->setValue(1920);
    EXPECT_EQ(emitted(spy, 1), stateOf({{"Horizontal Size", 1920}, {"Vertical Size", 1080}}));
    EXPECT_EQ(ui->heightSpin->value(), 1080);
    // Editing the height derives the width instead: 480 * 16 / 9 = 853.3, sent as 853.
    ui->heightSpin->setValue(480);
    EXPECT_EQ(emitted(spy, 2), stateOf({{"Vertical Size", 480}, {"Horizontal Size", 853}}));
    ui->aspectRatioList->setCurrentIndex(2); // 4:3
    ui->heightSpin->setValue(576);
    EXPECT_EQ(emitted(spy, 3), stateOf({{"Vertical Size", 576}, {"Horizontal Size", 768}}));

    // Locked sizes disable the check box; the ratio combo still follows its check.
    ConfigState locked;
    // One locked size is enough to disable the check box: the vertical one is inserted as free
    // here.
    locked.insert(QStringLiteral("Horizontal Size"), 720, false);
    locked.insert(QStringLiteral("Vertical Size"), 576, true);
    page.applyState(locked);
    EXPECT_FALSE(ui->aspectRatioCheck->isEnabled());
    EXPECT_TRUE(ui->aspectRatioList->isEnabled());
    ui->aspectRatioCheck->setChecked(false);
    EXPECT_FALSE(ui->aspectRatioList->isEnabled());
}
