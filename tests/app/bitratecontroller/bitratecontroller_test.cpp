// The rate-control view of one encoder: what it shows for each mode and range, what it
// writes on each change, the settings kept between mode switches, and the encoders it
// cannot read.

#include <QComboBox>
#include <QLabel>
#include <QWidget>

#include "bitratecontroller.h"
#include "bitratecontroller_fixtures.h"
#include "discretespinbox.h"
#include "kx_assert_recorder.h"

namespace {

using ratetest::FakePipeTest;

// These three entries are what the quality tests count on: the middle one, value 20, is where a
// quality mode starts when nothing was chosen for it, and 10 and 30 are told apart from that
// default.
const Any kNamedQualities =
    AnyVector{AnyDict{{"val", 10}, {"name", "High"}}, AnyDict{{"val", 20}, {"name", "Medium"}},
              AnyDict{{"val", 30}, {"name", "Low"}}};

// The video controller's widgets on a page (the audio one has no spin boxes).
class Controller : public FakePipeTest {
protected:
    void SetUp() override
    {
        // The base set-up creates the pipe that addEncoder() works on, so it has to run first.
        FakePipeTest::SetUp();
        enc = addEncoder(KX_STREAM_VIDEO);
        ASSERT_NE(enc, nullptr);
        // The widgets are created without a parent. Putting them on the page gives them an owner,
        // and as children of a page that is not shown they are not hidden until something hides
        // them, which shown() relies on.
        for (QWidget* w : {static_cast<QWidget*>(modeCombo), static_cast<QWidget*>(valueLabel),
                           static_cast<QWidget*>(valueCombo), static_cast<QWidget*>(target),
                           static_cast<QWidget*>(maxLabel), static_cast<QWidget*>(maxSpin)})
            w->setParent(&page);
        video = std::make_unique<BitrateController>(modeCombo, valueLabel, valueCombo, target, maxLabel, maxSpin);
        // Counts change signals. Binding an encoder must not raise the count, so the tests expect
        // exactly the number of edits they make.
        QObject::connect(video.get(), &BitrateController::valueChanged, [this] { ++changes; });
    }
    // Picks the mode entry of that text, as the user does.
    void chooseMode(const QString& text)
    {
        const int i = modeCombo->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        modeCombo->setCurrentIndex(i);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // the signal is sent by hand.
        emit modeCombo->activated(i);
    }
    // Takes kilobits, while the encoder's setting is in bits: typing 7000 is expected to write
    // 7000000.
    void typeTarget(int kbps)
    {
        target->setValue(kbps);
        emit target->editingFinished();
    }
    void typeMax(int kbps)
    {
        maxSpin->setValue(kbps);
        emit maxSpin->editingFinished();
    }
    QStringList valueItems() const
    {
        QStringList l;
        for (int i = 0; i < valueCombo->count(); ++i)
            l << valueCombo->itemText(i);
        return l;
    }
    // The page is not shown, so isVisible() would be false for its children whatever the
    // controller did. isHidden() tells whether the widget itself was hidden.
    static bool shown(const QWidget* w) { return !w->isHidden(); }

