// The combo boxes of the output page: unavailable items, bits per sample and frame aspect
// bound to an encoder, the custom aspect edit, and the frame-rate list.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "aspectratecombo.h"
#include "bitspersamplecombo.h"
#include "frameratecombo.h"
#include "kx_app_fixtures.h"
#include "kx_assert_recorder.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "qcomboboxex.h"

#include "kx_qt_print.h"

namespace {

// An encoder answering from a dictionary of parameter values; writes land there too.
class FakeEncoder : public KxCodec {
public:
    // In the initializer the name inside move is the parameter, while the one outside is the
    // member of the same name.
    explicit FakeEncoder(AnyDict values) : values(std::move(values)) {}
    AnyDict values;
    std::vector<std::string> writes;

protected:
    // A key missing from the dictionary returns false and leaves value untouched, so a case makes
    // a parameter absent simply by leaving it out.
    bool onGetParam(const char* name, Any& value) override
    {
        const Any* v = values.find(name);
        if (!v)
            return false;
        value = *v;
        return true;
    }
    // A write changes the same dictionary that reads use, so a later get returns the new value.
    // The name is also logged in order, which lets a test prove that nothing was written at all.
    bool onSetParam(const char* name, const Any& value, int& rc) override
    {
        values.set(name, value);
        writes.push_back(name);
        rc = 0;
        return true;
    }
};


QStringList texts(const QComboBox& c)
{
    QStringList l;
    for (int i = 0; i < c.count(); ++i)
        l << c.itemText(i);
    return l;
}

// ---------------------------------------------------------------- QComboBoxEx

TEST(QComboBoxEx, AnItemMarkedUnavailableCanNeitherBeSelectedNorChosen)
{
    // Qt::UserRole is 256, so the role number is 256 + 10 = 266, the same sum used for the item
    // data below.
    EXPECT_EQ(kxItemDisabledRole, 266);
    QComboBoxEx c;
    EXPECT_EQ(c.windowTitle(), QStringLiteral("QComboBoxEx"));
    ASSERT_NE(qobject_cast<ExItemModel*>(c.model()), nullptr);
    c.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Item 1 carries the role with true and item 2 carries it with false. Only the value true may
    // disable an item, so merely having the role set must not be enough.
    c.setItemData(1, true, Qt::UserRole + 10);
    c.setItemData(2, false, Qt::UserRole + 10);
    const QModelIndex b = c.model()->index(1, 0);
    EXPECT_FALSE(c.model()->flags(b) & Qt::ItemIsEnabled);
    EXPECT_FALSE(c.model()->flags(b) & Qt::ItemIsSelectable);
    EXPECT_TRUE(c.model()->flags(c.model()->index(2, 0)) & Qt::ItemIsEnabled);
    EXPECT_TRUE(c.model()->flags(c.model()->index(0, 0)) & Qt::ItemIsSelectable);
    // Stepping with the keyboard passes over it.
    c.setCurrentIndex(0);
    // Down from 0 has to land on 2 and Up from 2 has to land on 0. Stopping at 1 in either
    // direction would select the disabled item.
    QTest::keyClick(&c, Qt::Key_Down);
    EXPECT_EQ(c.currentIndex(), 2);
    QTest::keyClick(&c, Qt::Key_Up);
    EXPECT_EQ(c.currentIndex(), 0);
}

// ---------------------------------------------------------------- BitsPerSampleCombo

TEST(BitsPerSampleCombo, FillsFromTheEncoder)
{
    struct Case {
        const char* what;
        AnyDict params;
        QStringList items;
        QString current;
        bool enabled;
    };
    // Without a range the box shows the single entry 16 and is disabled, although the encoder says
    // 24. In the last two cases the depth is a double or absent, and the box settles on 16, the
    // second entry in both lists, so the fallback is not simply the first item.
    const Case cases[] = {
        {"no range", AnyDict{{"bitsPerSample", 24}}, {QStringLiteral("16")}, QStringLiteral("16"), false},
        {"range", AnyDict{{"bitsPerSampleRange", AnyVector{16, 20, 24}}, {"bitsPerSample", 24}}, {QStringLiteral("16"), QStringLiteral("20"), QStringLiteral("24")}, QStringLiteral("24"), true},
        {"depth not an int", AnyDict{{"bitsPerSampleRange", AnyVector{8, 16}}, {"bitsPerSample", 24.0}}, {QStringLiteral("8"), QStringLiteral("16")}, QStringLiteral("16"), true},
        {"depth missing", AnyDict{{"bitsPerSampleRange", AnyVector{24, 16}}}, {QStringLiteral("24"), QStringLiteral("16")}, QStringLiteral("16"), true},
    };
    for (const Case& c : cases) {
        // The encoder is declared before the combo and therefore destroyed after it, so the
        // pointer given to setCodec stays valid for the combo's whole life.
        FakeEncoder enc(c.params);
        BitsPerSampleCombo combo;
        combo.setCodec(&enc);
        EXPECT_EQ(texts(combo), c.items) << c.what;
        EXPECT_EQ(combo.currentText(), c.current) << c.what;
        EXPECT_EQ(combo.isEnabled(), c.enabled) << c.what;
        // Filling the list and selecting the current depth must not be mistaken for a user's
        // choice and written back.
        EXPECT_TRUE(enc.writes.empty()) << c.what;
    }
}

TEST(BitsPerSampleCombo, AChoiceIsWrittenThenAnnounced)
{
    FakeEncoder enc(AnyDict{{"bitsPerSampleRange", AnyVector{16, 24}}, {"bitsPerSample", 16}});
    BitsPerSampleCombo combo;
    combo.setCodec(&enc);
    QSignalSpy changed(&combo, &BitsPerSampleCombo::valueChanged);
    combo.setCurrentIndex(1);
    // Changing the index from code does not make a QComboBox emit activated, which stands for a
    // user's choice, so the signal is sent by hand.
    emit combo.activated(1);
    EXPECT_EQ(enc.values.get("bitsPerSample"), Any(24));
    EXPECT_EQ(changed.count(), 1);

    combo.setCodec(nullptr);
    EXPECT_FALSE(combo.isEnabled());
    EXPECT_EQ(combo.count(), 0);
    // With the encoder gone the slot must return before writing or announcing, so the count stays
    // at the 1 reached above.
    emit combo.activated(0);
    EXPECT_EQ(changed.count(), 1);
}

// ---------------------------------------------------------------- AspectRateCombo

class AspectTest : public ::testing::Test {
protected:
    // The edit is attached before a test hands over an encoder, because setCodec already shows,
    // hides and fills it.
    void SetUp() override
    {
        combo.setCustomEdit(&edit);
    }
    QString tip(int i) const { return combo.itemData(i, Qt::ToolTipRole).toString(); }

