#pragma once
// Engine utilities: number and text helpers, timing, file-name helpers.

#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "kxplugcore/kxdefs.h"
#include "kxplugcore/kxtypes.h"

class Any;
class AnyDict;
class AnyVector;
class KxCodec;
class KxEncodePipe;

class KXCORE_API KxUtil {
public:
    KxUtil() = delete;

    // A fraction num/den for x with 0 < den <= maxDen, by preference: the simplest one
    // equal to x in double precision (30000/1001, 2.21); for a single-precision value,
    // the simplest one that rounds to the same float (2.2100000381469727 is 2.21 gone
    // through a float: 221/100); else the one nearest to x. Returns true when
    // |x - num/den| < eps. For a value that is not finite or too large for an int
    // numerator, num and den are 0 and the result is false.
    static bool ratio(double x, int& num, int& den, int maxDen, double eps);
    // True when a and b differ by less than eps.
    static bool equ(double a, double b, double eps);

    // MD5 of the bytes as 32 lowercase hexadecimal digits.
    static std::string md5Digest(const void* data, size_t size);
    static std::string md5Digest(const void* data, int size)
    {
        return md5Digest(data, size > 0 ? static_cast<size_t>(size) : size_t(0));
    }
    static std::string md5Digest(const std::string& bytes) { return md5Digest(bytes.data(), bytes.size()); }
    // MD5 of a value: a text (wide texts as UTF-8), or the bytes of a binary block; any
    // other kind by its text form. `length` hexadecimal digits are kept (at most 32).
    static std::string md5Digest(const Any& value, int length);

    // Time of frame `frame` at `fps` frames per second as "h:mm:ss:mmm" (hours not
    // padded, milliseconds truncated). `buf` must hold 32 bytes; it is returned.
    static char* printPos(int64_t frame, double fps, char* buf);
    static std::string printPos(int64_t frame, double fps);
    static char* printPos(const MediaTime& t, char* buf);
    static std::string printPos(const MediaTime& t);
    // Milliseconds as "h:mm:ss:mmm" (negative values get a leading '-').
    static std::string msecToText(int64_t ms);
    // Splits whole seconds into hours, minutes and seconds.
    static void sec2hms(int64_t secs, int& h, int& m, int& s);
    // Splits milliseconds into hours, minutes, seconds and milliseconds.
    static void msec2hmsmsec(int64_t msecs, int& h, int& m, int& s, int& ms);

    // Splits filter states ("customFilters") into those applied before the builtin filters
    // ("_front" true) and after them, each in application order: by "_position" when
    // sortByPosition, else as listed. Elements that are no dictionary are left out.
    static void getSortedEffects(const AnyVector& all, AnyVector& pre, AnyVector& post, bool sortByPosition);

    // Profile codes of the second generation (0x2xxxxxx).
    static bool isProfile2(int profile);

    // Pauses the calling thread.
    static void sleep(int ms);

    // Debug log (level 32) of a setParam call: codec name, parameter and value.
    static void debugOutSetParam(const KxCodec* codec, const char* name, const Any& value);
    // Debug dump of a dictionary, one line per entry, nested values indented. `indent`
    // is the starting depth; `level` the debug-log level (0: 8, progress).
    static void debugOutDict(const AnyDict& dict, int indent = 0, int level = 0);

    // Recognises a file of a P2 card folder (<card>/CONTENTS with CLIP/<id>.XML,
    // VIDEO/<id>.MXF, AUDIO/<id><nn>.MXF, PROXY/<id>.MP4; <id> is 6 characters, <nn> two
    // digits; folder and file names in any case). True when `file` is the clip file, an
    // essence file or a proxy file of a clip whose clip file exists; `out` then holds
    // "clip" (the clip file), "id", "kind" ("clip", "video", "audio" or "proxy": what
    // `file` is), "root" (the folder holding CONTENTS), "contents", and the clip's files
    // that exist: "video" (text), "audio" (vector of texts, by channel), "proxy" (text).
    // Paths are UTF-8 texts. False leaves `out` empty.
    static bool getP2FolderStructure(const Any& file, AnyDict& out);

    // The folder holding the engine library (libkxplugcore.so) itself: the programs'
    // bin folder.
    static std::string libraryPath();

