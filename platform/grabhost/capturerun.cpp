// The capture thread of the GrabHost stand-in.

#include "capturerun.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "kxutil/kxutf.h"

namespace grabhost {

namespace {

// Copies the bytes of v to an offset in a record, which works for offsets that are not aligned for
// T. The byte order is the host's, and the caller must leave sizeof(T) bytes of room.
template <class T>
void put(uint8_t* rec, int offset, T v)
{
    std::memcpy(rec + offset, &v, sizeof v);
}

// The menu entry of a preset number (a heading never matches).
int menuEntryOf(const KxPresetMenu* menu, int number)
{
    if (!menu)
        return -1;
    for (int i = 0; i < menu->count && i < KX_MENU_ENTRIES; ++i)
        if (menu->kind[i] == 0 && menu->number[i] == number)
            return i;
    return -1;
}

// Writes the 44-byte PCM header at the start of the file and leaves the position right behind it,
// where the samples begin. It is called twice: with 0 bytes when the file is opened, and with the
// real size in stop().
void writeWavHeader(std::FILE* f, const AudioFormat& a, uint32_t dataBytes)
{
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    // The RIFF size leaves out its own first 8 bytes, so 1000 bytes of sound give 1036 here and
    // 1000 at offset 40.
    put<uint32_t>(h, 4, 36 + dataBytes);
    put<uint32_t>(h, 16, 16);
    put<uint16_t>(h, 20, 1);
    put<uint16_t>(h, 22, static_cast<uint16_t>(a.channels));
    put<uint32_t>(h, 24, static_cast<uint32_t>(a.sampleRate));
    // Bytes per second: 48000 samples of 4 bytes give 192000.
    put<uint32_t>(h, 28, static_cast<uint32_t>(a.sampleRate * a.blockAlign()));
    put<uint16_t>(h, 32, static_cast<uint16_t>(a.blockAlign()));
    put<uint16_t>(h, 34, static_cast<uint16_t>(a.bitsPerSample));
    std::memcpy(h + 36, "data", 4);
    put<uint32_t>(h, 40, dataBytes);
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f);
}

// Opens device `index` of the list: 0, -2 for a number past the list, -3 when it fails.
template <class Source>
int openSource(int index, const std::vector<Device>& list,
               std::unique_ptr<Source> (*open)(const Device&, std::string&), const char* kind,
               std::unique_ptr<Source>& out, std::string& error)
{
    // A negative index must be filtered out by the caller, as setup() does; it would pass this
    // test.
    if (index >= static_cast<int>(list.size())) {
        error = std::string("no ") + kind + " device " + std::to_string(index);
        return -2;
    }
    out = open(list[static_cast<size_t>(index)], error);
    return out ? 0 : -3;
}

} // namespace

CaptureRun::CaptureRun(KxCaptureSettings* block, Config config) : m_block(block), m_cfg(std::move(config)) {}

// stop() can run more than once, so an earlier explicit call does no harm here.
CaptureRun::~CaptureRun() { stop(); }

// Sends a control code to the program through a stream's writer and returns its answer. The video
// stream is preferred and the audio stream is the fallback; with neither the answer is 0, which
// callers cannot tell from a real 0.
intptr_t CaptureRun::control(int32_t code, void* record, int32_t size)
{
    KxBufferStream* s = m_block->videoStream ? m_block->videoStream : m_block->audioStream;
    return s ? s->writer.notify(0, code, record, size) : 0;
}

void CaptureRun::event(int32_t code)
{
    if (m_block->eventCallback)
        m_block->eventCallback(code, 0, 0, 0);
}

