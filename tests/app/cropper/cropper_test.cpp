// The crop panel: its writes into the engine "cropper" filter (names, kinds, order), the
// boxes and aspect list it shows for what the filter answers, and its signals.

#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cropper/cropper.h"
#include "kx_filter_fixtures.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxtypes.h"
#include "ui_cropper.h"

namespace {

using Writes = KxCodec::ParamLog;
using kxfix::paramNames;

// Assertion reports of the panel, recorded while one exists.
std::vector<std::string>* gAsserts = nullptr;
// The hook is a plain function with no context argument, so it reaches the running test's list
// through gAsserts. It keeps the position and drops the second argument; with no list set, a
// report is dropped.
void recordAssert(const char* position, const char*)
{
    if (gAsserts)
        gAsserts->push_back(position);
}

// The panel is declared first, so it is built before the two lists and destroyed after them.
// TearDown must therefore take both lists away from the engine side, or a write or report during
// the panel's destruction would go into a dead vector. Reports made while the panel is being built
// come before SetUp and are not recorded.
class CropperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(panel.codec(), nullptr) << "the engine has no cropper";
        gAsserts = &asserts;
        kxSetAssertHook(recordAssert);
    }
    void TearDown() override
    {
        panel.codec()->setParamLog(nullptr);
        kxSetAssertHook(nullptr);
        gAsserts = nullptr;
    }
    // Records the panel's writes from now on.
    void record()
    {
        // Clearing here lets a test index the log from its latest record() call, so writes[0] is
        // the first write after that call and not after the start of the test.
        writes.clear();
        panel.codec()->setParamLog(&writes);
    }
    // Types a value into a box and leaves it, as the user does.
    void type(QSpinBox* box, int value)
    {
        // setValue alone does not emit editingFinished, which Qt sends on Enter or loss of focus,
        // so the helper emits it by hand. setValue also clamps to the box's range, so a test must
        // type values that fit the current input size.
        box->setValue(value);
        emit box->editingFinished();
    }
    // The filter's box has inclusive edges, while the panel shows a position and a size: a whole
    // 720 by 576 frame is (0, 0, 719, 575) here and (0, 0, 720, 576) in shown().
    KxRect box() { return panel.codec()->getParam("cropBox").asRect(); }
    QRect shown() { return QRect(f().left->value(), f().top->value(), f().width->value(), f().height->value()); }
    const Ui::CropperClass& f() { return panel.form(); }

    Cropper panel;
    Writes writes;
    std::vector<std::string> asserts;
};

} // namespace

TEST_F(CropperTest, ANewPanelIsOffWithItsEditsDisabled)
{
    EXPECT_EQ(panel.codec()->getParam("_on"), Any(0));
    EXPECT_FALSE(panel.isFilterOn());
    for (QWidget* w : std::initializer_list<QWidget*>{f().resetCrop, f().aspect, f().top, f().left, f().width,
                                                      f().height})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(f().label_2->isEnabled()) << "labels stay enabled";
    EXPECT_EQ(f().aspect->currentIndex(), 0) << "the filter's default mode 1 is Free";
    EXPECT_EQ(panel.displayName(), QStringLiteral("Cropping"));
    EXPECT_STREQ(panel.filterName(), "cropper");
    EXPECT_TRUE(panel.isBuiltin());
    // The aspect list and its item data.
    const char* const texts[] = {"Free", "Keep aspect", "4:3", "16:9", "16:9 to 4:3 crop", "16:9 to 4:3 pad"};
    ASSERT_EQ(f().aspect->count(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f().aspect->itemText(i), QString::fromLatin1(texts[i]));
        // The item data is the list index and not the engine's mode: "16:9" carries 3 but is
        // written as mode 2 with an aspect.
        EXPECT_EQ(f().aspect->itemData(i).toInt(), i);
    }
    for (QSpinBox* s : {f().top, f().left, f().width, f().height}) {
        EXPECT_EQ(s->singleStep(), 8);
        EXPECT_EQ(s->suffix(), QStringLiteral("px"));
    }
}

