// The generic parameter editors: which editor a descriptor and a current value give, what
// it shows, the value it gives back, the boxes on the way, and writing into a filter.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filterparam/filterparam.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"

#include "kx_qt_print.h"

namespace {

using KxPrompt::Kind;

// Every descriptor is named "p", the name the tests and the box texts look for. As the cases below
// use them, type 0 gives ints, 1 doubles, 2 8-bit strings and 3 wide strings. A guiControl of 1 is
// an edit box, 2 a slider, 3 a check box, 4 a file to read, 5 a file to write and 6 a drop-down.
AnyDict desc(int type, int control, const AnyDict& extra = {})
{
    AnyDict d{{"name", Any("p")}, {"type", Any(type)}, {"guiControl", Any(control)}};
    d.update(extra);
    return d;
}

// The bounds always go in as doubles. The int slider row builds its own dictionary so that its
// bounds are ints.
AnyDict range(double lo, double hi)
{
    return AnyDict{{"range", Any(AnyDict{{"min", Any(lo)}, {"max", Any(hi)}})}};
}

// The order of the values matters, because shown() reports a drop-down's choice as its position in
// this list.
AnyDict allowed(const AnyVector& values)
{
    return AnyDict{{"allowed", Any(values)}};
}

// What an editor shows: the text of its line edit, the position of its slider, the state
// of its check box or the index of its drop-down.
QString shown(FilterParam* e)
{
    // The order of these searches decides the answer for an editor with more than one of these
    // widgets. The line edit comes last because Qt puts one inside an editable combo box, and
    // there the index is wanted.
    if (auto* s = e->findChild<QSlider*>())
        return QString::number(s->value());
    if (auto* c = e->findChild<QCheckBox*>())
        return c->isChecked() ? QStringLiteral("ticked") : QStringLiteral("unticked");
    // Qt gives -1 when nothing is selected, which is what the row "drop-down without the value"
    // expects.
    if (auto* c = e->findChild<QComboBox*>())
        return QString::number(c->currentIndex());
    if (auto* l = e->findChild<QLineEdit*>())
        return l->text();
    return QStringLiteral("?");
}

// The rows fill this by position, so a new field belongs at the end and needs a default, as typed
// has, or the rows must change.
struct EditorCase {
    const char* what;
    AnyDict descriptor;
    Any current;
    const char* editorClass; // null: no editor
    QString shows;
    Any value;
    QString typed = QString(); // for edit boxes: a text typed before value() is read
};

class EditorTable : public ::testing::TestWithParam<EditorCase> {};

// Each row runs the whole path: make the editor, compare class and text, type a text if the row
// has one, then read the value back.
TEST_P(EditorTable, GivesTheEditorItsTextAndValue)
{
    const EditorCase& c = GetParam();
    // This must exist before the factory is called, so that any box the call puts up is recorded
    // in it.
    KxPrompt::Script script;
    QWidget parent;
    // The editor has two owners, this pointer and its Qt parent. As it is declared after the
    // parent, it is deleted first and takes itself off the parent's child list, so it is not
    // deleted twice.
    std::unique_ptr<FilterParam> editor(createFilterParam(c.current, c.descriptor, &parent));
    // The streamed text is evaluated only when the check fails, so first() is not called on an
    // empty list.
    EXPECT_TRUE(script.records().isEmpty()) << script.records().first().text.toStdString();
    if (!c.editorClass) {
        EXPECT_EQ(editor, nullptr);
        return;
    }
    ASSERT_NE(editor, nullptr);
    // A class without a meta-object of its own reports the nearest base that has one. That is why
    // the edit box, check box and drop-down rows say "FilterParam"; EditorsOfTheRightKind tells
    // those apart by casts.
    EXPECT_STREQ(editor->metaObject()->className(), c.editorClass);
    EXPECT_EQ(editor->parentWidget(), &parent);
    EXPECT_STREQ(editor->name(), "p");
    EXPECT_EQ(shown(editor.get()), c.shows);
    // Null means that the row types nothing. An empty text that is not null would be typed.
    if (!c.typed.isNull())
        editor->findChild<QLineEdit*>()->setText(c.typed);
    const Any v = editor->value();
    // The type is checked by itself, since it is part of what the editor promises: a check box set
    // from 1.0 must give the int 1.
    EXPECT_EQ(v.type(), c.value.type()) << v.toString();
    // A slider computes its double from a step, for example 1.0 / 500 * 150 for 0.3, so the last
    // bits may differ from the literal.
    if (v.type() == Any::Double && c.value.type() == Any::Double)
        EXPECT_DOUBLE_EQ(v.asDouble(), c.value.asDouble());
    else
        EXPECT_EQ(v, c.value) << v.toString();
}

// The value 2 stands at index 1 and at index 2, which shows which of two equal elements is taken:
// a new editor selects index 2, while setValue() selects index 1.
const AnyVector kOneTwoTwoThree{Any(1), Any(2), Any(2), Any(3)};

// A double slider has 500 steps over its range. 0.3 of 0 to 1 lies at 150, and 0.001 lies at 0.5,
// goes to step 1 and comes back as 0.002. A range of no width stays at position 0 and still gives
// its one value. An int slider uses the value itself as position. Typed text that is no number,
// such as "12x" or "2,5", gives an invalid Any.
INSTANTIATE_TEST_SUITE_P(
    Editors, EditorTable,
    ::testing::Values(
        EditorCase{"int edit box", desc(0, 1), Any(7), "FilterParam", "7", Any(12), "12"},
        EditorCase{"int edit box, no number", desc(0, 1), Any(7), "FilterParam", "7", Any(), "12x"},
        EditorCase{"double edit box", desc(1, 1), Any(2.5), "FilterParam", "2.500000", Any(2.5)},
        EditorCase{"double edit box, no number", desc(1, 1), Any(2.5), "FilterParam", "2.500000", Any(), "2,5"},
        EditorCase{"8-bit edit box", desc(2, 1), Any("plain"), "FilterParam", "plain", Any("caf\xc3\xa9"),
                   QString::fromUtf8("caf\xc3\xa9")},
        EditorCase{"wide edit box", desc(3, 1), Any(u"x"), "FilterParam", "x", Any(u"\u00e9"), QStringLiteral("\u00e9")},
        EditorCase{"double slider", desc(1, 2, range(0, 1)), Any(0.3), "FilterParamSlider", "150", Any(0.3)},
        EditorCase{"slider over one value", desc(1, 2, range(0.4, 0.4)), Any(0.4), "FilterParamSlider", "0", Any(0.4)},
        EditorCase{"slider halfway between steps", desc(1, 2, range(0, 1)), Any(0.001), "FilterParamSlider", "1",
                   Any(0.002)},
        EditorCase{"int slider", desc(0, 2, AnyDict{{"range", Any(AnyDict{{"min", Any(-5)}, {"max", Any(5)}})}}),
                   Any(-3), "FilterParamSlider", "-3", Any(-3)},
        EditorCase{"check box over a double", desc(0, 3), Any(1.0), "FilterParam", "ticked", Any(1)},
        EditorCase{"check box off", desc(0, 3), Any(0), "FilterParam", "unticked", Any(0)},
        EditorCase{"drop-down, the later of two equal", desc(0, 6, allowed(kOneTwoTwoThree)), Any(2), "FilterParam",
                   "2", Any(2)},
        EditorCase{"drop-down without the value", desc(0, 6, allowed(kOneTwoTwoThree)), Any(9), "FilterParam", "-1",
                   Any()},
        EditorCase{"8-bit drop-down", desc(2, 6, allowed(AnyVector{Any("fast"), Any("best")})), Any("best"),
                   "FilterParam", "1", Any("best")},
        EditorCase{"file to read", desc(2, 4), Any("/in.txt"), "FilterParamFileBrowse", "/in.txt", Any("/in.txt")},
        EditorCase{"file to write", desc(3, 5), Any(u"/out.txt"), "FilterParamFileBrowse", "/out.txt",
                   Any(u"/out.txt")},
        EditorCase{"a control of no editor", desc(0, 7), Any(1), nullptr, QString(), Any()},
        EditorCase{"no control", AnyDict{{"name", Any("p")}, {"type", Any(0)}}, Any(1), nullptr, QString(), Any()}),
    [](const ::testing::TestParamInfo<EditorCase>& info) {
        // Test names may hold letters, digits and underscores, so anything else becomes an
        // underscore: "8-bit edit box" turns into "8_bit_edit_box". Names must also differ, so two
        // rows must not be told apart by punctuation alone.
        std::string n;
        for (const char* p = info.param.what; *p; ++p)
            n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return n;
    });

TEST(FilterParam, EditorsOfTheRightKind)
{
    QWidget parent;
    // One descriptor for each of the controls 1 to 6, in the order of the kinds expected at the
    // end.
    const std::vector<std::pair<AnyDict, Any>> cases{{desc(0, 1), Any(1)}, {desc(1, 2, range(0, 1)), Any(0.5)}, {desc(0, 3), Any(1)}, {desc(2, 4), Any("a")}, {desc(3, 5), Any(u"b")}, {desc(0, 6, allowed({Any(1)})), Any(1)}};
    std::vector<const char*> kinds;
    for (const auto& [d, v] : cases) {
        // The parent owns the editors and deletes them when the test ends.
        FilterParam* e = createFilterParam(v, d, &parent);
        ASSERT_NE(e, nullptr);
        // The file editor is tried ahead of the edit box, so an editor that passes both casts
        // counts as "browse".
        kinds.push_back(dynamic_cast<FilterParamFileBrowse*>(e) ? "browse"
                        : dynamic_cast<FilterParamEditBox*>(e)  ? "edit"
                        : dynamic_cast<FilterParamSlider*>(e)   ? "slider"
                        : dynamic_cast<FilterParamCheckBox*>(e) ? "check"
                        : dynamic_cast<FilterParamDropDown*>(e) ? "drop-down"
                                                                : "?");
    }
    EXPECT_EQ(kinds, (std::vector<const char*>{"edit", "slider", "check", "browse", "browse", "drop-down"}));
}

TEST(FilterParam, BoxesOfTheFactory)
{
    struct Case {
        const char* what;
        AnyDict descriptor;
        Any current;
        bool editor;
        Kind kind;
        QString text;
    };
    // The two outcomes differ: a descriptor that is refused gives a critical box and no editor,
    // while a missing current value gives a warning and the editor is made all the same.
    const std::vector<Case> cases{
        {"refused descriptor", desc(1, 2), Any(0.5), false, Kind::Critical,
         QStringLiteral("parameter \"p\": a slider needs a \"range\"")},
        {"no current value", desc(0, 1), Any(), true, Kind::Warning,
         QStringLiteral("Filter error. Initial value for \"p\" not specified.")},
        {"no current value of a slider", desc(1, 2, range(0, 1)), Any(), true, Kind::Warning,
         QStringLiteral("Filter error. Initial value for \"p\" not specified.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new script for each case keeps the boxes of earlier cases out of the count of one.
        KxPrompt::Script script;
        QWidget parent;
        FilterParam* e = createFilterParam(c.current, c.descriptor, &parent);
        EXPECT_EQ(e != nullptr, c.editor);
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, c.kind);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Invalid param spec"));
        EXPECT_EQ(script.records()[0].text, c.text);
    }
}

TEST(FilterParam, TheDropDownsSetValueTakesTheFirstEqualElement)
{
    QWidget parent;
    FilterParamDropDown e(desc(0, 6, allowed(kOneTwoTwoThree)), Any(2), &parent);
    // The spy starts after the constructor, so the initial selection is not counted.
    QSignalSpy changed(&e, &FilterParam::valueChanged);
    EXPECT_EQ(e.comboBox()->currentIndex(), 2);
    // The value stays 2 but the index moves from 2 to 1, and this move is the one signal counted
    // at the end. The 9 below matches nothing and sends nothing.
    e.setValue(Any(2));
    EXPECT_EQ(e.comboBox()->currentIndex(), 1);
    e.setValue(Any(9));
    EXPECT_EQ(e.comboBox()->currentIndex(), 1) << "a value not offered leaves the selection";
    EXPECT_EQ(changed.count(), 1);
}

TEST(FilterParam, TheSliderSendsItsValueWhenReleasedNotWhileDragged)
{
    QWidget parent;
    // Over -1 to 1 one of the 500 steps is worth 0.004, so 0.0 lies at 250 and position 400 is -1
    // + 400 * 0.004 = 0.6.
    FilterParamSlider e(desc(1, 2, range(-1, 1)), Any(0.0), &parent);
    QSignalSpy changed(&e, &FilterParam::valueChanged);
    EXPECT_EQ(e.slider()->value(), 250);
    // This 250 is a width in pixels, not the position checked just before.
    EXPECT_EQ(e.slider()->minimumWidth(), 250);
    EXPECT_EQ(e.label()->text(), QStringLiteral("0"));
    // With the slider marked as down, setValue() acts like a drag; without it each move would
    // count as a finished change.
    e.slider()->setSliderDown(true);
    e.slider()->setValue(375);
    e.slider()->setValue(400);
    EXPECT_EQ(e.label()->text(), QStringLiteral("0.600")) << "the label follows the drag";
    EXPECT_EQ(changed.count(), 0);
    e.slider()->setSliderDown(false);
    EXPECT_EQ(changed.count(), 1) << "one valueChanged on release";
    // The key moves the slider one step, from 400 to 401, so the value read below is 0.604.
    QTest::keyClick(e.slider(), Qt::Key_Right);
    EXPECT_EQ(changed.count(), 2) << "a keyboard step is sent at once";
    EXPECT_DOUBLE_EQ(e.value().asDouble(), -1 + 2.0 / 500 * 401);
}

TEST(FilterParam, AChosenFileReplacesTheTextAndEnterSendsIt)
{
    for (int control : {4, 5}) {
        SCOPED_TRACE(control);
        QWidget parent;
        FilterParamFileBrowse e(desc(2, control), Any("/start/here.txt"), &parent);
        QSignalSpy changed(&e, &FilterParam::valueChanged);
        EXPECT_EQ(e.saveMode(), control == 5);
        EXPECT_EQ(e.button()->toolTip(),
                  control == 5 ? QStringLiteral("Browse for output file") : QStringLiteral("Browse for input file"));
        KxPrompt::Script script;
        // One path is queued for two clicks. The first click uses it up, and the second finds no
        // answer, which counts as a cancelled box.
        script.pushPath(QStringLiteral("/chosen/file.bin"));
        QTest::mouseClick(e.button(), Qt::LeftButton);
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, control == 5 ? Kind::SaveFile : Kind::OpenFile);
        EXPECT_EQ(script.records()[0].title, control == 5 ? QStringLiteral("Select output file name for parameter")
                                                          : QStringLiteral("Select input file name for parameter"));
        // The box is given the path that stands in the edit at the time.
        EXPECT_EQ(script.records()[0].text, QStringLiteral("/start/here.txt"));
        EXPECT_EQ(e.edit()->text(), QStringLiteral("/chosen/file.bin"));
        EXPECT_EQ(changed.count(), 0) << "choosing a file sends nothing";

        QTest::mouseClick(e.button(), Qt::LeftButton); // cancelled: the text stays
        EXPECT_EQ(e.edit()->text(), QStringLiteral("/chosen/file.bin"));
        QTest::keyClick(e.edit(), Qt::Key_Return);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(e.value(), Any("/chosen/file.bin"));
    }
}

TEST(FilterParam, ApplyToWritesTheValueOrSaysTheFilterRefusedIt)
{
    std::unique_ptr<KxCodec> filter(kx_registry()->newCodec("avol"));
    ASSERT_NE(filter, nullptr);
    QWidget parent;
    struct Case {
        const char* what;
        AnyDict descriptor;
        QString typed;
        bool accepted;
    };
    // The three refusals have different causes: an empty text gives no value at all, 5 is a value
    // that "mute" does not take, and "p" is a name the filter does not know.
    const std::vector<Case> cases{
        {"accepted", AnyDict{{"name", Any("volume")}, {"type", Any(1)}, {"guiControl", Any(1)}}, "-3.5", true},
        {"text that is no number", AnyDict{{"name", Any("volume")}, {"type", Any(1)}, {"guiControl", Any(1)}}, "",
         false},
        {"a value out of the filter's range", AnyDict{{"name", Any("mute")}, {"type", Any(0)}, {"guiControl", Any(1)}},
         "5", false},
        {"a parameter the filter does not have", desc(0, 1), "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterParamEditBox e(c.descriptor, Any(0), &parent);
        e.edit()->setText(c.typed);
        AnyDict before;
        // The snapshot is taken anew for each case because all cases share one filter, and the
        // accepted case has already changed its volume to -3.5.
        filter->store(before);
        KxPrompt::Script script;
        EXPECT_EQ(e.applyTo(filter.get()), c.accepted);
        AnyDict after;
        filter->store(after);
        if (c.accepted) {
            EXPECT_TRUE(script.records().isEmpty());
            EXPECT_EQ(filter->getParam("volume"), Any(-3.5));
            // The checks below are for refusals only.
            continue;
        }
        EXPECT_EQ(after, before) << "the filter keeps its values";
        ASSERT_EQ(script.records().size(), 1);
        EXPECT_EQ(script.records()[0].kind, Kind::Critical);
        EXPECT_EQ(script.records()[0].title, QStringLiteral("Invalid param spec"));
        EXPECT_EQ(script.records()[0].text, QStringLiteral("Filter error. Filter \"avol\" can not accept param \"%1\"")
                                                .arg(QString::fromUtf8(e.name())));
    }
}

TEST(FilterParam, ACheckBoxValueIsAlwaysAnInt)
{
    QWidget parent;
    FilterParamCheckBox e(desc(0, 3), Any(0.0), &parent);
    QSignalSpy changed(&e, &FilterParam::valueChanged);
    EXPECT_EQ(e.value(), Any(0));
    // Any value but zero ticks the box, and a ticked box gives 1, so the 2.0 does not come back.
    e.setValue(Any(2.0));
    EXPECT_EQ(e.value(), Any(1));
    EXPECT_EQ(changed.count(), 1) << "the box's own change is sent";
}

} // namespace
