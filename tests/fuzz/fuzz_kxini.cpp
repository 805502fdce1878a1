// The engine's INI reader: any text, every section and key read back.

#include "kx_fuzz.h"
#include "kxplugcore/kxini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KxIniParser ini;
    ini.loadString(std::string(reinterpret_cast<const char*>(data), size));
    for (const Any& s : ini.sections()) {
        for (const Any& k : ini.keys(s.asString())) {
            ini.getValue(s.asString(), k.asString());
            ini.getInt32Value(s.asString(), k.asString(), 0);
            ini.getDoubleValue(s.asString(), k.asString(), 0);
        }
    }
    return 0;
}
