/*
 * Keeps opened media files as a root file with clones, and answers questions about their streams
 * by asking the decode pipe with the stream's type and number. A stream is linked by taking a free
 * counterpart from cloneStreamFor() and then calling ref() on it, which counts the use on the
 * stream and on the file that answers for the pipe. Clones share the root's pipe until dup() gives
 * them their own and moves their counts over. Streams of a root and its clones are matched by list
 * position, so that order must stay the same in all of them. File lists save each file as a name
 * with its decoder state and reopen from such records the files they lack.
 */
#include "inputfile.h"

#include <cstdio>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "modelutil.h"
#include "project.h"

using kxmodel::hexAddr;

// ------------------------------------------------------------------ channel maps

std::string channelMapKey(const char* encoderName, int inChannels, int outChannels)
{
    // Built at its full length: a cut key could give two encoders one map.
    return KxUtil::format("%s_%d_to_%d", encoderName ? encoderName : "", inChannels,
                          outChannels);
}

// The counts arrive here as out, in, while the key is built as in, out: encoder "x" with
// outChannels 2 and inChannels 6 is stored under "x_6_to_2". lookupChannelMap() swaps them in the
// same way, so both must change together.
void storeChannelMap(AnyDict& maps, const char* encoderName, int outChannels, int inChannels,
                     const AnyVector& map)
{
    maps.set(channelMapKey(encoderName, inChannels, outChannels), Any(map));
}

const AnyVector& lookupChannelMap(const AnyDict& maps, const char* encoderName,
                                  int outChannels, int inChannels)
{
    const Any* v = maps.find(channelMapKey(encoderName, inChannels, outChannels));
    if (v && v->type() == Any::Vector)
        return v->asVector();
    // A missing entry and one of another kind look the same to the caller. A found map is returned
    // by reference into the dictionary, so it is good only while that entry stays unchanged.
    return AnyVector::null();
}

// ------------------------------------------------------------------ InputStreamList

InputStream* InputStreamList::find(const InputStream* s) const
{
    if (!s)
        return nullptr;
    // The match goes by isSame(), not by address, so a clone's stream finds the root's stream and
    // the other way round.
    for (InputStream* e : *this)
        if (e && e->isSame(s))
            return e;
    return nullptr;
}

InputStream* InputStreamList::stream(int type, int n) const
{
    int i = 0;
    // The counter moves only on elements of the wanted type. For video, audio, audio and n = 1
    // with the audio type, the first audio stream compares 0 and the second compares 1 and is
    // returned.
    for (InputStream* e : *this)
        if (e && e->type() == type && i++ == n)
            return e;
    return nullptr;
}

int InputStreamList::nrStreamsPerType(KxAVS3plet<int>* counts) const
{
    if (!counts) {
        KX_MODEL_FAIL("InputStreamList.nrStreamsPerType: counts must be given");
        return 0;
    }
    for (InputStream* e : *this)
        if (e)
            ++counts->at(e->type());
    return counts->total();
}

// ------------------------------------------------------------------ InputFileList

InputFileList::~InputFileList()
{
    clearAll();
}

void InputFileList::clearAll()
{
    // Emptied first, because these entries point at files the list may be about to delete.
    m_restored.clear();
    // Deletes the files when the list owns them.
    clear();
}

void InputFileList::remove(InputFile* file)
{
    if (!take(file)) {
        kx_dbg()->log(KX_DBG_ERROR, "InputFileList.remove: %p not in list", static_cast<void*>(file));
        KX_MODEL_FAIL("InputFileList.remove: file not in list");
        return;
    }
    // The record of restored files must forget the file before it is deleted, or
    // takeRestoredFiles() would hand out a dangling pointer. One match is enough, as
    // restoreMissing() records each new file once.
    for (auto it = m_restored.begin(); it != m_restored.end(); ++it)
        if (*it == file) {
            m_restored.erase(it);
            break;
        }
    if (ownsItems())
        delete file;
}

bool InputFileList::removeByDecoder(const KxDecodePipe* pipe)
{
    InputFile* f = findByDecoder(pipe);
    if (!f)
        return false;
    remove(f);
    return true;
}

InputFile* InputFileList::findByDecoder(const KxDecodePipe* pipe) const
{
    // Without this test a null argument would match a listed file that has no pipe.
    if (!pipe)
        return nullptr;
    for (InputFile* f : *this)
        if (f && f->decodePipe() == pipe)
            return f;
    return nullptr;
}

