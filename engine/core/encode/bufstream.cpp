// Buffer streams between encoders and multiplexers.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
}

#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/outputfiles.h"

namespace {

// The stage that holds this stream's file under a temporary name (parameter "stage"),
// or null: the file is written under its own name.
KxOutputStage* stageOf(const AnyDict& params)
{
    const Any& s = params.get("stage");
    return s.type() == Any::Pointer ? static_cast<KxOutputStage*>(s.asPointer()) : nullptr;
}

// A file of our own (new or regular) is opened for reading too, so that readBack() works;
// a device or a FIFO only for writing (opening a FIFO waits for its reader).
bool readableOutput(const std::string& path)
{
    struct stat st;
    // When stat() fails the path counts as new. stat() follows links, so a link to a device is
    // judged as the device.
    return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

} // namespace

KxBufStream::KxBufStream() = default;

KxBufStream::~KxBufStream()
{
    reset();
    closeOutput();
}

int KxBufStream::init(const AnyDict& params)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_params.update(params);
    return 0;
}

Any KxBufStream::param(const char* name) const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_params.get(name);
}

void KxBufStream::setParam(const char* name, const Any& value)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_params.set(name, value);
}

int KxBufStream::type() const
{
    std::lock_guard<std::mutex> g(m_lock);
    const Any& t = m_params.get("type");
    return t.isNumber() ? t.asInt() : 0;
}

bool KxBufStream::enabled() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_enabled;
}

void KxBufStream::setEnabled(bool on)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_enabled = on;
}

// Readies the stream for another run: clearing the end mark lets putAVPacket() accept packets
// again. Data handed out by the last read() becomes invalid here. The format, the enabled flag,
// the callback and an open output file are kept.
void KxBufStream::reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_queue.clear();
    m_current.reset();
    m_end = false;
}

void KxBufStream::setAtachee(KxCodec* encoder)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_atachee = encoder;
}

KxCodec* KxBufStream::atachee() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_atachee;
}

void KxBufStream::setFormat(const KxStreamFormat& f)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_format = f;
    m_hasFormat = true;
}

KxStreamFormat KxBufStream::format() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_format;
}

bool KxBufStream::hasFormat() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_hasFormat;
}

// Copies the bytes into a packet of its own, so the caller may reuse p.data as soon as this
// returns. If putAVPacket() refuses the copy because the stream has ended, pkt frees it.
int KxBufStream::putPacket(const KxPacket& p)
{
    KxAvPacket pkt = kxAvPacketAlloc();
    if (!pkt || av_new_packet(pkt.get(), p.size) < 0)
        return -1;
    // An empty packet may come with a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (p.size > 0)
        std::memcpy(pkt->data, p.data, p.size);
    pkt->pts = p.pts == KX_NOPTS ? AV_NOPTS_VALUE : p.pts;
    pkt->dts = p.dts == KX_NOPTS ? AV_NOPTS_VALUE : p.dts;
    pkt->duration = p.duration;
    pkt->flags = (p.flags & KX_PKT_KEY) ? AV_PKT_FLAG_KEY : 0;
    pkt->stream_index = p.stream;
    return putAVPacket(pkt.get());
}

// On success the payload moves into the queue and p is left blank. On -1 p is untouched and still
// belongs to the caller.
int KxBufStream::putAVPacket(AVPacket* p)
{
    KxNotifyFn fn;
    void* ctx;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_end)
            return -1;
        KxAvPacket own = kxAvPacketAlloc();
        if (!own)
            return -1;
        av_packet_move_ref(own.get(), p);
        m_queue.push_back(std::move(own));
        // The callback is copied under the lock but called after its release: one that calls
        // read() or queued() would otherwise deadlock, as the mutex is not recursive. It may
        // therefore still run just after setNotify() has replaced it, so its context must live
        // that long.
        fn = m_notify;
        ctx = m_notifyCtx;
    }
    if (fn)
        fn(ctx);
    return 0;
}

// Packets already queued stay readable; new ones are refused. The callback fires here too, so that
// a waiting reader learns of the end although no packet came.
void KxBufStream::end()
{
    KxNotifyFn fn;
    void* ctx;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_end = true;
        fn = m_notify;
        ctx = m_notifyCtx;
    }
    if (fn)
        fn(ctx);
}

bool KxBufStream::ended() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // With two packets queued when end() is called, this stays false until the second read() has
    // taken the last one.
    return m_end && m_queue.empty();
}

int KxBufStream::queued() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<int>(m_queue.size());
}