// Runs on the caller's thread before the capture thread exists, and returns 0 or a negative code
// with m_error set. Whatever was opened before a failure stays in the members; stop() closes the
// files.
int CaptureRun::setup()
{
    const KxCaptureSelection& sel = m_cfg.selection;
    if (sel.videoDevice < 0 && sel.audioDevice < 0) {
        m_error = "no device chosen";
        return -2;
    }
    if (sel.videoDevice >= 0) {
        if (const int r = openSource(sel.videoDevice, videoDevices(), &openVideo, "video", m_video, m_error))
            return r;
        m_vfmt = m_video->format();
    }
    if (sel.audioDevice >= 0) {
        if (const int r = openSource(sel.audioDevice, audioDevices(), &openAudio, "audio", m_audio, m_error))
            return r;
        m_afmt = m_audio->format();
    }
    // A picture must fit into the stream as a whole, so this is checked before anything is
    // started.
    if (m_video && m_vfmt.pictureBytes() > KX_CAP_VIDEO_CAPACITY) {
        m_error = "the picture is larger than the video stream";
        return -3;
    }
    if (m_cfg.raw) {
        if (m_video && !(m_rawVideo = std::fopen((m_cfg.rawBase + ".yuv").c_str(), "wb"))) {
            m_error = "cannot write " + m_cfg.rawBase + ".yuv";
            return -4;
        }
        if (m_audio && !(m_rawAudio = std::fopen((m_cfg.rawBase + ".wav").c_str(), "wb"))) {
            m_error = "cannot write " + m_cfg.rawBase + ".wav";
            return -4;
        }
        // The header reserves the first 44 bytes; its sizes stay 0 until stop() knows how much was
        // written.
        if (m_rawAudio)
            writeWavHeader(m_rawAudio, m_afmt, 0);
    } else if (!m_block->videoStream || !m_block->audioStream) {
        m_error = "no buffer streams";
        return -5;
    }
    return 0;
}

// Returns setup()'s code without starting a thread, or else blocks until run() has published its
// result. A non-zero result from run() leaves the thread waiting, so stop() is still needed.
int CaptureRun::start()
{
    if (const int r = setup(); r != 0)
        return r;
    m_thread = std::thread([this] { run(); });
    std::unique_lock<std::mutex> g(m_lock);
    // The predicate covers a thread that reported before this wait began.
    m_cv.wait(g, [this] { return m_started; });
    return m_startResult;
}

void CaptureRun::stop()
{
    {
        // The flag is set under the lock so that a thread between testing it and going to sleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_cv.notify_all();
    // The files are touched only after the join, when the capture thread can no longer write to
    // them.
    if (m_thread.joinable())
        m_thread.join();
    if (m_rawAudio) {
        // The write position gives the data size: an end at 3884 means 3840 bytes of sound behind
        // the 44-byte header.
        const long end = std::ftell(m_rawAudio);
        writeWavHeader(m_rawAudio, m_afmt, static_cast<uint32_t>(end > 44 ? end - 44 : 0));
        std::fclose(m_rawAudio);
        m_rawAudio = nullptr;
    }
    if (m_rawVideo) {
        std::fclose(m_rawVideo);
        m_rawVideo = nullptr;
    }
}

// With video the picture count sets the time: 300 pictures at 30000/1001 are 10.01 seconds. The
// sample count is used when there is sound alone.
double CaptureRun::mediaSeconds() const
{
    if (m_video)
        return static_cast<double>(m_frames) * m_vfmt.rateDen / m_vfmt.rateNum;
    return m_audio ? static_cast<double>(m_samples) / m_afmt.sampleRate : 0.0;
}

// Sleeps until `at` seconds after m_t0; false means stop was requested. Measuring from the fixed
// start keeps small delays from adding up over a long capture.
bool CaptureRun::waitUntil(double at)
{
    const auto due = m_t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(at));
    std::unique_lock<std::mutex> g(m_lock);
    return !m_cv.wait_until(g, due, [this] { return m_stop; });
}

// Moves one picture from the device to the raw file or the stream. False means that the device
// gave no picture, which ends the capture.
bool CaptureRun::deliverVideo()
{
    const uint32_t n = m_vfmt.pictureBytes();
    if (m_cfg.raw) {
        m_scratch.resize(n);
        if (!m_video->next(m_scratch.data()))
            return false;
        std::fwrite(m_scratch.data(), 1, n, m_rawVideo);
        return true;
    }
    KxStreamTable& w = m_block->videoStream->writer;
    // With a region of n bytes the device writes straight into the stream. move() follows once the
    // picture is there, and the notification comes last, so the program is told of data already in
    // place.
    auto* region = static_cast<uint8_t*>(w.region(n));
    if (!region) {
        // The reader is behind: the picture goes through a copy.
        m_scratch.resize(n);
        if (!m_video->next(m_scratch.data()))
            return false;
        if (w.write(m_scratch.data(), n) != n)
            return true; // no room: the picture is lost, the capture goes on
    } else {
        if (!m_video->next(region))
            return false;
        w.move(n);
    }
    uint8_t rec[KX_CAP_VIDEO_DATA_RECORD] = {};
    put<uint32_t>(rec, 0, n);
    w.notify(0, KX_CAP_VIDEO_DATA, rec, sizeof rec);
    return true;
}

