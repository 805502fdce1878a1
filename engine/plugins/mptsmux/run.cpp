// MptsMux: attaching the output, opening, running and closing the library muxer, and
// multiplexing of elementary-stream files.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/process.h"
#include "mptsmux.h"

using namespace mpts;

namespace {

// The library's last message on this thread, so an error can say why the library refused.
thread_local std::string t_libMessage;

// Stands in for the library's "err_printf" resource. It keeps the formatted text in t_libMessage,
// where _muxerAddAudioStream picks it up, and passes it on to the engine's own printer when there
// is one. Text beyond 511 characters is cut off.
void captureLibMessage(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    t_libMessage = buf;
    using PrintFn = void (*)(const char*, ...);
    // The text is already formatted, so it goes out through "%s"; used as a format itself, a
    // percent sign in a message would be read as a conversion.
    if (auto fn = reinterpret_cast<PrintFn>(KxCodec::get_rc("err_printf")))
        fn("%s", buf);
}

// Resource callback handed to the library.
void* getRc(const char* name)
{
    // Only this one name is diverted; other names, and a null one, go to the engine's lookup
    // unchanged.
    if (name && std::strcmp(name, "err_printf") == 0)
        return reinterpret_cast<void*>(&captureLibMessage);
    return KxCodec::get_rc(name);
}

// What an audio stream carries, for messages: "mpegpcmenc: LPCM, 48000 Hz, 2 channels".
std::string describeAudio(KxBufStream* bs)
{
    KxCodec* enc = bs->atachee();
    std::string text = enc ? enc->name() : "no encoder";
    // An Any that is not a Dict sends the code to the buffer stream's format instead, so coded
    // audio and a stream without an encoder still get a description when a format is known.
    const Any pcm = enc ? enc->getParam("_pcmDescription") : Any();
    if (pcm.type() == Any::Dict) {
        const AnyDict& d = pcm.asDict();
        // A missing or non-numeric entry shows as 0 in the text rather than stopping the message.
        auto num = [&](const char* k) { return d.get(k).isNumber() ? d.get(k).asInt() : 0; };
        text += ": LPCM, " + std::to_string(num("samplerate")) + " Hz, " + std::to_string(num("channels")) +
                " channels, " + std::to_string(num("bitsPerSample")) + " bits";
    } else if (bs->hasFormat()) {
        text += ": " + bs->format().codec;
    }
    return text;
}

// Times of the buffer stream's time base in the library's 90 kHz clock.
int64_t to90k(int64_t v, const KxRatio& tb)
{
    // A missing time stamp has to stay recognisable, so it is passed through unscaled; the second
    // test avoids a division by zero.
    if (v == KX_NOPTS || tb.den == 0)
        return v;
    // 128 bits, because a 64-bit time multiplied by 90000 can exceed 64 bits before the division
    // brings it back.
    const __int128 num = static_cast<__int128>(v) * tb.num * 90000;
    const __int128 den = tb.den;
    __int128 q = num / den;
    // C++ division truncates toward zero, so a negative inexact quotient is lowered by one to make
    // it a floor. The next step then rounds both signs alike: with time base 1/48000, v = 1 gives
    // 1.875 and becomes 2, while v = -1 first gives -1, is lowered to -2 and stays there. Exact
    // halves go up, so -1.5 becomes -1.
    const __int128 r = num % den;
    if (r != 0 && ((r < 0) != (den < 0)))
        --q; // floor
    if (2 * (num - q * den) >= den)
        ++q; // round half up
    return static_cast<int64_t>(q);
}

// Read callback of an input: takes one packet from the buffer stream and adapts it in place for
// the library. Any result other than KX_READ_DATA is returned at once with the packet untouched.
int adapterRead(void* opaque, KxPacket* out)
{
    auto* a = static_cast<InputAdapter*>(opaque);
    const int r = a->bs->read(out);
    if (r != KX_READ_DATA)
        return r;
    // The adapter starts with time base 0/1, which marks the format as not looked up yet. The
    // lookup waits for the first packet instead of happening in addToLibrary. A stream without a
    // format gets 1/90000, which leaves its times unchanged, and neither swapping nor header
    // removal.
    if (a->timeBase.den == 0 || a->timeBase.num == 0) {
        const KxStreamFormat f = a->bs->hasFormat() ? a->bs->format() : KxStreamFormat();
        a->timeBase = a->bs->hasFormat() ? f.timeBase : KxRatio(1, 90000);
        a->swap16 = f.codec == "pcm_s16le";
        a->skipHeader = f.codec == "pcm_dvd" ? 3 : 0;
    }
    // A packet shorter than the header is passed on whole, which keeps the size from going
    // negative.
    if (a->skipHeader && out->size >= a->skipHeader) {
        out->data += a->skipHeader;
        out->size -= a->skipHeader;
    }
    // The swap works on a copy, so the bytes owned by the buffer stream stay as they were. The
    // packet then points into the adapter's buffer, and its data is valid only until the next
    // swapped packet of the same input overwrites it. An odd last byte is copied but not swapped.
    if (a->swap16 && out->data && out->size > 0) {
        a->buffer.assign(out->data, out->data + out->size);
        for (size_t i = 0; i + 1 < a->buffer.size(); i += 2)
            std::swap(a->buffer[i], a->buffer[i + 1]);
        out->data = a->buffer.data();
    }
    out->pts = to90k(out->pts, a->timeBase);
    out->dts = to90k(out->dts, a->timeBase);
    // A zero, negative or unset duration is handed on as 0, unlike pts and dts, where the "no
    // time" mark is kept.
    out->duration = out->duration > 0 ? to90k(out->duration, a->timeBase) : 0;
    return r;
}

// Passes the library's wake-up callback straight to the buffer stream; the adapter keeps no copy
// of it.
int adapterSetNotify(void* opaque, KxNotifyFn fn, void* ctx)
{
    static_cast<InputAdapter*>(opaque)->bs->setNotify(fn, ctx);
    return 0;
}

} // namespace

