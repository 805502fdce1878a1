// Batch lists (.kbl) and the task states in them: loaded, every task read, and the list
// written and loaded again.

#include "kx_fuzz.h"
#include "kx_fuzz_seeds.h"
#include "kxplugcore/task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string wellFormed = kxfuzz::batchListSeed();
    const std::string& path = kxfuzz::writeFile(kxfuzz::fileBytes(data, size, wellFormed), ".kbl");
    KxBatchList list;
    if (list.load(Any(path)) != 0)
        return 0;
    for (int i = 0; i < list.size(); ++i) {
        const KxTaskState& t = list.at(i);
        t.isEnabled();
        t.get("filename");
    }
    if (list.save(Any(path)) == 0) {
        KxBatchList again;
        again.load(Any(path));
    }
    return 0;
}