    // Members are built in this order and destroyed in reverse. The recorder covers the whole life
    // of both widgets, and the combo goes before the edit it points to.
    kxfix::AssertRecorder asserts;
    QLineEdit edit;
    AspectRateCombo combo;
};

TEST_F(AspectTest, RangeDictionaryGivesSquareFourThreeSixteenNineAndCustom)
{
    FakeEncoder enc(AnyDict{{"aspectRange", AnyDict{{"min", 1.0}, {"max", 3.0}}},
                            {"frameAspectEx", 16.0 / 9.0},
                            {"width", 720},
                            {"height", 576}});
    combo.setCodec(&enc);
    EXPECT_EQ(texts(combo), (QStringList{QStringLiteral("Square px."), QStringLiteral("4:3"), QStringLiteral("16:9"),
                                         QStringLiteral("Custom")}));
    // The encoder's 16/9 matches the third entry, so the box selects it and the custom edit stays
    // hidden.
    EXPECT_EQ(combo.currentIndex(), 2);
    EXPECT_TRUE(combo.isEnabled());
    EXPECT_TRUE(edit.isHidden());
    // The frame aspect of square pixels is width over height: 720 / 576 = 1.25, which is written
    // as 5:4.
    EXPECT_EQ(tip(0), QStringLiteral("Square pixels. \nWith current output dimensions frame aspect will be 5:4 (1.25)"));
    EXPECT_EQ(tip(3), QStringLiteral("Custom frame aspect"));
    // The item data is the aspect itself, with two special values: 0 for square pixels and -1 for
    // the custom entry.
    EXPECT_EQ(combo.itemData(0).toDouble(), 0.0);
    EXPECT_EQ(combo.itemData(3).toDouble(), -1.0);
    EXPECT_FALSE(combo.itemIcon(0).isNull());
    EXPECT_TRUE(tip(2).startsWith(QStringLiteral("Frame aspect: 16:9 (1.77778)\nWith current output dimensions pixel aspect will be ")))
        << tip(2).toStdString();
    EXPECT_TRUE(enc.writes.empty());
}

TEST_F(AspectTest, MinimumZeroGivesNoCustomEntry)
{
    FakeEncoder enc(AnyDict{{"aspectRange", AnyDict{{"min", 0.0}, {"max", 3.0}}}, {"frameAspectEx", 4.0 / 3.0}, {"width", 640}, {"height", 480}});
    combo.setCodec(&enc);
    EXPECT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), QStringLiteral("4:3"));
    // A 4:3 frame at 640x480 has a pixel aspect of (4/3) / (640/480) = 1, so the tip names square
    // pixels.
    EXPECT_TRUE(tip(1).endsWith(QStringLiteral("1:1 (Square pixels)"))) << tip(1).toStdString();
    EXPECT_TRUE(asserts.seen().empty());
}

