// KxDecFactory: picks an import module for a file and opens a decode pipe with it.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"

// Opens media files by trying import modules one after another until one accepts the file. Each
// public opening goes through start(), then openWith() per module, then finish(), so a callback
// told of a start is also told of the end. The callback data lives on the stack of the opening
// call and carries the progress from one module to the next. The reason for a failure is kept per
// thread in t_openError, which lastError() returns, so it must be asked on the thread that did the
// opening.
KxFileOpenCb::~KxFileOpenCb() = default;

KxDecodePipe::KxDecodePipe() = default;
KxDecodePipe::~KxDecodePipe() = default;

// If one module reached 0.6 before failing, the next one's 0.1 to 0.5 are swallowed and its
// reports resume at 0.6. Without a callback, as after the opening has ended, the call does
// nothing.
void KxDecodePipe::reportOpenProgress(double fraction)
{
    if (!m_openCb || !m_openData)
        return;
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction < m_openData->progress)
        return; // a later module starts again: the caller sees a rising fraction
    m_openData->progress = fraction;
    m_openCb->fileOpenProgress(*m_openData);
}

namespace {

thread_local std::string t_openError;

// The sort key of one module. A module named by the format hint gets rank -1, ahead of both ranks
// below.
struct Candidate {
    KxModule* module;
    int rank;     // 0: names the extension, 1: claims "*"
    int priority; // 1..100, lower first
    int order;    // registry order
};

std::string lower(std::string s)
{
    // The cast to unsigned char matters: tolower() is undefined for the negative values a plain
    // char can hold.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isTruthy(const Any& a)
{
    if (!a.isValid())
        return false;
    // A value that cannot be read as a bool counts as false, so an odd attribute does not stop the
    // opening.
    try {
        return a.asBool();
    } catch (...) {
        return false;
    }
}

int intAttr(const Any& a, int def)
{
    if (!a.isNumber())
        return def;
    try {
        return a.asInt();
    } catch (...) {
        return def;
    }
}

// How a module's "exts" claims an extension: 0 by name, 1 by "*", -1 not at all.
int claimRank(const Any& exts, const std::string& ext)
{
    if (!exts.isValid())
        return -1;
    std::vector<std::string> list;
    if (exts.type() == Any::Vector) {
        for (const Any& e : exts.asVector())
            if (e.isText())
                list.push_back(lower(e.asString()));
    } else if (exts.isText()) {
        // A text list: "mpg,mpeg m2v"
        std::string cur;
        // The added comma ends the last word, which would otherwise never be pushed to the list.
        for (char c : exts.asString() + ",") {
            if (c == ',' || c == ' ' || c == ';') {
                if (!cur.empty())
                    list.push_back(lower(cur));
                cur.clear();
            } else {
                cur += c;
            }
        }
    }
    int rank = -1;
    // Entries may be written "mpg", ".mpg" or "*.mpg"; all become "mpg". "*.*" becomes "*" and so
    // counts as the wildcard. A match by name returns at once, even after a "*", while an empty
    // extension can be claimed by "*" only.
    for (std::string e : list) {
        if (!e.empty() && e[0] == '.')
            e.erase(0, 1);
        if (!e.empty() && e.rfind("*.", 0) == 0)
            e.erase(0, 2);
        if (!ext.empty() && e == ext)
            return 0;
        if (e == "*")
            rank = 1;
    }
    return rank;
}

// Opens `file` with one module; the error text is kept on failure.
KxDecodePipe* openWith(KxModule* m, const Any& file, const AnyDict* state, KxFileOpenCb* cb,
                       KxFileOpenCbData& data)
{
    KxCodec* c = nullptr;
    try {
        c = m->newCodec();
    } catch (const std::exception& e) {
        t_openError = KxUtil::format("%s: %s", m->name(), e.what());
        return nullptr;
    }
    // newCodec() hands over ownership, so a codec of another kind is deleted here.
    auto* pipe = dynamic_cast<KxDecodePipe*>(c);
    if (!pipe) {
        delete c;
        t_openError = KxUtil::format("%s is not an import module", m->name());
        return nullptr;
    }
    int rc = 0;
    data.module = m->name();
    pipe->setOpenCallback(cb, &data);
    try {
        // The order counts: stored state first, then the file name, then open(). A non-zero result
        // skips the remaining steps.
        if (state)
            rc = pipe->restore(*state);
        if (rc == 0)
            rc = pipe->setParam("filename", file);
        if (rc == 0)
            rc = pipe->open();
    } catch (const std::exception& e) {
        if (rc == 0)
            rc = -1;
        t_openError = e.what();
        delete pipe;
        return nullptr;
    }
    // The pipe outlives `data`, which belongs to the caller's stack, so the pointers are taken
    // back before the pipe is returned.
    pipe->setOpenCallback(nullptr, nullptr);
    if (rc != 0) {
        // The description is copied into t_openError before the pipe that supplies it is deleted.
        t_openError = *pipe->errorDesc() ? pipe->errorDesc()
                                         : KxUtil::format("%s could not open the file", m->name());
        delete pipe;
        return nullptr;
    }
    return pipe;
}

std::string fileText(const Any& file)
{
    return file.isText() ? file.asString() : std::string();
}

// Tells the callback that an opening starts.
void start(const Any& file, KxFileOpenCb* cb, KxFileOpenCbData& data)
{
    // Cleared so that a reason left by an earlier opening on this thread is not reported for this
    // one.
    t_openError.clear();
    data.filename = file;
    if (cb) {
        cb->fileOpenStarted(data);
        cb->fileOpenProgress(data);
    }
}

// Every opening returns through here. A failure goes to both logs and into data.error; a success
// is topped up to progress 1.0 if the module stopped short of it. The pipe is passed through, null
// on failure.
KxDecodePipe* finish(KxDecodePipe* pipe, const Any& file, KxFileOpenCb* cb, KxFileOpenCbData& data)
{
    if (!pipe) {
        if (t_openError.empty())
            t_openError = "no import module can read this file";
        kx_log()->error("Cannot open \"%s\": %s", fileText(file).c_str(), t_openError.c_str());
        kx_dbg()->log(KX_DBG_ERROR, "KxDecFactory: cannot open \"%s\": %s",
                      fileText(file).c_str(), t_openError.c_str());
    }
    if (cb) {
        if (pipe && data.progress < 1.0) {
            data.progress = 1.0;
            cb->fileOpenProgress(data);
        }
        if (!pipe)
            data.error = t_openError;
        cb->fileOpenFinished(pipe ? 0 : -1, data);
    }
    return pipe;
}

} // namespace

KxDecodePipe* KxDecFactory::decodePipe(const Any& file, const Any& formatHint, KxFileOpenCb* cb)
{
    KxFileOpenCbData data;
    start(file, cb, data);
    const std::string path = fileText(file);
    if (path.empty()) {
        t_openError = "no file name";
        return finish(nullptr, file, cb, data);
    }
    const std::string ext = lower(KxFile::extension(path));

    KxRegistry* reg = kx_registry();
    std::vector<Candidate> cands;
    AnyVector mods = reg->modules(KX_MODULE_DECODER);
    for (int i = 0; i < mods.size(); ++i) {
        const AnyDict& info = mods[i].asDict();
        KxModule* m = reg->module(info.get("name").asString().c_str());
        if (!m || isTruthy(m->getAttr("disabled")))
            continue;
        int rank = claimRank(m->getAttr("exts"), ext);
        if (rank < 0)
            continue;
        // Without a numeric priority a module gets 50; values outside the range are pulled in, so
        // 0 becomes 1 and 500 becomes 100.
        int prio = std::clamp(intAttr(m->getAttr("priority"), 50), 1, 100);
        // A hint naming the module puts it first.
        if (formatHint.isText() && formatHint.asString() == m->name())
            rank = -1;
        cands.push_back({m, rank, prio, i});
    }
    // Rank outweighs priority: a module naming the extension with priority 90 is tried before a
    // "*" module with priority 1. Equal ones keep registry order.
    std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.priority != b.priority)
            return a.priority < b.priority;
        return a.order < b.order;
    });
    if (cands.empty()) {
        t_openError = ext.empty() ? "no import module accepts files without an extension"
                                  : KxUtil::format("no import module accepts \".%s\" files", ext.c_str());
        return finish(nullptr, file, cb, data);
    }
    std::string firstError;
    for (const Candidate& c : cands) {
        KxDecodePipe* p = openWith(c.module, file, nullptr, cb, data);
        if (p) {
            // Modules tried earlier may have left their reasons here; after a success lastError()
            // must be empty.
            t_openError.clear();
            return finish(p, file, cb, data);
        }
        kx_dbg()->log(KX_DBG_WARNING, "KxDecFactory: %s refused \"%s\": %s", c.module->name(),
                      path.c_str(), t_openError.c_str());
        if (firstError.empty())
            firstError = t_openError;
    }
    // The best candidate's reason is the most telling one.
    t_openError = firstError;
    return finish(nullptr, file, cb, data);
}

