#pragma once
// Checks a transport-stream PID typed into a line edit: the multiplexer's allowed range,
// PIDs already taken by other streams and programs (Intermediate: shown, never stored),
// and reserved ranges (still Acceptable, with a warning). Each check leaves its message
// and colours the line edit's text: red for errors, dark gray for a reserved value.

#include <QIntValidator>
#include <QList>
#include <QString>

#include "kxplugcore/any.h"

class PIDValidator : public QIntValidator {
public:
    // Range 0x30..0x1FF6; `parent` is the line edit it checks.
    explicit PIDValidator(QObject* parent);

    State validate(QString& input, int& pos) const override;

    void setUsed(const AnyVector& used);
    bool isReserved(int pid) const;
    // The message of the last validate ("" when the value is fine).
    QString message() const { return _message; }

    QList<int> _used;
    // Reserved ranges as pairs (first, last), both inclusive.
    AnyVector _reserved;

private:
    mutable QString _message;
};
