// The kinds and ranges of a task state's values, checked once where a file is read, so that
// no accessor meets a value it cannot read later (on a batch or transcode thread).

#include <algorithm>

#include "kxplugcore/task.h"

namespace {

// Names nested keys with their place: "task 2: streams[0]: "type" ...".
class Within {
public:
    // The context is saved here and put back by the destructor, so early returns restore it too.
    // at() builds on the saved text, so moving from streams[0] to streams[1] replaces the place
    // instead of nesting it.
    explicit Within(KxReadCheck& c) : m_c(c), m_base(c.context()) {}
    ~Within() { m_c.setContext(m_base); }
    void at(const std::string& where) { m_c.setContext(m_base.empty() ? where : m_base + ": " + where); }

private:
    KxReadCheck& m_c;
    std::string m_base;
};

bool checkSource(const Any& src, KxReadCheck& c, const std::string& where)
{
    if (!c.valueKind(src, where, Any::Dict))
        return false;
    const AnyDict& d = src.asDict();
    if (!c.kind(d, "file", Any::String, false) || !c.kind(d, "stream", Any::Pair, false) ||
        !c.kind(d, "process", Any::Dict, false) || !c.kind(d, "info", Any::Dict, false))
        return false;
    // A source may lack "process"; its inner keys are checked when it is there.
    if (const Any* p = d.find("process"); p && p->type() == Any::Dict) {
        const AnyDict& pp = p->asDict();
        if (!c.kind(pp, "filters", Any::Dict, false) || !c.kind(pp, "inOutPoints", Any::Vector, false) ||
            !c.kind(pp, "chapterPoints", Any::Vector, false) ||
            !c.kind(pp, "audioChannelMap", Any::Vector, false))
            return false;
    }
    return true;
}

bool checkStreams(const AnyVector& streams, KxReadCheck& c, int& segments)
{
    Within within(c);
    // -1 stands for "no stream seen yet": the first stream sets the count and the later ones must
    // match it. With no streams the caller gets -1 back.
    segments = -1;
    for (int i = 0; i < streams.size(); ++i) {
        const std::string where = "streams[" + std::to_string(i) + "]";
        if (!c.valueKind(streams[i], where, Any::Dict))
            return false;
        // Set after the record's own kind is checked, since valueKind is given the place directly;
        // from here on, messages about inner keys carry it.
        within.at(where);
        const AnyDict& s = streams[i].asDict();
        int type = 0;
        if (!c.integer(s, "type", 1, 4, true, &type))
            return false;
        // Stream types are single bits (1, 2, 4), so the range test above lets 3 through and it
        // has to be refused separately.
        if (type == 3)
            return c.fail("type", "is 3, not a stream type (1, 2 or 4)");
        if (!c.kind(s, "sources", Any::Vector, false) || !c.kind(s, "encoder", Any::Dict, false) ||
            !c.kind(s, "stream", Any::Dict, false))
            return false;
        const AnyVector& src = vectorOf(s.get("sources"));
        // Segment k is sources[k] in each stream, so lists of unequal length would leave a segment
        // incomplete: 2, 2, 1 fails at the third stream.
        if (segments >= 0 && src.size() != segments)
            return c.fail("sources", "has " + std::to_string(src.size()) +
                                         " segments, the streams before it " + std::to_string(segments));
        segments = src.size();
        for (int k = 0; k < src.size(); ++k)
            if (!checkSource(src[k], c, "sources[" + std::to_string(k) + "]"))
                return false;
    }
    return true;
}

bool checkFiles(const AnyVector& files, KxReadCheck& c)
{
    Within within(c);
    for (int k = 0; k < files.size(); ++k) {
        const std::string where = "files[" + std::to_string(k) + "]";
        if (!c.valueKind(files[k], where, Any::Dict))
            return false;
        within.at(where);
        if (!c.kind(files[k].asDict(), "filename", Any::String, true) ||
            !c.kind(files[k].asDict(), "decoder", Any::Dict, false))
            return false;
    }
    return true;
}

} // namespace

bool KxTaskState::check(KxReadCheck& c) const
{
    const Any& cls = get("__class__");
    // The class is tested first, so a dictionary of another sort is refused for that and not for
    // some key it lacks.
    if (!cls.isText() || cls.asString() != "TranscodeTask")
        return c.fail("__class__", "is " + (cls.isValid() ? KxReadCheck::describe(cls) : std::string("missing")) +
                                       ", not \"TranscodeTask\"");
    // The kinds of the outer keys are settled before the nested checks below read into them.
    if (!c.kind(*this, "encoder", Any::Dict, true) || !c.kind(*this, "filename", Any::String, false) ||
        !c.integer(*this, "#enabled", 0, 1, false) || !c.kind(*this, "postProcess", Any::String, false) ||
        !c.kind(*this, "streams", Any::Vector, false) || !c.kind(*this, "files", Any::Vector, false) ||
        !c.kind(*this, "#segmentsEnabled", Any::Vector, false))
        return false;
    int segments = -1;
    if (!checkStreams(vectorOf(get("streams")), c, segments) || !checkFiles(vectorOf(get("files")), c))
        return false;
    // The number of flags is not compared with the segments, because segmentFlags() pads or cuts
    // the list; the values must be integers 0 or 1.
    const AnyVector& flags = vectorOf(get("#segmentsEnabled"));
    for (int k = 0; k < flags.size(); ++k)
        if (flags[k].type() != Any::Int32 || (flags[k].asInt() != 0 && flags[k].asInt() != 1))
            return c.fail("#segmentsEnabled[" + std::to_string(k) + "]",
                          "is " + KxReadCheck::describe(flags[k]) + ", not 0 or 1");
    // With 3 segments the index may be 0 to 2; with none, `segments` is 0 or -1 and just 0 passes.
    return c.integer(*this, "#activeSegment", 0, std::max(0, segments - 1), false);
}
