// Task states: the "TranscodeTask" dictionary, its segments, and the encode pipe's
// stored state seen stream by stream.

#include <algorithm>
#include <memory>

#include "kxplugcore/codec.h"
#include "kxplugcore/exceptions.h"

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/task.h"

namespace {

// Reads and edits a task's nested dictionary, in which each stream record holds a type and a list
// of sources, one per segment, beside a list of file records and optional enable flags. Accessors
// go through small helpers that turn a missing or wrong-kind value into an empty or default one.
// Segment edits change the sources of the streams, then the flags, then the file records, so that
// these stay in step. update() rebuilds the streams from a fresh state and carries old sources
// over. The encode pipe classes read a stored encoder state the same way and ask a temporary codec
// for its details.
const AnyDict& dictOf(const Any& v)
{
    return v.type() == Any::Dict ? v.asDict() : AnyDict::null();
}

int intOf(const Any& v, int def)
{
    return v.isNumber() ? v.asInt() : def;
}

// Texts compare by their UTF-8 form, so a narrow and a wide name of one file are equal.
bool sameText(const Any& a, const Any& b)
{
    // Two values that are not text do not count as equal, so a record without a name matches
    // nothing.
    return a.isText() && b.isText() && a.asString() == b.asString();
}

// The file record a task keeps of `name`, or one of the name alone when it keeps none.
Any recordOrName(const KxTaskState& task, const Any& name)
{
    const AnyDict& rec = task.fileRecord(name);
    return rec.empty() ? Any(AnyDict{{"filename", name}}) : Any(rec);
}

} // namespace

// ================================================================ KxEncodePipeStreamState

int KxEncodePipeStreamState::type() const
{
    return intOf(get("type"), 0);
}

const AnyDict& KxEncodePipeStreamState::codecState() const
{
    return dictOf(get("encoder"));
}

AnyDict KxEncodePipeStreamState::codecInfo() const
{
    // Builds a codec from the registry, restores the stored state into it and queries it. width(),
    // height() and the other getters each repeat this, so a caller that needs several values
    // should keep one result.
    const std::string n = codecName();
    if (n.empty())
        return AnyDict();
    AnyDict info{{"name", Any(n)}, {"displayName", Any(codecDisplayName())}};
    std::unique_ptr<KxCodec> c(kx_registry()->newCodec(n.c_str()));
    // An unknown codec or a refused state leaves just the two names; description() recognises this
    // by the size of the dictionary.
    if (!c || c->restore(codecState()) != 0)
        return info;
    for (const char* p : {"width", "height", "framerate", "bitrate", "samplerate", "channels"}) {
        // Each parameter has its own try block, so a codec that throws on "width" can still report
        // its sample rate.
        try {
            const Any v = c->getParam(p);
            if (v.isValid())
                info.set(p, v);
        } catch (const KxException&) {
        }
    }
    return info;
}

std::string KxEncodePipeStreamState::codecName() const
{
    const Any& n = codecState().get("name");
    return n.isText() ? n.asString() : std::string();
}

std::string KxEncodePipeStreamState::codecDisplayName() const
{
    const std::string n = codecName();
    // The plain codec name stands in when the module is unknown or has no display name.
    if (KxModule* m = n.empty() ? nullptr : kx_registry()->module(n.c_str()))
        if (const char* d = m->displayName(); d && *d)
            return d;
    return n;
}

int KxEncodePipeStreamState::width() const
{
    // -1 means unknown here and in height(), samplerate() and channels(); framerate() and
    // bitrate() return an invalid value instead.
    return intOf(codecInfo().get("width"), -1);
}

int KxEncodePipeStreamState::height() const
{
    return intOf(codecInfo().get("height"), -1);
}

Any KxEncodePipeStreamState::framerate() const
{
    const Any f = codecInfo().get("framerate");
    return f.type() == Any::Framerate ? f : Any();
}

Any KxEncodePipeStreamState::bitrate() const
{
    const Any b = codecInfo().get("bitrate");
    return b.type() == Any::Bitrate ? b : Any();
}

