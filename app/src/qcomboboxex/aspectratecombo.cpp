/*
 * Offers the frame aspects an encoder accepts as a combo box, with an optional line edit for a
 * ratio of the user's own. setCodec reads the current value and the allowed range from the codec
 * and builds the list through addChoice. After that the slots carry user input back: a listed
 * choice goes straight to the codec, while typed text is only checked during typing and written
 * once editing is finished. m_customMode tells whether the edit is in charge, and m_updating
 * silences the slots while the code itself changes the widgets.
 */
#include "aspectratecombo.h"

#include <QColor>
#include <QIcon>
#include <QLineEdit>
#include <QPalette>
#include <QToolTip>

#include "codecfill.h"
#include "kxplugcore/any.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"

namespace {

constexpr int MaxDenominator = 10000;
constexpr double RatioEpsilon = 0.001;
// These two values are markers stored as item data, not ratios. They come back from the item
// unchanged, so comparing them with == is exact.
constexpr double SquarePixelAspect = 0.0;
constexpr double CustomAspect = -1.0;

// Numbers in tool tips: up to six significant digits.
QString num(double v)
{
    return QString::number(v, 'g', 6);
}

// x as the fraction n:d that the tool tips show (a denominator of 0 counts as 1).
void fraction(double x, int& n, int& d)
{
    n = 0;
    d = 1;
    KxUtil::ratio(x, n, d, MaxDenominator, RatioEpsilon);
    if (d == 0)
        d = 1;
}

} // namespace

// "16:9" gives about 1.778 and "1.85" gives 1.85. A malformed pair such as "4:" or "4:0" gives -1,
// while text without a colon that is no number gives 0; callers pass the result to inRange before
// using it.
double parseAspectRatio(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        bool ok = false;
        const float v = text.toFloat(&ok);
        return ok ? static_cast<double>(v) : 0.0;
    }
    bool okNum = false;
    bool okDen = false;
    const float n = text.left(colon).toFloat(&okNum);
    const float d = text.mid(colon + 1).toFloat(&okDen);
    if (!okNum || !okDen || d == 0.0f)
        return -1.0;
    return static_cast<double>(n) / static_cast<double>(d);
}

AspectRateCombo::AspectRateCombo(QWidget* parent) : QComboBox(parent)
{
    // Qt emits activated for a choice made by the user only, so setCurrentIndex during a fill does
    // not write back to the codec.
    connect(this, &QComboBox::activated, this, &AspectRateCombo::onActivated);
}

// Call this before setCodec, which sets the edit's visibility and text only if it is already
// known. Null is allowed and leaves the combo without a field for typing.
void AspectRateCombo::setCustomEdit(QLineEdit* edit)
{
    m_customEdit = edit;
    m_customMode = false;
    if (!m_customEdit)
        return;
    m_customEdit->hide();
    connect(m_customEdit, &QLineEdit::textEdited, this, &AspectRateCombo::onCustomChange);
    connect(m_customEdit, &QLineEdit::editingFinished, this, &AspectRateCombo::onCustomFinished);
}

void AspectRateCombo::addChoice(double v, double current, bool* found)
{
    // Read anew for every choice: the output size may follow the aspect.
    const int w = intParam(m_codec, "width");
    const int h = intParam(m_codec, "height");
    int n = 0;
    int d = 1;
    if (v == SquarePixelAspect) {
        // A 720x576 output gives 720 / 576 = 1.25, shown as the frame aspect that square pixels
        // lead to. A height of 0 counts as 1 to avoid dividing by zero.
        const double frameAspect = static_cast<double>(w) / static_cast<double>(h ? h : 1);
        fraction(frameAspect, n, d);
        const double g = static_cast<double>(n) / d;
        addItem(QIcon(QStringLiteral(":/icons/images/square.png")), tr("Square px."), SquarePixelAspect);
        setItemData(count() - 1,
                    tr("Square pixels. \nWith current output dimensions frame aspect will be ") +
                        QString::asprintf("%d:%d", n, d) + QStringLiteral(" (") + num(g) + QStringLiteral(")"),
                    Qt::ToolTipRole);
    } else {
        fraction(v, n, d);
        const double g = static_cast<double>(n) / d;
        const QString text = QString::asprintf("%d:%d", n, d);
        addItem(text, v);
        // Pixel aspect is height times frame aspect over width. For 16:9 at 1920x1080 that is 1080
        // * 1.7778 / 1920, about 1, so the tip says square pixels; at 720x576 it is about 1.422.
        const double p = h * g / (w ? w : 1);
        int pn = 0;
        int pd = 1;
        fraction(p, pn, pd);
        QString tip = tr("Frame aspect: ") + text + QStringLiteral(" (") + num(g) + QStringLiteral(")") +
                      tr("\nWith current output dimensions pixel aspect will be ") +
                      QString::asprintf("%d:%d", pn, pd);
        if (KxUtil::equ(p, 1.0, 0.0001))
            tip += tr(" (Square pixels)");
        else
            tip += QStringLiteral(" (") + num(p) + QStringLiteral(")");
        setItemData(count() - 1, tip, Qt::ToolTipRole);
    }
    // The tolerance lets a rounded codec value match: 1.7777 selects 16:9, being 0.00008 away. In
    // custom mode nothing is selected here, so the typed ratio is not replaced by a list entry of
    // equal value.
    if (!m_customMode && KxUtil::equ(v, current, 0.0005)) {
        setCurrentIndex(count() - 1);
        *found = true;
    }
}

