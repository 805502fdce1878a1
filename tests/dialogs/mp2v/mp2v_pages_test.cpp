// The section pages of the MPEG-1/2 dialog, each built alone: lists, what a user change
// emits, and how an applied state sets the controls.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "bitratepage.h"
#include "gopstructurepage.h"
#include "kx_dialog_test_helpers.h"
#include "miscsections.h"
#include "motionestimationpage.h"
#include "mp2v_page_helpers.h"
#include "mp2vlabels.h"
#include "picturecodingpage.h"
#include "ui_bitratepage.h"
#include "ui_gopstructurepage.h"
#include "ui_inputformatpage.h"
#include "ui_motionestimationpage.h"
#include "ui_picturecodingpage.h"
#include "ui_streamstructurepage.h"
#include "ui_videoformatpage.h"
#include "videoformatpage.h"

using mp2vtest::Emitted;
using mp2vtest::stateOf;

namespace {

// The label arrays carry no length; a null pointer ends them, so a list without one would be read
// past its end.
std::vector<std::string> listOf(const char* const* list)
{
    std::vector<std::string> out;
    for (const char* const* e = list; *e; ++e)
        out.emplace_back(*e);
    return out;
}

// A second fill must replace the entries. If fillLists only appended, each combo box would hold
// its list twice.
template <class Page>
void fillTwice(Page& page)
{
    page.fillLists();
    page.fillLists();
}

} // namespace

// Ties the three views of a list together: the label array, the items in the combo box, and the
// texts that travel in states.
TEST(Mp2vLabels, EveryComboHoldsExactlyItsListAfterFillingTwice)
{
    VideoFormatPage video;
    BitratePage bitrate;
    GOPStructurePage gop;
    MotionEstimationPage motion;
    PictureCodingPage picture;
    InputFormatPage input;
    fillTwice(video);
    fillTwice(bitrate);
    fillTwice(gop);
    fillTwice(motion);
    fillTwice(picture);
    fillTwice(input);

    // Both field-order boxes share one label list, so a change to that list reaches the video
    // format page and the input format page.
    const std::pair<QComboBox*, const char* const*> combos[] = {
        {video.form()->aspectRatioList, aspectRatioLabels},
        {video.form()->fpsList, frameRateLabels},
        {video.form()->telecineList, telecineLabels},
        {video.form()->picStructList, picStructLabels},
        {video.form()->fieldOrderList, fieldOrderLabels},
        {input.form()->incomingFieldOrderList, fieldOrderLabels},
        {gop.form()->leadingBList, leadingBLabels}, // the form's own items are gone
        {gop.form()->autoGOPList, autoGOPLabels},
        {bitrate.form()->brModeList, brModeLabels},
        {picture.form()->chromaFormatList, chromaFormatLabels},
        {picture.form()->dcPrecList, dcPrecisionLabels},
        {picture.form()->predDCTList, predictionDCTLabels},
        {picture.form()->qScaleList, quantScaleLabels},
        {picture.form()->vlcFormatList, vlcFormatLabels},
        {picture.form()->scanOrderList, scanOrderLabels},
        {motion.form()->searchModeList, searchModeLabels},
        {motion.form()->subPelModeList, subPelModeLabels},
    };
    for (const auto& [combo, list] : combos) {
        EXPECT_EQ(kxdlgtest::itemTexts(combo), listOf(list)) << combo->objectName().toStdString();
        // Without a translation the label texts that travel in states are the same.
        EXPECT_EQ(mp2vLabels(list).size(), combo->count());
        // Label and item agree index by index, so a position in the list can serve as a combo box
        // index.
        for (int i = 0; i < combo->count(); ++i)
            EXPECT_EQ(mp2vLabel(list, i), combo->itemText(i));
    }
    // The list has four entries, 0 to 3; an index past the end gives an empty string instead of
    // reading on.
    EXPECT_EQ(mp2vLabel(brModeLabels, 4), QString());
    EXPECT_EQ(mp2vLabelIndex(searchModeLabels, "15"), 15);
}

