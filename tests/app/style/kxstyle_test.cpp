// The program's style: its hints and metrics, group-box titles as drawn (white over a black
// shadow, light grey when disabled), branch lines without boxes, the logo's corner and the
// sheets of a segmented row.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include "kxstyle.h"

namespace {

// Checks the style by asking it for values and by painting into images whose pixels are then
// counted, so no reference pictures are needed. The style is one shared object that instance()
// creates on demand. This test deletes it and has it made again, which is why the others fetch it
// through instance() and keep no pointer across tests. The program has its own main(), because
// widgets need a QApplication and the shared style is deleted while that still exists.
TEST(KxStyleTest, OneSharedInstanceThatANewCallRemakesAfterDeletion)
{
    KxStyle* first = KxStyle::instance();
    EXPECT_EQ(first, KxStyle::instance());
    delete first;
    // The new address is not compared with the old one, as the allocator may hand out the same
    // memory again.
    KxStyle* second = KxStyle::instance();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second, KxStyle::instance());
}

TEST(KxStyleTest, HintsAndMetrics)
{
    KxStyle* style = KxStyle::instance();
    QWidget enabled;
    QWidget disabled;
    disabled.setEnabled(false);
    struct Row {
        const char* what;
        int got;
        // Colours are expected as plain 0xRRGGBB without alpha, which fits a positive int.
        int want;
    } rows[] = {
        {"title colour without widget", style->styleHint(QStyle::SH_GroupBox_TextLabelColor), 0xFFFFFF},
        {"title colour, enabled", style->styleHint(QStyle::SH_GroupBox_TextLabelColor, nullptr, &enabled),
         0xFFFFFF},
        {"title colour, disabled", style->styleHint(QStyle::SH_GroupBox_TextLabelColor, nullptr, &disabled),
         0xCCCCCC},
        {"sub-menu delay", style->styleHint(QStyle::SH_Menu_SubMenuPopupDelay), 0},
        {"button shift x", style->pixelMetric(QStyle::PM_ButtonShiftHorizontal), 0},
        {"button shift y", style->pixelMetric(QStyle::PM_ButtonShiftVertical), 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.want) << r.what;
    // Everything else is the base style's.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    // The scroll bar's width stands for the metrics left to the base style.
    EXPECT_EQ(style->pixelMetric(QStyle::PM_ScrollBarExtent), fusion->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The factory hands over a new object that the caller must delete.
    delete fusion;
}

// Counts pixels of one colour (within a small tolerance) in a rectangle of the picture.
int countColour(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // Nothing is clipped here: the caller must pass an area inside the image.
            const QRgb p = image.pixel(x, y);
            // Alpha is ignored, so 0xFFFFFF matches opaque white. White and the light grey
            // 0xCCCCCC lie 51 apart in each channel, so a tolerance of 8 cannot mix them up.
            if (qAbs(qRed(p) - qRed(colour)) <= 8 && qAbs(qGreen(p) - qGreen(colour)) <= 8 && qAbs(qBlue(p) - qBlue(colour)) <= 8)
                ++n;
        }
    return n;
}

TEST(KxStyleTest, GroupBoxTitleOverItsShadow)
{
    // Anti-aliased edges blend the title into its shadow, so a white title also has a few
    // light grey pixels; a light grey one has no white pixel at all.
    struct Row {
        bool enabled;
        QRgb title;
    } rows[] = {{true, 0xFFFFFF}, {false, 0xCCCCCC}};
    for (const Row& r : rows) {
        QGroupBox box(QStringLiteral("MMMM Output WWWW"));
        box.setStyle(KxStyle::instance());
        box.resize(300, 120);
        box.setEnabled(r.enabled);
        QImage image(box.size(), QImage::Format_ARGB32);
        // Magenta marks pixels that nobody has painted; the last check of the loop looks for
        // leftovers.
        image.fill(Qt::magenta);
        box.render(&image);
        // initFrom() takes over state, rectangle and palette but not the title, so the text and
        // the wanted parts are filled in by hand before the label's rectangle is asked for.
        QStyleOptionGroupBox option;
        option.initFrom(&box);
        option.text = box.title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // Widened by one pixel at the left and top and two at the right and bottom to take in the
        // shadow, then cut to the image because countColour() does not clip.
        const QRect label = KxStyle::instance()
                                ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, &box)
                                .adjusted(-1, -1, 2, 2)
                                .intersected(image.rect());
        ASSERT_FALSE(label.isEmpty());
        EXPECT_GT(countColour(image, label, r.title), 10) << "enabled " << r.enabled;
        EXPECT_GT(countColour(image, label, qRgb(0, 0, 0)), 10) << "enabled " << r.enabled;
        if (!r.enabled) {
            EXPECT_EQ(countColour(image, label, 0xFFFFFF), 0);
        }
        // The textured background is drawn (no untouched pixels inside the box).
        EXPECT_EQ(countColour(image, QRect(10, 40, 200, 40), qRgb(255, 0, 255)), 0);
    }
}

