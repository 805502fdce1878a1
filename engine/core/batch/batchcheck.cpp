// A batch list's outputs: no two enabled tasks write one file, none writes the list, and
// none writes a file an earlier task reads.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kxplugcore/batch.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/outputfiles.h"

namespace {

std::string taskWord(int t)
{
    return "task " + std::to_string(t + 1);
}

} // namespace

// Each name is looked up once and known by its key (KxOutputFiles::fileKey), so a list of
// many thousand tasks is checked in one pass over it. The tasks run in their order: a task
// may read what an earlier one wrote (a chain), but no task may write a file that an earlier
// one read, which would lose that task's source. `files`, when given, gets every file the
// enabled tasks write.
int kxCheckBatchOutputs(const KxBatchList& list, std::string& err, std::vector<std::string>* files)
{
    struct Use {
        int task;
        std::string name; // as the task spells it
    };
    std::unordered_map<std::string, Use> writer; // file key -> the first task writing it
    std::unordered_map<std::string, Use> reader; // file key -> the first task reading it
    const std::string listKey = list.sourceFile().empty() ? std::string() : KxOutputFiles::fileKey(list.sourceFile());
    std::unordered_map<std::string, std::string> own; // file key -> a file the program reads
    for (const std::string& f : KxOutputFiles::programFiles())
        own.emplace(KxOutputFiles::fileKey(f), f);
    for (int t = 0; t < list.size(); ++t) {
        const KxTaskState& st = list.at(t);
        if (!st.isEnabled())
            continue;
        const Any name = st.outputFilename();
        std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
        if (pipe && pipe->restore(st.encoder()) != 0)
            pipe.reset();
        for (const std::string& f : KxOutputFiles::targets(name.isText() ? name.asString() : std::string(), pipe.get())) {
            const std::string key = KxOutputFiles::fileKey(f);
            if (const auto p = own.find(key); p != own.end()) {
                err = taskWord(t) + ": " + KxOutputFiles::programFileRefusal(f, p->second);
                return -1;
            }
            if (key == listKey) {
                err = taskWord(t) + " writes \"" + f + "\", which is the batch list \"" + list.sourceFile() +
                      "\" the run reads; choose another output name";
                return -1;
            }
            if (const auto read = reader.find(key); read != reader.end()) {
                err = taskWord(t) + " writes \"" + f + "\", which is the input file \"" + read->second.name + "\" of " +
                      taskWord(read->second.task) + "; choose another output name";
                return -1;
            }
            const auto [at, added] = writer.emplace(key, Use{t, f});
            if (!added) {
                err = "tasks " + std::to_string(at->second.task + 1) + " and " + std::to_string(t + 1) +
                      " both write \"" + f + "\"";
                return -1;
            }
            if (files)
                files->push_back(f);
        }
        // Known as read once the task's own outputs are checked: a task that writes its
        // own input is refused by its transcoder, with that reason.
        for (const Any& in : st.inputFiles())
            if (in.isText() && in.size() > 0)
                reader.emplace(KxOutputFiles::fileKey(in.asString()), Use{t, in.asString()});
    }
    return 0;
}

int kxCheckBatchOutputs(const KxBatchList& list, std::string& err)
{
    return kxCheckBatchOutputs(list, err, nullptr);
}