InputFile* InputFileList::findByFilename(const Any& name) const
{
    for (InputFile* f : *this) {
        if (!f)
            continue;
        const Any n = f->filename();
        // A narrow and a wide text of the same name are the same file: the name is its bytes
        // (a wide text's stray-byte units give their bytes, kxutf.h).
        if (n == name || (n.isText() && name.isText() && n.asString() == name.asString()))
            return f;
    }
    return nullptr;
}

int InputFileList::save(AnyVector& records) const
{
    int n = 0;
    for (InputFile* f : *this) {
        if (!f)
            continue;
        AnyDict rec;
        f->save(rec);
        records.append(Any(std::move(rec)));
        ++n;
    }
    return n;
}

// Works through the records one by one; a bad record or a file that cannot be opened is skipped
// and the rest are still tried. Files already listed are left as they are, and their stored
// decoder state is not applied.
int InputFileList::restoreMissing(const AnyVector& records, std::vector<InputFile*>* opened)
{
    int n = 0;
    for (const Any& r : records) {
        if (r.type() != Any::Dict) {
            KX_MODEL_FAIL("InputFileList.restoreMissing: file record is no dictionary");
            continue;
        }
        const AnyDict& rec = r.asDict();
        const Any& name = rec.get("filename");
        if (!name.isText()) {
            KX_MODEL_FAIL("InputFileList.restoreMissing: file record without a file name");
            continue;
        }
        // Files opened earlier in this loop are already in the list, so two records with the same
        // name open the file once.
        if (findByFilename(name))
            continue;
        const Any& dec = rec.get("decoder");
        KxDecodePipe* pipe = nullptr;
        if (!dec.isValid()) {
            pipe = KxDecFactory::decodePipe(name, Any(), nullptr);
        } else if (dec.type() != Any::Dict || !dec.asDict().isSet("name")) {
            // A decoder entry that is present but unusable drops the record; it does not fall back
            // to choosing a decoder by file as a missing entry does.
            KX_MODEL_FAIL("InputFileList.restoreMissing: decoder state without a name");
            continue;
        } else {
            pipe = KxDecFactory::restoreDecoder(name, dec.asDict(), nullptr);
        }
        if (!pipe)
            continue;
        // The new file takes the pipe over, and the list then holds the file; `opened` and the
        // restored record only point at it.
        auto* f = new InputFile(pipe);
        append(f);
        m_restored.push_back(f);
        if (opened)
            opened->push_back(f);
        ++n;
    }
    return n;
}

std::vector<InputFile*> InputFileList::takeRestoredFiles()
{
    std::vector<InputFile*> out;
    // The swap hands over the pointers and leaves the member empty in one step. The files
    // themselves still belong to the list.
    out.swap(m_restored);
    return out;
}

// ------------------------------------------------------------------ InputStream

InputStream::InputStream(InputFile* file, int type, int number)
    : m_file(file), m_type(type), m_number(number), m_channelMaps(new AnyDict)
{
    // Each stream starts with its own copy of the project's default filters for its type, so later
    // edits here do not reach the defaults.
    if (const AnyDict* d = Project::currentDefaultFilters(type))
        m_filters = *d;
    // Must follow the copy above, since it edits the "cropper" entry in it. It also reads stream
    // parameters, so the file must have its pipe before it builds streams.
    if (type == KX_STREAM_VIDEO)
        resetCropper();
    if (type == KX_STREAM_SUBPIC && file->decodePipe())
        file->decodePipe()->getStreamInfo(KX_STREAM_SUBPIC, number, m_info);
}

InputStream::~InputStream() = default;

const char* InputStream::typeName() const
{
    return kxmodel::typeName(m_type);
}