int KxEncodePipeStreamState::samplerate() const
{
    return intOf(codecInfo().get("samplerate"), -1);
}

int KxEncodePipeStreamState::channels() const
{
    return intOf(codecInfo().get("channels"), -1);
}

const AnyDict& KxEncodePipeStreamState::streamParams() const
{
    return dictOf(get("stream"));
}

AnyVector KxEncodePipeStreamState::description() const
{
    AnyVector out;
    // Gives display texts in a fixed order, leaving out what is unknown: for audio the codec name,
    // "48000Hz", "stereo" and the bitrate.
    if (empty())
        return out;
    const AnyDict info = codecInfo();
    out.append(Any(codecDisplayName()));
    // Two entries are the name and display name alone, so there are no parameters to describe.
    if (info.size() <= 2)
        return out;
    const int w = intOf(info.get("width"), -1);
    if (type() == KX_STREAM_VIDEO) {
        if (w != -1)
            out.append(Any(KxUtil::format("%dx%d", w, intOf(info.get("height"), -1))));
        if (info.get("framerate").type() == Any::Framerate)
            out.append(Any(info.get("framerate").asFramerate().desc(false, false)));
    } else if (type() == KX_STREAM_AUDIO) {
        const int sr = intOf(info.get("samplerate"), -1);
        if (sr != -1)
            out.append(Any(KxUtil::format("%dHz", sr)));
        // Counts above two are written as numbers, 6 as "6ch."; an unknown count of -1 adds no
        // text.
        const int ch = intOf(info.get("channels"), -1);
        if (ch == 1)
            out.append(Any("mono"));
        else if (ch == 2)
            out.append(Any("stereo"));
        else if (ch > 2)
            out.append(Any(KxUtil::format("%dch.", ch)));
    }
    if (info.get("bitrate").type() == Any::Bitrate)
        out.append(Any(info.get("bitrate").asBitrate().desc()));
    return out;
}

// ================================================================ KxEncodePipeState

std::string KxEncodePipeState::presetName() const
{
    const Any& p = get("presetName");
    // An empty name is treated like a missing one.
    return p.isText() && !p.asString().empty() ? p.asString() : std::string("None");
}

std::string KxEncodePipeState::muxerName() const
{
    const Any& n = dictOf(get("muxer")).get("name");
    return n.isText() ? n.asString() : std::string();
}

std::string KxEncodePipeState::muxerDisplayName() const
{
    const std::string n = muxerName();
    if (KxModule* m = n.empty() ? nullptr : kx_registry()->module(n.c_str()))
        if (const char* d = m->displayName(); d && *d)
            return d;
    return n;
}

int KxEncodePipeState::nrStreams(int typeMask) const
{
    // Types are single bits and the argument is a mask: 3 counts types 1 and 2, and 0 is widened
    // to take in the low eight bits.
    if (typeMask == 0)
        typeMask = 255;
    int n = 0;
    for (const Any& s : vectorOf(get("streams")))
        if (intOf(dictOf(s).get("type"), 0) & typeMask)
            ++n;
    return n;
}

KxEncodePipeStreamState KxEncodePipeState::stream(int type, int index) const
{
    int k = 0;
    // k advances just on streams of the wanted type, because && skips k++ otherwise: with types 1,
    // 2, 2, stream(2, 1) is the third record. The type must match exactly here, unlike the mask in
    // nrStreams().
    for (const Any& s : vectorOf(get("streams")))
        if (intOf(dictOf(s).get("type"), 0) == type && k++ == index)
            return KxEncodePipeStreamState(dictOf(s));
    return KxEncodePipeStreamState();
}

KxEncodePipeStreamState KxEncodePipeState::streamAt(int i) const
{
    return KxEncodePipeStreamState(dictOf(vectorOf(get("streams")).at(i)));
}

// ================================================================ KxTaskState::Source

int KxTaskState::Source::type() const
{
    const Any& s = get("stream");
    // The pair is (stream type, number within the file); without it type() gives 0, which is no
    // stream type, and number() gives -1.
    return s.type() == Any::Pair ? s.asPair().first : 0;
}

