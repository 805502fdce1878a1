#include "mp4vplugin.h"

#include "mp4vini.h"
#include "mpeg4videoencoderdlg.h"

namespace {

const char* const kCodecs[] = {"mpeg4venc", nullptr};
const char* const kLibraries[] = {"kx_enc_mp4v", nullptr};

// edit keeps what the dialog stored, but never an interlaced picture structure.
int acceptBlock(void*, KxCodec*, unsigned char* block, int size, QWidget*)
{
    if (size != static_cast<int>(sizeof(m4_v_settings)))
        return -1;
    kxSetBlockInt(block, offsetof(m4_v_settings, interlace_mode), 0);
    return 0;
}

} // namespace

int mp4vPalFromFrameRate(double frameRate)
{
    return frameRate == 25.0 || frameRate == 50.0 ? 1 : 0;
}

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
    &mp4vMakeDialog,
    "mp4InInfoInit",
    "mp4InGetInfo",
};

int MP4VSettings::edit(KxCodec* codec, QWidget* parent)
{
    KxEditHooks hooks;
    hooks.accepted = &acceptBlock;
    hooks.notAccepted = 0;
    return Mp4vEntry::edit(codec, parent, hooks);
}

KxApiFunc getApiFunc(int id)
{
    return Mp4vEntry::getApiFunc(id);
}

int loadParamSet(mp4v_param_set* set, const char* path)
{
    return Mp4vEntry::loadParamSet(set, path);
}

int loadConfigFile(mp4v_param_set* set, const char* path)
{
    return Mp4vEntry::loadConfigFile(set, path);
}

int saveConfigFile(mp4v_param_set* set, const char* path)
{
    return Mp4vEntry::saveConfigFile(set, path);
}

int bindEncoderLibrary()
{
    return Mp4vEntry::bindEncoderLibrary(nullptr);
}

void unbindEncoderLibrary()
{
    Mp4vEntry::unbindEncoderLibrary();
}

M4DefaultsFn m4OutVideoDefaultsBound()
{
    return reinterpret_cast<M4DefaultsFn>(Mp4vEntry::binding().defaults);
}

M4CheckFn m4OutVideoChkSettingsBound()
{
    return reinterpret_cast<M4CheckFn>(Mp4vEntry::binding().check);
}

int showPages(mp4v_param_set* set, unsigned flags, void* appOrWindow)
{
    return Mp4vEntry::showPages(set, flags, appOrWindow);
}

int moduleInfo(int what, void* out)
{
    return Mp4vEntry::moduleInfo(what, out);
}