// Works like deliverVideo() for a block of samples: 960 samples of 4 bytes are 3840 bytes. A block
// that does not fit in the stream is dropped without a notification, and the result is still true.
bool CaptureRun::deliverAudio(int samples)
{
    const uint32_t n = static_cast<uint32_t>(samples * m_afmt.blockAlign());
    if (m_cfg.raw) {
        m_scratch.resize(n);
        if (!m_audio->next(m_scratch.data(), samples))
            return false;
        std::fwrite(m_scratch.data(), 1, n, m_rawAudio);
        return true;
    }
    KxStreamTable& w = m_block->audioStream->writer;
    auto* region = static_cast<uint8_t*>(w.region(n));
    if (!region) {
        m_scratch.resize(n);
        if (!m_audio->next(m_scratch.data(), samples))
            return false;
        if (w.write(m_scratch.data(), n) != n)
            return true;
    } else {
        if (!m_audio->next(region, samples))
            return false;
        w.move(n);
    }
    uint8_t rec[KX_CAP_AUDIO_DATA_RECORD] = {};
    put<uint32_t>(rec, 0, n);
    w.notify(0, KX_CAP_AUDIO_DATA, rec, sizeof rec);
    return true;
}

// The capture thread: negotiates with the program in preset mode, reports the start result,
// delivers pictures and sound in time order, then waits for stop(). Raw mode skips the negotiation
// and the closing message.
void CaptureRun::run()
{
    const KxCaptureSelection& sel = m_cfg.selection;
    int startResult = 0;
    if (!m_cfg.raw) {
        // The preset number itself travels in the pointer argument, with no record behind it. The
        // answer is read as a pointer to the preset's file extension; null leaves m_extension
        // empty.
        const auto* ext = reinterpret_cast<const char16_t*>(
            control(KX_CAP_SELECT_PRESET, reinterpret_cast<void*>(static_cast<intptr_t>(sel.preset))));
        if (ext) {
            std::u16string e;
            for (int i = 0; i < 128 && ext[i]; ++i)
                e.push_back(ext[i]);
            m_extension = kxutf::utf16ToUtf8(e);
        }
        std::u16string name;
        if (!m_cfg.outputBase.empty()) {
            // The extension may be a comma-separated list, and the first one names the main file:
            // "m2v,wav" with base "/tmp/capture" gives "/tmp/capture.m2v". files() derives the
            // others.
            const std::string first = m_extension.substr(0, m_extension.find(','));
            m_output = m_cfg.outputBase + (first.empty() ? std::string() : "." + first);
            name = kxutf::utf8ToUtf16(m_output);
        } else {
            for (int i = 0; i < KX_CAP_NAME_UNITS && sel.output[i]; ++i)
                name.push_back(sel.output[i]);
            m_output = kxutf::utf16ToUtf8(name);
        }
        // The terminator is part of the size, which is in bytes: an 8-unit name is sent as 18
        // bytes.
        name.push_back(0);
        control(KX_CAP_OUTPUT_FILE, name.data(), static_cast<int32_t>(name.size() * 2));
        control(m_video ? KX_CAP_VIDEO_WANTED : KX_CAP_VIDEO_NOT_WANTED);
        control(m_audio ? KX_CAP_AUDIO_WANTED : KX_CAP_AUDIO_NOT_WANTED);
        if (m_video) {
            uint8_t rec[KX_CAP_FORMAT_RECORD] = {};
            put<uint32_t>(rec, 0, m_vfmt.fourcc);
            put<int32_t>(rec, 4, m_vfmt.width);
            put<int32_t>(rec, 8, m_vfmt.height);
            put<int32_t>(rec, 12, m_vfmt.duration());
            // A non-zero answer to the video format skips KX_CAP_START further down and becomes
            // the start result.
            startResult = static_cast<int>(control(KX_CAP_VIDEO_FORMAT, rec, sizeof rec));
        }
        if (m_audio) {
            uint8_t rec[KX_CAP_FORMAT_RECORD] = {};
            put<uint16_t>(rec, 0, 1);
            put<uint16_t>(rec, 2, static_cast<uint16_t>(m_afmt.channels));
            put<uint32_t>(rec, 4, static_cast<uint32_t>(m_afmt.sampleRate));
            put<uint32_t>(rec, 8, static_cast<uint32_t>(m_afmt.sampleRate * m_afmt.blockAlign()));
            put<uint16_t>(rec, 12, static_cast<uint16_t>(m_afmt.blockAlign()));
            put<uint16_t>(rec, 14, static_cast<uint16_t>(m_afmt.bitsPerSample));
            control(KX_CAP_AUDIO_FORMAT, rec, sizeof rec);
        }
        const int entry = menuEntryOf(m_block->presetMenu, sel.preset);
        // Only presets with a rate list are asked about. An answer of 0 is reported on stderr and
        // does not stop the capture.
        if (m_video && entry >= 0 && m_block->presetMenu->rates[entry]) {
            uint8_t rec[KX_CAP_RATE_QUERY_RECORD] = {};
            put<double>(rec, 8, static_cast<double>(m_vfmt.duration()));
            put<uintptr_t>(rec, 16, reinterpret_cast<uintptr_t>(m_block->presetMenu->rates[entry]));
            if (control(KX_CAP_FRAMERATE_ALLOWED, rec, sizeof rec) == 0)
                std::fprintf(stderr, "GrabHost: the preset does not list the device's frame rate\n");
        }
        if (startResult == 0)
            startResult = static_cast<int>(control(KX_CAP_START));
        if (startResult != 0 && m_error.empty())
            m_error = "the program refused the capture (" + std::to_string(startResult) + ")";
    }
    {
        // Both values change under one lock, so start() cannot wake and read an old result.
        std::lock_guard<std::mutex> g(m_lock);
        m_startResult = startResult;
        m_started = true;
    }
    m_cv.notify_all();

    if (startResult == 0) {
        m_t0 = std::chrono::steady_clock::now();
        const bool limited = sel.captureTime >= 0;
        const double limit = limited ? sel.captureTime : 0.0;
        const double frameTime = m_video ? static_cast<double>(m_vfmt.rateDen) / m_vfmt.rateNum : 0;
        const int64_t sampleLimit = m_audio ? static_cast<int64_t>(limit * m_afmt.sampleRate) : 0;
        // Sound goes out in blocks of a fiftieth of a second, 960 samples at 48000, and at least
        // one sample.
        const int chunk = m_audio ? std::max(1, m_afmt.sampleRate / 50) : 0;
        bool lost = false;
        for (;;) {
            // The tolerance absorbs rounding in the product, which might otherwise fall just short
            // of the limit and let one picture too many through.
            const bool videoDone = !m_video || (limited && m_frames * frameTime >= limit - 1e-9);
            const bool audioDone = !m_audio || (limited && m_samples >= sampleLimit);
            if (videoDone && audioDone)
                break;
            // A finished stream gets a time far in the future, so the other one is picked until it
            // is done too.
            const double tv = videoDone ? 1e300 : m_frames * frameTime;
            const double ta = audioDone ? 1e300 : static_cast<double>(m_samples) / m_afmt.sampleRate;
            // The stream that is behind goes next, and video wins a tie. At 25 pictures and 48000
            // samples per second the order is one picture, two sound blocks, one picture and so
            // on.
            const bool video = tv <= ta;
            // A live source is not held to the clock here; others wait until their picture or
            // block is due.
            const bool paced = video ? !m_video->live() : !m_audio->live();
            if (paced && !waitUntil(video ? tv : ta))
                break;
            {
                // Live sources skip waitUntil(), so the stop request has to be tested here as
                // well.
                std::lock_guard<std::mutex> g(m_lock);
                if (m_stop)
                    break;
            }
            if (video) {
                if (!deliverVideo()) {
                    lost = true;
                    break;
                }
                // A picture dropped for lack of room is counted too, so the media time keeps pace
                // with the device.
                ++m_frames;
            } else {
                int n = chunk;
                if (limited)
                    n = static_cast<int>(std::min<int64_t>(n, sampleLimit - m_samples));
                if (!deliverAudio(n)) {
                    lost = true;
                    break;
                }
                m_samples += n;
            }
        }
        bool stopping;
        {
            std::lock_guard<std::mutex> g(m_lock);
            stopping = m_stop;
        }
        // A requested stop sends no event, and finished() keeps its value. If the time ran out or
        // the device failed, the flag is set before the callback, so a reader called from there
        // already sees it.
        if (!stopping) {
            m_finished = true;
            event(lost ? KX_CAP_EVT_DEVICE_LOST : KX_CAP_EVT_TIME_ELAPSED);
        }
    }
    // Idle until told to stop, then let the program close its output.
    {
        // The thread also waits here after a refused start, so the closing message goes out when
        // stop() asks for it, and from this same thread.
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait(g, [this] { return m_stop; });
    }
    if (!m_cfg.raw)
        control(KX_CAP_STOP);
}

