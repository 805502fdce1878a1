// The capture session: preset menu and query, the data callback and the capture run.

#include "capturesession.h"

#include <dlfcn.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "kxplugcore/encodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/pushencoder.h"
#include "kxplugcore/registry.h"
#include "ringbuffer.h"

namespace kxcap {

// Connects the capture library to the push encoder: the library reports through the callback of
// two buffer streams, and onCaptureData turns the codes into steps of the encoding. The steps
// build on one another: selecting a preset opens the encode pipe, wanting a stream adds it there,
// naming the output file makes the push encoder, the formats describe its inputs, and only a
// successful start lets picture and sound data through. Stopping flushes and releases what the run
// made. runCapture sets up the streams around this, and the event callback reaches the waiting
// loop through static flags.
std::atomic<bool> CaptureSession::stopRequested{false};
// Static like stopRequested, because onCaptureEvent is given no session pointer. Both flags
// outlive a run, so runCapture clears them before it starts the next one.
std::atomic<bool> CaptureSession::timeElapsed{false};

namespace {

// Null stands for stdout, so messages have a target before setConsole is called.
std::atomic<std::FILE*> g_console{nullptr};
std::atomic<int> g_keyFd{0};

std::FILE* console()
{
    std::FILE* f = g_console.load();
    return f ? f : stdout;
}

void say(const char* text)
{
    std::FILE* f = console();
    std::fputs(text, f);
    std::fflush(f);
}

// Reads a value from a raw record with memcpy, so the offset need not be aligned for T. There is
// no bounds check here: callers compare the record size first.
template <class T>
T readAt(const uint8_t* rec, int offset)
{
    T v;
    std::memcpy(&v, rec + offset, sizeof v);
    return v;
}

// Copies a UTF-16 text into a fixed buffer of `units` units, cut with its terminator.
void copyText(char16_t* dst, int units, const std::u16string& src)
{
    // `units` must be at least 1, as one unit is kept for the terminator: a buffer of 128 units
    // takes up to 127 units of text.
    const size_t n = std::min(src.size(), static_cast<size_t>(units - 1));
    std::memcpy(dst, src.data(), n * sizeof(char16_t));
    dst[n] = 0;
}

std::u16string toU16(const std::string& utf8) { return Any(utf8).asWString(); }

// Sets a parameter a codec may lack.
void trySet(KxCodec* c, const char* name, const Any& v)
{
    if (!c)
        return;
    // A KxException from one parameter is swallowed so that the caller can go on to the next;
    // other exceptions still pass through.
    try {
        c->setParam(name, v);
    } catch (const KxException&) {
    }
}

// The key wait: the terminal (when standard input is one) in non-canonical mode without
// echo for as long as the wait lasts.
class KeyWatch {
public:
    explicit KeyWatch(int fd) : m_fd(fd)
    {
        // When the descriptor is a file or a pipe, the terminal calls are skipped and keyWaiting
        // still works on the plain input.
        if (isatty(fd) && tcgetattr(fd, &m_saved) == 0) {
            termios raw = m_saved;
            // Without ICANON a key arrives at once instead of after Enter; without ECHO it is not
            // shown among the messages.
            raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            m_restore = tcsetattr(fd, TCSANOW, &raw) == 0;
        }
    }
    ~KeyWatch()
    {
        // Runs only when the mode was really changed, so settings that were never saved are not
        // written back.
        if (m_restore)
            tcsetattr(m_fd, TCSANOW, &m_saved);
    }
    // Waits up to 100 ms; true when a key is waiting. The end of the input stops watching.
    bool keyWaiting()
    {
        // At the end of the input poll would report ready at once every time. Sleeping here keeps
        // the 100 ms pace, so the loop in waitForStop does not spin and can still be ended by
        // stopRequested.
        if (m_closed) {
            ::usleep(100 * 1000);
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r <= 0)
            return false;
        if (p.revents & POLLIN) {
            // The key is taken out of the input, so it does not turn up in the shell after the
            // program ends.
            char c;
            if (::read(m_fd, &c, 1) == 1)
                return true;
        }
        // End of input or an error: no key will come.
        m_closed = true;
        return false;
    }

private:
    int m_fd;
    termios m_saved{};
    bool m_restore = false;
    bool m_closed = false;
};

// Given both to m_pcm.init and to the encoder's stream description, so that the two agree on the
// buffer length.
constexpr int kPcmLength = 48000;

} // namespace

// Turns a frame duration in units of 100 ns into frames per second. The usual rates are matched in
// both their cut and rounded-up forms and returned as exact quotients: 333666 and 333667 both give
// 30000/1001. The rate check in onCaptureData compares with ==, so a plain division, which only
// comes close, would miss them.
double fpsFromDuration(double duration)
{
    const int64_t d = std::llround(duration);
    switch (d) {
    // Keeps zero out of the division below; the rate check takes the result 0 as a rate that is
    // allowed.
    case 0: return 0;
    case 417083:
    case 417084: return 24000.0 / 1001.0;
    case 333666:
    case 333667: return 30000.0 / 1001.0;
    case 166833:
    case 166834: return 60000.0 / 1001.0;
    case 416666:
    case 416667: return 24;
    case 333333:
    case 333334: return 30;
    case 166666:
    case 166667: return 60;
    // Other durations are divided without rounding: 400000 gives 25.
    default: return 10000000.0 / duration;
    }
}

void CaptureSession::setConsole(std::FILE* out) { g_console = out; }
void CaptureSession::setKeyInput(int fd) { g_keyFd = fd; }

CaptureSession::CaptureSession() = default;

CaptureSession::~CaptureSession()
{
    // The menu owns its texts and rate lists but not the containers, which point to m_userPresets.
    // The lists are kept as untyped pointers and must be cast back, or their destructors would not
    // run.
    releaseEncoders();
    for (int i = 0; i < KX_MENU_ENTRIES; ++i) {
        std::free(m_menu.text[i]);
        delete static_cast<AnyVector*>(m_menu.rates[i]);
    }
}

// ------------------------------------------------------------------ menu

bool CaptureSession::addMenuEntry(int kind, int user, int number, const std::u16string& text,
                                  void* container, int profile)
{
    // Entries are only appended. A full menu or failed allocation returns false with the menu
    // unchanged, since the count is raised after all the fields are set.
    const int i = m_menu.count;
    if (i >= KX_MENU_ENTRIES)
        return false;
    auto* buf = static_cast<char16_t*>(std::calloc(1, KX_MENU_TEXT_BYTES));
    if (!buf)
        return false;
    copyText(buf, KX_MENU_TEXT_BYTES / 2, text);
    m_menu.kind[i] = kind;
    m_menu.user[i] = user;
    m_menu.number[i] = number;
    m_menu.text[i] = buf;
    m_menu.container[i] = container;
    m_menu.profile[i] = profile;
    m_menu.rates[i] = nullptr;
    m_menu.count = i + 1;
    return true;
}

// Made on first use and then kept, because menu entries hold this pointer as their container and
// queryPreset reads presets through it later.
KxUserPresets* CaptureSession::userPresets()
{
    if (!m_userPresets)
        m_userPresets = std::make_unique<KxUserPresets>();
    return m_userPresets.get();
}

// Applies each preset of the menu in turn to a temporary pipe and stores its allowed frame rates
// in the entry. It overwrites m_presetNumber and ends by releasing the encoders, so it must not
// run during a capture.
void CaptureSession::queryAllPresets()
{
    openEncodePipe();
    for (int i = 0; i < m_menu.count; ++i) {
        // Frees the list of an earlier query, so the whole query can be repeated.
        delete static_cast<AnyVector*>(m_menu.rates[i]);
        m_menu.rates[i] = nullptr;
        if (m_menu.kind[i] == 1)
            continue;
        // A query that found the number invalid took the pipe away: make a new one.
        if (!m_pipe)
            openEncodePipe();
        m_presetNumber = m_menu.number[i];
        queryPreset(&m_menu.rates[i]);
    }
    releaseEncoders();
}

// ------------------------------------------------------------------ preset query

int CaptureSession::openEncodePipe()
{
    // These flags describe the old pipe and push encoder; a new pipe has none of those streams, so
    // a flag left set would keep wantStream from adding one.
    m_pushMade = m_videoWanted = m_audioWanted = m_running = false;
    m_videoInEncoder = m_audioInEncoder = false;
    m_videoAdded = m_audioAdded = false;
    delete m_pipe;
    m_pipe = nullptr;
    KxModule* mod = kx_registry()->module("encpipe");
    KxCodec* c = mod ? mod->newCodec() : nullptr;
    m_pipe = dynamic_cast<KxEncodePipe*>(c);
    if (!m_pipe) {
        // Reached with a codec that is not an encode pipe, which nobody else would free; deleting
        // null does nothing.
        delete c;
        kx_dbg()->log(KX_DBG_ERROR, "hvxcapturer: no encode pipe");
        return -1;
    }
    if (m_pipe->state() < KxCodec::Initialised)
        m_pipe->init();
    return 0;
}

void CaptureSession::releaseEncoders()
{
    // The push encoder was given the pipe by setEncoder, so it goes first and is not left holding
    // a deleted pipe. Both pointers are cleared, which makes a second call harmless.
    delete m_push;
    m_push = nullptr;
    m_pushMade = false;
    delete m_pipe;
    m_pipe = nullptr;
    m_pipeOpen = false;
}

// Returns 1 when the pipe already has a stream of the type, 0 when one was added and -1 on
// failure. queryPreset relies on the difference between 0 and 1 to remove only what it added.
int CaptureSession::addPipeStream(int type)
{
    // A preset brings its own streams: the first of the type is the one the capture feeds.
    if (m_pipe->nrStreams(type) > 0)
        return 1;
    return m_pipe->addStream(type) >= 0 ? 0 : -1;
}

// Applies the preset m_presetNumber to the pipe, then reads the file extension and, when `slot` is
// given, the allowed frame rates. A preset the engine refuses still returns 0: its message stays
// in m_presetError, and startEncoding stops there later.
int CaptureSession::queryPreset(void** slot)
{
    if (!m_pipe)
        return -1;
    const int n = m_presetNumber;
    // The number counts as a user preset only when the menu entry at that same position is marked
    // as one; otherwise it is an index into the built-in presets.
    const bool user = n >= 0 && n < m_menu.count && m_menu.user[n] == 1;
    KxPresetMgr* mgr = kxPresetMgr();
    if (!user) {
        if (n < 0 || n >= mgr->nrBuiltinPresets()) {
            std::fputs("*** Invalid preset number, use 'encode -presets' to find out valid ones.\n",
                       stderr);
            std::fflush(stderr);
            // Dropping the pipe makes the callers see that none is open, so selectPreset and
            // queryAllPresets make a fresh one for the next number.
            delete m_pipe;
            m_pipe = nullptr;
            m_pipeOpen = false;
            return -1;
        }
        kx_dbg()->write("pr_nr = %i", n);
        m_presetError.clear();
        if (m_pipe->setBuiltinPreset(n, 0) != 0) {
            m_presetError = m_pipe->errorDesc();
            kx_dbg()->log(KX_DBG_WARNING, "hvxcapturer: %s", m_presetError.c_str());
        }
        m_profile = mgr->builtinPreset(n).profile();
    } else {
        auto* list = static_cast<KxUserPresets*>(m_menu.container[n]);
        // Undoes the numbering of addUserPresets: the entry right after the mark's successor
        // position starts at index 0, and anything outside the list is refused below.
        const int index = n - m_menu.builtinMark - 1;
        if (!list || index < 0 || index >= list->count()) {
            kx_dbg()->log(KX_DBG_ERROR, "hvxcapturer: no user preset %i", n);
            return -1;
        }
        m_presetError.clear();
        if (m_pipe->applyPreset(list->at(index), 0, 0) != 0) {
            m_presetError = m_pipe->errorDesc();
            kx_dbg()->log(KX_DBG_WARNING, "hvxcapturer: %s", m_presetError.c_str());
        }
        m_profile = KX_CAP_PROFILE_USER;
    }
    // Streams for the questions below, removed again afterwards.
    const int videoNoted = m_videoAdded ? 1 : addPipeStream(1);
    const int audioNoted = m_audioAdded ? 1 : addPipeStream(2);

    std::string ext = textOf(m_pipe->getParam("extension"));
    // For this value the extension is put together from both encoders: "m2v" and "wav" give
    // "m2v,wav", and a missing video encoder leaves ",wav".
    if (ext == "000") {
        KxCodec* v = m_pipe->videoEncoder(0);
        KxCodec* a = m_pipe->audioEncoder(0);
        ext = (v ? textOf(v->getParam("extension")) : std::string()) + "," +
              (a ? textOf(a->getParam("extension")) : std::string());
    }
    copyText(m_extension, 128, toU16(ext));
    kx_dbg()->write("Preset conf: %s %s %s ", textOf(m_pipe->getParam("videoName")).c_str(),
                    textOf(m_pipe->getParam("audioName")).c_str(),
                    textOf(m_pipe->getParam("muxerName")).c_str());

    // selectPreset passes null because it only needs the extension; queryAllPresets passes the
    // entry's slot, whose list then belongs to the menu.
    if (slot) {
        delete static_cast<AnyVector*>(*slot);
        *slot = nullptr;
        if (KxCodec* v = m_pipe->videoEncoder(0)) {
            // A parameter that is not a vector gives an empty list, so the slot is filled whenever
            // there is a video encoder.
            const Any range = v->getParam("framerateRange");
            auto* rates = new AnyVector(range.type() == Any::Vector ? range.asVector() : AnyVector());
            *slot = rates;
            if (!rates->empty()) {
                std::string text;
                char buf[64];
                for (const Any& r : *rates) {
                    if (r.type() != Any::Framerate)
                        continue;
                    const KxFramerate& fr = r.asFramerate();
                    std::snprintf(buf, sizeof buf, "%i/%i%s   ", fr.num(), fr.den(),
                                  fr.isInterlaced() ? "i" : "p");
                    text += buf;
                }
                kx_dbg()->write("Allowed framerates: %s", text.c_str());
            }
        }
    }
    // Only streams added above for the questions go away; those of the preset or of wantStream
    // stay.
    if (audioNoted == 0)
        m_pipe->removeStream(KX_STREAM_AUDIO, 0);
    if (videoNoted == 0)
        m_pipe->removeStream(KX_STREAM_VIDEO, 0);
    return 0;
}

// ------------------------------------------------------------------ data callback

intptr_t CaptureSession::dataCallback(void* user, KxStreamTable* reader, intptr_t a, int32_t code,
                                      void* record, int32_t size)
{
    // `user` is the session that runCapture gave to createBufferStream.
    return static_cast<CaptureSession*>(user)->onCaptureData(reader, a, code, record, size);
}

int CaptureSession::selectPreset(int number)
{
    m_presetNumber = number;
    // An open pipe is reused, so choosing another preset keeps the streams already noted as
    // wanted.
    if (!m_pipeOpen || !m_pipe) {
        if (openEncodePipe() == 0)
            m_pipeOpen = true;
    }
    // A negative number, as the "None" entry has, applies no preset and leaves an empty extension.
    if (number >= 0 && m_pipeOpen && m_pipe)
        queryPreset(nullptr);
    else
        m_extension[0] = 0;
    return 0;
}

int CaptureSession::wantStream(int type)
{
    // A stream can be asked for before any preset was selected; the pipe is then opened with the
    // current number.
    if (!m_pipeOpen || !m_pipe)
        selectPreset(m_presetNumber);
    bool& added = type == KX_STREAM_VIDEO ? m_videoAdded : m_audioAdded;
    (type == KX_STREAM_VIDEO ? m_videoWanted : m_audioWanted) = true;
    // A stream the preset brought (result 1) counts as added just like a new one (result 0).
    if (!added && m_pipe && addPipeStream(type) >= 0)
        added = true;
    return 0;
}

int CaptureSession::dropStream(int type)
{
    bool& added = type == KX_STREAM_VIDEO ? m_videoAdded : m_audioAdded;
    // Clearing the flag is enough to stop the data, since onCaptureData wants both the wanted and
    // the added flag set.
    if (added) {
        if (m_pipe)
            m_pipe->removeStream(type, 0);
        added = false;
    }
    return 0;
}

int CaptureSession::audioFormat(const uint8_t* rec)
{
    m_channels = readAt<uint16_t>(rec, 2);
    m_sampleRate = static_cast<int>(readAt<uint32_t>(rec, 4));
    m_bitsPerSample = readAt<uint16_t>(rec, 14);
    // 16 bits per sample give 2 bytes.
    m_bytesPerSample = m_bitsPerSample / 8;
    const AnyDict desc{{"samplerate", m_sampleRate}, {"channels", m_channels}, {"bitsPerSample", m_bitsPerSample}, {"bytesPerSample", m_bytesPerSample}, {"bufferLength", kPcmLength}};
    m_pcm.init(kPcmLength, m_channels, m_bytesPerSample, m_sampleRate);
    // A refused audio stream is logged but 0 is still returned, whereas a refused video stream
    // returns an error to the library.
    if (m_push->addAudioStream(desc, nullptr) != 0)
        kx_dbg()->log(KX_DBG_ERROR, "hvxcapturer: %s", m_push->errorDesc().c_str());
    else
        m_audioInEncoder = true;
    return 0;
}

int CaptureSession::videoFormat(const uint8_t* rec)
{
    const int32_t duration = readAt<int32_t>(rec, 12);
    // Checked before fpsFromDuration, so a zero or negative duration never becomes a rate.
    if (duration <= 0) {
        m_videoInEncoder = false;
        return KX_CAP_ERR_FORMAT;
    }
    m_fps = fpsFromDuration(duration);
    m_rate.setRate(m_fps);
    m_fourcc = readAt<uint32_t>(rec, 0);
    m_width = readAt<int32_t>(rec, 4);
    m_height = readAt<int32_t>(rec, 8);
    const AnyDict desc{{"framerate", m_rate}, {"FOURCC", static_cast<int64_t>(m_fourcc)}, {"width", m_width}, {"height", m_height}, {"bufferLength", 4}};
    if (m_width <= 0 || m_height <= 0 || m_inFrame.init(m_fourcc, m_width, m_height, nullptr, nullptr) != 0) {
        m_videoInEncoder = false;
        return KX_CAP_ERR_FORMAT;
    }
    m_inFrame.framerate = m_rate;
    // Two frames of the same shape: videoData lays the picture into m_inFrame, and m_outFrame
    // takes the copy that goes to the encoder.
    m_outFrame.init(m_fourcc, m_width, m_height, nullptr, nullptr);
    m_outFrame.framerate = m_rate;
    if (m_push->addVideoStream(desc, nullptr) != 0) {
        kx_dbg()->log(KX_DBG_ERROR, "hvxcapturer: %s", m_push->errorDesc().c_str());
        m_videoInEncoder = false;
        return KX_CAP_ERR_FORMAT;
    }
    m_videoInEncoder = true;
    return 0;
}

int CaptureSession::startEncoding()
{
    // The push encoder exists only once the output file was named while a pipe was open.
    if (!m_pushMade || !m_push)
        return -1;
    m_push->setEncoder(m_pipe);
    // A preset the engine refused would record with whatever the pipe held before.
    if (!m_presetError.empty()) {
        m_lastError = m_presetError;
        std::fprintf(stderr, "*** %s\n", m_lastError.c_str());
        std::fflush(stderr);
        return KX_CAP_ERR_OPEN;
    }
    // These values have to be set before open() below. trySet passes over the ones a codec does
    // not have.
    if (m_profile == KX_CAP_PROFILE_CAPTURE) {
        // The capture preset keeps the picture and sound as the device gives them.
        if (KxCodec* v = m_pipe->videoEncoder(0); v && m_videoInEncoder) {
            trySet(v, "framerate", m_fps);
            trySet(v, "type", static_cast<int64_t>(m_fourcc));
            trySet(v, "width", m_width);
            trySet(v, "height", m_height);
        }
        if (KxCodec* au = m_pipe->audioEncoder(0); au && m_audioInEncoder) {
            trySet(au, "samplerate", m_sampleRate);
            trySet(au, "channels", m_channels);
            trySet(au, "bitsPerSample", m_bitsPerSample);
        }
    }
    if (m_push->open() != 0) {
        m_lastError = m_push->errorDesc();
        std::fprintf(stderr, "*** %s\n", m_lastError.c_str());
        std::fflush(stderr);
        return KX_CAP_ERR_OPEN;
    }
    m_frameCounter = 0;
    if (m_push->start() != 0) {
        m_lastError = m_push->errorDesc();
        return KX_CAP_ERR_START;
    }
    // From here on onCaptureData lets picture and sound data through.
    m_running = true;
    return 0;
}

int CaptureSession::stopEncoding()
{
    // Cleared at once, so a second stop skips the flushing and closing.
    if (m_pushMade) {
        m_pushMade = false;
        m_pipeOpen = false;
        if (m_videoInEncoder) {
            // A null frame, like the null samples below, marks the end of that input; process()
            // then works off what is left before the encoder is closed.
            m_push->writeFrame(nullptr, 0);
            m_videoInEncoder = false;
        }
        if (m_audioInEncoder) {
            m_push->writeSamples(nullptr, 0);
            m_audioInEncoder = false;
        }
        m_push->process();
        // A close that fails counts only if encoding had started. The message also goes to
        // m_lastError, from which runCapture makes its failure result.
        if (m_push->close(false) != 0 && m_running) {
            m_lastError = m_push->errorDesc();
            std::fprintf(stderr, "*** Encoding failed: %s\n", m_lastError.c_str());
            std::fflush(stderr);
        }
        releaseEncoders();
        m_inFrame.destroy();
        m_outFrame.destroy();
        m_pcm.destroy();
        m_videoWanted = m_audioWanted = m_running = false;
    }
    m_videoAdded = m_audioAdded = false;
    return 0;
}

int CaptureSession::videoData(KxStreamTable* reader, uint32_t count)
{
    const uint8_t* src = static_cast<const uint8_t*>(reader->region(count));
    if (!src) {
        m_push->writeFrame(nullptr, 0);
        m_push->process();
        return 0;
    }
    const auto fmt = static_cast<AVPixelFormat>(KxFrame::pixFmtFromFourcc(m_fourcc));
    // The size of a picture with no padding between lines: 1920 x 1080 at 2 bytes a pixel makes
    // 4147200 bytes.
    const int picture = av_image_get_buffer_size(fmt, m_width, m_height, 1);
    if (picture <= 0 || count > static_cast<uint32_t>(picture)) {
        kx_dbg()->write("hvxcapturer: video data of %u bytes for a picture of %i bytes dropped",
                        count, picture);
        // The reader is moved on even for dropped data, so the stream does not stay at the same
        // bytes.
        reader->move(count);
        m_push->process();
        return 0;
    }
    // The library sends a picture packed line after line; lay it into the frame's planes.
    uint8_t* planes[4] = {};
    int strides[4] = {};
    const uint8_t* srcPlanes[4] = {};
    int srcStrides[4] = {};
    std::vector<uint8_t> whole;
    // A short picture is filled up with zeros, because the copy below reads the full size and
    // would run past the end of the data.
    if (count < static_cast<uint32_t>(picture)) {
        whole.assign(static_cast<size_t>(picture), 0);
        std::memcpy(whole.data(), src, count);
        src = whole.data();
    }
    // Only works out where each plane starts in the packed picture; nothing is copied yet.
    av_image_fill_arrays(const_cast<uint8_t**>(srcPlanes), srcStrides, src, fmt, m_width, m_height, 1);
    for (int p = 0; p < m_inFrame.nrPlanes() && p < 4; ++p) {
        planes[p] = m_inFrame.plane(p, true);
        strides[p] = m_inFrame.stride(p);
    }
    // Copies line by line with separate strides, as the frame's lines may be longer than the
    // packed ones.
    av_image_copy(planes, strides, srcPlanes, srcStrides, fmt, m_width, m_height);
    m_outFrame.copy(m_inFrame, m_inFrame.four_cc() == KX_FOURCC_BGR3);
    m_outFrame.framerate = m_rate;
    m_outFrame.position = m_frameCounter;
    // Only the first error is kept, since later ones often just follow from it; the capture itself
    // goes on.
    if (m_push->writeFrame(&m_outFrame, 0) != 0 && m_lastError.empty())
        m_lastError = m_push->errorDesc();
    ++m_frameCounter;
    // `src` may point straight into the stream's buffer, so the move waits until the picture has
    // been copied.
    reader->move(count);
    m_push->process();
    return 0;
}

int CaptureSession::audioData(KxStreamTable* reader, uint32_t count)
{
    const uint8_t* src = static_cast<const uint8_t*>(reader->region(count));
    if (!src) {
        m_push->writeSamples(nullptr, 0);
        return 0;
    }
    // m_pcm has a fixed size, so a block larger than its capacity is dropped whole rather than
    // written past the end.
    if (count > static_cast<uint32_t>(m_pcm.samples2bytes(m_pcm.capacity()))) {
        kx_dbg()->write("hvxcapturer: audio data of %u bytes for a buffer of %i samples dropped",
                        count, m_pcm.capacity());
        reader->move(count);
        return 0;
    }
    std::memcpy(m_pcm.ptr(0), src, count);
    // Tells the encoder how much of the buffer is filled, as a block may be shorter than the
    // capacity.
    m_pcm.samples = m_pcm.bytes2samples(static_cast<int>(count));
    if (m_push->writeSamples(&m_pcm, 0) != 0 && m_lastError.empty())
        m_lastError = m_push->errorDesc();
    reader->move(count);
    return 0;
}

intptr_t CaptureSession::onCaptureData(KxStreamTable* reader, intptr_t, int32_t code, void* record,
                                       int32_t size)
{
    const auto* rec = static_cast<const uint8_t*>(record);
    switch (code) {
    case KX_CAP_AUDIO_FORMAT:
        // The exact size is tested before the handler reads at fixed offsets, and a format is
        // ignored until the push encoder and the stream exist.
        if (rec && size == KX_CAP_FORMAT_RECORD && m_pushMade && m_audioWanted && m_audioAdded)
            return audioFormat(rec);
        return 0;
    case KX_CAP_VIDEO_FORMAT:
        if (rec && size == KX_CAP_FORMAT_RECORD && m_pushMade && m_videoWanted && m_videoAdded)
            return videoFormat(rec);
        return 0;
    case KX_CAP_START:
        return startEncoding();
    case KX_CAP_STOP:
        return stopEncoding();
    case KX_CAP_OUTPUT_FILE:
        if (rec) {
            const auto* text = reinterpret_cast<const char16_t*>(rec);
            // `size` is in bytes, so half of it is the number of units; a negative size gives an
            // empty name, and the scan below also ends at a terminator.
            const int units = std::min(std::max(size, 0) / 2, KX_CAP_OUTPUT_UNITS - 1);
            int n = 0;
            while (n < units && text[n])
                ++n;
            m_outputFile.assign(text, static_cast<size_t>(n));
            // Only the first name after a stop makes the push encoder; a later one changes
            // m_outputFile but leaves the pipe's file name alone.
            if (m_pipeOpen && m_pipe && !m_pushMade) {
                m_pipe->setParam("filename", Any(m_outputFile));
                delete m_push;
                m_push = new KxPushEncoder();
                m_pushMade = true;
            }
        }
        return 0;
    case KX_CAP_SELECT_PRESET:
        // For this code `record` is not an address but the preset number itself.
        selectPreset(static_cast<int>(reinterpret_cast<intptr_t>(record)));
        // The library gets a pointer into the session, whose text changes with the next selection.
        return reinterpret_cast<intptr_t>(m_extension);
    case KX_CAP_AUDIO_WANTED:
        return wantStream(2);
    case KX_CAP_AUDIO_NOT_WANTED:
        return dropStream(2);
    case KX_CAP_VIDEO_WANTED:
        return wantStream(1);
    case KX_CAP_VIDEO_NOT_WANTED:
        return dropStream(1);
    case KX_CAP_RUNNING:
        return m_running ? 1 : 0;
    case KX_CAP_FRAMERATE_ALLOWED: {
        if (!rec || size < KX_CAP_RATE_QUERY_RECORD)
            return 0;
        // The record carries the address of a rate list, such as those queryPreset stores in the
        // menu.
        const auto* rates = reinterpret_cast<const AnyVector*>(readAt<uintptr_t>(rec, 16));
        if (!rates)
            return 0;
        m_fps = fpsFromDuration(readAt<double>(rec, 8));
        if (m_fps == 0)
            return 1;
        // The == works because both sides come from the same division: 30000/1001 from the list
        // equals the value fpsFromDuration returns for 333667.
        for (const Any& r : *rates)
            if (r.type() == Any::Framerate &&
                static_cast<double>(r.asFramerate().num()) / r.asFramerate().den() == m_fps)
                return 1;
        return 0;
    }
    case KX_CAP_VIDEO_DATA:
        if (rec && size == KX_CAP_VIDEO_DATA_RECORD && m_running && m_videoWanted && m_videoAdded)
            return videoData(reader, readAt<uint32_t>(rec, 0));
        return 0;
    case KX_CAP_AUDIO_DATA:
        if (rec && size == KX_CAP_AUDIO_DATA_RECORD && m_running && m_audioWanted && m_audioAdded)
            return audioData(reader, readAt<uint32_t>(rec, 0));
        return 0;
    default:
        return 0;
    }
}

// ------------------------------------------------------------------ the run

void CaptureSession::onCaptureEvent(int32_t code, int32_t, int32_t, int32_t)
{
    switch (code) {
    case KX_CAP_EVT_DEVICE_LOST:
        say("***** Device lost, capture exiting ***\n");
        // Ends the key wait and the timed wait alike; the size and disk events below only print a
        // message.
        stopRequested = true;
        break;
    case KX_CAP_EVT_TIME_ELAPSED:
        timeElapsed = true;
        break;
    case KX_CAP_EVT_SIZE_REACHED:
        say("\n Capturing size reached.\n");
        break;
    case KX_CAP_EVT_4GB_REACHED:
        say("\n Capturing limit of 4GB reached.\n");
        break;
    case KX_CAP_EVT_DISK_FULL:
        say("\n No more space on disk.\n");
        break;
    default:
        break;
    }
}

uint8_t CaptureSession::sdiFlag() const
{
    // With no folder set, the library is looked for in the current directory.
    const std::string path =
        (m_wireGrabFolder.empty() ? std::string(".") : m_wireGrabFolder) + "/libwiregrab.so";
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return 0;
    uint8_t flag = 0;
    // A library that is missing or lacks the function gives 0, just like an answer other than 2.
    // It is loaded only for this question and closed after the call.
    if (auto caps = reinterpret_cast<KxWireGrabGetCapsFn>(::dlsym(h, "WireGrabGetCaps")))
        flag = caps() == 2 ? 1 : 0;
    ::dlclose(h);
    return flag;
}

void CaptureSession::fillBlock(KxCaptureSettings& block) const
{
    // Clears the whole block first, so pointers the caller does not set stay null; the size must
    // therefore be written afterwards.
    std::memset(&block, 0, sizeof block);
    block.size = sizeof(KxCaptureSettings);
    copyText(block.text[0], KX_CAP_TEXT_UNITS, u"Corvanta");
    copyText(block.text[1], KX_CAP_TEXT_UNITS, u"CapTest");
    copyText(block.text[2], KX_CAP_TEXT_UNITS, u"Capture");
    block.parentWindow = m_parentWindow;
}

void CaptureSession::waitForStop(int captureTime)
{
    say("***** Capture in progress        *****\n");
    if (captureTime == -1) {
        say("***** Press any key to stop      *****\n");
        // Lives until the return, so its destructor puts the terminal back however the loop ends.
        KeyWatch keys(g_keyFd);
        // The empty body is no busy loop: each keyWaiting call waits up to 100 ms.
        while (!stopRequested && !keys.keyWaiting()) {
        }
        say("***** Capture stopped            *****\n");
        return;
    }
    char line[80];
    // The seconds are not counted here; the loop below waits for the library's time event.
    std::snprintf(line, sizeof line, "***** Capture time = %i [seconds]*****\n", captureTime);
    say(line);
    // A lost device ends the timed wait too.
    while (!timeElapsed && !stopRequested)
        ::usleep(100 * 1000);
    say(timeElapsed ? "***** Capture time elapsed       *****\n"
                    : "***** Capture stopped            *****\n");
}

// With a selection it captures from the command line and waits for the end; without one it opens
// the dialog and returns 0 afterwards.
int CaptureSession::runCapture(const KxCaptureSelection* selection)
{
    auto block = std::make_unique<KxCaptureSettings>();
    fillBlock(*block);
    KxBufferStream* audio = createBufferStream(KX_CAP_AUDIO_CAPACITY, KX_CAP_AUDIO_CAPACITY,
                                               &CaptureSession::dataCallback, this);
    KxBufferStream* video = createBufferStream(KX_CAP_VIDEO_CAPACITY, KX_CAP_VIDEO_CAPACITY,
                                               &CaptureSession::dataCallback, this);
    if (!audio || !video) {
        freeBufferStream(audio);
        freeBufferStream(video);
        std::fputs("\n*****Error: out of memory for the capture buffers*****\n", stderr);
        std::fflush(stderr);
        return -1;
    }
    block->videoStream = video;
    block->audioStream = audio;
    block->presetMenu = &m_menu;
    block->eventCallback = &CaptureSession::onCaptureEvent;
    block->sdiFlag = sdiFlag();
    kx_dbg()->write("hvxcapturer: Starting capture");
    // Removes the error of an earlier run, which would otherwise turn this one into a failure.
    m_lastError.clear();

    int result = 0;
    if (selection) {
        block->selection = *selection;
        // Cleared before the start, so an event that arrives during the start is not lost.
        stopRequested = false;
        timeElapsed = false;
        result = CLCaptureStart(KX_CAP_CL_MODE, block.get());
        if (result == 0)
            waitForStop(selection->captureTime);
        else
            say("\n*****Error: capture could not be started*****\n");
        // Called after a failed start as well, so the library is stopped before the streams it
        // uses are freed.
        CLCaptureStop(KX_CAP_CL_MODE, block.get());
        // A run that started well still fails if an error was noted on the way, for example by a
        // frame the encoder refused.
        if (result == 0 && !m_lastError.empty())
            result = -1;
    } else {
        DisplayCaptureDialog(KX_CAP_DIALOG, block.get());
    }
    freeBufferStream(video);
    freeBufferStream(audio);
    return result;
}

} // namespace kxcap
