// The MPEG-4 pages on their own: what a state shows and enables, and what a user's
// change sends.

#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "advancedsections.h"
#include "bitratepage.h"
#include "mp4v_dialog_fixture.h"
#include "mp4vpages.h"
#include "ui_bitratepage.h"
#include "ui_gopstructurepage.h"
#include "ui_motionestimationpage.h"
#include "ui_picturecodingpage.h"
#include "ui_videoformatpage.h"
#include "videoformatpage.h"

using namespace mp4vtest;

namespace {

// The states a page emits while `act` runs.
template <class Page>
std::vector<ConfigState> emitted(Page& page, const std::function<void()>& act)
{
    std::vector<ConfigState> out;
    // A lambda connected without a context object is called directly inside the emit, so the list
    // is complete when act returns.
    auto c = QObject::connect(&page, &KxConfigPage::stateChanged, [&out](const ConfigState& s) { out.push_back(s); });
    act();
    // The lambda refers to the local list, so the connection has to end before the function does.
    QObject::disconnect(c);
    return out;
}

ConfigState disabledState(std::initializer_list<std::pair<const char*, QVariant>> fields)
{
    ConfigState s;
    for (const auto& f : fields)
        s.insert(QString::fromLatin1(f.first), f.second, false);
    return s;
}

} // namespace