// Replaces the output stream. An output already attached is detached first, so that it does not
// keep pointing back at this muxer.
int MptsMux::attachOutStream(KxBufStream* out)
{
    if (state() == Created)
        MPTS_ASSERT_FAIL("not inited");
    if (m_out)
        detachOutStream();
    return KxEncoder::attachOutStream(out);
}

// Breaks the link in both directions. The output is only let go here, not closed; closing it is
// done by close() or openCleanup() while m_out is still set.
int MptsMux::detachOutStream()
{
    if (state() == Created)
        MPTS_ASSERT_FAIL("not inited");
    if (m_out)
        m_out->setAtachee(nullptr);
    m_out = nullptr;
    return 0;
}

// Looks up the delay that open() stored for a stream and returns it in milliseconds. Entries may
// be media times or plain numbers in seconds, so 0.04 gives 40; an entry of another type counts as
// no delay.
double MptsMux::streamDelayMs(int type, int index) const
{
    const AnyVector* v = type == KX_STREAM_VIDEO ? &m_videoDelays : type == KX_STREAM_AUDIO ? &m_audioDelays
                                                                                            : nullptr;
    if (!v) {
        MPTS_ASSERT_FAIL("streamDelayMs: bad stream type");
        return 0;
    }
    const Any& d = v->at(index);
    if (d.type() == Any::Time)
        return d.asMediaTime().seconds() * 1000.0;
    if (d.isNumber())
        return d.asDouble() * 1000.0;
    return 0;
}

