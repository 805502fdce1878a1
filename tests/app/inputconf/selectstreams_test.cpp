// The stream selection dialog: exactly the required number checked per type, the oldest
// giving way, refused unchecks and the order in which the choice is read.

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

#include "kx_app_fixtures.h"
#include "selectstreams.h"

namespace {

// Builds a visible SelectStreams from generated names and drives it the way a user would. The name
// lists are declared before the dialog, so they are destroyed after it and the pointers handed to
// it stay valid for its whole life.
struct Dialog {
    QStringList video, audio, subtitle;
    std::unique_ptr<SelectStreams> dialog;
    QListWidget* list = nullptr;

    // Counts of names per type ("v0", "a0", "s0" ...); a negative count gives a null list.
    Dialog(int videos, int audios, int subtitles, std::array<int, 3> required)
    {
        // A count of 0 or below adds no names; whether a type has no list or an empty one is
        // decided by the pointers below.
        auto fill = [](QStringList& names, const char* prefix, int n) {
            for (int i = 0; i < n; ++i)
                names << QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i);
        };
        fill(video, "v", videos);
        fill(audio, "a", audios);
        fill(subtitle, "s", subtitles);
        const QStringList* names[3] = {videos < 0 ? nullptr : &video, audios < 0 ? nullptr : &audio,
                                       subtitles < 0 ? nullptr : &subtitle};
        // The array is a parameter of this constructor, so the pointer from data() is good only
        // until the constructor returns.
        dialog = std::make_unique<SelectStreams>(names, required.data(), nullptr);
        list = dialog->findChild<QListWidget*>(QStringLiteral("streamList"));
        dialog->show();
        // Clicks need real item rectangles, hence the wait for the window. The ASSERT macros
        // return from the function and cannot be used in a constructor, so a failure here is
        // recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    }
    QListWidgetItem* item(const QString& text) const
    {
        const auto found = list->findItems(text, Qt::MatchExactly);
        // Two items with the same text give null just as a missing one does, so a test cannot act
        // on the wrong row.
        return found.size() == 1 ? found.first() : nullptr;
    }
    // A mouse click on the item's check box.
    void clickCheck(const char* text)
    {
        QListWidgetItem* it = item(QString::fromLatin1(text));
        ASSERT_NE(it, nullptr) << text;
        QStyleOptionViewItem opt;
        opt.initFrom(list->viewport());
        opt.rect = list->visualItemRect(it);
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        opt.text = it->text();
        opt.features |= QStyleOptionViewItem::HasDisplay;
        // The style works out the box from the option, which is why the row rectangle, the text
        // and the check indicator flag are filled in first. visualItemRect() gives viewport
        // coordinates, so the click goes to the viewport and not to the list.
        const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
        ASSERT_TRUE(box.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
    }
    // The space key on the item, which toggles its check box.
    void pressSpace(const char* text)
    {
        QListWidgetItem* it = item(QString::fromLatin1(text));
        ASSERT_NE(it, nullptr) << text;
        // The list applies the key to its current item, so that has to be set first.
        list->setCurrentItem(it);
        QTest::keyClick(list, Qt::Key_Space);
    }
    QStringList checked() const
    {
        // Goes by rows, so it tells which items are checked but not in what order they were;
        // selection() shows the order.
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                out << list->item(i)->text();
        return out;
    }
    QList<int> selection() const
    {
        // The -7 in front proves that earlier contents are kept: if the dialog cleared the list,
        // removeFirst() would take away a real index and the comparisons would fail.
        QList<int> out{-7}; // selection() appends
        dialog->selection(out);
        out.removeFirst();
        return out;
    }
};

} // namespace

TEST(SelectStreams, FormAndItems)
{
    Dialog d(2, 3, 1, {1, 2, 1});
    EXPECT_EQ(d.dialog->windowTitle(), QStringLiteral("Select streams..."));
    EXPECT_TRUE(d.dialog->windowFlags() & Qt::Tool);
    auto* message = d.dialog->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->wordWrap());
    EXPECT_EQ(message->text(), QStringLiteral("Source selection contains more streams than required for "
                                              "current operation. Please select streams you want to use:"));
    ASSERT_NE(d.list, nullptr);
    const struct {
        const char* text;
        int type;
        int index;
        bool checked;
        bool enabled;
    } items[] = {
        {"v0", 0, 0, true, true},
        {"v1", 0, 1, false, true},
        {"a0", 1, 0, true, true},
        {"a1", 1, 1, true, true},
        {"a2", 1, 2, false, true},
        {"s0", 2, 0, true, false},
    };
    // Fatal because the loop uses the row number as an index into the table; an extra row would
    // read past its end.
    ASSERT_EQ(d.list->count(), int(std::size(items)));
    for (int i = 0; i < d.list->count(); ++i) {
        const QListWidgetItem* it = d.list->item(i);
        SCOPED_TRACE(items[i].text);
        EXPECT_EQ(it->text(), QString::fromLatin1(items[i].text));
        EXPECT_EQ(it->type(), items[i].type);
        EXPECT_EQ(it->data(Qt::UserRole).toInt(), items[i].index);
        EXPECT_TRUE(it->flags() & Qt::ItemIsUserCheckable);
        EXPECT_EQ(it->checkState() == Qt::Checked, items[i].checked);
        EXPECT_EQ(bool(it->flags() & Qt::ItemIsEnabled), items[i].enabled);
    }
    // The result is flat and carries no type marks: 0 for v0, then 0 and 1 for the audio streams,
    // then 0 for s0. A reader splits it by the required counts.
    EXPECT_EQ(d.selection(), (QList<int>{0, 0, 1, 0}));
}

