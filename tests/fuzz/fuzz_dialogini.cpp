// The settings-dialog plug-ins' INI files: read through a settings table with a field of
// every type the tables use, and looked up key by key.

#include <cstring>

#include "kx_fuzz.h"
#include "kx_fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string& path = kxfuzz::writeFile(text, ".ini");
    kxfuzz::DialogRecord record{};
    size_t n = 0;
    const ConfigTableEntry* table = kxfuzz::dialogTable(&n);
    transferConfigTable("load", path.c_str(), "Settings", table, n, &record);
    if (ConfigNode* list = parseConfigText(text.data(), text.size())) {
        findConfigValue(list, "Settings", "Int");
        setConfigValue(list, "Settings", "Added", "1");
        freeConfigList(list);
    }
    return 0;
}
