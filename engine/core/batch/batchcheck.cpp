// A batch list's outputs: no two enabled tasks write one file, and none writes the list.

#include <memory>

#include "kxplugcore/batch.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/outputfiles.h"

int kxCheckBatchOutputs(const KxBatchList& list, std::string& err)
{
    struct Output {
        int task;
        std::string file;
    };
    std::vector<Output> seen;
    for (int t = 0; t < list.size(); ++t) {
        const KxTaskState& st = list.at(t);
        if (!st.isEnabled())
            continue;
        const Any name = st.outputFilename();
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        if (pipe && pipe->restore(st.encoder()) != 0)
            pipe.reset();
        for (const std::string& f : KxOutputFiles::files(name.isText() ? name.asString() : std::string(), pipe.get())) {
            if (!list.sourceFile().empty() && KxOutputFiles::sameFile(f, list.sourceFile())) {
                err = "task " + std::to_string(t + 1) + " writes \"" + f + "\", which is the batch list \"" +
                      list.sourceFile() + "\" the run reads; choose another output name";
                return -1;
            }
            for (const Output& o : seen)
                if (KxOutputFiles::sameFile(o.file, f)) {
                    err = "tasks " + std::to_string(o.task + 1) + " and " + std::to_string(t + 1) +
                          " both write \"" + f + "\"";
                    return -1;
                }
            seen.push_back(Output{t, f});
        }
    }
    return 0;
}