// Builds the library muxer for one run: check the streams and settings, create the handle, bind it
// to the output, compute the delays, then add streams and programs. The state becomes Open only
// after all of this; the failures from the output binding onward go through openCleanup() and
// leave the state at Initialised, so that open() can be called again.
int MptsMux::open()
{
    if (state() != Initialised)
        return _setErr(-1, "invalid state");
    int enabled = 0;
    // Types 2 (audio) and 1 (video) are rewound and counted. Subpicture streams are not, so a run
    // with nothing but subpictures enabled is refused.
    for (int type : {2, 1}) {
        for (KxBufStream* bs : list(type)) {
            bs->reset();
            if (bs->enabled())
                ++enabled;
        }
    }
    if (enabled == 0 || nrStreams(255) == 0)
        return _setErr(-1, "No enabled streams");
    if (const int r = mpegOutMP2MuxChkSettings(getRc, &m_settings, 2, 0))
        _setErr(r, "check settings failed");
    if (!m_out) {
        _setErr(-1, "Output not set");
        MPTS_ASSERT_FAIL("Output not set");
        return -1;
    }
    // Written into the settings block before the handle is created from it, and it overrides
    // whatever value the settings held.
    m_settings.deny_missing_streams = 0;
    kx_dbg()->log(KX_DBG_VERBOSE, "mptsmux: deny_missing_streams set to %d", 0);
    m_muxHandle = mpegOutMP2MuxNew(getRc, &m_settings);
    if (!m_muxHandle) {
        _setErr(-1, "Failed to create muxer object");
        MPTS_ASSERT_FAIL("Failed to create muxer object");
        return -1;
    }
    // The handle is a member because the library is given its address; it has to stay in place for
    // the whole run.
    m_outHandle = m_out->outBitstream(1);
    if (mpegOutMP2MuxInitTS(m_muxHandle, &m_ext, &m_outHandle) != 0) {
        _setErr(-1, "Failed to initialize muxer");
        MPTS_ASSERT_FAIL("Failed to initialize muxer");
        openCleanup();
        return -1;
    }
    // The delays must be ready before the set-up calls below, which read them through
    // streamDelayMs(). An empty result clears both lists so that delays of an earlier run are not
    // applied again.
    AnyDict corr;
    KxProcessUtil::calculateSRAudioDelayCorrections(this, corr);
    if (corr.empty()) {
        m_videoDelays.clear();
        m_audioDelays.clear();
    } else {
        const Any& v = corr.get("video");
        const Any& a = corr.get("audio");
        m_videoDelays = v.type() == Any::Vector ? v.asVector() : AnyVector();
        m_audioDelays = a.type() == Any::Vector ? a.asVector() : AnyVector();
    }
    // No program and one program share the same path; only two or more need streams tied to a
    // parent program.
    const int r = m_programs.size() <= 1 ? setupSingleProgram() : setupPrograms();
    if (r != 0) {
        openCleanup();
        return -1;
    }
    _setState(Open);
    return 0;
}

// Undoes a partly finished open(). The library handle goes first, since the library was given
// pointers into m_inputs and m_pcm; those are released afterwards. The second argument of the done
// call is 1 here and 0 in the regular close().
void MptsMux::openCleanup()
{
    if (m_muxHandle) {
        mpegOutMP2MuxDone(m_muxHandle, 1);
        mpegOutMP2MuxFree(m_muxHandle);
    }
    m_muxHandle = nullptr;
    m_inputs.clear();
    m_pcm.clear();
    // The file made for this run holds nothing: the output takes it away again (never an
    // earlier file or a device of that name).
    if (m_out && m_out->outputOpen())
        m_out->abandonOutput();
    m_outHandle = KxOutHandle{};
}

// Runs one pump step of the library. Outside an open run it does nothing and returns 0; a negative
// library result becomes -1 with the library's message as the error, and other results are
// returned as they are.
int MptsMux::process()
{
    if (state() != Open || !m_muxHandle)
        return 0;
    const int r = mpegOutMP2MuxPump(m_muxHandle);
    if (r < 0)
        return _setErr(-1, "Multiplexing failed: %s", mpegOutMP2MuxError(m_muxHandle));
    return r;
}

// Finishes the stream and releases the run. Without an open run it returns 0, so a repeated call
// is harmless. Even when finishing fails, everything is released and the state goes back to
// Initialised; the caller learns of the failure from the returned library result.
int MptsMux::close()
{
    if (state() != Open)
        return 0;
    if (m_sleepOnClose)
        KxUtil::sleep(500);
    kx_dbg()->log(KX_DBG_VERBOSE, "%s: Calling MuxDone...", name());
    // Must come before the output is closed and the inputs are dropped, as the library still holds
    // both while it finishes.
    int r = mpegOutMP2MuxDone(m_muxHandle, 0);
    kx_dbg()->log(KX_DBG_VERBOSE, "%s: MuxDone result=%d.", name(), r);
    if (r != 0)
        _setErr(-1, "Multiplexing failed: %s", mpegOutMP2MuxError(m_muxHandle));
    if (m_sleepOnClose)
        KxUtil::sleep(500);
    // The error text above is asked for through this handle, so freeing has to wait until after
    // that.
    mpegOutMP2MuxFree(m_muxHandle);
    m_muxHandle = nullptr;
    m_inputs.clear();
    m_pcm.clear();
    if (m_out)
        m_out->closeOutput();
    m_outHandle = KxOutHandle{};
    _setState(Initialised);
    return r;
}