// Fits the copied default cropper state to this stream's picture: a temporary codec loads the
// state, receives the stream's size and aspect, is reset, and its new state replaces the entry.
// Without a cropper entry or codec the filters stay as they were.
void InputStream::resetCropper()
{
    Any* entry = m_filters.find("cropper");
    if (!entry || entry->type() != Any::Dict)
        return;
    KxCodec* c = kx_registry()->newCodec("cropper");
    if (!c)
        return;
    try {
        c->restore(entry->asDict());
        c->setParam("_on", Any(0));
        // A size or aspect the decoder does not report as a number is passed as 0.
        c->setParam("inputWidth", Any(param("width").isNumber() ? param("width").asInt() : 0));
        c->setParam("inputHeight", Any(param("height").isNumber() ? param("height").asInt() : 0));
        const Any fa = param("frameAspect");
        c->setParam("inputFrameAspect", Any(fa.isNumber() ? fa.asDouble() : 0.0));
        // Sent last, after the input geometry has been set.
        c->setParam("reset", Any(1));
    } catch (const KxException& e) {
        kx_dbg()->log(KX_DBG_WARNING, "InputStream: cropper reset: %s", e.what());
    }
    AnyDict st;
    // The entry is replaced only when storing succeeds. After an exception above, the state the
    // codec had reached by then is what gets stored.
    if (c->store(st) == 0)
        *entry = Any(std::move(st));
    delete c;
}

KxDecodePipe* InputStream::decodePipe() const
{
    return m_file ? m_file->decodePipe() : nullptr;
}

// Without a pipe the result is an invalid value, not an error, which is why callers test its kind
// before reading it.
Any InputStream::param(const char* name) const
{
    KxDecodePipe* p = decodePipe();
    return p ? p->streamParam(m_type, m_number, name) : Any();
}

int InputStream::setParam(const char* name, const Any& value)
{
    KxDecodePipe* p = decodePipe();
    return p ? p->setStreamParam(m_type, m_number, name, value) : -1;
}

Any InputStream::filename() const
{
    return m_file ? m_file->filename() : Any();
}

bool InputStream::isCloned() const
{
    return m_file && m_file->cloneParent();
}

AnyDict& InputStream::viewState(const char* name)
{
    // A missing entry, or one that is no dictionary, is replaced by an empty dictionary. The
    // caller gets a reference into the stored state, so its edits take effect directly.
    Any& v = m_viewState[name];
    if (v.type() != Any::Dict)
        v = Any(AnyDict());
    return v.asDict();
}

void InputStream::setViewState(const char* name, const AnyDict& state)
{
    m_viewState.set(name, Any(state));
}

// The decoder is expected to give a Double. A time or another number is reported as a broken
// invariant but still converted, and anything else becomes 0.
MediaTime InputStream::duration() const
{
    const Any d = param("duration");
    if (d.type() != Any::Double) {
        KX_MODEL_FAIL("decoder does not implement 'duration'");
        if (d.type() == Any::Time)
            return d.asMediaTime();
        return MediaTime(d.isNumber() ? d.asDouble() : 0.0, MediaTime::TicksPerSecond);
    }
    return MediaTime(d.asDouble(), MediaTime::TicksPerSecond);
}

KxFramerate InputStream::framerate() const
{
    if (m_type != KX_STREAM_VIDEO) {
        KX_MODEL_FAIL("Invalid stream type for 'framerate'");
        return KxFramerate();
    }
    const Any v = param("framerate");
    if (v.type() == Any::Framerate)
        return v.asFramerate();
    kx_dbg()->log(KX_DBG_ERROR, "InputStream: parameter 'framerate' of %s #%d is not a frame rate",
                  typeName(), m_number);
    KX_MODEL_FAIL("InputStream.framerate: invalid kind");
    // A plain positive number still yields a rate; zero, a negative number or no number gives the
    // default one.
    return v.isNumber() && v.asDouble() > 0 ? KxFramerate(v.asDouble()) : KxFramerate();
}

// Shared by samplerate() and channels(). Only an Int32 counts as correct; another numeric kind is
// reported and converted, and a value that is no number gives 0.
static int intParam(const InputStream* s, const char* name)
{
    const Any v = s->param(name);
    if (v.type() == Any::Int32)
        return v.asInt();
    kx_dbg()->log(KX_DBG_ERROR, "InputStream: parameter '%s' of %s #%d is not an int", name, s->typeName(),
                  s->number());
    KX_MODEL_FAIL("InputStream: parameter is not an int");
    return v.isNumber() ? v.asInt() : 0;
}

int InputStream::samplerate() const
{
    return intParam(this, "samplerate");
}

int InputStream::channels() const
{
    return intParam(this, "channels");
}