    // Declared before the controller, so it is destroyed after it: the widgets, which the page
    // deletes as its children, are still there while the controller goes.
    QWidget page;
    QComboBox* modeCombo = new QComboBox;
    QLabel* valueLabel = new QLabel;
    QComboBox* valueCombo = new QComboBox;
    DiscreteSpinbox* target = new DiscreteSpinbox;
    QLabel* maxLabel = new QLabel;
    DiscreteSpinbox* maxSpin = new DiscreteSpinbox;
    std::unique_ptr<BitrateController> video;
    // Comes from the pipe, a member of the base class, which is destroyed after the controller
    // bound to this encoder.
    KxCodec* enc = nullptr;
    int changes = 0;
};

TEST(BitrateRanges, KindsAndModeLookUp)
{
    struct Case {
        Any range;
        int kind;
    };
    // A pair is kind 2 and a list of plain numbers kind 1. Other lists, the empty one included,
    // are kind 3, and a value that is no list is kind 0.
    const Case cases[] = {
        {Any::pair(0, 9000000), 2},
        {AnyVector{128000, 192000}, 1},
        {kNamedQualities, 3},
        {AnyVector{}, 3},
        {AnyVector{Any("x")}, 3},
        {Any(AnyDict()), 0},
        {Any(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rangeKind(c.range), c.kind) << c.range.toString();

    // Type 4 sits at position 1, so a look-up by position instead of by the "type" field would
    // fail here.
    const AnyVector modes{AnyDict{{"type", 0}, {"range", AnyVector{1}}}, AnyDict{{"type", 4}, {"range", kNamedQualities}}};
    EXPECT_EQ(rangeForMode(modes, 4), kNamedQualities);
    kxfix::AssertRecorder asserts;
    // A type that is not in the list gives an empty dictionary, which is kind 0 in the table
    // above, and raises one assertion.
    EXPECT_EQ(rangeForMode(modes, 1), Any(AnyDict()));
    EXPECT_EQ(asserts.seen(), std::vector<std::string>{"src\\bitratecontroller(286)"});
}

TEST_F(Controller, ConstantRateListShowsKilobitsWithDecimalsWhereNeeded)
{
    // The KxBitrate arguments are the mode, the quality value, a field left 0 in these tests, the
    // maximum and the target. The current target 112500 is the second rate offered, so entry 1
    // must be selected.
    describe(enc, {mode(0, AnyVector{96000, 112500})}, KxBitrate(0, 0, 0, 0, 112500));
    video->setCodec(enc);
    EXPECT_EQ(valueItems(), (QStringList{"96kbps", "112.50kbps"}));
    EXPECT_EQ(valueCombo->currentIndex(), 1);
    EXPECT_EQ(valueLabel->text(), "Rate:");
    EXPECT_TRUE(shown(valueCombo));
    EXPECT_TRUE(valueCombo->isEnabled());
    EXPECT_FALSE(shown(target));
    EXPECT_FALSE(shown(maxSpin));
    EXPECT_FALSE(shown(maxLabel));
    EXPECT_FALSE(modeCombo->isEnabled()) << "one mode only";
    EXPECT_EQ(modeCombo->itemData(0, Qt::ToolTipRole).toString(), "Constant bitrate");

    valueCombo->setCurrentIndex(0);
    emit valueCombo->activated(0);
    EXPECT_EQ(bitrate(enc), KxBitrate(0, 0, 0, 0, 96000));
    EXPECT_EQ(changes, 1);
}

// With both ends of the range equal there is no other rate to choose: the spin box shows 1000000
// as 1000 but is disabled and has step 0.
TEST_F(Controller, SinglePointPairGivesADisabledSpinBox)
{
    describe(enc, {mode(0, Any::pair(1000000, 1000000))}, KxBitrate(0, 0, 0, 0, 1000000));
    video->setCodec(enc);
    EXPECT_TRUE(shown(target));
    EXPECT_FALSE(target->isEnabled());
    EXPECT_EQ(target->value(), 1000);
    EXPECT_EQ(target->singleStep(), 0);
    EXPECT_FALSE(shown(valueCombo));
    EXPECT_FALSE(shown(maxSpin));
}

TEST_F(Controller, ModeTextsTipsAndQualityEntries)
{
    describe(enc,
             {mode(0, Any::pair(0, 9000000)), mode(1, kNamedQualities), mode(2, kNamedQualities),
              mode(3, kNamedQualities), mode(4, kNamedQualities)},
             KxBitrate(4, 20, 0, 0, 0));
    video->setCodec(enc);
    QStringList modes, tips;
    for (int i = 0; i < modeCombo->count(); ++i) {
        modes << modeCombo->itemText(i);
        tips << modeCombo->itemData(i, Qt::ToolTipRole).toString();
    }
    EXPECT_EQ(modes, (QStringList{"Constant", "Variable", "Constant quantizer", "Strict CQT", "Constant quality"}));
    EXPECT_EQ(tips, (QStringList{"Constant bitrate", "Variable bitrate", "Constant quantization",
                                 "Strict constant quantization", "Constant quality"}));
    EXPECT_EQ(modeCombo->currentText(), "Constant quality");
    EXPECT_EQ(valueLabel->text(), "Quality:");
    EXPECT_EQ(valueItems(), (QStringList{"High", "Medium", "Low"}));
    EXPECT_EQ(valueCombo->currentText(), "Medium");
    EXPECT_FALSE(shown(target));

    valueCombo->setCurrentIndex(2);
    emit valueCombo->activated(2);
    // The third entry, "Low", carries the value 30. It is the entry's value that is written, not
    // its index 2.
    EXPECT_EQ(bitrate(enc), KxBitrate(4, 30, 0, 0, 0));

    // A quality mode never chosen before starts at the middle entry; the shared quality
    // setting comes back with its own mode.
    chooseMode("Variable");
    // The label depends on the mode and on the kind of range: Variable with named entries says
    // "Mode:", with a pair it says "Target:".
    EXPECT_EQ(valueLabel->text(), "Mode:");
    EXPECT_EQ(bitrate(enc), KxBitrate(1, 20, 0, 0, 0));
    chooseMode("Strict CQT");
    // Mode 3 takes the 30 chosen in mode 4, not the 20 that Variable has just written: the two
    // constant-quality modes share one setting and Variable has its own.
    EXPECT_EQ(bitrate(enc), KxBitrate(3, 30, 0, 0, 0));
}

TEST_F(Controller, SwitchingModesRestoresTheSettingLeftUntilTheNextBinding)
{
    describe(enc, {mode(0, Any::pair(0, 9000000)), mode(1, Any::pair(0, 9000000))}, KxBitrate(1, 0, 0, 6000000, 4000000));
    video->setCodec(enc);
    EXPECT_EQ(valueLabel->text(), "Target:");
    EXPECT_EQ(maxLabel->text(), "Max:");
    EXPECT_EQ(target->value(), 4000);
    EXPECT_EQ(maxSpin->value(), 6000);
    EXPECT_TRUE(shown(maxSpin));
    EXPECT_TRUE(modeCombo->isEnabled());

    chooseMode("Constant");
    EXPECT_EQ(bitrate(enc), KxBitrate(0, 0, 0, 0, 4000000)) << "the variable target";
    EXPECT_FALSE(shown(maxSpin));
    chooseMode("Variable");
    // The maximum is the 6000000 kept from before. Deriving it anew from the target would give
    // 4000000 * 5 / 4 = 5000000, the value expected after the rebinding below.
    EXPECT_EQ(bitrate(enc), KxBitrate(1, 0, 0, 6000000, 4000000));
    EXPECT_EQ(changes, 2);

    // A new binding forgets it: back from Constant, the maximum now comes from the
    // constant target.
    chooseMode("Constant");
    // At this point the encoder holds a constant rate with maximum 0, so nothing of the old
    // 6000000 can be read back from it.
    video->setCodec(enc);
    chooseMode("Variable");
    EXPECT_EQ(bitrate(enc), KxBitrate(1, 0, 0, 5000000, 4000000));
}

// The first switch to Variable with a pair range: a third of the range's sum and five
// quarters of it, or the constant target and five quarters of it, capped at the range.
TEST_F(Controller, FirstSwitchToVariableDerivesTargetAndMaximum)
{
    struct Case {
        KxBitrate from;
        int rangeMax;
        KxBitrate expected;
    };
    // In 0..9000000 the target is 9000000 / 3 = 3000000 and the maximum 3000000 * 5 / 4 = 3750000.
    // From a constant 8000000 the maximum would be 10000000 and is capped at 9000000. In the third
    // case 666666666 * 5 is already more than a signed 32-bit integer holds.
    const Case cases[] = {
        {KxBitrate(4, 10, 0, 0, 0), 9000000, KxBitrate(1, 0, 0, 3750000, 3000000)},
        {KxBitrate(0, 0, 0, 0, 8000000), 9000000, KxBitrate(1, 0, 0, 9000000, 8000000)},
        // Beyond 32 bits on the way: 2e9 / 3 and its five quarters.
        {KxBitrate(4, 10, 0, 0, 0), 2000000000, KxBitrate(1, 0, 0, 833333332, 666666666)},
        {KxBitrate(0, 0, 0, 0, 2000000000), 2147483647, KxBitrate(1, 0, 0, 2147483647, 2000000000)},
    };
    for (const Case& c : cases) {
        describe(enc,
                 {mode(0, Any::pair(0, c.rangeMax)), mode(1, Any::pair(0, c.rangeMax)), mode(4, kNamedQualities)},
                 c.from);
        // Binding again also drops the Variable setting kept from the previous case, which would
        // otherwise be restored instead of derived.
        video->setCodec(enc);
        chooseMode("Variable");
        EXPECT_EQ(bitrate(enc), c.expected) << c.from.desc() << " in 0.." << c.rangeMax;
        EXPECT_GE(maxSpin->value(), 0);
    }
}

// The target may not exceed the maximum, and the field just typed wins: 7000 lifts the maximum
// from 6000, then a maximum of 3000 pulls the target down. Each edit counts as one change although
// both fields move.
TEST_F(Controller, TargetAndMaximumPushEachOther)
{
    describe(enc, {mode(1, Any::pair(0, 9000000))}, KxBitrate(1, 0, 0, 6000000, 4000000));
    video->setCodec(enc);
    typeTarget(7000);
    EXPECT_EQ(maxSpin->value(), 7000);
    EXPECT_EQ(bitrate(enc), KxBitrate(1, 0, 0, 7000000, 7000000));
    typeMax(3000);
    EXPECT_EQ(target->value(), 3000);
    EXPECT_EQ(bitrate(enc), KxBitrate(1, 0, 0, 3000000, 3000000));
    EXPECT_EQ(changes, 2);
}

// A variable rate without maximum (value 255) hides it, and editing the target keeps it so.
TEST_F(Controller, VariableRateWithoutMaximumKeepsItsMark)
{
    describe(enc, {mode(1, Any::pair(0, 9000000))}, KxBitrate(1, 255, 0, 0, 4000000));
    video->setCodec(enc);
    EXPECT_FALSE(shown(maxSpin));
    EXPECT_FALSE(shown(maxLabel));
    typeTarget(5000);
    // The 255 must survive the write. With 0 in its place the setting would read as one with a
    // maximum of 0.
    EXPECT_EQ(bitrate(enc), KxBitrate(1, 255, 0, 0, 5000000));
    video->updateView();
    EXPECT_FALSE(shown(maxSpin));
}

TEST_F(Controller, DisabledSettingHidesTheValueControls)
{
    // Mode -1 is the disabled setting, although the encoder still offers a constant mode.
    describe(enc, {mode(0, Any::pair(0, 9000000))}, KxBitrate(-1, 0, 0, 0, 0));
    video->setCodec(enc);
    for (QWidget* w : {static_cast<QWidget*>(valueLabel), static_cast<QWidget*>(target),
                       static_cast<QWidget*>(maxLabel), static_cast<QWidget*>(maxSpin)}) {
        EXPECT_FALSE(shown(w));
        // The label may stay enabled as long as it is hidden; the input fields must be both hidden
        // and disabled.
        EXPECT_FALSE(w->isEnabled() && w != valueLabel);
    }
    EXPECT_FALSE(valueCombo->isEnabled());
    EXPECT_FALSE(modeCombo->isEnabled());

    // Bound to a readable setting again, everything comes back.
    describe(enc, {mode(1, Any::pair(0, 9000000))}, KxBitrate(1, 0, 0, 6000000, 4000000));
    video->setCodec(enc);
    for (QWidget* w : {static_cast<QWidget*>(valueLabel), static_cast<QWidget*>(target),
                       static_cast<QWidget*>(maxLabel), static_cast<QWidget*>(maxSpin)}) {
        EXPECT_TRUE(shown(w));
        EXPECT_TRUE(w->isEnabled());
    }
}

// Encoders the controller cannot read leave it inert: nothing is written until the next
// binding.
TEST_F(Controller, UnreadableDescriptionsLeaveTheControllerInert)
{
    const KxBitrate before(0, 0, 0, 0, 64000);
    struct Case {
        const char* what;
        Any modes;
    };
    // One unknown type, 7, makes the whole list unreadable, even though the entry of type 0 beside
    // it is well formed.
    const Case cases[] = {
        {"no mode list", Any()},
        {"an unknown mode", AnyVector{AnyDict{{"type", 0}, {"range", Any::pair(0, 9000000)}},
                                      AnyDict{{"type", 7}, {"range", Any::pair(0, 9000000)}}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(enc->setParam("bitrateRange", c.modes), 0);
        ASSERT_EQ(enc->setParam("bitrate", Any(before)), 0);
        video->setCodec(enc);
        // Without a mode list the box may be empty, and then there is no entry to activate.
        if (modeCombo->count() > 0) {
            modeCombo->setCurrentIndex(0);
            emit modeCombo->activated(0);
        }
        // If the controller were still bound, this would write 100000 over the 64000 set above.
        typeTarget(100);
        EXPECT_EQ(bitrate(enc), before) << c.what;
    }
    // Binding no encoder is allowed and leaves the controller just as inert: the activation that
    // follows must not signal a change.
    video->setCodec(nullptr);
    emit modeCombo->activated(0);
    EXPECT_EQ(changes, 0);
}

// The audio controller has no spin boxes: a pair range shows no value control, and a
// mode change still writes a whole setting.
TEST_F(Controller, AudioControllerShowsNoValueControlForAPairRange)
{
    KxCodec* audio = addEncoder(KX_STREAM_AUDIO);
    ASSERT_NE(audio, nullptr);
    // Declared before the controller, so that they outlive it.
    QComboBox aMode, aValue;
    QLabel aLabel;
    BitrateController controller(&aMode, &aLabel, &aValue, nullptr, nullptr, nullptr);
    EXPECT_TRUE(aValue.isHidden());
    describe(audio, {mode(0, Any::pair(32000, 320000)), mode(1, kNamedQualities)}, KxBitrate(0, 0, 0, 0, 128000));
    controller.setCodec(audio);
    EXPECT_TRUE(aValue.isHidden());
    aMode.setCurrentIndex(1);
    emit aMode.activated(1);
    EXPECT_FALSE(aValue.isHidden());
    // Named entries bring the value box back, and the mode starts at the middle entry, 20, with no
    // rate left in the setting.
    EXPECT_EQ(bitrate(audio), KxBitrate(1, 20, 0, 0, 0));
    aMode.setCurrentIndex(0);
    emit aMode.activated(0);
    EXPECT_TRUE(aValue.isHidden());
    // The 128000 comes back with the constant mode although no widget ever showed it, so it is
    // kept by the controller and not read from a control.
    EXPECT_EQ(bitrate(audio), KxBitrate(0, 0, 0, 0, 128000));
}

} // namespace
