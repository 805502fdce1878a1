#pragma once
// The fields the settings dialogs offer but the engine does not write: one table for every
// dialog. A dialog editing the engine's codec shows the controls of its rows disabled, each
// with its row's reason as tooltip ("Not written by this encoder: ..."), and README.md's
// section "Fields the settings dialogs show disabled" is this table as kxUnwrittenMarkdown()
// prints it (a test compares the two). Plain C++ without Qt, so a small program can print it
// too; the dialogs' part is kxdlg/unwrittenwidgets.h.
//
// Adding a field: add its row below (rows of one dialog stay together, in the order of the
// dialog's pages), then paste the README section the test prints. A row gives
//   dialog    the plug-in's folder under dialogs/ ("mp2v", "avc", ...; kKxUnwrittenDialogs);
//   field     the field as the user reads it;
//   controls  where the dialog shows it, "|"-separated: a page field's name (the name the
//             page framework gives the control, its "kxField" property) or a control's object
//             name; null: the field's own name. Labels named here are disabled with it;
//   by        the encoder or the multiplexer;
//   why       the reason, as the tooltip and the README say it;
//   when      null: always, when the engine's codec is edited. Otherwise the case it holds in:
//             an encoder's dialog then disables it by a rule of its own (the table gives it its
//             tooltip); a multiplexer's field is disabled where the multiplexer names `block`
//             in its "unappliedFields", and `when` says where that is;
//   block     a multiplexer's field: the settings block's field its "unappliedFields" names;
//   modules   a multiplexer's field: the engine modules that name it, blank-separated.

#include <cstring>
#include <string>

enum class KxNotWrittenBy {
    Encoder,
    Multiplexer,
};

struct KxUnwrittenField {
    const char* dialog;
    const char* field;
    const char* controls;
    KxNotWrittenBy by;
    const char* why;
    const char* when = nullptr;
    const char* block = nullptr;
    const char* modules = nullptr;
};

// The dialogs by their folder, with the names the README gives them.
struct KxUnwrittenDialog {
    const char* dialog;
    const char* title;
};

inline constexpr KxUnwrittenDialog kKxUnwrittenDialogs[] = {
    {"mp2v", "MPEG-1/2 video"},
    {"avc", "AVC video"},
    {"vc1", "VC-1 video"},
    {"mp4v", "MPEG-4 video"},
    {"mj2k", "Motion JPEG 2000"},
    {"mpa", "MPEG audio"},
    {"pcm", "PCM audio"},
    {"aac", "AAC"},
    {"ddpp", "Dolby Digital Plus"},
    {"ddp", "Dolby Digital Professional"},
    {"mp2m", "MPEG-1/2 multiplexer"},
    {"mp4", "MP4 multiplexer"},
};

namespace kxunwritten {

constexpr KxNotWrittenBy E = KxNotWrittenBy::Encoder;
constexpr KxNotWrittenBy M = KxNotWrittenBy::Multiplexer;

// Reasons several rows share.
constexpr const char* kMpegMotion = "FFmpeg's encoder searches motion its own way";
constexpr const char* kMpegChroma = "FFmpeg's encoder has no matrices of its own for chroma";
constexpr const char* kMpegOneQuantiser = "FFmpeg's encoder codes every picture with the I pictures' quantiser";
constexpr const char* kX264FrameSize = "x264 has no largest picture size per picture type";
constexpr const char* kJ2kFixed = "FFmpeg's encoder fixes it";
constexpr const char* kDolbyCompression = "FFmpeg's encoder writes no compression words";
constexpr const char* kDolbyFilters = "FFmpeg's encoder has no input filters";
constexpr const char* kDolbySurround = "FFmpeg's encoder has no surround processing";
constexpr const char* kDolbySecondProfile = "FFmpeg's encoder has no second compression profile";
constexpr const char* kBothStreams = "program and transport streams";
constexpr const char* kBothMuxers = "mpegpsmux mpegtsmux";
constexpr const char* kProgramStreams = "program streams";
constexpr const char* kPcmOtherLayers = "HDMV LPCM and AES3";
constexpr const char* kPcmNoPlace = "the HDMV LPCM and AES3 layers have no place for it";

} // namespace kxunwritten