TEST(Mp4vBitratePage, RowsFollowTheModeAndStayVisible)
{
    BitratePage page;
    // The mode combo is matched by its texts, so it needs its items before the first state is
    // applied.
    page.fillModeList();
    Ui::IBitratePage* ui = page.form();
    EXPECT_EQ(kxdlgtest::itemTexts(ui->brModeList),
              (std::vector<std::string>{"Constant Bitrate", "Variable Bitrate", "Constant Quality", "Constant Quantizer"}));
    // Constant bitrate opens the target and the VBV buffer, variable bitrate adds the maximum, and
    // constant quality and constant quantizer open just their own rows. A mode the page does not
    // know opens none of them.
    const struct {
        const char* mode;
        bool target, max, vbv, quality, quantizers;
    } cases[] = {
        {"Constant Bitrate", true, false, true, false, false},
        {"Variable Bitrate", true, true, true, false, false},
        {"Constant Quality", false, false, false, true, false},
        {"Constant Quantizer", false, false, false, false, true},
        {"Something else", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The maximum is sent in all five cases, four of which lock its spin box, to show that a
        // locked row still takes its value.
        page.applyState(stateOf({{"Bitrate Mode", c.mode}, {"Target Bitrate", 4000000}, {"Max Bitrate", 6000000}}));
        EXPECT_EQ(ui->targetRateSpin->isEnabled(), c.target);
        EXPECT_EQ(ui->targetRateLabel->isEnabled(), c.target);
        EXPECT_EQ(ui->maxRateSpin->isEnabled(), c.max);
        EXPECT_EQ(ui->maxRateSpin->value(), 6000000) << "set from the state even when disabled";
        EXPECT_EQ(ui->vbvBufferSpin->isEnabled(), c.vbv);
        EXPECT_EQ(ui->quantizerSpin->isEnabled(), c.quality);
        // The casts give the braced list one element type; spin boxes and a label would otherwise
        // not agree on one.
        for (QWidget* w : {static_cast<QWidget*>(ui->quantISpin), static_cast<QWidget*>(ui->quantPSpin),
                           static_cast<QWidget*>(ui->quantBSpin), static_cast<QWidget*>(ui->minQuantSpin),
                           static_cast<QWidget*>(ui->maxQuantSpin), static_cast<QWidget*>(ui->minQuantLabel)})
            EXPECT_EQ(w->isEnabled(), c.quantizers) << w->objectName().toStdString();
        // The page itself is not shown, so isVisible() would be false for all its widgets.
        // isHidden() tells whether a widget was hidden explicitly.
        for (QWidget* w : page.findChildren<QWidget*>())
            EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
        EXPECT_EQ(ui->brModeList->currentIndex() >= 0, std::strcmp(c.mode, "Something else") != 0);
    }
    // The mode rule comes last: a disabled target field stays enabled in VBR; the limit
    // check box follows its own flag only.
    ConfigState s = disabledState({{"Target Bitrate", 4000000}, {"Limit Bitrate", 1}});
    s.insert(QStringLiteral("Bitrate Mode"), QStringLiteral("Variable Bitrate"), true);
    page.applyState(s);
    EXPECT_TRUE(ui->targetRateSpin->isEnabled());
    EXPECT_FALSE(ui->limitBitrateCheck->isEnabled());
    EXPECT_TRUE(ui->limitBitrateCheck->isChecked());
    page.applyState(stateOf({{"Bitrate Mode", "Constant Quality"}, {"Limit Bitrate", false}}));
    EXPECT_TRUE(ui->limitBitrateCheck->isEnabled());
    EXPECT_EQ(ui->targetRateSpin->minimum(), 1000);
}

TEST(Mp4vBitratePage, RaisingTheTargetAboveTheMaximumSendsBoth)
{
    BitratePage page;
    page.fillModeList();
    Ui::IBitratePage* ui = page.form();
    // The two rates start out equal, so the first step up already passes the maximum.
    page.applyState(stateOf({{"Bitrate Mode", "Constant Bitrate"}, {"Target Bitrate", 5000000}, {"Max Bitrate", 5000000}}));
    // One state is expected although two spin boxes change: the box that is pulled along must not
    // send its own.
    auto states = emitted(page, [&] { ui->targetRateSpin->setValue(6000000); });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Target Bitrate", 6000000}, {"Max Bitrate", 6000000}}));
    EXPECT_EQ(ui->maxRateSpin->value(), 6000000);
    // The other way round, 3000000 is below the target of 6000000 and pulls it down. In this mode
    // the spin box is disabled, but setValue() works on it all the same.
    states = emitted(page, [&] { ui->maxRateSpin->setValue(3000000); });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Max Bitrate", 3000000}, {"Target Bitrate", 3000000}}));
    // 2000000 stays below the maximum of 3000000, so the maximum is not sent.
    states = emitted(page, [&] { ui->targetRateSpin->setValue(2000000); });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Target Bitrate", 2000000}}));
    states = emitted(page, [&] { ui->limitBitrateCheck->setChecked(true); });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Limit Bitrate", true}}));
}

TEST(Mp4vVideoFormatPage, EnablingFollowsTheIncomingState)
{
    VideoFormatPage page;
    page.fillLists();
    Ui::IVideoFormatPage* ui = page.form();
    EXPECT_EQ(ui->aspectRatioList->currentText(), "Custom");
    EXPECT_EQ(kxdlgtest::itemTexts(ui->pixelARList),
              (std::vector<std::string>{"Square", "4:3 PAL", "4:3 NTSC", "16:9 PAL", "16:9 NTSC", "Custom"}));
    EXPECT_EQ(ui->framerateList->count(), 14);
    struct Case {
        const char* name;
        ConfigState state;
        bool pixels, fieldOrder;
    };
    ConfigState customLocked = stateOf({{"Pixel Aspect Ratio", "Custom"}});
    // A second insert under the same name takes the place of the enabled entry, which leaves
    // Custom locked.
    customLocked.insert(QStringLiteral("Pixel Aspect Ratio"), QStringLiteral("Custom"), false);
    // Enabling is worked out from the state that arrives, not from what the page showed before:
    // the locked case follows one with an interlaced picture, has no picture structure itself, and
    // the field order is disabled. The pixel boxes need both the text Custom and an unlocked
    // entry.
    const Case cases[] = {
        {"square", stateOf({{"Pixel Aspect Ratio", "Square"}, {"Pixel X", 10}, {"Pixel Y", 11}}), false, false},
        {"custom", stateOf({{"Pixel Aspect Ratio", "Custom"}, {"Picture Structure", "Interlaced Frame"}}), true, true},
        {"custom locked", customLocked, false, false},
        {"progressive", stateOf({{"Picture Structure", "Progressive Frame"}, {"Field Order", "Top Field First"}}), false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.applyState(c.state);
        EXPECT_EQ(ui->pixelXSpin->isEnabled(), c.pixels);
        EXPECT_EQ(ui->pixelYSpin->isEnabled(), c.pixels);
        EXPECT_EQ(ui->pixelLabel2->isEnabled(), c.pixels);
        EXPECT_EQ(ui->fieldOrderList->isEnabled(), c.fieldOrder);
        EXPECT_EQ(ui->fieldOrderLabel->isEnabled(), c.fieldOrder);
        EXPECT_FALSE(ui->interlaceList->isEnabled()) << "always shown, never edited";
        EXPECT_FALSE(ui->interlaceLabel->isEnabled());
    }
    // 29.970 equals a listed rate as a number but not as a text, so nothing is selected. A stored
    // 3 ticks the switch as a 1 would.
    page.applyState(stateOf({{"Picture Structure", "Interlaced Frame"}, {"Deinterlace", 3}, {"Frame Rate", "29.970"}}));
    EXPECT_EQ(ui->interlaceList->currentText(), "Interlaced Frame");
    EXPECT_TRUE(ui->deinterlaceCheck->isChecked());
    EXPECT_EQ(ui->framerateList->currentIndex(), -1);
    // The box was ticked by the 3 above, so this is a real change; the answer is a plain false for
    // this one key.
    auto states = emitted(page, [&] { ui->deinterlaceCheck->setChecked(false); });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Deinterlace", false}}));
}

TEST(Mp4vVideoFormatPage, KeepAspectSendsBothSizes)
{
    VideoFormatPage page;
    page.fillLists();
    Ui::IVideoFormatPage* ui = page.form();
    page.applyState(stateOf({{"Horizontal Size", 720}, {"Vertical Size", 576}}));
    ui->aspectRatioCheck->setChecked(true);
    // A width gives a height of 9/16 or 3/4 of it, and a height gives the width the other way
    // round: 480 * 16 / 9 is 853.3 and becomes 853. Custom has no ratio, so 640 leaves the 400 as
    // it was, though both sizes are sent. 16 at 4:3 would give 12 but comes out as 16.
    const struct {
        const char* ratio;
        bool width;
        int value, other;
    } cases[] = {{"16:9", true, 1920, 1080}, {"16:9", false, 480, 853}, {"4:3", true, 800, 600}, {"4:3", false, 576, 768}, {"Custom", true, 640, 400}, {"4:3", true, 16, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ratio) + " " + std::to_string(c.value));
        // Both sizes go back to values that differ from the one about to be set, because
        // setValue() with the current value signals nothing.
        page.applyState(stateOf({{"Horizontal Size", 704}, {"Vertical Size", 400}}));
        ui->aspectRatioList->setCurrentText(QString::fromLatin1(c.ratio));
        QSpinBox* changed = c.width ? ui->widthSpin : ui->heightSpin;
        QSpinBox* other = c.width ? ui->heightSpin : ui->widthSpin;
        const auto states = emitted(page, [&] { changed->setValue(c.value); });
        ASSERT_EQ(states.size(), 1u);
        const char* mine = c.width ? "Horizontal Size" : "Vertical Size";
        const char* theirs = c.width ? "Vertical Size" : "Horizontal Size";
        EXPECT_EQ(states[0], stateOf({{mine, c.value}, {theirs, c.other}}));
        EXPECT_EQ(other->value(), c.other);
    }
    EXPECT_EQ(ui->widthSpin->maximum(), 1920);
    EXPECT_EQ(ui->heightSpin->maximum(), 4096);
}

TEST(Mp4vAdvancedSections, ListsRangesAndWhatTheySend)
{
    AdvancedPage page;
    MotionEstimationPage* me = page.motionEstimationPage();
    PictureCodingPage* pc = page.pictureCodingPage();
    GOPStructurePage* gop = page.gopStructurePage();
    EXPECT_EQ(kxdlgtest::itemTexts(pc->form()->quantizationTypeList), (std::vector<std::string>{"H.263", "MPEG"}));
    // The blanks pad the numbers to equal width and are part of the text that is sent and looked
    // up. Auto stands last although it is stored as 0.
    EXPECT_EQ(kxdlgtest::itemTexts(me->form()->motionRangeList),
              (std::vector<std::string>{"[  -32,   31]", "[  -64,   63]", "[ -128,  127]", "[ -256,  255]",
                                        "[ -512,  511]", "[-1024, 1023]", "[-2048, 2047]", "Auto"}));
    EXPECT_EQ(kxdlgtest::itemTexts(me->form()->predictorsList),
              (std::vector<std::string>{"Easy", "Standard", "Check additional"}));
    // The sections in the order shown.
    ASSERT_EQ(page.sections().size(), 3);
    EXPECT_EQ(page.sections()[0], gop);
    EXPECT_EQ(page.sections()[1], pc);
    EXPECT_EQ(page.sections()[2], me);
    EXPECT_GE(page.profileList()->minimumWidth(), 160);

    // Choosing the widest range sends its exact text; a text without the blanks finds nothing.
    QComboBox* range = me->form()->motionRangeList;
    auto states = emitted(page, [&] {
        range->setCurrentIndex(6);
        // textActivated comes from a user's choice and not from setCurrentIndex(), so the test
        // emits it. The one state expected shows that the index change by itself sends nothing.
        emit range->textActivated(range->currentText());
    });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Search Range", "[-2048, 2047]"}}));
    page.applyState(stateOf({{"Search Range", "[-2048,2047]"}}));
    EXPECT_EQ(range->currentIndex(), -1);
    // An unknown text clears the selection without locking the list, so a new range can still be
    // picked.
    EXPECT_TRUE(range->isEnabled());

    // Values beyond the spin boxes show at their ends and send nothing.
    states = emitted(page, [&] { page.applyState(stateOf({{"I Frame Count", 150}, {"B Frame Count", 5}})); });
    // A state sent here would carry the clamped 99 back and overwrite a stored 150.
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(gop->form()->iFrameCountSpin->value(), 99);
    EXPECT_EQ(gop->form()->bFrameCountSpin->value(), 3);
    states = emitted(page, [&] { gop->form()->adaptiveBCheck->setChecked(true); });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Adaptive B VOP", true}}));
    EXPECT_TRUE(gop->form()->bFrameCountSpin->isEnabled());
    states = emitted(page, [&] {
        pc->form()->quantizationTypeList->setCurrentIndex(1);
        emit pc->form()->quantizationTypeList->textActivated(QStringLiteral("MPEG"));
    });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stateOf({{"Quantization Type", "MPEG"}}));
}

