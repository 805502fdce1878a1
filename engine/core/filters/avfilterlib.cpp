/*
 * Loads libavfilter at run time and hands its functions to the core as a table of pointers. The
 * first call of avfilterLib() or avfilterLoadError() runs load(), which opens the shared library,
 * looks up the functions by name and compares versions. The outcome, good or bad, is kept in one
 * static object that both calls read, so a failed load is not tried again. Test the pointer from
 * avfilterLib() for null before use; the error text is filled when it is null.
 */
#include "avfilterlib.h"

#include <dlfcn.h>

#include <cstdio>

namespace kxf {

namespace {

struct Loaded {
    AvFilterLib lib{};
    bool ok = false;
    std::string error;
};

template <typename Fn>
bool bind(void* handle, const char* name, Fn& fn, std::string& error)
{
    // Keeps the first missing name: later failures find the text already set and leave it.
    fn = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!fn && error.empty())
        error = std::string("libavfilter has no ") + name;
    return fn != nullptr;
}

// The library of the major version the core was built against, through the system's
// search path as the linker would have found it.
Loaded load()
{
    Loaded l;
    const std::string soname = "libavfilter.so." + std::to_string(LIBAVFILTER_VERSION_MAJOR);
    // RTLD_NOW resolves symbols here, so a broken dependency fails the load and not a later call.
    void* h = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        l.error = "cannot load " + soname + (e ? std::string(": ") + e : std::string());
        return l;
    }
    decltype(&::avfilter_version) version = nullptr;
    AvFilterLib& f = l.lib;
    bool ok = bind(h, "avfilter_version", version, l.error);
    // bind() stands before "&& ok" so that the lookup runs even after an earlier one failed.
    ok = bind(h, "avfilter_get_by_name", f.get_by_name, l.error) && ok;
    ok = bind(h, "avfilter_inout_alloc", f.inout_alloc, l.error) && ok;
    ok = bind(h, "avfilter_inout_free", f.inout_free, l.error) && ok;
    ok = bind(h, "avfilter_graph_alloc", f.graph_alloc, l.error) && ok;
    ok = bind(h, "avfilter_graph_free", f.graph_free, l.error) && ok;
    ok = bind(h, "avfilter_graph_create_filter", f.graph_create_filter, l.error) && ok;
    ok = bind(h, "avfilter_graph_parse_ptr", f.graph_parse_ptr, l.error) && ok;
    ok = bind(h, "avfilter_graph_config", f.graph_config, l.error) && ok;
    ok = bind(h, "avfilter_graph_send_command", f.graph_send_command, l.error) && ok;
    ok = bind(h, "av_buffersrc_add_frame_flags", f.buffersrc_add_frame_flags, l.error) && ok;
    ok = bind(h, "av_buffersink_get_frame", f.buffersink_get_frame, l.error) && ok;
    if (!ok)
        return l;
    // Same major version, and no older than the headers (FFmpeg's own rule for its
    // libraries).
    const unsigned v = version();
    // With headers at minor 5, a library of the same major at minor 4 is refused and one at minor
    // 7 passes.
    if (AV_VERSION_MAJOR(v) != LIBAVFILTER_VERSION_MAJOR || AV_VERSION_MINOR(v) < LIBAVFILTER_VERSION_MINOR) {
        char text[160];
        std::snprintf(text, sizeof(text), "%s is version %u.%u, the engine needs %d.%d or a later %d.x",
                      soname.c_str(), AV_VERSION_MAJOR(v), AV_VERSION_MINOR(v), LIBAVFILTER_VERSION_MAJOR,
                      LIBAVFILTER_VERSION_MINOR, LIBAVFILTER_VERSION_MAJOR);
        l.error = text;
        return l;
    }
    l.ok = true;
    return l;
}

const Loaded& loaded()
{
    // C++ runs this initialiser once even when several threads arrive together; the others wait
    // for it.
    static const Loaded l = load();
    return l;
}

} // namespace

const AvFilterLib* avfilterLib()
{
    return loaded().ok ? &loaded().lib : nullptr;
}

const std::string& avfilterLoadError()
{
    return loaded().error;
}

} // namespace kxf
