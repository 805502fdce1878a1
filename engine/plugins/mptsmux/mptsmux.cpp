// MptsMux: life cycle, parameters, settings mapping, programs, streams and PIDs.

#include "mptsmux.h"

#include <cmath>
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "kxplugcore/blockfields.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxutil/kxcontainers.h"

namespace mpts {

namespace {

bool inList(int v, std::initializer_list<int> l)
{
    for (int x : l)
        if (x == v)
            return true;
    return false;
}

// Where the PID searches begin. The first automatic program takes 1000 and automatic streams start
// at 1001, so one default program and its streams get neighbouring PIDs without meeting.
constexpr int kFirstProgramPid = 1000;
constexpr int kFirstStreamPid = 1001;

} // namespace

// Decides which types this multiplexer accepts: selectMuxType() turns every type outside this list
// into MPEG_TS, and restore() overwrites mplex_type just when the type is in it. A new
// transport-stream type has to be added here, or it will be replaced by MPEG_TS.
bool isTsMuxType(int t)
{
    return inList(t, {MPEG_TS, MPEG_DVB, MPEG_ATSC, MPEG_ATSC_HIGH, MPEG_HDV_HD1, MPEG_HDV_HD2, MPEG_CABLELABS,
                      MPEG_BLURAY, MPEG_BLURAY_HDMV, MPEG_AVCHD});
}

// Gives the type a profile implies before selectMuxType() has its say. KxUtil::isProfile2() picks
// which of the two sets of profile numbers is searched, and a profile unknown to its set gives
// MPEG_TS. For 0x2140002 the answer is MPEG_ATSC; MPEG_ATSC_HIGH comes from selectMuxType(), when
// MPEG_TS is asked for under that profile.
int profileToMuxType(int p)
{
    if (KxUtil::isProfile2(p)) {
        if (inList(p, {0x2030001, 0x2030003, 0x2030005})) return MPEG_BLURAY_HDMV;
        if (inList(p, {0x2030002, 0x2030004, 0x2030006})) return MPEG_BLURAY;
        if (p == 0x2120001) return MPEG_AVCHD;
        if (inList(p, {0x2140001, 0x2140002})) return MPEG_ATSC;
        if (inList(p, {0x2140003, 0x2140004})) return MPEG_DVB;
        if (p == 0x2150001) return MPEG_HDV_HD1;
        if (p == 0x2150002) return MPEG_HDV_HD2;
        return MPEG_TS;
    }
    switch (p) {
    case 0x100000d: return MPEG_DVB;
    case 0x100000f: return MPEG_HDV_HD1;
    case 0x1000010: return MPEG_BLURAY;
    case 0x1000021: return MPEG_AVCHD;
    case 0x1000022:
    case 0x1000029: return MPEG_BLURAY;
    default: return MPEG_TS;
    }
}

// Reconciles the type asked for with the profile in force. Most profiles listed here override the
// request outright; a few replace just certain requests. Under 0x1000022, for example, MPEG_DVB
// becomes MPEG_BLURAY while MPEG_ATSC stays as it is.
int selectMuxType(int t, int p)
{
    if (inList(p, {0x2030001, 0x2030003, 0x2030005}))
        t = MPEG_BLURAY_HDMV;
    else if (inList(p, {0x2030002, 0x2030004, 0x2030006}))
        t = MPEG_BLURAY;
    else if (p == 0x2120001)
        t = MPEG_AVCHD;
    else if (p == 0x2140001) {
        // Plain MPEG_TS alone is made more specific, so another transport-stream type that the
        // caller names under this profile is kept.
        if (t == MPEG_TS) t = MPEG_ATSC;
    } else if (p == 0x2140002) {
        if (t == MPEG_TS) t = MPEG_ATSC_HIGH;
    } else if (inList(p, {0x2140003, 0x2140004}))
        t = MPEG_DVB;
    else if (p == 0x2150001)
        t = MPEG_HDV_HD1;
    else if (p == 0x2150002)
        t = MPEG_HDV_HD2;
    else if (inList(p, {0x2160007, 0x2160008}))
        t = MPEG_TS;
    else if (p == 0x1000022) {
        if (t == MPEG_MICROMV)
            t = MPEG_BLURAY_HDMV;
        else if (t == MPEG_DVB)
            t = MPEG_BLURAY;
    } else if (p == 0x1000029)
        t = t == MPEG_MICROMV ? MPEG_BLURAY_HDMV : MPEG_BLURAY;
    // The last filter, after the profile rules: whatever they leave, the result is a
    // transport-stream type.
    return isTsMuxType(t) ? t : MPEG_TS;
}

// Scales a payload size up to the size after multiplexing, by the share of each pack that carries
// data. With sector_size 188, one packet per pack and MPEG_TS, 184 of 188 bytes are payload, so
// 184000 becomes 188 * 184000 / 184 = 188000; align_sequence_headers adds one more sector, giving
// 188188.
int correctEstimate(const mp2muxer_set_struct& s, int n)
{
    const int64_t sz = s.sector_size;
    const int64_t k = s.packets_per_pack;
    const int m = s.mplex_type;
    if (m == 32)
        return 0;
    // Must come before the divisions by k below; without a usable packet count the estimate is the
    // input itself.
    if (k <= 0)
        return n;
    int64_t e;
    if (m == MPEG_MPEG1 || m == MPEG_VCD)
        e = (sz - 18 * k - 12) / k;
    else if (m == MPEG_TS)
        e = sz - 4;
    else
        e = (sz - 22 * k - 14) / k;
    // A payload of nothing per packet cannot carry the data: keep the count.
    if (e <= 0)
        return n;
    // Worked out in floating point and rounded up, so a partly filled last pack still counts and
    // the result can pass the int range before it is clamped.
    const double est = std::ceil(static_cast<double>(sz) * n / (static_cast<double>(e) * k)) +
                       (s.align_sequence_headers ? static_cast<double>(sz) : 0.0);
    // An answer beyond an int (near 2 GB of payload) is held at its limits.
    return static_cast<int>(std::clamp(est, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

// The answer is a flag and not a number of programs: 1 where the type, or for MPEG_TS the profile,
// allows several programs, otherwise 0.
int programsSupportedFor(int type, int profile)
{
    if (inList(type, {MPEG_DVB, MPEG_ATSC, MPEG_ATSC_HIGH}))
        return 1;
    if (type == MPEG_TS)
        return inList(profile, {0x100000a, 0x100001e, 0x1000064}) ||
                       (profile >= 0x2160001 && profile <= 0x2160063)
                   ? 1
                   : 0;
    return 0;
}

// Describes mp2muxer_set_struct field by field for the settings mapper: name, type, byte offset.
// The offsets follow each other without gaps, so the 64-bit sectors_delay at 4 is followed by
// video_delay_ms at 12. They have to match the structure exactly, since the mapper reads and
// writes through them; the entry with a null name ends the table.
const ParamSpec* settingsTable()
{
    static const ParamSpec table[] = {
        {"mplex_type", KX_PS_INT32, 0, 0, 0},
        {"sectors_delay", KX_PS_INT64, 4, 0, 0},
        {"video_delay_ms", KX_PS_INT64, 12, 0, 0},
        {"audio_delay_ms", KX_PS_INT64, 20, 0, 0},
        {"sector_size", KX_PS_INT32, 28, 0, 0},
        {"packets_per_pack", KX_PS_INT32, 32, 0, 0},
        {"extra_padding_packs", KX_PS_INT32, 36, 0, 0},
        {"user_mux_rate_bps", KX_PS_INT32, 40, 0, 0},
        {"vcd_audio_pad", KX_PS_INT32, 44, 0, 0},
        {"align_sequence_headers", KX_PS_INT32, 48, 0, 0},
        {"put_private2", KX_PS_INT32, 52, 0, 0},
        {"frame_timestamps", KX_PS_INT32, 56, 0, 0},
        {"VBR_multiplex", KX_PS_INT32, 60, 0, 0},
        {"mux_SVCD_scan_offsets", KX_PS_INT32, 64, 0, 0},
        {"max_file_size", KX_PS_INT32, 68, 0, 0},
        {"feature_flags", KX_PS_INT32, 72, 0, 0},
        {"reset_clocks", KX_PS_INT32, 76, 0, 0},
        {"write_pec", KX_PS_INT32, 80, 0, 0},
        {"write_end_codes", KX_PS_INT32, 84, 0, 0},
        {"set_broken_link", KX_PS_INT32, 88, 0, 0},
        {"ts_write_PSI_only_once", KX_PS_U8, 92, 0, 0},
        {"ts_set_disc_indicator", KX_PS_U8, 93, 0, 0},
        {"deny_missing_streams", KX_PS_U8, 94, 0, 0},
        {nullptr, 0, 0, 0, 0},
    };
    return table;
}

// The same kind of description for mp2muxer_ext_struct: nine 32-bit fields, each 4 bytes after the
// one before, the last at offset 32. A field added to the structure needs a row here before
// store() and restore() can carry it.
const ParamSpec* extSettingsTable()
{
    static const ParamSpec table[] = {
        {"flags", KX_PS_INT32, 0, 0, 0},
        {"NIT_PID", KX_PS_INT32, 4, 0, 0},
        {"SDT_PID", KX_PS_INT32, 8, 0, 0},
        {"EIT_PID", KX_PS_INT32, 12, 0, 0},
        {"TDT_PID", KX_PS_INT32, 16, 0, 0},
        {"PSI_LIMIT", KX_PS_INT32, 20, 0, 0},
        {"PCR_LIMIT", KX_PS_INT32, 24, 0, 0},
        {"network_id", KX_PS_INT32, 28, 0, 0},
        {"transport_id", KX_PS_INT32, 32, 0, 0},
        {nullptr, 0, 0, 0, 0},
    };
    return table;
}

static const KxSettingsMapper& settingsMapper()
{
    // Built on first use and kept for the life of the process; the table it is given is static
    // too, so the mapper may go on referring to it.
    static const KxSettingsMapper m(settingsTable());
    return m;
}

static const KxSettingsMapper& extMapper()
{
    static const KxSettingsMapper m(extSettingsTable());
    return m;
}

} // namespace mpts

using namespace mpts;

namespace {

// Both strings must be non-null, as strcmp requires. setStreamParam() therefore tests its name
// before comparing it.
bool is(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Stricter than isNumber(): correctEstimate reads its input from the value it is handed and takes
// nothing but a 32-bit integer.
bool isInt32(const Any& v)
{
    return v.type() == Any::Int32;
}

} // namespace

// ------------------------------------------------------------------ life cycle

MptsMux::MptsMux() = default;

MptsMux::~MptsMux()
{
    // Has to happen in the destructor's body, while the settings, programs and streams still exist
    // for close() to work with.
    if (state() == Open)
        close();
    m_videoDelays.clear();
    m_audioDelays.clear();
    m_programs.clear();
}

// Maps a stream type to its member list. The reference is to the member itself, so callers add and
// erase through it, and a stream's index is its position in the list of its own type.
std::vector<KxBufStream*>& MptsMux::list(int type)
{
    KxAVS3plet<std::vector<KxBufStream*>*> lists(&m_video, &m_audio, &m_subpic);
    return *lists.at(type);
}

// Sets the defaults once: a second call finds another state and returns 0 without resetting
// anything. The members are written directly because setParam() refuses every name until the state
// is Initialised.
int MptsMux::init()
{
    if (state() != Created)
        return 0;
    m_useDefaultPIDs = 1;
    m_profile = 0x100000a;
    m_muxType = MPEG_TS;
    if (!mpegOutMP2MuxDefaults(&m_settings, MPEG_TS))
        MPTS_ASSERT_FAIL("mpegOutMP2MuxDefaults failed");
    // Cleared first, so fields the defaults call leaves alone are zero and not indeterminate.
    std::memset(&m_ext, 0, sizeof m_ext);
    mpegOutMP2MuxExtDefaults(&m_ext, MPEG_TS);
    // Without a description, addProgram() makes program 1 on PID 1000, so there is a program for
    // the first stream to join.
    addProgram(nullptr);
    _setState(Initialised);
    return 0;
}

// The casts matter: a base class can lie at another address within the object, and the caller gets
// a bare void pointer. It must be turned back into exactly the interface type asked for. An
// unknown id gives null.
void* MptsMux::getInterface(int id)
{
    if (id == KX_INTERFACE_MUXER)
        return static_cast<KxMuxer*>(this);
    if (id == KX_INTERFACE_PROGRAM_SETUP)
        return static_cast<KxIProgramSetup*>(this);
    return nullptr;
}

AnyVector MptsMux::videoCodecs() const
{
    return {"mpegvenc", "h264venc", "stdh264venc", "bch264venc"};
}

AnyVector MptsMux::audioCodecs() const
{
    return {"mpegaenc", "ddproaenc", "ddplusproaenc", "mpegpcmenc"};
}

// ------------------------------------------------------------------ parameters

// A block handed in with a number outside the range the settings dialog and the
// multiplexer library take is refused naming the field and its range, and the muxer keeps
// the block it had.
int MptsMux::checkBlock(const char* name, const void* block, size_t size)
{
    // An empty text means no fault; otherwise it is the explanation that goes into the error
    // message.
    const std::string fault = kxblocks::muxBlockFault(name, block, size);
    if (fault.empty())
        return 0;
    return _setErr(-2, "%s refused: %s", name, fault.c_str());
}

int MptsMux::checkBlock(const char* name, const Any& value)
{
    if (value.type() != Any::Block)
        return 0; // the size check says why
    return checkBlock(name, value.asGeneric(), static_cast<size_t>(value.size()));
}

// Works in the Initialised state alone; names not handled here go to KxMuxer. The order of calls
// matters: "profile" leads on to "type", and "type" loads fresh defaults into both settings
// blocks. Set these two first, then "settings", "settingsExt" and "muxRate", or the later defaults
// wipe out what was set.
int MptsMux::setParam(const char* name, const Any& value)
{
    if (state() != Initialised) {
        MPTS_ASSERT_FAIL("setParam - invalid state");
        return _setErr(-1, "setParam - invalid state");
    }
    const Any logOpt = kx_registry()->getDbgOption("log_setparam");
    if (logOpt.isNumber() && logOpt.asInt() != 0)
        KxUtil::debugOutSetParam(this, name, value);
    if (is(name, "settings")) {
        if (value.type() != Any::Block || value.size() != static_cast<int>(sizeof m_settings)) {
            MPTS_ASSERT_FAIL("settings block of a wrong size");
            // A block of another size is never copied beyond the settings block.
            if (value.type() == Any::Block && value.data())
                std::memcpy(&m_settings, value.data(), std::min<size_t>(value.size(), sizeof m_settings));
            return 0;
        }
        // Checked before the copy, so a refused block leaves m_settings as it was.
        if (checkBlock(name, value) < 0)
            return -2;
        std::memcpy(&m_settings, value.data(), sizeof m_settings);
        return 0;
    }
    if (is(name, "settingsExt")) {
        if (value.type() != Any::Block || value.size() != static_cast<int>(sizeof m_ext)) {
            MPTS_ASSERT_FAIL("settingsExt block of a wrong size");
            if (value.type() == Any::Block && value.data())
                std::memcpy(&m_ext, value.data(), std::min<size_t>(value.size(), sizeof m_ext));
            return 0;
        }
        if (checkBlock(name, value) < 0)
            return -2;
        std::memcpy(&m_ext, value.data(), sizeof m_ext);
        return 0;
    }
    if (is(name, "profile")) {
        // A value that is no number counts as profile 0, which leads to MPEG_TS. The profile is
        // stored before "type" is set because selectMuxType() reads it there.
        m_profile = value.isNumber() ? value.asInt() : 0;
        return setParam("type", Any(profileToMuxType(m_profile)));
    }
    if (is(name, "type")) {
        const int t = value.isNumber() ? value.asInt() : MPEG_TS;
        // The type kept may differ from the one asked for, so callers that need the real one
        // should read "type" back.
        m_muxType = selectMuxType(t, m_profile);
        if (!mpegOutMP2MuxDefaults(&m_settings, m_muxType))
            MPTS_ASSERT_FAIL("mpegOutMP2MuxDefaults failed");
        mpegOutMP2MuxExtDefaults(&m_ext, m_muxType);
        return 0;
    }
    if (is(name, "mpegSubtype")) {
        MPTS_ASSERT_FAIL("mpegSubtype is obsolete");
        return setParam("type", value);
    }
    if (is(name, "mpegType")) {
        MPTS_ASSERT_FAIL("mpegType is obsolete");
        return 0;
    }
    // Accepted without effect, so a caller that sets them gets no error.
    if (is(name, "framerate") || is(name, "pulldown"))
        return 0;
    if (is(name, "useDefaultPIDs")) {
        const int v = value.isNumber() ? value.asInt() : 0;
        // Setting the value already in force does nothing, which keeps the streams' present PIDs
        // from being handed out anew.
        if (v != m_useDefaultPIDs)
            setUseDefaultPids(v);
        return 0;
    }
    if (is(name, "muxRate")) {
        // Stored inside the settings block, so a later "settings" block replaces this rate along
        // with the rest.
        m_settings.user_mux_rate_bps = value.isNumber() ? value.asInt() : 0;
        return 0;
    }
    return KxMuxer::setParam(name, value);
}

// Limits by profile: two streams with one audio unless the profile is listed, 32 with up to 32
// audio for the first group, 32 with up to 8 audio for the second. Profile 0x2030003, for example,
// gives 32 and 8. Video is limited to one stream per program, so that figure grows with
// addProgram().
AnyDict MptsMux::maxStreams() const
{
    const int p = m_profile;
    auto in = [p](int a, int b) { return p >= a && p <= b; };
    int total = 2, auds = 1;
    if (p == 0x100000a || p == 0x100000d || p == 0x100001e || p == 0x1000064 || in(0x2140001, 0x2140004) ||
        in(0x2160001, 0x2160003) || in(0x2160009, 0x216000e)) {
        total = 32;
        auds = 32;
    } else if (in(0x2030001, 0x2030006) || p == 0x2040001) {
        total = 32;
        auds = 8;
    }
    return AnyDict{{"total", total}, {"vids", static_cast<int>(m_programs.size())}, {"auds", auds}, {"subs", 0}};
}

// Lists each program with its streams as pairs of type and index. The indexes hold until a stream
// is removed, since removal moves the later ones down.
AnyVector MptsMux::programInfo()
{
    AnyVector v;
    for (int i = 0; i < static_cast<int>(m_programs.size()); ++i) {
        AnyVector streams;
        programStreams(i, streams);
        v.append(AnyDict{{"number", m_programs[i].number}, {"PID", m_programs[i].pid}, {"streams", streams}});
    }
    return v;
}

// Answers in two stages. The names handled first either use the incoming value or set the result
// themselves; then the value is cleared, and a name that assigns nothing below leaves it empty.
void MptsMux::getParam(const char* name, Any& value)
{
    if (is(name, "_newMuxerApi")) {
        value = 1;
        return;
    }
    if (is(name, "correctEstimate")) {
        // Here the value is input and output at once: the payload size comes in and the estimate
        // goes out. This has to stay ahead of the clearing below, or the input would be lost.
        if (!isInt32(value)) {
            MPTS_ASSERT_FAIL("correctEstimate needs a 32-bit integer");
            kx_dbg()->log(KX_DBG_VERBOSE, "mptsmux: correctEstimate without an integer at %s(%d)", __FILE__, __LINE__);
            return;
        }
        value = correctEstimate(m_settings, value.asInt());
        return;
    }
    if (is(name, "streamPIDRange")) {
        AnyDict d;
        usedPidInfo(d);
        if (d.empty())
            value.clear();
        else
            value = d;
        return;
    }
    value.clear();
    if (is(name, "settings"))
        value = Any::block(&m_settings, sizeof m_settings);
    else if (is(name, "settingsExt"))
        value = Any::block(&m_ext, sizeof m_ext);
    else if (is(name, "profile"))
        value = m_profile;
    else if (is(name, "type") || is(name, "mpegSubtype"))
        value = m_muxType;
    else if (is(name, "mpegType")) {
        MPTS_ASSERT_FAIL("mpegType is obsolete");
        const int t = m_muxType;
        value = (t == MPEG_MPEG1 || t == MPEG_VCD || t == MPEG_MPEG1_DVD || t == MPEG_MPEG1_DVD_VR || t == 17 || t == 4096)
                    ? 1
                    : 2;
    } else if (is(name, "disableAAC_HE"))
        value = 0;
    else if (is(name, "AAC_LATM_Ok"))
        value = 1;
    else if (is(name, "maxFileSize")) {
    } else if (is(name, "estimateSecKb"))
        value = 0.0;
    else if (is(name, "extension"))
        value = m_muxType == MPEG_AVCHD ? "m2ts" : "mpg";
    else if (is(name, "videoNecessary")) {
        if (m_muxType == MPEG_SVCD || m_muxType == MPEG_DVD)
            value = "Video stream required for MPEG DVD/SVCD";
        else
            value = 0;
    } else if (is(name, "programsSupported"))
        value = programsSupportedFor(m_muxType, m_profile);
    else if (is(name, "maxStreams"))
        value = maxStreams();
    else if (is(name, "programInfo"))
        value = programInfo();
    else if (is(name, "useDefaultPIDs"))
        value = m_useDefaultPIDs;
    else if (is(name, "muxRate"))
        value = static_cast<int>(m_settings.user_mux_rate_bps);
    else
        KxMuxer::getParam(name, value);
}

// Writes the blocks as dictionaries of named fields, under the keys restore() looks for first. The
// profile and type are saved beside them because restore() has to set those before it fills in the
// fields.
int MptsMux::store(AnyDict& dict)
{
    dict.clear();
    dict.set("name", name());
    dict.set("profile", getParam("profile"));
    dict.set("type", getParam("type"));
    AnyDict s, e;
    settingsMapper().structToDict(&m_settings, sizeof m_settings, s);
    extMapper().structToDict(&m_ext, sizeof m_ext, e);
    dict.set("settingsDict", s);
    dict.set("extSettingsDict", e);
    dict.set("useDefaultPIDs", m_useDefaultPIDs);
    // The programs, so a saved preset keeps the PMT PIDs its streams name.
    AnyVector progs;
    for (const ProgramInfo& p : m_programs)
        progs.append(AnyDict{{"number", p.number}, {"PID", p.pid}, {"value", p.reserved}});
    dict.set("programs", progs);
    return 0;
}

// Runs in two phases: it checks the programs and blocks, then applies them. The second phase
// depends on its order: profile, type, settings blocks, default PIDs, programs. Setting the
// profile or type reloads both blocks with defaults, so the stored fields have to come after.
int MptsMux::restore(const AnyDict& dict)
{
    const Any& n = dict.get("name");
    if (!n.isText() || n.asString() != name())
        return _setErr(-1, "restore - invalid name");
    // The program list is checked whole before anything changes.
    std::vector<ProgramInfo> progs;
    if (const Any* list = dict.find("programs")) {
        if (list->type() != Any::Vector || list->asVector().empty())
            return _setErr(-1, "restore - 'programs' is not a list of programs");
        for (const Any& e : list->asVector()) {
            const AnyDict& d = e.type() == Any::Dict ? e.asDict() : AnyDict::null();
            const Any& number = d.get("number");
            const Any& pid = d.get("PID");
            // Program number 0 is left out because the program association table uses it for the
            // network PID; 65535 is the most its 16-bit field holds.
            if (!number.isNumber() || number.asInt() < 1 || number.asInt() > 65535)
                return _setErr(-1, "restore - program %d: 'number' is not within 1 .. 65535",
                               static_cast<int>(progs.size()) + 1);
            // In a transport stream PIDs 0 to 15 are set aside for system tables and 8191 marks
            // null packets, so neither end is open to a program.
            if (!pid.isNumber() || pid.asInt() < 16 || pid.asInt() > 8190)
                return _setErr(-1, "restore - program %d: 'PID' is not within 16 .. 8190",
                               static_cast<int>(progs.size()) + 1);
            // Compares with the entries accepted so far, so the later of two clashing programs is
            // the one named. With PIDs 1000, 1001 and 1000 the message speaks of program 3.
            for (const ProgramInfo& q : progs)
                if (q.pid == pid.asInt() || q.number == number.asInt())
                    return _setErr(-1, "restore - program %d: 'PID' %d or 'number' %d is taken by another program",
                                   static_cast<int>(progs.size()) + 1, pid.asInt(), number.asInt());
            progs.push_back(ProgramInfo{number.asInt(), pid.asInt(),
                                        d.get("value").isNumber() ? d.get("value").asInt() : 0});
        }
    }
    // Damaged blocks, handed in whole or as dictionaries, are refused before anything
    // changes.
    for (const char* block : {"settings", "settingsExt"})
        if (const Any* v = dict.find(block); v && checkBlock(block, *v) < 0)
            return -2;
    if (const Any& sd = dict.get("settingsDict"); sd.type() == Any::Dict) {
        // The stored fields are laid over a copy of the current block, so the check sees a
        // complete block and a refusal leaves m_settings untouched.
        mp2muxer_set_struct s = m_settings;
        settingsMapper().dictToStruct(sd.asDict(), &s, sizeof s);
        if (checkBlock("settings", &s, sizeof s) < 0)
            return -2;
    }
    if (const Any& ed = dict.get("extSettingsDict"); ed.type() == Any::Dict) {
        mp2muxer_ext_struct e = m_ext;
        extMapper().dictToStruct(ed.asDict(), &e, sizeof e);
        if (checkBlock("settingsExt", &e, sizeof e) < 0)
            return -2;
    }
    if (const Any* p = dict.find("profile"); p && p->isNumber())
        m_profile = p->asInt();
    // Done even when the dictionary has no profile: setting the current one again still resets the
    // type and both blocks, so the stored fields are laid over defaults and not over earlier
    // settings.
    setParam("profile", Any(m_profile));
    // After the profile, because selectMuxType() judges the stored type by m_profile.
    if (const Any* t = dict.find("type"))
        setParam("type", *t);
    const Any& sd = dict.get("settingsDict");
    const Any& sb = dict.get("settings");
    // The named fields win over a raw block when both are present. With neither, the defaults of
    // the type stay in force.
    if (sd.type() == Any::Dict)
        settingsMapper().dictToStruct(sd.asDict(), &m_settings, sizeof m_settings);
    else if (sb.type() == Any::Block)
        setParam("settings", sb);
    else
        _setErr(0, "restore - settings not found");
    const Any& ed = dict.get("extSettingsDict");
    if (ed.type() == Any::Dict)
        extMapper().dictToStruct(ed.asDict(), &m_ext, sizeof m_ext);
    // The restored block may name another type than the one just chosen. The two have to agree,
    // since usedPidInfo() goes by mplex_type while setUseDefaultPids() goes by m_muxType.
    if (isTsMuxType(m_muxType))
        m_settings.mplex_type = m_muxType;
    if (const Any* u = dict.find("useDefaultPIDs"))
        setParam("useDefaultPIDs", *u);
    // A dictionary without "programs" leaves the list empty here, and the present programs stay.
    if (!progs.empty())
        m_programs = progs;
    return 0;
}

// ------------------------------------------------------------------ programs

int MptsMux::nrPrograms()
{
    return static_cast<int>(m_programs.size());
}

// Takes a description with a PID as it stands, leaving it to the caller to pick a free one. With
// PID 0 or no description it chooses: the number after the last program's and the next free PID,
// written back through `info` when given. After program 1 on PID 1000, with no stream on 1001, the
// next is program 2 on 1001. Returns the new index.
int MptsMux::addProgram(ProgramInfo* info)
{
    if (info && info->pid != 0) {
        m_programs.push_back(ProgramInfo{info->number, info->pid, 0});
        return static_cast<int>(m_programs.size()) - 1;
    }
    ProgramInfo p;
    if (m_programs.empty()) {
        p.number = 1;
        p.pid = kFirstProgramPid;
    } else {
        p.number = m_programs.back().number + 1;
        p.pid = nextProgramPid();
    }
    p.reserved = 0;
    if (info) {
        info->number = p.number;
        info->pid = p.pid;
    }
    m_programs.push_back(p);
    return static_cast<int>(m_programs.size()) - 1;
}

// Deletes the program together with the streams whose program_PID names it. Pointers to those
// streams become invalid, and later programs move down one index.
void MptsMux::removeProgram(int index)
{
    if (index < 0 || index >= static_cast<int>(m_programs.size())) {
        MPTS_ASSERT_FAIL("removeProgram: bad program index");
        return;
    }
    // The last program stays, so that new streams still have one to join.
    if (m_programs.size() < 2)
        return;
    const int pid = m_programs[index].pid;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        std::vector<KxBufStream*>& l = list(type);
        // Runs from the end because removeStream() closes the gap: going upwards, the stream after
        // a removed one would slip into its place and be passed over.
        for (int i = static_cast<int>(l.size()) - 1; i >= 0; --i) {
            Any v;
            getStreamParam(type, i, "program_PID", v);
            if (v.isNumber() && v.asInt() == pid)
                removeStream(type, i);
        }
    }
    m_programs.erase(m_programs.begin() + index);
}

int MptsMux::setProgram(int index, const ProgramInfo* info)
{
    if (index < 0 || index >= static_cast<int>(m_programs.size()) || !info) {
        MPTS_ASSERT_FAIL("setProgram: bad program index");
        return -1;
    }
    m_programs[index] = *info;
    return 0;
}

void MptsMux::program(int index, ProgramInfo* out)
{
    if (index < 0 || index >= static_cast<int>(m_programs.size()) || !out) {
        MPTS_ASSERT_FAIL("program: bad program index or no output");
        return;
    }
    *out = m_programs[index];
}

// Ties a stream to a program by storing the program's PID in the stream's own dictionary. The link
// is the PID and not the index, so it stays right when another program is removed and the indexes
// shift.
void MptsMux::addToProgram(int prog, int type, int index)
{
    if (prog < 0 || prog >= static_cast<int>(m_programs.size())) {
        MPTS_ASSERT_FAIL("addToProgram: bad program index");
        return;
    }
    KxBufStream* bs = stream(type, index);
    if (!bs)
        return;
    // The whole dictionary is read, changed in one key and written back, so the stream's PID and
    // other entries survive.
    Any s = bs->param("stream");
    if (s.type() != Any::Dict)
        s = AnyDict();
    s.asDict().set("program_PID", m_programs[prog].pid);
    bs->setParam("stream", s);
}

// Finds members by comparing each stream's program_PID with the program's PID; a stream without a
// numeric one belongs to no program. The result runs video, audio, subpicture, and is empty for a
// bad index.
void MptsMux::programStreams(int prog, AnyVector& out)
{
    out.clear();
    if (prog < 0 || prog >= static_cast<int>(m_programs.size()))
        return;
    const int pid = m_programs[prog].pid;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        const int n = static_cast<int>(list(type).size());
        for (int i = 0; i < n; ++i) {
            Any v;
            getStreamParam(type, i, "program_PID", v);
            if (v.isNumber() && v.asInt() == pid)
                out.append(Any::pair(type, i));
        }
    }
}

// ------------------------------------------------------------------ PIDs

void MptsMux::pidRangeInfo(AnyDict& dict, int m)
{
    dict.clear();
    // For these types the dictionary stays empty, which tells callers there is no PID information:
    // nextStreamPid() then returns 0, and "streamPIDRange" gives an empty value.
    if (m == MPEG_HDV_HD1 || m == MPEG_HDV_HD2 || m == MPEG_CABLELABS || m == MPEG_BLURAY || m == MPEG_BLURAY_HDMV ||
        m == MPEG_AVCHD)
        return;
    if (m == MPEG_DVB || m == MPEG_ATSC || m == MPEG_ATSC_HIGH) {
        dict.set("range", Any::pair(48, 8182));
    } else {
        // The full range is allowed but its ends are marked reserved: without 16 to 47 and 8183 to
        // 8190, what remains is 48 to 8182, the range the branch above gives directly.
        dict.set("reserved", AnyVector{Any::pair(16, 47), Any::pair(8183, 8190)});
        dict.set("range", Any::pair(16, 8190));
    }
    AnyVector used;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        const int n = static_cast<int>(list(type).size());
        for (int i = 0; i < n; ++i) {
            Any v;
            getStreamParam(type, i, "PID", v);
            // PID 0 stands for a stream whose PID the library chooses, so it takes up no number.
            if (v.isNumber() && v.asInt() > 0)
                used.append(v.asInt());
        }
    }
    if (!used.empty())
        dict.set("used", used);
}

// Extends the streams' PIDs from pidRangeInfo() with those of the programs, since both draw on the
// same numbers. An empty dictionary is passed on as it is, keeping its meaning.
void MptsMux::usedPidInfo(AnyDict& dict)
{
    pidRangeInfo(dict, m_settings.mplex_type);
    if (dict.empty())
        return;
    // pidRangeInfo() leaves "used" out when no stream has a PID, yet the code below and
    // nextStreamPid() need a list there.
    if (!dict.isSet("used") || dict.get("used").type() != Any::Vector)
        dict.set("used", AnyVector());
    AnyVector& used = dict["used"].asVector();
    for (const ProgramInfo& p : m_programs)
        used.append(p.pid);
}

int MptsMux::nextStreamPid(int)
{
    // 0 leaves the choice to the library.
    if (m_useDefaultPIDs)
        return 0;
    AnyDict info;
    usedPidInfo(info);
    // Types without PID information leave the choice to the library.
    if (info.empty())
        return 0;
    const AnyVector& used = info.get("used").asVector();
    // Takes the lowest free PID from 1001 up; with 1001 and 1002 in use it returns 1003. Nothing
    // is reserved by this, so the caller has to store the PID in a stream before asking for
    // another, or it gets the same one again.
    int pid = kFirstStreamPid;
    while (used.contains(Any(pid)))
        ++pid;
    return pid;
}

// Searches upwards from 1000 past the PIDs of streams and programs alike: with a program on 1000
// and a stream on 1001 the answer is 1002. The caller has to store the program before asking
// again.
int MptsMux::nextProgramPid()
{
    AnyDict info;
    usedPidInfo(info);
    AnyVector used = info.get("used").type() == Any::Vector ? info.get("used").asVector() : AnyVector();
    // Existing programs always block their PIDs, also for types without PID information.
    for (const ProgramInfo& p : m_programs)
        used.append(p.pid);
    int pid = kFirstProgramPid;
    while (used.contains(Any(pid)))
        ++pid;
    return pid;
}

// Switching on sets every stream's PID to 0. Switching off gives each stream a PID of its own,
// except for types without PID information, where the call changes nothing and the flag stays set.
void MptsMux::setUseDefaultPids(int v)
{
    if (v) {
        for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
            const int n = static_cast<int>(list(type).size());
            for (int i = 0; i < n; ++i)
                KxMuxer::setStreamParam(type, i, "PID", Any(0));
        }
        m_useDefaultPIDs = v;
        return;
    }
    const int m = m_muxType;
    if (m == MPEG_HDV_HD1 || m == MPEG_HDV_HD2 || m == MPEG_CABLELABS || m == MPEG_BLURAY || m == MPEG_BLURAY_HDMV ||
        m == MPEG_AVCHD)
        return;
    // Has to be cleared before the loop, because nextStreamPid() returns 0 while it is set.
    m_useDefaultPIDs = 0;
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO, KX_STREAM_SUBPIC}) {
        const int n = static_cast<int>(list(type).size());
        // Each PID is stored before the next is looked for, so three streams that were at 0 beside
        // a program on 1000 get 1001, 1002 and 1003.
        for (int i = 0; i < n; ++i)
            KxMuxer::setStreamParam(type, i, "PID", Any(nextStreamPid(type)));
    }
}

