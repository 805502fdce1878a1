/*
 * Keeps the list of output streams of one target file in step with the streams of its encode pipe,
 * and links input streams to them. Output streams find their encoder and buffer stream through the
 * owner's pipe by type and per-type number, so the list must have the pipe's order. Whatever may
 * change the pipe's streams, such as a preset, a multiplexer or a removal, is followed by a resync
 * that renumbers and reuses the existing objects. Once sources are set, makeTranscoderLinks turns
 * each linked stream into a transcoder link with its filters, cut points, chapters and channel
 * map.
 */
#include "outputfile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/transcoder.h"
#include "modelutil.h"
#include "project.h"

// ------------------------------------------------------------------ OutputStream

OutputStream::OutputStream(OutputFile* owner, int type, int engineNumber)
    : m_type(type), m_owner(owner), m_engineNumber(engineNumber)
{
    init();
}

// A null source gives type 0 and an unlinked stream. The engine number must be passed in because
// the owner inserts the object into its list only after construction, so number() can't find it
// yet.
OutputStream::OutputStream(OutputFile* owner, InputStream* source, int engineNumber)
    : m_type(source ? source->type() : 0), m_owner(owner), m_engineNumber(engineNumber)
{
    init();
    if (source)
        link(source);
}

// Copies the project's default filters for the type, so later changes to this stream's filters
// leave the defaults alone. Without defaults the filters stay as they were.
void OutputStream::init()
{
    if (const AnyDict* d = Project::currentDefaultFilters(m_type))
        m_filters = *d;
}

// Gives back the one reference that link() took on each source and setOverlay() on each overlay.
// It doesn't touch the owner's pipe or the source's overlay settings, which is why resyncStreams
// can delete streams whose engine side has already gone.
OutputStream::~OutputStream()
{
    for (InputStream* s : m_sources)
        s->unref();
    for (InputStream* s : m_overlays)
        s->unref();
    m_sources.clear();
    m_overlays.clear();
}

KxEncodePipe* OutputStream::pipe() const
{
    return m_owner ? m_owner->encodePipe() : nullptr;
}

// Looks the encoder up by the stored engine number instead of number(), so it also works while the
// stream isn't in the owner's list. The pointer is fetched anew on each call and isn't kept, as
// the pipe's streams can change.
KxEncoder* OutputStream::encoder() const
{
    KxEncodePipe* p = pipe();
    return p ? p->encoder(m_type, m_engineNumber) : nullptr;
}

KxBufStream* OutputStream::bufStream() const
{
    KxEncodePipe* p = pipe();
    return p && p->muxer() ? p->muxer()->stream(m_type, m_engineNumber) : nullptr;
}

void OutputStream::setBufEnabled(bool on)
{
    if (KxBufStream* b = bufStream())
        b->setEnabled(on);
}

// Derives the number from the position in the owner's list and compares it with the stored engine
// number. A mismatch is reported, but the list's value is still returned; without an owner the
// result is -1.
int OutputStream::number() const
{
    const int n = m_owner ? m_owner->typeIndexOf(this) : -1;
    KX_MODEL_CHECK(n == m_engineNumber, "OutputStream.number: list and pipe disagree");
    return n;
}

// Returns -1 when there is no encoder or its "channels" value is not an Int32. Calling it on a
// stream of another type is reported, and the lookup still goes ahead.
int OutputStream::channels() const
{
    KX_MODEL_CHECK(m_type == KX_STREAM_AUDIO, "OutputStream.channels: not an audio stream");
    KxEncoder* e = encoder();
    const Any v = e ? e->getParam("channels") : Any();
    return v.type() == Any::Int32 ? v.asInt() : -1;
}

// Stores a clone, never the uncloned stream itself: a source that is already a clone is used
// directly, any other is cloned through its file first. Callers must pass a non-null source and
// must use the returned stream for further settings, since it may differ from the argument. Null
// means cloning failed and nothing was added.
InputStream* OutputStream::link(InputStream* source)
{
    InputStream* s = source;
    if (!s->isCloned())
        s = s->file()->cloneStreamFor(s, nullptr);
    if (!s)
        return nullptr;
    // The decode pipe is told to enable exactly this stream, addressed by the clone's own type and
    // number.
    if (KxDecodePipe* p = s->decodePipe())
        p->enableStream(s->type(), s->number());
    s->ref();
    m_sources.append(s);
    return s;
}

