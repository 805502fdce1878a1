#include "templateplugin.h"

#include <QCoreApplication>

#include "templateencoderdlg.h"

namespace {

const char* const kTemplateCodecs[] = {"templatevenc", nullptr};
const char* const kTemplateLibraries[] = {"kx_enc_template", nullptr};

// The rows of "TEMPLATE Settings" over the parameter set, in file order.
const ConfigTableEntry kTemplateIniRows[] = {
    {"video_type", "int", offsetof(template_v_settings, video_type), 0},
    {"bit_rate", "int", offsetof(template_v_settings, bit_rate), 0},
};

} // namespace

const KxPluginDescriptor kTemplateDescriptor{
    kTemplateCodecs,
    {"Corvanta Template Encoder Configuration Module", 0, 1, "2.1.0.3389", "KXPLATFORM_IA32"},
    static_cast<int>(sizeof(template_v_settings)),
    static_cast<int>(sizeof(template_param_set)),
    kTemplateEditFlags,
    "TEMPLATE Settings",
    kTemplateIniRows,
    KX_COUNT(kTemplateIniRows),
    kKxNoOffset,
    KX_SUFFIX_ANY_CASE,
    KX_SUFFIX_ANY_CASE,
    kKxNoOffset,
    kTemplateLibraries,
    "templateOutVideoDefaults",
    "templateOutVideoChkSettings",
    false,
    "kxtemplate_tr_",
    "kxtemplate_lang",
    // The dialog's text context, its window title and the title of its boxes: the window
    // takes them from here (the only place they are written).
    "TemplateEncoderDlg",
    QT_TRANSLATE_NOOP("TemplateEncoderDlg", "Corvanta Template Encoder Dialog"),
    QT_TRANSLATE_NOOP("TemplateEncoderDlg", "Corvanta Template Encoder"),
    nullptr,
    KX_INFO_NOT_VISIBLE,
    &kxMakeDialog<TemplateEncoderDlg, template_param_set>,
};

int TemplateSettings::edit(KxCodec* codec, QWidget* parent)
{
    return TemplateEntry::edit(codec, parent, KxEditHooks{});
}

KX_PLUGIN_FORWARDERS(TemplateEntry, template_param_set, const template_param_set*)