int KxTaskState::Source::number() const
{
    const Any& s = get("stream");
    return s.type() == Any::Pair ? s.asPair().second : -1;
}

ProcessParams KxTaskState::Source::process() const
{
    return ProcessParams(dictOf(get("process")));
}

const AnyDict& KxTaskState::Source::info() const
{
    return dictOf(get("info"));
}

// ================================================================ KxTaskState

bool KxTaskState::isValid() const
{
    // Every value an accessor reads later (an enable flag read as a number, say) is of its
    // kind: a state that passed here is never refused on a batch or transcode thread.
    KxReadCheck unnamed("");
    // The reason for a refusal is lost with `unnamed`; a caller that wants to report it calls
    // check() with its own object.
    return check(unnamed);
}

Any KxTaskState::outputFilename() const
{
    // Callers get a text in either case, so they can use asString() without a test.
    return get("filename").isText() ? get("filename") : Any("");
}

void KxTaskState::setOutputFilename(const Any& name)
{
    set("filename", name);
    // The name is stored twice, in the task and in its encoder state, and both must change
    // together. A missing encoder state is not created.
    if (Any* e = find("encoder"); e && e->type() == Any::Dict)
        e->asDict().set("filename", name);
}

const AnyDict& KxTaskState::encoder() const
{
    return dictOf(get("encoder"));
}

AnyVector& KxTaskState::streamsMut()
{
    Any& s = (*this)["streams"];
    // A missing or wrong-kind entry is replaced by an empty list, so calling this can change the
    // task; filesMut() does the same.
    if (s.type() != Any::Vector)
        s = AnyVector();
    return s.asVector();
}

AnyVector& KxTaskState::filesMut()
{
    Any& f = (*this)["files"];
    if (f.type() != Any::Vector)
        f = AnyVector();
    return f.asVector();
}

int KxTaskState::nrStreams(KxAVS3plet<int>* counts) const
{
    // The counters are reset first, so a caller can reuse its object between calls.
    if (counts)
        *counts = KxAVS3plet<int>();
    int n = 0;
    for (const Any& s : vectorOf(get("streams"))) {
        const int t = intOf(dictOf(s).get("type"), 0);
        // Other types are left out of the total as well, since the counters have a place for these
        // three alone.
        if (t != KX_STREAM_VIDEO && t != KX_STREAM_AUDIO && t != KX_STREAM_SUBPIC)
            continue;
        ++n;
        if (counts)
            counts->at(t)++;
    }
    return n;
}

int KxTaskState::nrValidStreams(KxAVS3plet<int>* counts) const
{
    if (counts)
        *counts = KxAVS3plet<int>();
    int n = 0;
    for (const Any& s : vectorOf(get("streams"))) {
        const int t = intOf(dictOf(s).get("type"), 0);
        // Valid means having at least one source record; an empty record, as addSegment() pads
        // with, counts too.
        if ((t != KX_STREAM_VIDEO && t != KX_STREAM_AUDIO && t != KX_STREAM_SUBPIC) || vectorOf(dictOf(s).get("sources")).empty())
            continue;
        ++n;
        if (counts)
            counts->at(t)++;
    }
    return n;
}

const AnyDict& KxTaskState::stream_in(int i) const
{
    return dictOf(vectorOf(get("streams")).at(i));
}

int KxTaskState::streamType(int i) const
{
    return intOf(stream_in(i).get("type"), 0);
}

KxTaskState::Source KxTaskState::sourceAt(int streamIndex, int segment) const
{
    return Source(dictOf(vectorOf(stream_in(streamIndex).get("sources")).at(segment)));
}

KxTaskState::Source KxTaskState::source(int type, int index, int segment) const
{
    const AnyVector& streams = vectorOf(get("streams"));
    // `index` counts among streams of the given type, while sourceAt() takes the position in the
    // whole list.
    int k = 0;
    for (int i = 0; i < streams.size(); ++i)
        if (streamType(i) == type && k++ == index)
            return sourceAt(i, segment);
    return Source();
}

