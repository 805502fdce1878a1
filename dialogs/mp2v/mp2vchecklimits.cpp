/*
 * Checks an mpeg_v_settings block against value ranges, profile and level limits, MPEG-1
 * restrictions and the rules that tie its picture fields together. Each Check method tests its
 * conditions in a fixed order and hands a broken one to fail or report; a true result ends the
 * method, a false one lets it go on. A later check can therefore run on values an earlier one has
 * already refused and must not count on them. The motion records are walked through the kFcodes
 * table, and the per-level maxima come from kProfileLevel through profileLevelLimits, which code
 * outside the namespace can call too.
 */
#include "mp2vcheckimpl.h"
#include "mp2vdefaults.h"

namespace mp2vcheck {

namespace {

// --- profile and level limits -----------------------------------------------------------

constexpr Mp2vProfileLevel kUndefined{};

// Makes a row that has only the defined flag and leaves the limits as value-initialized. The
// overload with ten arguments makes the rows with real limits.
constexpr Mp2vProfileLevel pl(bool defined)
{
    Mp2vProfileLevel r{};
    r.defined = defined;
    return r;
}

// The arguments must stay in the member order of Mp2vProfileLevel, since the aggregate is filled
// by position. The two int64_t values are luma samples per second for chroma_format 1 and 2, mbits
// is in units of 1000000 bits per second.
constexpr Mp2vProfileLevel pl(int hf, int vfFrame, int vfField, int width, int h25, int hOther,
                              int64_t s420, int64_t s422, int mbits, int vbv)
{
    return Mp2vProfileLevel{true, hf, vfFrame, vfField, width, h25, hOther, s420, s422, mbits, vbv};
}

// Rows 4 to 31: profile * 4 + (level - 4) / 2.
constexpr Mp2vProfileLevel kProfileLevel[28] = {
    // profile 1 (High): High, High 1440, Main, Low
    pl(9, 5, 4, 1920, 1152, 1152, 83558400, 62668800, 100, 746),
    pl(9, 5, 4, 1440, 1152, 1152, 62668800, 47001600, 80, 597),
    pl(8, 5, 4, 720, 576, 576, 14745600, 11059200, 20, 149),
    pl(false),
    // profile 2
    pl(false),
    pl(true),
    pl(false),
    pl(false),
    // profile 3
    pl(false),
    pl(false),
    pl(true),
    pl(true),
    // profile 4 (Main)
    pl(9, 5, 4, 1920, 1152, 1152, 62668800, 0, 80, 597),
    pl(9, 5, 4, 1440, 1152, 1152, 47001600, 0, 60, 448),
    pl(8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112),
    pl(7, 4, 3, 352, 288, 288, 3041280, 0, 4, 29),
    // profile 5 (Simple)
    pl(false),
    pl(false),
    pl(8, 5, 4, 720, 576, 576, 10368000, 0, 15, 112),
    pl(false),
    // profile 6
    pl(false),
    pl(false),
    pl(false),
    pl(false),
    // profile 7 (4:2:2)
    pl(9, 5, 4, 1920, 1152, 1152, 62668800, 62668800, 300, 2880),
    pl(false),
    pl(8, 5, 4, 720, 608, 512, 11059200, 11059200, 50, 576),
    pl(false),
};

// The f_code fields of a motion record in the order they are checked; the backward ones
// (last) only from record 1 on, as record 0 describes P pictures.
struct FcodeField {
    // Pointers to members let one loop read the same field from whichever record it is given.
    int32_t motion_data_entry::*code;
    int32_t motion_data_entry::*search; // the search range the code has to cover
    bool backward;
    bool vertical;
    // Position of the field's rule in the four-entry rule tables of the motion checks, so those
    // tables have to keep the order of kFcodes.
    int index;
};

// Forward fields must come before backward ones, because eachFcode leaves the row loop at the
// first backward field of record 0. motionRanges also relies on the pairing: rows 0 and 1 are
// forward, rows 2 and 3 backward.
constexpr FcodeField kFcodes[] = {
    {&motion_data_entry::forw_hor_f_code, &motion_data_entry::sxf, false, false, 0},
    {&motion_data_entry::forw_vert_f_code, &motion_data_entry::syf, false, true, 1},
    {&motion_data_entry::back_hor_f_code, &motion_data_entry::sxb, true, false, 2},
    {&motion_data_entry::back_vert_f_code, &motion_data_entry::syb, true, true, 3},
};

// Calls stop(i, field, record) for each f_code field of the first `entries` records, in
// record order; false as soon as stop returns true.
template <class Fn>
bool eachFcode(const mpeg_v_settings& b, int entries, Fn stop)
{
    for (int i = 0; i < entries; ++i) {
        const motion_data_entry e = b.motion_data[i];
        for (const FcodeField& f : kFcodes) {
            // Ends only the field loop, so record 0 gives two calls and each later record four;
            // three records make 2 + 4 + 4 = 10 calls.
            if (f.backward && i < 1)
                break;
            if (stop(i, f, e))
                return false;
        }
    }
    return true;
}

} // namespace

// Checks the picture group before anything finer: N from 1 to 128, M from 1 to 8, and N not below
// M, so N = 12 with M = 3 passes and N = 2 with M = 3 is reported. For video_type, negative codes
// and the four listed ones are refused here.
void Check::structure()
{
    const int t = s().video_type;
    const int N = s().N;
    const int M = s().M;
    if ((t < 0 || oneOf(t, {5, 6, 7, 44})) && fail<V135>(t, 0, 15))
        return;
    if ((N < 1 || N > 128) && fail<V136>(N, 128))
        return;
    if ((M < 1 || M > 8) && fail<V137>(M, 8))
        return;
    if (N < M && fail<V138>(N, M))
        return;
}

// Tests single values against fixed bounds, plus the order of the three variable-mode rates,
// without looking at profile or level. The rates are compared as doubles; trunc32 only shapes the
// numbers passed to the report.
void Check::ranges()
{
    const mpeg_v_settings& b = s();
    const bool mpeg1 = !m_mpeg2;
    const int aspect = b.aspectratio;
    if (mpeg1 && (aspect < 1 || aspect > 14) && fail<V037>(aspect))
        return;
    if (m_mpeg2 && (aspect < 1 || aspect > 4) && fail<V038>(aspect))
        return;
    const int frc = b.frame_rate_code;
    // MPEG-2 may leave the rate code at zero or below if frame_rate holds a positive rate; the
    // code is then exempt from the 1 to 8 test. MPEG-1 has no such way out.
    const bool freeRate = m_mpeg2 && frc <= 0 && b.frame_rate > 0;
    if (!freeRate && (frc < 1 || frc > 8) && fail<V039>(frc))
        return;
    if (m_cbr && mpeg1 && (b.bit_rate < 192000 || b.bit_rate > 15000000) &&
        fail<V040>(trunc32(b.bit_rate), 192000, 15000000))
        return;
    if (m_cbr && m_mpeg2 && (b.bit_rate < 192000 || b.bit_rate > 300000000) &&
        fail<V041>(trunc32(b.bit_rate), 192000, 300000000))
        return;
    // Checked pair by pair to give 0 <= min <= avg <= max, then the cap of the stream type. Equal
    // values pass, so a minimum equal to the average is accepted.
    if (!m_cbr) {
        if (b.min_bit_rate < 0 && fail<V042>(trunc32(b.min_bit_rate)))
            return;
        if (b.min_bit_rate > b.avg_bit_rate &&
            fail<V043>(trunc32(b.avg_bit_rate), trunc32(b.min_bit_rate)))
            return;
        if (b.avg_bit_rate > b.max_bit_rate &&
            fail<V044>(trunc32(b.max_bit_rate), trunc32(b.avg_bit_rate)))
            return;
        if (mpeg1 && b.max_bit_rate > 15000000 && fail<V045>(trunc32(b.max_bit_rate), 15000000))
            return;
        if (m_mpeg2 && b.max_bit_rate > 300000000 &&
            fail<V046>(trunc32(b.max_bit_rate), 300000000))
            return;
    }
    if (b.constant_bitrate == MP2V_RATE_VARIABLE && b.avg_bit_rate == 0.0 && b.max_bit_rate <= 0 &&
        fail<V300>(trunc32(b.max_bit_rate)))
        return;
    // The caps are the largest values of 10 bits (1023) for MPEG-1 and 18 bits (262143) for
    // MPEG-2.
    const int vbv = b.vbv_buffer_size;
    if (mpeg1 && (vbv < 0 || vbv > 1023) && fail<V047>(vbv))
        return;
    if (m_mpeg2 && (vbv < 0 || vbv > 262143) && fail<V048>(vbv))
        return;
    if ((b.chroma_format < 1 || b.chroma_format > 3) && fail<V049>(b.chroma_format, 1, 3))
        return;
    // The display extension fields are looked at only when the extension is to be written. Code 3
    // lies inside the three colour ranges but is refused in each, and 16383 is the largest 14-bit
    // size.
    if (b.write_sde) {
        const int cp = b.color_primaries;
        const int tc = b.transfer_characteristics;
        const int mc = b.matrix_coefficients;
        if ((b.video_format < 0 || b.video_format > 5) && fail<V050>(b.video_format))
            return;
        if ((cp < 1 || cp > 7 || cp == 3) && fail<V051>(cp))
            return;
        if ((tc < 1 || tc > 12 || tc == 3) && fail<V052>(tc))
            return;
        if ((mc < 1 || mc > 8 || mc == 3) && fail<V053>(mc))
            return;
        const int dw = b.display_horizontal_size;
        const int dh = b.display_vertical_size;
        if ((dw < 0 || dw > 16383) && fail<V054>(dw))
            return;
        if ((dh < 0 || dh > 16383) && fail<V055>(dh))
            return;
    }
    if ((b.dc_prec < 0 || b.dc_prec > 3) && fail<V056>(b.dc_prec))
        return;
    const int pd = b.video_pulldown_flag;
    if ((pd < 0 || pd > 7 || pd == 3) && fail<V057>(pd, 0, 7))
        return;

    motionRanges();
}

// Each direction's two codes, then the two search ranges; backward from record 1 on.
void Check::motionRanges()
{
    // Indexed by FcodeField::index: forward horizontal, forward vertical, backward horizontal,
    // backward vertical. The rule is picked at run time here, so the static_assert below checks at
    // compile time that the entries accept two ints.
    static constexpr Rule kBadCodeMpeg1[] = {V058, V059, V064, V065};
    static constexpr Rule kBadCodeMpeg2[] = {V060, V061, V066, V067};
    static constexpr Rule kBadSearch[] = {V062, V063, V068, V069};
    static_assert(allTake<int, int>(kBadCodeMpeg1) && allTake<int, int>(kBadCodeMpeg2) &&
                  allTake<int, int>(kBadSearch));
    const Rule* badCode = m_mpeg2 ? kBadCodeMpeg2 : kBadCodeMpeg1;
    const int maxF = m_mpeg2 ? 9 : 7;
    for (int i = 0; i < entries(); ++i) {
        const motion_data_entry e = s().motion_data[i];
        const int directions = i < 1 ? 1 : 2;
        for (int d = 0; d < directions; ++d) {
            // Direction 0 takes rows 0 and 1 of kFcodes, direction 1 rows 2 and 3. eachFcode does
            // not fit here, as both codes of a direction are reported before either of its search
            // ranges.
            const FcodeField* pair = &kFcodes[d * 2];
            for (int k = 0; k < 2; ++k) {
                const int f = e.*pair[k].code;
                if ((f < 1 || f > maxF) && report(badCode[pair[k].index], i, f))
                    return;
            }
            for (int k = 0; k < 2; ++k) {
                const int v = e.*pair[k].search;
                if (v < 1 && report(kBadSearch[pair[k].index], i, v))
                    return;
            }
        }
    }
}

// Checks the picture size against the stream type and then against the level. Lower level numbers
// mean higher levels (4 High, 6 High 1440, 8 Main, 10 Low), so l > 6 selects Main and below. The
// steps add up: 1920 wide at level 8 breaks both the 1440 and the 720 step, and both are reported
// if the first report does not stop the method.
void Check::sizes()
{
    const int w = m_w;
    const int h = m_h;
    const int p = s().profile;
    const int l = s().level;
    if (!m_mpeg2) {
        if ((w < 16 || w > 4095) && fail<V027>(w))
            return;
        if ((h < 16 || h > 4095) && fail<V028>(h))
            return;
        return;
    }
    if ((w < 16 || (w > 1920 && p != 7)) && fail<V029>(w))
        return;
    if ((h < 16 || (h > 1152 && p != 7)) && fail<V030>(h))
        return;
    // Profile 7 at level 15 has its own bound of 16384 and must return before the level steps,
    // whose l > 6 and l > 8 tests would otherwise hold for 15 as well.
    const bool unrestricted = p == 7 && l == 15;
    if (unrestricted) {
        if ((w < 16 || w > 16384) && fail<V301>(w))
            return;
        if ((h < 16 || h > 16384) && fail<V302>(h))
            return;
        return;
    }
    if (w > 1440 && l != 4 && fail<V031>(w))
        return;
    if (w > 720 && l > 6 && fail<V032>(w))
        return;
    if (h > 608 && l > 6 && fail<V033>(h))
        return;
    if (w > 352 && l > 8 && fail<V034>(w))
        return;
    if (h > 288 && l > 8 && fail<V035>(h))
        return;
}

// Compares the settings with the row of their profile and level. Support for the pair is checked
// first, then the profile's coding tools, then the numeric maxima, where a value equal to its
// limit passes.
void Check::mpeg2ProfileLevel()
{
    const mpeg_v_settings& b = s();
    const int p = b.profile;
    const int l = b.level;
    if (!oneOf(p, {1, 4, 5, 7}) && fail<V070>(p))
        return;
    if (!oneOf(l, {4, 6, 8, 10, 15}) && fail<V071>(l))
        return;
    // This pair has no table limits, so all the checks that follow are skipped for it.
    if (p == 7 && l == 15)
        return;
    // Safe to look up even if the two checks above reported a bad value and went on: a pair
    // outside the table yields the undefined row.
    const Mp2vProfileLevel& row = profileLevelLimits(p, l);
    const bool highOr422 = p == 1 || p == 7;
    const bool mainSimpleOr422 = p == 4 || p == 5 || p == 7;
    if (!row.defined && fail<V072>())
        return;
    // Simple profile has no B pictures, so the distance between reference pictures has to be 1.
    if (p == 5 && b.M != 1 && fail<V073>(b.M))
        return;
    if (!highOr422 && b.chroma_format != 1 && fail<V074>())
        return;
    if (highOr422 && b.chroma_format != 1 && b.chroma_format != 2 && fail<V075>())
        return;
    if (mainSimpleOr422 && b.video_pulldown_flag == 0 && m_fr <= 24 && b.repeatfirst &&
        fail<V076>(m_fr, b.repeatfirst))
        return;
    if (mainSimpleOr422 && b.video_pulldown_flag == 0 && m_fr <= 50 && b.prog_seq &&
        b.repeatfirst && fail<V077>(m_fr, b.prog_seq, b.repeatfirst))
        return;
    // Code 3 is 11-bit DC precision (code 0 is 8 bits), which only profiles 1 and 7 may use.
    if (!highOr422 && b.dc_prec == 3 && fail<V078>())
        return;
    if (m_fr > 30 && l >= 8 && fail<V079>(m_fr))
        return;

    // Field pictures have half the height, and their vertical limit is one lower in every row that
    // has limits, for example 4 instead of 5 at Main level.
    const int vertLimit = b.fieldpic ? row.maxVertFcodeField : row.maxVertFcodeFrame;
    static constexpr Rule kOverLevel[] = {V080, V081, V082, V083};
    static_assert(allTake<int, int, int>(kOverLevel));
    // Becomes false only when report asks to stop. A code over its limit that was reported without
    // a stop still leaves it true, and the checks below go on.
    const bool within = eachFcode(b, entries(), [&](int i, const FcodeField& f, const motion_data_entry& e) {
        const int code = e.*f.code;
        const int limit = f.vertical ? vertLimit : row.maxHorFcode;
        return code > limit && report(kOverLevel[f.index], i, code, limit);
    });
    if (!within)
        return;

    if (m_w > row.maxWidth && fail<V084>(m_w, row.maxWidth))
        return;
    // Compared as whole hundredths, so a rate computed as a fraction need not equal 25.0 or 50.0
    // exactly.
    const int hund = hundredths(m_fr);
    const int maxHeight = (hund == 2500 || hund == 5000) ? row.maxHeight25 : row.maxHeightOther;
    if (p != 7 && m_h > maxHeight && fail<V085>(m_h, maxHeight))
        return;
    // Sizes are rounded up to whole 16x16 macroblocks; without prog_seq the height goes up to a
    // multiple of 32, as each field needs whole macroblock rows. 720x576 progressive gives 36 * 45
    // * 256 = 414720 samples, at 25 frames 10368000, exactly the Main profile limit at Main level.
    // 1920x1080 interlaced gives 34 * 120 * 512 = 2088960, at 30 frames 62668800, again just
    // allowed at High level.
    const int64_t w16 = (int64_t{m_w} + 15) / 16;
    const int64_t samplesPerFrame = b.prog_seq ? ((int64_t{m_h} + 15) / 16) * w16 * 256
                                               : ((int64_t{m_h} + 31) / 32) * w16 * 512;
    const int64_t samples = trunc64(static_cast<double>(samplesPerFrame) * m_fr);
    // Profiles 4 and 5 hold 0 in the 4:2:2 column, so 4:2:2 there also breaks this limit if the
    // chroma rule above did not stop the method.
    const int64_t maxSamples = b.chroma_format == 2 ? row.maxSamples422 : row.maxSamples420;
    if (samples > maxSamples && fail<V086>(m_w, m_h, m_fr))
        return;
    const double limit = row.maxMbits * 1000000.0;
    const double r = m_cbr ? b.bit_rate : b.max_bit_rate;
    if (r > limit && fail<V087>(trunc32(r), row.maxMbits * 1000000))
        return;
    if (b.vbv_buffer_size > row.maxVbv && fail<V088>(b.vbv_buffer_size, row.maxVbv))
        return;
    if (b.constrparms && fail<V153>(b.constrparms))
        return;
}

// Tests the constrained parameter set of MPEG-1; the argument is used only in the reports, the
// caller decides whether the set applies. The macroblock limits are tighter than the plain size:
// 352x288 gives 22 * 18 = 396 macroblocks and at 25 frames 9900 per second, which just passes,
// while 720x576 lies within 768x576 but has 1620. The five picture conditions share one rule and
// give one report.
void Check::constrained(int constrparms)
{
    const mpeg_v_settings& b = s();
    const double frs = mp2vStandardFrameRate(b.frame_rate_code);
    const int64_t mbs = ((int64_t{m_h} + 15) / 16) * ((int64_t{m_w} + 15) / 16);
    if ((m_w > 768 || m_h > 576 || mbs > 396 || static_cast<double>(mbs) * frs > 9900 ||
         frs > 30) &&
        fail<V139>(constrparms))
        return;
    const double r = m_cbr ? b.bit_rate : b.max_bit_rate;
    if (r > 1856000 && fail<V140>(trunc32(r), constrparms, 1856000))
        return;
    if (b.vbv_buffer_size > 20 && fail<V141>(b.vbv_buffer_size, constrparms))
        return;
    static constexpr Rule kOverConstrained[] = {V142, V143, V144, V145};
    static_assert(allTake<int, int>(kOverConstrained));
    eachFcode(b, entries(), [&](int i, const FcodeField& f, const motion_data_entry& e) {
        const int code = e.*f.code;
        return code > 4 && report(kOverConstrained[f.index], i, code);
    });
}

// Requires the settings that exist only for MPEG-2 to hold their neutral values: progressive,
// 4:2:0, 8-bit DC, no pulldown, and zero in all three entries of the quantizer scale, VLC and scan
// tables.
void Check::mpeg1Rules()
{
    const mpeg_v_settings& b = s();
    if (b.constrparms) {
        constrained(b.constrparms);
        // constrained returns nothing, so m_stop is what tells that the checking has to end here
        // too.
        if (m_stop)
            return;
    }
    if (b.prog_seq == 0 && fail<V146>(0))
        return;
    if (b.chroma_format != 1 && fail<V147>())
        return;
    if (b.dc_prec != 0 && fail<V148>())
        return;
    if (b.video_pulldown_flag != 0 && fail<V149>())
        return;
    for (int i = 0; i < 3; ++i) {
        const int q = b.qscale_tab[i];
        const int v = b.intravlc_tab[i];
        const int a = b.altscan_tab[i];
        if (q != 0 && fail<V150>(i, q))
            return;
        if (v != 0 && fail<V151>(i, v))
            return;
        if (a != 0 && fail<V152>(i, a))
            return;
    }
}

// Checks combinations of fields rather than single values. A progressive sequence needs
// progressive frames and frame prediction in all three entries, a progressive frame excludes field
// pictures, and repeated fields or pulldown need a progressive frame.
void Check::pictureStructure()
{
    const mpeg_v_settings& b = s();
    const int pd = b.video_pulldown_flag;
    if (b.prog_seq && b.prog_frame == 0 && fail<V154>(b.prog_seq, 0))
        return;
    if (b.prog_frame && b.fieldpic && fail<V155>(b.prog_frame, b.fieldpic))
        return;
    if (b.prog_frame == 0 && (b.repeatfirst || pd) && fail<V156>(0, b.repeatfirst))
        return;
    if (b.prog_seq) {
        for (int i = 0; i < 3; ++i) {
            if (b.frame_pred_dct_tab[i] == 0 && fail<V157>(b.prog_seq, i, 0))
                return;
        }
    }
    // In a progressive sequence topfirst may be set only together with repeatfirst, and pulldown
    // modes 1 and 2 are refused.
    if (b.prog_seq && ((b.repeatfirst == 0 && b.topfirst) || pd == 1 || pd == 2) &&
        fail<V158>(b.prog_seq, b.repeatfirst, b.topfirst))
        return;
    // Constant rate refuses 1 and the other modes refuse 0, which matches what the stream import
    // stores for the two cases.
    if (((m_cbr && b.fixed_vbv_delay == 1) || (!m_cbr && b.fixed_vbv_delay == 0)) &&
        fail<V159>(b.constant_bitrate, b.fixed_vbv_delay))
        return;
    static constexpr Rule kBeyondCode[] = {V160, V162, V163, V164};
    static_assert(allTake<int, int, int>(kBeyondCode));
    // A search range may equal what its code covers but not exceed it. The result of eachFcode is
    // not needed, as no check follows.
    eachFcode(b, entries(), [&](int i, const FcodeField& f, const motion_data_entry& e) {
        const int search = e.*f.search;
        const int code = e.*f.code;
        return search > rangeForFcode(code) && report(kBeyondCode[f.index], i, search, code);
    });
}

} // namespace mp2vcheck

// Finds the row by arithmetic: profile 4 at level 8 gives 4 * 4 + (8 - 4) / 2 = 18, which is entry
// 14, the 720x576 row. The 64-bit index keeps extreme ints from overflowing before the range test.
// The reference points to static data and stays valid for the life of the program.
const Mp2vProfileLevel& profileLevelLimits(int profile, int level)
{
    using namespace mp2vcheck;
    const int64_t index = int64_t{profile} * 4 + (int64_t{level} - 4) / 2;
    if (index < 4 || index > 31)
        return kUndefined;
    return kProfileLevel[index - 4];
}
