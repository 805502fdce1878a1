#pragma once
// The plug-in object of kxtemplate_dlg: the editing interface of the engine module
// "templatevenc", its function dispatcher, the module information, the "TEMPLATE Settings"
// files and the encoder library bound around each run.

#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/pluginentry.h"
#include "templatesettings.h"

// The flags edit passes to its dialog: the Basic tab, a coloured Info window, the host's
// running Qt application.
constexpr unsigned kTemplateEditFlags = KX_DLG_TAB_BASIC | KX_DLG_COLOURED_INFO | KX_DLG_HOST_APPLICATION;
static_assert(kTemplateEditFlags == 0x10000041, "the host's flags");

extern const KxPluginDescriptor kTemplateDescriptor;
using TemplateEntry = KxPluginEntry<kTemplateDescriptor>;

class TemplateSettings : public SettingsDlg {
public:
    // -1 when the codec's "settings" is no block of 8 bytes (no dialog); otherwise 0, and
    // after OK the codec has the edited block.
    int edit(KxCodec* codec, QWidget* parent) override;
};

// The plug-in's functions (KX_PLUGIN_FUNCTIONS). The file functions take ".cfg" and ".ini"
// in any case. The binding takes "kx_enc_template" with both entry points: 0, else 1 (and
// then the dialog is not shown).
KX_PLUGIN_FUNCTIONS(template_param_set, const template_param_set*);

// The bound encoder library's entry points: the defaults of a preset id, and the check (0
// valid; what is wrong goes to the Info window).
using TemplateDefaultsFn = int (*)(template_v_settings* settings, int videoType, int pal);
using TemplateCheckFn = int (*)(void* (*getRc)(const char*), template_v_settings* settings, int, int);

using TemplateConfigApi = TConfigImp<template_v_settings, template_param_set>;