TEST(KxStyleTest, BranchLinesWithoutBoxes)
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QStyleOption option;
    option.rect = QRect(0, 0, 20, 20);
    option.palette.setColor(QPalette::Dark, Qt::black);
    // The item has children and is open, the state in which a tree would normally show an
    // expander. Without State_Children the missing box would prove nothing.
    option.state = QStyle::State_Item | QStyle::State_Sibling | QStyle::State_Children | QStyle::State_Open;
    {
        // The inner scope ends the painter before the image's pixels are read.
        QPainter painter(&image);
        KxStyle::instance()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter);
    }
    // Lines through the middle only: vertical at x 10, horizontal at y 10, dotted.
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                // Any dark pixel off the two middle lines would belong to a box.
                EXPECT_TRUE(x == 10 || y == 10) << x << "," << y;
                ++dark;
            }
    EXPECT_GT(dark, 5);
    // A solid cross would have 20 + 20 - 1 = 39 dark pixels.
    EXPECT_LT(dark, 30); // dotted, and no box
}

TEST(KxStyleTest, LogoFollowsItsParentsCorner)
{
    QWidget parent;
    parent.resize(400, 300);
    // Declared after its parent and so destroyed first. The other way round the parent would
    // delete a child that lives on the stack.
    KxLogoWidget logo(&parent);
    ASSERT_GT(logo.width(), 0);
    ASSERT_GT(logo.height(), 0);
    EXPECT_TRUE(logo.autoFillBackground());
    // QRect's bottom right is the last pixel inside, so a 400 by 300 parent gives 399, 299.
    EXPECT_EQ(logo.geometry().bottomRight(), QPoint(399, 299));
    parent.resize(640, 480);
    // The new corner is expected after this call; the test does not ask whether resizing alone
    // moves the logo.
    logo.moveToCorner();
    EXPECT_EQ(logo.geometry().bottomRight(), QPoint(639, 479));
}

TEST(KxStyleTest, SegmentedRows)
{
    // Sheets are compared as whole strings, tabs included, so even a harmless change of layout in
    // the style's text fails here.
    const QString plainBase =
        "border: 1px solid #5f5f61;\t\t\tborder-bottom: 2px groove #6f6f71;\t\t\tborder-right: 1px groove "
        "#6f6f71;\t\t\tbackground-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fdfdfd, stop: 1 "
        "#c6c5d7);\t\t\t";
    const QString framedBase =
        "border: 1px solid #5f5f61;\t\t\tborder-right: 1px solid #6f6f71;\t\t\tbackground-color: "
        "qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fdfdfd, stop: 1 #c6c5d7);\t\t\t";
    const QString first = "border-top-left-radius:4px;border-bottom-left-radius:4px";
    const QString middle = "border-left:0px;";
    const QString last =
        "border-left:0px;border-right:1px solid #5f5f61;border-top-right-radius:4px;border-bottom-right-radius:4px;";
    const QString frameSheet = "QFrame{border:0px;border-bottom: 1px solid #e0e0e0;border-bottom-left-radius:4px;"
                               "border-bottom-right-radius:4px;}";
    struct Row {
        int buttons;
        bool framed;
        // One sheet per button: the base, then the part for its position. A single button counts
        // as the first and gets only the left corners rounded.
        QStringList want;
    } rows[] = {
        {3, false, {plainBase + first, plainBase + middle, plainBase + last}},
        {1, false, {plainBase + first}},
        {4, true, {framedBase + first, framedBase + middle, framedBase + middle, framedBase + last}},
    };
    for (const Row& r : rows) {
        QWidget frame;
        QList<QWidget*> buttons;
        // The frame is the buttons' parent and deletes them at the end of each row.
        for (int i = 0; i < r.buttons; ++i)
            buttons << new QPushButton(&frame);
        // The frame decides the variant: with nullptr the buttons take the plain base, and the
        // frame's own sheet must stay empty.
        setSegmentedStyle(buttons, r.framed ? &frame : nullptr);
        for (int i = 0; i < r.buttons; ++i)
            EXPECT_EQ(buttons[i]->styleSheet(), r.want[i]) << r.buttons << " button " << i;
        EXPECT_EQ(frame.styleSheet(), r.framed ? frameSheet : QString());
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Takes GoogleTest's own switches out of argv.
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // instance() makes a style if none is left, so this never deletes a stale pointer. It has to
    // run before app is destroyed at the end of main().
    delete KxStyle::instance();
    return rc;
}