void AspectRateCombo::setCodec(KxCodec* encoder)
{
    if (!beginCodecFill(this, m_codec, encoder, m_updating))
        return;
    const Any currentAny = m_codec->getParam("frameAspectEx");
    const double current = currentAny.isNumber() ? currentAny.asDouble() : 0.0;

    std::vector<double> choices;
    const Any range = m_codec->getParam("aspectRange");
    // A vector is a closed list of choices. Both limits become 0, which also keeps the "Custom"
    // entry out below.
    if (range.type() == Any::Vector) {
        for (const Any& v : range.asVector())
            choices.push_back(v.isNumber() ? v.asDouble() : 0.0);
        m_lowest = 0.0;
        m_highest = 0.0;
        m_customMode = false;
        if (m_customEdit)
            m_customEdit->hide();
    } else {
        // Without a list the three standard choices are offered, and "min" and "max" bound what
        // may be typed. A missing or non-numeric limit counts as 0.
        const AnyDict& limits = range.type() == Any::Dict ? range.asDict() : AnyDict::null();
        const Any& lo = limits.get("min");
        const Any& hi = limits.get("max");
        m_lowest = lo.isNumber() ? lo.asDouble() : 0.0;
        m_highest = hi.isNumber() ? hi.asDouble() : 0.0;
        choices = {SquarePixelAspect, 4.0 / 3.0, 16.0 / 9.0};
    }
    if (m_customEdit)
        m_customEdit->setVisible(m_customMode);

    bool found = false;
    for (double v : choices)
        addChoice(v, current, &found);

    // A lower limit other than 0 is the sign that the codec takes free ratios.
    const bool hasCustom = m_lowest != 0.0;
    if (hasCustom) {
        addItem(tr("Custom"), CustomAspect);
        setItemData(count() - 1, tr("Custom frame aspect"), Qt::ToolTipRole);
    }

    if (!found) {
        // 0 means no aspect is set or none could be read, so the first entry is taken.
        if (current == 0.0) {
            setCurrentIndex(0);
        } else {
            if (!hasCustom)
                kxAssertFail("src\\qcomboboxex(227)", "AspectRateCombo: current frame aspect is not among the choices");
            setCurrentIndex(count() - 1);
            KxRatio r(24, 1);
            r = KxRatio::fromDouble(current, 1199);
            r.reduce();
            if (m_customEdit) {
                m_customEdit->show();
                // setText does not emit textEdited, so showing the codec's value does not run the
                // check for typed text.
                m_customEdit->setText(QString::asprintf("%d:%d", r.num, r.den));
            }
            m_customMode = true;
        }
    }
    setEnabled(count() > 1);
    // Cleared last, because the slots return early while it is set.
    m_updating = false;
}

bool AspectRateCombo::inRange(double aspect) const
{
    // Written so that a text that reads as no number at all (NaN) is out of range too.
    return aspect >= m_lowest && aspect <= m_highest;
}

// The edit must exist; both callers test it first. A palette keeps separate colours per group, so
// setting just one would lose the red once the window becomes inactive.
void AspectRateCombo::setEditColour(const QColor& colour)
{
    QPalette pal = m_customEdit->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(g, QPalette::Text, colour);
    m_customEdit->setPalette(pal);
}

void AspectRateCombo::onActivated()
{
    if (m_updating || !m_codec)
        return;
    const double v = currentData().toDouble();
    if (v == CustomAspect) {
        if (m_customEdit)
            m_customEdit->show();
        m_customMode = true;
        // The edit may already hold a ratio, so it is applied at once instead of waiting for an
        // edit. The marker -1 itself never reaches the codec.
        onCustomFinished();
        return;
    }
    m_customMode = false;
    if (m_customEdit)
        m_customEdit->hide();
    m_codec->setParam("frameAspect", Any(v));
    emit valueChanged();
}

// Feedback while typing only: a half-typed "16:" turns red but is neither replaced nor sent to the
// codec.
void AspectRateCombo::onCustomChange()
{
    if (m_updating || !m_codec || !m_customEdit)
        return;
    // Reset on each edit, so the range message disappears as soon as the text is valid again.
    m_customEdit->setToolTip(tr("Custom aspect ratio"));
    QColor colour = Qt::black;
    const double v = parseAspectRatio(m_customEdit->text());
    if (!inRange(v)) {
        colour = Qt::red;
        const QString tip = tr("Invalid aspect ratio, must be between %1 and %2").arg(m_lowest).arg(m_highest);
        m_customEdit->setToolTip(tip);
        QToolTip::showText(m_customEdit->mapToGlobal(QPoint(0, 0)), tip, m_customEdit);
    }
    setEditColour(colour);
}

void AspectRateCombo::onCustomFinished()
{
    if (m_updating || !m_codec || !m_customEdit)
        return;
    double v = parseAspectRatio(m_customEdit->text());
    if (!inRange(v)) {
        // An unusable ratio falls back to 4:3, and the text is changed with it so that the edit
        // shows what the codec receives. With limits 1 and 3, for example, "5:1" is replaced and
        // 1.333 is set.
        v = 4.0 / 3.0;
        m_updating = true;
        m_customEdit->setText(QStringLiteral("4:3"));
        m_updating = false;
    }
    m_codec->setParam("frameAspect", Any(v));
    setEditColour(Qt::black);
    emit valueChanged();
}

#include "moc_aspectratecombo.cpp"