// The points live in the InputFile object, not in the pipe, so a clone has its own list even while
// it shares the root's pipe, and makeClone() does not copy the root's points. The stream must have
// a file here.
const InOutPoints& InputStream::inOutPoints() const
{
    return m_file->inOutPoints();
}

// Looks at the first range only, and does so whether or not trimming is switched on; without
// points the stream starts at 0.
MediaTime InputStream::inPoint() const
{
    const InOutPoints& p = m_file->inOutPoints();
    return p.isEmpty() ? MediaTime(0.0, MediaTime::TicksPerSecond) : p.inPoint(0);
}

MediaTime InputStream::outPoint() const
{
    const InOutPoints& p = m_file->inOutPoints();
    // A first range without an end runs to the end of the stream.
    return p.hasOutPoint(0) ? p.outPoint(0) : duration();
}

void InputStream::setInOutPoints(const InOutPoints& points)
{
    KX_MODEL_CHECK(!points.isEmpty(), "InputStream.setInOutPoints: empty list");
    // Storing points does not switch trimming on; setInOutPointsEnabled() does that separately.
    m_file->setInOutPoints(points);
}

bool InputStream::inOutPointsEnabled() const
{
    return m_file->inOutPointsEnabled();
}

void InputStream::setInOutPointsEnabled(bool on)
{
    m_file->setInOutPointsEnabled(on);
}

void InputStream::setSubpicOverlay(int index)
{
    if (m_type != KX_STREAM_VIDEO) {
        KX_MODEL_FAIL("InputStream.setSubpicOverlay: not a video stream");
        return;
    }
    KxDecodePipe* p = decodePipe();
    const int n = p ? p->nrStreams(KX_STREAM_SUBPIC) : 0;
    // With two subpicture streams, -1, 0 and 1 are accepted and 2 is refused. Without a pipe the
    // count is 0, so only -1 passes.
    if (index < -1 || index >= n) {
        KX_MODEL_FAIL("InputStream.setSubpicOverlay: index out of range");
        return;
    }
    setParam("subpicOverlay", Any(index));
    m_subpicOverlay = index;
}

int InputStream::subpicOverlay() const
{
    KX_MODEL_CHECK(m_type == KX_STREAM_VIDEO, "InputStream.subpicOverlay: not a video stream");
    return m_subpicOverlay;
}

// Attaches a text subtitle by writing its file name, frame rate and encoding into the video
// stream's "subtitle" filter, or detaches it when given null.
void InputStream::setTextSubtitle(InputStream* subtitle)
{
    if (m_type != KX_STREAM_VIDEO) {
        KX_MODEL_FAIL("InputStream.setTextSubtitle: not a video stream");
        return;
    }
    if (subtitle && (subtitle->type() != KX_STREAM_SUBPIC || subtitle->subtitleType() != KX_SUBTITLE_TEXT)) {
        KX_MODEL_FAIL("InputStream.setTextSubtitle: not a text subtitle stream");
        return;
    }
    // The chain keeps the subtitle filter either as a named entry (the project's default
    // subtitle chain) or among the custom filters (a chain the video holder collected):
    // the entry is edited where it is, so the chain never carries two of them.
    int customIndex = -1;
    // findFilter() reports "none" by returning the shared null dictionary, so the test compares
    // addresses, not contents. An index of 0 or more means the entry sits among the custom
    // filters.
    const bool found = &m_filters.findFilter("subtitle", &customIndex) != &AnyDict::null();
    Any* entry = nullptr;
    if (found && customIndex >= 0) {
        entry = &m_filters["customFilters"].asVector()[customIndex];
    } else {
        // Indexing makes the entry when it is missing, so the kind check below also covers a chain
        // without a subtitle filter.
        entry = &m_filters["subtitle"];
        if (entry->type() != Any::Dict) {
            KX_MODEL_FAIL("InputStream.setTextSubtitle: no subtitle filter");
            *entry = Any(AnyDict());
        }
    }
    AnyDict& f = entry->asDict();
    if (subtitle) {
        f.set("_on", Any(1));
        f.set("subtitle_filename", Any(subtitle->filename().asWString()));
        const Any fr = subtitle->param("framerate");
        // A subtitle without a proper frame rate gets the default one, so a rate left from an
        // earlier subtitle does not stay in the filter.
        f.set("framerate", fr.type() == Any::Framerate ? fr : Any(KxFramerate()));
        const Any enc = subtitle->param("encoding");
        f.set("encoding", Any(enc.isNumber() ? enc.asInt() : 0));
    } else {
        // Only the switch is cleared; the name, rate and encoding of the last subtitle stay in the
        // entry.
        f.set("_on", Any(0));
    }
    // A plain pointer that takes no use count: the subtitle's file must outlive it, or the
    // subtitle must be detached with null first.
    m_textSubtitle = subtitle;
}

