/*
 * Decides whether a run would write into this process's own standard output. Names are not
 * compared as text: each output name is matched with descriptor 1 by device and inode. For a saved
 * project or batch list the names are first rebuilt from the stored task state, while a user
 * preset gives its output name directly.
 */
#include "clistdout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "kxplugcore/batch.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/task.h"
#include "kxplugcore/xmlparser.h"

namespace KxCli {

namespace {

bool isStandardOutput(const std::string& name)
{
    // A name that does not exist yet fails stat() and so counts as a different file.
    struct stat out, st;
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(name.c_str(), &st) == 0 && out.st_dev == st.st_dev &&
           out.st_ino == st.st_ino;
}

// Every file a saved task writes.
std::vector<std::string> filesOf(const KxTaskState& state)
{
    const Any name = state.outputFilename();
    std::unique_ptr<KxEncodePipe> pipe(KxEncodePipe::create());
    // If the saved encoder settings cannot be restored, the files are worked out from the output
    // name with a null pipe.
    if (pipe && pipe->restore(state.encoder()) != 0)
        pipe.reset();
    return KxOutputFiles::files(textOf(name), pipe.get());
}

} // namespace

bool writesStandardOutput(const std::vector<std::string>& files)
{
    for (const std::string& f : files)
        if (!f.empty() && isStandardOutput(f))
            return true;
    return false;
}

bool writesStandardOutput(const KxBatchList& list)
{
    // Disabled tasks are passed over, so one that names standard output does not move the
    // messages.
    for (int t = 0; t < list.size(); ++t)
        if (list.at(t).isEnabled())
            for (const std::string& f : filesOf(list.at(t)))
                if (!f.empty() && isStandardOutput(f))
                    return true;
    return false;
}

bool writesStandardOutput(const AnyDict& opts)
{
    std::vector<std::string> files;
    if (const Any* user = opts.find("user"); user && user->type() == Any::Dict) {
        files.push_back(textOf(user->asDict()["outFile"]));
    } else if (const Any* path = opts.find("project")) {
        AnyDict project;
        Any root, version;
        if (XmlParser::restoreDict(*path, project, root, version) == 0 && project["target"].type() == Any::Dict)
            files = filesOf(KxTaskState(project["target"].asDict()));
    } else if (const Any* path = opts.find("batch")) {
        KxBatchList list;
        return list.load(*path) == 0 && writesStandardOutput(list);
    }
    return writesStandardOutput(files);
}

} // namespace KxCli