// Tries the modules in the order given, without looking at extensions or priorities. Entries that
// are not text are skipped, unknown names and modules of another type are noted as errors, and the
// first reason is the one reported.
KxDecodePipe* KxDecFactory::decodePipeUsing(const Any& file, const AnyVector& modules,
                                            const Any& formatHint, KxFileOpenCb* cb)
{
    (void)formatHint;
    KxFileOpenCbData data;
    start(file, cb, data);
    std::string firstError;
    for (const Any& n : modules) {
        if (!n.isText())
            continue;
        KxModule* m = kx_registry()->module(n.asString().c_str());
        if (!m || m->type() != KX_MODULE_DECODER) {
            if (firstError.empty())
                firstError = KxUtil::format("no import module \"%s\"", n.asString().c_str());
            continue;
        }
        // A module named explicitly is used even when it is disabled for the plain open.
        KxDecodePipe* p = openWith(m, file, nullptr, cb, data);
        if (p) {
            t_openError.clear();
            return finish(p, file, cb, data);
        }
        if (firstError.empty())
            firstError = t_openError;
    }
    t_openError = firstError.empty() ? std::string("no import module given") : firstError;
    return finish(nullptr, file, cb, data);
}

// Reopens a file with the one module its stored state names. There is no fallback to other
// modules, as the state was made for that one.
KxDecodePipe* KxDecFactory::restoreDecoder(const Any& file, const AnyDict& state, KxFileOpenCb* cb)
{
    KxFileOpenCbData data;
    start(file, cb, data);
    const Any& name = state.get("name");
    KxModule* m = name.isText() ? kx_registry()->module(name.asString().c_str()) : nullptr;
    if (!m || m->type() != KX_MODULE_DECODER) {
        t_openError = name.isText()
                          ? KxUtil::format("no import module \"%s\"", name.asString().c_str())
                          : std::string("the stored decoder state names no module");
        return finish(nullptr, file, cb, data);
    }
    // The internal sources (the test pattern) are chosen in code only, never by a record
    // read from a file: the record names the file the user expects to be read.
    // (the module's own mark counts, whatever the module settings file says).
    if (isTruthy(m->getAttr("internal")) || (m->hasDefaults() && isTruthy(m->defaultAttrs().get("internal")))) {
        t_openError = KxUtil::format("the stored decoder record names the internal source \"%s\"", m->name());
        return finish(nullptr, file, cb, data);
    }
    return finish(openWith(m, file, &state, cb, data), file, cb, data);
}

std::string KxDecFactory::lastError()
{
    return t_openError;
}