int KxTaskState::nrSegments() const
{
    int n = 0;
    // The longest source list decides, so a stream with fewer sources does not hide segments:
    // lists of 2 and 0 give 2.
    for (const Any& s : vectorOf(get("streams")))
        n = std::max(n, vectorOf(dictOf(s).get("sources")).size());
    return n;
}

AnyDict KxTaskState::getSegment(int k) const
{
    if (k < 0 || k >= nrSegments())
        return AnyDict();
    // `streams` gets one entry per task stream, in order and empty where there is no source, which
    // is the form addSegment() takes. `names` serves just to list each file once.
    AnyVector streams, names, files;
    for (const Any& s : vectorOf(get("streams"))) {
        const Any& src = vectorOf(dictOf(s).get("sources")).at(k);
        streams.append(src.type() == Any::Dict ? src : Any(AnyDict()));
        const Any& f = dictOf(src).get("file");
        if (f.isText() && !names.contains(Any(f.asString()))) {
            names.append(Any(f.asString()));
            files.append(recordOrName(*this, f));
        }
    }
    return AnyDict{{"streams", streams}, {"files", files}};
}

// Inserts a segment before position s; with 2 segments both -1 and 2 append. `streams` needs
// exactly one source per task stream, in the same order, or the call returns -1 without adding
// anything.
int KxTaskState::addSegment(const AnyVector& streams, const AnyVector& files, int s)
{
    AnyVector& recs = streamsMut();
    if (streams.empty() || streams.size() != recs.size())
        return -1;
    const int n = nrSegments();
    if (s < -1 || s > n)
        return -1;
    const int at = s == -1 ? n : s;
    // Read before the sources grow: segmentFlags() fits its list to nrSegments(), so a later call
    // would already hold a flag for the new segment and the insert below would add a second.
    AnyVector flags = segmentFlags();
    for (int i = 0; i < recs.size(); ++i) {
        // An unusable record is replaced rather than skipped, so positions still line up with
        // `streams`.
        if (recs[i].type() != Any::Dict)
            recs[i] = AnyDict{{"type", 0}};
        AnyDict& rec = recs[i].asDict();
        Any& src = rec["sources"];
        if (src.type() != Any::Vector)
            src = AnyVector();
        AnyVector& v = src.asVector();
        while (v.size() < n) // a stream without sources gets empty records up to here
            v.append(AnyDict());
        // A source that is no dictionary becomes an empty record, which keeps the lists at equal
        // length.
        v.insert(at, streams[i].type() == Any::Dict ? streams[i] : Any(AnyDict()));
    }
    // A new segment starts enabled, and the flags after it move up with their segments.
    flags.insert(at, 1);
    setSegmentFlags(flags);
    AnyVector& fl = filesMut();
    for (const Any& f : files) {
        const Any& name = dictOf(f).get("filename");
        // The record already kept for a file wins. As fileRecord() searches the list being
        // extended, a repeat within `files` is dropped too.
        if (name.isText() && fileRecord(name).empty())
            fl.append(f);
    }
    return 0;
}

int KxTaskState::removeSegment(int s)
{
    if (s < 0 || s >= nrSegments())
        return -1;
    // Taken before the sources shrink. For flags 1, 1, 0 and s = 0 this leaves 1, 0; read
    // afterwards, the list would be cut to 1, 1 and the disabled segment lost.
    AnyVector flags = segmentFlags();
    for (Any& r : streamsMut())
        if (r.type() == Any::Dict)
            if (Any* src = r.asDict().find("sources"); src && src->type() == Any::Vector)
                src->asVector().remove(s);
    flags.remove(s);
    setSegmentFlags(flags);
    // Runs once the sources are gone, so files that no remaining segment uses lose their records,
    // while shared ones stay.
    pruneFiles();
    return 0;
}

