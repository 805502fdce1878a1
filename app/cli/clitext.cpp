#include "clitext.h"

#include "helpers.h"

namespace KxCli {

Any toAny(const QString& text)
{
    return qStringToAny(text);
}

QString toQString(const Any& value)
{
    return anyToQString(value);
}

bool isTrue(const Any& value)
{
    if (value.isText())
        return value.size() > 0;
    if (value.isNumber())
        return value.asDouble() != 0.0;
    return false;
}

QString valueText(const Any& value)
{
    if (value.isText())
        return toQString(value);
    return QString::fromStdString(value.toString());
}

}  // namespace KxCli