// Replaces all sources by one. The return value is 0 on every path, so it doesn't tell whether the
// link was made; source(0) does.
int OutputStream::setSource(InputStream* source)
{
    if (!source)
        return 0;
    if (source->type() != m_type) {
        KX_MODEL_FAIL("OutputStream.setSource: source of another type");
        return 0;
    }
    // Compares object pointers. As link() stores clones, this catches a clone that is already
    // linked, not the uncloned stream it came from.
    if (m_sources.contains(source))
        return 0;
    Any codec;
    AnyDict maps;
    bool remembered = false;
    // The old audio source's codec and channel maps have to be copied before clearSources() drops
    // the reference to it.
    if (InputStream* first = m_sources.at(0)) {
        if (first->type() == KX_STREAM_AUDIO) {
            codec = first->param("codec");
            maps = *first->audioChannelMaps();
            remembered = true;
        }
    }
    clearSources();
    InputStream* s = link(source);
    if (!s)
        return 0;
    // The user's channel maps survive a change of source only if the codec is equal, since they
    // are kept for that codec's channel layout. With another codec, or with no maps before, the
    // new source keeps its own.
    if (m_type == KX_STREAM_AUDIO && remembered && !maps.empty() && s->param("codec") == codec)
        s->setAudioChannelMaps(maps);
    setBufEnabled(true);
    return 0;
}

// Appends a further source behind the existing ones, unlike setSource(), and does not look for
// duplicates. The buffer stream is enabled only if the link succeeded.
int OutputStream::addSource(InputStream* source)
{
    if (!source) {
        KX_MODEL_FAIL("OutputStream.addSource: invalid argument");
        return 0;
    }
    if (link(source))
        setBufEnabled(true);
    return 0;
}

void OutputStream::clearSources()
{
    if (m_sources.isEmpty())
        return;
    for (InputStream* s : m_sources)
        s->unref();
    clearOverlays();
    m_sources.clear();
    // A stream without sources has its buffer stream switched off, the same rule that
    // resyncStreams() applies to the whole list.
    setBufEnabled(false);
}

// Puts a bitmap or text subtitle over the first video source. Refusals are reported, yet the
// result is 0 in every case, so callers have to look at overlay() to see the outcome.
int OutputStream::setOverlay(InputStream* subtitle, int index)
{
    if (m_type != KX_STREAM_VIDEO) {
        KX_MODEL_FAIL("Only overlay to video supported");
        return 0;
    }
    // Index 0 is accepted even with no overlays, which is how the first one gets in. A higher
    // index must name an existing entry: with two overlays, 1 passes and 2 is refused.
    if (index != 0 && (index < 1 || index >= m_overlays.count())) {
        KX_MODEL_FAIL("OutputStream.setOverlay: invalid index");
        return 0;
    }
    if (!subtitle) {
        KX_MODEL_FAIL("OutputStream.setOverlay: invalid argument, is=0");
        return 0;
    }
    if (m_overlays.contains(subtitle))
        return 0;
    // removeOverlay() clears the whole overlay list, not just this entry, so the new subtitle ends
    // up as the only overlay.
    if (m_overlays.at(index))
        removeOverlay(index);
    InputStream* first = source(0);
    const int subType = subtitle->subtitleType();
    // A bitmap subtitle is selected below by its stream number within the video's file, so it must
    // come from that same file.
    if (subType == KX_SUBTITLE_BITMAP && (!first || !first->file()->isSameFile(subtitle->file()))) {
        KX_MODEL_FAIL("OutputStream.setOverlay: subpicture of another file than the video");
        return 0;
    }
    if (subType == KX_SUBTITLE_TEXT && !first) {
        KX_MODEL_FAIL("OutputStream.setOverlay: text subtitle without a video source");
        return 0;
    }
    InputStream* s = subtitle;
    // For a bitmap subtitle the video source's file is passed along as the second argument, tying
    // the clone to the file whose stream number is then used. A text subtitle may come from a
    // different file, so it gets null.
    if (!s->isCloned())
        s = s->file()->cloneStreamFor(s, subType == KX_SUBTITLE_BITMAP ? first->file() : nullptr);
    if (!s)
        return 0;
    if (subType == KX_SUBTITLE_BITMAP)
        first->setSubpicOverlay(s->number());
    else if (subType == KX_SUBTITLE_TEXT) {
        first->setTextSubtitle(s);
        // Attaching the text is done through the source's filters, so they are copied back here.
        // clearOverlays() later looks for the "subtitle" entry in this stream's own copy.
        m_filters = first->filters();
    }
    s->ref();
    m_overlays.append(s);
    return 0;
}

// The index is only checked for validity and for an entry; all overlays are then cleared together.
void OutputStream::removeOverlay(int index)
{
    if (index < 0 || index >= m_overlays.count()) {
        KX_MODEL_FAIL("OutputStream.removeOverlay: invalid index");
        return;
    }
    if (m_overlays.at(index))
        clearOverlays();
}

