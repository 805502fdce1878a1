#pragma once
// The capture hand-off channel between the capture library (sender) and the main window
// of kxhalvex (receiver), in place of a window message.
//
// Where: a local stream socket "<runtime folder>/kxhalvex/hwnd-<n>", <n> being the window
// number passed to kxhvxcapture with "-hwnd" (a signed 32-bit decimal). The runtime folder
// is the user's ($XDG_RUNTIME_DIR, else /tmp/runtime-<user>); "kxhalvex" in it is 0700.
// Framing: each message is uint32 dwData, uint32 cbData (little-endian), then cbData
// bytes; a connection may carry several. The receiver answers each with a uint32: 1
// consumed, 0 not consumed. cbData 2080 is a CaptureHandoff record; 0..512 a
// zero-terminated UTF-16 path (read only within cbData); anything else is answered 0, and
// above 2080 the connection is closed without reading the payload.
// Trust: the receiver uses nothing from a peer whose uid is not its own; the sender only
// connects to a socket in a folder of its own user that nobody else may enter.

#include <pwd.h>
#include <unistd.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

constexpr uint32_t KX_HANDOFF_RECORD_BYTES = 2080;
constexpr uint32_t KX_HANDOFF_PATH_BYTES = 512; // short form: at most 256 units
constexpr uint32_t KX_HANDOFF_ANSWER_CONSUMED = 1;
constexpr uint32_t KX_HANDOFF_ANSWER_REFUSED = 0;

// The record travels as its bytes: little-endian, the fields at the offsets below with no
// padding between them (its natural layout is the packed one).
struct CaptureHandoff {
    int32_t kind;       // 1 open the file named in path; 2 raw video; others ignored
    char16_t path[512]; // zero-terminated, at most 511 characters
    int32_t fourcc;
    int32_t width;
    int32_t height;
    double frameRate;
    int32_t fieldOrder; // 2 top field first, 3 bottom field first, else progressive
    uint8_t reserved[1028];
};
static_assert(std::endian::native == std::endian::little, "the record is read as little-endian bytes");
static_assert(sizeof(char16_t) == 2 && sizeof(double) == 8);
static_assert(sizeof(CaptureHandoff) == KX_HANDOFF_RECORD_BYTES);
static_assert(offsetof(CaptureHandoff, kind) == 0);
static_assert(offsetof(CaptureHandoff, path) == 4);
static_assert(offsetof(CaptureHandoff, fourcc) == 1028);
static_assert(offsetof(CaptureHandoff, width) == 1032);
static_assert(offsetof(CaptureHandoff, height) == 1036);
static_assert(offsetof(CaptureHandoff, frameRate) == 1040);
static_assert(offsetof(CaptureHandoff, fieldOrder) == 1048);
static_assert(offsetof(CaptureHandoff, reserved) == 1052);

namespace kxhandoff {

// The user's runtime folder, as Qt's runtime location names it.
inline std::string runtimeFolder()
{
    if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d)
        return d;
    const passwd* pw = ::getpwuid(::getuid());
    return std::string("/tmp/runtime-") + (pw && pw->pw_name ? pw->pw_name : std::to_string(::getuid()));
}

inline std::string socketFolder() { return runtimeFolder() + "/kxhalvex"; }

inline std::string socketPath(int32_t window) { return socketFolder() + "/hwnd-" + std::to_string(window); }

} // namespace kxhandoff