InputStream* InputStream::textSubtitle() const
{
    KX_MODEL_CHECK(m_type == KX_STREAM_VIDEO, "InputStream.textSubtitle: not a video stream");
    return m_textSubtitle;
}

int InputStream::subtitleType() const
{
    // The information is filled in the constructor for subpicture streams only, so other streams
    // give 0 here.
    const Any& t = m_info.get("type");
    return t.isNumber() ? t.asInt() : 0;
}

void InputStream::setAudioChannelMap(const char* encoderName, int outChannels, const AnyVector& map)
{
    if (m_type != KX_STREAM_AUDIO) {
        KX_MODEL_FAIL("InputStream.setAudioChannelMap: not an audio stream");
        return;
    }
    // The input count in the key is the stream's present channel count, so a map set for 6
    // channels is not found when looking for 2.
    storeChannelMap(*m_channelMaps, encoderName, outChannels, channels(), map.empty() ? AnyVector::null() : map);
}

InputStream* InputStream::original() const
{
    InputFile* parent = m_file ? m_file->cloneParent() : nullptr;
    if (!parent)
        return const_cast<InputStream*>(this);
    // Positions agree because a clone builds its list from the same pipe as its parent, and dup()
    // later keeps the stream objects. One step up is enough, as only root files have clones.
    const int i = m_file->streams().indexOf(this);
    InputStream* o = parent->streams().at(i);
    return o ? o : const_cast<InputStream*>(this);
}

bool InputStream::isSame(const InputStream* other) const
{
    // Both sides are traced to the root file, so the same stream in two clones of one file
    // compares equal.
    return other && original() == other->original();
}

void InputStream::ref()
{
    // The stream's count shows whether this clone's stream is taken; the file's count shows
    // whether the pipe is in use. Both must change together.
    ++m_useCount;
    m_file->ref();
}

void InputStream::unref()
{
    // Returns before touching the file, so a surplus call cannot take away a count that belongs to
    // another stream.
    if (m_useCount == 0) {
        KX_MODEL_FAIL("InputStream.unref: trying to unref object with no references");
        return;
    }
    --m_useCount;
    m_file->unref();
}

// ------------------------------------------------------------------ InputFile

InputFile::InputFile(KxDecodePipe* pipe) : m_pipe(pipe)
{
    buildStreams();
}

InputFile::InputFile(KxDecodePipe* pipe, InputFile* parent) : m_pipe(pipe), m_parent(parent)
{
    buildStreams();
}

// The order is video, audio, subpicture, and by number within each type: 1 video, 2 audio and 1
// subpicture stream take positions 0, 1 and 2, and 3. original() and cloneStreamFor() depend on
// it.
void InputFile::buildStreams()
{
    if (!m_pipe)
        return;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
        for (int n = 0; n < m_pipe->nrStreams(type); ++n)
            m_streams.append(new InputStream(this, type, n));
}

InputFile::~InputFile()
{
    // Read while the pipe still exists, since the name comes from it.
    const Any name = filename();
    kx_dbg()->log(KX_DBG_VERBOSE, "~InputFile: %p (%s), refCnt=%d, dp=%p", static_cast<void*>(this),
                  kxmodel::text(name).c_str(), m_useCount, static_cast<void*>(m_pipe));
    if (m_useCount != 0) {
        kx_dbg()->log(KX_DBG_ERROR, "~InputFile: %p still referenced.", static_cast<void*>(this));
        KX_MODEL_FAIL("~InputFile: refCnt != 0");
    }
    if (m_parent) {
        KX_MODEL_CHECK(m_clones.isEmpty(), "Cloned InputFile must not have clones");
        // A clone deletes only a pipe of its own; a shared one is left to the root. This reads the
        // parent's pipe pointer, so the parent must still be intact.
        if (m_pipe != m_parent->m_pipe) {
            kx_dbg()->log(KX_DBG_VERBOSE, "~InputFile: destroying deep copy dp=%p", static_cast<void*>(m_pipe));
            delete m_pipe;
        }
    } else {
        // Every clone goes with its root file: deep clones with their own pipes, shallow
        // clones before the pipe they share.
        for (InputFile* c : m_clones)
            delete c;
        m_clones.clear();
        // Must come after the clones: each compares its pipe with this one, and if this pointer
        // had changed already, a shallow clone would take the shared pipe for its own and delete
        // it too.
        delete m_pipe;
    }
    m_pipe = nullptr;
    for (InputStream* s : m_streams)
        delete s;
    m_streams.clear();
}

