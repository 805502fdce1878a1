/*
 * Presents the separate essence files of a P2 clip as one pipe by opening a decode pipe for each
 * file and forwarding calls to it. openFile fills m_parts in the order of m_files and registers
 * each stream under an index that packs the part and the stream's number in it; part() unpacks
 * that index when a call is forwarded. Joined audio differs: readJoined pulls from several parts
 * through one FIFO each and puts out frames with all channels. A time seek moves the parts and
 * must then empty the FIFOs, or old samples would come before the new position.
 */
#include "p2pipe.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include "avpipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"

namespace kxff {

namespace {

// A stream entry's backend index: the essence pipe and the stream's number in it.
constexpr int kPartShift = 8;

} // namespace

P2Pipe::P2Pipe() = default;

P2Pipe::~P2Pipe()
{
    closeParts();
}

// The FIFOs are raw pointers owned here, so they are freed before their vector is cleared, while
// m_parts destroys its pipes itself. openFile calls this first and again after a part fails to
// open, so it has to work on half-filled lists and on FIFOs that are still null.
void P2Pipe::closeParts()
{
    for (AVAudioFifo* f : m_fifos)
        if (f)
            av_audio_fifo_free(f);
    m_fifos.clear();
    m_eof.clear();
    m_joinParts.clear();
    // Audio numbers start at 0, so -1 keeps the joined branches off until joinAudio sets a number.
    m_joinedNumber = -1;
    m_fifoFormat = -1;
    m_parts.clear();
    m_files.clear();
}

// Buffered samples belong to the position before a seek, and a file that had ended can deliver
// again, so its end flag is dropped. The FIFOs themselves are kept. The next readJoined finds them
// empty and takes a new head time and position from the first part.
void P2Pipe::resetJoined()
{
    for (AVAudioFifo* f : m_fifos)
        if (f)
            av_audio_fifo_reset(f);
    std::fill(m_eof.begin(), m_eof.end(), false);
    m_headPts = MediaTime();
    m_headPos = -1;
}

void P2Pipe::joinAudio()
{
    // P2 cards keep one audio channel per file: joined they are one stream.
    auto& list = streams();
    // The first mono stream that is alone in its file keeps its entry and sets the sample rate for
    // the others. Files with several audio streams or another rate stay separate streams. Channel
    // order follows the stream list.
    StreamEntry* first = nullptr;
    std::vector<int> parts;
    for (auto& e : list) {
        if (e->type != KX_STREAM_AUDIO || e->info.get("channels").asInt() != 1)
            continue;
        const int part = e->index >> kPartShift;
        if (m_parts[part]->nrStreams(KX_STREAM_AUDIO) != 1)
            continue;
        if (!first)
            first = e.get();
        else if (e->info.get("samplerate") != first->info.get("samplerate"))
            continue;
        parts.push_back(part);
    }
    // A single mono file has nothing to join and stays an ordinary stream.
    if (parts.size() < 2)
        return;
    first->info.set("channels", Any(static_cast<int>(parts.size())));
    first->info.set("joinedStreams", Any(static_cast<int>(parts.size())));
    // Starts at 1 because the entry of part 0 is the joined stream itself. The list holds
    // pointers, so `first` stays valid while entries move up. The search stops right after erase,
    // which invalidates the iterator; each part has just one audio stream, so one hit is enough.
    for (size_t k = 1; k < parts.size(); ++k)
        for (auto it = list.begin(); it != list.end(); ++it)
            if ((*it)->type == KX_STREAM_AUDIO && (*it)->index >> kPartShift == parts[k]) {
                list.erase(it);
                break;
            }
    // Closes the gaps left by the removed entries: with streams 0 and 1 joined, stream 2 becomes
    // 1. The joined number must be read after this.
    int number = 0;
    for (auto& e : list)
        if (e->type == KX_STREAM_AUDIO)
            e->number = number++;
    m_joinedNumber = first->number;
    m_joinParts = parts;
    // The FIFOs stay null until readJoined sees a first frame and knows the sample format.
    m_fifos.assign(parts.size(), nullptr);
    m_eof.assign(parts.size(), false);
    m_headPos = -1;
}

// Refills each FIFO that is empty, then takes from all of them as many samples as the shortest
// holds, so files that decode in blocks of different sizes stay aligned. With 1024 samples in one
// and 1000 in the other, 1000 go out and 24 wait for the next call. Returns 0 with a frame, 1 at
// the end and a negative value on failure.
int P2Pipe::readJoined(KxFrame& out)
{
    for (size_t k = 0; k < m_joinParts.size(); ++k) {
        KxDecodePipe* p = m_parts[m_joinParts[k]].get();
        // A loop, because a frame without samples would leave the FIFO empty.
        while (!m_eof[k] && (!m_fifos[k] || av_audio_fifo_size(m_fifos[k]) == 0)) {
            KxFrame f;
            const int r = p->readFrame(KX_STREAM_AUDIO, 0, f);
            if (r == 1) {
                m_eof[k] = true;
                break;
            }
            if (r < 0)
                return _setErr(r, "%s", p->errorDesc());
            const AVFrame* a = f.avframe();
            if (!a || a->ch_layout.nb_channels != 1)
                return _setErr(-1, "P2 clip: the audio of \"%s\" is no longer mono", m_files[m_joinParts[k]].c_str());
            // With one channel, packed and planar samples lie in memory alike, so both count as
            // planar. The FIFOs and the output frame can then share one format with a plane per
            // channel.
            const AVSampleFormat planar = av_get_planar_sample_fmt(static_cast<AVSampleFormat>(a->format));
            if (m_fifoFormat < 0)
                m_fifoFormat = planar;
            if (planar != m_fifoFormat)
                return _setErr(-1, "P2 clip: the audio files differ in their sample format");
            // The size is only a start, as av_audio_fifo_write enlarges the FIFO when needed.
            if (!m_fifos[k])
                m_fifos[k] = av_audio_fifo_alloc(planar, 1, std::max(a->nb_samples, 1024));
            if (!m_fifos[k])
                return _setErr(-1, "out of memory");
            // Only the first part sets the time and position. While its FIFO still holds samples,
            // both run on by the count added at the end of this method.
            if (k == 0 && av_audio_fifo_size(m_fifos[k]) == 0) {
                m_headPts = f.pts;
                m_headPos = f.position;
            }
            if (av_audio_fifo_write(m_fifos[k], reinterpret_cast<void**>(a->extended_data), a->nb_samples) <
                a->nb_samples)
                return _setErr(-1, "out of memory");
        }
    }
    // The joined stream ends with its shortest file.
    int n = INT32_MAX;
    // A FIFO that was never created counts as empty, so a file that ends before its first frame
    // ends the joined stream.
    for (AVAudioFifo* f : m_fifos)
        n = std::min(n, f ? av_audio_fifo_size(f) : 0);
    if (n <= 0)
        return 1;
    const StreamEntry* e = stream(KX_STREAM_AUDIO, m_joinedNumber);
    const int rate = e->info.get("samplerate").asInt();
    const KxAvFrame owned = kxAvFrameAlloc();
    AVFrame* o = owned.get();
    if (!o)
        return _setErr(-1, "out of memory");
    o->format = m_fifoFormat;
    o->nb_samples = n;
    o->sample_rate = rate;
    av_channel_layout_default(&o->ch_layout, static_cast<int>(m_fifos.size()));
    if (av_frame_get_buffer(o, 0) < 0)
        return _setErr(-1, "out of memory");
    // Plane k becomes the channel of m_joinParts[k]. extended_data is used because `data` has only
    // eight entries and more files than that can be joined.
    for (size_t k = 0; k < m_fifos.size(); ++k) {
        void* plane = o->extended_data[k];
        av_audio_fifo_read(m_fifos[k], &plane, n);
    }
    out.setAVFrame(o);
    out.pts = m_headPts;
    out.position = m_headPos;
    // After 1000 samples at 48000 Hz the head moves on by 1000/48000 s and by 1000 in position.
    m_headPts += MediaTime(static_cast<int64_t>(n), static_cast<int64_t>(rate));
    m_headPos += n;
    return 0;
}

int P2Pipe::close()
{
    closeParts();
    {
        // Entries go away under m_frameLock, so a holder of that lock does not lose them while
        // reading.
        std::lock_guard<std::mutex> g(m_frameLock);
        clearStreams();
    }
    return state() == Open ? KxCodec::close() : 0;
}

// Undoes the packing of openFile: index 515 is 2 * 256 + 3, so stream 3 of part 2. For the joined
// stream this gives its first part.
KxDecodePipe* P2Pipe::part(const StreamEntry& e, int& number) const
{
    const int p = e.index >> kPartShift;
    number = e.index & ((1 << kPartShift) - 1);
    return p >= 0 && p < static_cast<int>(m_parts.size()) ? m_parts[p].get() : nullptr;
}

int P2Pipe::openFile()
{
    closeParts();
    const std::string file = filename();
    AnyDict p2;
    if (!KxUtil::getP2FolderStructure(Any(file), p2))
        return _setErr(-1, "\"%s\" is not a file of a P2 clip (CONTENTS/CLIP/<id>.XML)", file.c_str());
    // The video file comes first and so becomes part 0, ahead of the audio files.
    if (p2.get("video").isText())
        m_files.push_back(p2.get("video").asString());
    for (const Any& a : p2.get("audio").asVector())
        m_files.push_back(a.asString());
    if (m_files.empty())
        return _setErr(-1, "the P2 clip \"%s\" has no essence files", p2.get("clip").asString().c_str());
    if (m_files.size() > 64)
        return _setErr(-1, "the P2 clip \"%s\" has too many essence files", p2.get("clip").asString().c_str());

    // Each essence file opens through the general module, with its import options.
    KxModule* general = kx_registry()->module("avimport");
    for (size_t i = 0; i < m_files.size(); ++i) {
        std::unique_ptr<KxDecodePipe> p;
        // The cast decides whether the module's codec can serve as a part. One of another type is
        // deleted, and a plain AvPipe takes its place.
        if (general) {
            KxCodec* c = general->newCodec();
            p.reset(dynamic_cast<KxDecodePipe*>(c));
            if (!p)
                delete c;
        }
        if (!p) {
            auto* a = new AvPipe();
            a->init();
            p.reset(a);
        }
        int rc = p->setParam("filename", Any(m_files[i]));
        if (rc == 0)
            rc = p->open();
        if (rc != 0) {
            const std::string why = p->errorDesc();
            closeParts();
            return _setErr(-1, "P2 clip \"%s\": %s", file.c_str(), why.c_str());
        }
        const int partIndex = static_cast<int>(m_parts.size());
        for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
            // The number has to fit the low 8 bits: stream 1 of part 2 gets 2 * 256 + 1 = 513.
            // Numbers count per type, so a video and an audio stream of one file may share an
            // index, and the entry's type tells them apart.
            const int n = std::min(p->nrStreams(type), (1 << kPartShift) - 1);
            for (int k = 0; k < n; ++k) {
                StreamEntry& e = addStream(type, (partIndex << kPartShift) | k);
                p->getStreamInfo(type, k, e.info);
                e.info.set("essenceFile", Any(m_files[i]));
            }
        }
        m_parts.push_back(std::move(p));
        // Runs from 0.1 to 0.95: the second of four files reports 0.1 + 0.85 * 2 / 4 = 0.525.
        reportOpenProgress(0.1 + 0.85 * static_cast<double>(i + 1) / m_files.size());
    }
    if (nrStreams(KX_STREAM_ALL) == 0) {
        closeParts();
        return _setErr(-1, "the P2 clip \"%s\" holds no video or audio stream", file.c_str());
    }
    const Any& join = attrs().get("joinMonoStreams");
    if (join.isNumber() && join.asInt() != 0)
        joinAudio();
    // Has to follow the joining, so that the native information holds the joined channel count as
    // well.
    for (auto& s : streams())
        s->native = s->info;
    return 0;
}