// Lists the files this run wrote, leaving out names that are missing, empty or not regular files.
// It should be called after stop(), when the sizes are final.
std::vector<std::string> CaptureRun::files() const
{
    std::vector<std::string> list;
    auto add = [&list](const std::string& f) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
            list.push_back(f);
    };
    if (m_cfg.raw) {
        if (m_video)
            add(m_cfg.rawBase + ".yuv");
        if (m_audio)
            add(m_cfg.rawBase + ".wav");
        return list;
    }
    if (m_output.empty())
        return list;
    add(m_output);
    // Presets writing one file per stream name the others after the first.
    const size_t dot = m_output.find_last_of('.');
    const size_t slash = m_output.find_last_of('/');
    // A dot counts as the start of an extension only behind the last slash: "/tmp/a.b/capture" is
    // kept whole, while "/tmp/capture.m2v" gives "/tmp/capture".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? m_output.substr(0, dot)
                                 : m_output;
    // Starts at the first comma, since the name before it was added above. With "m2v,wav" the
    // single pass adds the stem with ".wav"; without a comma the loop is skipped.
    size_t from = m_extension.find(',');
    while (from != std::string::npos) {
        const size_t next = m_extension.find(',', from + 1);
        add(stem + "." + m_extension.substr(from + 1, next == std::string::npos ? std::string::npos : next - from - 1));
        from = next;
    }
    return list;
}