// Undoes what setOverlay() did on the first source and then drops the references. Without a source
// it still switches off the filter entry and releases the overlays.
void OutputStream::clearOverlays()
{
    InputStream* first = source(0);
    for (InputStream* o : m_overlays) {
        if (o->type() != KX_STREAM_SUBPIC)
            continue;
        if (o->subtitleType() == KX_SUBTITLE_BITMAP) {
            // -1 deselects the subpicture, where setOverlay() had set a stream number.
            if (first)
                first->setSubpicOverlay(-1);
        } else if (o->subtitleType() == KX_SUBTITLE_TEXT) {
            Any* f = m_filters.find("subtitle");
            if (!f || f->type() != Any::Dict) {
                KX_MODEL_FAIL("OutputStream.clearOverlays: no subtitle filter");
            } else {
                // The filter entry is kept and merely switched off, so its other settings remain.
                // The source needs the changed filters as well, because it holds a separate copy.
                f->asDict().set("_on", Any(0));
                if (first) {
                    first->setFilters(m_filters);
                    first->setTextSubtitle(nullptr);
                }
            }
        }
    }
    for (InputStream* o : m_overlays)
        o->unref();
    m_overlays.clear();
}

// Returns -1 and leaves the output untouched if there is no pipe or no multiplexer, otherwise 0
// after the pipe has been asked.
int OutputStream::muxerStreamParams(AnyDict& out) const
{
    KxEncodePipe* p = pipe();
    if (!p || !p->muxer())
        return -1;
    p->getStreamParams(m_type, number(), out);
    return 0;
}

Any OutputStream::muxerStreamParam(const char* name) const
{
    KxEncodePipe* p = pipe();
    Any v;
    if (p && p->muxer())
        p->muxer()->getStreamParam(m_type, number(), name, v);
    return v;
}

int OutputStream::setPid(int pid)
{
    KxEncodePipe* p = pipe();
    return p ? p->setStreamParam(m_type, number(), "PID", Any(pid)) : -1;
}

// Only an Int32 value counts as a PID. Anything else, including the empty value returned when
// there is no multiplexer, is reported and gives -1.
int OutputStream::pid() const
{
    const Any v = muxerStreamParam("PID");
    if (v.type() == Any::Int32)
        return v.asInt();
    KX_MODEL_FAIL("OutputStream.pid: no PID");
    return -1;
}

// ------------------------------------------------------------------ OutputFile

OutputFile::OutputFile() : m_pipe(KxEncodePipe::create())
{
    rebuildStreams();
}

// The file owns both its output streams and the encode pipe. Each stream leaves the list before it
// is deleted, so the list never holds a dangling pointer.
OutputFile::~OutputFile()
{
    while (!m_streams.isEmpty())
        delete m_streams.take(m_streams.count() - 1);
    delete m_pipe;
}

Any OutputFile::filename() const
{
    return m_pipe ? m_pipe->getParam("filename") : Any();
}

int OutputFile::setFilename(const Any& name)
{
    return m_pipe ? m_pipe->setParam("filename", name) : -1;
}

Any OutputFile::extension() const
{
    return m_pipe ? m_pipe->getParam("extension") : Any();
}

int OutputFile::canAddStreams(int type) const
{
    return m_pipe ? m_pipe->canAddStreams(type) : -1;
}

// Here a refusal by canAddStreams() is the caller's error and gets reported, while the overload
// taking a source just returns null. Both hand out a pointer that the file still owns.
OutputStream* OutputFile::addStream(int type)
{
    if (canAddStreams(type) <= 0) {
        KX_MODEL_FAIL("OutputFile.addStream: caller must check canAddStreams");
        return nullptr;
    }
    const int idx = m_pipe->addStream(type);
    if (idx < 0) {
        KX_MODEL_FAIL("OutputFile.addStream: failed");
        return nullptr;
    }
    auto* os = new OutputStream(this, type, idx);
    // The pipe numbers streams per type, but the list covers all types. pipeIndex() converts the
    // number into the position in the whole pipe, which keeps both sequences parallel for
    // programStreams() and debugDump().
    m_streams.insert(m_pipe->pipeIndex(type, idx), os);
    return os;
}

// Creates the stream with the source already linked. A non-null result doesn't prove that the link
// exists, as cloning may fail inside the constructor; source(0) tells.
OutputStream* OutputFile::addStream(InputStream* source)
{
    if (!source) {
        KX_MODEL_FAIL("OutputFile.addStream: invalid argument is");
        return nullptr;
    }
    if (canAddStreams(source->type()) <= 0)
        return nullptr;
    const int idx = m_pipe->addStream(source->type());
    if (idx < 0)
        return nullptr;
    auto* os = new OutputStream(this, source, idx);
    m_streams.insert(m_pipe->pipeIndex(source->type(), idx), os);
    return os;
}

