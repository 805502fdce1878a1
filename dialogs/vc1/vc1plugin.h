#pragma once
// The plug-in object of kxvc1_dlg: the editing interface of the VC-1 encoders
// "stdvc1venc" and "vc1venc", its function dispatcher, the module information and the
// encoder library kx_enc_vc1 bound around each run.

#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/pluginentry.h"
#include "vc1settings.h"

// The flags edit passes to its dialog: Basic and Advanced tabs, coloured Info window,
// type, size, frame rate, pixel aspect and profile locked, the host's running Qt
// application.
constexpr unsigned kVc1EditFlags = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED | KX_DLG_COLOURED_INFO |
                                   KX_DLG_LOCK_TYPE | KX_DLG_LOCK_SIZE | KX_DLG_LOCK_FRAME_RATE |
                                   KX_DLG_LOCK_PIXEL_ASPECT | KX_DLG_LOCK_PROFILE | KX_DLG_HOST_APPLICATION;
static_assert(kVc1EditFlags == 0x1003E043, "the host's flags");

extern const KxPluginDescriptor kVc1Descriptor;
using Vc1Entry = KxPluginEntry<kVc1Descriptor>;

class VC1Settings : public SettingsDlg {
public:
    // -1 when the codec's "settings" is no block of 8,288 bytes (nothing is run); else 0,
    // whether the dialog was accepted, cancelled or could not run. An accepted block goes
    // back to the codec with its peak raised to the target rate and pulldown off.
    int edit(KxCodec* codec, QWidget* parent) override;
};

// What edit does with an accepted block before it goes back to the codec.
void vc1AcceptBlock(vc1_v_settings* settings);

// The plug-in's functions (KX_PLUGIN_FUNCTIONS). The file functions take names ending
// exactly in ".cfg" or ".ini" (lower case); load snaps the frame rate to the 1001
// fractions. The binding takes kx_enc_vc1 (and an import library, not required): 0 with
// both entry points, 1 otherwise with nothing bound.
KX_PLUGIN_FUNCTIONS(vc1_param_set, void*);

// The bound encoder library's entry points (null while nothing is bound).
using Vc1DefaultsFn = int (*)(vc1_v_settings* settings, int videoType, int pal);
using Vc1CheckFn = int (*)(void* (*getRc)(const char*), vc1_v_settings* settings, int, int);
Vc1DefaultsFn vc1OutVideoDefaultsBound();
Vc1CheckFn vc1OutVideoChkSettingsBound();

using Vc1ConfigApi = TConfigImp<vc1_v_settings, vc1_param_set>;
