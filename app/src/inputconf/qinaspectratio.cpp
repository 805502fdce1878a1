/*
 * Keeps one current ratio in step with a button text and a line edit, and announces new values
 * through aspectChanged(). The fixed choices all pass through applyRatio(), typed text through
 * onCustomChange(), and a stream's own ratio through setAspect(). The button's text doubles as the
 * state from which onCirculate() finds the next choice, so labels and menu texts have to stay
 * identical. init() binds the two child widgets; the other methods check both pointers and skip
 * the part of the display that is absent.
 */
#include "qinaspectratio.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

#include "aspectratecombo.h"
#include "kxplugcore/kxhelpers.h"

namespace {

// Menu and button texts; the button text also tells onCirculate where it stands.
QString squareText() { return QInAspectRatio::tr("Square pixels"); }
QString text4_3() { return QStringLiteral("4:3"); }
QString text16_9() { return QStringLiteral("16:9"); }
QString text221() { return QStringLiteral("2.21:1"); }
QString customText() { return QInAspectRatio::tr("Custom"); }

// Both limits are themselves excluded: a typed ratio of exactly 5 is refused.
constexpr double MinRatio = static_cast<double>(0.2f);
constexpr double MaxRatio = 5.0;

void setTextColour(QLineEdit* edit, const QColor& colour)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Text, colour);
    edit->setPalette(pal);
}

} // namespace

QInAspectRatio::QInAspectRatio(QWidget* parent) : QFrame(parent)
{
}

int QInAspectRatio::init(bool withReset)
{
    if (!m_actions.isEmpty())
        return 0; // the menu is made once
    m_edit = findChild<QLineEdit*>();
    m_button = findChild<QToolButton*>();
    if (m_edit) {
        m_edit->hide();
        // textEdited reports typing only, so the setText() calls in onCustom() and setAspect() do
        // not come back through onCustomChange().
        connect(m_edit, &QLineEdit::textEdited, this, &QInAspectRatio::onCustomChange);
    }
    m_customRatio = 1.0;

    auto* menu = new QMenu(this);
    m_actions << menu->addAction(squareText(), this, &QInAspectRatio::onSquare);
    m_actions << menu->addAction(text4_3(), this, &QInAspectRatio::on4_3);
    m_actions << menu->addAction(text16_9(), this, &QInAspectRatio::on16_9);
    m_actions << menu->addAction(text221(), this, &QInAspectRatio::on221);
    m_actions << menu->addAction(customText(), this, &QInAspectRatio::onCustom);
    if (withReset)
        m_actions << menu->addAction(tr("Reset to Original"), this, &QInAspectRatio::onOriginal);

    if (m_button) {
        m_button->setMenu(menu);
        m_button->setPopupMode(QToolButton::MenuButtonPopup);
        connect(m_button, &QToolButton::clicked, this, &QInAspectRatio::onCirculate);
    }
    return 0;
}

QString QInAspectRatio::ratioText(double x)
{
    if (x == 0.0)
        return tr("Reset to original");
    int num = 1000;
    int den = 1000;
    KxUtil::ratio(x, num, den, 10000, 0.001);
    // 4:3 and 16:9 pass this limit, but 2.21 is 221:100 and falls through to "2.210000". That is
    // why on221() hands its own label to applyRatio(); otherwise onCirculate() would not recognise
    // the button text.
    if (num > 0 && den > 0 && num <= 200 && den <= 200)
        return QString::asprintf("%d:%d", num, den);
    return QString::asprintf("%f", x);
}

void QInAspectRatio::applyRatio(double x, const QString& label)
{
    // Leaving the custom mode also clears the red colour and the tooltip that an invalid entry may
    // have left behind.
    if (m_edit) {
        setTextColour(m_edit, Qt::black);
        m_edit->setToolTip(tr("Custom aspect ratio"));
        m_edit->setEnabled(false);
        m_edit->hide();
    }
    if (m_button)
        m_button->setText(label.isNull() ? ratioText(x) : label);
    m_ratio = x;
    emit aspectChanged(x);
}

void QInAspectRatio::on4_3() { applyRatio(Ratio4_3); }
void QInAspectRatio::on16_9() { applyRatio(Ratio16_9); }
void QInAspectRatio::on221() { applyRatio(Ratio221, text221()); }
void QInAspectRatio::onOriginal() { applyRatio(0.0); }

