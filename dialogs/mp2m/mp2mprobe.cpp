// The stream probe: the multiplex type a stream file shows, as a settings block.

#include <cstring>
#include <initializer_list>
#include <vector>

#include "kxdlg/importbinding.h"
#include "mp2mplugin.h"
#include "muxdefaults.h"

namespace {

// Fields of the media-import library's stream information record.
constexpr size_t kKindAt = 32;
constexpr size_t kVideoFlagAt = 36;
constexpr size_t kVideoTypeAt = 3304;

// Stream kinds the import library reports.
enum StreamKind {
    KIND_VIDEO_ES = 0,
    KIND_MPEG1_SYSTEM = 1,
    KIND_MPEG2_PROGRAM = 2,
    KIND_TS_188 = 3,
    KIND_AUDIO_ES = 4,
    KIND_OTHER = 5,
    KIND_TS_192 = 6,
};

int32_t readInt(const std::vector<unsigned char>& record, size_t at)
{
    int32_t v;
    std::memcpy(&v, record.data() + at, sizeof v);
    return v;
}

// The sub-type when the stream has video and it is one of `allowed`, else `family`.
int typeOf(int family, bool video, int subType, std::initializer_list<int> allowed)
{
    if (video)
        for (int t : allowed)
            if (t == subType)
                return t;
    return family;
}

} // namespace

int muxSettingsFromStream(mp2muxer_set_struct* settings, const char* path)
{
    if (!settings || !path)
        return 1;
    std::vector<unsigned char> record(kStreamInfoRecordSize, 0);
    if (!kxReadStreamInfo(path, record.data()))
        return 1;

    const int kind = readInt(record, kKindAt);
    const bool video = readInt(record, kVideoFlagAt) != 0;
    const int subType = readInt(record, kVideoTypeAt);
    switch (kind) {
    case KIND_MPEG1_SYSTEM:
        muxTypeDefaults(settings, typeOf(MPEG_MPEG1, video, subType, {MPEG_VCD, MPEG_MPEG1_DVD, MPEG_MPEG1_DVD_VR}));
        return 0;
    case KIND_MPEG2_PROGRAM:
        muxTypeDefaults(settings, typeOf(MPEG_MPEG2, video, subType, {MPEG_SVCD, MPEG_DVD, MPEG_DVD_VR}));
        return 0;
    case KIND_TS_188:
        muxTypeDefaults(settings, typeOf(MPEG_TS, video, subType,
                                         {MPEG_MICROMV, MPEG_HDV_HD1, MPEG_HDV_HD2, MPEG_BLURAY,
                                          MPEG_BLURAY_HDMV, MPEG_AVCHD}));
        return 0;
    case KIND_VIDEO_ES:
    case KIND_AUDIO_ES:
        settings->mplex_type = MPEG_NONE;
        return 0;
    case KIND_OTHER:
        muxTypeDefaults(settings, MPEG_NONE);
        return 0;
    case KIND_TS_192:
        muxTypeDefaults(settings, MPEG_TS);
        return 0;
    default:
        return 1;
    }
}
