// A batch list's outputs: no two enabled tasks write one file, and none writes the list.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kxplugcore/batch.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/outputfiles.h"

// Each output name is looked up once and known by its key (KxOutputFiles::fileKey), so a
// list of many thousand tasks is checked in one pass over it. `files`, when given, gets
// every file the enabled tasks write.
int kxCheckBatchOutputs(const KxBatchList& list, std::string& err, std::vector<std::string>* files)
{
    std::unordered_map<std::string, int> writer; // file key -> the first task writing it
    const std::string listKey = list.sourceFile().empty() ? std::string() : KxOutputFiles::fileKey(list.sourceFile());
    for (int t = 0; t < list.size(); ++t) {
        const KxTaskState& st = list.at(t);
        if (!st.isEnabled())
            continue;
        const Any name = st.outputFilename();
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        if (pipe && pipe->restore(st.encoder()) != 0)
            pipe.reset();
        for (const std::string& f : KxOutputFiles::files(name.isText() ? name.asString() : std::string(), pipe.get())) {
            const std::string key = KxOutputFiles::fileKey(f);
            if (key == listKey) {
                err = "task " + std::to_string(t + 1) + " writes \"" + f + "\", which is the batch list \"" +
                      list.sourceFile() + "\" the run reads; choose another output name";
                return -1;
            }
            const auto [at, added] = writer.emplace(key, t);
            if (!added) {
                err = "tasks " + std::to_string(at->second + 1) + " and " + std::to_string(t + 1) +
                      " both write \"" + f + "\"";
                return -1;
            }
            if (files)
                files->push_back(f);
        }
    }
    return 0;
}

int kxCheckBatchOutputs(const KxBatchList& list, std::string& err)
{
    return kxCheckBatchOutputs(list, err, nullptr);
}