// Each rate-control mode of the block travels as the text of its own entry, and back.
TEST(Mp2vLabels, RateModesTravelAsTheirEntries)
{
    // mode is the code kept in the settings block, not a position in the combo box, so the two
    // conversions are checked by text.
    const struct {
        int mode;
        const char* text;
    } cases[] = {
        {MP2V_RATE_VARIABLE, "Variable Bitrate"},
        {MP2V_RATE_CONSTANT, "Constant Bitrate"},
        {MP2V_RATE_CONST_QUANTIZER, "Constant Quantizer"},
        {MP2V_RATE_CONST_QUANTIZER_STRICT, "Constant Quantizer (strict)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mp2vBrModeLabel(c.mode), QString::fromLatin1(c.text)) << c.mode;
        EXPECT_EQ(mp2vBrModeOf(QString::fromLatin1(c.text)), c.mode) << c.text;
    }
    // A code of no mode has no text; a text of no entry (in another case, or none) no mode.
    EXPECT_EQ(mp2vBrModeLabel(4), QString());
    // -1 is also what mp2vBrModeOf returns for an unknown text, so an unknown mode turns into an
    // empty label and not into some entry.
    EXPECT_EQ(mp2vBrModeLabel(-1), QString());
    EXPECT_EQ(mp2vBrModeOf(QStringLiteral("constant bitrate")), -1);
    EXPECT_EQ(mp2vBrModeOf(QString()), -1);
}

// Applies one field at a time and checks that a text selects an item only when it matches in full.
TEST(Mp2vLabels, StateTextsSelectOnlyTheirExactItem)
{
    BitratePage bitrate;
    VideoFormatPage video;
    MotionEstimationPage motion;
    bitrate.fillLists();
    video.fillLists();
    motion.fillLists();
    struct Case {
        KxConfigPage* page;
        QComboBox* combo;
        const char* field;
        const char* value;
        int index;
    };
    // Order matters here. "constant bitrate" follows a row that selected entry 3, and "16" follows
    // one that selected entry 7, so -1 proves that an unknown text clears the old choice. "29.97"
    // and "29.97 (DF)" would be confused by a match on the beginning alone.
    const Case cases[] = {
        {&bitrate, bitrate.form()->brModeList, "Bitrate Mode", "Constant Quantizer (strict)", 3},
        {&bitrate, bitrate.form()->brModeList, "Bitrate Mode", "constant bitrate", -1},
        {&video, video.form()->fpsList, "Frame Rate", "29.97", 3},
        {&video, video.form()->fpsList, "Frame Rate", "29.97 (DF)", 4},
        {&video, video.form()->telecineList, "Telecine", "Off", 0},
        {&motion, motion.form()->searchModeList, "Search Mode", "7", 7},
        {&motion, motion.form()->searchModeList, "Search Mode", "16", -1},
    };
    for (const Case& c : cases) {
        Emitted emitted(c.page);
        c.page->applyState(stateOf({{c.field, QString::fromUtf8(c.value)}}));
        EXPECT_EQ(c.combo->currentIndex(), c.index) << c.value;
        // Unlike the matrix check boxes, these pages stay silent when a state is applied.
        EXPECT_EQ(emitted.count(), 0) << c.value;
    }
}

// Each test starts in variable mode with a target of 8000 below a maximum of 9999, which leaves
// room to push either one past the other.
class BitrateRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.fillLists();
        page.applyState(stateOf({{"Bitrate Mode", "Variable Bitrate"},
                                 {"Target Bitrate", 8000.0}, // the dialog sends kbit/s as doubles
                                 {"Max Bitrate", 9999.0},
                                 {"Buffer Size", 112},
                                 {"IQuant", 2},
                                 {"PQuant", 3},
                                 {"BQuant", 4}}));
    }
    BitratePage page;
    Ui::IBitratePage* f() { return page.form(); }
};