void OutputFile::removeStream(OutputStream* os)
{
    if (!os)
        return;
    if (!m_streams.contains(os)) {
        KX_MODEL_FAIL("OutputFile.removeStream: stream not in list");
        return;
    }
    // The number has to be read and the engine stream removed while the object is still in the
    // list, because number() derives its value from the list position.
    m_pipe->removeStream(os->type(), os->number());
    m_streams.take(os);
    delete os;
    // Later streams of the same type move down by one number. After removing audio 1 of three, the
    // former audio 2 becomes audio 1.
    resyncStreams();
}

// Makes sure that each type the pipe still accepts has at least one stream without a source. Types
// that already have a free one are skipped, so repeated calls don't pile up streams.
void OutputFile::ensureFreeStreams()
{
    if (canAddStreams(0) == 0)
        return;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        if (nrUnlinkedStreams(type) > 0 || canAddStreams(type) <= 0)
            continue;
        const int idx = m_pipe->addStream(type);
        if (idx < 0) {
            KX_MODEL_FAIL("OutputFile.ensureFreeStreams: adding a stream failed");
            continue;
        }
        m_streams.insert(m_pipe->pipeIndex(type, idx), new OutputStream(this, type, idx));
    }
}

void OutputFile::clearStreams()
{
    if (m_streams.isEmpty())
        return;
    m_pipe->removeStreams(255);
    while (!m_streams.isEmpty())
        delete m_streams.take(m_streams.count() - 1);
}

// Unlinks the sources but keeps the output streams. True means that at least one stream had a
// source.
bool OutputFile::clearSources()
{
    bool any = false;
    for (OutputStream* os : m_streams)
        if (os->source(0)) {
            os->clearSources();
            any = true;
        }
    return any;
}

// The mask combines type bits, with 0 standing for all types: 3 counts video and audio, 4
// subpictures alone. The pipe's count is returned, and a differing list count is only reported.
int OutputFile::nrStreams(int typeMask) const
{
    if (typeMask == 0)
        typeMask = 255;
    int listed = 0;
    for (OutputStream* os : m_streams)
        if (os->type() & typeMask)
            ++listed;
    const int n = m_pipe ? m_pipe->nrStreams(typeMask) : 0;
    KX_MODEL_CHECK(n == listed, "OutputFile.nrStreams: list and pipe disagree");
    return n;
}

int OutputFile::nrStreamsPerType(KxAVS3plet<int>* counts) const
{
    KxAVS3plet<int> c;
    for (OutputStream* os : m_streams)
        ++c.at(os->type());
    if (counts)
        *counts = c;
    return m_streams.count();
}

int OutputFile::nrUnlinkedStreams(int type) const
{
    int n = 0;
    for (OutputStream* os : m_streams)
        if (os->type() == type && !os->source(0))
            ++n;
    return n;
}

// Adds to the counts passed in without resetting them, so they must start at zero to give plain
// totals. nrLinkedStreams() resets its counts first.
int OutputFile::nrUnlinkedStreamsPerType(KxAVS3plet<int>* counts) const
{
    int n = 0;
    for (OutputStream* os : m_streams)
        if (!os->source(0)) {
            if (counts)
                ++counts->at(os->type());
            ++n;
        }
    return n;
}

// Counts streams with a first source. The counts are reset, but the output list is only appended
// to. A stream with an overlay and no source is logged and not counted.
int OutputFile::nrLinkedStreams(KxAVS3plet<int>* counts, OutputStreamList* out) const
{
    if (counts)
        *counts = KxAVS3plet<int>();
    int n = 0;
    for (OutputStream* os : m_streams) {
        if (os->source(0)) {
            if (counts)
                ++counts->at(os->type());
            if (out)
                out->append(os);
            ++n;
        } else if (os->overlay(0)) {
            kx_dbg()->log(KX_DBG_PROGRESS, "%s#%d: overlay defined, but video source not defined",
                          kxmodel::typeName(os->type()), os->number());
        }
    }
    return n;
}

// Counts the streams of the same type ahead of this one. In the list video, audio, audio, the last
// stream gets 1, although its position is 2. Null or an unknown stream gives -1.
int OutputFile::typeIndexOf(const OutputStream* os) const
{
    if (!os)
        return -1;
    int n = 0;
    for (OutputStream* e : m_streams) {
        if (e == os)
            return n;
        if (e->type() == os->type())
            ++n;
    }
    return -1;
}

OutputStream* OutputFile::stream(int type, int n) const
{
    int i = 0;
    // The counter moves only on a type match, because the right side of && is skipped otherwise. A
    // number beyond the last stream of the type gives null.
    for (OutputStream* os : m_streams)
        if (os->type() == type && i++ == n)
            return os;
    return nullptr;
}

