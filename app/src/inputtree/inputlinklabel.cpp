/*
 * Turns one stream parameter into readable text and shows it as a clickable link. refresh() reads
 * the value from the stream, valueText() picks a format by the parameter's name, and the result
 * goes into link markup. A click passes from linkActivated through onLinkActivated to
 * activated(this). The constructor sets no text, so the label stays blank until refresh() runs.
 */
#include "inputlinklabel.h"

#include <cstring>

#include "helpers.h"
#include "inputfile.h"
#include "kxplugcore/kxtext.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/kxhelpers.h"

// A name that is not text becomes an empty string, which matches no format in valueText(), so the
// link then has no text.
InputLinkLabel::InputLinkLabel(InputStream* stream, const Any& paramName, QTreeWidgetItem* row, QWidget* parent)
    : QLabel(parent), m_stream(stream), m_row(row), m_paramName(paramName), m_nameText(paramName.isText() ? paramName.asString() : std::string())
{
    connect(this, &QLabel::linkActivated, this, &InputLinkLabel::onLinkActivated);
}

void InputLinkLabel::onLinkActivated()
{
    emit activated(this);
}

namespace {

} // namespace

QString InputLinkLabel::valueText(const char* name, const Any& value)
{
    if (!name)
        return QString();
    if (std::strcmp(name, "FOURCC") == 0) {
        if (!value.isNumber())
            return QString();
        // The low byte is the first character: 0x34363248 yields 48, 32, 36, 34 in hex, which
        // reads H264.
        const quint32 code = static_cast<quint32>(value.asInt64());
        QString s;
        for (int i = 0; i < 4; ++i)
            s += QChar(static_cast<char16_t>((code >> (8 * i)) & 0xff));
        return s;
    }
    if (std::strcmp(name, "frameAspect") == 0) {
        if (!value.isNumber())
            return QString();
        int num = 0, den = 0;
        KxUtil::ratio(value.asDouble(), num, den, 1999, 0.001);
        return QString::asprintf("%d:%d", num, den);
    }
    if (std::strcmp(name, "framerate") == 0) {
        if (value.type() == Any::Framerate)
            return QString::fromStdString(value.asFramerate().desc(true, true));
        if (value.isNumber() && value.asDouble() > 0)
            return QString::fromStdString(KxFramerate(value.asDouble()).desc(true, true));
        return QString();
    }
    if (std::strcmp(name, "encoding") == 0) {
        if (!value.isNumber())
            return QString();
        const int id = value.asInt();
        for (const Any& e : KxText::availableEncodings()) {
            if (e.type() != Any::Dict)
                continue;
            const Any& ident = e.asDict().get("identifier");
            if (ident.isNumber() && ident.asInt() == id)
                return anyToQString(e.asDict().get("name"));
        }
        return QString();
    }
    if (std::strcmp(name, "duration") == 0)
        return formatHms(secondsOf(value));
    return QString();
}

void InputLinkLabel::refresh()
{
    const Any value = m_stream ? m_stream->param(paramName()) : Any();
    // The value is escaped because the label renders HTML. arg() fills the lowest-numbered marker,
    // so a lone %2 works. The href is a dummy that makes the text clickable; the slot ignores it.
    setText(QStringLiteral("<html><body><a style='text-decoration:none;font-weight:bold' href='x'>%2</a> </body></html>")
                .arg(valueText(paramName(), value).toHtmlEscaped()));
}

#include "moc_inputlinklabel.cpp"