TEST_F(Mp4vDialogTest, ThePagesAnswerThroughTheDialog)
{
    auto d = open(kTabs);
    // "Interlaced Frame" through a state enables the field order; the structure combo
    // stays disabled.
    d->slotReceiveState(stateOf({{"Picture Structure", "Interlaced Frame"}}));
    // A state received by the dialog is stored and shown in one go: the field order list is
    // enabled without the dialog being opened again.
    EXPECT_EQ(d->working().interlace_mode, 1);
    EXPECT_TRUE(combo(d.get(), "fieldOrderList")->isEnabled());
    EXPECT_FALSE(combo(d.get(), "interlaceList")->isEnabled());
    // Picking "Constant Quantizer" enables the five quantizer rows.
    QComboBox* mode = combo(d.get(), "brModeList");
    // Index 3 is Constant Quantizer as long as the mode list keeps its order; the emit then stands
    // for the user's choice.
    mode->setCurrentIndex(3);
    emit mode->textActivated(mode->currentText());
    EXPECT_EQ(d->working().rc_mode, MP4V_RATE_CONST_QUANTIZER);
    for (const char* name : {"quantISpin", "quantPSpin", "quantBSpin", "minQuantSpin", "maxQuantSpin"})
        EXPECT_TRUE(spin(d.get(), name)->isEnabled()) << name;
    EXPECT_FALSE(spin(d.get(), "targetRateSpin")->isEnabled());
    // "Custom" pixels with the pixel row unlocked.
    d->slotReceiveState(stateOf({{"Pixel Aspect Ratio", "Custom"}}));
    EXPECT_EQ(d->working().pixel_aspect_ratio, 15);
    EXPECT_TRUE(spin(d.get(), "pixelXSpin")->isEnabled());
    // A stored 150 shows as 99 and stays until the spin box is changed.
    set = presetSet(kPresetD1, 1);
    set->settings.max_key_interval = 150;
    d = open(kTabs);
    EXPECT_EQ(spin(d.get(), "iFrameCountSpin")->value(), 99);
    // The limit of 99 belongs to the spin box. Opening the dialog writes nothing back, so a larger
    // count survives being looked at.
    EXPECT_EQ(d->working().max_key_interval, 150);
}