int KxTaskState::swapSegments(int a, int b)
{
    const int n = nrSegments();
    if (a < 0 || b < 0 || a >= n || b >= n)
        return -1;
    if (a == b)
        return 0;
    for (Any& r : streamsMut()) {
        if (r.type() != Any::Dict)
            continue;
        Any* src = r.asDict().find("sources");
        if (!src || src->type() != Any::Vector)
            continue;
        AnyVector& v = src->asVector();
        // Short lists are padded so that both positions exist before the swap.
        while (v.size() < n)
            v.append(AnyDict());
        std::swap(v[a], v[b]);
    }
    AnyVector flags = segmentFlags();
    // The flags move with their segments, so a disabled one stays disabled at its new place.
    std::swap(flags[a], flags[b]);
    setSegmentFlags(flags);
    return 0;
}

AnyVector KxTaskState::segmentFlags() const
{
    // The stored list may be missing or of another length; it is fitted to the segment count, with
    // new places enabled: a stored 0 and three segments give 0, 1, 1.
    AnyVector flags = vectorOf(get("#segmentsEnabled"));
    const int n = nrSegments();
    while (flags.size() < n)
        flags.append(1);
    if (flags.size() > n)
        flags.removeMany(n, flags.size() - n);
    return flags;
}

void KxTaskState::setSegmentFlags(const AnyVector& flags)
{
    bool all = true;
    for (const Any& f : flags)
        all = all && f.asBool();
    // With no segment disabled the key is removed, since segmentFlags() reads a missing list as
    // enabled throughout.
    if (all)
        remove("#segmentsEnabled");
    else
        set("#segmentsEnabled", flags);
}

bool KxTaskState::isSegmentEnabled(int s) const
{
    if (s < 0 || s >= nrSegments())
        return false;
    return segmentFlags().at(s).asBool();
}

void KxTaskState::setSegmentEnabled(int s, bool on)
{
    if (s < 0 || s >= nrSegments())
        return;
    // Works on the full-length list, so segment s has a place even when no flags were stored.
    AnyVector flags = segmentFlags();
    flags[s] = on ? 1 : 0;
    setSegmentFlags(flags);
}

int KxTaskState::activeSegment() const
{
    const Any& a = get("#activeSegment");
    // The index is not compared with nrSegments() here; check() does that for a state being read.
    return a.type() == Any::Int32 ? a.asInt() : 0;
}

AnyVector KxTaskState::inputFiles() const
{
    AnyVector out;
    // Files come in order of first use, segment by segment, and a file used again is not repeated.
    const int n = nrSegments();
    for (int k = 0; k < n; ++k) {
        AnyVector seg;
        getFilesForSegment(k, seg);
        for (const Any& f : seg)
            if (!out.contains(f))
                out.append(f);
    }
    return out;
}

int KxTaskState::getFilesForSegment(int segment, AnyVector& files) const
{
    // The list is emptied before the range test, so it holds no old names after -1.
    files.clear();
    if (segment < 0 || segment >= nrSegments())
        return -1;
    for (const Any& s : vectorOf(get("streams"))) {
        const Any& f = dictOf(vectorOf(dictOf(s).get("sources")).at(segment)).get("file");
        if (f.isText() && !files.contains(f))
            files.append(f);
    }
    return 0;
}

const AnyDict& KxTaskState::fileRecord(const Any& filename) const
{
    for (const Any& f : vectorOf(get("files")))
        if (sameText(dictOf(f).get("filename"), filename))
            return f.asDict();
    return AnyDict::null();
}

AnyVector KxTaskState::sourceFileRecords(int segment) const
{
    AnyVector names;
    // -1 asks for the files of all segments; a segment out of range gives an empty list.
    if (segment == -1)
        names = inputFiles();
    else if (getFilesForSegment(segment, names) != 0)
        return AnyVector();
    AnyVector records;
    for (const Any& n : names)
        records.append(recordOrName(*this, n));
    return records;
}

void KxTaskState::pruneFiles()
{
    const AnyVector used = inputFiles();
    AnyVector& fl = filesMut();
    // Indexes are collected first and removed in one call, because removing inside the loop would
    // shift the records still to be visited.
    std::vector<int> drop;
    for (int i = 0; i < fl.size(); ++i) {
        const Any& n = dictOf(fl[i]).get("filename");
        bool u = false;
        for (const Any& x : used)
            u = u || sameText(x, n);
        // A record without a text name matches no used file and is dropped as well.
        if (!u)
            drop.push_back(i);
    }
    fl.removeMany(drop);
}