AnyVector P2Pipe::fileInfo() const
{
    AnyVector v;
    v.append(Any(typeName()));
    for (const std::string& f : m_files)
        v.append(Any(KxFile::fileName(f)));
    return v;
}

// The first part with video answers for the clip. Anything but the number 0 counts as yes, and so
// does a clip without video.
bool P2Pipe::instantSeek() const
{
    for (auto& p : m_parts)
        if (p->nrStreams(KX_STREAM_VIDEO) > 0) {
            const Any v = p->getParam("instantSeek");
            return !v.isNumber() || v.asInt() != 0;
        }
    return true;
}

void P2Pipe::getStreamParam(int type, int number, const char* name, Any& value)
{
    // What the essence file's decoder left out is the essence pipe's to say.
    if (name && std::strcmp(name, "leftOut") == 0) {
        // Cleared first, so that an unknown stream gives an empty value.
        value.clear();
        const StreamEntry* e = stream(type, number);
        int k = 0;
        if (KxDecodePipe* p = e ? part(*e, k) : nullptr)
            p->getStreamParam(type, k, name, value);
        return;
    }
    StreamPipe::getStreamParam(type, number, name, value);
}

int P2Pipe::setStreamParam(int type, int number, const char* name, const Any& value)
{
    StreamEntry* e = stream(type, number);
    int k = 0;
    KxDecodePipe* p = e ? part(*e, k) : nullptr;
    if (!p || !name)
        return _setErr(-1, "setStreamParam - no stream %d/%d", type, number);
    // The essence pipe checks the value and works out what follows from it.
    if (p->setStreamParam(type, k, name, value) != 0)
        return _setErr(-1, "%s", p->errorDesc());
    // getStreamParam reads this one from the essence pipe, so it is not passed on to StreamPipe.
    if (std::strcmp(name, "leftOut") == 0)
        return 0;
    return StreamPipe::setStreamParam(type, number, name, value);
}