// The page keeps the target at or below the maximum: the value the user sets wins and the other
// one follows.
TEST_F(BitrateRows, TargetAndMaximumHoldEachOther)
{
    ASSERT_EQ(f()->targetRateSpin->value(), 8000);
    ASSERT_EQ(f()->maxRateSpin->value(), 9999);
    {
        Emitted emitted(&page);
        // Watches the partner's own signal. It has to move silently, or its handler would send a
        // second state for the same change.
        QSignalSpy maxSpin(f()->maxRateSpin, &QSpinBox::valueChanged);
        // 12000 is above the maximum of 9999, so the maximum rises with it and both fields go out
        // in one state.
        f()->targetRateSpin->setValue(12000);
        EXPECT_EQ(emitted.only(), stateOf({{"Target Bitrate", 12000}, {"Max Bitrate", 12000}}));
        EXPECT_EQ(f()->maxRateSpin->value(), 12000);
        EXPECT_EQ(maxSpin.count(), 0);
    }
    {
        // Set before Emitted exists, so this step isn't recorded. The maximum is still 12000, so
        // lowering it to 5000 must pull the target down from 6000.
        f()->targetRateSpin->setValue(6000);
        Emitted emitted(&page);
        f()->maxRateSpin->setValue(5000);
        EXPECT_EQ(emitted.only(), stateOf({{"Max Bitrate", 5000}, {"Target Bitrate", 5000}}));
        EXPECT_EQ(f()->targetRateSpin->value(), 5000);
    }
    {
        f()->maxRateSpin->setValue(7000);
        Emitted emitted(&page);
        // Equal values are allowed: a target of 7000 meets a maximum of 7000, nothing has to
        // follow, and one field is sent.
        f()->targetRateSpin->setValue(7000);
        EXPECT_EQ(emitted.only(), stateOf({{"Target Bitrate", 7000}}));
    }
}

TEST_F(BitrateRows, ModeShowsItsRows)
{
    struct Case {
        const char* mode;
        bool target, max, buffer, quant;
    };
    // The last two rows name no mode at all. They hide every row checked here instead of leaving
    // those of the mode before.
    const Case cases[] = {
        {"Variable Bitrate", true, true, true, false},
        {"Constant Bitrate", true, false, true, false},
        {"Constant Quantizer", false, false, false, true},
        {"Constant Quantizer (strict)", false, false, false, true},
        {"", false, false, false, false},
        {"constant bitrate", false, false, false, false},
    };
    for (const Case& c : cases) {
        Emitted emitted(&page);
        page.applyState(stateOf({{"Bitrate Mode", QString::fromUtf8(c.mode)}, {"Target Bitrate", 4000}}));
        EXPECT_EQ(emitted.count(), 0);
        // The page is never shown, so isVisible() would be false throughout. isHidden() tells
        // whether the row itself was hidden.
        EXPECT_EQ(!f()->targetRateSpin->isHidden(), c.target) << c.mode;
        EXPECT_EQ(!f()->targetRateLabel->isHidden(), c.target) << c.mode;
        EXPECT_EQ(!f()->maxRateSpin->isHidden(), c.max) << c.mode;
        EXPECT_EQ(!f()->bufferSizeSpin->isHidden(), c.buffer) << c.mode;
        // The casts give spin boxes and labels one common type, which the braced list needs.
        for (QWidget* w : {static_cast<QWidget*>(f()->iQuantSpin), static_cast<QWidget*>(f()->pQuantLabel),
                           static_cast<QWidget*>(f()->bQuantSpin)})
            EXPECT_EQ(!w->isHidden(), c.quant) << c.mode;
    }
    // A user's mode choice shows its rows at once and emits the label text.
    Emitted emitted(&page);
    // The last row left no current item, so the pick can pass entry 0 on its way to entry 1. That
    // is why the last state is checked and not the only one.
    kxdlgtest::pickItem(f()->brModeList, 1);
    EXPECT_EQ(emitted.last(), stateOf({{"Bitrate Mode", "Variable Bitrate"}}));
    EXPECT_FALSE(f()->maxRateSpin->isHidden());
}

TEST_F(BitrateRows, OutOfRangeValuesAreClampedSilently)
{
    Emitted emitted(&page);
    // Constant mode hides the maximum's row, but the enabled flag in its field is still applied to
    // the spin box.
    page.applyState(stateOf({{"Bitrate Mode", "Constant Bitrate"}, {"Buffer Size", 0}, {"Target Bitrate", 50}, {"Max Bitrate", 5000, false}}));
    EXPECT_EQ(f()->bufferSizeSpin->text(), "Auto");
    // 50 is below the spin box's minimum, so it shows 100. The clamped value is not sent back.
    EXPECT_EQ(f()->targetRateSpin->value(), 100);
    EXPECT_FALSE(f()->maxRateSpin->isEnabled());
    EXPECT_TRUE(f()->targetRateSpin->isEnabled());
    EXPECT_EQ(emitted.count(), 0);
}

class VideoFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        page.fillLists();
        push("16:9", 720, 576);
        // Keep aspect ratio is on by default in these tests; those about single fields switch it
        // off first.
        f()->aspectRatioCheck->setChecked(true);
    }
    // The two flags set the enabled state of the size fields, on which the keep-aspect check box
    // depends.
    void push(const char* aspect, int width, int height, bool widthOn = true, bool heightOn = true)
    {
        page.applyState(stateOf({{"Horizontal Size", width, widthOn}, {"Vertical Size", height, heightOn}, {"Aspect Ratio", QString::fromUtf8(aspect)}, {"Frame Rate", "25.00"}}));
    }
    VideoFormatPage page;
    Ui::IVideoFormatPage* f() { return page.form(); }
};

// One size change must send both sizes in a single state, with the second worked out from the
// aspect ratio.
TEST_F(VideoFormat, KeepAspectRatioSendsBothSizes)
{
    struct Case {
        const char* aspect;
        int width, height; // pushed first
        bool changeWidth;
        int value; // the user's new size
        const char* coupled;
        // The two differ when the result is below the spin box's minimum: 16 wide at 16:9 gives a
        // height of 9, which is sent as 9 while the box shows 16.
        int sent;  // what the coupled field carries
        int shown; // what its spin box shows
    };
    // Results are cut, not rounded: 721 * 9 / 16 is 405.56 and sends 405, and 480 * 16 / 9 is
    // 853.33 and sends 853. The user's value always differs from the pushed one, because setValue
    // with the present value would signal nothing. The 1:1 row shows that only some labels scale
    // the other size: its height stays at 100.
    const Case cases[] = {
        {"16:9", 720, 576, true, 720 + 1, "Vertical Size", 405, 405},
        {"16:9", 704, 576, true, 720, "Vertical Size", 405, 405},
        {"16:9", 720, 576, true, 1920, "Vertical Size", 1080, 1080},
        {"4:3", 720, 576, true, 640, "Vertical Size", 480, 480},
        {"4:3", 720, 480, false, 576, "Horizontal Size", 768, 768},
        {"16:9", 720, 576, false, 480, "Horizontal Size", 853, 853},
        {"Custom", 22, 21, true, 23, "Vertical Size", 20, 20},
        {"1:1", 200, 100, true, 300, "Vertical Size", 100, 100},
        {"16:9", 720, 576, true, 16, "Vertical Size", 9, 16},
    };
    for (const Case& c : cases) {
        push(c.aspect, c.width, c.height);
        Emitted emitted(&page);
        QSpinBox* changed = c.changeWidth ? f()->widthSpin : f()->heightSpin;
        QSpinBox* other = c.changeWidth ? f()->heightSpin : f()->widthSpin;
        // The coupled box must change without its own signal; otherwise it would couple back and
        // send again.
        QSignalSpy otherSpy(other, &QSpinBox::valueChanged);
        changed->setValue(c.value);
        const ConfigState expected = stateOf({{c.changeWidth ? "Horizontal Size" : "Vertical Size", c.value},
                                              {c.coupled, c.sent}});
        EXPECT_EQ(emitted.only(), expected) << c.aspect << " " << c.value;
        EXPECT_EQ(other->value(), c.shown) << c.aspect << " " << c.value;
        EXPECT_EQ(otherSpy.count(), 0);
    }
}

// With the box off, each size goes out alone in its own state and the other is left as it is.
TEST_F(VideoFormat, WithoutKeepAspectRatioOneFieldOnly)
{
    f()->aspectRatioCheck->setChecked(false);
    Emitted emitted(&page);
    f()->widthSpin->setValue(704);
    f()->heightSpin->setValue(480);
    ASSERT_EQ(emitted.count(), 2);
    EXPECT_EQ(emitted.at(0), stateOf({{"Horizontal Size", 704}}));
    EXPECT_EQ(emitted.at(1), stateOf({{"Vertical Size", 480}}));
}