TEST_F(AspectTest, ZeroHeightCountsAsOne)
{
    FakeEncoder enc(AnyDict{{"aspectRange", AnyDict{{"min", 1.0}, {"max", 3.0}}}, {"frameAspectEx", 0.0}, {"width", 2}, {"height", 0}});
    combo.setCodec(&enc);
    EXPECT_EQ(combo.currentIndex(), 0);
    // The height 0 is replaced by 1 before dividing, which gives 2 / 1 = 2.
    EXPECT_EQ(tip(0), QStringLiteral("Square pixels. \nWith current output dimensions frame aspect will be 2:1 (2)"));
    // A zero width counts as one in the pixel aspect.
    enc.values.set("width", 0);
    // Setting the same encoder again reads its parameters afresh. The list is rebuilt, not
    // extended, so there are still four entries.
    combo.setCodec(&enc);
    EXPECT_EQ(combo.count(), 4);
}

TEST_F(AspectTest, VectorRangeWithoutTheCurrentAspectReportsAndTakesTheLast)
{
    FakeEncoder enc(AnyDict{{"aspectRange", AnyVector{4.0 / 3.0, 16.0 / 9.0}}, {"frameAspectEx", 2.35}, {"width", 720}, {"height", 576}});
    combo.setCodec(&enc);
    // The comparison is exact: one report from this place and no other.
    EXPECT_EQ(asserts.seen(), std::vector<std::string>{"src\\qcomboboxex(227)"});
    EXPECT_EQ(combo.count(), 2);
    // A vector range lists just its own values, without square or custom entries. As 2.35 is not
    // among them, the last index is taken, yet the edit appears with 2.35 as 47:20 and custom mode
    // is on.
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_FALSE(edit.isHidden());
    EXPECT_EQ(edit.text(), QStringLiteral("47:20"));
    EXPECT_TRUE(combo.customMode());
}

TEST_F(AspectTest, ChoosingAnEntryWritesItsAspect)
{
    FakeEncoder enc(AnyDict{{"aspectRange", AnyDict{{"min", 1.0}, {"max", 3.0}}}, {"frameAspectEx", 4.0 / 3.0}, {"width", 720}, {"height", 576}});
    combo.setCodec(&enc);
    QSignalSpy changed(&combo, &AspectRateCombo::valueChanged);
    combo.setCurrentIndex(2);
    emit combo.activated(2);
    // The current aspect is read from frameAspectEx, but a choice is written to frameAspect. The
    // square entry below writes its item data, 0.
    EXPECT_DOUBLE_EQ(enc.values.get("frameAspect").asDouble(), 16.0 / 9.0);
    EXPECT_EQ(changed.count(), 1);
    combo.setCurrentIndex(0);
    emit combo.activated(0);
    EXPECT_EQ(enc.values.get("frameAspect"), Any(0.0));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(AspectTest, CustomAspectOutsideTheRangeNeverReachesTheEncoder)
{
    FakeEncoder enc(AnyDict{{"aspectRange", AnyDict{{"min", 1.0}, {"max", 3.0}}}, {"frameAspectEx", 4.0 / 3.0}, {"width", 720}, {"height", 576}});
    combo.setCodec(&enc);
    QSignalSpy changed(&combo, &AspectRateCombo::valueChanged);

    // Choosing "Custom" with an empty edit: 0 is below the range and becomes 4:3.
    combo.setCurrentIndex(3);
    emit combo.activated(3);
    EXPECT_FALSE(edit.isHidden());
    EXPECT_TRUE(combo.customMode());
    EXPECT_EQ(edit.text(), QStringLiteral("4:3"));
    EXPECT_DOUBLE_EQ(enc.values.get("frameAspect").asDouble(), 4.0 / 3.0);
    EXPECT_EQ(changed.count(), 1);

    struct Case {
        const char* typed;
        bool valid;
        double written;
    };
    // A plain decimal passes through float, and 2.35f differs from 2.35 by about 1e-7, more than
    // the tolerance of 1e-9 used below. A ratio such as 21:9 keeps double precision. Every refused
    // text ends as 4:3: 5 and 0.5 lie outside 1 to 3, nan and inf are no usable numbers, and "3:"
    // lacks its second half.
    const Case cases[] = {
        {"2.35", true, double(2.35f)},
        {"21:9", true, 21.0 / 9.0},
        {"5:1", false, 4.0 / 3.0},
        {"0.5", false, 4.0 / 3.0},
        {"nan", false, 4.0 / 3.0},
        {"inf", false, 4.0 / 3.0},
        {"3:", false, 4.0 / 3.0},
    };
    for (const Case& c : cases) {
        edit.setText(QString::fromLatin1(c.typed));
        // QLineEdit emits textEdited for typing but not for setText, so it is sent by hand. This
        // step only colours the text and sets the tip.
        emit edit.textEdited(edit.text());
        const QColor colour = edit.palette().color(QPalette::Active, QPalette::Text);
        EXPECT_EQ(colour, c.valid ? QColor(Qt::black) : QColor(Qt::red)) << c.typed;
        EXPECT_EQ(edit.toolTip(), c.valid ? QStringLiteral("Custom aspect ratio")
                                          : QStringLiteral("Invalid aspect ratio, must be between 1 and 3"))
            << c.typed;
        const int before = changed.count();
        // Finishing the edit is what writes. A refused text is replaced by 4:3 and turns black
        // again, and that replacement is written and announced once, just like a valid value.
        emit edit.editingFinished();
        EXPECT_NEAR(enc.values.get("frameAspect").asDouble(), c.written, 1e-9) << c.typed;
        EXPECT_EQ(edit.text(), c.valid ? QString::fromLatin1(c.typed) : QStringLiteral("4:3")) << c.typed;
        EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Text), QColor(Qt::black)) << c.typed;
        EXPECT_EQ(changed.count(), before + 1) << c.typed;
    }
}

