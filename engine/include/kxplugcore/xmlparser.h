#pragma once
// XML dictionary files: a whole AnyDict stored to, and restored from, an XML file.
//
// One grammar for every such file: the root element is the dictionary, named by the
// caller's root tag, with the attributes "version" (the version value) and "vkind" (the
// version's kind name, so an int 3 and a text "2.0" come back as they went in). Each value
// is one element whose name is the kind's name (Any::typeName) and whose attribute "k"
// holds its key; items of a vector have no key:
//
//   <HalvexProject version="3" vkind="int">
//     <int k="count">12</int>
//     <string k="name">clip &lt;1&gt;</string>
//     <string k="raw" enc="base64">/wA=</string>      texts XML cannot carry
//     <block k="settings" size="4">AAECAw==</block>
//     <framerate k="fr" num="30000" den="1001" fo="1" df="1"/>
//     <vector k="list"><int>1</int><dict><double k="x">0.1</double></dict></vector>
//   </HalvexProject>
//
// Values of the pointer kind are not written. A file that is not well-formed, or holds an
// element or value this grammar does not know, is refused as a whole. Nothing here throws.

#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/kxdefs.h"

// Why a file or text was refused: the value refused and the keys that lead to it from the
// root, or where the file stops making sense, and where in the file either stands.
struct KXCORE_API XmlFault {
    // A step from the root down: a dictionary's key, or the item of a vector (index >= 0).
    struct Step {
        std::string key;
        int index = -1;
    };
    std::vector<Step> path;
    std::string what;   // what is wrong there ("holds ..., which ..."); empty: nothing was refused
    long long line = 0; // where it stands in the file (1-based; 0 when not known)
    long long byte = 0; // ... and the bytes before it

    // The fault as a message: the path from step `from` on (`streams[0]: "type"`), what is
    // wrong, and where ("(line 20, byte 613)").
    std::string text(size_t from = 0) const;
};

class KXCORE_API XmlParser {
public:
    // Writes `dict` to `path` (narrow or wide text) under the root element `rootTag`.
    // The file is written to a temporary file beside it and renamed over the target, so a
    // failed write leaves any earlier file as it was. 0 = written; non-zero on failure
    // (bad path or root tag, write error).
    static int storeDict(const Any& path, const AnyDict& dict, const std::string& rootTag,
                         const Any& version = Any());

    // Reads `path` into `dict` (replacing its contents). 0 = read; -1 when the file is
    // missing, unreadable or damaged, or holds an unknown element: `dict`, `rootTag` and
    // `version` are then left as they were.
    static int restoreDict(const Any& path, AnyDict& dict, std::string* rootTag = nullptr,
                           Any* version = nullptr);
    // The same with the root tag handed back as a narrow-text Any.
    static int restoreDict(const Any& path, AnyDict& dict, Any& rootTag, Any& version);

    // In-memory forms of the same grammar.
    static int toString(std::string& xml, const AnyDict& dict, const std::string& rootTag,
                        const Any& version = Any());
    static int fromString(const std::string& xml, AnyDict& dict, std::string* rootTag = nullptr,
                          Any* version = nullptr);

    // Why the last restoreDict or fromString on this thread refused its input (a fault with
    // no `what` after one that read it).
    static const XmlFault& lastFault();
};