TEST_F(VideoFormat, KeepAspectRatioFollowsTheSizesEnabledState)
{
    // One disabled size is enough to disable the check box, since keeping the ratio needs both
    // sizes to be free.
    push("16:9", 720, 576, true, false);
    EXPECT_FALSE(f()->aspectRatioCheck->isEnabled());
    EXPECT_FALSE(f()->heightSpin->isEnabled());
    push("16:9", 720, 576, false, true);
    EXPECT_FALSE(f()->aspectRatioCheck->isEnabled());
    push("16:9", 720, 576);
    EXPECT_TRUE(f()->aspectRatioCheck->isEnabled());
    // The tick survives being disabled twice, so the user's choice returns as soon as both sizes
    // are enabled again.
    EXPECT_TRUE(f()->aspectRatioCheck->isChecked());
    // A state without the sizes: minimum, enabled.
    page.applyState(ConfigState());
    EXPECT_EQ(f()->widthSpin->value(), 16);
    EXPECT_EQ(f()->aspectRatioList->currentIndex(), -1);
    EXPECT_TRUE(f()->aspectRatioCheck->isEnabled());
}

TEST_F(VideoFormat, TypedDigitsWaitForEnter)
{
    // Switched off so that the state expected below holds the width alone.
    f()->aspectRatioCheck->setChecked(false);
    Emitted emitted(&page);
    f()->widthSpin->setFocus();
    f()->widthSpin->selectAll();
    QTest::keyClicks(f()->widthSpin, "640");
    // With keyboard tracking on, a QSpinBox would report values while the digits are still being
    // typed.
    EXPECT_EQ(emitted.count(), 0);
    QTest::keyClick(f()->widthSpin, Qt::Key_Enter);
    EXPECT_EQ(emitted.only(), stateOf({{"Horizontal Size", 640}}));
}

TEST(GopStructurePage, FieldsAreIndependentAndClamped)
{
    GOPStructurePage page;
    page.fillLists();
    auto* f = page.form();
    page.applyState(stateOf({{"Min. I-Frame Distance", 1}, {"Max. I-Frame Distance", 12}, {"Leading Bs", "Not at start"}}));
    EXPECT_EQ(f->leadingBList->currentIndex(), 2);
    // The state has no Auto GOP Placement field, so its list ends up without a current item.
    EXPECT_EQ(f->autoGOPList->currentIndex(), -1);

    Emitted emitted(&page);
    // 20 is above the maximum distance of 12, and the page accepts it. Unlike the two bit rates,
    // these fields don't pull each other along.
    f->minIDistanceSpin->setValue(20);
    EXPECT_EQ(emitted.only(), stateOf({{"Min. I-Frame Distance", 20}}));
    EXPECT_EQ(f->maxIDistanceSpin->value(), 12);

    emitted.clear();
    page.applyState(stateOf({{"Max. I-Frame Distance", 200}, {"Closed GOP", 120}}));
    // Values beyond the range are cut to the top of it, 200 to 128 and 120 to 99, without an
    // answer to the sender.
    EXPECT_EQ(f->maxIDistanceSpin->value(), 128);
    EXPECT_EQ(f->closedGOPSpin->value(), 99);
    EXPECT_EQ(emitted.count(), 0);

    // The list has no current item here, so the pick may report entry 0 as well; only the last
    // state counts.
    kxdlgtest::pickItem(f->autoGOPList, 3);
    EXPECT_EQ(emitted.last(), stateOf({{"Auto GOP Placement", "SCD Regular"}}));
}

TEST(MotionEstimation, SpinBoxesSendTheCommittedNumberAndAutoAdjustIsTheUsers)
{
    MotionEstimationPage page;
    page.fillLists();
    auto* f = page.form();
    page.applyState(stateOf({{"Search Range", 0}, {"Noise Sensitivity", 0}}));
    // For noise sensitivity 0 is shown as a word, so the text is checked and not the number.
    EXPECT_EQ(f->noiseSpin->text(), "Auto");

    Emitted emitted(&page);
    f->searchRangeSpin->setFocus();
    f->searchRangeSpin->selectAll();
    QTest::keyClicks(f->searchRangeSpin, "12");
    EXPECT_EQ(emitted.count(), 0);
    QTest::keyClick(f->searchRangeSpin, Qt::Key_Return);
    ASSERT_EQ(emitted.count(), 1);
    EXPECT_EQ(emitted.at(0), stateOf({{"Search Range", 12}}));

    emitted.clear();
    f->autoModeCheck->setChecked(true);
    // Three things at once: 200 is clamped to 127, the false for ME Auto Adjust is ignored because
    // that box belongs to the user, and a disabled Sub Pixel Mode still selects its entry.
    page.applyState(stateOf({{"Search Range", 200}, {"ME Auto Adjust", false}, {"Sub Pixel Mode", "half", false}}));
    EXPECT_EQ(f->searchRangeSpin->value(), 127);
    EXPECT_TRUE(f->autoModeCheck->isChecked());
    EXPECT_TRUE(f->autoModeCheck->isEnabled());
    EXPECT_FALSE(f->subPelModeList->isEnabled());
    EXPECT_EQ(f->subPelModeList->currentIndex(), 1);
    ASSERT_EQ(emitted.count(), 1); // the user's click only
    EXPECT_EQ(emitted.at(0), stateOf({{"ME Auto Adjust", true}}));

    f->autoModeCheck->click();
    EXPECT_EQ(emitted.at(emitted.count() - 1), stateOf({{"ME Auto Adjust", false}}));
}