Any InputFile::filename() const
{
    return m_pipe ? m_pipe->getParam("filename") : Any();
}

int InputFile::nrStreams(int typeMask) const
{
    if (!m_pipe)
        return 0;
    // Both 0 and 255 ask for all types. Types act as bits, so a mask joining two of them gives the
    // sum of both.
    if (typeMask == 0 || typeMask == 255)
        typeMask = 7;
    int n = 0;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC})
        if (typeMask & type)
            n += m_pipe->nrStreams(type);
    return n;
}

int InputFile::nrStreamsPerType(KxAVS3plet<int>* counts) const
{
    KxAVS3plet<int> c;
    if (m_pipe)
        c = KxAVS3plet<int>(m_pipe->nrStreams(KX_STREAM_VIDEO), m_pipe->nrStreams(KX_STREAM_AUDIO), m_pipe->nrStreams(KX_STREAM_SUBPIC));
    // Overwrites the caller's counts, unlike the method of the same name in InputStreamList, which
    // adds to them. The argument may be null when only the total is wanted.
    if (counts)
        *counts = c;
    return c.total();
}

InputStream* InputFile::stream(int type, int number) const
{
    for (InputStream* s : m_streams)
        if (s->type() == type && s->number() == number)
            return s;
    return nullptr;
}

// A file without a pipe gives a record with no usable name, which restoreMissing() skips.
void InputFile::save(AnyDict& record) const
{
    record.set("filename", filename());
    AnyDict st;
    if (m_pipe)
        m_pipe->store(st);
    record.set("decoder", Any(std::move(st)));
}

// Climbs as long as the pipe is shared: a shallow clone ends at the root, while a deep clone or a
// root file ends at itself. The count thus sits with the file that owns the pipe.
InputFile* InputFile::countingFile()
{
    InputFile* f = this;
    while (f->m_parent && f->m_pipe == f->m_parent->m_pipe)
        f = f->m_parent;
    return f;
}

void InputFile::ref()
{
    ++countingFile()->m_useCount;
}

void InputFile::unref()
{
    InputFile* f = countingFile();
    if (f->m_useCount <= 0)
        KX_MODEL_FAIL("InputFile.unref: invalid reference count");
    --f->m_useCount;
}

bool InputFile::isDeepClone() const
{
    return m_parent && m_pipe != m_parent->m_pipe;
}

bool InputFile::isSameFile(const InputFile* other) const
{
    return other && root() == other->root();
}

int InputFile::cloneIndex(const InputFile* clone) const
{
    if (m_clones.isEmpty())
        return -1;
    return m_clones.indexOf(clone);
}

// Links through shallow clones are already in this file's own count, so after that test only deep
// clones, which count for themselves, can still be in use.
bool InputFile::isUnreferenced() const
{
    if (m_useCount != 0)
        return false;
    if (m_clones.isEmpty())
        return true;
    for (InputFile* c : m_clones) {
        if (c->useCount() == 0)
            continue;
        if (c->isDeepClone()) {
            kx_dbg()->log(KX_DBG_PROGRESS, "[InputFile %0xd] Deep clone %0xd has ref count of %d", hexAddr(this),
                          hexAddr(c), c->useCount());
            return false;
        }
        KX_MODEL_FAIL("InputFile.isUnreferenced: shallow clone with a reference count");
    }
    return true;
}

void InputFile::prepare(KxDecodePipe* pipe, const InputStream* s)
{
    // enableStream() returning 0 means failure. It is only logged, and the caller goes on with the
    // stream.
    if (pipe && s && pipe->enableStream(s->type(), s->number()) == 0)
        kx_dbg()->log(KX_DBG_WARNING, "InputFile: stream %s #%d cannot be prepared: %s", s->typeName(), s->number(),
                      pipe->errorDesc());
}

