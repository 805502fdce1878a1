// Module settings (the overrides file): read and applied to the registry's modules.

#include "kx_fuzz.h"
#include "kx_fuzz_seeds.h"
#include "kxplugcore/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call only; odd first bytes make fileBytes change a parsed copy of it.
    static const std::string wellFormed = kxfuzz::moduleSettingsSeed();
    AnyDict overrides;
    std::string root;
    if (XmlParser::fromString(kxfuzz::fileBytes(data, size, wellFormed), overrides, &root) != 0)
        return 0;
    KxRegistry* reg = kx_registry();
    reg->setModuleOverrides(overrides);
    AnyDict back;
    reg->getModuleOverrides(back);
    reg->inputExts(true, true);
    // The process goes on to further inputs, so empty overrides are set to keep these from
    // carrying over.
    reg->setModuleOverrides(AnyDict());
    return 0;
}
