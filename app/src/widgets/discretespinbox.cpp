#include "discretespinbox.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QLineEdit>
#include <QMenu>

#include "messagetip.h"

DiscreteSpinbox::DiscreteSpinbox(QWidget* parent)
    : QSpinBox(parent)
{
    setObjectName(QStringLiteral("DiscreteSpinboxClass"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("DiscreteSpinbox"));
    connect(this, &QAbstractSpinBox::editingFinished, this, &DiscreteSpinbox::onEditingFinished);
    // The value to put right at the end of editing is the one the user typed last. It is
    // not taken in validate(): the spin box validates its own texts too (when it shows its
    // value again after refusing a typed one), which would replace it.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!valueCheck)
            return;
        QString number = text;
        number.chop(suffix().size());
        bool isNumber = false;
        const int v = number.toInt(&isNumber, 10);
        if (isNumber)
            pendingValue = v;
    });
}

DiscreteSpinbox::~DiscreteSpinbox()
{
    delete tip;
}

void DiscreteSpinbox::setValueList(const AnyVector& dictionaries, const char* key, int value)
{
    allowedValues.clear();
    int maximum = -66666666;
    int minimum = 66666666;
    for (const Any& d : dictionaries) {
        if (d.type() != Any::Dict || !key)
            continue;
        const Any& entry = d.asDict().get(key);
        if (!entry.isValid() || entry.isText())
            continue;
        int v = 0;
        try {
            v = entry.asInt();
        } catch (const std::exception&) {
            continue;
        }
        maximum = std::max(maximum, v);
        minimum = std::min(minimum, v);
        if (!allowedValues.contains(Any(v)))
            allowedValues.append(Any(v));
    }
    lineEdit()->setReadOnly(true);
    if (!listMode)
        wrappingBeforeList = wrapping();
    // Stepping past either end of the list goes round to the other end.
    setWrapping(true);
    setRange(minimum, maximum);
    setValue(value);
    listMode = true;
}

void DiscreteSpinbox::clearValueList()
{
    lineEdit()->setReadOnly(false);
    if (listMode)
        setWrapping(wrappingBeforeList);
    listMode = false;
    allowedValues.clear();
}

void DiscreteSpinbox::setValueCheck(bool on)
{
    valueCheck = on;
}

void DiscreteSpinbox::setMultiple(int m)
{
    multiple = m < 1 ? 1 : m;
}

void DiscreteSpinbox::setMenu(QMenu* m)
{
    menu = m;
}

void DiscreteSpinbox::stepBy(int steps)
{
    if (!listMode) {
        QSpinBox::stepBy(steps);
        return;
    }
    const int n = allowedValues.size();
    if (n == 0)
        return;
    int i = allowedValues.indexOf(Any(value()));
    i -= steps; // the list runs from the largest value down
    if (i < 0)
        i = n - 1;
    else if (i >= n)
        i = 0;
    setValue(allowedValues[i].asInt());
}

void DiscreteSpinbox::setTextColor(const QColor& c) const
{
    // The disabled look stays the style's: a disabled box greys out like every other control
    // (during a transcode the whole output page is disabled).
    QPalette pal = lineEdit()->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        pal.setColor(g, QPalette::Text, c);
    lineEdit()->setPalette(pal);
}

QValidator::State DiscreteSpinbox::validate(QString& text, int& position) const
{
    if (!valueCheck)
        return QSpinBox::validate(text, position);

    QString number = text;
    number.chop(suffix().size());
    bool isNumber = false;
    const int v = number.toInt(&isNumber, 10); // unreadable text counts as 0

    QString message;
    if (v < minimum())
        message = tr("Value must be >= %1").arg(minimum());
    else if (v > maximum())
        message = tr("Value must be <= %1").arg(maximum());
    else if (v % multiple != 0)
        message = tr("Value must be multiple of %1").arg(multiple);

    QValidator::State state;
    if (!message.isEmpty()) {
        setTextColor(Qt::red);
        state = QValidator::Intermediate;
    } else if (!isNumber) {
        // Text that is no number is never a value, even where 0 would be one.
        setTextColor(Qt::black);
        state = QValidator::Intermediate;
    } else {
        setTextColor(Qt::black);
        state = QValidator::Acceptable;
    }

    if (tip && tip->isVisible())
        tip->hide();
    if (!message.isEmpty()) {
        if (!tip)
            tip = new MessageTip(const_cast<DiscreteSpinbox*>(this));
        tip->setTipText(message);
        tip->show();
    }
    return state;
}

void DiscreteSpinbox::onEditingFinished()
{
    if (pendingValue != -1) {
        const int v = pendingValue;
        if (v > maximum())
            setValue(maximum());
        else if (v < minimum())
            setValue(minimum());
        else if (v % multiple != 0)
            setValue(multiple * (v / multiple));
        pendingValue = -1;
    }
    if (tip)
        tip->hide();
    setTextColor(Qt::black);
}

void DiscreteSpinbox::contextMenuEvent(QContextMenuEvent* event)
{
    if (!menu) {
        event->ignore();
        return;
    }
    qDebug() << "popup";
    menu->exec(event->globalPos());
    event->accept();
    qDebug() << "popup done";
}

#include "moc_discretespinbox.cpp"