void dumpBlock(const KxCaptureSettings* block)
{
    // An unset or empty variable turns the dump off. The block is written as it lies in memory, so
    // pointers appear as plain addresses.
    const char* path = std::getenv("KX_GRABHOST_DUMP");
    if (!path || !*path)
        return;
    if (std::FILE* f = std::fopen(path, "wb")) {
        std::fwrite(block, 1, sizeof *block, f);
        std::fclose(f);
    }
}

void fillDeviceTable(KxCaptureSettings* block)
{
    uint8_t* t = block->deviceTable;
    if (!t)
        return;
    auto fill = [t](const std::vector<Device>& list, int countAt, int nameAt, int stride) {
        // Devices beyond KX_DEVTAB_MAX are left out, and the count written is the capped one, so
        // it matches the names that follow.
        const int n = std::min<int>(static_cast<int>(list.size()), KX_DEVTAB_MAX);
        put<int32_t>(t, countAt, n);
        for (int i = 0; i < n; ++i) {
            std::u16string name = kxutf::utf8ToUtf16(list[static_cast<size_t>(i)].name);
            // A name is cut to 255 units, so with its terminator it takes at most 512 bytes of its
            // slot.
            if (name.size() > 255)
                name.resize(255);
            name.push_back(0);
            std::memcpy(t + nameAt + stride * i, name.data(), name.size() * sizeof(char16_t));
        }
    };
    fill(videoDevices(), KX_DEVTAB_VIDEO_COUNT, KX_DEVTAB_VIDEO_NAME, KX_DEVTAB_VIDEO_STRIDE);
    fill(audioDevices(), KX_DEVTAB_AUDIO_COUNT, KX_DEVTAB_AUDIO_NAME, KX_DEVTAB_AUDIO_STRIDE);
}

} // namespace grabhost
