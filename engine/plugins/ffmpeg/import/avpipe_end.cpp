// "avdec": where a file's end is no end of its media. A file cut short (a download or copy
// that stopped) ends before what its own index or headers promise, and demuxers take that
// for the end; reading stops early on an error too. Also what a playlist names that is no
// local file.

#include "avpipe_p.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

namespace kxff {
namespace {

// Bytes [at, at + n) of the open file `fd` (fewer at its end, none on an error).
std::string bytesAt(int fd, int64_t at, size_t n)
{
    std::string b(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, b.data() + got, n - got, static_cast<off_t>(at + static_cast<int64_t>(got)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    b.resize(got);
    return b;
}

unsigned byteOf(const std::string& b, size_t at)
{
    return static_cast<unsigned char>(b[at]);
}

uint32_t le32(const std::string& b, size_t at)
{
    return byteOf(b, at) | byteOf(b, at + 1) << 8 | byteOf(b, at + 2) << 16 | static_cast<uint32_t>(byteOf(b, at + 3)) << 24;
}

unsigned be16(const std::string& b, size_t at)
{
    return byteOf(b, at) << 8 | byteOf(b, at + 1);
}

// Where the structure of a file says its data reach (-1: it says nothing), and who says so.
struct Promise {
    int64_t end = -1;
    std::string who;
};

// MP4/QuickTime: the index gives every sample's place and size.
Promise indexPromise(const AVFormatContext* fmt)
{
    Promise p;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* st = fmt->streams[i];
        const int n = avformat_index_get_entries_count(st);
        for (int k = 0; k < n; ++k)
            if (const AVIndexEntry* e = avformat_index_get_entry(st, k); e && e->pos >= 0 && e->size > 0)
                p.end = std::max(p.end, e->pos + e->size);
    }
    p.who = "its index lists data up to byte " + std::to_string(p.end);
    return p;
}

// An EBML number at `at` (an element's ID with its length marker, a size without it);
// false when it does not fit. A size of all ones is "unknown".
bool ebmlNumber(const std::string& b, size_t& at, uint64_t& v, bool id, bool& unknown)
{
    if (at >= b.size())
        return false;
    const unsigned first = byteOf(b, at);
    size_t length = 1;
    unsigned marker = 0x80;
    while (length <= 8 && !(first & marker)) {
        ++length;
        marker >>= 1;
    }
    if (length > 8 || at + length > b.size())
        return false;
    v = id ? first : first & (marker - 1);
    unknown = (first & (marker - 1)) == marker - 1;
    for (size_t i = 1; i < length; ++i) {
        v = v << 8 | byteOf(b, at + i);
        unknown = unknown && byteOf(b, at + i) == 0xff;
    }
    at += length;
    return true;
}

// Matroska/WebM: the segment's header gives its size.
Promise segmentPromise(int fd)
{
    Promise p;
    const std::string b = bytesAt(fd, 0, 4096);
    size_t at = 0;
    uint64_t id = 0, size = 0;
    bool unknown = false;
    if (!ebmlNumber(b, at, id, true, unknown) || id != 0x1A45DFA3 || !ebmlNumber(b, at, size, false, unknown) ||
        unknown || size > b.size())
        return p;
    at += size;
    if (!ebmlNumber(b, at, id, true, unknown) || id != 0x18538067 || !ebmlNumber(b, at, size, false, unknown) ||
        unknown || size > (uint64_t(1) << 56))
        return p;
    p.end = static_cast<int64_t>(at + size);
    p.who = "its segment header gives the data up to byte " + std::to_string(p.end);
    return p;
}

// RIFF (WAV, AVI): the header and each chunk give their sizes. A size of 0 or of all ones
// is that of a file written where it could not be gone back to: it says nothing.
Promise riffPromise(int fd, int64_t fileSize)
{
    Promise p;
    const std::string head = bytesAt(fd, 0, 12);
    if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0)
        return p;
    const uint32_t riff = le32(head, 4);
    if (riff == 0 || riff == 0xffffffffu)
        return p;
    const int64_t riffEnd = 8 + static_cast<int64_t>(riff);
    int64_t at = 12;
    for (int n = 0; n < 4096 && at + 8 <= std::min(riffEnd, fileSize); ++n) {
        const std::string c = bytesAt(fd, at, 8);
        if (c.size() < 8)
            break;
        const uint32_t size = le32(c, 4);
        if (size == 0xffffffffu || (size == 0 && c.compare(0, 4, "data") == 0))
            return p;
        const int64_t end = at + 8 + size;
        if (end > fileSize) {
            p.end = end;
            p.who = "its \"" + c.substr(0, 4) + "\" chunk gives its data up to byte " + std::to_string(end);
            return p;
        }
        at = end + (size & 1);
    }
    if (riffEnd > fileSize) {
        p.end = riffEnd;
        p.who = "its RIFF header gives the data up to byte " + std::to_string(riffEnd);
    }
    return p;
}

// MPEG program stream: the packs and packets at its end, walked from a pack header near it.
// "" when the last one is whole, or when the end cannot be walked.
std::string programStreamEnd(int fd, int64_t fileSize)
{
    constexpr int64_t kWindow = 256 * 1024; // more than a pack and its longest packet
    const int64_t from = std::max<int64_t>(0, fileSize - kWindow);
    const std::string b = bytesAt(fd, from, static_cast<size_t>(fileSize - from));
    auto startCode = [&b](size_t at) {
        return at + 3 <= b.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1;
    };
    // From the last pack header back: a walk that meets no start code where one must
    // stand began inside a packet's data.
    int tries = 0;
    for (size_t pack = b.size() >= 4 ? b.size() - 4 : 0; tries < 16; --pack) {
        if (startCode(pack) && byteOf(b, pack + 3) == 0xBA) {
            ++tries;
            size_t at = pack;
            bool walked = true;
            while (walked && at < b.size()) {
                if (b.size() - at < 4) {
                    // The first bytes of a start code, or bytes that belong to nothing.
                    if (std::string("\0\0\1", 3).compare(0, b.size() - at, b, at, std::string::npos) == 0)
                        return "it ends inside the start of a packet, at byte " + std::to_string(fileSize);
                    walked = false;
                    break;
                }
                if (!startCode(at)) {
                    walked = false;
                    break;
                }
                const unsigned code = byteOf(b, at + 3);
                size_t length = 0;
                if (code == 0xB9) {
                    length = 4;
                } else if (code == 0xBA) {
                    if (at + 5 > b.size())
                        return "it ends inside a pack header, at byte " + std::to_string(fileSize);
                    if ((byteOf(b, at + 4) & 0xC0) == 0x40) {
                        if (at + 14 > b.size())
                            return "it ends inside a pack header, at byte " + std::to_string(fileSize);
                        length = 14 + (byteOf(b, at + 13) & 7);
                    } else if ((byteOf(b, at + 4) & 0xF0) == 0x20) {
                        length = 12;
                    } else {
                        walked = false;
                        break;
                    }
                } else if (code >= 0xBB) {
                    if (at + 6 > b.size())
                        return "it ends inside a packet header, at byte " + std::to_string(fileSize);
                    length = 6 + be16(b, at + 4);
                } else {
                    walked = false;
                    break;
                }
                if (at + length > b.size())
                    return "it ends at byte " + std::to_string(fileSize) + ", inside a packet whose header gives it " +
                           std::to_string(length) + " bytes, to byte " +
                           std::to_string(from + static_cast<int64_t>(at + length));
                at += length;
            }
            if (walked)
                return {};
        }
        if (pack == 0)
            break;
    }
    return {};
}

// MPEG transport stream: its last packet, of 188 bytes (or 192 or 204). A stream recorded
// up to a moment stops after a whole packet, inside the stream's last PES packet whatever
// that packet's header says: only a packet left half there tells a file cut short. "" when
// the last packet is whole, or when the packets cannot be found.
std::string transportStreamEnd(int fd, int64_t fileSize)
{
    const std::string head = bytesAt(fd, 0, 4096);
    size_t packet = 0, first = 0; // the packets' size, and where the first one starts
    for (size_t size : {188, 192, 204}) {
        const size_t syncAt = size == 192 ? 4 : 0; // a 192-byte packet begins with 4 bytes of time
        for (size_t off = syncAt; off < syncAt + size && off + 2 * size < head.size() && !packet; ++off)
            if (head[off] == 0x47 && head[off + size] == 0x47 && head[off + 2 * size] == 0x47) {
                packet = size;
                first = off - syncAt;
            }
        if (packet)
            break;
    }
    if (!packet || static_cast<int64_t>(first) >= fileSize)
        return {};
    if (const int64_t over = (fileSize - static_cast<int64_t>(first)) % static_cast<int64_t>(packet); over != 0)
        return "it ends " + std::to_string(over) + " bytes into a packet of " + std::to_string(packet) +
               ", at byte " + std::to_string(fileSize);
    return {};
}

// The entries of a playlist (an "ffconcat" list, an M3U8 one) that are no local files: names
// with a scheme ("http:", "concat:"). Empty for a file that is no playlist.
std::vector<std::string> foreignEntries(int fd)
{
    std::vector<std::string> out;
    const std::string text = bytesAt(fd, 0, 256 * 1024);
    const bool concat = text.compare(0, 20, "ffconcat version 1.0") == 0;
    const bool m3u = text.compare(0, 7, "#EXTM3U") == 0;
    if (!concat && !m3u)
        return out;
    size_t at = 0;
    while (at < text.size() && out.size() < 3) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const size_t lead = line.find_first_not_of(" \t");
        line = lead == std::string::npos ? std::string() : line.substr(lead);
        std::string entry;
        if (concat && line.compare(0, 5, "file ") == 0) {
            entry = line.substr(5);
            const size_t s = entry.find_first_not_of(" \t");
            entry = s == std::string::npos ? std::string() : entry.substr(s);
            if (entry.size() >= 2 && entry.front() == '\'' && entry.back() == '\'')
                entry = entry.substr(1, entry.size() - 2);
        } else if (m3u && !line.empty() && line[0] != '#') {
            entry = line;
        }
        // A scheme: a letter, then letters, digits, "+", "-" or "." up to ":".
        const size_t colon = entry.find(':');
        bool scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(entry[0]));
        for (size_t i = 1; scheme && i < colon; ++i)
            scheme = std::isalnum(static_cast<unsigned char>(entry[i])) || entry[i] == '+' || entry[i] == '-' ||
                     entry[i] == '.';
        if (scheme && entry.compare(0, 5, "file:") != 0)
            out.push_back(entry);
    }
    return out;
}

} // namespace

