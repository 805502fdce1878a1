// Remux of elementary-stream files on a thread of its own.

#include "kxplugcore/filemux.h"

#include <memory>

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/outputfiles.h"
#include "kxplugcore/registry.h"

KxFileMux::KxFileMux() = default;

KxFileMux::~KxFileMux()
{
    stop();
}

std::string KxFileMux::errorDesc() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_error;
}

void KxFileMux::join()
{
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

int KxFileMux::remux(const KxFileMuxConfig& config, bool wait)
{
    if (m_running)
        return -1;
    join();
    m_stop = false;
    m_running = true;
    if (wait) {
        const int r = run(config);
        return r;
    }
    m_thread = std::thread([this, config] { run(config); });
    return 0;
}

int KxFileMux::stop()
{
    m_stop = true;
    join();
    return 0;
}

bool KxFileMux::onProgress(void* ctx, int permille)
{
    auto* self = static_cast<KxFileMux*>(ctx);
    if (self->m_stop)
        return false;
    self->cbMuxProgress(permille);
    return !self->m_stop;
}

int KxFileMux::run(KxFileMuxConfig config)
{
    std::string err;
    int result = 0;
    const std::string out = config.filename.isText() ? config.filename.asString() : std::string();
    const Any& muxName = config.muxerState.get("name");
    std::unique_ptr<KxCodec> codec;
    KxMuxer* muxer = nullptr;
    if (out.empty()) {
        err = "no output file name";
    } else if (config.streams.empty()) {
        err = "no streams to multiplex";
    } else if (!muxName.isText()) {
        err = "no multiplexer";
    } else {
        codec.reset(kx_registry()->newCodec(muxName.asString().c_str()));
        muxer = dynamic_cast<KxMuxer*>(codec.get());
        if (!muxer)
            err = "unknown multiplexer " + muxName.asString();
    }
    for (const KxElementaryStream& s : config.streams)
        if (err.empty() && (!s.name.isText() || !KxFile::isFile(s.name.asString())))
            err = "cannot open " + (s.name.isText() ? s.name.asString() : std::string("(no name)"));
    if (err.empty()) {
        if (config.muxerState.size() > 1 && codec->restore(config.muxerState) != 0)
            kx_dbg()->log(4, "KxFileMux: the multiplexer state was not taken: %s", codec->errorDesc());
        config.progress = &KxFileMux::onProgress;
        config.progressCtx = this;
        // The output is written the way a transcode writes it (a temporary file renamed
        // into place, a device or FIFO directly): a failed or stopped remux leaves an earlier
        // file as it was and nothing half-written.
        KxOutputStage stage;
        KxBufStream output;
        output.init(AnyDict{{"filename", Any(out)}, {"stage", Any::pointer(&stage)}});
        result = muxer->muxElementaryStreams(config, output);
        output.closeOutput();
        if (m_stop && result == 0)
            result = 1;
        // The output's own reason (a file it may not write, a write that failed) comes first
        // where the multiplexer's text does not carry it.
        const std::string outputWhy = output.outputError();
        const std::string muxerWhy = muxer->errorDesc();
        if (result < 0)
            err = !outputWhy.empty() && muxerWhy.find(outputWhy) == std::string::npos
                      ? "cannot write \"" + out + "\": " + outputWhy
                  : !muxerWhy.empty() ? muxerWhy
                                      : "multiplexing failed";
        if (result == 0 && stage.commit(err) != 0)
            result = -1;
    } else {
        result = -1;
    }
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_error = err;
    }
    if (!err.empty())
        kx_log()->error("Elementary remux: %s", err.c_str());
    if (result == 0)
        cbMuxProgress(1000);
    cbMuxDone(result);
    m_running = false;
    return result;
}