void OutputFile::streamsOfType(OutputStreamList& out, int type) const
{
    for (OutputStream* os : m_streams)
        if (os->type() == type)
            out.append(os);
}

OutputStream* OutputFile::firstUnlinkedStream(int type) const
{
    for (OutputStream* os : m_streams)
        if (os->type() == type && !os->source(0))
            return os;
    return nullptr;
}

// Looks at the first source of each stream and adds each name once, also skipping names the caller
// already had in the vector. The result is the number of output streams, not of names.
int OutputFile::inputFilenames(AnyVector& names) const
{
    for (OutputStream* os : m_streams)
        if (InputStream* s = os->source(0)) {
            const Any n = s->filename();
            if (!names.contains(n))
                names.append(n);
        }
    return m_streams.count();
}

// ------------------------------------------------------------------ resynchronisation

void OutputFile::resyncStreams()
{
    // Works from a copy of the old list, so that matching goes by the old order while the new list
    // is built in the pipe's order. Sources, overlays and filters survive because the objects
    // themselves are reused.
    std::vector<OutputStream*> old(m_streams.begin(), m_streams.end());
    std::vector<bool> used(old.size(), false);
    OutputStreamList fresh;
    const int total = m_pipe ? m_pipe->nrStreams(255) : 0;
    for (int p = 0; p < total; ++p) {
        const int type = m_pipe->streamType(p);
        const int number = m_pipe->streamNumber(p);
        // The number-th stream of the type in the old list takes this engine stream.
        OutputStream* os = nullptr;
        int seen = 0;
        // The seen counter rises only for streams of the wanted type. With old audio streams A and
        // C and engine numbers 0 and 1, A takes 0 and C takes 1.
        for (size_t k = 0; k < old.size(); ++k)
            if (old[k]->type() == type && seen++ == number) {
                os = old[k];
                used[k] = true;
                break;
            }
        if (!os) {
            // A stream the pipe added by itself (a preset or multiplexer may do so) gets a
            // source-less output stream of its own.
            kx_dbg()->log(KX_DBG_PROGRESS, "[OutputFile] resync: new %s stream #%d from the encode pipe",
                          kxmodel::typeName(type), number);
            os = new OutputStream(this, type, number);
        }
        // The encoder and buffer stream lookups use this number, so it must be updated before
        // setBufEnabled() is called below.
        os->m_engineNumber = number;
        fresh.append(os);
    }
    m_streams = fresh;
    for (OutputStream* os : m_streams)
        os->setBufEnabled(os->source(0) != nullptr);
    // Old streams that no engine stream claimed are deleted, after the list has stopped referring
    // to them. Pointers to them held by callers become invalid here.
    for (size_t k = old.size(); k-- > 0;)
        if (!used[k])
            delete old[k];
    keepPreset();
    debugDump();
}

// Unlike resyncStreams(), this throws away all existing output streams and creates source-less
// ones for whatever the pipe holds, so sources and overlays are lost.
void OutputFile::rebuildStreams()
{
    std::vector<OutputStream*> old(m_streams.begin(), m_streams.end());
    m_streams.clear();
    const int total = m_pipe ? m_pipe->nrStreams(255) : 0;
    for (int p = 0; p < total; ++p)
        m_streams.append(new OutputStream(this, m_pipe->streamType(p), m_pipe->streamNumber(p)));
    keepPreset();
    for (OutputStream* os : old)
        delete os;
    debugDump();
}

// The preset of the pipe is recorded first in m_pipePreset and copied to m_preset once the stream
// list has been brought up to date.
void OutputFile::keepPreset()
{
    m_preset = m_pipePreset;
}

void OutputFile::presetOfProfile(int profile)
{
    const int idx = kxPresetMgr()->findByProfile(profile);
    // If the preset manager doesn't know the profile, a preset made from the profile's symbol and
    // number stands in, so there is a recorded preset either way.
    m_pipePreset = idx >= 0 ? kxPresetMgr()->builtinPreset(idx) : KxPreset(Any(kxProfileToSym(profile)), profile);
    m_hasPreset = true;
}

// Logs list and pipe side by side by position. It must run after the list has been updated, since
// the same index is used for both.
void OutputFile::debugDump() const
{
    const int total = m_pipe ? m_pipe->nrStreams(255) : 0;
    for (int i = 0; i < total; ++i) {
        const OutputStream* os = m_streams.at(i);
        if (os)
            kx_dbg()->log(KX_DBG_PROGRESS, "[OutputFile] OutputStream #%d@%p, type=%s, epsStream=%p", i,
                          static_cast<const void*>(os), kxmodel::typeName(os->type()),
                          static_cast<void*>(os->encoder()));
        else
            kx_dbg()->log(KX_DBG_PROGRESS, "[OutputFile] *** OutputStream is null!");
        const int type = m_pipe->streamType(i);
        if (type > 0)
            kx_dbg()->log(KX_DBG_PROGRESS, "[OutputFile] KxOStream #%d, type=%s, ref=%p", i,
                          kxmodel::typeName(type),
                          static_cast<void*>(m_pipe->encoder(type, m_pipe->streamNumber(i))));
        else
            kx_dbg()->log(KX_DBG_PROGRESS, "[OutputFile] *** KxOStream is null!");
    }
}

