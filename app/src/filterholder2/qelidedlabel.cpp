/*
 * Keeps the whole text apart from the text QLabel shows, so that a new text, a new mode or a
 * resize can each elide again from the original through updateElidedText().
 */
#include "qelidedlabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

struct QElidedLabel::Private {
    QString fullText;
    Qt::TextElideMode mode = Qt::ElideMiddle;
};

QElidedLabel::QElidedLabel(QWidget* parent)
    : QLabel(parent), d(std::make_unique<Private>())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QElidedLabel::~QElidedLabel() = default;

QString QElidedLabel::fullText() const
{
    return d->fullText;
}

Qt::TextElideMode QElidedLabel::textElideMode() const
{
    return d->mode;
}

void QElidedLabel::setTextElideMode(Qt::TextElideMode mode)
{
    d->mode = mode;
    updateElidedText();
}

void QElidedLabel::setAlignment(Qt::Alignment alignment)
{
    QLabel::setAlignment(alignment);
}

QSize QElidedLabel::sizeHint() const
{
    return QSize(contentsRect().width(), QLabel::sizeHint().height());
}

// QLabel's own minimum depends on the shown text; a fixed width of 10 lets a layout shrink the
// label, and the text is then elided to fit.
QSize QElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    hint.setWidth(10);
    return hint;
}

void QElidedLabel::setText(const QString& text)
{
    d->fullText = text;
    updateElidedText();
}

void QElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedText();
}

void QElidedLabel::updateElidedText()
{
    const QFontMetrics metrics(font());
    const int available = width();
    // A text exactly as wide as the label is still shown whole.
    if (available < metrics.horizontalAdvance(d->fullText))
        QLabel::setText(metrics.elidedText(d->fullText, d->mode, available));
    else
        QLabel::setText(d->fullText);
}

#include "moc_qelidedlabel.cpp"
