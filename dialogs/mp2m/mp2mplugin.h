#pragma once
// The plug-in object of kxmp2m_dlg: the editing interface of the MPEG-1/2 multiplexers
// "mpegpsmux", "mpegtsmux" and "mptsmux", its function dispatcher, the module
// information, the "MP2M Settings" files, the stream probe and the multiplexer library
// bound around each run (with local stand-ins when it is missing).

#include <QStringList>

#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/pluginentry.h"
#include "mp2msettings.h"

// The flags edit passes to its dialog: Basic tab, coloured Info window, type locked, the
// host's running Qt application. No load/save buttons and no check at start.
constexpr unsigned kMp2mEditFlags =
    KX_DLG_TAB_BASIC | KX_DLG_COLOURED_INFO | KX_DLG_LOCK_TYPE | KX_DLG_HOST_APPLICATION;
static_assert(kMp2mEditFlags == 0x10002041, "the host's flags");

extern const KxPluginDescriptor kMp2mDescriptor;
using Mp2mEntry = KxPluginEntry<kMp2mDescriptor>;

class MP2MSettings : public SettingsDlg {
public:
    // Reads "settings" (220 bytes) and "settingsExt" (80 bytes), runs the dialog and
    // writes both back after OK. -1 when either block is missing or of another kind or
    // size (no dialog); otherwise 0, also when the run was cancelled or its result
    // refused ("Not allowed": a switch between program and transport stream, or
    // MPEG_NONE), and then nothing is written.
    int edit(KxCodec* codec, QWidget* parent) override;
};

// Whether the edit's guard counts the type as a transport stream (5 and 44 only).
bool mp2mGuardIsTransportStream(int mplexType);

// The block fields that the multiplexer being edited does not write (its parameter
// "unappliedFields"); the dialog shows them disabled. Set by edit around its run, empty
// otherwise.
const QStringList& mp2mUnappliedFields();

// The dispatcher: 1 moduleInfo, 0x2001 loadParamSet, 0x2002 saveConfigFile, 0x2008
// showPages; every other id null.
KxApiFunc getApiFunc(int id);

int moduleInfo(int what, void* out);

// Settings files or streams into the set: ".cfg"/".ini" (any case) load the file,
// ".m2p", ".m2t", ".mp2", ".mpeg", ".mpg", ".trp", ".ts", ".ifo" probe the stream into
// the settings block; 1 for null arguments, a name without '.' or another suffix.
int loadParamSet(mp2m_param_set* set, const char* path);
// 0 when the file held more than its first line (missing keys leave their fields);
// 1 for null arguments, another suffix, or a missing or empty file. The extension is
// not touched.
int loadConfigFile(mp2m_param_set* set, const char* path);
// Writes the settings block's keys into the file (other sections and keys stay):
// 0 written; 1 for null arguments, another suffix, or a file that could not be written.
int saveConfigFile(mp2m_param_set* set, const char* path);

// The run: 1 for a null set; 1000 accepted, 1001 not.
int showPages(mp2m_param_set* set, unsigned flags, void* appOrWindow);

// The multiplexer library around a run: "kx_mux_mp2", else "kx_mpgmux", with both
// entry points; otherwise the local pair. Always 0.
int bindEncoderLibrary(void* paramSet = nullptr);
void unbindEncoderLibrary();

using Mp2mDefaultsFn = mp2muxer_set_struct* (*)(mp2muxer_set_struct* settings, int mplexType);
using Mp2mCheckFn = int (*)(void* (*getRc)(const char*), const mp2muxer_set_struct* settings, int, int);
// The run's pair: the library's, or the local ones (defaults: all 220 bytes zero; check:
// everything valid) while no library is bound.
Mp2mDefaultsFn mp2mDefaultsFunction();
Mp2mCheckFn mp2mCheckFunction();
bool mp2mLibraryBound();

// Settings of a stream file (through the media-import library): the settings block
// takes the built-in defaults of the multiplex type the stream shows. 0 read; 1 for
// null arguments, no import library, an unreadable file or an unknown stream kind, and
// then the block is unchanged.
int muxSettingsFromStream(mp2muxer_set_struct* settings, const char* path);

using Mp2mConfigApi = TConfigImp<mp2muxer_set_struct, mp2m_param_set>;
