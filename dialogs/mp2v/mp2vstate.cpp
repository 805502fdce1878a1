// The dialog's conversions between its working copy and the pages' fields, the
// dependency rules between fields and the settings check after every change.
#include <cmath>
#include <cstddef>
#include <cstring>

#include <QSignalBlocker>

#include "containerpages.h"
#include "kxdlg/dialogsupport.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/dlgmessages.h"
#include "mp2vbinding.h"
#include "mp2vlabels.h"
#include "mp2vmotion.h"
#include "mpeg2videoencoderdlg.h"
#include "ui_mpeg2videoencoderdlg.h"

namespace {

// Codes 3 and 6 are the 25 and 50 frames per second entries of the rate table in stateToSettings;
// all other codes, 24 included, count as not PAL.
bool isPal(const mpeg_v_settings& s)
{
    return s.frame_rate_code == 3 || s.frame_rate_code == 6;
}

// QMap iterates in key order, so when several names share a code the one that sorts first is
// shown. A code without a name gives a null string.
QString firstNameOf(const QMap<QString, int>& map, int code)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.value() == code)
            return it.key();
    return QString();
}

// QByteArray copies the bytes, so the result does not depend on the settings afterwards. The
// pointer must have 64 readable bytes behind it.
QByteArray bytesOf(const uint8_t* m)
{
    return QByteArray(reinterpret_cast<const char*>(m), 64);
}

// Copies the raw four bytes, so they can be taken apart without regard to alignment or sign.
uint32_t mquantOf(const mpeg_v_settings& s)
{
    uint32_t v;
    std::memcpy(&v, &s.mquant_value, sizeof v);
    return v;
}

// The three quantisers of a mquant_value: one for all, or I, P, B in bytes 1 to 3.
void quantisersOf(uint32_t mquant, int q[3])
{
    // A non-zero low byte wins: 0x00000008 gives 8, 8, 8, while 0x0C0A0800 gives I 8, P 10 and B
    // 12.
    const int single = int(mquant & 0xFF);
    for (int i = 0; i < 3; ++i)
        q[i] = single ? single : int((mquant >> (8 * (i + 1))) & 0xFF);
}

QString label(const char* const* list, int index)
{
    return mp2vLabel(list, index);
}

// The text of a field, or an empty text when absent.
QString textOf(const ConfigState& state, const char* field)
{
    return state.fieldValue(QString::fromLatin1(field)).toString();
}

// Through the host the engine's encoder (FFmpeg's) codes the settings: the fields it cannot
// follow (the dialog's rows of kxdlg/unwritten.h) are shown, disabled.
bool engineCodes(unsigned flags)
{
    return (flags & KX_DLG_HOST_APPLICATION) != 0;
}

// The three state builders call this last, when their fields are in place, so that no later insert
// sets the enabled flag of a field again.
void disableUnwritten(ConfigState& state, unsigned flags)
{
    if (engineCodes(flags))
        kxDisableUnwrittenFields(state, "mp2v");
}

// A state may carry just some fields; stateToSettings uses this test to leave the settings of
// absent fields alone.
bool has(const ConfigState& state, const char* field)
{
    return state.contains(QString::fromLatin1(field));
}

// The field's integer when present, else the current value.
int intOr(const ConfigState& state, const char* field, int current)
{
    return has(state, field) ? state.fieldValue(QString::fromLatin1(field)).toInt() : current;
}

// Used with a byte offset into the block, since the packed layout rules out an int pointer to an
// unaligned member.
void storeInt(void* at, int32_t v)
{
    std::memcpy(at, &v, sizeof v);
}

