/*
 * Keeps a table of streams for a decoder and answers questions about them by name. Each stream has
 * two layers: the decoder's own values and the user's overrides, and lookups try the override
 * first. open() empties the table, lets the subclass fill it in openFile(), then applies overrides
 * that restore() had put aside. store() writes overrides under names such as "audio1", which the
 * path parser here reads back. clone() chains these steps: store, restore into a new pipe, open.
 */
#include "streampipe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/registry.h"

namespace kxff {

// store() builds its override keys from these words, and parseStreamPath() must recognise them
// when they come back. A type outside the three gives an empty text, not null.
const char* streamKey(int type)
{
    switch (type) {
    case KX_STREAM_VIDEO: return "video";
    case KX_STREAM_AUDIO: return "audio";
    case KX_STREAM_SUBPIC: return "subtitle";
    default: return "";
    }
}

namespace {

// "video0/width" -> (1, 0, "width"); "audio1" -> (2, 1, "").
bool parseStreamPath(const char* name, int& type, int& number, std::string& key)
{
    // The numbers are the stream types that stream() compares with. Both "subtitle" and "subpic"
    // lead to type 4, so either spelling finds the same stream.
    static const struct {
        const char* prefix;
        int type;
    } prefixes[] = {{"video", 1}, {"audio", 2}, {"subtitle", 4}, {"subpic", 4}};
    for (const auto& p : prefixes) {
        size_t n = std::strlen(p.prefix);
        if (std::strncmp(name, p.prefix, n) != 0)
            continue;
        const char* s = name + n;
        // A digit must follow the prefix directly. This keeps names such as "videoCodec" from
        // being taken for a stream, and keeps out the blanks and signs that strtol would accept.
        if (*s < '0' || *s > '9')
            return false;
        char* end = nullptr;
        long v = std::strtol(s, &end, 10);
        // The number must end the name or be followed by a slash: "video0x" is refused, while
        // "video0/" passes with an empty key, just like "video0".
        if (*end != '\0' && *end != '/')
            return false;
        type = p.type;
        number = static_cast<int>(v);
        key = *end == '/' ? std::string(end + 1) : std::string();
        return true;
    }
    return false;
}

} // namespace

StreamPipe::StreamPipe()
{
    declareParam("filename", Any::Invalid, Any(""));
}

StreamPipe::~StreamPipe() = default;

std::string StreamPipe::filename() const
{
    const Any& f = value("filename");
    return f.isText() ? f.asString() : std::string();
}

// Entries are held by unique_ptr, so a returned pointer stays good while more streams are added.
// It dies with clearStreams(), which open() calls.
StreamEntry* StreamPipe::stream(int type, int number)
{
    for (auto& s : m_streams)
        if (s->type == type && s->number == number)
            return s.get();
    return nullptr;
}

const StreamEntry* StreamPipe::stream(int type, int number) const
{
    for (auto& s : m_streams)
        if (s->type == type && s->number == number)
            return s.get();
    return nullptr;
}

StreamEntry& StreamPipe::addStream(int type, int index)
{
    auto s = std::make_unique<StreamEntry>();
    s->type = type;
    // Counted before the entry joins the table, so numbers start at 0 within each type: with two
    // audio streams present, the next one gets number 2.
    s->number = nrStreams(type);
    s->index = index;
    m_streams.push_back(std::move(s));
    return *m_streams.back();
}

// The type is tested as a bit mask: 3 counts video (1) and audio (2) together, and 0 counts the
// whole table.
int StreamPipe::nrStreams(int type) const
{
    int n = 0;
    for (auto& s : m_streams)
        if (type == 0 || type == KX_STREAM_ALL || (s->type & type))
            ++n;
    return n;
}

// Brings a user's value to the type the readers of that key expect. An invalid value passes
// through unchanged, as do keys not listed here. A wrong type, or a conversion that throws, sets
// ok to false and returns an invalid value.
Any StreamPipe::coerceStreamValue(const std::string& key, const Any& v, bool& ok)
{
    ok = true;
    if (!v.isValid())
        return v;
    try {
        if (key == "framerate") {
            if (v.type() == Any::Framerate)
                return v;
            if (v.isNumber() && v.asDouble() > 0)
                return Any(KxFramerate(v.asDouble()));
            ok = false;
            return Any();
        }
        if (key == "duration") {
            // Times are reduced to seconds as a double, so that the sign check in setStreamParam()
            // and the longest-duration search in onGetParam() see plain numbers.
            if (v.type() == Any::Time)
                return Any(v.asMediaTime().seconds());
            if (v.isNumber())
                return Any(v.asDouble());
            ok = false;
            return Any();
        }
        if (key == "frameAspect" || key == "pixelAspect") {
            if (v.isNumber())
                return Any(v.asDouble());
            // A ratio becomes its quotient: 16:9 is kept as about 1.778.
            if (v.type() == Any::Ratio)
                return Any(v.asRatio().toDouble());
            ok = false;
            return Any();
        }
        if (key == "FOURCC" || key == "encoding" || key == "subpicOverlay" || key == "width" ||
            key == "height" || key == "frames" || key == "channels" || key == "samplerate" ||
            key == "pal") {
            if (v.isNumber())
                return Any(static_cast<int>(v.asInt64()));
            ok = false;
            return Any();
        }
        // Sample counts stay 64 bits wide. At 48 kHz a 32-bit int would overflow after about 12.4
        // hours.
        if (key == "samples") {
            if (v.isNumber())
                return Any(static_cast<long long>(v.asInt64()));
            ok = false;
            return Any();
        }
    } catch (...) {
        ok = false;
        return Any();
    }
    return v;
}

// The value is cleared first, so an unknown stream or key leaves it invalid instead of holding
// what the caller had in it.
void StreamPipe::getStreamParam(int type, int number, const char* name, Any& value)
{
    value.clear();
    const StreamEntry* s = stream(type, number);
    if (!s || !name)
        return;
    if (const Any* o = s->overrides.find(name)) {
        value = *o;
        return;
    }
    if (const Any* v = s->info.find(name))
        value = *v;
}

int StreamPipe::setStreamParam(int type, int number, const char* name, const Any& value)
{
    StreamEntry* s = stream(type, number);
    if (!s || !name)
        return _setErr(-1, "setStreamParam - no stream %d/%d", type, number);
    const std::string key(name);
    // An invalid value means "forget the override": the decoder's own value shows through again.
    // The subclass is told here too, because values it derived from the override must follow.
    if (!value.isValid()) {
        s->overrides.remove(key);
        overrideChanged(*s, key);
        return 0;
    }
    bool ok = true;
    Any v = coerceStreamValue(key, value, ok);
    if (!ok)
        return _setErr(-1, "setStreamParam - invalid value for '%s'", name);
    // Coercion checks only that plain numbers are positive; a value that is already a frame rate
    // passes as it is, so its validity is tested here.
    if (key == "framerate" && !v.asFramerate().isValid())
        return _setErr(-1, "setStreamParam - invalid frame rate");
    if (key == "duration" && v.asDouble() < 0)
        return _setErr(-1, "setStreamParam - negative duration");
    // Stored before the hook runs, since overrideChanged() may look the new value up in the entry.
    s->overrides.set(key, v);
    overrideChanged(*s, key);
    return 0;
}

int StreamPipe::getStreamInfo(int type, int number, AnyDict& info)
{
    info.clear();
    const StreamEntry* s = stream(type, number);
    if (!s)
        return -1;
    // Starts from a copy of the decoder's values and lays the overrides on top, which gives the
    // same precedence as getStreamParam().
    info = s->info;
    for (const auto& [k, v] : s->overrides)
        info.set(k, v);
    return 0;
}

AnyVector StreamPipe::settableKeys(const StreamEntry& s) const
{
    switch (s.type) {
    case KX_STREAM_VIDEO: return AnyVector{Any("framerate"), Any("frameAspect"), Any("duration"), Any("FOURCC")};
    case KX_STREAM_AUDIO: return AnyVector{Any("duration")};
    case KX_STREAM_SUBPIC: {
        AnyVector v;
        // Only text subtitles offer a frame rate and an encoding; with any other or missing
        // subtitle type the list stays empty.
        const Any& t = s.info.get("type");
        if (t.isNumber() && t.asInt() == KX_SUBTITLE_TEXT) {
            v.append(Any("framerate"));
            v.append(Any("encoding"));
        }
        return v;
    }
    default: return AnyVector();
    }
}

AnyVector StreamPipe::settableStreamParams(int type, int number)
{
    const StreamEntry* s = stream(type, number);
    return s ? settableKeys(*s) : AnyVector();
}

bool StreamPipe::isStreamEnabled(int type, int number) const
{
    const StreamEntry* s = stream(type, number);
    return s && s->enabled;
}

// Returns the table's own frame, not a copy, and null until setCurrent() has delivered a first
// picture.
KxFrame* StreamPipe::currentFrame(int number)
{
    // The caller holds the frame lock while it looks at the frame.
    StreamEntry* s = stream(KX_STREAM_VIDEO, number);
    return s && s->hasCurrent ? &s->current : nullptr;
}

void StreamPipe::setCurrent(StreamEntry& s, const KxFrame& f)
{
    // Take the new reference outside the lock; the swap itself is cheap.
    KxFrame copy(f);
    // The guard is declared after the copy and so is destroyed before it: the old picture, swapped
    // into the copy, is released once the lock is free.
    std::lock_guard<std::mutex> g(m_frameLock);
    std::swap(s.current, copy);
    s.hasCurrent = true;
}

// Asks through getStreamParam(), so an override of "frames" counts. A missing or non-numeric value
// gives 0.
int64_t StreamPipe::nrFrames(int number)
{
    Any v;
    getStreamParam(KX_STREAM_VIDEO, number, "frames", v);
    return v.isNumber() ? v.asInt64() : 0;
}

std::string StreamPipe::channelName(int number, int channel) const
{
    const StreamEntry* s = stream(KX_STREAM_AUDIO, number);
    if (!s)
        return {};
    const Any& ch = s->info.get("channels");
    int n = ch.isNumber() ? ch.asInt() : 0;
    // This range check also protects the table lookups below, which index by channel without
    // further tests.
    if (channel < 0 || channel >= n)
        return {};
    if (n == 1)
        return "mono";
    static const char* const stereo[] = {"left", "right"};
    static const char* const surround[] = {"left", "right", "center", "LFE", "left surround",
                                           "right surround", "side left", "side right"};
    if (n == 2)
        return stereo[channel];
    // Streams with three or more channels share one table: channel 3 is "LFE". Beyond its eight
    // names the number is shown counting from 1, so channel 8 becomes "channel 9".
    if (channel < 8)
        return surround[channel];
    return KxUtil::format("channel %d", channel + 1);
}

// True means the name is known here, even when the value comes back cleared; false means this
// class has no such parameter.
bool StreamPipe::onGetParam(const char* name, Any& value)
{
    if (std::strcmp(name, "typeName") == 0) {
        if (state() != Open)
            value.clear();
        else
            value = Any(typeName());
        return true;
    }
    if (std::strcmp(name, "fileInfo") == 0) {
        value = Any(fileInfo());
        return true;
    }
    if (std::strcmp(name, "tsStructure") == 0) {
        value = tsStructure();
        return true;
    }
    if (std::strcmp(name, "filesize") == 0) {
        value = Any(static_cast<long long>(KxFile::fileSize(filename())));
        return true;
    }
    if (std::strcmp(name, "instantSeek") == 0) {
        value = Any(instantSeek() ? 1 : 0);
        return true;
    }
    // The longest video or audio stream decides, with overrides counted. Subtitles are left out,
    // and without streams the result is 0.
    if (std::strcmp(name, "duration") == 0) {
        double d = 0;
        for (auto& s : m_streams) {
            Any v;
            getStreamParam(s->type, s->number, "duration", v);
            if (v.isNumber() && s->type != KX_STREAM_SUBPIC)
                d = std::max(d, v.asDouble());
        }
        value = Any(d);
        return true;
    }
    if (std::strcmp(name, "channelName") == 0) {
        // The key comes in the value: (stream number << 8) | channel.
        if (!value.isNumber()) {
            value.clear();
            return true;
        }
        // For example 259 (0x103) asks for stream 1, channel 3.
        int key = value.asInt();
        std::string n = channelName(key >> 8, key & 0xff);
        if (n.empty())
            value.clear();
        else
            value = Any(n);
        return true;
    }
    if (std::strcmp(name, "store") == 0) {
        AnyDict st;
        store(st);
        value = Any(st);
        return true;
    }
    int type = 0, number = 0;
    std::string key;
    if (parseStreamPath(name, type, number, key)) {
        // A bare "video0" returns the whole merged dictionary, "video0/width" a single value.
        if (key.empty()) {
            AnyDict d;
            if (getStreamInfo(type, number, d) == 0)
                value = Any(d);
            else
                value.clear();
        } else {
            getStreamParam(type, number, key.c_str(), value);
        }
        return true;
    }
    return false;
}

// The pointer is cast straight back, so whoever registers this callback must pass a StreamPipe
// pointer as the opaque value. A result of 1 asks the blocking call to stop.
int StreamPipe::interruptCallback(void* self)
{
    return static_cast<const StreamPipe*>(self)->interrupted() ? 1 : 0;
}

// The return value says whether the name was handled, and rc carries the outcome: a refused value
// still returns true. A stream path without a key cannot be set.
bool StreamPipe::onSetParam(const char* name, const Any& value, int& rc)
{
    int type = 0, number = 0;
    std::string key;
    if (parseStreamPath(name, type, number, key) && !key.empty()) {
        rc = setStreamParam(type, number, key.c_str(), value);
        return true;
    }
    if (std::strcmp(name, "interrupt") == 0) {
        m_interrupt = value.isNumber() && value.asInt() != 0;
        rc = 0;
        return true;
    }
    if (std::strcmp(name, "filename") == 0) {
        if (!value.isText()) {
            rc = _setErr(-1, "filename must be a text");
            return true;
        }
        if (state() == Open) {
            rc = _setErr(-1, "the file of an open pipe cannot change");
            return true;
        }
        // Wide texts are kept as UTF-8.
        this->value("filename") = Any(value.asString());
        rc = 0;
        return true;
    }
    return false;
}

int StreamPipe::open()
{
    if (state() == Open)
        return 0;
    if (filename().empty())
        return _setErr(-1, "no file name");
    // Drops entries left by an earlier attempt, because addStream() only appends and would number
    // on from them.
    clearStreams();
    int rc = openFile();
    if (rc != 0) {
        // A text set by the backend is more exact, so the general one is used only when there is
        // none.
        if (!*errorDesc())
            _setErr(rc, "cannot open \"%s\"", filename().c_str());
        return rc;
    }
    // Needs the streams made by openFile(), and runs before the base class completes the opening.
    applyPendingOverrides();
    return KxCodec::open();
}

// Each key names a stream and holds a dictionary: "audio1" with a duration of 12.5 becomes
// setStreamParam(2, 1, "duration", 12.5). Malformed entries are skipped, and one refused value
// does not stop the rest. The list is emptied afterwards, so it takes effect once.
void StreamPipe::applyPendingOverrides()
{
    for (const auto& [key, v] : m_pendingOverrides) {
        if (v.type() != Any::Dict)
            continue;
        int type = 0, number = 0;
        std::string rest;
        if (!parseStreamPath(key.c_str(), type, number, rest) || !rest.empty())
            continue;
        for (const auto& [k, ov] : v.asDict())
            setStreamParam(type, number, k.c_str(), ov);
    }
    m_pendingOverrides.clear();
}

int StreamPipe::store(AnyDict& state)
{
    int rc = KxCodec::store(state);
    if (rc != 0)
        return rc;
    AnyDict ov;
    // Live overrides go in first, so for the same stream they win over pending ones.
    for (auto& s : m_streams)
        if (!s->overrides.empty())
            ov.set(KxUtil::format("%s%d", streamKey(s->type), s->number), Any(s->overrides));
    // Overrides given to an unopened pipe are kept as they came.
    for (const auto& [k, v] : m_pendingOverrides)
        if (!ov.isSet(k))
            ov.set(k, v);
    state.set("overrides", Any(ov));
    return 0;
}

// Takes the overrides out before the base class sees the state, because they can be applied only
// to existing streams. An open pipe gets them at once; otherwise they wait for open(). If the base
// class fails, the pending list stays as it was.
int StreamPipe::restore(const AnyDict& state)
{
    AnyDict rest = state;
    AnyDict ov;
    if (const Any* o = state.find("overrides")) {
        if (o->type() == Any::Dict)
            ov = o->asDict();
        rest.remove("overrides");
    }
    // The file is given by whoever reopens the pipe.
    if (this->state() == Open)
        rest.remove("filename");
    int rc = KxCodec::restore(rest);
    if (rc != 0)
        return rc;
    m_pendingOverrides = ov;
    if (this->state() == Open)
        applyPendingOverrides();
    return 0;
}

// The caller owns the returned pipe. The copy opens the file for itself instead of sharing this
// pipe's stream table, and any failure gives null.
KxDecodePipe* StreamPipe::clone()
{
    StreamPipe* p = nullptr;
    if (module()) {
        KxCodec* c = module()->newCodec();
        p = dynamic_cast<StreamPipe*>(c);
        if (!p)
            delete c;
    } else {
        p = makeEmpty();
        if (p)
            p->init();
    }
    if (!p)
        return nullptr;
    AnyDict st;
    store(st);
    // The state must be restored before opening, since it supplies the file name and the overrides
    // that open() uses. On failure the error text is copied before its owner is deleted.
    if (p->restore(st) != 0 || p->open() != 0) {
        _setErr(-1, "clone failed: %s", p->errorDesc());
        delete p;
        return nullptr;
    }
    return p;
}

} // namespace kxff