std::string AvPipe::foreignEntriesNote() const
{
    const std::vector<std::string> entries = foreignEntries(m_file.get());
    if (entries.empty())
        return {};
    std::string names;
    for (const std::string& e : entries)
        names += (names.empty() ? "\"" : ", \"") + e + "\"";
    return "it is a playlist whose entries are read from local files only, and it names " + names +
           (entries.size() > 1 ? ", which are no local files" : ", which is no local file");
}

std::string AvPipe::endFault(int r) const
{
    // A stop (the interrupt) ends reading where it stands; the run knows it was stopped.
    if (r == AVERROR_EXIT)
        return {};
    if (r != AVERROR_EOF) {
        const std::string note = foreignEntriesNote();
        return "reading stopped before the end of the file: " + (note.empty() ? averr(r) : note);
    }
    struct stat st {};
    if (m_file.get() < 0 || ::fstat(m_file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const int64_t size = st.st_size;
    const std::string name = m_fmt->iformat->name;
    Promise p;
    std::string cut;
    if (name.compare(0, 3, "mov") == 0)
        p = indexPromise(m_fmt.get());
    else if (name.compare(0, 8, "matroska") == 0)
        p = segmentPromise(m_file.get());
    else if (name == "mpeg")
        cut = programStreamEnd(m_file.get(), size);
    else if (name == "mpegts")
        cut = transportStreamEnd(m_file.get(), size);
    if (p.end < 0 && cut.empty())
        p = riffPromise(m_file.get(), size);
    if (p.end > size)
        cut = "it ends at byte " + std::to_string(size) + ", and " + p.who;
    // A last packet the demuxer marks as incomplete; not in program and transport streams,
    // which a recording stops anywhere (their own packets are looked at above).
    if (cut.empty() && m_lastPacketCut && name != "mpeg" && name != "mpegts")
        cut = "its last packet ends at byte " + std::to_string(size) + ", short of its own length";
    return cut.empty() ? std::string() : "the file is cut short: " + cut;
}

} // namespace kxff
