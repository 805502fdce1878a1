// Where each field of the AVC pages lives in h264_v_settings and how it travels.
#include <cstddef>

#include "avclabels.h"
#include "avcvideoencoderdlg.h"
#include "kxdlg/dlgapi.h"

namespace {

using S = h264_v_settings;
// The rows from "Horizontal Size" to "HRD" belong to this batch; "Video Type" stands apart in the
// dialog's own batch.
constexpr KxFieldBatch B = KX_BATCH_BASIC;
// The rows from "Profile" to "Threads", which are the fields of the advanced tab.
constexpr KxFieldBatch A = KX_BATCH_ADVANCED;

// Gives a member's byte offset, so that a row can name its place without a block at hand. A member
// that is renamed in the block stops the build here instead of leaving a row that points at the
// wrong bytes.
#define AT(f) offsetof(S, f)

// The row kind tells how a value travels: number, flag, choice from a list, name, rate, or one
// element of an array member. Element rows share an offset and differ by index: "Br Size" is
// element 3 of max_frame_size, "Contrast" element 1 of adaptive_quant_strength. "B Between" has a
// bias of 1, so the page's number and reordering_delay are not equal. Rows with a KX_DLG_LOCK_
// flag are those for type, size, frame rate, pixel aspect, profile and level. The field names must
// stay as the pages' form tables spell them.
const KxFieldRow kRows[] = {
    kxNameRow("Video Type", AT(video_type), KX_NAMES_VIDEO_TYPES, KX_BATCH_DIALOG, KX_DLG_LOCK_TYPE, kKxNoValue),
    kxIntRow("Horizontal Size", AT(def_horizontal_size), B, KX_DLG_LOCK_SIZE),
    kxIntRow("Vertical Size", AT(def_vertical_size), B, KX_DLG_LOCK_SIZE),
    kxRateRow("Frame Rate", AT(frame_rate), B, KX_DLG_LOCK_FRAME_RATE, kAvcFrameRates, KX_COUNT(kAvcFrameRates)),
    kxIntRow("Pixel X", AT(sar_width), B, KX_DLG_LOCK_PIXEL_ASPECT),
    kxIntRow("Pixel Y", AT(sar_height), B, KX_DLG_LOCK_PIXEL_ASPECT),
    kxChoiceRow("Interlace", AT(interlace_mode), B, kAvcInterlace, KX_COUNT(kAvcInterlace)),
    kxChoiceRow("Field Order", AT(field_order), B, kAvcFieldOrder, KX_COUNT(kAvcFieldOrder)),
    kxChoiceRow("Pulldown", AT(video_pulldown_flag), B, kAvcPulldown, KX_COUNT(kAvcPulldown)),
    kxChoiceRow("Chroma Format", AT(chroma_format), B, kAvcChroma, KX_COUNT(kAvcChroma), 2, 2),
    kxChoiceRow("Bit-depth Luma", AT(bit_depth_luma), B, kAvcBitDepth, KX_COUNT(kAvcBitDepth)),
    kxChoiceRow("Bit-depth Chroma", AT(bit_depth_chroma), B, kAvcBitDepth, KX_COUNT(kAvcBitDepth)),
    kxChoiceRow("Bitrate Mode", AT(bit_rate_mode), B, kAvcBitrateModes, KX_COUNT(kAvcBitrateModes)),
    kxIntRow("Target Bitrate", AT(bit_rate), B),
    kxIntRow("Max Bitrate", AT(max_bit_rate), B),
    kxIntRow("Bitrate Buffer", AT(bit_rate_buffer_size), B),
    kxIntRow("Units", AT(vbv_buffer_units), B),
    kxIntRow("VBV Initial", AT(vbv_buffer_fullness), B),
    kxIntRow("VBV Target", AT(vbv_buffer_fullness_trg), B),
    kxElementRow("I Size", AT(max_frame_size), 0, B),
    kxElementRow("P Size", AT(max_frame_size), 1, B),
    kxElementRow("B Size", AT(max_frame_size), 2, B),
    kxElementRow("Br Size", AT(max_frame_size), 3, B),
    kxIntRow("I Quantizer", AT(quant_pI), B),
    kxIntRow("P Quantizer", AT(quant_pP), B),
    kxIntRow("B Quantizer", AT(quant_pB), B),
    kxIntRow("Max Quantizer", AT(max_quant), B),
    kxIntRow("Min Quantizer", AT(min_quant), B),
    kxFlagRow("HRD", AT(hrd_maintain), B),
    kxNameRow("Profile", AT(profile_id), KX_NAMES_PROFILES, A, KX_DLG_LOCK_PROFILE, 0),
    kxNameRow("Level", AT(level_id), KX_NAMES_LEVELS, A, KX_DLG_LOCK_LEVEL, 0),
    kxFlagRow("Scene Detection", AT(vcsd_mode), A),
    kxIntRow("Interval I", AT(idr_interval), A),
    kxIntRow("Force I", AT(min_idr_interval), A),
    kxIntRow("IDR Marker", AT(idr_frequency), A),
    kxFlagRow("Adaptive B", AT(adaptive_b_frames), A),
    kxFlagRow("Piramyd B", AT(b_slice_pyramid), A),
    kxWithBias(kxIntRow("B Between", AT(reordering_delay), A), 1),
    kxFlagRow("Reference B", AT(b_slice_reference), A),
    kxChoiceRow("Macroblock Search", AT(inter_search_shape), A, kAvcMacroblockSearch, KX_COUNT(kAvcMacroblockSearch)),
    kxChoiceRow("Subpixel Search", AT(me_subpel_mode), A, kAvcSubpixelSearch, KX_COUNT(kAvcSubpixelSearch)),
    kxIntRow("Num Reference", AT(num_reference_frames), A),
    kxIntRow("Motion Search", AT(search_range), A),
    kxFlagRow("Weighted P", AT(me_weighted_p_mode), A),
    kxFlagRow("Fast Reference", AT(fast_multi_ref_me), A),
    kxFlagRow("Fast Subblock", AT(fast_sub_block_me), A),
    kxFlagRow("Fast Intra", AT(enable_fast_intra_decisions), A),
    kxFlagRow("Fast Inter", AT(enable_fast_inter_decisions), A),
    kxFlagRow("Simple RD", AT(fast_rd_optimization), A),
    kxFlagRow("Hadamard", AT(use_hadamard_transform), A),
    kxElementRow("Brightness", AT(adaptive_quant_strength), 0, A),
    kxElementRow("Contrast", AT(adaptive_quant_strength), 1, A),
    kxElementRow("Complexity", AT(adaptive_quant_strength), 2, A),
    kxFlagRow("Deblocking", AT(use_deblocking_filter), A),
    kxChoiceRow("Entropy", AT(entropy_coding_mode), A, kAvcEntropy, KX_COUNT(kAvcEntropy)),
    kxIntRow("Slices", AT(slice_arg), A),
    kxIntRow("Threads", AT(num_threads), A),
};

#undef AT

} // namespace

// The count is taken from the array, so a new row needs no second edit. The rows themselves are
// local to this file but live as long as the program, and other code reaches them through this
// table.
const KxFieldTable kAvcFields{kRows, sizeof kRows / sizeof kRows[0]};
