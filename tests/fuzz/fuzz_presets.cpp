// The user preset container (.kps): loaded, checked against the modules, and written
// and loaded again.

#include "kx_fuzz.h"
#include "kx_fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string wellFormed = kxfuzz::presetsSeed();
    const std::string& path = kxfuzz::writeFile(kxfuzz::fileBytes(data, size, wellFormed), ".kps");
    KxUserPresets presets;
    int version = 0;
    if (presets.load(Any(path), 0, &version) != 0)
        return 0;
    presets.checkPresets();
    if (presets.save(Any(path)) == 0) {
        KxUserPresets again;
        again.load(Any(path));
    }
    return 0;
}