int KxBufStream::read(KxPacket* out)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The packet given out last is freed first, even if nothing follows it: the data pointer from
    // read() holds only until the next read() or reset().
    m_current.reset();
    if (m_queue.empty())
        return m_end ? KX_READ_END : KX_READ_WOULD_BLOCK;
    if (!out)
        return KX_READ_ERROR;
    // m_current keeps the packet alive while the caller uses out->data, which points into it and
    // is no copy.
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    out->data = m_current->data;
    out->size = m_current->size;
    out->pts = m_current->pts == AV_NOPTS_VALUE ? KX_NOPTS : m_current->pts;
    out->dts = m_current->dts == AV_NOPTS_VALUE ? KX_NOPTS : m_current->dts;
    out->duration = m_current->duration;
    out->flags = (m_current->flags & AV_PKT_FLAG_KEY) ? KX_PKT_KEY : 0;
    out->stream = m_current->stream_index;
    return KX_READ_DATA;
}

bool KxBufStream::peekTime(double& seconds) const
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_queue.empty())
        return false;
    const AVPacket* p = m_queue.front().get();
    // Packets queue in decoding order, so the decoding time is preferred; the presentation time
    // can jump back and forth where pictures are reordered. With neither, the packet counts as
    // time 0.
    int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
    if (t == AV_NOPTS_VALUE)
        t = 0;
    // A decoding time of 180000 in a time base of 1/90000 gives 2.0 seconds. A zero denominator,
    // as in a format not yet filled in, gives 0.0 instead of a division by zero.
    seconds = m_format.timeBase.den ? static_cast<double>(t) * m_format.timeBase.num /
                                          m_format.timeBase.den
                                    : 0.0;
    return true;
}

void KxBufStream::setNotify(KxNotifyFn fn, void* ctx)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_notify = fn;
    m_notifyCtx = ctx;
}

int KxBufStream::cRead(void* opaque, KxPacket* out)
{
    return static_cast<KxBufStream*>(opaque)->read(out);
}

int KxBufStream::cSetNotify(void* opaque, KxNotifyFn fn, void* ctx)
{
    static_cast<KxBufStream*>(opaque)->setNotify(fn, ctx);
    return 0;
}

// The handle carries plain function pointers and this object as their opaque argument, so the
// stream must outlive it.
KxInHandle KxBufStream::inBitstream()
{
    KxInHandle h;
    h.opaque = this;
    h.read = &KxBufStream::cRead;
    h.setNotify = &KxBufStream::cSetNotify;
    return h;
}

// ----- output side -----

// The writes come from the multiplexer's one thread, between outBitstream() and
// closeOutput(); a failure keeps the system's reason and gives it back as -errno, which
// FFmpeg's I/O takes as its own error code.
int KxBufStream::cWrite(void* opaque, const uint8_t* data, int size)
{
    auto* bs = static_cast<KxBufStream*>(opaque);
    if (!bs->m_file || size < 0)
        return -EINVAL;
    // The stage hears of the file at its first write, not at its creation, and once per file:
    // outBitstream() clears the flag when it creates the next.
    if (!bs->m_begun) {
        bs->m_begun = true;
        if (bs->m_stage)
            bs->m_stage->beginWriting(bs->m_path);
    }
    // fwrite need not set errno when it fails, so an old value is cleared first and EIO stands in
    // if none is given.
    errno = 0;
    size_t n = std::fwrite(data, 1, static_cast<size_t>(size), bs->m_file);
    // A short write counts what did go out: 1000 of 4096 bytes adds 1000, then the call fails.
    // Bytes rewritten after a seek count again, so this is not the file's size.
    bs->m_written += static_cast<int64_t>(n);
    if (n == static_cast<size_t>(size))
        return size;
    return -bs->noteWriteError(errno ? errno : EIO);
}

int64_t KxBufStream::cSeek(void* opaque, int64_t offset, int whence)
{
    auto* bs = static_cast<KxBufStream*>(opaque);
    if (!bs->m_file)
        return -EINVAL;
    if (std::fseek(bs->m_file, static_cast<long>(offset), whence) != 0)
        return -bs->noteWriteError(errno ? errno : EIO);
    return std::ftell(bs->m_file);
}

// pread() leaves the file position alone, so the multiplexer's next write lands where it would
// have. It bypasses the stdio buffer, hence the flush before it. The result may be shorter than
// size near the end of the file, and 0 past it.
int KxBufStream::readBack(int64_t offset, uint8_t* data, int size)
{
    if (!m_file || size < 0 || offset < 0)
        return -EINVAL;
    if (std::fflush(m_file) != 0)
        return -noteWriteError(errno ? errno : EIO);
    const ssize_t n = ::pread(::fileno(m_file), data, static_cast<size_t>(size), static_cast<off_t>(offset));
    return n < 0 ? -errno : static_cast<int>(n);
}

