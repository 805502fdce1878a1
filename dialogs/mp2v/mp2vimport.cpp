/*
 * Loads a settings set from a settings file or from the header data of an MPEG stream.
 * loadParamSet chooses by extension; for streams it runs settingsFromStream on a copy and takes
 * the copy over on success. settingsFromStream has the import library fill one raw record, then
 * maps values at fixed byte offsets to fields. Its order matters, since later steps read the frame
 * rate code and the rate mode that earlier ones stored.
 */
#include "mp2vimport.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <QFileInfo>
#include <QString>

#include "kxdlg/importbinding.h"
#include "mp2vini.h"

namespace {

// The stream information record, read by offset.
class StreamInfo {
public:
    // Starts zeroed, so a field that is not filled in reads as 0.
    StreamInfo() : m_bytes(kStreamInfoRecordSize, 0) {}
    void* data() { return m_bytes.data(); }
    // Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
    // trouble. The offset is not checked; offset plus size must stay within kStreamInfoRecordSize.
    int32_t i(size_t at) const
    {
        int32_t v;
        std::memcpy(&v, m_bytes.data() + at, sizeof v);
        return v;
    }
    double d(size_t at) const
    {
        double v;
        std::memcpy(&v, m_bytes.data() + at, sizeof v);
        return v;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Indexed by frame rate code 1 to 8; entry 0 only fills the place of the unused code.
constexpr double kNominalRates[] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};

// Code 2 means "unspecified" for the three colour fields in MPEG-2, so it replaces values outside
// 1 to last.
int inRangeOr2(int v, int last)
{
    return (v >= 1 && v <= last) ? v : 2;
}

// Takes the fields that only MPEG-2 streams carry. It may replace frame_rate_code, so it has to
// run after that code is stored and before frame_rate is computed from it.
void takeMpeg2Fields(const StreamInfo& r, mpeg_v_settings& s)
{
    // Two differing rates are taken as pulldown. Code 6 (50) is kept, the others drop to the film
    // rate: 5 and 8 (30 and 60) become 2 (24), while 4 (29.97) becomes 1 (23.976).
    if (r.d(64) != r.d(72)) {
        if (s.frame_rate_code == 6) {
            s.video_pulldown_flag = r.i(396) ? 7 : 6;
        } else {
            if (r.i(396))
                s.video_pulldown_flag = r.i(232) ? 5 : 4;
            else
                s.video_pulldown_flag = r.i(200) ? 2 : 1;
            s.frame_rate_code = (s.frame_rate_code == 5 || s.frame_rate_code == 8) ? 2 : 1;
        }
    }
    s.profile = r.i(344);
    s.level = r.i(348);
    s.chroma_format = r.i(400);
    // 4:2:2 overrides the profile just read.
    if (s.chroma_format == 2)
        s.profile = 7;
    s.dc_prec = r.i(492);
    // Picture structure 3 is a frame picture; any other value means field pictures.
    s.fieldpic = r.i(496) != 3 ? 1 : 0;
    s.prog_seq = r.i(396);
    s.prog_frame = r.i(524);
    s.topfirst = r.i(500);
    // The stream gives one value for each setting, which goes into all three entries.
    for (int k = 0; k < 3; ++k) {
        s.intravlc_tab[k] = r.i(512);
        s.frame_pred_dct_tab[k] = r.i(504);
        s.qscale_tab[k] = r.i(1668);
        s.altscan_tab[k] = r.i(1672);
    }
    if (r.i(1680) && r.i(420)) {
        s.write_sde = 1;
        s.color_primaries = inRangeOr2(r.i(424), 7);
        s.transfer_characteristics = inRangeOr2(r.i(428), 8);
        s.matrix_coefficients = inRangeOr2(r.i(432), 7);
        s.video_format = r.i(416);
        s.display_horizontal_size = r.i(436);
        s.display_vertical_size = r.i(440);
    } else {
        s.write_sde = 0;
    }
    if (r.i(1684)) {
        s.write_pde = 1;
        if (r.i(1676)) {
            s.frame_centre_horizontal_offset = r.i(552);
            s.frame_centre_vertical_offset = r.i(564);
        }
    } else {
        s.write_pde = 0;
    }
}

void takeRateAndTimeCode(const StreamInfo& r, mpeg_v_settings& s)
{
    const double rate = r.d(56);
    // A VBV delay of 0xFFFF marks a variable rate stream, where the rate read is the maximum.
    if (r.i(456) != 0xFFFF) {
        s.bit_rate = rate;
        s.constant_bitrate = MP2V_RATE_CONSTANT;
        s.fixed_vbv_delay = 0;
    } else {
        s.max_bit_rate = rate;
        s.constant_bitrate = MP2V_RATE_VARIABLE;
        if (s.avg_bit_rate <= 0 && rate > 0) {
            // No average yet (the dialog hands in a zero-filled set): the dialog's own rule.
            s.avg_bit_rate = 0.8 * rate;
            // For a rate of 10000000 the average becomes 8000000 and the minimum 8000000 * 0.85 *
            // 0.8 = 5440000. The rate > 0 test above also keeps this division from having a zero
            // divisor.
            s.min_bit_rate = s.avg_bit_rate * 0.85 * s.avg_bit_rate / rate;
        } else {
            // Values already in the set are kept but lowered where needed, so that min <= avg <=
            // max still holds.
            if (s.avg_bit_rate > 0.8 * rate)
                s.avg_bit_rate = 0.8 * rate;
            if (s.min_bit_rate > s.avg_bit_rate)
                s.min_bit_rate = s.avg_bit_rate;
        }
        s.fixed_vbv_delay = 1;
    }
    // Widening the hours first makes the whole sum 64-bit.
    const int64_t seconds = (int64_t(r.i(604)) * 60 + r.i(608)) * 60 + r.i(612);
    int64_t frames;
    // Reads the code from the record, because the one in the settings may have been changed for
    // pulldown. Otherwise frames are rounded up: 10 seconds at 29.97 give 299.7, so 300. The
    // finite and 2e9 tests keep the conversion to an integer defined.
    if (r.i(376) == 5 && r.i(600) == 0) {
        frames = seconds * 30;
    } else {
        const double f = std::ceil(r.d(64) * double(seconds));
        frames = std::isfinite(f) && std::fabs(f) < 2e9 ? int64_t(f) : 0;
    }
    s.tc0 = int32_t(frames + r.i(616));
    s.drop_frame_tc = r.i(600);
}

} // namespace

// Both failure paths after the read come before the first write to the set. Several switches, such
// as ClosedGOP_Interval and the two matrix flags, are only turned on here; otherwise the set keeps
// its earlier value.
int settingsFromStream(mp2v_param_set* set, const char* path)
{
    if (!set || !path)
        return 1;
    auto record = std::make_unique<StreamInfo>();
    if (!kxReadStreamInfo(path, record->data()))
        return 1;
    const StreamInfo& r = *record;
    if (r.i(36) == 0)
        return 1;

    mpeg_v_settings& s = set->settings;
    s.video_type = r.i(3304);
    s.def_horizontal_size = r.i(44);
    s.def_vertical_size = r.i(48);
    s.frame_rate_code = r.i(376);
    s.video_format = r.i(416);
    s.vbv_buffer_size = r.i(384);
    if (r.i(52))
        takeMpeg2Fields(r, s);
    s.aspectratio = r.i(372);
    s.N = std::max(1, r.i(364));
    s.M = std::max(1, r.i(360));
    s.min_N = s.M;
    takeRateAndTimeCode(r, s);
    s.constrparms = r.i(388);
    if (r.i(368))
        s.ClosedGOP_Interval = 1;
    if (r.i(1652)) {
        s.user_iquant = 1;
        for (int k = 0; k < 64; ++k)
            s.intra_q[k] = uint8_t(r.i(628 + 4 * k));
    }
    if (r.i(1656)) {
        s.user_niquant = 1;
        for (int k = 0; k < 64; ++k)
            s.inter_q[k] = uint8_t(r.i(884 + 4 * k));
    }
    // The two extension values scale the nominal rate as (n + 1) / (d + 1), so 0 and 0 leave it
    // unchanged. An unknown code leaves frame_rate alone.
    if (s.frame_rate_code >= 1 && s.frame_rate_code <= 8)
        s.frame_rate = kNominalRates[s.frame_rate_code] * (r.i(408) + 1) / (r.i(412) + 1);
    // Needs the rate mode, so it must follow takeRateAndTimeCode; for these types it replaces the
    // flag read from the stream.
    if (s.video_type == 1)
        s.constrparms = 1;
    else if (s.video_type == 13 || s.video_type == 15)
        s.constrparms = s.constant_bitrate == MP2V_RATE_CONSTANT ? 1 : 0;
    return 0;
}

int loadParamSet(mp2v_param_set* set, const char* path)
{
    if (!set || !path)
        return 1;
    const QString name = QString::fromUtf8(path);
    // Searches the whole path, so "a.b/file" yields ".b/file", which matches no known extension
    // and gives 1.
    const int dot = name.lastIndexOf('.');
    if (dot < 0)
        return 1;
    const QString ext = name.mid(dot).toLower();
    if (ext == QLatin1String(".cfg") || ext == QLatin1String(".ini"))
        return loadConfigFile(set, path);
    static const char* const kStreams[] = {".m2p", ".m2t", ".m2v", ".m4p", ".mp2", ".mp4", ".mpeg",
                                           ".mpg", ".mpv", ".mxf", ".trp", ".ts", ".vob", ".ifo"};
    for (const char* e : kStreams) {
        if (ext == QLatin1String(e)) {
            // The set changes only when the whole import succeeds.
            auto copy = std::make_unique<mp2v_param_set>(*set);
            if (settingsFromStream(copy.get(), path) != 0)
                return 1;
            *set = *copy;
            return 0;
        }
    }
    return 1;
}