// Takes fresh information from the part and puts back what the part cannot know: the essence file
// and, for the joined stream, the channel count, which the part would give as 1. If the part has
// no information, the entry stays as it was.
void P2Pipe::overrideChanged(StreamEntry& e, const std::string&)
{
    int k = 0;
    if (KxDecodePipe* p = part(e, k)) {
        AnyDict info;
        if (p->getStreamInfo(e.type, k, info) == 0) {
            info.set("essenceFile", e.info.get("essenceFile"));
            if (e.type == KX_STREAM_AUDIO && e.number == m_joinedNumber) {
                info.set("channels", e.info.get("channels"));
                info.set("joinedStreams", e.info.get("joinedStreams"));
            }
            e.info = info;
        }
    }
}

std::string P2Pipe::channelName(int number, int channel) const
{
    // The joined channels come from several files, so no single part can name them.
    if (number == m_joinedNumber)
        return StreamPipe::channelName(number, channel);
    const StreamEntry* e = stream(KX_STREAM_AUDIO, number);
    int k = 0;
    KxDecodePipe* p = e ? part(*e, k) : nullptr;
    if (!p)
        return {};
    // The value is question and answer at once: stream 1, channel 2 goes in as 258, and a text
    // comes back. Without a text the name is empty.
    Any v((k << 8) | (channel & 0xff));
    p->getParam("channelName", v);
    return v.isText() ? v.asString() : std::string();
}

