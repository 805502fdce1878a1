/*
 * Paints group boxes and tree branches itself and passes the remaining drawing to Fusion through
 * QProxyStyle. A group box is built in layers: the textured background, then the title's shadow,
 * then Fusion's frame and title over both. Pictures are loaded on first use, after their resource
 * has been registered, and the group box and main window pictures stay in function-local statics.
 * The logo widget and the segmented buttons need no painting code: one uses a palette brush, the
 * other style sheets assembled from a common base.
 */
#include "kxstyle.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>

#include "kxicons.h"

// Q_INIT_RESOURCE declares an external function, so it has to be used outside any namespace. Moved
// into the unnamed namespace below, it would refer to a symbol that does not exist there.
static void initBackgroundsResource()
{
    Q_INIT_RESOURCE(backgrounds);
}

namespace {

KxStyle* s_instance = nullptr;

void kxInitBackgrounds()
{
    // The static's initialiser runs once, so later calls cost only a check. The comma expression
    // exists to give the void call a value to store.
    static const bool done = (initBackgroundsResource(), true);
    (void)done;
}

// The resource is registered before the static is built. The picture is loaded a single time, so a
// load that came too early would leave a null pixmap for the rest of the run. Loading inside the
// function also puts it off until a QGuiApplication exists, which QPixmap needs.
const QPixmap& groupBoxBackground()
{
    kxInitBackgrounds();
    static const QPixmap picture(QStringLiteral(":/backgrounds/images/bkgnd_gbox.png"));
    return picture;
}

// Neither colour has alpha bits, so both fit into the int that styleHint returns. QColor::fromRgb
// ignores alpha and makes them opaque.
constexpr QRgb TitleEnabled = 0xFFFFFF;
constexpr QRgb TitleDisabled = 0xCCCCCC;

} // namespace

KxStyle* KxStyle::instance()
{
    // Made on demand, without a lock. The destructor clears the pointer again, so this test also
    // covers the time after a deletion.
    if (!s_instance)
        s_instance = new KxStyle();
    return s_instance;
}

// QProxyStyle takes ownership of the Fusion style given to it, so nothing here deletes it.
KxStyle::KxStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

KxStyle::~KxStyle()
{
    // Without this reset instance() would hand out a dangling pointer after the style is deleted.
    if (s_instance == this)
        s_instance = nullptr;
}

void KxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const
{
    // Other elements, and calls without an option or painter, go to the base unchanged, so the
    // code below can use both pointers freely.
    if (element != PE_IndicatorBranch || !option || !painter) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Dotted branch lines only: no box with a plus or minus sign.
    const QRect r = option->rect;
    // midH is an x coordinate and midV a y coordinate: together they are the crossing point of the
    // cell. With x 10 and width 20, midH is 20.
    const int midH = r.x() + r.width() / 2;
    const int midV = r.y() + r.height() / 2;
    // The dots come from the brush pattern: each line is a one-pixel-wide rectangle filled with
    // it.
    const QBrush brush(option->palette.color(QPalette::Dark), Qt::Dense4Pattern);
    const QStyle::State s = option->state;
    // The arm from the crossing point to the item. QRect::right() is x + width - 1, hence the + 1:
    // with x 10 and width 20 the arm covers pixels 20 to 29. In a right-to-left layout the item
    // lies on the other side and the arm covers 10 to 19.
    if (s & State_Item) {
        if (option->direction == Qt::RightToLeft)
            painter->fillRect(r.left(), midV, midH - r.left(), 1, brush);
        else
            painter->fillRect(midH, midV, r.right() - midH + 1, 1, brush);
    }
    // The lower half is drawn only when another sibling follows. The last item of a branch
    // therefore gets an L shape, and a cell with State_Sibling alone gets an unbroken vertical
    // line.
    if (s & State_Sibling)
        painter->fillRect(midH, midV, 1, r.bottom() - midV + 1, brush);
    // The upper half links to the row above and stops one pixel short of midV, where the arm or
    // the lower half starts. A cell with none of these states stays empty.
    if (s & (State_Item | State_Sibling | State_Children | State_Open))
        painter->fillRect(midH, r.top(), 1, midV - r.top(), brush);
}

void KxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                 QPainter* painter, const QWidget* widget) const
{
    // The cast gives null for a null option as well as for one of another type, so the single test
    // of box below covers both.
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || !box || !painter) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    painter->save();
    const QRect contents = widget ? widget->contentsRect() : option->rect;
    // Only the size of contents is used; the position is fixed. Contents of 200 by 100 fill x 1 to
    // 200 and y 8 to 114. The top 8 pixels stay free of texture.
    painter->fillRect(QRect(1, 8, contents.width(), contents.height() + 7), QBrush(groupBoxBackground()));
    // The shadow has to be painted before the base call at the end, which puts the real title on
    // top of it. The rectangle comes from the style's own layout, so both texts stay exactly one
    // pixel apart.
    if (box->subControls & SC_GroupBoxLabel) {
        // The title's black shadow, one pixel down and right.
        const QRect label = subControlRect(CC_GroupBox, box, SC_GroupBoxLabel, widget).translated(1, 1);
        painter->setPen(Qt::black);
        painter->drawText(label, Qt::AlignCenter, box->text);
    }
    painter->restore();

    // Fusion draws the title in the palette's WindowText and ignores the label colour
    // hint: hand it a copy whose WindowText is the hinted colour.
    QStyleOptionGroupBox copy(*box);
    // The colour is asked for through styleHint, so the enabled and disabled cases are decided in
    // one place. The changes go into a copy because the caller's option is const.
    const QColor title = QColor::fromRgb(static_cast<QRgb>(styleHint(SH_GroupBox_TextLabelColor, box, widget)));
    copy.textColor = title;
    copy.palette.setColor(QPalette::WindowText, title);
    QProxyStyle::drawComplexControl(control, &copy, painter, widget);
}

int KxStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    // A shift of 0 in both directions keeps the label still while the button is down.
    if (metric == PM_ButtonShiftHorizontal || metric == PM_ButtonShiftVertical)
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int KxStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                       QStyleHintReturn* returnData) const
{
    switch (hint) {
    case SH_Menu_SubMenuPopupDelay:
        return 0;
    // The widget's enabled state decides, not the option's; without a widget the title counts as
    // enabled.
    case SH_GroupBox_TextLabelColor:
        return static_cast<int>((!widget || widget->isEnabled()) ? TitleEnabled : TitleDisabled);
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

// The resource must be registered before the static is built, as for the group box picture.
const QPixmap& kxMainBackground()
{
    kxInitBackgrounds();
    static const QPixmap picture(QStringLiteral(":/backgrounds/images/bkgnd_main.png"));
    return picture;
}

KxLogoWidget::KxLogoWidget(QWidget* parent)
    : QWidget(parent)
{
    // Must come before the picture is loaded, since the path lies in the icon resource.
    kxInitIcons();
    const QPixmap logo(QStringLiteral(":/icons/images/logo_bg.png"));
    // The picture's size is kept because moveToCorner works from it, so both fields must be set
    // before the call at the end of the constructor.
    logoWidth = logo.width();
    logoHeight = logo.height();
    QPalette pal = palette();
    // The picture is the window brush and auto-fill paints it, so no paintEvent is needed. A brush
    // texture repeats; because the widget is resized to the picture, it shows just once.
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(logo));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(logoWidth, logoHeight);
    moveToCorner();
}

// In a parent of 800 by 600 a logo of 200 by 50 goes to (600, 550). The position is worked out
// only when this is called, so it has to be called again after the parent changes size.
void KxLogoWidget::moveToCorner()
{
    if (QWidget* p = parentWidget())
        move(p->width() - logoWidth, p->height() - logoHeight);
}

namespace {

// Appends to base, which must therefore end with a finished declaration. The order matters: a
// later declaration overrides an earlier one for the same property, so border-left:0px takes away
// the left side of the border set in base and neighbours do not show a double line.
KxSegmentSheets segmentVariants(const QString& base)
{
    return KxSegmentSheets{
        base + QStringLiteral("border-top-left-radius:4px;border-bottom-left-radius:4px"),
        base + QStringLiteral("border-left:0px;"),
        base + QStringLiteral("border-left:0px;border-right:1px solid #5f5f61;"
                              "border-top-right-radius:4px;border-bottom-right-radius:4px;")};
}

// Ends with a semicolon so that segmentVariants can append further declarations directly.
const QString& segmentGradient()
{
    static const QString gradient = QStringLiteral(
        "background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #fdfdfd, stop: 1 #c6c5d7);\t\t\t");
    return gradient;
}

} // namespace

// Both sets are built on the first call, whichever is asked for, and then kept, so the returned
// reference stays valid.
const KxSegmentSheets& kxSegmentSheets(bool framed)
{
    static const KxSegmentSheets plain = segmentVariants(
        QStringLiteral("border: 1px solid #5f5f61;\t\t\tborder-bottom: 2px groove #6f6f71;"
                       "\t\t\tborder-right: 1px groove #6f6f71;\t\t\t") +
        segmentGradient());
    static const KxSegmentSheets withFrame = segmentVariants(
        QStringLiteral("border: 1px solid #5f5f61;\t\t\tborder-right: 1px solid #6f6f71;\t\t\t") + segmentGradient());
    return framed ? withFrame : plain;
}

const QString& kxSegmentFrameSheet()
{
    static const QString sheet = QStringLiteral(
        "QFrame{border:0px;border-bottom: 1px solid #e0e0e0;border-bottom-left-radius:4px;"
        "border-bottom-right-radius:4px;}");
    return sheet;
}

void setSegmentedStyle(QList<QWidget*>& buttons, QWidget* frame)
{
    const KxSegmentSheets& sheets = kxSegmentSheets(frame != nullptr);
    const qsizetype n = buttons.size();
    // The place in the list decides the sheet, and null entries keep their place: with a null in
    // the middle of three, the outer two still get the first and last sheets. Testing for the
    // first place before the last settles the case of a single button.
    for (qsizetype i = 0; i < n; ++i) {
        QWidget* button = buttons[i];
        if (!button)
            continue;
        if (i == 0)
            button->setStyleSheet(sheets.first);
        else if (i == n - 1)
            button->setStyleSheet(sheets.last);
        else
            button->setStyleSheet(sheets.middle);
    }
    if (frame)
        frame->setStyleSheet(kxSegmentFrameSheet());
}

#include "moc_kxstyle.cpp"