inline constexpr KxUnwrittenField kKxUnwrittenFields[] = {
    // MPEG-1/2 video: FFmpeg's encoder.
    {"mp2v", "Telecine", nullptr, kxunwritten::E, "FFmpeg's encoder writes no pulldown flags"},
    {"mp2v", "Aspect Ratio", nullptr, kxunwritten::E, "the stream keeps the aspect the block had",
     "VideoCD and SuperVCD"},
    {"mp2v", "P Quant", "PQuant", kxunwritten::E, kxunwritten::kMpegOneQuantiser},
    {"mp2v", "B Quant", "BQuant", kxunwritten::E, kxunwritten::kMpegOneQuantiser},
    {"mp2v", "Min. I-Frame Distance", nullptr, kxunwritten::E, "FFmpeg's encoder has no shortest GOP"},
    {"mp2v", "Leading Bs", nullptr, kxunwritten::E, "FFmpeg's encoder has no choice of leading B pictures"},
    {"mp2v", "Auto GOP Placement", nullptr, kxunwritten::E, "FFmpeg's encoder places no GOPs at scene changes"},
    {"mp2v", "Search Mode", nullptr, kxunwritten::E, kxunwritten::kMpegMotion},
    {"mp2v", "Sub Pixel Mode", nullptr, kxunwritten::E, kxunwritten::kMpegMotion},
    {"mp2v", "Search Range", nullptr, kxunwritten::E, kxunwritten::kMpegMotion},
    {"mp2v", "Noise Sensitivity", nullptr, kxunwritten::E, "FFmpeg's encoder has no noise sensitivity"},
    {"mp2v", "Use Chroma Intra Matrix", "Use Chroma Intra Matrix|Chroma Intra Matrix", kxunwritten::E,
     kxunwritten::kMpegChroma},
    {"mp2v", "Use Chroma Inter Matrix", "Use Chroma Inter Matrix|Chroma Inter Matrix", kxunwritten::E,
     kxunwritten::kMpegChroma},
    {"mp2v", "Inverse Color Range", nullptr, kxunwritten::E, "FFmpeg's encoder does not invert the colour range"},
    {"mp2v", "Use Incoming Field Order", "Use Incoming Field Order|Incoming Field Order", kxunwritten::E,
     "FFmpeg's encoder takes each picture's field order from the picture"},
    {"mp2v", "Write SMPTE 328M Timecode", nullptr, kxunwritten::E, "FFmpeg's encoder writes no SMPTE 328M time code"},
    {"mp2v", "Write Picture Display Extension", nullptr, kxunwritten::E,
     "FFmpeg's encoder writes no picture display extension"},
    {"mp2v", "Write Sequence Header Every GOP", nullptr, kxunwritten::E,
     "FFmpeg's encoder writes a sequence header ahead of every GOP"},

    // AVC video: x264.
    {"avc", "Pulldown", nullptr, kxunwritten::E, "x264 writes no pulldown"},
    {"avc", "VBV Target", nullptr, kxunwritten::E, "x264 has no target fullness of the buffer at the end"},
    {"avc", "I Size", nullptr, kxunwritten::E, kxunwritten::kX264FrameSize},
    {"avc", "P Size", nullptr, kxunwritten::E, kxunwritten::kX264FrameSize},
    {"avc", "B Size", nullptr, kxunwritten::E, kxunwritten::kX264FrameSize},
    {"avc", "Br Size", nullptr, kxunwritten::E, kxunwritten::kX264FrameSize},
    {"avc", "IDR Marker", nullptr, kxunwritten::E, "x264 has no period of IDR pictures among the I pictures"},
    {"avc", "Fast Reference", nullptr, kxunwritten::E, "x264 has no fast multi-reference search"},
    {"avc", "Fast Subblock", nullptr, kxunwritten::E, "x264 has no fast sub-block search"},
    {"avc", "Fast Intra", nullptr, kxunwritten::E, "x264 has no fast intra decisions"},
    {"avc", "Fast Inter", nullptr, kxunwritten::E, "x264 has no fast inter decisions"},
    {"avc", "Simple RD", nullptr, kxunwritten::E, "x264 has no simplified rate-distortion optimisation"},
    {"avc", "Hadamard", nullptr, kxunwritten::E, "x264 has no Hadamard switch"},
    {"avc", "Brightness", nullptr, kxunwritten::E, "x264 has no brightness-based adaptive quantisation"},
    {"avc", "Contrast", nullptr, kxunwritten::E, "x264 has no contrast-based adaptive quantisation"},

    // VC-1 video.
    {"vc1", "Pulldown", "Pulldown|pulldownLabel", kxunwritten::E, "the encoder gets the block without pulldown"},

    // MPEG-4 video.
    {"mp4v", "Picture Structure", "Picture Structure|interlaceLabel", kxunwritten::E,
     "an interlaced output is set on the output page"},

    // Motion JPEG 2000: FFmpeg's encoder.
    {"mj2k", "Wavelet levels", "comboBox_DWTLevels|label_2", kxunwritten::E, kxunwritten::kJ2kFixed},
    {"mj2k", "Precinct size", "comboBox_Precinct", kxunwritten::E, kxunwritten::kJ2kFixed},
    {"mj2k", "Code-block size", "comboBox_Codeblock", kxunwritten::E, kxunwritten::kJ2kFixed},
    {"mj2k", "Acceleration", "comboBox_Acceleration", kxunwritten::E, "FFmpeg's encoder codes at its own speed"},
    {"mj2k", "Max bit-depth", "spinBox_BitDepth", kxunwritten::E, "FFmpeg's encoder codes 8-bit pictures"},
    {"mj2k", "CPRL subsampling", "comboBox_Subsampling|label_CPRL_subsampling", kxunwritten::E,
     "FFmpeg's encoder has no CPRL subsampling"},
    {"mj2k", "CBR", "checkBox_CBR", kxunwritten::E, "FFmpeg's encoder has no constant rate"},
    {"mj2k", "XYZ->RGB", "checkBox_xyz2rgb|label_4", kxunwritten::E, "FFmpeg's encoder takes no XYZ pictures"},

    // MPEG audio: FFmpeg's Layer II encoder.
    {"mpa", "Error Protection", nullptr, kxunwritten::E, "FFmpeg's encoder writes no CRC"},
    {"mpa", "Psych Model", nullptr, kxunwritten::E, "FFmpeg's encoder has one psychoacoustic model of its own"},

    // PCM: only the audio frame header of DVD LPCM carries these; the dialog disables them
    // for the other layers.
    {"pcm", "Emphasis", nullptr, kxunwritten::E, kxunwritten::kPcmNoPlace, kxunwritten::kPcmOtherLayers},
    {"pcm", "Mute", nullptr, kxunwritten::E, kxunwritten::kPcmNoPlace, kxunwritten::kPcmOtherLayers},
    {"pcm", "Dynamic range control", "Dynamic Range X|Dynamic Range Y|Gain DB", kxunwritten::E,
     kxunwritten::kPcmNoPlace, kxunwritten::kPcmOtherLayers},

    // AAC: FFmpeg's ADTS writer.
    {"aac", "Enable CRC", "CRCcheck", kxunwritten::E, "FFmpeg's ADTS writer writes no CRC"},

    // Dolby Digital Plus: FFmpeg's AC-3 and E-AC-3 encoders.
    {"ddpp", "Digital deemphasis", "checkBoxDeemphasis", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddpp", "DC filter", "checkDCfilter", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddpp", "Bandwidth filter", "checkBoxBandFIlter", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddpp", "LFE lowpass filter", "checkLowpass", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddpp", "90 degree phase shift", "checkBox90Degree", kxunwritten::E, kxunwritten::kDolbySurround},
    {"ddpp", "3 dB attenuation", "checkBox3dBAtt", kxunwritten::E, kxunwritten::kDolbySurround},
    {"ddpp", "Line mode compression", "comboBoxLineCompression", kxunwritten::E, kxunwritten::kDolbyCompression},
    {"ddpp", "Rf mode compression", "comboBoxRFCompression", kxunwritten::E, kxunwritten::kDolbyCompression},
    {"ddpp", "Line mode compression 2", "comboBoxLineCompression2", kxunwritten::E, kxunwritten::kDolbySecondProfile},
    {"ddpp", "Rf mode compression 2", "comboBoxRFCompression2", kxunwritten::E, kxunwritten::kDolbySecondProfile},
    {"ddpp", "2x sample rate", "checkBox2xSampleRate", kxunwritten::E, "FFmpeg's encoder has no doubled rate"},

    // Dolby Digital Professional: FFmpeg's AC-3 encoder.
    {"ddp", "Digital deemphasis", "checkBoxDeemphasis", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddp", "DC filter", "checkDCfilter", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddp", "Bandwidth filter", "checkBoxBandFIlter", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddp", "LFE lowpass filter", "checkLowpass", kxunwritten::E, kxunwritten::kDolbyFilters},
    {"ddp", "90 degree phase shift", "checkBox90Degree", kxunwritten::E, kxunwritten::kDolbySurround},
    {"ddp", "3 dB attenuation", "checkBox3dBAtt", kxunwritten::E, kxunwritten::kDolbySurround},
    {"ddp", "Line mode compression", "comboBoxLineCompression", kxunwritten::E, kxunwritten::kDolbyCompression},
    {"ddp", "Rf mode compression", "comboBoxRFCompression", kxunwritten::E, kxunwritten::kDolbyCompression},

    // MPEG-1/2 multiplexer: FFmpeg's program-stream and transport-stream multiplexers.
    {"mp2m", "VBR Muxing", nullptr, kxunwritten::M, "FFmpeg's multiplexer chooses its rate itself",
     kxunwritten::kProgramStreams, "VBR_multiplex", "mpegpsmux"},
    {"mp2m", "Align Sequence Headers", nullptr, kxunwritten::M,
     "FFmpeg's multiplexer does not start packets at sequence headers", kxunwritten::kProgramStreams,
     "align_sequence_headers", "mpegpsmux"},
    {"mp2m", "Pad VCD Audio", nullptr, kxunwritten::M, "FFmpeg's multiplexer pads VideoCD audio its own way",
     kxunwritten::kProgramStreams, "vcd_audio_pad", "mpegpsmux"},
    {"mp2m", "Add SVCD Scan Offsets", nullptr, kxunwritten::M, "FFmpeg's multiplexer writes no scan offsets",
     kxunwritten::kProgramStreams, "mux_SVCD_scan_offsets", "mpegpsmux"},
    {"mp2m", "Sector Delay", nullptr, kxunwritten::M, "FFmpeg's transport-stream multiplexer has no start delay",
     "transport streams", "sectors_delay", "mpegtsmux"},
    {"mp2m", "Packets Per Pack", nullptr, kxunwritten::M, "FFmpeg's multiplexers fill a pack their own way",
     kxunwritten::kBothStreams, "packets_per_pack", kxunwritten::kBothMuxers},
    {"mp2m", "Extra Padding Packets", nullptr, kxunwritten::M, "FFmpeg's multiplexers add no padding packets",
     kxunwritten::kBothStreams, "extra_padding_packs", kxunwritten::kBothMuxers},
    {"mp2m", "Timestamp Mode", nullptr, kxunwritten::M, "FFmpeg's multiplexers stamp the frames their own way",
     kxunwritten::kBothStreams, "frame_timestamps", kxunwritten::kBothMuxers},
    {"mp2m", "PCR Limit", nullptr, kxunwritten::M, "a program stream carries no PCR", kxunwritten::kProgramStreams,
     "PCR_LIMIT", "mpegpsmux"},
    {"mp2m", "PSI Limit", nullptr, kxunwritten::M, "a program stream carries no PSI tables",
     kxunwritten::kProgramStreams, "PSI_LIMIT", "mpegpsmux"},
    {"mp2m", "Network ID", nullptr, kxunwritten::M, "a program stream carries no network ID",
     kxunwritten::kProgramStreams, "network_id", "mpegpsmux"},
    {"mp2m", "Transport ID", nullptr, kxunwritten::M, "a program stream carries no transport stream ID",
     kxunwritten::kProgramStreams, "transport_id", "mpegpsmux"},

    // MP4 multiplexer: FFmpeg's MP4 writer.
    {"mp4", "Audio/Video interleave", "groupBox_2", kxunwritten::M, "FFmpeg's MP4 writer interleaves its own way",
     "MP4 files", "av_interleave", "mp4mux stdmp4mux"},
};

// The tooltip of a row's controls: "Not written by this encoder: <why>." (or multiplexer).
inline std::string kxUnwrittenTip(const KxUnwrittenField& row)
{
    return std::string(row.by == KxNotWrittenBy::Encoder ? "Not written by this encoder: "
                                                         : "Not written by this multiplexer: ") +
           row.why + ".";
}

// The README name of a dialog (its folder when the table does not name it).
inline const char* kxUnwrittenDialogTitle(const char* dialog)
{
    for (const KxUnwrittenDialog& d : kKxUnwrittenDialogs)
        if (std::strcmp(d.dialog, dialog) == 0)
            return d.title;
    return dialog;
}

// The names a row's controls go by ("|"-separated `controls`, or the field itself).
inline std::string kxUnwrittenControlNames(const KxUnwrittenField& row)
{
    return row.controls ? row.controls : row.field;
}

// The dialog's row whose field or one of whose controls is `name`; null when none is.
inline const KxUnwrittenField* kxUnwrittenRow(const char* dialog, const char* name)
{
    for (const KxUnwrittenField& row : kKxUnwrittenFields) {
        if (std::strcmp(row.dialog, dialog) != 0)
            continue;
        if (std::strcmp(row.field, name) == 0)
            return &row;
        const std::string names = "|" + kxUnwrittenControlNames(row) + "|";
        if (names.find(std::string("|") + name + "|") != std::string::npos)
            return &row;
    }
    return nullptr;
}

// Whether an encoder's dialog edits `name` for the engine as a field the engine writes:
// false for a row that holds always (a row with a `when` is the dialog's own rule).
inline bool kxEngineWrites(const char* dialog, const char* name)
{
    const KxUnwrittenField* row = kxUnwrittenRow(dialog, name);
    return !row || row->when;
}

// Whether the multiplexer module `module` is one of the row's (blank-separated) modules.
inline bool kxUnwrittenInModule(const KxUnwrittenField& row, const char* module)
{
    if (!row.modules || !module)
        return false;
    const std::string list = std::string(" ") + row.modules + " ";
    return list.find(std::string(" ") + module + " ") != std::string::npos;
}

// The table as README.md's section lists it: a Markdown table, one line per row, in the
// order of kKxUnwrittenDialogs, each line ending in "\n".
inline std::string kxUnwrittenMarkdown()
{
    std::string out = "| Dialog | Field | Not written | Why |\n|---|---|---|---|\n";
    for (const KxUnwrittenDialog& d : kKxUnwrittenDialogs) {
        for (const KxUnwrittenField& row : kKxUnwrittenFields) {
            if (std::strcmp(row.dialog, d.dialog) != 0)
                continue;
            std::string by = row.by == KxNotWrittenBy::Encoder ? "by the encoder" : "by the multiplexer";
            if (row.when)
                by += std::string(row.by == KxNotWrittenBy::Encoder ? ", for " : ", in ") + row.when;
            out += std::string("| ") + d.title + " | " + row.field + " | " + by + " | " + row.why + " |\n";
        }
    }
    return out;
}