// Adds the enabled video streams, then the enabled audio streams, without a parent program PID,
// and at the end the program record if one is needed. The first refusal ends the set-up with the
// error set, and open() then cleans up.
int MptsMux::setupSingleProgram()
{
    for (int j = 0; j < static_cast<int>(m_video.size()); ++j) {
        if (!m_video[j]->enabled())
            continue;
        if (checkStreamPid(KX_STREAM_VIDEO, j) != 0)
            return -1;
        if (const int r = _muxerAddVideoStream(m_video[j], false, streamDelayMs(1, j))) {
            _setErr(r, "Can not add video stream %d: %s", j, libraryRefusal().c_str());
            return r;
        }
    }
    for (int j = 0; j < static_cast<int>(m_audio.size()); ++j) {
        if (!m_audio[j]->enabled())
            continue;
        if (checkStreamPid(KX_STREAM_AUDIO, j) != 0)
            return -1;
        if (const int r = _muxerAddAudioStream(m_audio[j], false, streamDelayMs(2, j))) {
            _setErr(r, "Can not add audio stream %d (%s): %s", j, describeAudio(m_audio[j]).c_str(),
                    audioRefusal().c_str());
            MPTS_ASSERT_FAIL("Can not add audio stream");
            return r;
        }
    }
    // The one program goes on the PMT PID the settings name when they name PIDs; with the
    // default PIDs the library chooses (HDV HD2 always gets its program record).
    if (m_muxType == MPEG_HDV_HD2 || (!m_useDefaultPIDs && !m_programs.empty())) {
        kxmp2_program_rec rec{};
        // With default PIDs the record stays zeroed, so an HDV HD2 stream is given number 0 and
        // PID 0 even when a program is configured.
        if (!m_useDefaultPIDs && !m_programs.empty()) {
            rec.number = m_programs[0].number;
            rec.pid = m_programs[0].pid;
        }
        if (const int r = mpegOutMP2MuxAddProgram(m_muxHandle, &rec))
            return _setErr(r, "Cannot add program#0, program_PID=%d, program_number=%d: %s", rec.pid, rec.number,
                           libraryRefusal().c_str());
        kx_dbg()->log(KX_DBG_VERBOSE, "[mptsmux] Added program#0, program_PID=%d, program_number=%d", rec.pid,
                      rec.number);
    }
    return 0;
}

// Works in two passes: first the program records, then the streams, which refer to their program
// by its PID. Like the single-program set-up, it stops at the first refusal.
int MptsMux::setupPrograms()
{
    for (int i = 0; i < static_cast<int>(m_programs.size()); ++i) {
        AnyVector members;
        programStreams(i, members);
        // A program counts as used if at least one member exists and is enabled; otherwise it gets
        // no record in the output.
        bool any = false;
        for (const Any& m : members) {
            const auto [type, index] = m.asPair();
            KxBufStream* bs = stream(type, index);
            any |= bs && bs->enabled();
        }
        const ProgramInfo& p = m_programs[i];
        if (!any) {
            kx_dbg()->log(KX_DBG_VERBOSE, "[mptsmux] Skipping program #%d, no inputs", i);
            continue;
        }
        kxmp2_program_rec rec{};
        rec.number = p.number;
        rec.pid = p.pid;
        if (const int r = mpegOutMP2MuxAddProgram(m_muxHandle, &rec))
            return _setErr(r, "Cannot add program#%d, program_PID=%d, program_number=%d: %s", i, p.pid, p.number,
                           libraryRefusal().c_str());
        kx_dbg()->log(KX_DBG_VERBOSE, "[mptsmux] Added program#%d, program_PID=%d, program_number=%d", i, p.pid,
                      p.number);
    }
    for (int i = 0; i < static_cast<int>(m_programs.size()); ++i) {
        const int pid = m_programs[i].pid;
        // Membership is decided by the stream's "program_PID" parameter matching this program's
        // PID. A stream with a missing or non-numeric value belongs to no program and is not
        // added.
        auto inProgram = [&](int type, int j) {
            Any v;
            getStreamParam(type, j, "program_PID", v);
            return v.isNumber() && v.asInt() == pid;
        };
        for (int j = 0; j < static_cast<int>(m_video.size()); ++j) {
            if (!m_video[j]->enabled() || !inProgram(1, j))
                continue;
            if (checkStreamPid(KX_STREAM_VIDEO, j) != 0)
                return -1;
            if (const int r = _muxerAddVideoStream(m_video[j], true, streamDelayMs(1, j)))
                return _setErr(r, "Cannot add video stream %d to program %d (program_PID=%d): %s", j, i, pid,
                               libraryRefusal().c_str());
        }
        for (int j = 0; j < static_cast<int>(m_audio.size()); ++j) {
            if (!m_audio[j]->enabled() || !inProgram(2, j))
                continue;
            if (checkStreamPid(KX_STREAM_AUDIO, j) != 0)
                return -1;
            if (const int r = _muxerAddAudioStream(m_audio[j], true, streamDelayMs(2, j)))
                return _setErr(r, "Cannot add audio stream %d (%s) to program %d (program_PID=%d): %s", j,
                               describeAudio(m_audio[j]).c_str(), i, pid, audioRefusal().c_str());
        }
        for (int j = 0; j < static_cast<int>(m_subpic.size()); ++j)
            if (m_subpic[j]->enabled() && inProgram(4, j))
                if (const int r = _muxerAddSubpicStream(m_subpic[j], true))
                    return _setErr(r, "Cannot add subpic stream %d to program %d (program_PID=%d): %s", j, i, pid,
                                   libraryRefusal().c_str());
    }
    return 0;
}

