#pragma once
// The plug-in object of kxmpa_dlg: the editing interface of the MPEG audio encoder
// "mpegaenc", its function dispatcher, the module information, the "MPA Settings"
// files, the reading of audio settings from MPEG streams and the encoder library bound
// around each run (with local stand-ins when it is missing).

#include "kxdlg/audioplugin.h"
#include "kxdlg/configfile.h"
#include "kxdlg/configimp.h"
#include "kxdlg/dlgapi.h"
#include "kxdlg/pluginentry.h"
#include "mpasettings.h"

extern const KxPluginDescriptor kMpaDescriptor;

// What the plug-in adds to the audio entry: the stream suffixes its load reads and the
// reading of a stream, fromStream: the audio settings of an MPEG stream's first MPEG
// audio stream (through the media-import library): type, sample rate, mode, layer,
// bitrate index, emphasis, private bit, copyright, original, error protection (1 when the
// frames carry a CRC) and psychoacoustic model 2. 0 read; 1 for null arguments, no import
// library, a file that cannot be read or without MPEG audio, and then the set is
// unchanged.
struct MpaParts : KxAudioParts<mpa_param_set, mpeg_a_settings, 44100> {
    static constexpr const char* dialogName = "MPEG-1/2 Audio Encoder Dialog";
    static constexpr const char* streamSuffixes[] = {".m2p", ".m2t", ".m4p", ".mp2", ".mp4",
                                                     ".mpa", ".mpeg", ".mpg", ".mxf", ".trp",
                                                     ".ts", ".ifo", nullptr};
    static int fromStream(mpa_param_set* set, const char* path);
};
using MpaEntry = KxAudioPluginEntry<kMpaDescriptor, MpaParts>;

// Reads "settings" (4,096 bytes), "type" (default 0) and "samplerate" (default
// 44100), runs the dialog and after OK writes "samplerate" and "settings" back. -1
// when "settings" is missing or of another kind or size (no dialog); otherwise 0.
using MPASettings = KxAudioSettingsDlg<MpaEntry>;

// The plug-in's functions (KX_PLUGIN_FUNCTIONS). The dispatcher's load reads the settings
// file for ".cfg"/".ini" (any case) and the stream for ".m2p", ".m2t", ".m4p", ".mp2",
// ".mp4", ".mpa", ".mpeg", ".mpg", ".mxf", ".trp", ".ts", ".ifo"; 1 for null arguments, a
// name without '.' or another suffix, and when nothing was read. The file load gives 1
// for a missing or empty file too; save writes the eleven keys (other sections and keys
// stay). The binding takes "kx_enc_mpa", else "kx_mpgaout", with both entry points,
// otherwise the local pair, and the media-import library; always 0.
KX_PLUGIN_FUNCTIONS(mpa_param_set, void*);

using MpaDefaultsFn = MpaEntry::DefaultsFn;
using MpaConfigApi = TAudioConfigImp<mpeg_a_settings, mpa_param_set>;