// Keeps the first reason, since later failures often just follow from it, and returns e for the
// caller to negate. It takes the lock itself, so code that already holds m_lock sets m_error
// directly.
int KxBufStream::noteWriteError(int e)
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_error.empty())
        m_error = std::strerror(e);
    return e;
}

std::string KxBufStream::outputError() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_error;
}

// Creates the file only if none is open and create is nonzero; an open file is handed out again as
// it is. On failure the handle has no write function. Its path points into m_path, so it holds
// until the next creation or the end of this object.
KxOutHandle KxBufStream::outBitstream(int create)
{
    KxOutHandle h{};
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_file && create) {
        m_path = m_params.get("filename").isText() ? m_params.get("filename").asString()
                                                   : std::string();
        // The stage is borrowed and must live until this file is closed, because closeOutput() may
        // still report a failure to it.
        m_stage = stageOf(m_params);
        m_begun = false;
        m_error.clear();
        std::string err;
        if (m_path.empty())
            err = "no file name";
        else if (KxOutputFiles::checkProgramFiles({m_path}, err) != 0)
            m_file = nullptr; // whatever road led here, the program's own files are kept
        else if (m_stage)
            m_file = m_stage->create(m_path, err);
        else if (!(m_file = std::fopen(m_path.c_str(), readableOutput(m_path) ? "w+b" : "wb")))
            err = std::strerror(errno);
        if (!m_file) {
            kx_dbg()->log(KX_DBG_ERROR, "Cannot create output file \"%s\": %s", m_path.c_str(),
                          err.c_str());
            m_error = err;
            h.path = m_path.c_str(); // names the file in the caller's message
            return h;
        }
        m_written = 0;
        // A FIFO or a terminal cannot seek: the multiplexer is told, and a format that must
        // seek says so before it writes.
        m_seekable = ::lseek(::fileno(m_file), 0, SEEK_CUR) >= 0;
    }
    if (!m_file)
        return h;
    h.opaque = this;
    h.write = &KxBufStream::cWrite;
    h.seek = m_seekable ? &KxBufStream::cSeek : nullptr;
    h.path = m_path.c_str();
    return h;
}

void KxBufStream::closeOutput()
{
    std::lock_guard<std::mutex> g(m_lock);
    if (m_file) {
        // A write that failed only when the buffer was flushed must not pass unnoticed.
        const bool failed = std::ferror(m_file) != 0;
        errno = 0;
        // fclose() writes out what is still buffered, so a full disk may show up only here. The
        // FILE is gone even when it fails, which is why m_file is cleared either way.
        const int err = std::fclose(m_file) != 0 ? (errno ? errno : EIO) : 0;
        m_file = nullptr;
        // The reason kept is the first known: one noted by an earlier write, else the one from
        // closing, else the plain text below.
        if (err && m_error.empty())
            m_error = std::strerror(err);
        if ((failed || err) && m_error.empty())
            m_error = "write error";
        if ((failed || err) && m_stage)
            m_stage->setFailed(m_path, m_error);
    }
}

void KxBufStream::abandonOutput()
{
    std::string made;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_file)
            return;
        struct stat st;
        // Only an unwritten regular file under its own name is removed: a device such as /dev/null
        // must stay, and a staged file is left to its stage. The check needs the open descriptor,
        // so it comes before closing.
        if (!m_stage && m_written == 0 && ::fstat(::fileno(m_file), &st) == 0 && S_ISREG(st.st_mode))
            made = m_path;
    }
    // Called outside the block above because it takes the same lock.
    closeOutput();
    if (!made.empty())
        ::unlink(made.c_str());
}

bool KxBufStream::outputOpen() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_file != nullptr;
}

int64_t KxBufStream::bytesWritten() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // The count outlives closeOutput() and starts at 0 again when the next file is created.
    return m_written;
}

// ----- KxBufFifoDbg -----

KxBufFifoDbg::KxBufFifoDbg(KxCodec* owner) : m_owner(owner) {}

int KxBufFifoDbg::init(const AnyDict& params)
{
    int rc = KxBufStream::init(params);
    // Looks at the parameters of this call, not the stored ones, so a later init() without "log"
    // logs nothing. type() locks for itself, which works because the base init() has released the
    // lock.
    if (rc == 0 && params.get("log").isNumber() && params.get("log").asInt() == 1)
        kx_dbg()->log(KX_DBG_VERBOSE, "%s: buffer stream of type %d created",
                      m_owner ? m_owner->name() : "?", type());
    return rc;
}
