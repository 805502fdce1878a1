#include "clitext.h"

#include <QByteArray>

#include <algorithm>

namespace KxCli {

Any toAny(const QString& text)
{
    qsizetype len = text.indexOf(QChar(0));
    if (len < 0)
        len = text.size();
    const QString t = text.left(len);
    if (std::all_of(t.begin(), t.end(), [](QChar c) { return c.unicode() <= 127; })) {
        const QByteArray a = t.toLatin1();
        return Any(std::string(a.constData(), static_cast<size_t>(a.size())));
    }
    return Any(std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), static_cast<size_t>(t.size())));
}

QString toQString(const Any& value)
{
    switch (value.type()) {
    case Any::WString: {
        const std::u16string w = value.asWString();
        const size_t end = w.find(u'\0');
        return QString::fromUtf16(w.data(), static_cast<qsizetype>(end == std::u16string::npos ? w.size() : end));
    }
    case Any::String:
        return QString::fromLocal8Bit(value.asString().c_str());
    default:
        return QStringLiteral("N/A");
    }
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

} // namespace KxCli
