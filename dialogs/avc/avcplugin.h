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

// The dispatcher: 1 moduleInfo, 0x2001 loadParamSet, 0x2002 saveConfigFile, 0x2008
// showPages; every other id null.
KxApiFunc getApiFunc(int id);

// Reads a settings file into the set's block: 1 for a null argument or a name not ending
// exactly in ".cfg" or ".ini" (lower case); else 0, missing keys leave their fields.
int loadParamSet(avc_param_set* set, const char* path);
// The file functions (suffix in any case).
int loadConfigFile(avc_param_set* set, const char* path);
int saveConfigFile(avc_param_set* set, const char* path);

// Binds the library the set names at byte 8,316 (that one only) or, without a name,
// "kx_bc_enc_avc" then "kx_enc_avc": 0 with both entry points, 1 otherwise.
int bindEncoderLibrary(const avc_param_set* set);
void unbindEncoderLibrary();

// The bound encoder library's entry points (null while nothing is bound).
using H264DefaultsFn = int (*)(h264_v_settings* settings, int videoType, int pal);
using H264CheckFn = int (*)(void* (*getRc)(const char*), h264_v_settings* settings, int, int);
H264DefaultsFn h264OutVideoDefaultsBound();
H264CheckFn h264OutVideoChkSettingsBound();

// The run: 1 for a null set or without the encoder library; 1000 accepted, 1001 not.
int showPages(avc_param_set* set, unsigned flags, void* appOrWindow);

int moduleInfo(int what, void* out);

using AvcConfigApi = TConfigImp<h264_v_settings, avc_param_set>;
