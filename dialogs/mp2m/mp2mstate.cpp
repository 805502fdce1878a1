/*
 * Translates between the two binary settings blocks and the named field values that the dialog's
 * pages exchange. mp2mOpenBlock prepares the multiplex type of a block, mp2mStateOf turns both
 * blocks into a ConfigState with each field enabled or disabled, and mp2mApplyState writes a state
 * back. Tables pairing field names with byte offsets drive both directions. A type travels through
 * the state as its translated name, so reading and writing need the same type map.
 */
#include "mp2mstate.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <QCoreApplication>

#include "kxdlg/mplextype.h"
#include "mp2mtexts.h"

namespace {

struct TypeName {
    int code;
    const char* name;
};

// The names are only marked here; mp2mMuxerTypes translates them at each call, so they follow the
// language loaded at that time.
const TypeName kTypes[] = {
    {MPEG_MPEG1, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-1")},
    {MPEG_VCD, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-1 VideoCD")},
    {MPEG_MPEG2, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2")},
    {MPEG_SVCD, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 SuperVCD")},
    {MPEG_DVD, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 DVD")},
    {MPEG_TS, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "Transport Stream")},
    {MPEG_DVB, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 DVB")},
    {MPEG_MICROMV, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 MICROMV")},
    {MPEG_DVHS, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 DVHS")},
    {MPEG_ATSC, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 ATSC")},
    {MPEG_ATSC_HIGH, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 ATSC high")},
    {MPEG_MPEG1_DVD, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-1 DVD")},
    {MPEG_DVD_VR, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 DVD-VR")},
    {MPEG_MPEG1_DVD_VR, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-1 DVD-VR")},
    {MPEG_HDV_HD1, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 HDV HD1")},
    {MPEG_HDV_HD2, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 HDV HD2")},
    {MPEG_CABLELABS, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 CableLabs")},
    {MPEG_HD_DVD, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 HD DVD")},
    {MPEG_BLURAY_HDMV, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "MPEG-2 Blu-ray Disc")},
    {MPEG_AVCHD, QT_TRANSLATE_NOOP("MPEG2MuxerDlg", "AVC HD")},
};

bool hasName(const QMap<QString, int>& types, int code)
{
    // Iterating a QMap yields its values, so this compares codes and not names.
    for (int c : types)
        if (c == code)
            return true;
    return false;
}

bool isOn(int32_t v)
{
    // Other non-zero values show as off, and mp2mApplyState then writes them back as 0 unless the
    // state switches the field on.
    return v == 1;
}

QString timestampText(int mode)
{
    switch (mode) {
    case 1: return onlyIAndPText;
    case 2: return onlyIText;
    default: return allFramesText;
    }
}

int timestampMode(const QString& text)
{
    // Compares with the same texts timestampText returns; an unknown text counts as all frames.
    if (text == onlyIAndPText)
        return 1;
    if (text == onlyIText)
        return 2;
    return 0;
}

// Fields by offset: the blocks are packed, so every access goes through memcpy.
template <class T>
T fieldAt(const void* block, size_t offset)
{
    T v;
    std::memcpy(&v, static_cast<const unsigned char*>(block) + offset, sizeof v);
    return v;
}

// Callers name T because it sets the width written: 4 bytes for switches and extension numbers, 8
// for delays.
template <class T>
void setFieldAt(void* block, size_t offset, T v)
{
    std::memcpy(static_cast<unsigned char*>(block) + offset, &v, sizeof v);
}

// The width of the field is not recorded, so one table may hold only fields of one width.
struct Field {
    const char* name;
    size_t offset;
};

// On/off fields of the settings block.
const Field kFlags[] = {
    {"VBR Muxing", offsetof(mp2muxer_set_struct, VBR_multiplex)},
    {"Align Sequence Headers", offsetof(mp2muxer_set_struct, align_sequence_headers)},
    {"Write Program End Code", offsetof(mp2muxer_set_struct, write_pec)},
    {"Pad VCD Audio", offsetof(mp2muxer_set_struct, vcd_audio_pad)},
    {"Add SVCD Scan Offsets", offsetof(mp2muxer_set_struct, mux_SVCD_scan_offsets)},
};

// 64-bit delays of the settings block.
const Field kDelays[] = {
    {"Sector Delay", offsetof(mp2muxer_set_struct, sectors_delay)},
    {"Video Delay", offsetof(mp2muxer_set_struct, video_delay_ms)},
    {"Audio Delay", offsetof(mp2muxer_set_struct, audio_delay_ms)},
};

// Numbers of the extension block.
const Field kExtFields[] = {
    {"PCR Limit", offsetof(mp2muxer_ext_struct, PCR_LIMIT)},
    {"PSI Limit", offsetof(mp2muxer_ext_struct, PSI_LIMIT)},
    {"Network ID", offsetof(mp2muxer_ext_struct, network_id)},
    {"Transport ID", offsetof(mp2muxer_ext_struct, transport_id)},
};

// The block's name of each field of the pages.
const char* const kBlockNames[][2] = {
    {"VBR_multiplex", "VBR Muxing"},
    {"align_sequence_headers", "Align Sequence Headers"},
    {"write_pec", "Write Program End Code"},
    {"vcd_audio_pad", "Pad VCD Audio"},
    {"mux_SVCD_scan_offsets", "Add SVCD Scan Offsets"},
    {"sectors_delay", "Sector Delay"},
    {"video_delay_ms", "Video Delay"},
    {"audio_delay_ms", "Audio Delay"},
    {"sector_size", "Sector Size"},
    {"packets_per_pack", "Packets Per Pack"},
    {"user_mux_rate_bps", "Mux Rate"},
    {"extra_padding_packs", "Extra Padding Packets"},
    {"frame_timestamps", "Timestamp Mode"},
    {"PCR_LIMIT", "PCR Limit"},
    {"PSI_LIMIT", "PSI Limit"},
    {"network_id", "Network ID"},
    {"transport_id", "Transport ID"},
};

} // namespace

QMap<QString, int> mp2mMuxerTypes()
{
    // The map sorts by translated name and keeps one code per name: if two translations were
    // equal, the later row would replace the earlier one.
    QMap<QString, int> types;
    for (const TypeName& t : kTypes)
        types.insert(QCoreApplication::translate("MPEG2MuxerDlg", t.name), t.code);
    return types;
}

QString mp2mMuxerTypeName(const QMap<QString, int>& types, int code)
{
    // Searches by value, since the map is keyed by name; a code without a name gives an empty
    // string.
    for (auto it = types.cbegin(); it != types.cend(); ++it)
        if (it.value() == code)
            return it.key();
    return QString();
}

bool mp2mIsProgramStream(int t)
{
    return mplexTypeKind(t) == MPEG_KIND_PROGRAM;
}

void mp2mOpenBlock(mp2muxer_set_struct& s, const QMap<QString, int>& types, Mp2mDefaultsFn defaults)
{
    // A block whose type has a name is left exactly as it came.
    if (hasName(types, s.mplex_type))
        return;
    if (s.mplex_type == MPEG_NONE) {
        // Set before the call so that the type holds even without a defaults function.
        s.mplex_type = MPEG_MPEG2;
        if (defaults)
            defaults(&s, MPEG_MPEG2);
    }
    // Also needed after the MPEG_NONE branch, because the defaults function may have rewritten the
    // type; the local one zeroes the whole block.
    s.mplex_type = mplexTypeFromPresetId(s.mplex_type);
}

ConfigState mp2mStateOf(mp2muxer_set_struct& s, const mp2muxer_ext_struct& e, const QMap<QString, int>& types,
                        unsigned flags, const QStringList& unapplied)
{
    // This can write to the caller's block, which is why s is not const and why mp2mApplyState
    // passes a copy.
    if (!hasName(types, s.mplex_type))
        s.mplex_type = mplexTypeFromPresetId(s.mplex_type);
    const int t = s.mplex_type;
    const bool ps = mp2mIsProgramStream(t);
    ConfigState state;
    state.insert("Muxer Type", mp2mMuxerTypeName(types, t), !(flags & KX_DLG_LOCK_TYPE));
    // One entry per row of kFlags, in the same order. For MPEG_SVCD the first and last are true,
    // the second and fourth false, and the third follows ps.
    const bool flagEnabled[] = {true, t == MPEG_MPEG1 || t == MPEG_MPEG2, ps, t == MPEG_VCD, t == MPEG_SVCD};
    for (size_t i = 0; i < std::size(kFlags); ++i)
        state.insert(kFlags[i].name, isOn(fieldAt<int32_t>(&s, kFlags[i].offset)), flagEnabled[i]);
    // Naming qlonglong fixes the variant's type even on platforms where int64_t is a plain long.
    for (const Field& d : kDelays)
        state.insert(d.name, QVariant::fromValue<qlonglong>(fieldAt<int64_t>(&s, d.offset)), true);
    state.insert("Sector Size", s.sector_size, ps);
    state.insert("Packets Per Pack", s.packets_per_pack, ps);
    // Integer division drops the rest: 1500999 bit/s shows as 1500 and goes back as 1500000.
    state.insert("Mux Rate", s.user_mux_rate_bps / 1000, true);
    state.insert("Extra Padding Packets", s.extra_padding_packs, !ps);
    state.insert("Timestamp Mode", timestampText(s.frame_timestamps), true);
    for (const Field& f : kExtFields)
        state.insert(f.name, fieldAt<int32_t>(&e, f.offset), true);
    // The fields the multiplexer does not write come disabled, showing the one value it
    // writes where the table gives one (the block keeps its own).
    for (const auto& n : kBlockNames) {
        if (!unapplied.contains(QLatin1String(n[0])))
            continue;
        const KxUnwrittenField* row = kxUnwrittenBlockRow("mp2m", n[0]);
        const QVariant value = state.fieldValue(n[1]);
        // Replaces the entry inserted above, so this loop must stay after all the other inserts,
        // or they would enable the field again. Without a table row or a value to show, the
        // block's value stays visible.
        state.insert(n[1], row && row->shows ? kxUnwrittenShownValue(value, row->shows) : value, false);
    }
    return state;
}

void mp2mApplyState(mp2muxer_set_struct& s, mp2muxer_ext_struct& e, const ConfigState& state,
                    const QMap<QString, int>& types, Mp2mDefaultsFn defaults)
{
    // A preset ends the call here: other fields in the same state are ignored and the extension is
    // not touched. A name missing from the map gives type 0.
    if (state.contains("Restore Preset")) {
        s.mplex_type = types.value(state.fieldValue("Restore Preset").toString(), 0);
        if (defaults)
            defaults(&s, s.mplex_type);
        return;
    }
    // Every field takes the state's value, or the one the pages show now (so a rate
    // goes back in whole kbit/s and a switch as 1 or 0).
    mp2muxer_set_struct shown = s;
    // Only the values matter here, so no flags are passed. The copy keeps a remapped type from
    // slipping into the real block.
    ConfigState full = mp2mStateOf(shown, e, types, 0);
    // The state may hold just a few fields; laying them over the full set lets the lines below
    // read every field from one place.
    for (auto it = state.cbegin(); it != state.cend(); ++it)
        full.insert(it.key(), it.value());
    // Taken from the state alone: for a type without a name, the text in full could be empty and
    // would turn the code into 0.
    if (state.contains("Muxer Type"))
        s.mplex_type = types.value(state.fieldValue("Muxer Type").toString(), 0);
    for (const Field& f : kFlags)
        setFieldAt<int32_t>(&s, f.offset, full.fieldValue(f.name).toBool() ? 1 : 0);
    for (const Field& d : kDelays)
        setFieldAt<int64_t>(&s, d.offset, full.fieldValue(d.name).toLongLong());
    s.sector_size = full.fieldValue("Sector Size").toInt();
    s.packets_per_pack = full.fieldValue("Packets Per Pack").toInt();
    // The product is formed in 64 bits and then clamped: 3000000 kbit/s would be 3000000000 and is
    // stored as 2147483647.
    s.user_mux_rate_bps = static_cast<int32_t>(
        qBound(qint64(INT32_MIN), full.fieldValue("Mux Rate").toLongLong() * 1000, qint64(INT32_MAX)));
    s.extra_padding_packs = full.fieldValue("Extra Padding Packets").toInt();
    // Not read from full, whose text has lost unusual values: a stored mode of 5 shows as all
    // frames and would come back as 0.
    if (state.contains("Timestamp Mode"))
        s.frame_timestamps = timestampMode(state.fieldValue("Timestamp Mode").toString());
    // Extension fields the state does not name are rewritten with their present values, whatever
    // the multiplex type.
    for (const Field& f : kExtFields)
        setFieldAt<int32_t>(&e, f.offset, full.fieldValue(f.name).toInt());
}
