#pragma once
// Common definitions of the engine core library.

#include <cstdint>

// Every class of the core is exported with default visibility, so that plug-ins built
// with hidden visibility share one type identity with the core (exceptions caught by
// type across shared objects, dynamic_cast on codecs).
#define KXCORE_API __attribute__((visibility("default")))

// Exported entry of an engine plug-in (plugin_init) and of the settings-dialog plug-ins.
#define KX_EXPORT extern "C" __attribute__((visibility("default")))

// Module type codes of the registry (the "type" attribute of a module).
enum KxModuleType {
    KX_MODULE_ANY = 0,     // asks for every module
    KX_MODULE_DECODER = 2, // stream decoder (import module)
    KX_MODULE_ENCODER = 3, // stream encoder
    KX_MODULE_SOURCE = 4,
    KX_MODULE_SINK = 5, // encode pipe
    KX_MODULE_AENC = 6, // audio encoder
    KX_MODULE_VENC = 7, // video encoder
    KX_MODULE_ADEC = 8,
    KX_MODULE_VDEC = 9,
    KX_MODULE_MUXER = 10,
    KX_MODULE_DEMUXER = 11,
    KX_MODULE_VFILTER = 12,
    KX_MODULE_AFILTER = 13,
    KX_MODULE_VPROCESS = 14, // video processing pipe
    KX_MODULE_APROCESS = 16, // audio processing pipe
};

// Stream type codes (also used as masks; 255 stands for all types).
enum KxStreamType {
    KX_STREAM_VIDEO = 1,
    KX_STREAM_AUDIO = 2,
    KX_STREAM_SUBPIC = 4,
    KX_STREAM_ALL = 255,
};

// The stream types one by one, in the order the suite lists them.
inline constexpr KxStreamType KX_STREAM_TYPES[] = {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC};

// Kinds of subtitle stream (the "type" of a subtitle stream's information).
enum KxSubtitleKind {
    KX_SUBTITLE_TEXT = 1,   // lines of text, drawn by the suite
    KX_SUBTITLE_BITMAP = 2, // pictures, decoded by FFmpeg
};
