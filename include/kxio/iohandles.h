#pragma once
// Plain C handles between packet producers and multiplexers: the engine's buffer streams
// hand them out, and an outside multiplexer library reads its inputs and writes its output
// through them without linking the engine. Usable from C.
//
// Packet times are in units of the stream's time base; KX_NOPTS marks a missing time.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KX_NOPTS INT64_MIN

// Packet flags.
#define KX_PKT_KEY 1 // a random-access point (I/IDR picture, every audio frame)

// One packet as the reader sees it. `data` stays valid until the next read on the handle.
typedef struct KxPacket {
    const uint8_t* data;
    int size;
    int64_t pts;      // presentation time, stream time base (KX_NOPTS: unknown)
    int64_t dts;      // decode time, stream time base (KX_NOPTS: unknown)
    int64_t duration; // stream time base, 0 when unknown
    int flags;        // KX_PKT_*
    int stream;       // index of the stream within its type
} KxPacket;

// Results of KxInHandle::read.
enum KxReadResult {
    KX_READ_DATA = 0,        // *out holds the next packet
    KX_READ_WOULD_BLOCK = 1, // nothing queued yet; the notify is called when there is
    KX_READ_END = 2,         // the producer ended the stream and every packet was read
    KX_READ_ERROR = -1,
};

typedef void (*KxNotifyFn)(void* ctx);

// Reading side of a buffer stream.
typedef struct KxInHandle {
    void* opaque;
    // Takes the next packet (see KxReadResult).
    int (*read)(void* opaque, KxPacket* out);
    // Registers a function called (from the producer's thread) whenever a packet or the end
    // is queued; null removes it. Returns 0.
    int (*setNotify)(void* opaque, KxNotifyFn fn, void* ctx);
} KxInHandle;

// Writing side of an output: a file (or file set) written by a multiplexer.
typedef struct KxOutHandle {
    void* opaque;
    // Writes `size` bytes at the current position; returns the count written, or the
    // system's error number negated (-ENOSPC, -EFBIG, ...).
    int (*write)(void* opaque, const uint8_t* data, int size);
    // fseek-like (whence 0 set, 1 current, 2 end); returns the new position or < 0. Null
    // when the output cannot seek (a FIFO).
    int64_t (*seek)(void* opaque, int64_t offset, int whence);
    // UTF-8 path of the output file (multiplexers that write several files derive their
    // names from it).
    const char* path;
} KxOutHandle;

#ifdef __cplusplus
} // extern "C"
#endif