// ------------------------------------------------------------------ presets and formats

int OutputFile::setBuiltinPreset(int profile, int pal)
{
    // The PAL/NTSC mode is set below through setPal; the profile itself leaves it alone.
    const int rc = m_pipe->applyProfile(profile, -1);
    if (rc == 0)
        presetOfProfile(profile);
    // Runs even if applying the profile failed, as the list has to match whatever the pipe now
    // holds. It also has to come before stream() is used to find the first video stream below.
    resyncStreams();
    if (m_addFreeStreams && m_pipe->nrStreams(255) == 0)
        ensureFreeStreams();
    if (pal != -1 && m_pipe->nrStreams(KX_STREAM_VIDEO) > 0)
        setPal(pal, stream(KX_STREAM_VIDEO, 0));
    return rc;
}

int OutputFile::setUserPreset(const KxPreset* preset, int pal)
{
    if (!preset)
        return -1;
    // As with built-in profiles, -1 leaves the PAL/NTSC mode alone until setPal() below. The
    // preset is copied on success, so the caller's object needn't outlive the call.
    const int rc = preset->apply(m_pipe, -1);
    if (rc == 0) {
        m_pipePreset = *preset;
        m_hasPreset = true;
    }
    resyncStreams();
    if (pal != -1 && m_pipe->nrStreams(KX_STREAM_VIDEO) > 0)
        setPal(pal, stream(KX_STREAM_VIDEO, 0));
    return rc;
}

// Changes only which preset is recorded, without applying anything to the pipe. A profile of -1
// means the current one; any other must equal it. Both preset fields are set directly because no
// resync follows.
void OutputFile::switchToBuiltin(int profile)
{
    if (profile != -1 && profile != m_pipePreset.profile()) {
        KX_MODEL_FAIL("OutputFile.switchToBuiltin: profile differs from the current preset's");
        return;
    }
    const int idx = kxPresetMgr()->findByProfile(m_pipePreset.profile());
    if (idx < 0) {
        KX_MODEL_FAIL("OutputFile.switchToBuiltin: invalid preset id");
        return;
    }
    m_pipePreset = kxPresetMgr()->builtinPreset(idx);
    m_preset = m_pipePreset;
    m_hasPreset = true;
}

void OutputFile::switchToUser(const KxPreset& preset)
{
    KX_MODEL_CHECK(preset.profile() == m_pipePreset.profile(),
                   "OutputFile.switchToUser: can switch only to derived preset.");
    m_pipePreset = preset;
    m_preset = preset;
    m_hasPreset = true;
}

int OutputFile::setMuxer(const char* name)
{
    const int rc = m_pipe->setMuxer(name);
    resyncStreams();
    return rc;
}

// Returns -1 for a stream that isn't in this file. A failure in the pipe is stored with its text
// through setError(), and its code is returned.
int OutputFile::setCodec(OutputStream* os, const char* codecName, int pal)
{
    if (!os || !m_streams.contains(os))
        return -1;
    const int rc = m_pipe->setCodec(os->type(), os->number(), codecName, AnyDict::null());
    if (rc != 0)
        return setError(rc, "%s", m_pipe->errorDesc());
    // The mode is set after the codec change, so that it goes to the encoder now in place. A pal
    // of -1 or a stream other than video makes this a no-op.
    setPal(pal, os);
    return 0;
}

// True means that the mode was really changed. False covers every other outcome: nothing
// requested, no video encoder, the value already set, a value outside the range, or a refusal by
// the encoder.
bool OutputFile::setPal(int pal, OutputStream* os)
{
    if (pal == -1)
        return false;
    if (!os)
        os = stream(KX_STREAM_VIDEO, 0);
    if (!os || os->type() != KX_STREAM_VIDEO)
        return false;
    KxEncoder* e = os->encoder();
    if (!e)
        return false;
    const Any cur = e->getParam("pal");
    // A missing or non-integer value counts as 0, so asking for 0 then changes nothing.
    if ((cur.type() == Any::Int32 ? cur.asInt() : 0) == pal)
        return false;
    // A non-empty vector lists the permitted values. An absent or empty range puts no limit on the
    // request.
    const Any range = e->getParam("palRange");
    if (range.type() == Any::Vector && !range.asVector().empty() && !range.asVector().contains(Any(pal)))
        return false;
    try {
        return e->setParam("pal", Any(pal)) == 0;
    } catch (const KxException&) {
        return false;
    }
}