void QInAspectRatio::onSquare()
{
    // Without a known frame size, square pixels stand for a square picture.
    const double ratio = m_height != 0 ? static_cast<double>(m_width) / m_height : 1.0;
    // A frame of 1920 by 1080 gives 1.7778, the same as 16:9, so the label is passed explicitly to
    // keep the two choices apart on the button.
    applyRatio(ratio, squareText());
}

void QInAspectRatio::onCustom()
{
    if (m_edit) {
        m_edit->setEnabled(true);
        m_edit->show();
        // The starting text is the last valid custom ratio, or the one setAspect() stored,
        // whichever came later.
        m_edit->setText(ratioText(m_customRatio));
    }
    if (m_button)
        m_button->setText(customText());
    m_ratio = m_customRatio;
    emit aspectChanged(m_customRatio);
}

// Steps from square to 4:3, 16:9, 2.21:1, custom and back to square. Any other text, such as
// "Reset to original", leads to square as well.
void QInAspectRatio::onCirculate()
{
    const QString current = m_button ? m_button->text() : QString();
    if (current == squareText())
        on4_3();
    else if (current == text4_3())
        on16_9();
    else if (current == text16_9())
        on221();
    else if (current == text221())
        onCustom();
    else
        onSquare();
}

void QInAspectRatio::onCustomChange(const QString& text)
{
    if (!m_edit)
        return;
    m_edit->setToolTip(tr("Custom aspect ratio"));
    QColor colour = Qt::black;
    const double ratio = parseAspectRatio(text);
    // Input outside the range, which is common halfway through typing, changes only colour and
    // tooltip: the last valid ratio stays current and nothing is emitted.
    if (ratio > MinRatio && ratio < MaxRatio) {
        m_customRatio = ratio;
        m_ratio = ratio;
        emit aspectChanged(ratio);
    } else {
        colour = Qt::red;
        m_edit->setToolTip(tr("Invalid aspect ratio"));
        QToolTip::showText(m_edit->mapToGlobal(QPoint(0, 0)), m_edit->toolTip(), m_edit);
    }
    setTextColour(m_edit, colour);
}

int QInAspectRatio::setAspect(double ratio, int width, int height)
{
    if (width != 0) {
        m_width = width;
        m_height = height;
    }
    if (m_edit)
        m_edit->hide();

    int num = 1000;
    int den = 1000;
    const bool exact = KxUtil::ratio(ratio, num, den, 10000, 0.001);
    QString label;
    bool custom = false;
    // The named ratios are tested before square pixels, so a 1920 by 1080 stream at 16:9 is
    // labelled "16:9". The last test computes the pixel's own shape: 1000 by 500 at ratio 2 gives
    // 500 * 2 / 1000 = 1, hence "Square pixels".
    if (exact && num == 4 && den == 3)
        label = text4_3();
    else if (exact && num == 16 && den == 9)
        label = text16_9();
    else if (exact && num == 221 && den == 100)
        label = text221();
    else if (m_width != 0 && KxUtil::equ(m_height * ratio / m_width, 1.0, 0.0001))
        label = squareText();
    else {
        label = customText();
        custom = true;
    }
    if (m_button)
        m_button->setText(label);
    if (m_edit) {
        if (custom) {
            // A custom ratio is shown to be edited.
            m_edit->setEnabled(true);
            m_edit->show();
        }
        m_edit->setText(ratioText(ratio));
    }
    // Stored for every label, so a later onCustom() starts from the stream's ratio.
    m_customRatio = ratio;
    m_ratio = ratio;
    emit aspectChanged(ratio);
    return 0;
}

int QInAspectRatio::aspect(double& ratio, int& width, int& height) const
{
    ratio = m_ratio;
    width = m_width;
    height = m_height;
    return 0;
}

// Touches the widgets only; aspect() goes on returning the stored ratio and frame size.
void QInAspectRatio::reset()
{
    if (m_button)
        m_button->setText(text4_3());
    if (m_edit) {
        m_edit->clear();
        m_edit->setEnabled(false);
    }
}

#include "moc_qinaspectratio.cpp"