TEST_F(CropperTest, InputSizeRangesAndTheEditsInOrder)
{
    QSignalSpy on(&panel, &FilterWidget::filterOn), changed(&panel, &FilterWidget::filterChanged);
    record();
    panel.setInputSize(720, 576, 4.0 / 3.0);
    EXPECT_EQ(paramNames(writes), (std::vector<std::string>{"inputWidth", "inputHeight", "inputFrameAspect"}));
    EXPECT_EQ(writes[2].second, Any(4.0 / 3.0));
    // A position may go up to the frame size and a size one beyond it, hence 720 against 721 and
    // 576 against 577.
    EXPECT_EQ(f().left->maximum(), 720);
    EXPECT_EQ(f().width->maximum(), 721);
    EXPECT_EQ(f().top->maximum(), 576);
    EXPECT_EQ(f().height->maximum(), 577);
    EXPECT_EQ(f().top->minimum(), 0);
    EXPECT_EQ(shown(), QRect(0, 0, 720, 576));
    // Setting the input size is no edit by the user, so it may announce filterOn but must not
    // count as a change.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_GE(on.count(), 1);

    panel.setFilterOn(true);
    EXPECT_TRUE(f().aspect->isEnabled());
    EXPECT_TRUE(f().top->isEnabled());

    // "16:9": the mode, then the aspect as the exact double.
    record();
    changed.clear();
    f().aspect->setCurrentIndex(3);
    ASSERT_EQ(paramNames(writes), (std::vector<std::string>{"mode", "cropAspect"}));
    EXPECT_EQ(writes[0].second, Any(2));
    EXPECT_EQ(writes[1].second.type(), Any::Double);
    // An exact comparison: a rounded ratio such as 1.77778, or one that went through a float,
    // would fail here.
    EXPECT_EQ(writes[1].second.asDouble(), 1.7777777777777777);
    EXPECT_EQ(changed.count(), 1);

    // Top 10 on a box from line 0 to 575: the box is shortened first, then moved.
    f().aspect->setCurrentIndex(0);
    // These writes bypass the panel, so codecChanged must follow to make its boxes read the whole
    // frame again before the next edit.
    panel.codec()->setParam("reset", Any(1));
    panel.codecChanged();
    ASSERT_EQ(box(), KxRect(0, 0, 719, 575));
    record();
    changed.clear();
    type(f().top, 10);
    ASSERT_EQ(paramNames(writes), (std::vector<std::string>{"cropHeight", "moveCropBox"}));
    EXPECT_EQ(writes[0].second, Any(567));
    EXPECT_EQ(writes[1].second.type(), Any::Point);
    EXPECT_EQ(writes[1].second.asPoint().x, 0);
    EXPECT_EQ(writes[1].second.asPoint().y, 10);
    EXPECT_EQ(changed.count(), 1);
    const KxRect now = box();
    EXPECT_EQ(shown(), QRect(now.left, now.top, now.width(), now.height())) << "the boxes show the filter's box";
    EXPECT_EQ(now.top, 10);
    EXPECT_EQ(now.bottom, 575);

    // Reset: only "reset" 1; the whole frame; filterOn, no filterChanged.
    record();
    changed.clear();
    on.clear();
    // The button takes the click because the filter was switched on above; a disabled widget
    // ignores the mouse.
    QTest::mouseClick(f().resetCrop, Qt::LeftButton);
    ASSERT_EQ(paramNames(writes), (std::vector<std::string>{"reset"}));
    EXPECT_EQ(writes[0].second, Any(1));
    EXPECT_EQ(writes[0].second.type(), Any::Int32);
    EXPECT_EQ(shown(), QRect(0, 0, 720, 576));
    EXPECT_EQ(changed.count(), 0);
    ASSERT_GE(on.count(), 1);
    EXPECT_EQ(on.last().at(1).toBool(), true);
}