// Returns 1 on success and 0 on failure, unlike the methods here that return 0 for success.
int P2Pipe::enableStream(int type, int number)
{
    StreamEntry* e = stream(type, number);
    int k = 0;
    KxDecodePipe* p = e && state() == Open ? part(*e, k) : nullptr;
    if (!p) {
        _setErr(-1, "enableStream - no stream %d/%d", type, number);
        return 0;
    }
    std::vector<KxDecodePipe*> parts{p};
    // `p` is already the first joined part, so the loop starts at 1. All of them must be enabled,
    // because readJoined reads from each; their only audio stream is number 0.
    if (type == KX_STREAM_AUDIO && number == m_joinedNumber)
        for (size_t j = 1; j < m_joinParts.size(); ++j)
            parts.push_back(m_parts[m_joinParts[j]].get());
    for (KxDecodePipe* q : parts)
        if (!q->enableStream(type, type == KX_STREAM_AUDIO && number == m_joinedNumber ? 0 : k)) {
            _setErr(-1, "%s", q->errorDesc());
            return 0;
        }
    e->enabled = true;
    return 1;
}

// The part's lock covers only the copy. setCurrent runs after its release, so that lock is not
// held while this pipe's entry is updated.
void P2Pipe::takeCurrent(StreamEntry& e)
{
    int k = 0;
    KxDecodePipe* p = part(e, k);
    if (!p)
        return;
    KxFrame copy;
    {
        std::lock_guard<std::mutex> g(p->frameLock());
        if (const KxFrame* f = p->currentFrame(k))
            copy = *f;
    }
    if (copy.isValid())
        setCurrent(e, copy);
}