bool KxTaskState::isEnabled() const
{
    const Any& e = get("#enabled");
    // A missing key means enabled, which is why setEnabled(true) removes it instead of storing 1.
    return !e.isValid() || e.asBool();
}

void KxTaskState::setEnabled(bool on)
{
    if (on)
        remove("#enabled");
    else
        set("#enabled", 0);
}

void KxTaskState::takeOutput(const KxTaskState& fresh)
{
    set("encoder", fresh.get("encoder"));
    // Has to follow the copy of "encoder", because it also writes the name into that dictionary
    // and the copy would overwrite it.
    setOutputFilename(fresh.outputFilename());
    // A key the fresh state lacks is removed, so no description of the former output remains.
    for (const char* k : {"presetName", "muxerName", "videoInfo", "audioInfo"}) {
        if (fresh.isSet(k))
            set(k, fresh.get(k));
        else
            remove(k);
    }
    set("postProcess", fresh.get("postProcess"));
}

// Output stream i of the fresh state keeps the sources of the old stream of the same type
// and number; streams the fresh output no longer has are dropped with their sources.
int KxTaskState::updateOutput(const KxTaskState& fresh)
{
    // -1 replaces no segment: sources are just carried over.
    return update(fresh, -1);
}

// Takes the output of `fresh` and, for v of 0 or more, also its first segment as segment v here.
// Returns -1, with the task unchanged, when `fresh` has no encoder state or v is past the last
// segment.
int KxTaskState::update(const KxTaskState& fresh, int v)
{
    if (fresh.encoder().empty())
        return -1;
    // At least 1, so segment 0 can be filled in a task that has no sources yet.
    const int n = std::max(nrSegments(), 1);
    if (v >= n)
        return -1;
    const KxTaskState old = *this;
    AnyVector streams;
    KxAVS3plet<int> seen;
    const AnyVector& fs = vectorOf(fresh.get("streams"));
    for (int i = 0; i < fs.size(); ++i) {
        const int t = fresh.streamType(i);
        // Numbers the fresh streams within their type: types 1, 2, 2 get 0, 0, 1, so the third
        // looks for the old second stream of type 2. Other types get -1, which k does not reach,
        // and so inherit no sources.
        const int number = (t == KX_STREAM_VIDEO || t == KX_STREAM_AUDIO || t == KX_STREAM_SUBPIC) ? seen.at(t)++ : -1;
        AnyVector sources;
        // The old record of the same type and number.
        int k = 0;
        for (int j = 0; j < vectorOf(old.get("streams")).size(); ++j)
            if (old.streamType(j) == t && k++ == number) {
                sources = vectorOf(old.stream_in(j).get("sources"));
                break;
            }
        if (v >= 0) {
            // Padding to the full segment count makes sources[v] exist and gives a newly added
            // stream a record for each segment.
            while (sources.size() < n)
                sources.append(AnyDict());
            const Any& fsrc = vectorOf(fresh.stream_in(i).get("sources")).at(0);
            sources[v] = fsrc.type() == Any::Dict ? fsrc : Any(AnyDict());
        }
        AnyDict rec{{"type", t}};
        // The new record holds the type and, where there are any, the sources; other keys of the
        // old and fresh records are not carried over.
        if (!sources.empty())
            rec.set("sources", sources);
        streams.append(rec);
    }
    takeOutput(fresh);
    set("streams", streams);
    // Without a replaced segment no new source comes in, so the fresh file records are not needed.
    if (v >= 0)
        for (const Any& f : vectorOf(fresh.get("files"))) {
            const Any& name = dictOf(f).get("filename");
            if (name.isText() && fileRecord(name).empty())
                filesMut().append(f);
        }
    // Comes last: it judges by the new streams, and drops records that just dropped streams or the
    // replaced segment used.
    pruneFiles();
    return 0;
}
