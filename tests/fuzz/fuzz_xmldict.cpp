// The XML dictionary reader: any file is refused or read whole, and what it reads is
// written and read back the same.

#include <cstdlib>

#include "kx_fuzz.h"
#include "kx_fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string wellFormed = kxfuzz::xmlDictSeed();
    const std::string xml = kxfuzz::fileBytes(data, size, wellFormed);
    AnyDict dict;
    std::string root;
    Any version;
    if (XmlParser::fromString(xml, dict, &root, &version) != 0)
        return 0;
    std::string again;
    if (XmlParser::toString(again, dict, root, version) != 0)
        return 0; // a root tag or version the writer does not take
    AnyDict back;
    if (XmlParser::fromString(again, back) != 0 || !(back == dict))
        std::abort(); // the writer's own output must read back the same
    return 0;
}