// ------------------------------------------------------------------ streams

void MptsMux::readDbgOptions()
{
    // An option that is absent or no 32-bit integer counts as 0, that is, off.
    auto opt = [](const char* n) {
        const Any v = kx_registry()->getDbgOption(n);
        return v.type() == Any::Int32 ? v.asInt() : 0;
    };
    m_sleepOnClose = opt("mptsmux.sleep_on_close");
    m_bsLog = opt("mptsmux.mptsmux.bs_log");
    m_bsGlobalLock = opt("mptsmux.bs_global_lock");
}

// Creates a stream buffer, gives it a PID and the first program, and appends it to the list of its
// type. The list owns it: the returned pointer is good until removeStream(), removeStreams() or
// removeProgram() deletes it. Null means failure.
KxBufStream* MptsMux::addStream(int type, const AnyDict& params)
{
    if (type < 0 || type > 255) {
        MPTS_ASSERT_FAIL("addStream: stream type out of range");
        return nullptr;
    }
    // Read again for each stream, so a changed option takes effect from the next stream on.
    readDbgOptions();
    auto* bs = new (std::nothrow) KxBufFifoDbg(this);
    if (!bs) {
        _setErr(-3, "Add stream: out of memory");
        return nullptr;
    }
    AnyDict p = params;
    // The options can switch these on but not off: when they are 0, whatever the caller put in
    // `params` stands.
    if (m_bsGlobalLock)
        p.set("global_lock", 1);
    if (m_bsLog)
        p.set("log", 1);
    if (!p.isSet("type") && (type == KX_STREAM_VIDEO || type == KX_STREAM_AUDIO || type == KX_STREAM_SUBPIC))
        p.set("type", type);
    if (bs->init(p) != 0) {
        // Not yet in any list, so it has to be deleted here.
        delete bs;
        _setErr(-1, "Add stream: init failed");
        return nullptr;
    }
    // Defaults first; the caller's "stream" entries go over them further down. That second step
    // addresses the stream by type and index, so it has to wait until the stream is in its list.
    bs->setParam("stream", AnyDict{{"PID", nextStreamPid(type)},
                                   {"program_PID", m_programs.empty() ? 0 : m_programs[0].pid}});
    std::vector<KxBufStream*>& l = list(type);
    l.push_back(bs);
    const Any& sp = params.get("stream");
    if (sp.type() == Any::Dict)
        setStreamParams(type, static_cast<int>(l.size()) - 1, sp.asDict());
    return bs;
}