TEST(PictureCoding, ExactTextsAndDisabledFieldsStillSelect)
{
    PictureCodingPage page;
    page.fillLists();
    auto* f = page.form();
    Emitted emitted(&page);
    // "frame-based" with a hyphen and "Alternate" are not exact labels, so both lists end up
    // without a current item. The disabled Chroma Format still selects its entry, so a locked
    // control shows the right value.
    page.applyState(stateOf({{"DC Precision", "10 bit"}, {"Prediction/DCT", "frame-based"}, {"Chroma Format", "4:2:2", false}, {"Scanning Order", "Alternate"}}));
    EXPECT_EQ(f->dcPrecList->currentIndex(), 2);
    EXPECT_EQ(f->predDCTList->currentIndex(), -1);
    EXPECT_EQ(f->scanOrderList->currentIndex(), -1);
    EXPECT_EQ(f->chromaFormatList->currentIndex(), 1);
    EXPECT_FALSE(f->chromaFormatList->isEnabled());
    // Quantiser scale is missing from the state, and a missing field leaves its control enabled.
    EXPECT_TRUE(f->qScaleList->isEnabled());
    EXPECT_EQ(emitted.count(), 0);

    kxdlgtest::pickItem(f->vlcFormatList, 1);
    EXPECT_EQ(emitted.last(), stateOf({{"VLC Format", "B.15"}}));
}

TEST(MiscSections, StatesCarryFieldNamesNotVisibleTexts)
{
    InputFormatPage input;
    input.fillLists();
    StreamStructurePage stream;
    // Arrives disabled, so the check after the loop can tell whether ticking the check box
    // switched the list on.
    input.applyState(stateOf({{"Incoming Field Order", "Top Field First", false}}));
    ASSERT_FALSE(input.form()->incomingFieldOrderList->isEnabled());

    struct Case {
        KxConfigPage* page;
        QCheckBox* box;
        const char* visible;
        const char* field;
    };
    // The visible text may differ from the field name by as little as a space or a capital: "Write
    // Picture  Display Extension" has two spaces where its field has one. Using the visible text
    // as the key would break the match with the dialog.
    const Case cases[] = {
        {&input, input.form()->incomingFieldOrderCheck, "Specify Incoming Field Order", "Use Incoming Field Order"},
        {&input, input.form()->inverseColorRangeCheck, "Invert Incoming Color Range", "Inverse Color Range"},
        {&stream, stream.form()->writeSMPTE328MCheck, "Write SMPTE 328M Timecode", "Write SMPTE 328M Timecode"},
        {&stream, stream.form()->writePDECheck, "Write Picture  Display Extension", "Write Picture Display Extension"},
        {&stream, stream.form()->writeSDECheck, "Write Sequence Display Extension", "Write Sequence Display Extension"},
        {&stream, stream.form()->writeSeqHdrCheck, "Write Sequence Header every GOP", "Write Sequence Header Every GOP"},
        {&stream, stream.form()->writeSECCheck, "Write Sequence End Code", "Write Sequence End Code"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.box->text(), QString::fromUtf8(c.visible));
        Emitted emitted(c.page);
        c.box->click();
        EXPECT_EQ(emitted.only(), stateOf({{c.field, true}})) << c.field;
    }
    // The page itself never enables the field-order list.
    EXPECT_FALSE(input.form()->incomingFieldOrderList->isEnabled());

    Emitted emitted(&stream);
    // The loop left this box ticked, so the false really changes it, and still nothing is emitted.
    stream.applyState(stateOf({{"Write Sequence End Code", false}}));
    EXPECT_FALSE(stream.form()->writeSECCheck->isChecked());
    EXPECT_EQ(emitted.count(), 0);
}
