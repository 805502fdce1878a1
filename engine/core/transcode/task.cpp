// Transcode tasks, their links and the processing of each link.

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/transcoder.h"

// ------------------------------------------------------------------ ProcessParams

void ProcessParams::setFilters(const AnyDict& filters)
{
    set("filters", Any(filters));
}

void ProcessParams::setInOutPoints(const InOutPoints& points)
{
    set("inOutPoints", Any(points.toVector()));
}

void ProcessParams::setChapterPoints(const AnyVector& points)
{
    set("chapterPoints", Any(points));
}

void ProcessParams::setAudioChannelMap(const AnyVector& map)
{
    set("audioChannelMap", Any(map));
}

FiltersState ProcessParams::filters() const
{
    const Any& v = get("filters");
    return v.type() == Any::Dict ? FiltersState(v.asDict()) : FiltersState();
}

InOutPoints ProcessParams::inOutPoints() const
{
    const Any& v = get("inOutPoints");
    return v.type() == Any::Vector ? InOutPoints::fromVector(v.asVector()) : InOutPoints();
}

AnyVector ProcessParams::chapterPoints() const
{
    const Any& v = get("chapterPoints");
    return v.type() == Any::Vector ? v.asVector() : AnyVector();
}

AnyVector ProcessParams::audioChannelMap() const
{
    const Any& v = get("audioChannelMap");
    return v.type() == Any::Vector ? v.asVector() : AnyVector();
}

// ------------------------------------------------------------------ KxTask

KxTask::KxTask() = default;

KxTask::~KxTask()
{
    clearLinks();
}

int KxTask::addLink(KxDecodePipe* pipe, int type, int number, int outIndex,
                    const ProcessParams& params)
{
    m_error.clear();
    if (!pipe) {
        m_error = "link - no decode pipe";
        return -1;
    }
    if (type != 1 && type != 2 && type != 4) {
        m_error = "link - invalid stream type " + std::to_string(type);
        return -1;
    }
    if (number < 0 || number >= pipe->nrStreams(type)) {
        m_error = "link - the decode pipe has no stream " + std::to_string(number) + " of type " +
                  std::to_string(type);
        return -1;
    }
    for (const KxLink& l : m_links)
        if (l.type == type && l.outIndex == outIndex) {
            m_error = "link - output stream " + std::to_string(outIndex) + " of type " +
                      std::to_string(type) + " is already linked";
            return -1;
        }
    KxLink link;
    link.pipe = pipe;
    link.type = type;
    link.number = number;
    link.outIndex = outIndex;
    link.params = params;
    // A stream read by two links needs a pipe of its own for the second one.
    bool shared = false;
    for (const KxLink& l : m_links)
        if (l.pipe == pipe && l.type == type && l.number == number)
            shared = true;
    if (shared) {
        KxDecodePipe* copy = pipe->clone();
        if (!copy) {
            m_error = std::string("link - cannot duplicate the decode pipe: ") + pipe->errorDesc();
            return -1;
        }
        link.own.reset(copy);
        link.pipe = copy;
    }
    m_links.push_back(std::move(link));
    return 0;
}

void KxTask::clearLinks()
{
    m_links.clear();
}

void KxTask::clearProcessParams(int)
{
    for (KxLink& l : m_links)
        l.params.clear();
}