namespace {

// Reads a number from the stream's "stream" dictionary. A missing dictionary, a missing key and a
// non-numeric value all give 0, so callers cannot tell these from a stored 0.
int streamDictInt(KxBufStream* bs, const char* key)
{
    const Any s = bs->param("stream");
    if (s.type() != Any::Dict)
        return 0;
    const Any& v = s.asDict().get(key);
    return v.isNumber() ? v.asInt() : 0;
}

} // namespace

// Wraps the buffer stream in an adapter and offers it to the library. The adapter is kept only
// when the library accepts the stream; after a refusal it is destroyed on return.
int MptsMux::addToLibrary(KxBufStream* bs, kxmp2_stream_rec& rec)
{
    auto a = std::make_unique<InputAdapter>();
    a->bs = bs;
    // The library gets the address of this handle, and the handle points back at its own adapter.
    // Holding adapters by unique_ptr keeps both addresses fixed when m_inputs grows; storing them
    // by value would move them.
    a->handle.opaque = a.get();
    a->handle.read = &adapterRead;
    a->handle.setNotify = &adapterSetNotify;
    const int r = mpegOutMP2MuxAddStream(m_muxHandle, &rec, &a->handle);
    if (r == 0)
        m_inputs.push_back(std::move(a));
    return r;
}

// Fills a video record from the stream's dictionary and its encoder, then passes it to
// addToLibrary(). The caller must have skipped disabled streams. Without an encoder, the media
// type and rate stay 0.
int MptsMux::_muxerAddVideoStream(KxBufStream* bs, bool inProgram, double delay)
{
    if (!bs->enabled())
        MPTS_ASSERT_FAIL("MptsMux._muxerAddVideoStream: bs disabled!");
    kxmp2_stream_rec rec{};
    rec.kind = KXMP2_KIND_VIDEO;
    rec.pid = streamDictInt(bs, "PID");
    // The cast drops the fraction, so adding 0.5 first rounds a positive delay to the nearest
    // millisecond: 41.7 becomes 42.
    rec.delay_ms = static_cast<int>(delay + 0.5);
    if (rec.delay_ms != 0)
        kx_dbg()->info("[mptsmux] Setting video stream delay to %dms.", rec.delay_ms);
    if (KxCodec* enc = bs->atachee()) {
        const Any mt = enc->getParam("_muxMediatype");
        rec.media_type = mt.isNumber() ? mt.asInt() : 0;
        const Any br = enc->getParam("bitrate");
        // A constant rate gives its target and a variable one its maximum. The value 255 in
        // variable mode, other modes and a parameter that is no bit rate all leave the rate at 0.
        int rate = 0;
        if (br.type() == Any::Bitrate) {
            const KxBitrate& b = br.asBitrate();
            if (b.mode == KxBitrate::Constant)
                rate = b.target;
            else if (b.mode == KxBitrate::Variable)
                rate = b.value == 255 ? 0 : b.max;
        }
        rec.stream_rate_bps = rate;
        kx_dbg()->write("[mptsmux] stream_rate_bps set to %d", rate);
    }
    if (inProgram)
        rec.parent_program_pid = streamDictInt(bs, "program_PID");
    const int r = addToLibrary(bs, rec);
    kx_dbg()->write("[mptsmux] Added video stream PID=%d, parent_program_PID=%d", rec.pid, rec.parent_program_pid);
    return r;
}

