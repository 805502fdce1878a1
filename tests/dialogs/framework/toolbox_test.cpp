/*
 * Checks how ToolBox arranges its sections and how a section folds away. The sections share one
 * grid with two rows each: a header row with a toggle button and a bold title, then a row for the
 * page. The tests find the widgets by grid position through the at helper, so they depend on that
 * row scheme.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "kxdlg/toolbox.h"

namespace {

// Gives null both for an empty cell and for a widget of another type, so one ASSERT_NE covers
// both.
template <class T>
T* at(QGridLayout* g, int row, int column)
{
    QLayoutItem* item = g->itemAtPosition(row, column);
    return item ? qobject_cast<T*>(item->widget()) : nullptr;
}

} // namespace

TEST(ToolBox, LayoutIsAScrolledTopAlignedGrid)
{
    ToolBox box;
    auto* layout = qobject_cast<QVBoxLayout*>(box.layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->contentsMargins(), QMargins());
    EXPECT_EQ(layout->itemAt(0)->widget(), box.scrollArea());
    EXPECT_EQ(box.scrollArea()->parentWidget(), &box);
    EXPECT_TRUE(box.scrollArea()->widgetResizable());
    EXPECT_EQ(box.scrollArea()->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(box.scrollArea()->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(box.scrollArea()->widget(), box.innerFrame());
    EXPECT_EQ(box.grid()->alignment(), Qt::AlignTop);
}

TEST(ToolBox, SectionsStackAndCollapse)
{
    ToolBox box;
    auto* first = new QWidget;
    auto* second = new QWidget;
    box.addItem(first, "Video Format", ":/res/down.png", ":/res/right.png");
    box.addItem(second, "Bitrate", ":/res/down.png", ":/res/right.png");
    // isVisible is true only when the ancestors are shown too, so the box has to be shown before
    // the checks below.
    box.show();

    struct Row {
        int row;
        const char* title;
        QWidget* page;
    };
    // The second title sits in row 2 because each section takes two rows: header 0 and page 1,
    // then header 2 and page 3.
    for (const Row& r : {Row{0, "Video Format", first}, Row{2, "Bitrate", second}}) {
        auto* button = at<QToolButton>(box.grid(), r.row, 0);
        auto* label = at<QLabel>(box.grid(), r.row, 1);
        ASSERT_NE(button, nullptr) << r.title;
        ASSERT_NE(label, nullptr) << r.title;
        EXPECT_EQ(label->text(), r.title);
        EXPECT_TRUE(label->font().bold());
        EXPECT_GE(label->font().weight(), QFont::Bold);
        EXPECT_EQ(at<QWidget>(box.grid(), r.row + 1, 0), r.page);
        EXPECT_EQ(r.page->parentWidget(), box.innerFrame());
        EXPECT_EQ(button->parentWidget(), box.innerFrame());
        EXPECT_TRUE(button->isCheckable());
        EXPECT_TRUE(button->isChecked());
        EXPECT_TRUE(r.page->isVisible());
    }
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    box.grid()->getItemPosition(box.grid()->indexOf(second), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(rowSpan, 1);
    // The page lies under both the button column and the title column.
    EXPECT_EQ(columnSpan, 2);

    auto* button = at<QToolButton>(box.grid(), 0, 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(first->isVisible());
    // Folding one section must leave the other open.
    EXPECT_TRUE(second->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(first->isVisible());
}