InputFile* InputFile::makeClone()
{
    if (m_parent) {
        KX_MODEL_FAIL("InputFile.makeClone: not a root file");
        // Clones stay one level deep: a request on a clone is passed to its parent, so the new
        // file becomes a sibling.
        return m_parent->makeClone();
    }
    auto* c = new InputFile(m_pipe, this);
    // The root deletes its clones through this list, and deleting a clone does not take it out, so
    // a clone must not be deleted on its own.
    m_clones.append(c);
    kx_dbg()->log(KX_DBG_VERBOSE, "[InputFile] Cloning %p -> %p (shallow copy)", static_cast<void*>(m_pipe),
                  static_cast<void*>(m_pipe));
    return c;
}

// Finds a counterpart of the stream with no links yet, trying the preferred clone, then the
// existing clones in order, then a new clone. It does not count the use: the caller must ref() the
// result before asking again, or it may get the same stream twice. With one video stream linked
// twice, the first link uses clone 0; the second finds its count at 1 and gets clone 1.
InputStream* InputFile::cloneStreamFor(InputStream* stream, InputFile* preferredClone)
{
    InputFile* self = this;
    while (self->m_parent) {
        KX_MODEL_FAIL("InputFile.cloneStreamFor: called on a clone");
        self = self->m_parent;
        preferredClone = nullptr;
    }
    if (!stream)
        return nullptr;
    if (stream->file() != self) {
        KX_MODEL_FAIL("InputFile.cloneStreamFor: stream does not belong to this root file");
        // A stream of one of this root's clones can still be matched by position; one from another
        // file cannot, and gives null.
        if (!stream->file() || stream->file()->root() != self)
            return nullptr;
    }
    const int i = stream->file()->streams().indexOf(stream);
    if (i < 0)
        return nullptr;
    if (preferredClone) {
        if (preferredClone->root() != self || preferredClone == self) {
            KX_MODEL_FAIL("InputFile.cloneStreamFor: preferred clone of another file");
        } else {
            InputStream* s = preferredClone->m_streams.at(i);
            if (s && s->useCount() == 0)
                return s;
        }
    }
    for (InputFile* c : self->m_clones) {
        InputStream* s = c->m_streams.at(i);
        if (s && s->useCount() == 0) {
            prepare(c->m_pipe, s);
            return s;
        }
    }
    InputFile* c = self->makeClone();
    InputStream* s = c->m_streams.at(i);
    prepare(c->m_pipe, s);
    return s;
}

// Turns a shallow clone into a deep one by opening a second pipe from the shared pipe's stored
// state. Returns 0 on success or when the clone is already deep, and -1 on failure, which leaves
// pipe and counts unchanged.
int InputFile::dup()
{
    if (!m_parent) {
        KX_MODEL_FAIL("This instance is not a clone -> dup() not allowed");
        return -1;
    }
    if (m_pipe != m_parent->m_pipe) {
        kx_dbg()->log(KX_DBG_VERBOSE, "InputFile.dup: this clone already has own copy of decodePipe");
        return 0;
    }
    AnyDict state;
    m_pipe->store(state);
    KxDecodePipe* p = KxDecFactory::restoreDecoder(filename(), state, nullptr);
    if (!p) {
        kx_dbg()->log(KX_DBG_ERROR, "InputFile.dup: failed to duplicate DecodePipe!");
        KX_MODEL_FAIL("InputFile.dup: failed to duplicate DecodePipe");
        return -1;
    }
    // The old pipe stays with the root. The stream objects are kept, so links to them remain valid
    // and now read from the new pipe.
    m_pipe = p;
    // From here on unref() through this clone lowers its own count, so links counted on the root
    // must move over. With streams used once and twice and a root count of 5, the root drops to 2
    // and the clone rises to 3.
    for (InputStream* s : m_streams) {
        for (int n = s->useCount(); n > 0; --n) {
            // True only in the first round, so each linked stream is prepared once on the new
            // pipe, and unused ones not at all.
            if (n == s->useCount())
                prepare(p, s);
            m_parent->unref();
            ++m_useCount;
        }
    }
    return 0;
}