// Why the last audio stream was not added: the audio check's reason, else the library's.
std::string MptsMux::audioRefusal() const
{
    if (!m_audioRefusal.empty())
        return m_audioRefusal;
    return libraryRefusal();
}

std::string MptsMux::libraryRefusal() const
{
    // Without a handle, or with an empty library message, a general text is returned, so error
    // messages never end in nothing.
    const char* lib = m_muxHandle ? mpegOutMP2MuxError(m_muxHandle) : "";
    return lib && *lib ? lib : "refused by the multiplexer library";
}

int MptsMux::checkStreamPid(int type, int index)
{
    // With default PIDs the library does the choosing, so a 0 is acceptable.
    if (m_useDefaultPIDs)
        return 0;
    AnyDict info;
    pidRangeInfo(info, m_settings.mplex_type);
    KxBufStream* bs = stream(type, index);
    // An empty range dictionary means there is no PID range for this multiplex type. Only 0 is
    // refused here; a non-zero PID outside the range passes this check, as the range serves only
    // for the message.
    if (info.empty() || !bs || streamDictInt(bs, "PID") != 0)
        return 0;
    const auto [low, high] = info.get("range").asPair();
    return _setErr(-1, "%s stream %d: PID 0 is no stream's PID; choose one within %d .. %d",
                   type == KX_STREAM_VIDEO ? "video" : "audio", index, low, high);
}

// Like the video counterpart, but PCM audio is described to the library in detail and checked
// against the multiplex type before it is added. A refusal by that check leaves its reason in
// m_audioRefusal for audioRefusal().
int MptsMux::_muxerAddAudioStream(KxBufStream* bs, bool inProgram, double delay)
{
    // Cleared for each stream; otherwise a later refusal by the library would be reported with an
    // older stream's reason.
    m_audioRefusal.clear();
    if (!bs->enabled())
        MPTS_ASSERT_FAIL("MptsMux._muxerAddAudioStream: bs disabled!");
    kxmp2_stream_rec rec{};
    rec.kind = KXMP2_KIND_AUDIO;
    rec.pid = streamDictInt(bs, "PID");
    rec.delay_ms = static_cast<int>(delay + 0.5);
    if (rec.delay_ms != 0)
        kx_dbg()->info("[mptsmux] Setting audio stream delay to %dms.", rec.delay_ms);
    if (inProgram)
        rec.parent_program_pid = streamDictInt(bs, "program_PID");
    if (KxCodec* enc = bs->atachee()) {
        const Any pcm = enc->getParam("_pcmDescription");
        const Any mt = enc->getParam("_muxMediatype");
        if (pcm.type() == Any::Dict) {
            const AnyDict& d = pcm.asDict();
            auto num = [&](const char* k) { return d.get(k).isNumber() ? d.get(k).asInt() : 0; };
            auto desc = std::make_unique<kxmp2_pcm_desc>();
            std::memset(desc.get(), 0, sizeof *desc);
            rec.media_type = num("mediatype");
            desc->channels = static_cast<uint16_t>(num("channels"));
            desc->sample_rate = num("samplerate");
            desc->bits_per_sample = num("bitsPerSample");
            // Bits are rounded up to whole bytes per sample: 2 channels of 20 bits at 48000 Hz
            // count 3 bytes each, which gives 288000 bytes per second.
            desc->bytes_per_sec = desc->channels * ((desc->bits_per_sample + 7) / 8) * desc->sample_rate;
            // These optional fields are taken only when they are Int32; otherwise they keep the
            // zero set above.
            if (d.get("mute_flag").type() == Any::Int32)
                desc->mute_flag = static_cast<uint8_t>(d.get("mute_flag").asInt());
            if (d.get("emphasis").type() == Any::Int32)
                desc->emphasis = static_cast<uint8_t>(d.get("emphasis").asInt());
            if (d.get("dynamic_range_control").type() == Any::Int32)
                desc->dynamic_range_control = static_cast<uint16_t>(d.get("dynamic_range_control").asInt());
            rec.pcm = desc.get();
            // The record holds a bare pointer to the description, so ownership moves to m_pcm,
            // which keeps it alive until the run is closed or cleaned up. Moving the unique_ptr
            // does not change the address.
            m_pcm.push_back(std::move(desc));
            // Emptied just before the check, so that any text found afterwards was printed by the
            // check itself through captureLibMessage().
            t_libMessage.clear();
            // Only KXMP2_ERR_AUDIO rejects the stream at this point; after other results the code
            // goes on and lets addToLibrary() decide.
            if (mpegOutMP2MuxChkAudio(getRc, &rec, m_settings.mplex_type, 0) == KXMP2_ERR_AUDIO) {
                m_audioRefusal = "Can not multiplex selected audio to chosen profile";
                if (!t_libMessage.empty())
                    m_audioRefusal += " (" + t_libMessage + ")";
                return _setErr(-1, "%s", m_audioRefusal.c_str());
            }
        } else if (mt.isNumber() && mt.asInt() != 0) {
            rec.media_type = mt.asInt();
        }
    }
    const int r = addToLibrary(bs, rec);
    kx_dbg()->write("[mptsmux] Added audio stream PID=%d, parent_program_PID=%d", rec.pid, rec.parent_program_pid);
    return r;
}

