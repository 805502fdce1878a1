// The preview box's parts on their own: the time parser and the "Set position" dialog,
// the position label text, the chapter list and the seek slider's wheel handling; the
// texts of the box's seek buttons and of every form of the suite.

#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QWheelEvent>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "chapterlist.h"
#include "positionedit.h"
#include "preview.h"
#include "kxprompt.h"
#include "seekslider.h"
#include "ui_chapterlist.h"
#include "ui_positionedit.h"

namespace {

// One input of the parser with the result expected for it; the table below covers accepted and
// refused texts alike.
struct TimeCase {
    const char* text;
    float seconds; // -1: invalid
};

TEST(TimeToSeconds, ReadsFromTheRightAndRefusesPartsOutOfRange)
{
    // Parts count from the right: milliseconds, seconds, minutes, hours. "3:23:241" is 3 * 60 + 23
    // + 0.241 = 203.241 s, and a fifth part, the 9 in "9:1:03:23:241", is ignored. Seconds or
    // minutes of 60, empty parts, signs and a two-digit last part give -1.
    const TimeCase cases[] = {
        {"241", 0.241f},
        {"23:241", 23.241f},
        {"3:23:241", 203.241f},
        {"1:03:23:241", 3803.241f},
        {"9:1:03:23:241", 3803.241f},
        {"0:00:00:000", 0.0f},
        {"23:24", -1},
        {"60:000", -1},
        {"1:60:000", -1},
        {":241", -1},
        {"241:", -1},
        {"", -1},
        {"2a1", -1},
        {"-1:000", -1},
        {"1:-1:000", -1},
    };
    for (const TimeCase& c : cases)
        EXPECT_FLOAT_EQ(timeToSeconds(QString::fromLatin1(c.text)), c.seconds) << c.text;
}

class PositionEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The spy is attached before setup(), which itself emits frameChanged; clearing it
        // afterwards lets the tests count from zero.
        spy = std::make_unique<QSignalSpy>(&dlg, &PositionEdit::frameChanged);
        dlg.setup(25.0, 100, 10, QString());
        spy->clear();
    }
    bool red(QLineEdit* e) const { return e->palette().color(QPalette::Text) == QColor(Qt::red); }
    // Keys arrive one at a time, so the dialog also judges every unfinished text: typing "99"
    // passes through "9" first.
    void type(QLineEdit* e, const QString& text)
    {
        e->clear();
        QTest::keyClicks(e, text);
    }

    PositionEdit dlg;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(PositionEditTest, SetupFillsTheDialog)
{
    Ui::PositionEditClass* f = dlg.form();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Set position"));
    // Frames are numbered from 0, so 100 frames end at 99. Times are frame / rate: 10 / 25 = 0.4 s
    // for the position and 99 / 25 = 3.96 s for the duration.
    EXPECT_EQ(f->totalFrames->text(), QStringLiteral("99"));
    EXPECT_EQ(f->frame->text(), QStringLiteral("10"));
    EXPECT_EQ(f->position->text(), QStringLiteral("0:00:00:400"));
    EXPECT_EQ(f->duration->text(), QStringLiteral("0:00:03:960"));
    // The number is preselected, so that typing replaces it.
    EXPECT_EQ(f->frame->selectedText(), QStringLiteral("10"));
    dlg.setup(25.0, 100, 3, QStringLiteral("Go"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Go"));
    ASSERT_EQ(spy->count(), 1);
    EXPECT_EQ(spy->at(0).at(0).toInt(), 3);
    // what the dialog shows parses back
    EXPECT_NEAR(timeToSeconds(f->duration->text()) * 25.0, 99.0, 1e-3);
}

TEST_F(PositionEditTest, TypedFramesAndTimesAreTakenOnlyInsideTheStream)
{
    struct Case {
        bool frameField;
        const char* text;
        int taken; // -1: red, not taken
    };
    // The limits at 25 fps and 100 frames: frame 99 is the last one taken, and 4 s would be frame
    // 4 * 25 = 100, one past the end. "3:960" is 3.96 * 25 = 99 and still fits.
    const Case cases[] = {
        {true, "100", -1},
        {true, "-1", -1},
        {true, "x", -1},
        {true, "99", 99},
        {true, "0", 0},
        {false, "0:04:000", -1},
        {false, "4:00", -1},
        {false, "1:000", 25},
        {false, "040", 0},
        {false, "3:960", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the dialog back on frame 10, since an earlier row may have moved it; a refused text
        // is then recognised by the selection still being 10.
        dlg.setup(25.0, 100, 10, QString());
        spy->clear();
        QLineEdit* edit = c.frameField ? dlg.form()->frame : dlg.form()->position;
        type(edit, QString::fromLatin1(c.text));
        if (c.taken < 0) {
            EXPECT_TRUE(red(edit));
            EXPECT_EQ(dlg.selectedFrame(), 10);
            // Unfinished texts may be taken on the way: "100" passes through "1" and "10". So
            // signals are allowed here, but none may carry the frame past the end.
            for (const QList<QVariant>& args : *spy)
                EXPECT_NE(args.at(0).toInt(), 100);
        } else {
            EXPECT_FALSE(red(edit));
            EXPECT_EQ(dlg.selectedFrame(), c.taken);
            // At least one signal, not exactly one, because "99" may report 9 before 99. The last
            // one counts.
            ASSERT_GE(spy->count(), 1);
            EXPECT_EQ(spy->last().at(0).toInt(), c.taken);
        }
    }
    // a taken frame shows its time, a taken time its frame
    type(dlg.form()->frame, QStringLiteral("50"));
    // 50 / 25 = 2 s; the line after next goes the other way, 1 s * 25 = frame 25.
    EXPECT_EQ(dlg.form()->position->text(), QStringLiteral("0:00:02:000"));
    type(dlg.form()->position, QStringLiteral("1:000"));
    EXPECT_EQ(dlg.form()->frame->text(), QStringLiteral("25"));
}

TEST(FrameNumberText, PadsTheFrameToTheDigitsOfTheCount)
{
    struct Case {
        qint64 count;
        const char* text;
    };
    // The width is the number of digits in the count: 12345 has five, so frame 5 becomes 00005.
    // Nine digits are the widest padding; a count of ten digits gets none. The time is 5 / 25 =
    // 0.2 s in every row.
    const Case cases[] = {
        {9, "[<b>5</b>] 0:00:00:200"},
        {10, "[<b>05</b>] 0:00:00:200"},
        {12345, "[<b>00005</b>] 0:00:00:200"},
        {999999999, "[<b>000000005</b>] 0:00:00:200"},
        {1000000000, "[<b>5</b>] 0:00:00:200"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Preview::frameNumberText(5, KxFramerate(25.0), c.count), QString::fromLatin1(c.text)) << c.count;
    // hours are not padded
    EXPECT_EQ(Preview::frameNumberText(95080, KxFramerate(25.0), 100000), QStringLiteral("[<b>095080</b>] 1:03:23:200"));
}

class ChapterListTest : public ::testing::Test {
protected:
    // Slider and list are wired both ways: moving the slider sets the list's current frame, and a
    // jump in the list moves the slider. This can't run in circles, as QSlider emits nothing when
    // its value stays the same.
    void SetUp() override
    {
        list.reset(100, KxFramerate(25.0));
        slider.setRange(0, 99);
        QObject::connect(&slider, &QSlider::valueChanged, &list, &ChapterList::setCurrFrame);
        QObject::connect(&list, &ChapterList::movedToChapter, &slider, &QSlider::setValue);
        slider.setChapterlist(&list);
    }
    // Toggles at the slider's frame, so a second call with the same frame removes the point again.
    // The slider stays there afterwards.
    void addAt(int frame)
    {
        slider.setValue(frame);
        list.toggleChapter();
    }
    QList<int> points() const { return list.pointList(); }
    Ui::ChapterListClass* f() const { return list.form(); }

    // Declared before the slider, which is given a pointer to it: members are destroyed in reverse
    // order, so the list outlives the slider.
    ChapterList list;
    SeekSlider slider;
};

TEST_F(ChapterListTest, PointsStayInOrderAndToggleOff)
{
    QSignalSpy set(&list, &ChapterList::chapterSet);
    QSignalSpy deleted(&list, &ChapterList::chapterDeleted);
    // Added out of order on purpose; 30 has to land between 10 and 50, at index 1, and become the
    // selected item.
    addAt(10);
    addAt(50);
    addAt(30);
    EXPECT_EQ(points(), (QList<int>{10, 30, 50}));
    EXPECT_EQ(f()->chapters->itemText(1), QStringLiteral("[30] 0:00:01:200"));
    EXPECT_EQ(f()->chapters->itemData(1, Qt::UserRole).toInt(), 30);
    EXPECT_EQ(f()->chapters->currentIndex(), 1);
    EXPECT_EQ(set.count(), 3);
    addAt(30);
    EXPECT_EQ(points(), (QList<int>{10, 50}));
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toInt(), 30);
    AnyVector v;
    list.points(v);
    ASSERT_EQ(v.size(), 2);
    EXPECT_EQ(v[1].asInt(), 50);
    // setChapterPts toggles each element as if at that frame, the current frame stays
    list.setChapterPts(AnyVector{Any(70), Any(10)});
    // From {10, 50}, 70 is new and gets added, while 10 is already there and gets removed.
    EXPECT_EQ(points(), (QList<int>{50, 70}));
    EXPECT_EQ(list.currFrame(), 30);
}

TEST_F(ChapterListTest, ButtonsFollowThePointsAndTheCurrentFrame)
{
    EXPECT_FALSE(f()->chapters->isEnabled());
    EXPECT_FALSE(f()->clear->isEnabled());
    EXPECT_TRUE(f()->add->isEnabled());
    EXPECT_FALSE(f()->prev->isEnabled());
    EXPECT_FALSE(f()->next->isEnabled());
    addAt(20);
    addAt(60);
    // Frame 40 lies between the two points, so there is a chapter on either side but none here:
    // both step buttons work and no item is selected.
    slider.setValue(40);
    EXPECT_TRUE(f()->chapters->isEnabled());
    EXPECT_TRUE(f()->clear->isEnabled());
    EXPECT_EQ(f()->chapters->currentIndex(), -1);
    EXPECT_TRUE(f()->prev->isEnabled());
    EXPECT_TRUE(f()->next->isEnabled());
    QSignalSpy moved(&list, &ChapterList::movedToChapter);
    QTest::mouseClick(f()->next, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 60);
    ASSERT_EQ(moved.count(), 1);
    // The signal's second argument is the chapter's index; the first is the frame, which the
    // slider takes as its value.
    EXPECT_EQ(moved.at(0).at(1).toInt(), 1);
    EXPECT_EQ(f()->chapters->currentIndex(), 1);
    EXPECT_FALSE(f()->next->isEnabled());
    QTest::mouseClick(f()->prev, Qt::LeftButton);
    EXPECT_EQ(slider.value(), 20);
    // choosing an item seeks there
    f()->chapters->setCurrentIndex(1);
    EXPECT_EQ(slider.value(), 60);
    // Without frames there is nothing to mark, so adding is disabled and the old points are
    // dropped.
    list.reset(0, KxFramerate(25.0));
    EXPECT_FALSE(f()->add->isEnabled());
    EXPECT_TRUE(points().isEmpty());
}

TEST_F(ChapterListTest, ClearingAsksFirst)
{
    addAt(5);
    addAt(15);
    QSignalSpy deleted(&list, &ChapterList::chapterDeleted);
    KxPrompt::Script script;
    // Answers are used in the order pushed: the first click on clear gets No and keeps the points,
    // the second gets Yes.
    script.pushButton(QMessageBox::No);
    script.pushButton(QMessageBox::Yes);
    QTest::mouseClick(f()->clear, Qt::LeftButton);
    EXPECT_EQ(points(), (QList<int>{5, 15}));
    QTest::mouseClick(f()->clear, Qt::LeftButton);
    EXPECT_TRUE(points().isEmpty());
    // Clearing everything sends no chapterDeleted, unlike toggling a single point off.
    EXPECT_EQ(deleted.count(), 0);
    ASSERT_EQ(script.records().size(), 2);
    EXPECT_EQ(script.records()[0].title, QStringLiteral("Confirm delete"));
    EXPECT_EQ(script.records()[0].text, QStringLiteral("Delete all chapter points?"));
    EXPECT_FALSE(f()->chapters->isEnabled());
}

TEST_F(ChapterListTest, SliderLeavesHorizontalWheelTurnsToItsParent)
{
    slider.setValue(50);
    const QPointF at(5, 5);
    QWheelEvent horizontal(at, slider.mapToGlobal(at), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&slider, &horizontal);
    // An ignored wheel event is what Qt hands on to the parent widget, so the slider must leave it
    // unaccepted as well as keep its value.
    EXPECT_FALSE(horizontal.isAccepted());
    EXPECT_EQ(slider.value(), 50);
    QWheelEvent vertical(at, slider.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&slider, &vertical);
    // Just a change is checked, not its size or direction.
    EXPECT_NE(slider.value(), 50);
}

TEST_F(ChapterListTest, SliderMarksFollowTheStyleGeometry)
{
    // A fixed width gives the marks known bounds: they have to grow with the frame and stay within
    // 0 to 299.
    slider.resize(300, 24);
    EXPECT_LT(slider.markX(0), slider.markX(50));
    EXPECT_LT(slider.markX(50), slider.markX(99));
    EXPECT_GE(slider.markX(0), 0);
    EXPECT_LT(slider.markX(99), 300);
    // painting with marks and chapter triangles
    slider.startStopOn(true);
    slider.setStartStop(10, 80);
    addAt(30);
    slider.show();
    // grab() renders the widget and so runs its painting code with the range 10 to 80 and a
    // chapter at 30. The pixels themselves aren't compared.
    EXPECT_FALSE(slider.grab().isNull());
}

// ---- texts of the forms

// What a button shows of its text: one "&" marks the shortcut letter and is not shown,
// "&&" shows one "&".
QString shownButtonText(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and appends the character after it in the same turn, so the second "&"
        // of "&&" is kept and not read as another marker. A lone "&" at the end of the text stays.
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

TEST(PreviewSeekButtons, ShowTheirMarks)
{
    Preview box;
    const struct {
        const char* button;
        const char* shown;
    } rows[] = {{"setStart", "["}, {"seekToStart", "|<"}, {"seekToStop", ">|"}, {"setStop", "]"}};
    for (const auto& r : rows) {
        auto* b = box.findChild<QToolButton*>(QLatin1String(r.button));
        // Buttons are looked up by object name; a renamed one ends the test here, before the
        // pointer is used.
        ASSERT_NE(b, nullptr) << r.button;
        EXPECT_EQ(shownButtonText(b->text()), QString::fromLatin1(r.shown)) << r.button;
    }
}

// Each text of every form of the suite, as the form's code gets it (one level of XML
// escapes undone), shows no character reference: "&lt;" in a plain text (a button's "|<"
// escaped twice) shows as "lt;", "&amp;lt;" in a rich text shows as "&lt;".
TEST(FormTexts, NoTextIsEscapedTwice)
{
    // Matches decimal, hexadecimal and named references, such as "&#60;", "&#x3C;" and "&lt;".
    const QRegularExpression reference(QStringLiteral("&(#[0-9]+|#x[0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);"));
    int forms = 0, texts = 0;
    QStringList faults;
    for (const char* top : {"app", "capture", "dialogs", "dsfilters", "platform"}) {
        QDirIterator it(QString::fromUtf8(KX_TEST_SOURCE_DIR) + QLatin1Char('/') + QLatin1String(top),
                        {QStringLiteral("*.ui")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++forms;
            QXmlStreamReader xml(&f);
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("string"))
                    continue;
                const QString text = xml.readElementText();
                ++texts;
                // Rich text goes through the HTML parser first, because that undoes one more level
                // of escapes before the user sees it; plain text is checked as it is.
                const QString shown =
                    Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
                // Faults are collected and reported together at the end, so one run lists them all
                // with path and line.
                if (shown.contains(reference))
                    faults << QStringLiteral("%1:%2: %3").arg(path).arg(xml.lineNumber()).arg(text);
            }
            // A parse error also ends the loop above, which would leave the rest of the form
            // unchecked without notice.
            EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
        }
    }
    // A wrong source folder would yield no forms and thus no faults; these minimum counts keep the
    // test from passing on nothing.
    EXPECT_GT(forms, 50);
    EXPECT_GT(texts, 1000);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

} // namespace
