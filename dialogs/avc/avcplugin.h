#pragma once
// The plug-in object of kxavc_dlg: the editing interface of the AVC encoders
// "stdh264venc", "h264venc" and "bch264venc", its function dispatcher, the module
// information and the encoder library bound around each run.

#include "avcsettings.h"
#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/pluginentry.h"

// The flags edit passes to its dialog: Basic and Advanced tabs, coloured Info window,
// type, size, frame rate and pixel aspect locked, the host's running Qt application.
constexpr unsigned kAvcEditFlags = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED | KX_DLG_COLOURED_INFO |
                                   KX_DLG_LOCK_TYPE | KX_DLG_LOCK_SIZE | KX_DLG_LOCK_FRAME_RATE |
                                   KX_DLG_LOCK_PIXEL_ASPECT | KX_DLG_HOST_APPLICATION;
static_assert(kAvcEditFlags == 0x1001E043, "the host's flags");

extern const KxPluginDescriptor kAvcDescriptor;
using AvcEntry = KxPluginEntry<kAvcDescriptor>;

class AVCSettings : public SettingsDlg {
public:
    // 0 when the codec's settings were replaced; -1 when the block is no AVC block, the
    // run did not happen or was cancelled, or the result was refused (with a box over
    // parent).
    int edit(KxCodec* codec, QWidget* parent) override;
};

// The library edit asks the run to bind for a codec: "kx_enc_avc" for "h264venc",
// "kx_bc_enc_avc" for "bch264venc", none (the default names) for any other.
const char* avcLibraryNameFor(const char* codecName);

// What edit does with an accepted block before it goes back to the codec: refuses the
// standard encoder's constant bit rate and rates over 20 Mbit/s, pulldown modes that do
// not fit the frame rate (clearing interlace for an accepted 2:3/3:2), and gives the
// portable players' types square pixels. Empty text: accepted; else the refusal message.
QString avcAcceptBlock(const char* codecName, h264_v_settings* settings);

// The plug-in's functions (KX_PLUGIN_FUNCTIONS). The dispatcher's load takes names
// ending exactly in ".cfg" or ".ini" (lower case), the file functions any case. The
// binding takes the library the set names at byte 8,316 (that one only) or, without a
// name, "kx_bc_enc_avc" then "kx_enc_avc": 0 with both entry points, 1 otherwise.
KX_PLUGIN_FUNCTIONS(avc_param_set, const avc_param_set*);

// The bound encoder library's entry points (null while nothing is bound).
using H264DefaultsFn = int (*)(h264_v_settings* settings, int videoType, int pal);
using H264CheckFn = int (*)(void* (*getRc)(const char*), h264_v_settings* settings, int, int);
H264DefaultsFn h264OutVideoDefaultsBound();
H264CheckFn h264OutVideoChkSettingsBound();

using AvcConfigApi = TConfigImp<h264_v_settings, avc_param_set>;