TEST_F(CropperTest, LeftAndSizeEditsGoThroughTheFilter)
{
    panel.setInputSize(720, 576, 4.0 / 3.0);
    panel.setFilterOn(true);
    // Left 40 on the whole frame: the width first shrinks to fit, then the box moves.
    record();
    type(f().left, 40);
    ASSERT_EQ(paramNames(writes), (std::vector<std::string>{"cropWidth", "moveCropBox"}));
    // 720 - 39 = 681, which the filter evens to 680, so the box ends at 40 + 680 - 1 = 719, the
    // last column.
    EXPECT_EQ(writes[0].second, Any(720 - (40 - 1)));
    EXPECT_EQ(box(), KxRect(40, 0, 719, 575));
    // Width and height are written as typed; the filter's even sizes come back.
    const struct {
        QSpinBox* edit;
        const char* param;
        int typed;
        QRect expected;
    } cases[] = {{f().width, "cropWidth", 501, QRect(40, 0, 500, 576)},
                 {f().height, "cropHeight", 301, QRect(40, 0, 500, 300)}};
    // The cases build on one another: the height case starts from the box the width case left,
    // which is why it still expects a width of 500.
    for (const auto& c : cases) {
        record();
        type(c.edit, c.typed);
        ASSERT_EQ(paramNames(writes), (std::vector<std::string>{c.param}));
        EXPECT_EQ(writes[0].second, Any(c.typed));
        EXPECT_EQ(shown(), c.expected) << c.param;
    }
}

TEST_F(CropperTest, TheAspectListFollowsTheFilter)
{
    panel.setInputSize(720, 576, 4.0 / 3.0);
    // Mode 2 stands for both fixed ratios, so the aspect picks index 2 or 3, and the match must
    // allow for rounded values such as 1.3333. An aspect of 0 means that none is written and the
    // mode alone decides.
    const struct {
        int mode;
        double aspect;
        int index;
    } cases[] = {{2, 1.77778, 3}, {2, 1.3333, 2}, {3, 0, 1}, {4, 0, 4}, {5, 0, 5}, {1, 0, 0}};
    for (const auto& c : cases) {
        panel.codec()->setParam("mode", Any(c.mode));
        if (c.aspect > 0)
            panel.codec()->setParam("cropAspect", Any(c.aspect));
        panel.codecChanged();
        EXPECT_EQ(f().aspect->currentIndex(), c.index) << c.mode << " " << c.aspect;
    }
    // A box moved on the filter directly shows after codecChanged.
    panel.codec()->setParam("cropWidth", Any(320));
    panel.codec()->setParam("cropHeight", Any(400));
    panel.codec()->setParam("moveCropBox", Any(KxPoint(100, 50)));
    // The panel does not watch the codec by itself: until codecChanged it still shows the old box.
    EXPECT_NE(shown().left(), 100);
    panel.codecChanged();
    const KxRect now = box();
    EXPECT_EQ(now.left, 100);
    EXPECT_EQ(now.top, 50);
    EXPECT_EQ(shown(), QRect(now.left, now.top, now.width(), now.height()));
    EXPECT_TRUE(asserts.empty());
}

TEST_F(CropperTest, AnIndexOutsideTheListIsReportedAndSendsNothing)
{
    panel.setInputSize(720, 576, 4.0 / 3.0);
    panel.setFilterOn(true);
    QSignalSpy changed(&panel, &FilterWidget::filterChanged);
    record();
    // Index -1 clears the selection, which Qt signals as an index change, so the panel's handler
    // runs with an index that has no mode.
    f().aspect->setCurrentIndex(-1);
    EXPECT_EQ(asserts, (std::vector<std::string>{"src\\cropper(272)"}));
    EXPECT_TRUE(paramNames(writes).empty());
}