TEST_F(AspectTest, SlotsDoNothingWithoutAnEncoder)
{
    combo.setCodec(nullptr);
    EXPECT_FALSE(combo.isEnabled());
    QSignalSpy changed(&combo, &AspectRateCombo::valueChanged);
    emit combo.activated(0);
    // The text is a valid aspect, so the missing encoder is the only reason for the slot to stay
    // silent.
    edit.setText(QStringLiteral("2"));
    emit edit.editingFinished();
    EXPECT_EQ(changed.count(), 0);
}

TEST(ParseAspectRatio, Texts)
{
    struct Case {
        const char* text;
        double want;
    };
    // Text with a colon that is not two usable numbers gives -1, including a zero divisor and a
    // second colon. Text without a colon that is no number gives 0, as does empty text. A caller
    // has to treat both results as no aspect.
    const Case cases[] = {
        {"1.85", 1.85},
        {"2.35", 2.35},
        {"21:9", 21.0 / 9.0},
        {"16:9", 16.0 / 9.0},
        {"3:", -1},
        {"4:0", -1},
        {"a:3", -1},
        {"4:b", -1},
        {"1:2:3", -1},
        {"abc", 0},
        {"", 0},
    };
    // The tolerance of 1e-6 leaves room for the float rounding of plain decimals, about 1e-7 at
    // 2.35.
    for (const Case& c : cases)
        EXPECT_NEAR(parseAspectRatio(QString::fromLatin1(c.text)), c.want, 1e-6) << c.text;
}

// ---------------------------------------------------------------- FramerateCombo

TEST(FramerateCombo, ItemsDescribeTheRatesAndIndicesOutsideGiveTheZeroRate)
{
    FramerateCombo combo;
    const KxFramerate pal(25, 1);
    const KxFramerate ntsc(30000, 1001, KxFramerate::TopFirst, true);
    combo.setFramerates(AnyVector{pal, ntsc});
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QString::fromStdString(pal.desc(true, true)));
    EXPECT_EQ(combo.itemText(1), QString::fromStdString(ntsc.desc(true, true)));
    // The rate is not kept under the combo's default data role, so callers have to ask framerate()
    // for it.
    EXPECT_FALSE(combo.itemData(0).isValid());
    bool ok = false;
    EXPECT_EQ(combo.framerate(1, &ok), ntsc);
    EXPECT_TRUE(ok);
    // These are the nearest indices on either side of the valid range 0 to 1. The flag is set to
    // true before each call, so a false afterwards must have been written by framerate().
    for (int i : {-1, 2}) {
        ok = true;
        const KxFramerate r = combo.framerate(i, &ok);
        EXPECT_FALSE(ok) << i;
        EXPECT_EQ(r.fps(), 0.0) << i;
        EXPECT_EQ(r, KxFramerate(0.0, 0, false, 0)) << i;
    }
    combo.setFramerates(AnyVector{});
    EXPECT_EQ(combo.count(), 0);
    combo.framerate(0, &ok);
    EXPECT_FALSE(ok);
}

} // namespace