// ------------------------------------------------------------------ programs

bool OutputFile::hasPrograms() const
{
    return m_pipe && m_pipe->programs();
}

int OutputFile::nrPrograms() const
{
    KxIProgramSetup* ps = m_pipe ? m_pipe->programs() : nullptr;
    if (!ps) {
        KX_MODEL_FAIL("OutputFile.nrPrograms: the multiplexer has no programs");
        return 0;
    }
    return ps->nrPrograms();
}

int OutputFile::addProgram(ProgramInfo* info)
{
    KxIProgramSetup* ps = m_pipe ? m_pipe->programs() : nullptr;
    if (!ps) {
        KX_MODEL_FAIL("OutputFile.addProgram: the multiplexer has no programs");
        return -1;
    }
    return ps->addProgram(info);
}

int OutputFile::program(int i, ProgramInfo* info) const
{
    KxIProgramSetup* ps = m_pipe ? m_pipe->programs() : nullptr;
    if (!ps || !info) {
        KX_MODEL_FAIL("OutputFile.program: the multiplexer has no programs");
        return -1;
    }
    ps->program(i, info);
    return 0;
}

void OutputFile::removeProgram(int i)
{
    KxIProgramSetup* ps = m_pipe ? m_pipe->programs() : nullptr;
    if (!ps) {
        KX_MODEL_FAIL("OutputFile.removeProgram: the multiplexer has no programs");
        return;
    }
    // The multiplexer drops the program's streams itself, but the encode pipe would keep
    // their encoders: the streams leave through the pipe first.
    if (i >= 0 && i < ps->nrPrograms() && ps->nrPrograms() > 1) {
        // The streams are collected before the first removal, because programStreams() translates
        // pipe positions and each removal shifts them. The object pointers stay usable, as the
        // resync in removeStream() reuses the remaining streams.
        OutputStreamList doomed;
        programStreams(doomed, i);
        for (int k = doomed.count() - 1; k >= 0; --k)
            removeStream(doomed.at(k));
    }
    ps->removeProgram(i);
    resyncStreams();
}

int OutputFile::addToProgram(int program, OutputStream* os)
{
    KxIProgramSetup* ps = m_pipe ? m_pipe->programs() : nullptr;
    if (!ps || !os || !m_streams.contains(os)) {
        KX_MODEL_FAIL("OutputFile.addToProgram: no programs or unknown stream");
        return -1;
    }
    ps->addToProgram(program, os->type(), os->number());
    return 0;
}

void OutputFile::programStreams(OutputStreamList& out, int program) const
{
    KxIProgramSetup* ps = m_pipe ? m_pipe->programs() : nullptr;
    if (!ps) {
        KX_MODEL_FAIL("OutputFile.programStreams: the multiplexer has no programs");
        return;
    }
    AnyVector v;
    ps->programStreams(program, v);
    // Each usable entry is a pair of type and per-type number, which pipeIndex() turns into a list
    // position. Other entries are skipped, and results are appended to the caller's list.
    for (const Any& e : v) {
        if (e.type() != Any::Pair)
            continue;
        const auto [type, index] = e.asPair();
        if (OutputStream* os = m_streams.at(m_pipe->pipeIndex(type, index)))
            out.append(os);
    }
}

// ------------------------------------------------------------------ duration, errors

MediaTime OutputFile::duration() const
{
    MediaTime result;
    // Video decides the duration; audio is consulted only if the video streams give zero. Within a
    // type, the shortest non-zero stream wins: totals of 60, 0 and 50 seconds give 50.
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        for (OutputStream* os : m_streams) {
            if (os->type() != type)
                continue;
            MediaTime sum;
            for (InputStream* s : os->sources()) {
                if (s->type() != type)
                    continue;
                const InOutPoints& p = s->file()->inOutPoints();
                // Only the first in/out pair counts, and a missing out point means the end of the
                // source. For 100 seconds with in at 10, an out at 40 adds 30, no out adds 90. The
                // sources of one stream are summed.
                if (!p.isEmpty())
                    sum += (p.hasOutPoint(0) ? p.outPoint(0) : s->duration()) - p.inPoint(0);
                else
                    sum += s->duration();
            }
            if (result.isZero() || (!sum.isZero() && sum < result))
                result = sum;
        }
        if (!result.isZero())
            break;
    }
    return result;
}

// Stores the formatted text, cut to the buffer's size, together with the code. Returning the code
// lets callers report and return in one statement.
int OutputFile::setError(int code, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(m_errorText, sizeof m_errorText, format, ap);
    va_end(ap);
    m_errorCode = code;
    kx_dbg()->log(KX_DBG_ERROR, "OutputFile @ %p: %s (%d)", static_cast<void*>(this), m_errorText, code);
    return code;
}