int32_t loadInt(const void* at)
{
    int32_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace

// Shows the whole block on the type list and the pages. It can also change the block: a video type
// the dialog does not know is replaced first, because the fields' values and enabled states below
// depend on the type.
void MPEG2VideoEncoderDlg::settingsToState()
{
    // Known codes must skip the translation, since the host's numbering overlaps the dialog's: 16
    // and 17 as host ids mean types 14 and 15. An id that is in neither list ends as type 2.
    if (!m_videoTypes.values().contains(settings.video_type))
        settings.video_type = videoTypeFromHostId(settings.video_type);
    {
        // Changing the index makes the combo box emit its signals; they are blocked so that
        // showing the current type is not taken for the user picking one. The blocker ends with
        // this scope.
        const QSignalBlocker blocker(ui->presetList);
        ui->presetList->setCurrentIndex(ui->presetList->findText(firstNameOf(m_videoTypes, settings.video_type),
                                                                 Qt::MatchExactly | Qt::MatchCaseSensitive));
        ui->presetList->setEnabled(!(flags & KX_DLG_LOCK_TYPE));
    }
    const bool mpeg2 = isMpeg2DialogType(settings.video_type);
    const ConfigState basic = basicState(mpeg2);
    // A page pointer can be null, so each one is tested before its state is applied.
    if (m_basicPage)
        m_basicPage->applyState(basic);
    const ConfigState advanced = advancedState(mpeg2);
    if (m_advancedPage)
        m_advancedPage->applyState(advanced);
    const ConfigState misc = miscState(mpeg2);
    if (m_miscPage)
        m_miscPage->applyState(misc);
}

// Builds the states afresh from the settings without asking the pages, so fields are included even
// when their page does not exist. The three parts share no field name, so the merge replaces
// nothing.
ConfigState MPEG2VideoEncoderDlg::fieldStates() const
{
    const bool mpeg2 = isMpeg2DialogType(settings.video_type);
    ConfigState all = basicState(mpeg2);
    for (const ConfigState& part : {advancedState(mpeg2), miscState(mpeg2)})
        for (auto it = part.cbegin(); it != part.cend(); ++it)
            all.insert(it.key(), it->value, it->enabled);
    return all;
}

// The third argument of insert is whether the field can be edited. A setting outside the range its
// label list covers is left out of the state instead of being shown with a wrong label.
ConfigState MPEG2VideoEncoderDlg::basicState(bool mpeg2) const
{
    const mpeg_v_settings& s = settings;
    ConfigState st;
    const int ar = s.aspectratio;
    QString aspect;
    // Reverses the mapping in stateToSettings. For MPEG-2 any code but 1 and 2 shows entry 3; for
    // MPEG-1 codes 3 and 6 show entry 3 and the rest, such as 8 and 12, show entry 2.
    if (mpeg2)
        aspect = label(aspectRatioLabels, ar == 1 ? 1 : ar == 2 ? 2
                                                                : 3);
    else
        aspect = label(aspectRatioLabels, ar == 1 ? 1 : (ar == 3 || ar == 6) ? 3
                                                                             : 2);
    // Edited for the engine, a VideoCD or SuperVCD block keeps the aspect it had before the
    // dialog, whatever the dialog chose.
    const bool keptAspect = engineCodes(flags) && (s.video_type == 1 || s.video_type == 3);
    st.insert("Aspect Ratio", aspect, !keptAspect);
    // Indexed by frame-rate code, with slot 0 unused. Label 4 is missing from the table because it
    // is the drop-frame variant of code 4: that code shows label 3, or label 4 when drop_frame_tc
    // is set, and code 5 goes on with label 5.
    static const int kRateIndex[] = {-1, 0, 1, 2, 3, 5, 6, 7, 8};
    if (s.frame_rate_code >= 1 && s.frame_rate_code <= 8) {
        int index = kRateIndex[s.frame_rate_code];
        if (s.frame_rate_code == 4 && s.drop_frame_tc)
            index = 4;
        st.insert("Frame Rate", label(frameRateLabels, index), !(flags & KX_DLG_LOCK_FRAME_RATE));
    }
    // Flags 1 and 4, 2 and 5, and 6 and 7 share a label, being the forms for an interlaced and a
    // progressive sequence. Flag 3 has no label, so the field is then absent.
    static const int kTelecine[] = {0, 1, 2, -1, 1, 2, 3, 3};
    if (s.video_pulldown_flag >= 0 && s.video_pulldown_flag <= 7 && kTelecine[s.video_pulldown_flag] >= 0)
        st.insert("Telecine", label(telecineLabels, kTelecine[s.video_pulldown_flag]),
                  mpeg2 && s.prog_frame && s.frame_rate_code < 4);
    st.insert("Progressive Sequence", bool(s.prog_seq), mpeg2);
    // A progressive sequence forces progressive frames, and progressive frames force topfirst to
    // 0, both in applyDependencyRules. The fields that could contradict this are therefore shown
    // disabled.
    st.insert("Picture Structure", label(picStructLabels, s.prog_frame ? 0 : 1), mpeg2 && !s.prog_seq);
    st.insert("Field Order", label(fieldOrderLabels, s.topfirst ? 1 : 0), mpeg2 && !s.prog_seq && !s.prog_frame);
    st.insert("Horizontal Size", int(s.def_horizontal_size), !(flags & KX_DLG_LOCK_SIZE));
    st.insert("Vertical Size", int(s.def_vertical_size), !(flags & KX_DLG_LOCK_SIZE));
    // Rates are stored in bit/s and shown in kbit/s, so 6000000 appears as 6000. The mode decides
    // which rate fields exist in the state at all.
    const double bitRate = s.bit_rate, avg = s.avg_bit_rate, max = s.max_bit_rate;
    if (s.constant_bitrate == MP2V_RATE_CONSTANT) {
        st.insert("Bitrate Mode", mp2vBrModeLabel(MP2V_RATE_CONSTANT), true);
        st.insert("Target Bitrate", bitRate / 1000.0, true);
        st.insert("Buffer Size", int(s.vbv_buffer_size), true);
    } else if (s.constant_bitrate == MP2V_RATE_CONST_QUANTIZER || s.constant_bitrate == MP2V_RATE_CONST_QUANTIZER_STRICT) {
        st.insert("Bitrate Mode", mp2vBrModeLabel(s.constant_bitrate), true);
        int q[3];
        quantisersOf(mquantOf(s), q);
        st.insert("IQuant", q[0], true);
        st.insert("PQuant", q[1], true);
        st.insert("BQuant", q[2], true);
    } else {
        // Any mode value not matched above is shown as variable, as applyBitrate also treats it.
        st.insert("Bitrate Mode", mp2vBrModeLabel(MP2V_RATE_VARIABLE), true);
        st.insert("Target Bitrate", avg / 1000.0, true);
        st.insert("Max Bitrate", max / 1000.0, true);
        st.insert("Buffer Size", int(s.vbv_buffer_size), true);
    }
    disableUnwritten(st, flags);
    return st;
}

ConfigState MPEG2VideoEncoderDlg::advancedState(bool mpeg2) const
{
    const mpeg_v_settings& s = settings;
    ConfigState st;
    st.insert("Profile", firstNameOf(m_profiles, s.profile), mpeg2);
    st.insert("Level", firstNameOf(m_levels, s.level), mpeg2);
    st.insert("Min. I-Frame Distance", int(s.min_N), true);
    st.insert("Max. I-Frame Distance", int(s.N), true);
    st.insert("Max. P-Frame Distance", int(s.M), true);
    st.insert("Closed GOP", int(s.ClosedGOP_Interval), true);
    const uint32_t f = s.features_flags;
    const bool b80 = f & MP2V_FEATURE_LEADING_B_2, b40 = f & MP2V_FEATURE_LEADING_B_1;
    // The indices match the bit table in stateToSettings: 0x80 alone is entry 0, 0x40 alone entry
    // 1, neither is entry 2 and both are entry 3.
    st.insert("Leading Bs", label(leadingBLabels, b80 && b40 ? 3 : b80 ? 0
                                                               : b40   ? 1
                                                                       : 2),
              true);
    const uint32_t scd = f & (MP2V_FEATURE_SCD_FAST | MP2V_FEATURE_SCD_REFINED | MP2V_FEATURE_SCD_REGULAR);
    // The three bits are meant to exclude one another; a combination such as 0x30 matches none of
    // the tests and shows entry 0, the same as no bit.
    const int gop = scd == MP2V_FEATURE_SCD_FAST ? 1 : scd == MP2V_FEATURE_SCD_REGULAR ? 3
                                                   : scd == MP2V_FEATURE_SCD_REFINED   ? 2
                                                                                       : 0;
    st.insert("Auto GOP Placement", label(autoGOPLabels, gop), true);
    // Format codes start at 1 and labels at 0. Any other code leaves the field out.
    if (s.chroma_format == 1 || s.chroma_format == 2)
        st.insert("Chroma Format", label(chromaFormatLabels, s.chroma_format - 1), mpeg2);
    if (s.dc_prec >= 0 && s.dc_prec <= 2)
        st.insert("DC Precision", label(dcPrecisionLabels, s.dc_prec), mpeg2);
    // Entry 0 of each of these tables stands for all three on the page, so a block whose entries
    // differ shows just the first one.
    st.insert("Prediction/DCT", label(predictionDCTLabels, s.frame_pred_dct_tab[0] ? 1 : 0), mpeg2 && !s.prog_seq && !s.prog_frame);
    st.insert("Quantization Scale", label(quantScaleLabels, s.qscale_tab[0] ? 1 : 0), mpeg2);
    st.insert("VLC Format", label(vlcFormatLabels, s.intravlc_tab[0] ? 1 : 0), mpeg2);
    // The engine's encoder scans alternately only pictures it codes with field or frame
    // DCT per macroblock: those of an interlaced sequence predicted field-wise.
    st.insert("Scanning Order", label(scanOrderLabels, s.altscan_tab[0] ? 1 : 0),
              mpeg2 && !s.prog_seq && !s.prog_frame && !s.frame_pred_dct_tab[0]);
    // With automatic adjustment on, applyMotion recomputes the search type and ranges and ignores
    // these three fields, so they are shown but cannot be edited.
    const bool manual = !meAutoAdjust;
    // Bit 0 of the search type is the sub-pixel mode and bits 1 to 4 are the search mode: 17 is
    // mode 8 with sub-pixel entry 1.
    st.insert("Search Mode", label(searchModeLabels, (s.motion_search_type >> 1) & 15), manual);
    st.insert("Sub Pixel Mode", label(subPelModeLabels, (s.motion_search_type & 1) ? 1 : 0), manual);
    // Record 1 holds the range for a distance of one picture, while record 0 holds M times that.
    // With M 1 or less record 0 is used, as setMotionData fills no record 1.
    const motion_data_entry& rec = s.motion_data[s.M > 1 ? 1 : 0];
    st.insert("Search Range", std::max<int>(rec.sxf, rec.syf), manual);
    st.insert("Noise Sensitivity", int(s.qt_noise_sensitivity & 31), true);
    // Bit 0 of user_iquant and user_niquant belongs to the plain matrix and bit 1 to the chroma
    // one. The weights are put in the state even when the bit is clear; the field is just
    // disabled.
    st.insert("Intra Matrix", bytesOf(s.intra_q), mpeg2 && (s.user_iquant & 1));
    st.insert("Use Intra Matrix", bool(s.user_iquant & 1), mpeg2);
    st.insert("Inter Matrix", bytesOf(s.inter_q), mpeg2 && (s.user_niquant & 1));
    st.insert("Use Inter Matrix", bool(s.user_niquant & 1), mpeg2);
    st.insert("Chroma Intra Matrix", bytesOf(s.chroma_intra_q), mpeg2 && (s.user_iquant & 2));
    st.insert("Use Chroma Intra Matrix", bool(s.user_iquant & 2), mpeg2);
    st.insert("Chroma Inter Matrix", bytesOf(s.chroma_inter_q), mpeg2 && (s.user_niquant & 2));
    st.insert("Use Chroma Inter Matrix", bool(s.user_niquant & 2), mpeg2);
    disableUnwritten(st, flags);
    return st;
}

ConfigState MPEG2VideoEncoderDlg::miscState(bool mpeg2) const
{
    const mpeg_v_settings& s = settings;
    const uint32_t f = s.features_flags;
    // Either bit means that the incoming order is used. If both are set, top field first wins in
    // the label below.
    const bool tff = f & MP2V_FEATURE_INPUT_TFF, bff = f & MP2V_FEATURE_INPUT_BFF;
    ConfigState st;
    st.insert("Inverse Color Range", bool(f & MP2V_FEATURE_INVERT_RANGE), true);
    st.insert("Use Incoming Field Order", tff || bff, mpeg2);
    st.insert("Incoming Field Order", label(fieldOrderLabels, tff ? 1 : 0), mpeg2 && (tff || bff));
    st.insert("Write SMPTE 328M Timecode", bool(f & MP2V_FEATURE_SMPTE_328M), mpeg2);
    st.insert("Write Picture Display Extension", bool(s.write_pde), mpeg2);
    st.insert("Write Sequence Display Extension", bool(s.write_sde), mpeg2);
    st.insert("Write Sequence Header Every GOP", bool(s.write_sh), mpeg2);
    st.insert("Write Sequence End Code", bool(s.write_sec), mpeg2);
    disableUnwritten(st, flags);
    return st;
}

// Sets the type and lets the bound defaults function fill the block for it and the norm, then
// shows the result. A name missing from the type list falls back to type 0.
void MPEG2VideoEncoderDlg::loadDefaults(const QString& typeName, bool pal)
{
    settings.video_type = m_videoTypes.value(typeName, 0);
    mp2vDefaultsFunction()(&settings, settings.video_type, pal ? 1 : 0);
    settingsToState();
}

// Applies the fields present in the state in a fixed order. A preset or type change ends the call
// early; otherwise later steps read what earlier ones stored, the dependency rules overrule single
// fields, and the pages are refreshed last so that they show the corrected values.
void MPEG2VideoEncoderDlg::stateToSettings(const ConfigState& state)
{
    mpeg_v_settings& s = settings;
    const bool mpeg2 = isMpeg2DialogType(s.video_type);
    // Read before loadDefaults can replace the block, so a new preset is loaded for the norm that
    // was in effect.
    const bool pal = isPal(s);
    // Returns at once, because the other fields in the state describe the old block and would
    // overwrite the defaults just loaded.
    if (has(state, "Restore Preset")) {
        loadDefaults(textOf(state, "Restore Preset"), pal);
        return;
    }
    if (has(state, "Video Type")) {
        loadDefaults(textOf(state, "Video Type"), pal);
        return;
    }
    s.def_horizontal_size = intOr(state, "Horizontal Size", s.def_horizontal_size);
    s.def_vertical_size = intOr(state, "Vertical Size", s.def_vertical_size);
    setDisplaySize(&s);

    if (has(state, "Aspect Ratio")) {
        // MPEG-1 codes depend on the norm: entry 2 stores 8 for PAL and 12 otherwise, entry 3
        // stores 3 or 6. basicState maps these codes back to the same entries. A text not in the
        // list changes nothing.
        const int index = mp2vLabelIndex(aspectRatioLabels, textOf(state, "Aspect Ratio"));
        if (index == 0 || index == 1)
            s.aspectratio = 1;
        else if (index == 2)
            s.aspectratio = mpeg2 ? 2 : pal ? 8
                                            : 12;
        else if (index == 3)
            s.aspectratio = (mpeg2 || pal) ? 3 : 6;
    }
    if (has(state, "Frame Rate")) {
        // The rows follow the order of frameRateLabels. Code 4 appears twice because the list has
        // entries with and without drop-frame timecode; the second, index 4, sets the drop flag.
        static const struct {
            int code;
            double rate;
        } kRates[] = {{1, 24000.0 / 1001}, {2, 24}, {3, 25}, {4, 30000.0 / 1001}, {4, 30000.0 / 1001}, {5, 30}, {6, 50}, {7, 60000.0 / 1001}, {8, 60}};
        const int index = mp2vLabelIndex(frameRateLabels, textOf(state, "Frame Rate"));
        if (index >= 0) {
            s.frame_rate_code = kRates[index].code;
            s.frame_rate = kRates[index].rate;
            s.drop_frame_tc = index == 4 ? 1 : 0;
        }
    }
    if (has(state, "Picture Structure")) {
        const int index = mp2vLabelIndex(picStructLabels, textOf(state, "Picture Structure"));
        if (index >= 0)
            s.prog_frame = index == 0 ? 1 : 0;
    }
    if (has(state, "Progressive Sequence"))
        s.prog_seq = state.fieldValue("Progressive Sequence").toBool() ? 1 : 0;
    if (has(state, "Field Order")) {
        const int index = mp2vLabelIndex(fieldOrderLabels, textOf(state, "Field Order"));
        if (index >= 0)
            s.topfirst = index;
    }
    // Must come after Progressive Sequence, whose new value selects the table: entry 3 stores 7
    // for a progressive sequence and 6 for an interlaced one.
    if (has(state, "Telecine")) {
        static const int kProg[] = {0, 4, 5, 7}, kInter[] = {0, 1, 2, 6};
        const int index = mp2vLabelIndex(telecineLabels, textOf(state, "Telecine"));
        if (index >= 0)
            s.video_pulldown_flag = s.prog_seq ? kProg[index] : kInter[index];
    }
    applyBitrate(state);

    if (has(state, "Profile"))
        s.profile = m_profiles.value(textOf(state, "Profile"), 0);
    if (has(state, "Level"))
        s.level = m_levels.value(textOf(state, "Level"), 0);
    // The distances have to be stored before applyMotion runs, as M sets how many motion records
    // are filled and how far their ranges reach.
    s.min_N = intOr(state, "Min. I-Frame Distance", s.min_N);
    s.N = intOr(state, "Max. I-Frame Distance", s.N);
    s.M = intOr(state, "Max. P-Frame Distance", s.M);
    s.ClosedGOP_Interval = intOr(state, "Closed GOP", s.ClosedGOP_Interval);
    if (has(state, "Leading Bs")) {
        // Both bits are cleared before one entry's bits are set, so an old choice cannot linger.
        // An unknown text sets neither, which is the same as entry 2.
        static const uint32_t kBits[] = {0x80, 0x40, 0, 0xC0};
        const int index = mp2vLabelIndex(leadingBLabels, textOf(state, "Leading Bs"));
        s.features_flags = (s.features_flags & ~0xC0u) | (index >= 0 ? kBits[index] : 0u);
    }
    if (has(state, "Auto GOP Placement")) {
        // The mask 0x830 covers the three bits 0x10, 0x20 and 0x800, so at most one of them is set
        // afterwards; an unknown text clears all three.
        static const uint32_t kBits[] = {0, 0x10, 0x20, 0x800};
        const int index = mp2vLabelIndex(autoGOPLabels, textOf(state, "Auto GOP Placement"));
        s.features_flags = (s.features_flags & ~0x830u) | (index >= 0 ? kBits[index] : 0u);
    }
    if (has(state, "Chroma Format")) {
        const int index = mp2vLabelIndex(chromaFormatLabels, textOf(state, "Chroma Format"));
        if (index >= 0)
            s.chroma_format = index + 1;
    }
    if (has(state, "DC Precision")) {
        const int index = mp2vLabelIndex(dcPrecisionLabels, textOf(state, "DC Precision"));
        if (index >= 0)
            s.dc_prec = index;
    }
    const std::pair<const char*, const char* const*> pictureFields[] = {
        {"Prediction/DCT", predictionDCTLabels}, {"Quantization Scale", quantScaleLabels}, {"VLC Format", vlcFormatLabels}, {"Scanning Order", scanOrderLabels}};
    uint8_t* const block = reinterpret_cast<uint8_t*>(&s);
    // Runs parallel to pictureFields: entry i here is the table that field i is written to, so
    // both lists must keep the same order.
    const size_t tables[] = {offsetof(mpeg_v_settings, frame_pred_dct_tab), offsetof(mpeg_v_settings, qscale_tab),
                             offsetof(mpeg_v_settings, intravlc_tab), offsetof(mpeg_v_settings, altscan_tab)};
    for (int i = 0; i < 4; ++i) {
        if (!has(state, pictureFields[i].first))
            continue;
        const int index = mp2vLabelIndex(pictureFields[i].second, textOf(state, pictureFields[i].first));
        // The label index is itself the stored value and goes into all three int32 entries, 4
        // bytes apart.
        if (index >= 0)
            for (int k = 0; k < 3; ++k)
                storeInt(block + tables[i] + 4 * k, index);
    }
    applyMotion(state);
    // Comes after applyMotion because automatic adjustment sets the sensitivity to 0; a value in
    // the state then replaces that.
    s.qt_noise_sensitivity = intOr(state, "Noise Sensitivity", s.qt_noise_sensitivity);
    applyMatrices(state);
    applyMisc(state);
    applyDependencyRules(state, pal);
    settingsToState();
}

// The mode is stored first, since the branches below go by the new mode and touch just the rates
// that belong to it. An unknown mode text means variable.
void MPEG2VideoEncoderDlg::applyBitrate(const ConfigState& state)
{
    mpeg_v_settings& s = settings;
    if (has(state, "Bitrate Mode")) {
        const int mode = mp2vBrModeOf(textOf(state, "Bitrate Mode"));
        s.constant_bitrate = mode >= 0 ? mode : MP2V_RATE_VARIABLE;
        s.fixed_vbv_delay = s.constant_bitrate == MP2V_RATE_CONSTANT ? 0 : 1;
    }
    // Rates travel in whole kbit/s.
    auto kbps = [&state](const char* field, double current) {
        // The current rate is cut to whole kbit/s even when its field is absent: 1150500 becomes
        // 1150000.
        return has(state, field) ? double(state.fieldValue(QString::fromLatin1(field)).toInt())
                                 : double(int(current / 1000.0));
    };
    if (s.constant_bitrate == MP2V_RATE_CONSTANT) {
        s.bit_rate = kbps("Target Bitrate", s.bit_rate) * 1000.0;
        s.vbv_buffer_size = intOr(state, "Buffer Size", s.vbv_buffer_size);
    } else if (s.constant_bitrate == MP2V_RATE_CONST_QUANTIZER || s.constant_bitrate == MP2V_RATE_CONST_QUANTIZER_STRICT) {
        const uint32_t old = mquantOf(s);
        int q[3];
        quantisersOf(old, q);
        q[0] = intOr(state, "IQuant", q[0]);
        q[1] = intOr(state, "PQuant", q[1]);
        q[2] = intOr(state, "BQuant", q[2]);
        uint32_t value;
        // The single-byte form is kept if the old value used it and all three quantisers still
        // agree. From 8, changing B to 10 gives 0x0A080800; a value once split stays split even
        // when the three become equal again.
        if ((old & 0xFF) && q[0] == q[1] && q[1] == q[2])
            value = uint32_t(q[0]);
        else
            value = (uint32_t(q[0] & 0xFF) << 8) | (uint32_t(q[1] & 0xFF) << 16) | (uint32_t(q[2] & 0xFF) << 24);
        std::memcpy(&s.mquant_value, &value, sizeof value);
    } else {
        const double avg = kbps("Target Bitrate", s.avg_bit_rate) * 1000.0;
        const double max = kbps("Max Bitrate", s.max_bit_rate) * 1000.0;
        s.avg_bit_rate = avg;
        s.max_bit_rate = max;
        // A maximum of 0 or below (from a file, an import or the host) leaves the
        // minimum as it was rather than dividing by it.
        if (max > 0)
            s.min_bit_rate = avg * 0.85 * avg / max;
        s.vbv_buffer_size = intOr(state, "Buffer Size", s.vbv_buffer_size);
    }
}

void MPEG2VideoEncoderDlg::applyMotion(const ConfigState& state)
{
    mpeg_v_settings& s = settings;
    // The switch is kept in the dialog, not in the settings block, so it holds for later calls
    // whose state lacks the field.
    if (has(state, "ME Auto Adjust"))
        meAutoAdjust = state.fieldValue("ME Auto Adjust").toBool() ? 1 : 0;
    // Recomputed on every call while the switch is on, so the records follow a new frame size or
    // M. Range 16 stores search type 17, and the manual fields below are not looked at.
    if (meAutoAdjust) {
        autoMotionData(&s, 16);
        return;
    }
    // The label text is itself the mode number, so it is converted directly; a text that is not a
    // number gives 0. Doubling leaves bit 0 free for the sub-pixel mode: mode 8 gives 16, or 17
    // with that bit kept.
    if (has(state, "Search Mode"))
        s.motion_search_type = uint8_t((s.motion_search_type & 1) | (textOf(state, "Search Mode").toInt() * 2));
    if (has(state, "Sub Pixel Mode")) {
        const bool half = textOf(state, "Sub Pixel Mode") == mp2vLabel(subPelModeLabels, 1);
        s.motion_search_type = uint8_t((s.motion_search_type & ~1) | (half ? 1 : 0));
    }
    // Relies on the frame size and M that stateToSettings has already stored, because the value is
    // scaled by both.
    if (has(state, "Search Range"))
        motionDataForRange(&s, state.fieldValue("Search Range").toInt());
}

void MPEG2VideoEncoderDlg::applyMatrices(const ConfigState& state)
{
    mpeg_v_settings& s = settings;
    // Two matrices share each flag word, told apart by the bit. The flag words are named by offset
    // because of the packed layout, while the weights are single bytes and can be pointed to
    // directly.
    const struct {
        const char* use;
        const char* matrix;
        size_t bits;
        int32_t bit;
        uint8_t* weights;
    } kMatrices[] = {
        {"Use Intra Matrix", "Intra Matrix", offsetof(mpeg_v_settings, user_iquant), 1, s.intra_q},
        {"Use Inter Matrix", "Inter Matrix", offsetof(mpeg_v_settings, user_niquant), 1, s.inter_q},
        {"Use Chroma Intra Matrix", "Chroma Intra Matrix", offsetof(mpeg_v_settings, user_iquant), 2, s.chroma_intra_q},
        {"Use Chroma Inter Matrix", "Chroma Inter Matrix", offsetof(mpeg_v_settings, user_niquant), 2, s.chroma_inter_q},
    };
    uint8_t* const block = reinterpret_cast<uint8_t*>(&s);
    for (const auto& m : kMatrices) {
        if (has(state, m.use)) {
            // Read, changed and written back so that the other matrix's bit survives: ticking the
            // chroma intra matrix turns 1 into 3.
            const int32_t bits = loadInt(block + m.bits);
            storeInt(block + m.bits, state.fieldValue(QString::fromLatin1(m.use)).toBool() ? (bits | m.bit) : (bits & ~m.bit));
        }
        if (has(state, m.matrix)) {
            const QByteArray bytes = state.fieldValue(QString::fromLatin1(m.matrix)).toByteArray();
            // At most 64 bytes are copied, so a longer array cannot run over the next field; a
            // shorter one replaces just the first weights.
            std::memcpy(m.weights, bytes.constData(), std::min<size_t>(bytes.size(), 64));
        }
    }
}

void MPEG2VideoEncoderDlg::applyMisc(const ConfigState& state)
{
    mpeg_v_settings& s = settings;
    auto setBit = [&s](uint32_t bit, bool on) {
        s.features_flags = on ? (s.features_flags | bit) : (s.features_flags & ~bit);
    };
    if (has(state, "Inverse Color Range"))
        setBit(MP2V_FEATURE_INVERT_RANGE, state.fieldValue("Inverse Color Range").toBool());
    const uint32_t order = MP2V_FEATURE_INPUT_TFF | MP2V_FEATURE_INPUT_BFF;
    // Switching the option on starts with bottom field first, because both bits are cleared and
    // one has to be set for the option to read as on.
    if (has(state, "Use Incoming Field Order")) {
        s.features_flags &= ~order;
        setBit(MP2V_FEATURE_INPUT_BFF, state.fieldValue("Use Incoming Field Order").toBool());
    }
    // Handled after the switch so that it can replace the default order set there. A state that
    // carries this field ends with exactly one of the two bits set.
    if (has(state, "Incoming Field Order")) {
        s.features_flags &= ~order;
        const bool top = textOf(state, "Incoming Field Order") == mp2vLabel(fieldOrderLabels, 1);
        setBit(top ? MP2V_FEATURE_INPUT_TFF : MP2V_FEATURE_INPUT_BFF, true);
    }
    if (has(state, "Write SMPTE 328M Timecode"))
        setBit(MP2V_FEATURE_SMPTE_328M, state.fieldValue("Write SMPTE 328M Timecode").toBool());
    // These flags are 32-bit integers written by offset, holding 1 or 0.
    const std::pair<const char*, size_t> flagsOf[] = {
        {"Write Picture Display Extension", offsetof(mpeg_v_settings, write_pde)},
        {"Write Sequence Display Extension", offsetof(mpeg_v_settings, write_sde)},
        {"Write Sequence Header Every GOP", offsetof(mpeg_v_settings, write_sh)},
        {"Write Sequence End Code", offsetof(mpeg_v_settings, write_sec)}};
    uint8_t* const block = reinterpret_cast<uint8_t*>(&s);
    for (const auto& [field, at] : flagsOf) {
        if (has(state, field))
            storeInt(block + at, state.fieldValue(QString::fromLatin1(field)).toBool() ? 1 : 0);
    }
}

// Brings dependent settings in line after the fields are stored. The sequence rule must run first,
// because it can set prog_frame, which the frame rule then reads.
void MPEG2VideoEncoderDlg::applyDependencyRules(const ConfigState& state, bool pal)
{
    mpeg_v_settings& s = settings;
    if (s.prog_seq) {
        s.prog_frame = 1;
        // Moves the telecine flag to its progressive-sequence form, 1 to 4, 2 to 5 and 6 to 7, and
        // the other branch moves it back. This is needed when the sequence setting changes in a
        // state without a Telecine field.
        if (s.video_pulldown_flag == 6)
            s.video_pulldown_flag = 7;
        else if (s.video_pulldown_flag == 1)
            s.video_pulldown_flag = 4;
        else if (s.video_pulldown_flag == 2)
            s.video_pulldown_flag = 5;
    } else {
        if (s.video_pulldown_flag == 7)
            s.video_pulldown_flag = 6;
        else if (s.video_pulldown_flag == 4)
            s.video_pulldown_flag = 1;
        else if (s.video_pulldown_flag == 5)
            s.video_pulldown_flag = 2;
    }
    // Progressive frames override a field order or Prediction/DCT choice made in the same state.
    if (s.prog_frame) {
        s.topfirst = 0;
        for (int k = 0; k < 3; ++k)
            s.frame_pred_dct_tab[k] = 1;
    } else {
        // Telecine applies to progressive frames, so interlaced ones clear it. Frame prediction is
        // switched off too, unless this state carries the user's own choice.
        s.repeatfirst = 0;
        s.video_pulldown_flag = 0;
        if (!has(state, "Prediction/DCT"))
            for (int k = 0; k < 3; ++k)
                s.frame_pred_dct_tab[k] = 0;
    }
    // Just the two norm-dependent formats are switched to the current norm; any other value stays
    // as it is.
    if (s.video_format == 1 || s.video_format == 2)
        s.video_format = pal ? 1 : 2;
    // Both dimensions must reach the limit: 1280x720 gives 1, while 720x576 gives 5 with PAL and
    // 720x480 gives 6 without.
    const int colour = (s.def_horizontal_size >= 960 && s.def_vertical_size >= 540) ? 1 : pal ? 5
                                                                                              : 6;
    s.color_primaries = colour;
    s.transfer_characteristics = colour;
    s.matrix_coefficients = colour;
}

bool MPEG2VideoEncoderDlg::checkSettings()
{
    // Gives false without running the check while an update is in progress, so false does not
    // always mean that the settings were rejected.
    if (inUpdate)
        return false;
    // Old messages are dropped first so that the log shows those of this check alone.
    kxClearMessageTexts();
    const int result = mp2vCheckFunction()(&get_rc, &settings, 0, nullptr);
    // The check gets the block through a writable pointer, so the pages are refreshed afterwards,
    // whatever the result, to match what the block now holds.
    settingsToState();
    kxShowMessageTexts(ui->errorLog);
    return result == 0;
}