    // Bitrates for every video and audio stream of the pipe (one KxBitrate each, in
    // stream order) so that the streams together take `wantedBps` bit/s: audio streams
    // keep their rate when they can, the video streams share the rest in proportion to
    // their current rates, limited to each encoder's "bitrateRange". False when the
    // wanted rate cannot be reached within 10 % (the vectors then hold the nearest).
    static bool targetBitrate(KxEncodePipe* pipe, int wantedBps, AnyVector& video, AnyVector& audio);

    // printf into a std::string.
    static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static std::string vformat(const char* fmt, va_list ap);
};

// Symbolic text of a profile code: the name registered for it, else the code in
// hexadecimal ("0x100000a").
KXCORE_API std::string kxProfileToSym(int profile);
// Registers the symbolic text of a profile code (later registrations replace earlier).
KXCORE_API void kxRegisterProfileSym(int profile, const std::string& sym);

// A timecode: a frame number at a frame rate, printed as "h:mm:ss:mmm".
class KXCORE_API KxTimecode {
public:
    KxTimecode() = default;
    KxTimecode(int64_t frame, const KxFramerate& rate) : m_frame(frame), m_rate(rate) {}

    int64_t frame() const { return m_frame; }
    const KxFramerate& framerate() const { return m_rate; }
    // Milliseconds of the timecode. With dropFrame the time is the true clock time of
    // the frame; without it an NTSC rate (n*1000/1001) counts frames at its nominal
    // whole rate n, the way a non-drop-frame timecode runs.
    int64_t msecs(bool dropFrame) const;
    // Prints "h:mm:ss:mmm" into buf (32 bytes) and returns buf.
    char* pprint(char* buf, bool dropFrame) const;
    std::string toString(bool dropFrame) const;

private:
    int64_t m_frame = 0;
    KxFramerate m_rate;
};

// Measures elapsed time; runs from construction or the last start().
class KxTimer {
public:
    KxTimer() { start(); }
    void start()
    {
        m_start = Clock::now();
        m_running = true;
        m_stopped = m_start;
    }
    // Stops the timer and gives the seconds since start().
    double stop()
    {
        if (m_running) {
            m_stopped = Clock::now();
            m_running = false;
        }
        return seconds();
    }
    // Seconds since start() (up to stop() when stopped).
    double seconds() const
    {
        return std::chrono::duration<double>(end() - m_start).count();
    }
    // Milliseconds since start() (up to stop() when stopped).
    int64_t elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end() - m_start).count();
    }
    // Gives the milliseconds so far and starts again.
    int64_t restart()
    {
        const int64_t ms = elapsed();
        start();
        return ms;
    }
    bool isRunning() const { return m_running; }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point end() const { return m_running ? Clock::now() : m_stopped; }
    Clock::time_point m_start;
    Clock::time_point m_stopped;
    bool m_running = false;
};

// File-name and file-system helpers over '/'-separated paths (UTF-8).
class KXCORE_API KxFile {
public:
    KxFile() = delete;

    // The engine's home folder: $HOME (the password entry's when it is not set).
    static std::string homeDir();
    // a + "/" + b, with exactly one separator between them; an empty side gives the
    // other; an absolute b is returned as it is.
    static std::string joinPath(const std::string& a, const std::string& b);
    // The path with its extension replaced by ext (with or without its dot; "" removes
    // it). A name without extension gets one.
    static std::string changeExt(const std::string& path, const std::string& ext);
    // Last component ("/a/b.mpg" -> "b.mpg").
    static std::string fileName(const std::string& path);
    // Last component without its extension ("/a/b.x.mpg" -> "b.x").
    static std::string baseName(const std::string& path);
    // Extension without its dot ("/a/b.mpg" -> "mpg"; "" when none).
    static std::string extension(const std::string& path);
    // Folder part ("/a/b.mpg" -> "/a"; "b.mpg" -> "."; "/b" -> "/").
    static std::string dirName(const std::string& path);

    static bool exists(const std::string& path);
    static bool isFile(const std::string& path);
    static bool isDir(const std::string& path);
    // Size in bytes, -1 when not a readable file.
    static int64_t fileSize(const std::string& path);
    // Removes a file; true when it is gone.
    static bool removeFile(const std::string& path);
};
