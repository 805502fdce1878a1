// Where each field of the AVC pages lives in h264_v_settings and how it travels.
#include <cstddef>

#include "avclabels.h"
#include "avcvideoencoderdlg.h"
#include "kxdlg/dlgapi.h"

namespace {

using K = KxFieldKind;
using S = h264_v_settings;
constexpr KxFieldBatch B = KX_BATCH_BASIC;
constexpr KxFieldBatch A = KX_BATCH_ADVANCED;

KxFieldRow intRow(const char* name, size_t offset, KxFieldBatch batch, unsigned lock = 0)
{
    return {name, offset, K::Int, batch, lock};
}

KxFieldRow choiceRow(const char* name, size_t offset, const KxChoice* c, int n,
                     int sendOther = kKxNoValue, int receiveOther = kKxNoValue)
{
    KxFieldRow r{name, offset, K::Choice, B};
    r.choices = c;
    r.choiceCount = n;
    r.sendOther = sendOther;
    r.receiveOther = receiveOther;
    return r;
}

KxFieldRow nameRow(const char* name, size_t offset, KxNameTable t, KxFieldBatch batch, unsigned lock,
                   int receiveOther)
{
    KxFieldRow r{name, offset, K::Name, batch, lock};
    r.names = t;
    r.receiveOther = receiveOther;
    return r;
}

KxFieldRow advanced(KxFieldRow r)
{
    r.batch = A;
    return r;
}

KxFieldRow kindOf(KxFieldRow r, KxFieldKind k)
{
    r.kind = k;
    return r;
}

KxFieldRow frameRateRow()
{
    KxFieldRow r{"Frame Rate", offsetof(S, frame_rate), K::FrameRate, B, KX_DLG_LOCK_FRAME_RATE};
    r.rates = kAvcFrameRates;
    r.rateCount = KX_COUNT(kAvcFrameRates);
    return r;
}

KxFieldRow biased(KxFieldRow r, int bias)
{
    r.bias = bias;
    return r;
}

#define AT(f) offsetof(S, f)

const KxFieldRow kRows[] = {
    nameRow("Video Type", AT(video_type), KX_NAMES_VIDEO_TYPES, KX_BATCH_DIALOG, KX_DLG_LOCK_TYPE, kKxNoValue),
    intRow("Horizontal Size", AT(def_horizontal_size), B, KX_DLG_LOCK_SIZE),
    intRow("Vertical Size", AT(def_vertical_size), B, KX_DLG_LOCK_SIZE),
    frameRateRow(),
    intRow("Pixel X", AT(sar_width), B, KX_DLG_LOCK_PIXEL_ASPECT),
    intRow("Pixel Y", AT(sar_height), B, KX_DLG_LOCK_PIXEL_ASPECT),
    choiceRow("Interlace", AT(interlace_mode), kAvcInterlace, KX_COUNT(kAvcInterlace)),
    choiceRow("Field Order", AT(field_order), kAvcFieldOrder, KX_COUNT(kAvcFieldOrder)),
    choiceRow("Pulldown", AT(video_pulldown_flag), kAvcPulldown, KX_COUNT(kAvcPulldown)),
    choiceRow("Chroma Format", AT(chroma_format), kAvcChroma, KX_COUNT(kAvcChroma), 2, 2),
    choiceRow("Bit-depth Luma", AT(bit_depth_luma), kAvcBitDepth, KX_COUNT(kAvcBitDepth)),
    choiceRow("Bit-depth Chroma", AT(bit_depth_chroma), kAvcBitDepth, KX_COUNT(kAvcBitDepth)),
    choiceRow("Bitrate Mode", AT(bit_rate_mode), kAvcBitrateModes, KX_COUNT(kAvcBitrateModes)),
    intRow("Target Bitrate", AT(bit_rate), B),
    intRow("Max Bitrate", AT(max_bit_rate), B),
    intRow("Bitrate Buffer", AT(bit_rate_buffer_size), B),
    intRow("Units", AT(vbv_buffer_units), B),
    intRow("VBV Initial", AT(vbv_buffer_fullness), B),
    intRow("VBV Target", AT(vbv_buffer_fullness_trg), B),
    kindOf(intRow("I Size", AT(max_frame_size) + 0 * sizeof(int32_t), B), K::Element),
    kindOf(intRow("P Size", AT(max_frame_size) + 1 * sizeof(int32_t), B), K::Element),
    kindOf(intRow("B Size", AT(max_frame_size) + 2 * sizeof(int32_t), B), K::Element),
    kindOf(intRow("Br Size", AT(max_frame_size) + 3 * sizeof(int32_t), B), K::Element),
    intRow("I Quantizer", AT(quant_pI), B),
    intRow("P Quantizer", AT(quant_pP), B),
    intRow("B Quantizer", AT(quant_pB), B),
    intRow("Max Quantizer", AT(max_quant), B),
    intRow("Min Quantizer", AT(min_quant), B),
    kindOf(intRow("HRD", AT(hrd_maintain), B), K::Flag),
    nameRow("Profile", AT(profile_id), KX_NAMES_PROFILES, A, KX_DLG_LOCK_PROFILE, 0),
    nameRow("Level", AT(level_id), KX_NAMES_LEVELS, A, KX_DLG_LOCK_LEVEL, 0),
    kindOf(intRow("Scene Detection", AT(vcsd_mode), A), K::Flag),
    intRow("Interval I", AT(idr_interval), A),
    intRow("Force I", AT(min_idr_interval), A),
    intRow("IDR Marker", AT(idr_frequency), A),
    kindOf(intRow("Adaptive B", AT(adaptive_b_frames), A), K::Flag),
    kindOf(intRow("Piramyd B", AT(b_slice_pyramid), A), K::Flag),
    biased(intRow("B Between", AT(reordering_delay), A), 1),
    kindOf(intRow("Reference B", AT(b_slice_reference), A), K::Flag),
    advanced(choiceRow("Macroblock Search", AT(inter_search_shape), kAvcMacroblockSearch,
                       KX_COUNT(kAvcMacroblockSearch))),
    advanced(choiceRow("Subpixel Search", AT(me_subpel_mode), kAvcSubpixelSearch, KX_COUNT(kAvcSubpixelSearch))),
    intRow("Num Reference", AT(num_reference_frames), A),
    intRow("Motion Search", AT(search_range), A),
    kindOf(intRow("Weighted P", AT(me_weighted_p_mode), A), K::Flag),
    kindOf(intRow("Fast Reference", AT(fast_multi_ref_me), A), K::Flag),
    kindOf(intRow("Fast Subblock", AT(fast_sub_block_me), A), K::Flag),
    kindOf(intRow("Fast Intra", AT(enable_fast_intra_decisions), A), K::Flag),
    kindOf(intRow("Fast Inter", AT(enable_fast_inter_decisions), A), K::Flag),
    kindOf(intRow("Simple RD", AT(fast_rd_optimization), A), K::Flag),
    kindOf(intRow("Hadamard", AT(use_hadamard_transform), A), K::Flag),
    kindOf(intRow("Brightness", AT(adaptive_quant_strength) + 0 * sizeof(int32_t), A), K::Element),
    kindOf(intRow("Contrast", AT(adaptive_quant_strength) + 1 * sizeof(int32_t), A), K::Element),
    kindOf(intRow("Complexity", AT(adaptive_quant_strength) + 2 * sizeof(int32_t), A), K::Element),
    kindOf(intRow("Deblocking", AT(use_deblocking_filter), A), K::Flag),
    advanced(choiceRow("Entropy", AT(entropy_coding_mode), kAvcEntropy, KX_COUNT(kAvcEntropy))),
    intRow("Slices", AT(slice_arg), A),
    intRow("Threads", AT(num_threads), A),
};

#undef AT

} // namespace

const KxFieldTable kAvcFields{kRows, sizeof kRows / sizeof kRows[0]};
