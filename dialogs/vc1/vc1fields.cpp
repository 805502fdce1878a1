// Where each field of the VC-1 pages lives in vc1_v_settings and how it travels.
#include <cstddef>

#include "kxdlg/dlgapi.h"
#include "vc1labels.h"
#include "vc1videoencoderdlg.h"

namespace {

using S = vc1_v_settings;
// The batch says which group of fields a row belongs to: of the 38 rows, 20 carry B, 17 carry A,
// and "Video Type" alone has KX_BATCH_DIALOG.
constexpr KxFieldBatch B = KX_BATCH_BASIC;
constexpr KxFieldBatch A = KX_BATCH_ADVANCED;

// Gives a member's byte offset, so the rows follow the block when its layout changes. Rows may
// share an offset: "Pixel Aspect Ratio" and "Pixel X" both point at sar_width, so a plain write
// through either row lands in the same member. The three adaptive rows share one too, and their
// element numbers 0, 1 and 2 pick the entry of adaptive_quant_strength. Mind the VBV pair: "VBV
// Initial" is vbv_buffer_fullness, while "VBV Buffer" is vbv_buffer_fullness_trg.
#define AT(f) offsetof(S, f)

// "Frame Rate", "Pixel Aspect Ratio", "Field Order" and "Profile" carry rules of their
// own besides their row (VC1VideoEncoderDlg::sendField / receiveField).
const KxFieldRow kRows[] = {
    kxNameRow("Video Type", AT(video_type), KX_NAMES_VIDEO_TYPES, KX_BATCH_DIALOG, KX_DLG_LOCK_TYPE, kKxNoValue),
    kxIntRow("Horizontal Size", AT(def_horizontal_size), B, KX_DLG_LOCK_SIZE),
    kxIntRow("Vertical Size", AT(def_vertical_size), B, KX_DLG_LOCK_SIZE),
    kxRateRow("Frame Rate", AT(frame_rate), B, KX_DLG_LOCK_FRAME_RATE, kVc1FrameRates, KX_COUNT(kVc1FrameRates)),
    kxIntRow("Pixel Aspect Ratio", AT(sar_width), B, KX_DLG_LOCK_PIXEL_ASPECT),
    kxIntRow("Pixel X", AT(sar_width), B, KX_DLG_LOCK_PIXEL_ASPECT),
    kxIntRow("Pixel Y", AT(sar_height), B, KX_DLG_LOCK_PIXEL_ASPECT),
    kxChoiceRow("Picture Structure", AT(interlace_mode), B, kVc1PictureStructures, KX_COUNT(kVc1PictureStructures)),
    kxChoiceRow("Field Order", AT(field_order), B, kVc1FieldOrders, KX_COUNT(kVc1FieldOrders), 1),
    kxChoiceRow("Pulldown", AT(video_pulldown_flag), B, kVc1Pulldowns, KX_COUNT(kVc1Pulldowns)),
    kxChoiceRow("Bitrate Mode", AT(bit_rate_mode), B, kVc1BitrateModes, KX_COUNT(kVc1BitrateModes)),
    kxIntRow("Target Bitrate", AT(bit_rate), B),
    kxIntRow("Max Bitrate", AT(max_bit_rate), B),
    kxIntRow("Bitrate Buffer", AT(bit_rate_buffer_size), B),
    kxIntRow("Units", AT(vbv_buffer_units), B),
    kxIntRow("VBV Initial", AT(vbv_buffer_fullness), B),
    kxIntRow("VBV Buffer", AT(vbv_buffer_fullness_trg), B),
    kxIntRow("Quantizer I", AT(quant_i), B),
    kxIntRow("Quantizer P", AT(quant_p), B),
    kxIntRow("Quantizer B", AT(quant_b), B),
    kxIntRow("Quantizer Max", AT(max_qp), B),
    kxNameRow("Profile", AT(profile_id), KX_NAMES_PROFILES, A, KX_DLG_LOCK_PROFILE, 0),
    kxNameRow("Level", AT(level_id), KX_NAMES_LEVELS, A, KX_DLG_LOCK_LEVEL, 0),
    kxIntRow("Max I Frames", AT(key_frame_interval), A),
    kxIntRow("Min I Frames", AT(min_key_frame_interval), A),
    kxIntRow("B Frame Count", AT(b_frame_distance), A),
    kxFlagRow("Scene Change Detect", AT(vcsd_mode), A),
    kxIntRow("Scene Change Sensibility", AT(vcsd_sensibility), A),
    kxFlagRow("Closed Entry", AT(closed_entry), A),
    kxElementRow("Adaptive Brightness", AT(adaptive_quant_strength), 0, A),
    kxElementRow("Adaptive Contrast", AT(adaptive_quant_strength), 1, A),
    kxElementRow("Adaptive Complexity", AT(adaptive_quant_strength), 2, A),
    kxChoiceRow("ME Mode", AT(me_mode), A, kVc1MeModes, KX_COUNT(kVc1MeModes)),
    kxChoiceRow("Sub Pixel Mode", AT(me_subpel), A, kVc1SubPixelModes, KX_COUNT(kVc1SubPixelModes)),
    kxIntRow("Search Range", AT(me_search_range), A),
    kxFlagRow("Allow 4 Vectors", AT(me_use_4mv), A),
    kxFlagRow("Intensity Compensation", AT(me_use_intensity_comp), A),
    kxFlagRow("Variable Transform", AT(use_vs_trans), A),
};

#undef AT

} // namespace

// The count comes from the array, so a new row needs no number changed here. A new field needs its
// row under the same name as in the page's form table, and an entry in kVc1IniRows as well if it
// is to reach the settings files.
const KxFieldTable kVc1Fields{kRows, sizeof kRows / sizeof kRows[0]};