TEST(SelectStreams, CheckingOneMoreUnchecksTheOldest)
{
    Dialog d(-1, 3, -1, {0, 1, 0});
    EXPECT_EQ(d.checked(), QStringList{"a0"});
    d.clickCheck("a2");
    EXPECT_EQ(d.checked(), QStringList{"a2"});
    EXPECT_EQ(d.selection(), QList<int>{2});
    d.pressSpace("a1");
    EXPECT_EQ(d.checked(), QStringList{"a1"});
    EXPECT_EQ(d.selection(), QList<int>{1});
}

TEST(SelectStreams, SelectionFollowsTheOrderOfChecking)
{
    Dialog d(-1, 3, -1, {0, 2, 0});
    EXPECT_EQ(d.checked(), (QStringList{"a0", "a1"}));
    d.clickCheck("a2");
    EXPECT_EQ(d.checked(), (QStringList{"a1", "a2"}));
    EXPECT_EQ(d.selection(), (QList<int>{1, 2}));
    // The order is a1, a2 at this point, so checking a0 drops a1. By rows that reads a0, a2, but
    // by time of checking it is 2, 0.
    d.clickCheck("a0");
    EXPECT_EQ(d.checked(), (QStringList{"a0", "a2"}));
    EXPECT_EQ(d.selection(), (QList<int>{2, 0}));
}

TEST(SelectStreams, UncheckingIsRefused)
{
    Dialog d(-1, 3, -1, {0, 2, 0});
    d.clickCheck("a1");
    EXPECT_EQ(d.checked(), (QStringList{"a0", "a1"}));
    d.pressSpace("a0");
    EXPECT_EQ(d.checked(), (QStringList{"a0", "a1"}));
    // The refused uncheck does not count as a new check: a0 is still the oldest.
    d.clickCheck("a2");
    // Had the space key moved a0 to the end, the order would be a1, a0 and checking a2 would drop
    // a1, leaving 0, 2 instead of 1, 2.
    EXPECT_EQ(d.selection(), (QList<int>{1, 2}));
}

TEST(SelectStreams, SingleStreamIsFixed)
{
    Dialog d(1, 2, -1, {1, 1, 0});
    QListWidgetItem* v0 = d.item(QStringLiteral("v0"));
    ASSERT_NE(v0, nullptr);
    EXPECT_FALSE(v0->flags() & Qt::ItemIsEnabled);
    // Both ways of toggling are tried on the disabled item; neither may change it.
    d.clickCheck("v0");
    d.pressSpace("v0");
    EXPECT_EQ(v0->checkState(), Qt::Checked);
    d.clickCheck("a1");
    EXPECT_EQ(d.selection(), (QList<int>{0, 1}));
}

TEST(SelectStreams, TypesWithoutNamesAndTheOrderOfTypes)
{
    // The audio list is empty but not null, and one audio stream is required. It adds neither a
    // row nor an index, so the selection below has two numbers for three required streams.
    Dialog d(3, 0, 2, {1, 1, 1});
    EXPECT_EQ(d.list->count(), 5);
    // Subtitle changed before video: video still comes first.
    d.clickCheck("s1");
    d.clickCheck("v2");
    EXPECT_EQ(d.selection(), (QList<int>{2, 1}));

    Dialog none(-1, -1, -1, {0, 0, 0});
    EXPECT_EQ(none.list->count(), 0);
    EXPECT_TRUE(none.selection().isEmpty());
}

TEST(SelectStreams, RequiredCountsOutOfRange)
{
    // A type on offer with no required stream still keeps one checked, so that checking
    // another has one to replace.
    Dialog zero(-1, 3, -1, {0, 0, 0});
    EXPECT_EQ(zero.checked(), QStringList{"a0"});
    zero.clickCheck("a1");
    EXPECT_EQ(zero.checked(), QStringList{"a1"});
    EXPECT_EQ(zero.selection(), QList<int>{1});

    // More required than offered: all are checked and stay so.
    Dialog many(-1, 2, -1, {0, 5, 0});
    EXPECT_EQ(many.checked(), (QStringList{"a0", "a1"}));
    many.clickCheck("a0");
    EXPECT_EQ(many.checked(), (QStringList{"a0", "a1"}));
    EXPECT_EQ(many.selection(), (QList<int>{0, 1}));
}

TEST(SelectStreams, OtherItemChangesAreNoCheck)
{
    Dialog d(-1, 3, -1, {0, 1, 0});
    d.item(QStringLiteral("a2"))->setText(QStringLiteral("renamed"));
    // Changing the text of a checked item also reports an item change. It must not disturb the
    // choice, and the index stays 0 because it does not come from the text.
    d.item(QStringLiteral("a0"))->setText(QStringLiteral("first"));
    EXPECT_EQ(d.checked(), QStringList{"first"});
    EXPECT_EQ(d.selection(), QList<int>{0});
}

TEST(SelectStreams, OkAndCancel)
{
    for (const auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        // A new dialog for each button, since the click closes it.
        Dialog d(-1, 2, -1, {0, 1, 0});
        auto* box = d.dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(box->button(button), Qt::LeftButton);
        EXPECT_FALSE(d.dialog->isVisible());
        EXPECT_EQ(d.dialog->result(), button == QDialogButtonBox::Ok ? QDialog::Accepted : QDialog::Rejected);
    }
}
