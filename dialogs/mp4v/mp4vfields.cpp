// Where each field of the MPEG-4 pages lives in m4_v_settings and how it travels.
#include <cstddef>

#include "kxdlg/dlgapi.h"
#include "mp4vlabels.h"
#include "mpeg4videoencoderdlg.h"

namespace {

using K = KxFieldKind;
using S = m4_v_settings;
constexpr KxFieldBatch B = KX_BATCH_BASIC;
constexpr KxFieldBatch A = KX_BATCH_ADVANCED;

KxFieldRow row(const char* name, size_t offset, K kind, KxFieldBatch batch, unsigned lock = 0)
{
    return {name, offset, kind, batch, lock};
}

// A value without a text sends sendOther's text (kKxNoValue: no entry); a text without a
// value leaves the field.
KxFieldRow choiceRow(const char* name, size_t offset, const KxChoice* c, int n, KxFieldBatch batch,
                     unsigned lock = 0, int sendOther = kKxNoValue)
{
    KxFieldRow r{name, offset, K::Choice, batch, lock};
    r.choices = c;
    r.choiceCount = n;
    r.sendOther = sendOther;
    return r;
}

// A name the table lacks is stored as 0.
KxFieldRow nameRow(const char* name, size_t offset, KxNameTable t, KxFieldBatch batch, unsigned lock)
{
    KxFieldRow r{name, offset, K::Name, batch, lock};
    r.names = t;
    r.receiveOther = 0;
    return r;
}

KxFieldRow frameRateRow()
{
    KxFieldRow r{"Frame Rate", offsetof(S, frame_rate), K::FrameRate, B, KX_DLG_LOCK_FRAME_RATE};
    r.rates = kMp4vFrameRates;
    r.rateCount = MP4V_COUNT(kMp4vFrameRates);
    return r;
}

#define AT(f) offsetof(S, f)
#define CHOICES(list) list, MP4V_COUNT(list)

const KxFieldRow kRows[] = {
    nameRow("Video Type", AT(video_type), KX_NAMES_VIDEO_TYPES, KX_BATCH_DIALOG, KX_DLG_LOCK_TYPE),
    // The first state: the video format and bitrate sections.
    row("Horizontal Size", AT(width), K::Int, B, KX_DLG_LOCK_SIZE),
    row("Vertical Size", AT(height), K::Int, B, KX_DLG_LOCK_SIZE),
    frameRateRow(),
    choiceRow("Pixel Aspect Ratio", AT(pixel_aspect_ratio), CHOICES(kMp4vPixelAspects), B, KX_DLG_LOCK_PIXEL_ASPECT),
    row("Pixel X", AT(pixel_ar_width), K::Int, B, KX_DLG_LOCK_PIXEL_ASPECT),
    row("Pixel Y", AT(pixel_ar_height), K::Int, B, KX_DLG_LOCK_PIXEL_ASPECT),
    choiceRow("Picture Structure", AT(interlace_mode), CHOICES(kMp4vPictureStructures), B, 0, 1),
    choiceRow("Field Order", AT(field_order), CHOICES(kMp4vFieldOrders), B, 0, 1),
    row("Deinterlace", AT(deinterlacing_enable), K::Flag, B),
    row("Alternative Scan", AT(alternative_scan), K::Flag, B),
    choiceRow("Bitrate Mode", AT(rc_mode), CHOICES(kMp4vBitrateModes), B),
    row("Target Bitrate", AT(target_bitrate), K::Int, B),
    row("Max Bitrate", AT(max_bitrate), K::Int, B),
    row("VBV Buffer", AT(vbv_buffer), K::Int, B),
    row("Quantizer", AT(quality), K::Int, B),
    row("Quantizer I", AT(quant_i), K::Int, B),
    row("Quantizer P", AT(quant_p), K::Int, B),
    row("Quantizer B", AT(quant_b), K::Int, B),
    row("Quantizer Min", AT(min_quantizer), K::Int, B),
    row("Quantizer Max", AT(max_quantizer), K::Int, B),
    row("Limit Bitrate", AT(no_limit_bitrate_by_level), K::Flag, B),
    // The second state: profile, level, GOP, picture coding and motion estimation.
    nameRow("Profile", AT(profile_id), KX_NAMES_PROFILES, A, 0),
    nameRow("Level", AT(level_id), KX_NAMES_LEVELS, A, 0),
    row("I Frame Count", AT(max_key_interval), K::Int, A),
    row("B Frame Count", AT(bvop_count), K::Int, A),
    row("Adaptive B VOP", AT(bvop_auto), K::Flag, A),
    row("Scene Change Detect", AT(scene_change), K::Flag, A),
    choiceRow("Quantization Type", AT(quant_type), CHOICES(kMp4vQuantTypes), A),
    row("Adaptive Quantization", AT(adapt_quant), K::Flag, A),
    choiceRow("Sub Pixel Mode", AT(me_subpel), CHOICES(kMp4vSubPelModes), A),
    choiceRow("Search Range", AT(me_f_code), CHOICES(kMp4vSearchRanges), A),
    choiceRow("Rounding", AT(rounding_control), CHOICES(kMp4vRoundings), A),
    choiceRow("Predictors", AT(me_extended_predictors), CHOICES(kMp4vPredictors), A),
    row("Allow 4 Vectors", AT(me_4mv), K::Flag, A),
    row("Speed Optimization", AT(me_fast), K::Flag, A),
};

#undef AT
#undef CHOICES

} // namespace

const KxFieldTable kMp4vFields{kRows, sizeof kRows / sizeof kRows[0]};
