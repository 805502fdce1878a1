/*
 * Converts between Qt strings, raw file-name bytes and engine values. An argument's bytes become
 * UTF-16 in argumentText(), stray bytes held as lone surrogates, and nameBytes() and fileAny()
 * turn that form back into bytes. Text meant for display goes through shown(), which spells stray
 * bytes out, so its result must not be used to open a file.
 */
#include "clitext.h"

#include <QByteArray>

#include <algorithm>
#include <string>

#include "kxutil/kxutf.h"

namespace KxCli {

Any toAny(const QString& text)
{
    // The text "ab", NUL, "cd" is cut to "ab" before its width is chosen, so characters after the
    // NUL cannot make the value wide.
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

namespace {

QString fromUtf16(const std::u16string& w)
{
    return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

std::string bytesOf(const QString& text)
{
    return kxutf::nameFromUtf16(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

// Stray bytes shown as "\xnn".
QString shown(const std::string& bytes)
{
    return QString::fromUtf8(kxutf::shownBytes(bytes));
}

} // namespace

QString argumentText(const char* bytes)
{
    return fromUtf16(kxutf::nameToUtf16(bytes ? bytes : ""));
}

QByteArray nameBytes(const QString& text)
{
    const std::string b = bytesOf(text);
    return QByteArray(b.data(), static_cast<qsizetype>(b.size()));
}

Any fileAny(const QString& text)
{
    if (!kxutf::holdsStrayBytes(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())))
        return toAny(text);
    // A byte 0xFF held as U+DCFF returns to 0xFF here, and the value ends before the first NUL.
    const std::string b = bytesOf(text);
    return Any(b.substr(0, b.find('\0')));
}

QString displayName(const QString& text)
{
    return shown(bytesOf(text));
}

QString messageText(const std::string& bytes)
{
    return shown(bytes);
}

QString toQString(const Any& value)
{
    switch (value.type()) {
    case Any::WString: {
        const std::u16string w = value.asWString();
        const size_t end = w.find(u'\0');
        return QString::fromUtf16(w.data(), static_cast<qsizetype>(end == std::u16string::npos ? w.size() : end));
    }
    case Any::String: {
        const std::string s = value.asString();
        const std::string bytes(s.c_str()); // up to a NUL
        // Bytes that are not UTF-8 bypass the local decoder, which could not show them faithfully.
        return kxutf::isValidUtf8(bytes) ? QString::fromLocal8Bit(bytes.c_str()) : shown(bytes);
    }
    default:
        return QStringLiteral("N/A");
    }
}

bool isTrue(const Any& value)
{
    // Only the length counts for text, so the text "0" is true while the number 0 is false.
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
