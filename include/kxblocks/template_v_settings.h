#pragma once
// Settings block of the template encoder "templatevenc" (dialogs/template): 8 bytes, shared
// by the settings dialog, the encoder library (platform/kx_enc_template) and the engine's
// encoder (its row of engine/plugins/ffmpeg/encode/blockcodecs.cpp). The engine reads the
// two fields every block of that road starts with: video_type (a preset id) and bit_rate
// (kbit/s); a codec's own fields follow them.

#include "kxblocks/kxblock_common.h"

KXB_PACKED_BEGIN
typedef struct __attribute__((packed)) template_v_settings {
    int32_t video_type; // a preset id of kKxbTemplateEngineTypes
    int32_t bit_rate;   // kbit/s
} template_v_settings;
KXB_PACKED_END

KXB_CHECK_SIZE(template_v_settings, 8);
KXB_CHECK_OFFSET(template_v_settings, video_type, 0);
KXB_CHECK_OFFSET(template_v_settings, bit_rate, 4);

#ifdef __cplusplus
// The engine's types (the output page's profiles) and the presets of the dialog's
// "Video Type" list they stand for, by the same names.
inline constexpr KxbEngineType kKxbTemplateEngineTypes[] = {
    {0, 0, "Standard"},
    {1, 1, "High Quality"},
};

// The whole block with the defaults of a preset id; an id no type stands for gets the
// first type's.
inline void template_v_defaults(template_v_settings* s, int32_t preset)
{
    const bool high = preset == kKxbTemplateEngineTypes[1].preset;
    s->video_type = high ? preset : kKxbTemplateEngineTypes[0].preset;
    s->bit_rate = high ? 8000 : 4000;
}
#endif
