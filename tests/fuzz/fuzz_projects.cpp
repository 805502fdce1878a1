// Project files (.kpj): read, loaded into a project (input files reopened from their
// decoder states, the target restored, a user preset switched to) and saved again.

#include <cstdlib>

#include "kx_read_file.h"
#include "kx_fuzz.h"
#include "kx_fuzz_project.h"
#include "kx_fuzz_seeds.h"
#include "kxplugcore/registry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxfix::loadPlugins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The richest seed, without its first byte: the project the recipes change.
    static const std::string wellFormed = [] {
        const std::string seed = kxfix::wholeFile(KX_FUZZ_SEED_DIR "/fuzz_projects/full.kpj");
        return seed.empty() ? seed : seed.substr(1);
    }();
    AnyDict dict;
    std::string root;
    if (XmlParser::fromString(kxfuzz::fileBytes(data, size, wellFormed), dict, &root) != 0)
        return 0;
    Project project;
    if (project.load(dict, root) == -1)
        return 0; // refused as a whole
    // Whatever part of the target was restored, the project saves, and its file reads back
    // the same.
    AnyDict saved;
    project.save(saved);
    AnyDict again;
    if (XmlParser::fromString(kxfuzz::projectFile(saved), again) != 0 || !(again == saved))
        std::abort();
    return 0;
}
