#pragma once
// The plug-in object of kxmp4v_dlg: the editing interface of the MPEG-4 part 2 / H.263
// encoder "mpeg4venc", its function dispatcher, the module information and the encoder
// library bound around each run.

#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/pluginentry.h"
#include "mp4vsettings.h"

// The flags edit passes to its dialog: Basic and Advanced tabs, coloured Info window,
// type, size, frame rate and pixel aspect locked, the host's running Qt application.
constexpr unsigned kMp4vEditFlags = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED | KX_DLG_COLOURED_INFO |
                                    KX_DLG_LOCK_TYPE | KX_DLG_LOCK_SIZE | KX_DLG_LOCK_FRAME_RATE |
                                    KX_DLG_LOCK_PIXEL_ASPECT | KX_DLG_HOST_APPLICATION;
static_assert(kMp4vEditFlags == 0x1001E043, "the host's flags");

extern const KxPluginDescriptor kMp4vDescriptor;
using Mp4vEntry = KxPluginEntry<kMp4vDescriptor>;

class MP4VSettings : public SettingsDlg {
public:
    // -1 when the codec's "settings" is no 2,772-byte block (nothing else happens); else
    // 0, also after Cancel or without the encoder library. An accepted block goes back
    // to the codec with interlace_mode 0: the engine never gets an interlaced picture
    // structure from this dialog.
    int edit(KxCodec* codec, QWidget* parent) override;
};

// The pal argument of the encoder's defaults: 1 for exactly 25 or 50 frames per second.
int mp4vPalFromFrameRate(double frameRate);

// The plug-in's functions (KX_PLUGIN_FUNCTIONS). The settings files take names ending
// exactly in ".cfg" or ".ini" (lower case); load snaps the frame rate. The binding takes
// kx_enc_mp4v (0 with both entry points, else 1) and, when present, the import library.
KX_PLUGIN_FUNCTIONS(mp4v_param_set, void*);

// The bound encoder library's entry points (null while nothing is bound).
using M4DefaultsFn = int (*)(m4_v_settings* settings, int videoType, int pal);
using M4CheckFn = int (*)(void* (*getRc)(const char*), m4_v_settings* settings, int, int);
M4DefaultsFn m4OutVideoDefaultsBound();
M4CheckFn m4OutVideoChkSettingsBound();

using Mp4vConfigApi = TConfigImp<m4_v_settings, mp4v_param_set>;
