#pragma once
// The program's own look where no start-up style sheet is in force.
//
// KxStyle is a widget style over Qt's "Fusion" style: group boxes get a textured background
// and a white title over a black shadow (light grey when disabled), tree branch lines are
// drawn without expand/collapse boxes, pressed push buttons do not shift their label and
// sub-menus open at once. One instance serves the whole program; it is set on single
// widgets (QWidget::setStyle), never on the whole application. Deleting the instance (the
// program does so at exit) lets the next instance() call make a new one.
//
// KxLogoWidget shows the logo picture in its parent's bottom-right corner; setSegmentedStyle
// turns a row of buttons into one segmented control through style sheets.
//
// Pictures: ":/backgrounds/images/bkgnd_gbox.png" (group boxes), ":/backgrounds/images/
// bkgnd_main.png" (the main window's background, through kxBackgroundPicture) and
// ":/icons/images/logo_bg.png" (the logo). All GUI thread only.

#include <QList>
#include <QPixmap>
#include <QProxyStyle>
#include <QString>
#include <QWidget>

class KxStyle : public QProxyStyle {
    Q_OBJECT

public:
    static KxStyle* instance();
    ~KxStyle() override;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    KxStyle();
};

// The main window's background picture (":/backgrounds/images/bkgnd_main.png"), loaded on
// first use and kept for the run.
const QPixmap& kxMainBackground();

class KxLogoWidget : public QWidget {
    Q_OBJECT

public:
    // Made as a child of parent (which must not be null), sized to the logo picture and
    // placed in the parent's bottom-right corner.
    explicit KxLogoWidget(QWidget* parent);

    // Moves the widget so that its bottom-right corner meets its parent's.
    void moveToCorner();

private:
    int logoWidth = 0;
    int logoHeight = 0;
};

// Gives each button of the row a style sheet so that the row reads as one segmented control:
// the first button rounded on the left, the last on the right, the others without a left
// border; a single button gets the first sheet. With a frame (may be null) the framed sheets
// are used and the frame gets a bottom-rounded sheet of its own. Null buttons are skipped.
void setSegmentedStyle(QList<QWidget*>& buttons, QWidget* frame);

// The sheets setSegmentedStyle gives: the first, middle and last button's (framed or
// plain) and the frame's.
struct KxSegmentSheets {
    QString first, middle, last;
};
const KxSegmentSheets& kxSegmentSheets(bool framed);
const QString& kxSegmentFrameSheet();
