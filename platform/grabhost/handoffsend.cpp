// The sending side of the capture hand-off over a local socket.

#include "handoffsend.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kxutil/kxutf.h"

namespace grabhost {

namespace {

// A folder of our own that no one else may enter or change.
bool privateFolder(const std::string& path)
{
    // Builds hand-off messages and sends them over a Unix stream socket, one at a time. The
    // folders and the socket node are checked for type and owner before connecting. Each message
    // goes out as an eight-byte little-endian head, dwData then payload size, followed by the
    // payload, and a four-byte little-endian answer is read before the next one is sent.
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder fails the test. Mode 0700
    // passes; 0750 leaves 050 under the mask and fails.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

bool sendAll(int fd, const void* data, size_t n)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that would end
        // the process. A send may take only part of the data, hence the loop.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool recvAll(int fd, void* data, size_t n)
{
    auto* p = static_cast<uint8_t*>(data);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed in an orderly way; with bytes still due that counts as a
        // failure too.
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

HandoffMessage pathMessage(const std::string& utf8Path)
{
    std::u16string path = kxutf::utf8ToUtf16(utf8Path);
    HandoffMessage m;
    // The added one is the terminating zero: 255 UTF-16 units need 512 bytes.
    if ((path.size() + 1) * 2 <= KX_HANDOFF_PATH_BYTES) {
        path.push_back(0);
        m.payload.resize(path.size() * 2);
        std::memcpy(m.payload.data(), path.data(), m.payload.size());
        return m;
    }
    CaptureHandoff rec{};
    rec.kind = 1;
    // Longer paths are cut at 511 units; the record starts zeroed, so nothing stale follows the
    // copied text.
    const size_t n = std::min<size_t>(path.size(), 511);
    std::memcpy(rec.path, path.data(), n * 2);
    return recordMessage(rec);
}

HandoffMessage recordMessage(const CaptureHandoff& record)
{
    HandoffMessage m;
    m.payload.resize(sizeof record);
    std::memcpy(m.payload.data(), &record, sizeof record);
    return m;
}

std::vector<uint32_t> sendHandoff(int32_t window, const std::vector<HandoffMessage>& messages,
                                  std::string& error)
{
    std::vector<uint32_t> answers;
    const std::string folder = kxhandoff::socketFolder();
    const std::string path = kxhandoff::socketPath(window);
    struct stat st {};
    if (!privateFolder(kxhandoff::runtimeFolder()) || !privateFolder(folder)) {
        error = "the hand-off folder " + folder + " is missing or not private";
        return answers;
    }
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
        error = "no hand-off socket " + path;
        return answers;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equal length is refused as well, since the copy below includes the terminating zero.
    if (path.size() >= sizeof addr.sun_path) {
        error = "the hand-off socket path is too long";
        return answers;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        error = "cannot connect to " + path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return answers;
    }
    for (const HandoffMessage& m : messages) {
        uint8_t head[8];
        putLe32(head, m.dwData);
        putLe32(head + 4, static_cast<uint32_t>(m.payload.size()));
        uint8_t answer[4];
        // A receiver that refuses a message may close before taking all of it: its answer
        // is still waiting to be read.
        const bool sent = sendAll(fd, head, sizeof head) && sendAll(fd, m.payload.data(), m.payload.size());
        if (!recvAll(fd, answer, sizeof answer)) {
            error = "the hand-off connection broke";
            break;
        }
        answers.push_back(static_cast<uint32_t>(answer[0]) | (static_cast<uint32_t>(answer[1]) << 8) |
                          (static_cast<uint32_t>(answer[2]) << 16) | (static_cast<uint32_t>(answer[3]) << 24));
        // The answer is kept even though the message was not fully taken, so the result can hold
        // answers while error is set.
        if (!sent) {
            error = "the receiver closed the hand-off connection";
            break;
        }
    }
    ::close(fd);
    return answers;
}

} // namespace grabhost
