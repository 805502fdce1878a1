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

// What the plug-in adds to the audio entry: the stream suffixes its load reads and the
// reading of a stream, fromStream: the PCM settings of an MPEG stream's first audio
// stream (through the media-import library): type, sample rate and stream format, then
// from the stream's PCM descriptor (emphasis, mute, word length, channels, dynamic range
// control) or, for audio without one, channels and word length from the general values
// with the rest 0. 0 read; 1 for null arguments, no import library, a file that cannot be
// read or without audio, and then the set is unchanged.
struct PcmParts : KxAudioParts<pcm_param_set, pcm_a_settings, 48000> {
    static constexpr const char* dialogName = "PCM Encoder Dialog";
    static constexpr const char* streamSuffixes[] = {".m2p", ".m2t", ".m4p", ".mp2", ".mp4",
                                                     ".mpeg", ".mpg", ".mxf", ".trp", ".ts",
                                                     ".ifo", nullptr};
    static int fromStream(pcm_param_set* set, const char* path);
};
using PcmEntry = KxAudioPluginEntry<kPcmDescriptor, PcmParts>;

// Reads "settings" (4,096 bytes), "type" (default 0) and "samplerate" (default
// 48000), runs the dialog and after OK writes "samplerate" and "settings" back. -1
// when "settings" is missing or of another kind or size (no dialog); otherwise 0.
using PCMSettings = KxAudioSettingsDlg<PcmEntry>;

// The plug-in's functions (KX_PLUGIN_FUNCTIONS). The dispatcher's load reads the settings
// file for ".cfg"/".ini" (any case) and the stream for ".m2p", ".m2t", ".m4p", ".mp2",
// ".mp4", ".mpeg", ".mpg", ".mxf", ".trp", ".ts", ".ifo"; 1 for null arguments, a name
// without '.' or another suffix, and when nothing was read. The file load gives 1 for a
// missing or empty file too; save writes the eight keys (other sections and keys stay).
// The binding takes "kx_enc_pcm", else "kx_pcmaout", with both entry points, otherwise
// the local pair, and the media-import library; always 0.
KX_PLUGIN_FUNCTIONS(pcm_param_set, void*);

using PcmDefaultsFn = PcmEntry::DefaultsFn;
using PcmConfigApi = TAudioConfigImp<pcm_a_settings, pcm_param_set>;
