/*
 * Describes the VC-1 plug-in to the framework's shared entry code and adds the one step of its
 * own, the correction of an accepted block. Editing runs through Vc1Entry, which calls the hook
 * set here once the dialog is accepted.
 */
#include "vc1plugin.h"

#include <QCoreApplication>

#include "vc1ini.h"
#include "vc1videoencoderdlg.h"

namespace {

const char* const kCodecs[] = {"stdvc1venc", "vc1venc", nullptr};
// One name only: the plug-in binds kx_enc_vc1 or nothing.
const char* const kLibraries[] = {"kx_enc_vc1", nullptr};

int acceptBlock(void*, KxCodec*, unsigned char* block, int size, QWidget*)
{
    // The size must be checked before the cast, as the block arrives as plain bytes.
    if (size != static_cast<int>(sizeof(vc1_v_settings)))
        return -1;
    vc1AcceptBlock(reinterpret_cast<vc1_v_settings*>(block));
    return 0;
}

} // namespace

// The values are matched by position, so their order must follow KxPluginDescriptor. The frame
// rate offset names the member that load snaps.
const KxPluginDescriptor kVc1Descriptor{
    kCodecs,
    {"Corvanta VC1 Video Encoder Configuration Module", 0, 1, "2.1.0.3389", "KXPLATFORM_IA32"},
    static_cast<int>(sizeof(vc1_v_settings)),
    static_cast<int>(sizeof(vc1_param_set)),
    kVc1EditFlags,
    "VC1 Settings",
    kVc1IniRows,
    kVc1IniRowCount,
    offsetof(vc1_v_settings, frame_rate),
    KX_SUFFIX_EXACT,
    KX_SUFFIX_EXACT,
    kKxNoOffset,
    kLibraries,
    "vc1OutVideoDefaults",
    "vc1OutVideoChkSettings",
    true,
    "kxvc1_tr_",
    "kxvc1_lang",
    "VC1VideoEncoderDlg",
    QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Corvanta VC-1 Video Encoder Dialog"),
    QT_TRANSLATE_NOOP("VC1VideoEncoderDlg", "Corvanta VC-1 Video Encoder"),
    &kxPalFromFrameRate,
    KX_INFO_NOT_VISIBLE,
    &kxMakeDialog<VC1VideoEncoderDlg, vc1_param_set>,
};

// Changes the block in place. With a target of 8000 and a maximum of 6000 the maximum becomes
// 8000; a maximum at or above the target stays.
void vc1AcceptBlock(vc1_v_settings* s)
{
    if (s->max_bit_rate < s->bit_rate)
        s->max_bit_rate = s->bit_rate;
    // The host's encoder takes no pulldown; a file saved from the window keeps it.
    s->video_pulldown_flag = 0;
}

int VC1Settings::edit(KxCodec* codec, QWidget* parent)
{
    KxEditHooks hooks;
    hooks.accepted = &acceptBlock;
    hooks.notAccepted = 0; // the host refreshes after a cancel too
    return Vc1Entry::edit(codec, parent, hooks);
}

KX_PLUGIN_FORWARDERS(Vc1Entry, vc1_param_set, void*)
Vc1DefaultsFn vc1OutVideoDefaultsBound() { return Vc1Entry::boundDefaults<Vc1DefaultsFn>(); }
Vc1CheckFn vc1OutVideoChkSettingsBound() { return Vc1Entry::boundCheck<Vc1CheckFn>(); }
