/*
 * Describes the MPEG-4 encoder plug-in to the shared dialog code. The descriptor gathers the
 * names, block sizes, settings-file rows and dialog factory; edit runs the shared entry with a
 * hook that adjusts the accepted block.
 */
#include "mp4vplugin.h"

#include "mp4vini.h"
#include "mpeg4videoencoderdlg.h"

namespace {

// The null entry ends the list.
const char* const kCodecs[] = {"mpeg4venc", nullptr};
const char* const kLibraries[] = {"kx_enc_mp4v", nullptr};

// edit keeps what the dialog stored, but never an interlaced picture structure.
int acceptBlock(void*, KxCodec*, unsigned char* block, int size, QWidget*)
{
    // A block of another size is rejected before the write below, which relies on the offset lying
    // inside m4_v_settings.
    if (size != static_cast<int>(sizeof(m4_v_settings)))
        return -1;
    kxSetBlockInt(block, offsetof(m4_v_settings, interlace_mode), 0);
    return 0;
}

} // namespace

int mp4vPalFromFrameRate(double frameRate)
{
    // The comparison is exact: 25.0 and 50.0 give 1, while 24.0 or 30000/1001 gives 0.
    return frameRate == 25.0 || frameRate == 50.0 ? 1 : 0;
}

// The values are matched by position, so their order must follow the members of
// KxPluginDescriptor.
const KxPluginDescriptor kMp4vDescriptor{
    kCodecs,
    {"Corvanta MPEG-4 part 2 Video Encoder Configuration Module", 0, 1, "2.1.0.3389", "KXPLATFORM_IA32"},
    static_cast<int>(sizeof(m4_v_settings)),
    static_cast<int>(sizeof(mp4v_param_set)),
    kMp4vEditFlags,
    "MP4V Settings",
    mp4vIniTableRows,
    mp4vIniTableRowCount,
    offsetof(m4_v_settings, frame_rate),
    KX_SUFFIX_EXACT,
    KX_SUFFIX_EXACT,
    kKxNoOffset,
    kLibraries,
    "m4OutVideoDefaults",
    "m4OutVideoChkSettings",
    true,
    "kxmp4v_tr_",
    "kxmp4v_lang",
    "MPEG4VideoEncoderDlg",
    QT_TRANSLATE_NOOP("MPEG4VideoEncoderDlg", "Corvanta MPEG-4 part 2/H263 Video Encoder Dialog"),
    QT_TRANSLATE_NOOP("MPEG4VideoEncoderDlg", "Corvanta MPEG-4 part 2/H263 Video Encoder"),
    &mp4vPalFromFrameRate,
    KX_INFO_NOT_VISIBLE,
    &kxMakeDialog<MPEG4VideoEncoderDlg, mp4v_param_set>,
    "mp4InInfoInit",
    "mp4InGetInfo",
};

int MP4VSettings::edit(KxCodec* codec, QWidget* parent)
{
    KxEditHooks hooks;
    // The hook runs acceptBlock on the accepted block, which sets interlace_mode to 0,
    // "Progressive Frame" in the picture structure list.
    hooks.accepted = &acceptBlock;
    hooks.notAccepted = 0;
    return Mp4vEntry::edit(codec, parent, hooks);
}

KX_PLUGIN_FORWARDERS(Mp4vEntry, mp4v_param_set, void*)
M4DefaultsFn m4OutVideoDefaultsBound() { return Mp4vEntry::boundDefaults<M4DefaultsFn>(); }
M4CheckFn m4OutVideoChkSettingsBound() { return Mp4vEntry::boundCheck<M4CheckFn>(); }
