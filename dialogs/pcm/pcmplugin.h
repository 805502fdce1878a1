#pragma once
// The plug-in object of kxpcm_dlg: the editing interface of the PCM encoder
// "mpegpcmenc", its function dispatcher, the module information, the "PCM Settings"
// files, the reading of PCM settings from MPEG streams and the encoder library bound
// around each run (with local stand-ins when it is missing).

#include "kxdlg/audioplugin.h"
#include "kxdlg/configfile.h"
#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/pluginentry.h"
#include "pcmsettings.h"

extern const KxPluginDescriptor kPcmDescriptor;

// What the plug-in adds to the audio entry.
struct PcmParts {
    using ParamSet = pcm_param_set;
    using Settings = pcm_a_settings;
    static constexpr const char* dialogName = "PCM Encoder Dialog";
    static constexpr int defaultRate = 48000;
    static const char* const* streamSuffixes();
    static int fromStream(pcm_param_set* set, const char* path);
};
using PcmEntry = KxAudioPluginEntry<kPcmDescriptor, PcmParts>;

// The eight rows of "PCM Settings" over the parameter set, in file order.
extern const ConfigTableEntry pcmIniTable[];
extern const size_t kPcmIniRowCount;

class PCMSettings : public SettingsDlg {
public:
    // Reads "settings" (4,096 bytes), "type" (default 0) and "samplerate" (default
    // 48000), runs the dialog and after OK writes "samplerate" and "settings" back. -1
    // when "settings" is missing or of another kind or size (no dialog); otherwise 0.
    int edit(KxCodec* codec, QWidget* parent) override;
};

// The dispatcher: 1 moduleInfo, 0x2001 loadParamSet, 0x2002 saveConfigFile, 0x2008
// showPages; every other id null.
KxApiFunc getApiFunc(int id);

int moduleInfo(int what, void* out);

// ".cfg"/".ini" (any case) load the settings file; ".m2p", ".m2t", ".m4p", ".mp2",
// ".mp4", ".mpeg", ".mpg", ".mxf", ".trp", ".ts", ".ifo" read the stream; 1
// for null arguments, a name without '.' or another suffix, and when nothing was read.
int loadParamSet(pcm_param_set* set, const char* path);
// 1 for null arguments or a missing or empty file; else the keys found, 0.
int loadConfigFile(pcm_param_set* set, const char* path);
// Writes the eight keys into the file (other sections and keys stay): 0 written; 1 for
// null arguments, another suffix than ".cfg"/".ini", or a file that could not be written.
int saveConfigFile(pcm_param_set* set, const char* path);

// The run: 1 for a null set; 1000 accepted, 1001 not.
int showPages(pcm_param_set* set, unsigned flags, void* appOrWindow);

// The libraries around a run: "kx_enc_pcm", else "kx_pcmaout", with both entry points,
// otherwise the local pair; and the media-import library. Always 0.
int bindEncoderLibrary(void* paramSet = nullptr);
void unbindEncoderLibrary();

using PcmDefaultsFn = PcmEntry::DefaultsFn;
using PcmCheckFn = PcmEntry::CheckFn;
// The run's pair: the library's, or the local ones (defaults: all 4,096 bytes zero;
// check: everything valid) while no library is bound.
PcmDefaultsFn pcmDefaultsFunction();
PcmCheckFn pcmCheckFunction();
bool pcmLibraryBound();

// The PCM settings of an MPEG stream's first audio stream (through the media-import
// library): type, sample rate and stream format, then from the stream's PCM descriptor
// (emphasis, mute, word length, channels, dynamic range control) or, for audio without
// one, channels and word length from the general values with the rest 0. 0 read; 1 for
// null arguments, no import library, a file that cannot be read or without audio, and
// then the set is unchanged.
int pcmSettingsFromStream(pcm_param_set* set, const char* path);

using PcmConfigApi = TAudioConfigImp<pcm_a_settings, pcm_param_set>;
