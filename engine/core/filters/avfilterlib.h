#pragma once
// libavfilter, loaded on first use (internal to the core).
//
// Most runs build no filter graph: a plain transcode decodes, scales in the encoder and
// encodes. libavfilter and the thirty-odd libraries it pulls in cost a program that links
// it about a fifth of its start-up and a dozen megabytes of memory, so the core does not
// link it; the first graph, option lookup or graph release loads it instead.
// Threads: avfilterLib() may be called from any thread; the library is loaded once and
// stays loaded until the process ends.

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace kxf {

// The libavfilter functions the core calls, named as in FFmpeg without the prefix.
struct AvFilterLib {
    decltype(&::avfilter_get_by_name) get_by_name;
    decltype(&::avfilter_inout_alloc) inout_alloc;
    decltype(&::avfilter_inout_free) inout_free;
    decltype(&::avfilter_graph_alloc) graph_alloc;
    decltype(&::avfilter_graph_free) graph_free;
    decltype(&::avfilter_graph_create_filter) graph_create_filter;
    decltype(&::avfilter_graph_parse_ptr) graph_parse_ptr;
    decltype(&::avfilter_graph_config) graph_config;
    decltype(&::avfilter_graph_send_command) graph_send_command;
    decltype(&::av_buffersrc_add_frame_flags) buffersrc_add_frame_flags;
    decltype(&::av_buffersink_get_frame) buffersink_get_frame;
};

// The loaded library, or null when it cannot be loaded (the text says why; it is the same
// on every call).
const AvFilterLib* avfilterLib();
const std::string& avfilterLoadError();

} // namespace kxf