int P2Pipe::decodeFrame(int number)
{
    StreamEntry* e = stream(KX_STREAM_VIDEO, number);
    int k = 0;
    KxDecodePipe* p = e ? part(*e, k) : nullptr;
    if (!p)
        return -1;
    e->enabled = true;
    const int r = p->decodeFrame(k);
    // Only 0 means a new picture. A positive result is handed on and leaves the current picture
    // alone.
    if (r == 0)
        takeCurrent(*e);
    else if (r < 0)
        _setErr(r, "%s", p->errorDesc());
    return r;
}

// Moves only the part that holds this video stream; the audio parts and the FIFOs stay where they
// are.
int P2Pipe::seekFrame(int64_t frame, int number)
{
    StreamEntry* e = stream(KX_STREAM_VIDEO, number);
    int k = 0;
    KxDecodePipe* p = e ? part(*e, k) : nullptr;
    if (!p)
        return -1;
    e->enabled = true;
    const int r = p->seekFrame(frame, k);
    if (r == 0)
        takeCurrent(*e);
    else if (r < 0)
        _setErr(r, "%s", p->errorDesc());
    return r;
}

int P2Pipe::readFrame(int type, int number, KxFrame& out)
{
    StreamEntry* e = stream(type, number);
    int k = 0;
    KxDecodePipe* p = e ? part(*e, k) : nullptr;
    if (!p)
        return _setErr(-1, "readFrame - no stream %d/%d", type, number);
    e->enabled = true;
    // The part's own readFrame would give just the first channel and take samples that its FIFO
    // still needs.
    if (type == KX_STREAM_AUDIO && number == m_joinedNumber)
        return readJoined(out);
    const int r = p->readFrame(type, k, out);
    if (r < 0)
        _setErr(r, "%s", p->errorDesc());
    return r;
}

int P2Pipe::seekTime(const MediaTime& t)
{
    if (state() != Open)
        return -1;
    int result = 0;
    // The other parts still seek after one has failed, and the first error is the one returned.
    // The FIFOs are emptied in either case, since some parts may have moved.
    for (auto& p : m_parts) {
        const int r = p->seekTime(t);
        if (r != 0 && result == 0)
            result = _setErr(r, "%s", p->errorDesc());
    }
    resetJoined();
    return result;
}

} // namespace kxff
