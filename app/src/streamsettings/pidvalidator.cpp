/*
 * Judges a typed decimal PID in steps: first the integer range, then the PIDs in use, then the
 * reserved ranges. The first check that applies decides the state, message and text colour, so a
 * PID both used and reserved is reported as used.
 */
#include "pidvalidator.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPalette>

PIDValidator::PIDValidator(QObject* parent) : QIntValidator(0x30, 0x1FF6, parent) {}

QValidator::State PIDValidator::validate(QString& input, int& pos) const
{
    State r = QIntValidator::validate(input, pos);
    QColor colour = Qt::black;
    if (r == Acceptable) {
        bool ok = false;
        const int pid = input.toInt(&ok, 10);
        if (!ok) {
            _message = QCoreApplication::translate("QIntValidator", "Error: invalid PID value");
            r = Invalid;
            colour = Qt::red;
        } else if (_used.contains(pid)) {
            _message = QCoreApplication::translate("QIntValidator",
                                                   "Error: PID value already assigned to other stream / program.");
            // Intermediate rather than Invalid lets typing go on: with 256 taken, the user can
            // still pass through it to 2560.
            r = Intermediate;
            colour = Qt::red;
        } else if (isReserved(pid)) {
            _message = QCoreApplication::translate(
                "QIntValidator", "Warning: PID value in DVB/ATSC/ARIB reserved range (0x10 - 0x3f, 0x1ff7 - 0x1ffe).");
            colour = Qt::darkGray;
        } else {
            _message.clear();
        }
    } else {
        // The limits are shown in hexadecimal although input is decimal: 48 becomes 0x30.
        const QString bottom = QStringLiteral("0x%1 ").arg(QString::number(this->bottom(), 16));
        const QString top = QStringLiteral("0x%1 ").arg(QString::number(this->top(), 16));
        _message = QCoreApplication::translate("QIntValidator", "Error: PID value not in allowed range (%1 - %2).")
                       .arg(bottom, top);
        colour = Qt::red;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(parent())) {
        QPalette pal = edit->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setBrush(g, QPalette::Text, colour);
        edit->setPalette(pal);
    }
    return r;
}

void PIDValidator::setUsed(const AnyVector& used)
{
    _used.clear();
    // A non-numeric entry becomes 0, which lies below the default range and so matches no PID
    // accepted there.
    for (const Any& v : used)
        _used.append(v.isNumber() ? v.asInt() : 0);
}

bool PIDValidator::isReserved(int pid) const
{
    // With the pair (16, 63), 48 and 63 are reserved and 64 is not. Entries that aren't pairs are
    // skipped.
    for (const Any& r : _reserved) {
        if (r.type() != Any::Pair)
            continue;
        const auto [first, last] = r.asPair();
        if (first <= pid && pid <= last)
            return true;
    }
    return false;
}
