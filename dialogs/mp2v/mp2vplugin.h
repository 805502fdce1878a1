#pragma once
// The plug-in object of kxmp2v_dlg: the editing interface for "mpegvenc", the
// function dispatcher and the module information.

#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/plugindescriptor.h"
#include "mp2vsettings.h"

// The flags the plug-in's edit passes to its dialog: Basic, Advanced and Miscellaneous
// tabs, coloured Info window, the banner shown, type/size/frame rate shown locked, and
// the host's running Qt application.
constexpr unsigned kMp2vEditFlags = KX_DLG_TAB_BASIC | KX_DLG_TAB_ADVANCED | KX_DLG_TAB_MISC |
                                    KX_DLG_COLOURED_INFO | KX_DLG_LOCK_TYPE | KX_DLG_LOCK_SIZE |
                                    KX_DLG_LOCK_FRAME_RATE | KX_DLG_HOST_APPLICATION;
static_assert(kMp2vEditFlags == 0x1000E047, "the host's flags");

// What the shared framework needs to know of this plug-in: codec, sizes, flags, the
// "MP2V Settings" rows, libraries, localisation and titles. The encoder binding (with its
// built-in fallback), the show function and the dispatcher's load stay the plug-in's own.
extern const KxPluginDescriptor kMp2vDescriptor;

class MP2VSettings : public SettingsDlg {
public:
    int edit(KxCodec* codec, QWidget* parent) override;
};

// What edit keeps of the codec's settings after an accepted dialog: the aspect ratio of
// the VideoCD and SuperVCD types, and of MPEG-1 unless the dialog chose 1, 8 or 12.
void mp2vKeepAspectRatio(const unsigned char* before, unsigned char* after, int size);

// The dispatcher: 1 moduleInfo, 0x2001 loadParamSet, 0x2002 saveConfigFile, 0x2008
// showPages; every other id gives null.
KxApiFunc getApiFunc(int id);

// Runs the dialog modally on set (1 for a null set, without binding anything; 1000 OK,
// 1001 cancelled or closed).
int showPages(mp2v_param_set* set, unsigned flags, void* appOrWindow);

// 1 a description, 2 and 3 constants, 4 the version, 5 the platform. 0 answered, 1 for
// a null out or another what.
int moduleInfo(int what, void* out);

using Mp2vConfigApi = TConfigImp<mpeg_v_settings, mp2v_param_set>;