// ------------------------------------------------------------------ transcoder links

int OutputFile::makeTranscoderLinks(KxTranscoder* transcoder)
{
    if (!transcoder) {
        KX_MODEL_FAIL("OutputFile.makeTranscoderLinks: no transcoder");
        return -1;
    }
    // Old links go first, so a return for lack of connected streams leaves the transcoder without
    // links.
    transcoder->unlink();

    // The streams to link and the first source of each; clones that still share a pipe
    // with another link of the same input stream are collected for deep cloning.
    std::vector<OutputStream*> toLink;
    std::vector<InputStream*> firstSources;
    std::vector<InputFile*> deepClones;
    for (OutputStream* os : m_streams) {
        InputStream* src = os->source(0);
        if (!src) {
            if (os->overlay(0))
                kx_dbg()->log(KX_DBG_PROGRESS, "%s #%d: overlay defined, but source not defined",
                              kxmodel::typeName(os->type()), os->number());
            else
                kx_dbg()->log(KX_DBG_PROGRESS, "%s #%d: source not defined for stream, ignoring",
                              kxmodel::typeName(os->type()), os->number());
            continue;
        }
        toLink.push_back(os);
        for (InputStream* e : firstSources) {
            // Two different clones of the same input stream can meet here, for example when one
            // audio track feeds two outputs. If their files share a decode pipe, the later one's
            // file is noted once, to get a pipe of its own.
            if (!src->isSame(e))
                continue;
            if (src == e) {
                KX_MODEL_FAIL("OutputFile.makeTranscoderLinks: invalid condition");
                continue;
            }
            InputFile* f = src->file();
            if (f->decodePipe() != e->file()->decodePipe())
                continue;
            if (std::find(deepClones.begin(), deepClones.end(), f) == deepClones.end())
                deepClones.push_back(f);
            KX_MODEL_CHECK(f->decodePipe() == f->root()->decodePipe(),
                           "OutputFile.makeTranscoderLinks: invalid condition, shared deepcopy");
        }
        firstSources.push_back(src);
    }
    if (toLink.empty()) {
        kx_dbg()->log(KX_DBG_PROGRESS, "No connected streams, ignoring");
        return 0;
    }

    // This has to finish before linking starts, since the link loop reads each source's decode
    // pipe and must get the duplicated one.
    for (InputFile* f : deepClones) {
        if (!f->cloneParent() || f->isDeepClone()) {
            KX_MODEL_FAIL("OutputFile.makeTranscoderLinks: file to duplicate already is deepcopy");
            continue;
        }
        kx_dbg()->log(KX_DBG_VERBOSE, "!!! Deep cloning %p %s", static_cast<void*>(f),
                      kxmodel::text(f->filename()).c_str());
        if (f->dup() != 0)
            KX_MODEL_FAIL("OutputFile.makeTranscoderLinks: dup failed");
    }

    int r = 0;
    for (OutputStream* os : toLink) {
        InputStream* s = os->source(0);
        ProcessParams params;
        if (!s->filters().names().empty())
            params.setFilters(s->filters());
        if (s->file()->inOutPointsEnabled())
            params.setInOutPoints(s->file()->inOutPoints());
        if (!s->chapterPoints().empty())
            params.setChapterPoints(s->chapterPoints());
        if (os->type() == KX_STREAM_AUDIO) {
            KxEncoder* enc = os->encoder();
            int out = 0;
            const char* encName = "";
            if (enc) {
                const Any ch = enc->getParam("channels");
                out = ch.type() == Any::Int32 ? ch.asInt() : 0;
                encName = enc->name();
            }
            // The map depends on the encoder's name and channel count as well as on the source's
            // channels. Without an encoder the lookup uses an empty name and 0 channels; an empty
            // map leaves the parameter unset.
            const AnyVector& map = lookupChannelMap(*s->audioChannelMaps(), encName, out, s->channels());
            if (!map.empty())
                params.setAudioChannelMap(map);
        }
        // Joins the source's number in its decode pipe to the output's number in the encode pipe.
        // Only the first source of each output stream is linked here.
        r = transcoder->link(s->decodePipe(), s->type(), s->number(), os->number(), params);
        if (r < 0)
            break;
    }
    // One failed link undoes all of them, so the transcoder is never left partly linked. The
    // postprocess command is set only when every link was made.
    if (r < 0) {
        transcoder->unlink();
        kx_log()->error("Failed to create transcoder links: %s", transcoder->errorDesc());
        KX_MODEL_FAIL("OutputFile.makeTranscoderLinks: link failed");
        return r;
    }
    transcoder->task()->setPostprocessCommand(m_postProcess);
    return 0;
}
