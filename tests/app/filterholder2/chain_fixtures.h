#pragma once
// Filter chain holders bound to streams of clips generated at test time: the clips, the
// input files opened into the application's project, the rows of a holder's list, and
// spies on the hub's three filter announcements.

#include <QSignalSpy>

#include <string>
#include <vector>

#include "filterholder2/filterholder2.h"
#include "halvexapp/eventmapper.h"
#include "kx_media_fixtures.h"
#include "kx_project_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "project/project.h"

namespace chaintest {

// Video (testsrc2) with a sine sound track, H.264/AAC in MP4, `size`, `rate` fps,
// `seconds` long.
inline std::string clip(const std::string& name, const std::string& size, const std::string& rate, int seconds)
{
    const std::string d = std::to_string(seconds);
    return kxfix::make(name, {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + d,
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v",
                              "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                              "-ac", "2", "-shortest"});
}

// 4 s at 25 fps, 320x240.
inline std::string clip25()
{
    return clip("chain25.mp4", "320x240", "25", 4);
}

// 4 s at 30000/1001 fps, 176x144.
inline std::string clipNtsc()
{
    return clip("chain2997.mp4", "176x144", "30000/1001", 4);
}

// Opens a clip into the application's project (which owns the file); null when it fails.
inline InputFile* openClip(const std::string& path)
{
    return kxfix::openIntoProject(path);
}

// The filterName() of every listed panel, top to bottom.
inline std::vector<std::string> rows(const FilterHolder& holder)
{
    std::vector<std::string> out;
    for (FilterWidget* panel : holder.listedFilters())
        out.emplace_back(panel->filterName());
    return out;
}

// The engine "_position" of a panel's filter (-1 without one).
inline int position(FilterWidget* panel)
{
    KxCodec* c = panel ? panel->codec() : nullptr;
    return c ? c->getParam("_position").asInt() : -1;
}

// Binds quietly, as the output page does.
inline void bindQuietly(FilterHolder& holder, InputStream* stream)
{
    const bool was = holder.setQuiet(true);
    holder.setInputStream(stream);
    holder.setQuiet(was);
}

// The hub's filter announcements while it lives.
struct HubSpies {
    QSignalSpy filters{eventMapper(), &EventMapper::streamFiltersChanged};
    QSignalSpy params{eventMapper(), &EventMapper::streamFilterParamsChanged};
    QSignalSpy inOut{eventMapper(), &EventMapper::inOutPointsChanged};
    int total() const { return filters.count() + params.count() + inOut.count(); }
};

} // namespace chaintest
