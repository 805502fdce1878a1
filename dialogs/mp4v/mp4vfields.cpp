// Where each field of the MPEG-4 pages lives in m4_v_settings and how it travels.
#include <cstddef>

#include "kxdlg/dlgapi.h"
#include "mp4vlabels.h"
#include "mpeg4videoencoderdlg.h"

namespace {

using S = m4_v_settings;
constexpr KxFieldBatch B = KX_BATCH_BASIC;
constexpr KxFieldBatch A = KX_BATCH_ADVANCED;

// A choice that sends sendOther's text for a value without one (kKxNoValue: no entry), and
// leaves the field for a text without a value.
KxFieldRow choice(const char* name, size_t offset, KxFieldBatch batch, const KxChoice* c, int n,
                  unsigned lock = 0, int sendOther = kKxNoValue)
{
    KxFieldRow r = kxChoiceRow(name, offset, batch, c, n, sendOther);
    r.lock = lock;
    return r;
}

#define AT(f) offsetof(S, f)
#define CHOICES(list) list, KX_COUNT(list)

// Names the tables lack are stored as 0.
const KxFieldRow kRows[] = {
    kxNameRow("Video Type", AT(video_type), KX_NAMES_VIDEO_TYPES, KX_BATCH_DIALOG, KX_DLG_LOCK_TYPE, kKxNoValue),
    // The first state: the video format and bitrate sections.
    kxIntRow("Horizontal Size", AT(width), B, KX_DLG_LOCK_SIZE),
    kxIntRow("Vertical Size", AT(height), B, KX_DLG_LOCK_SIZE),
    kxRateRow("Frame Rate", AT(frame_rate), B, KX_DLG_LOCK_FRAME_RATE, CHOICES(kMp4vFrameRates)),
    choice("Pixel Aspect Ratio", AT(pixel_aspect_ratio), B, CHOICES(kMp4vPixelAspects), KX_DLG_LOCK_PIXEL_ASPECT),
    kxIntRow("Pixel X", AT(pixel_ar_width), B, KX_DLG_LOCK_PIXEL_ASPECT),
    kxIntRow("Pixel Y", AT(pixel_ar_height), B, KX_DLG_LOCK_PIXEL_ASPECT),
    choice("Picture Structure", AT(interlace_mode), B, CHOICES(kMp4vPictureStructures), 0, 1),
    choice("Field Order", AT(field_order), B, CHOICES(kMp4vFieldOrders), 0, 1),
    kxFlagRow("Deinterlace", AT(deinterlacing_enable), B),
    kxFlagRow("Alternative Scan", AT(alternative_scan), B),
    choice("Bitrate Mode", AT(rc_mode), B, CHOICES(kMp4vBitrateModes)),
    kxIntRow("Target Bitrate", AT(target_bitrate), B),
    kxIntRow("Max Bitrate", AT(max_bitrate), B),
    kxIntRow("VBV Buffer", AT(vbv_buffer), B),
    kxIntRow("Quantizer", AT(quality), B),
    kxIntRow("Quantizer I", AT(quant_i), B),
    kxIntRow("Quantizer P", AT(quant_p), B),
    kxIntRow("Quantizer B", AT(quant_b), B),
    kxIntRow("Quantizer Min", AT(min_quantizer), B),
    kxIntRow("Quantizer Max", AT(max_quantizer), B),
    kxFlagRow("Limit Bitrate", AT(no_limit_bitrate_by_level), B),
    // The second state: profile, level, GOP, picture coding and motion estimation.
    kxNameRow("Profile", AT(profile_id), KX_NAMES_PROFILES, A, 0, 0),
    kxNameRow("Level", AT(level_id), KX_NAMES_LEVELS, A, 0, 0),
    kxIntRow("I Frame Count", AT(max_key_interval), A),
    kxIntRow("B Frame Count", AT(bvop_count), A),
    kxFlagRow("Adaptive B VOP", AT(bvop_auto), A),
    kxFlagRow("Scene Change Detect", AT(scene_change), A),
    choice("Quantization Type", AT(quant_type), A, CHOICES(kMp4vQuantTypes)),
    kxFlagRow("Adaptive Quantization", AT(adapt_quant), A),
    choice("Sub Pixel Mode", AT(me_subpel), A, CHOICES(kMp4vSubPelModes)),
    choice("Search Range", AT(me_f_code), A, CHOICES(kMp4vSearchRanges)),
    choice("Rounding", AT(rounding_control), A, CHOICES(kMp4vRoundings)),
    choice("Predictors", AT(me_extended_predictors), A, CHOICES(kMp4vPredictors)),
    kxFlagRow("Allow 4 Vectors", AT(me_4mv), A),
    kxFlagRow("Speed Optimization", AT(me_fast), A),
};

#undef AT
#undef CHOICES

} // namespace

const KxFieldTable kMp4vFields{kRows, sizeof kRows / sizeof kRows[0]};