// Bit 1 stands for video and bit 2 for audio and subpictures together, so a mask of 3 empties all
// three lists. The buffers are deleted, and pointers to them become invalid.
void MptsMux::removeStreams(int typeMask)
{
    if (typeMask & 1) {
        for (KxBufStream* bs : m_video)
            delete bs;
        m_video.clear();
    }
    if (typeMask & 2) {
        for (KxBufStream* bs : m_audio)
            delete bs;
        m_audio.clear();
        for (KxBufStream* bs : m_subpic)
            delete bs;
        m_subpic.clear();
    }
}

// Deletes the buffer and moves the later streams of this type down one index. An index out of
// range is ignored.
void MptsMux::removeStream(int type, int index)
{
    std::vector<KxBufStream*>& l = list(type);
    if (index < 0 || index >= static_cast<int>(l.size()))
        return;
    delete l[index];
    l.erase(l.begin() + index);
}

// Knows two names, "PID" and "program_PID"; any other returns -5. A program_PID has to be that of
// an existing program, otherwise the stream keeps its program and the call returns -12.
int MptsMux::setStreamParam(int type, int index, const char* name, const Any& value)
{
    KxBufStream* bs = stream(type, index);
    if (!bs || !name)
        return errorCode();
    // Makes sure there is a dictionary for the entries to go into, replacing a value of any other
    // type.
    if (bs->param("stream").type() != Any::Dict)
        bs->setParam("stream", AnyDict());
    if (is(name, "PID"))
        return KxMuxer::setStreamParam(type, index, "PID", value);
    if (is(name, "program_PID")) {
        const int pid = value.isNumber() ? value.asInt() : 0;
        for (int i = 0; i < static_cast<int>(m_programs.size()); ++i)
            if (value.isNumber() && m_programs[i].pid == pid) {
                addToProgram(i, type, index);
                return 0;
            }
        return _setErr(-12, "Invalid program_PID %d", pid);
    }
    return -5;
}

// The result is cleared first, so an unknown stream or one without parameters gives an empty
// dictionary and not the caller's old contents.
void MptsMux::getStreamParams(int type, int index, AnyDict& out)
{
    out.clear();
    KxBufStream* bs = stream(type, index);
    if (!bs)
        return;
    const Any s = bs->param("stream");
    if (s.type() == Any::Dict && !s.asDict().empty())
        out = s.asDict();
}
