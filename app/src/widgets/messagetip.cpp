/*
 * Draws a borderless label in the tool-tip style of the platform. The constructor takes screen,
 * palette, margin and opacity and places the bubble once, so it does not follow a control that
 * moves later; setTipText() refits the size and leaves showing to the caller.
 */
#include "messagetip.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QToolTip>

namespace {

QScreen* screenOf(QWidget* control)
{
    if (!control)
        return QGuiApplication::primaryScreen();
    QScreen* own = control->screen();
    // The list of siblings includes the screen itself, so a size of 1 means it stands alone.
    if (own && own->virtualSiblings().size() <= 1)
        return own;
    // A virtual desktop: the screen under the control's top-left corner.
    QScreen* s = QGuiApplication::screenAt(control->mapToGlobal(QPoint(0, 0)));
    // No screen is found when the corner lies outside all of them.
    return s ? s : own;
}

} // namespace

MessageTip::MessageTip(QWidget* control)
    : QLabel(nullptr, Qt::ToolTip), m_control(control)
{
    if (QScreen* s = screenOf(control))
        setScreen(s);
    setPalette(QToolTip::palette());
    ensurePolished();
    setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
    setFrameStyle(QFrame::NoFrame);
    setAlignment(Qt::AlignLeft);
    setIndent(1);
    // The style's hint runs from 0 to 255: 255 gives 1.0, fully opaque.
    setWindowOpacity(style()->styleHint(QStyle::SH_ToolTipLabel_Opacity, nullptr, this) / 255.0);
    if (control)
        move(control->mapToGlobal(QPoint(0, 0)) + QPoint(2, 21));
}

MessageTip::~MessageTip() = default;

void MessageTip::setTipText(const QString& text)
{
    setText(text);
    const QFontMetrics fm(font());
    QSize extra(1, 0);
    // Some fonts draw their descenders past the hint.
    if (fm.descent() == 2 && fm.ascent() >= 11)
        extra.setHeight(1);
    // The size hint depends on the text, so this follows setText().
    resize(sizeHint() + extra);
}

void MessageTip::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope ends this painter before QLabel opens its own on the same widget.
        QStylePainter p(this);
        QStyleOptionFrame opt;
        opt.initFrom(this);
        p.drawPrimitive(QStyle::PE_PanelTipLabel, opt);
    }
    QLabel::paintEvent(event);
}

#include "moc_messagetip.cpp"
