// The video encoders whose engine side is one row (blockcodec.h): a new codec's block
// header and row go below the #else of the template's.

#include "blockcodec.h"

#include "kxplugcore/registry.h"

#ifdef KX_TEMPLATE_ENGINE_PLUGIN
#include "kxblocks/template_v_settings.h"
#else // the blocks of the FFmpeg plug-in's codecs
#endif

namespace {

const kxff::BlockCodecRow kBlockCodecs[] = {
#ifdef KX_TEMPLATE_ENGINE_PLUGIN
    // The template's row (dialogs/template), which the FFmpeg plug-in leaves out: it is
    // built only into the template's engine plug-in, for the template's test.
    KX_BLOCK_CODEC(template_v_settings, kKxbTemplateEngineTypes, template_v_defaults, "templatevenc",
                   "Template video encoder", "Template Video", "mpeg1video", "mpeg1video", "m1v"),
#else // the FFmpeg plug-in's codecs: one row each, made as the template's above
#endif
    {}, // the end of the table
};

} // namespace

void kxffRegisterBlockCodecs(KxPlugin& plugin)
{
    kxff::addBlockCodecs(plugin, kBlockCodecs);
}

#ifdef KX_TEMPLATE_ENGINE_PLUGIN
// The template's engine plug-in: the table's template row alone.
KX_PLUGIN_API_EXPORT()

KX_EXPORT KxPlugin* plugin_init()
{
    static KxPlugin plugin("templateengine", "The engine side of the template settings plug-in");
    static const bool ready = [] {
        kxffRegisterBlockCodecs(plugin);
        return true;
    }();
    (void)ready;
    return &plugin;
}
#endif
