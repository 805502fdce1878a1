/*
 * Prints the plug-ins and modules that the engine's registry holds, as text for the console.
 * listModules walks the registry by index and writes a line for each plug-in, followed by the
 * entries of its modules. An attribute may be of an unexpected kind, so version, type and priority
 * are tested before use and have a fallback. The line builders put each entry together as bytes
 * and turn it into a QString once, through messageText.
 */
#include "modulelist.h"

#include <QString>
#include <QTextStream>

#include <string>

#include "clitext.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/registry.h"

namespace KxCli {

namespace {

// An attribute's narrow text, "N/A" for any other value.
std::string narrowOrNa(const Any& v)
{
    return v.type() == Any::String ? v.asString() : std::string("N/A");
}

QString plugInLine(const KxPlugin* p)
{
    const std::string tags = isTrue(p->getAttr("debug")) ? "[debug]" : "";
    return messageText(KxUtil::format("Plugin: '%s' %s %s (%s %s)\n", p->name(),
                                      p->description(), tags.c_str(),
                                      narrowOrNa(p->getAttr("version")).c_str(),
                                      narrowOrNa(p->getAttr("versionDate")).c_str()));
}

// A type that is not a number becomes 0, which moduleTypeName shows as "Unknown", so such a module
// is still listed.
QString moduleLine(const KxModule* m)
{
    const Any typeAttr = m->getAttr("type");
    const int type = typeAttr.isNumber() ? typeAttr.asInt() : 0;
    std::string line =
        KxUtil::format("Module: '%s' %s [%s]", m->name(), m->desc(), moduleTypeName(type));

    if (type == KX_MODULE_DECODER) {
        const Any prio = m->getAttr("priority");
        line += "\n\t- priority=" + std::to_string(prio.isNumber() ? prio.asInt() : 0);
        // Only extensions that all are narrow texts make an 8-bit list.
        const Any exts = m->getAttr("exts");
        // One element of another kind drops the whole extension list, while the priority written
        // before it stays.
        if (exts.type() == Any::Vector) {
            bool narrow = true;
            for (const Any& e : exts.asVector())
                narrow = narrow && e.type() == Any::String;
            if (narrow)
                line += ", extensions: " + exts.asVector().join(", ");
        }
    } else if (type == 7) {
        line += "\n\t- supports FOURCCs:";
        const Any fourccs = m->getAttr("inFOURCC");
        if (fourccs.type() == Any::Vector) {
            for (const Any& f : fourccs.asVector()) {
                if (!f.isNumber())
                    continue;
                // A FOURCC is held with its first character in the lowest byte: 0x34363248 gives
                // 0x48, 0x32, 0x36, 0x34 and prints as "H264". Unsigned 32 bits keep the shifts
                // free of sign bits when the attribute holds a negative number.
                const uint32_t v = static_cast<uint32_t>(f.asInt64());
                line += ' ';
                for (int b = 0; b < 4; ++b)
                    line += static_cast<char>((v >> (8 * b)) & 0xff);
            }
        }
    }
    line += '\n';
    return messageText(line);
}

} // namespace

const char* moduleTypeName(int type)
{
    // Each result is a string literal, so a caller may keep the pointer and must not free it.
    switch (type) {
    case 2: return "Stream decoder";
    case 3: return "Stream encoder";
    case 4: return "Source";
    case 5: return "Sink";
    case 6: return "Audio encoder";
    case 7: return "Video encoder";
    case 8: return "Audio decoder";
    case 9: return "Video decoder";
    case 10: return "Stream multiplexer";
    case 11: return "Stream demultiplexer";
    case 12: return "Video filter";
    case 13: return "Audio filter";
    case 14: return "Video processing pipeline";
    case 16: return "Audio processing pipeline";
    default: return "Unknown";
    }
}

void listModules(QTextStream& out)
{
    KxRegistry* reg = kx_registry();
    out << "Library path: " << messageText(KxUtil::libraryPath()) << "\n";
    const int plugins = reg->nrPlugins();
    out << plugins << " plug-ins containing " << reg->nrModules(0) << " modules loaded.\n";
    for (int i = 0; i < plugins; ++i) {
        const KxPlugin* p = reg->plugin(i);
        // A missing plug-in is passed over, so fewer blocks than the count printed above may
        // follow.
        if (!p)
            continue;
        out << "---\n"
            << plugInLine(p);
        for (int j = 0; j < p->nrModules(0); ++j) {
            if (const KxModule* m = p->module(j))
                out << moduleLine(m);
        }
    }
    out.flush();
}

} // namespace KxCli