// The simplest of the three: PID and parent program only, with no delay, media type or rate.
int MptsMux::_muxerAddSubpicStream(KxBufStream* bs, bool inProgram)
{
    if (!bs->enabled())
        MPTS_ASSERT_FAIL("MptsMux._muxerAddSubpicStream: bs disabled!");
    kxmp2_stream_rec rec{};
    rec.kind = KXMP2_KIND_SUBPIC;
    rec.pid = streamDictInt(bs, "PID");
    if (inProgram)
        rec.parent_program_pid = streamDictInt(bs, "program_PID");
    const int r = addToLibrary(bs, rec);
    kx_dbg()->write("[mptsmux] Added subpic stream PID=%d, parent_program_PID=%d", rec.pid, rec.parent_program_pid);
    return r;
}

// Multiplexes whole files in a single call, with a library handle of its own, so neither
// m_muxHandle nor the muxer's state is involved. It uses the current settings block, and once the
// handle exists each way out frees it and closes the output.
int MptsMux::muxElementaryStreams(KxFileMuxConfig& config, KxBufStream& out)
{
    kxmp2_mux* h = mpegOutMP2MuxNew(getRc, &m_settings);
    if (!h)
        return _setErr(-1, "Failed to create muxer object");
    KxOutHandle oh = out.outBitstream(1);
    mpegOutMP2MuxInitFile(h, 0, &oh);
    for (const KxElementaryStream& es : config.streams) {
        kxmp2_stream_rec rec{};
        rec.value1 = es.value1;
        rec.value2 = es.value2;
        rec.pid = es.pid;
        rec.delay_ms = es.delayMs;
        // Only video entries carry an extra value; for audio it stays 0.
        int extra = 0;
        if (es.type == KX_STREAM_VIDEO) {
            rec.kind = KXMP2_KIND_VIDEO;
            extra = es.videoValue;
        } else if (es.type == KX_STREAM_AUDIO) {
            rec.kind = KXMP2_KIND_AUDIO;
        } else {
            MPTS_ASSERT_FAIL("muxElementaryStreams: bad stream type");
        }
        // A name that is not text becomes an empty file name and is still offered to the library.
        const std::string file = es.name.isText() ? es.name.asString() : std::string();
        if (mpegOutMP2MuxAddFile(h, &rec, file.c_str(), extra) != 0) {
            MPTS_ASSERT_FAIL("muxElementaryStreams: cannot add elementary stream");
            // The message is taken from the handle before the handle is freed.
            _setErr(-1, "Cannot multiplex \"%s\": %s", file.c_str(), mpegOutMP2MuxError(h));
            mpegOutMP2MuxFree(h);
            out.closeOutput();
            return -1;
        }
    }
    // The actual work happens here, after all files have been registered; library failures are
    // reduced to -1 for the caller.
    const int r = mpegOutMP2MuxFiles(h);
    if (r != 0)
        _setErr(-1, "Multiplexing failed: %s", mpegOutMP2MuxError(h));
    mpegOutMP2MuxFree(h);
    out.closeOutput();
    return r == 0 ? 0 : -1;
}
