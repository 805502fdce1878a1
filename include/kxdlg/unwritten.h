#pragma once
// The fields a settings dialog shows but does not let the user set, and why: one table for
// every dialog. Most are fields the engine does not write (its encoder or multiplexer has
// no such setting); the others are set on the output page, or do not apply with the other
// settings the dialog shows (the dialog's own rule disables them). A dialog editing the
// engine's codec shows the controls of its rows disabled, each with its row's reason as
// tooltip ("Not written by this encoder: ...", "Set on the output page: ...", "Not used
// with these settings: ..."), and docs/limits.md gives each dialog a section with this
// table's rows as kxUnwrittenMarkdown() prints them (a test compares the two). Plain C++
// without Qt, so a small program can print it too; the dialogs' part is
// kxdlg/unwrittenwidgets.h.
//
// Adding a field: add its row below (rows of one dialog stay together, in the order of the
// dialog's pages), then put the table the test prints into the dialog's section of
// docs/limits.md. A row gives
//   dialog    the plug-in's folder under dialogs/ ("mp2v", "avc", ...; kKxUnwrittenDialogs);
//   field     the field as the user reads it;
//   controls  where the dialog shows it, "|"-separated: a page field's name (the name the
//             page framework gives the control, its "kxField" property) or a control's object
//             name; null: the field's own name. Labels named here are disabled with it;
//   by        who leaves it unset: the encoder or the multiplexer (not written), the output
//             page (set there), or the dialog's rule (not used with the other settings);
//   why       the reason, as the tooltip and docs/limits.md say it;
//   when      null: always, when the engine's codec is edited. Otherwise the case it holds in:
//             an encoder's dialog then disables it by a rule of its own (the table gives it its
//             tooltip); a multiplexer's field is disabled where the multiplexer names `block`
//             in its "unappliedFields", and `when` says where that is. Rows set on the output
//             page or by the dialog's rule are disabled by the dialog itself (the table gives
//             them their tooltip); a rule's row says in `when` where it holds;
//   block     a multiplexer's field: the settings block's field its "unappliedFields" names;
//   modules   a multiplexer's field: the engine modules that name it, blank-separated;
//   shows     an encoder's field the engine writes one value of whatever the block holds (or
//             a multiplexer's, where the multiplexer names it):
//             that value, as the disabled control shows it (a list's item text, a number,
//             "on" or "off" for a switch); null: the control shows the block's value;
//   follows   an encoder's field the engine writes as the value of another field of the
//             dialog: that field (its page field's name or its control's object name, as in
//             `controls`). The disabled control shows that field's value and follows it as
//             the user edits it; the block keeps its own value. The reason says what the
//             control shows.
//
// One control can be named by several rows (a field the multiplexer leaves unwritten in
// one kind of stream that the dialog's rule disables in another): the first row that holds
// for the codec edited gives the reason, rows that always hold before the others.

#include <cstring>
#include <string>

enum class KxNotWrittenBy {
    Encoder,
    Multiplexer,
    OutputPage, // set on the output page (the dialog shows it locked)
    Rule,       // the dialog's rule: not used with the other settings it shows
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
    const char* shows = nullptr;
    const char* follows = nullptr;
};

// The dialogs by their folder, with the names docs/limits.md gives them ("rawmux": the
// program's own elementary-stream settings, app/src/dialogplugins).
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
    {"rawmux", "Elementary streams"},
};

namespace kxunwritten {

constexpr KxNotWrittenBy E = KxNotWrittenBy::Encoder;
constexpr KxNotWrittenBy M = KxNotWrittenBy::Multiplexer;
constexpr KxNotWrittenBy P = KxNotWrittenBy::OutputPage;
constexpr KxNotWrittenBy R = KxNotWrittenBy::Rule;

// Reasons several rows share.
constexpr const char* kMpegMotion = "FFmpeg's encoder searches motion its own way";
constexpr const char* kMpegChroma = "FFmpeg's encoder has no matrices of its own for chroma";
constexpr const char* kMpegIncomingOrder = "FFmpeg's encoder takes each picture's field order from the picture";
constexpr const char* kMpegOneQuantiser =
    "FFmpeg's encoder codes every picture with the I pictures' quantiser, which the control shows";
constexpr const char* kMp4vOneQuantiser =
    "FFmpeg's encoder codes every picture of the constant-quantizer mode with Quantizer I, which the control shows";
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
// Set on the output page.
constexpr const char* kVideoPreset = "its preset and Profile";
constexpr const char* kPreset = "its preset";
constexpr const char* kPictureSize = "its Width and Height";
constexpr const char* kFrameRate = "its Framerate";
constexpr const char* kAspect = "its Aspect";
// The dialogs' rules.
constexpr const char* kMpeg2Only = "the dialog offers it for MPEG-2 only";
constexpr const char* kMpeg1 = "MPEG-1";
constexpr const char* kFieldOrder = "only interlaced pictures have a field order";
constexpr const char* kProgressive = "progressive pictures";
constexpr const char* kTransportStreams = "transport streams";
constexpr const char* kOtherTypes = "other multiplex types";
constexpr const char* kOtherConfigurations = "other channel configurations";

} // namespace kxunwritten

inline constexpr KxUnwrittenField kKxUnwrittenFields[] = {
    // MPEG-1/2 video: FFmpeg's encoder.
    {"mp2v", "Preset", "presetList", kxunwritten::P, kxunwritten::kVideoPreset},
    {"mp2v", "Picture size", "Horizontal Size|Vertical Size|aspectRatioCheck", kxunwritten::P,
     kxunwritten::kPictureSize},
    {"mp2v", "Frame Rate", nullptr, kxunwritten::P, kxunwritten::kFrameRate},
    {"mp2v", "Telecine", nullptr, kxunwritten::E, "FFmpeg's encoder writes no pulldown flags", nullptr, nullptr,
     nullptr, "Off"},
    {"mp2v", "Aspect Ratio", nullptr, kxunwritten::E, "the stream keeps the aspect the block had",
     "VideoCD and SuperVCD"},
    {"mp2v", "Progressive Sequence", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},
    {"mp2v", "Picture Structure", nullptr, kxunwritten::R, "only interlaced MPEG-2 sequences have field pictures",
     "MPEG-1 and progressive sequences"},
    {"mp2v", "Field Order", nullptr, kxunwritten::R, "only interlaced MPEG-2 pictures have a field order",
     "MPEG-1 and progressive pictures"},
    {"mp2v", "P Quant", "PQuant", kxunwritten::E, kxunwritten::kMpegOneQuantiser, nullptr, nullptr, nullptr, nullptr,
     "IQuant"},
    {"mp2v", "B Quant", "BQuant", kxunwritten::E, kxunwritten::kMpegOneQuantiser, nullptr, nullptr, nullptr, nullptr,
     "IQuant"},
    {"mp2v", "Profile and Level", "Profile|Level", kxunwritten::R, "MPEG-1 has no profiles and levels",
     kxunwritten::kMpeg1},
    {"mp2v", "Min. I-Frame Distance", nullptr, kxunwritten::E, "FFmpeg's encoder has no shortest GOP"},
    {"mp2v", "Leading Bs", nullptr, kxunwritten::E, "FFmpeg's encoder has no choice of leading B pictures"},
    {"mp2v", "Auto GOP Placement", nullptr, kxunwritten::E, "FFmpeg's encoder places no GOPs at scene changes"},
    {"mp2v", "Chroma Format", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},
    {"mp2v", "DC Precision", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},
    {"mp2v", "Prediction/DCT", nullptr, kxunwritten::R,
     "only interlaced MPEG-2 pictures choose between field and frame prediction", "MPEG-1 and progressive pictures"},
    {"mp2v", "Quantization Scale", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},
    {"mp2v", "VLC Format", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},
    {"mp2v", "Scanning Order", nullptr, kxunwritten::R,
     "the alternate scan is written in interlaced MPEG-2 pictures with field prediction only",
     "MPEG-1, progressive pictures and frame prediction"},
    {"mp2v", "Search Mode", nullptr, kxunwritten::E, kxunwritten::kMpegMotion},
    {"mp2v", "Sub Pixel Mode", nullptr, kxunwritten::E, kxunwritten::kMpegMotion},
    {"mp2v", "Search Range", nullptr, kxunwritten::E, kxunwritten::kMpegMotion},
    {"mp2v", "Noise Sensitivity", nullptr, kxunwritten::E, "FFmpeg's encoder has no noise sensitivity"},
    {"mp2v", "Use Intra Matrix", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},
    {"mp2v", "Use Inter Matrix", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},
    {"mp2v", "Use Chroma Intra Matrix", nullptr, kxunwritten::E, kxunwritten::kMpegChroma, nullptr, nullptr, nullptr,
     "off"},
    {"mp2v", "Chroma Intra Matrix", nullptr, kxunwritten::E, kxunwritten::kMpegChroma},
    {"mp2v", "Use Chroma Inter Matrix", nullptr, kxunwritten::E, kxunwritten::kMpegChroma, nullptr, nullptr, nullptr,
     "off"},
    {"mp2v", "Chroma Inter Matrix", nullptr, kxunwritten::E, kxunwritten::kMpegChroma},
    {"mp2v", "Inverse Color Range", nullptr, kxunwritten::E, "FFmpeg's encoder does not invert the colour range",
     nullptr, nullptr, nullptr, "off"},
    {"mp2v", "Use Incoming Field Order", nullptr, kxunwritten::E, kxunwritten::kMpegIncomingOrder, nullptr, nullptr,
     nullptr, "on"},
    {"mp2v", "Incoming Field Order", nullptr, kxunwritten::E, kxunwritten::kMpegIncomingOrder},
    {"mp2v", "Write SMPTE 328M Timecode", nullptr, kxunwritten::E, "FFmpeg's encoder writes no SMPTE 328M time code",
     nullptr, nullptr, nullptr, "off"},
    {"mp2v", "Write Picture Display Extension", nullptr, kxunwritten::E,
     "FFmpeg's encoder writes no picture display extension", nullptr, nullptr, nullptr, "off"},
    {"mp2v", "Write Sequence Display Extension", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only,
     kxunwritten::kMpeg1},
    {"mp2v", "Write Sequence Header Every GOP", nullptr, kxunwritten::E,
     "FFmpeg's encoder writes a sequence header ahead of every GOP", nullptr, nullptr, nullptr, "on"},
    {"mp2v", "Write Sequence End Code", nullptr, kxunwritten::R, kxunwritten::kMpeg2Only, kxunwritten::kMpeg1},

    // AVC video: x264.
    {"avc", "Preset", "presetList", kxunwritten::P, kxunwritten::kVideoPreset},
    {"avc", "Picture size", "Horizontal Size|Vertical Size|aspectRatioCheck|aspectRatioList", kxunwritten::P,
     kxunwritten::kPictureSize},
    {"avc", "Frame Rate", nullptr, kxunwritten::P, kxunwritten::kFrameRate},
    {"avc", "Pixel aspect", "Pixel X|Pixel Y", kxunwritten::P, kxunwritten::kAspect},
    {"avc", "Field Order", nullptr, kxunwritten::R, kxunwritten::kFieldOrder, kxunwritten::kProgressive},
    {"avc", "Pulldown", nullptr, kxunwritten::E, "x264 writes no pulldown", nullptr, nullptr, nullptr, "Off"},
    {"avc", "Bitrate Buffer", nullptr, kxunwritten::R, "the buffer holds one second of the target rate",
     "a buffer forced to one second"},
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
    {"vc1", "Preset", "presetList", kxunwritten::P, kxunwritten::kVideoPreset},
    {"vc1", "Picture size", "Horizontal Size|Vertical Size|aspectRatioCheck|aspectRatioList", kxunwritten::P,
     kxunwritten::kPictureSize},
    {"vc1", "Frame Rate", nullptr, kxunwritten::P, kxunwritten::kFrameRate},
    {"vc1", "Pixel aspect", "Pixel Aspect Ratio|Pixel X|Pixel Y", kxunwritten::P, kxunwritten::kAspect},
    {"vc1", "Field Order", nullptr, kxunwritten::R, kxunwritten::kFieldOrder, kxunwritten::kProgressive},
    {"vc1", "Pulldown", "Pulldown|pulldownLabel", kxunwritten::E, "the encoder gets the block without pulldown",
     nullptr, nullptr, nullptr, "Not used"},
    {"vc1", "Scene Change Sensibility", nullptr, kxunwritten::R, "it is used with Scene Change Detect ticked",
     "scene changes not detected"},
    {"vc1", "Profile", nullptr, kxunwritten::P, kxunwritten::kVideoPreset},

    // MPEG-4 video.
    {"mp4v", "Preset", "presetList", kxunwritten::P, kxunwritten::kVideoPreset},
    {"mp4v", "Picture size", "Horizontal Size|Vertical Size|aspectRatioCheck|aspectRatioList", kxunwritten::P,
     kxunwritten::kPictureSize},
    {"mp4v", "Frame Rate", nullptr, kxunwritten::P, kxunwritten::kFrameRate},
    {"mp4v", "Pixel aspect", "Pixel Aspect Ratio|Pixel X|Pixel Y", kxunwritten::P, kxunwritten::kAspect},
    {"mp4v", "Picture Structure", "Picture Structure|interlaceLabel", kxunwritten::E,
     "an interlaced output is set on the output page"},
    {"mp4v", "Field Order", nullptr, kxunwritten::P, "an interlaced output and its field order"},
    {"mp4v", "Target Bitrate", "Target Bitrate|VBV Buffer", kxunwritten::R,
     "the rate and its buffer are used in the two rate modes", "the quality and quantizer modes"},
    {"mp4v", "Max Bitrate", nullptr, kxunwritten::R, "a largest rate is used in the variable-rate mode",
     "the other bitrate modes"},
    {"mp4v", "Quantizer", nullptr, kxunwritten::R, "it sets the quality of the constant-quality mode",
     "the other bitrate modes"},
    {"mp4v", "Quantizers", "Quantizer I|Quantizer P|Quantizer B|Quantizer Min|Quantizer Max", kxunwritten::R,
     "they are used in the constant-quantizer mode", "the other bitrate modes"},
    {"mp4v", "Quantizer P", nullptr, kxunwritten::E, kxunwritten::kMp4vOneQuantiser, nullptr, nullptr, nullptr, nullptr,
     "Quantizer I"},
    {"mp4v", "Quantizer B", nullptr, kxunwritten::E, kxunwritten::kMp4vOneQuantiser, nullptr, nullptr, nullptr, nullptr,
     "Quantizer I"},

    // Motion JPEG 2000: FFmpeg's encoder.
    {"mj2k", "Wavelet levels", "comboBox_DWTLevels|label_2", kxunwritten::E, kxunwritten::kJ2kFixed, nullptr,
     nullptr, nullptr, "6"},
    {"mj2k", "Wavelet type", "comboBox_DWTType", kxunwritten::R, "the D-Cinema types fix it",
     "the D-Cinema types"},
    {"mj2k", "Precinct size", "comboBox_Precinct", kxunwritten::E, kxunwritten::kJ2kFixed, nullptr, nullptr, nullptr,
     "Maximal"},
    {"mj2k", "Acceleration", "comboBox_Acceleration", kxunwritten::E, "FFmpeg's encoder codes at its own speed"},
    {"mj2k", "Code-block size", "comboBox_Codeblock", kxunwritten::E, kxunwritten::kJ2kFixed, nullptr, nullptr,
     nullptr, "16 x 16"},
    {"mj2k", "D-Cinema", "checkBox_2k|checkBox_4k", kxunwritten::E, "FFmpeg's encoder writes no D-Cinema profile",
     nullptr, nullptr, nullptr, "off"},
    {"mj2k", "XYZ->RGB", "checkBox_xyz2rgb|label_4", kxunwritten::E, "FFmpeg's encoder takes no XYZ pictures", nullptr,
     nullptr, nullptr, "off"},
    {"mj2k", "Max bit-depth", "spinBox_BitDepth", kxunwritten::E, "FFmpeg's encoder codes 8-bit pictures", nullptr,
     nullptr, nullptr, "8"},
    {"mj2k", "Wrapping", "comboBox_Wrapping", kxunwritten::R, "the D-Cinema types fix it", "the D-Cinema types"},
    {"mj2k", "Progression", "comboBox_Progression", kxunwritten::R, "the D-Cinema types fix it",
     "the D-Cinema types"},
    {"mj2k", "CPRL subsampling", "comboBox_Subsampling|label_CPRL_subsampling", kxunwritten::E,
     "FFmpeg's encoder has no CPRL subsampling"},
    {"mj2k", "Force Lossless", "checkBox_Lossless", kxunwritten::R, "lossless coding needs the 5/3 wavelet",
     "the 9/7 wavelet"},
    {"mj2k", "CBR", "checkBox_CBR", kxunwritten::E, "FFmpeg's encoder has no constant rate", nullptr, nullptr, nullptr,
     "off"},
    {"mj2k", "Layer rates",
     "lineEdit_rate2|lineEdit_rate3|lineEdit_rate4|lineEdit_rate5|lineEdit_rate6", kxunwritten::R,
     "only the layers \"# layers\" counts have a rate", "layers beyond the count"},
    {"mj2k", "Preset profile", "comboBox_PresetProfile|pushButton_Set", kxunwritten::P, "its Profile"},

    // MPEG audio: FFmpeg's Layer II encoder.
    {"mpa", "Preset", "presetList", kxunwritten::P, kxunwritten::kPreset},
    {"mpa", "Error Protection", nullptr, kxunwritten::E, "FFmpeg's encoder writes no CRC", nullptr, nullptr, nullptr,
     "off"},
    {"mpa", "Psych Model", nullptr, kxunwritten::E, "FFmpeg's encoder has one psychoacoustic model of its own"},

    // PCM: only the audio frame header of DVD LPCM carries these; the dialog disables them
    // for the other layers.
    {"pcm", "Preset", "presetList", kxunwritten::P, kxunwritten::kPreset},
    {"pcm", "Emphasis", nullptr, kxunwritten::E, kxunwritten::kPcmNoPlace, kxunwritten::kPcmOtherLayers},
    {"pcm", "Mute", nullptr, kxunwritten::E, kxunwritten::kPcmNoPlace, kxunwritten::kPcmOtherLayers},
    {"pcm", "Dynamic range control", "Dynamic Range X|Dynamic Range Y|Gain DB", kxunwritten::E,
     kxunwritten::kPcmNoPlace, kxunwritten::kPcmOtherLayers},

    // AAC: FFmpeg's encoder and ADTS writer.
    {"aac", "AAC Type", "heOff|heV1|heV2", kxunwritten::P, "its audio Type"},
    {"aac", "Bitrate control", "bitrateMode|bitrate", kxunwritten::P, "its audio Bitrate and Rate"},
    {"aac", "Header", "hdAdts|hdLatm", kxunwritten::R,
     "the multiplexer gives AAC files and transport streams ADTS headers and MP4 none",
     "outputs other than the ATSC, DVB and constant-rate transport-stream presets"},
    {"aac", "Cut-off frequency", "hfText", kxunwritten::R, "a frequency is used with Custom only",
     "Default and No cut-off"},
    {"aac", "Enable CRC", "CRCcheck", kxunwritten::E, "FFmpeg's ADTS writer writes no CRC", nullptr, nullptr, nullptr,
     "off"},

    // Dolby Digital Plus: FFmpeg's AC-3 and E-AC-3 encoders.
    {"ddpp", "Sample rate", "lineEditSampleRate", kxunwritten::P, "its Samplerate"},
    {"ddpp", "Input channels", "lineEditInputChs", kxunwritten::P, "the channels of the stream's source"},
    {"ddpp", "Digital deemphasis", "checkBoxDeemphasis", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddpp", "DC filter", "checkDCfilter", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddpp", "Bandwidth filter", "checkBoxBandFIlter", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddpp", "LFE lowpass filter", "checkLowpass", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddpp", "90 degree phase shift", "checkBox90Degree", kxunwritten::E, kxunwritten::kDolbySurround, nullptr, nullptr, nullptr, "off"},
    {"ddpp", "3 dB attenuation", "checkBox3dBAtt", kxunwritten::E, kxunwritten::kDolbySurround, nullptr, nullptr, nullptr, "off"},
    {"ddpp", "Line mode compression", "comboBoxLineCompression", kxunwritten::E, kxunwritten::kDolbyCompression},
    {"ddpp", "Rf mode compression", "comboBoxRFCompression", kxunwritten::E, kxunwritten::kDolbyCompression},
    {"ddpp", "Line mode compression 2", "comboBoxLineCompression2", kxunwritten::E, kxunwritten::kDolbySecondProfile},
    {"ddpp", "Rf mode compression 2", "comboBoxRFCompression2", kxunwritten::E, kxunwritten::kDolbySecondProfile},
    {"ddpp", "2x sample rate", "checkBox2xSampleRate", kxunwritten::E, "FFmpeg's encoder has no doubled rate",
     nullptr, nullptr, nullptr, "off"},
    {"ddpp", "Stream type", "comboBox_3", kxunwritten::E, "FFmpeg's encoder writes one independent substream",
     nullptr, nullptr, nullptr, "Independent"},
    {"ddpp", "Substream ID", "comboBox_4", kxunwritten::E, "FFmpeg's encoder numbers its one substream 0", nullptr,
     nullptr, nullptr, "0"},
    {"ddpp", "Dolby Headphone and Surround mode", "comboBoxHead|comboBoxSurroundMode", kxunwritten::R,
     "they apply to 2/0 stereo", kxunwritten::kOtherConfigurations},
    {"ddpp", "Center mix levels", "comboBoxCenterT|comboBoxCenterO", kxunwritten::R,
     "they apply to configurations with a centre channel", kxunwritten::kOtherConfigurations},
    {"ddpp", "Surround mix levels", "comboBoxSurroundT|comboBoxSurroundO", kxunwritten::R,
     "they apply to configurations with surround channels", kxunwritten::kOtherConfigurations},
    {"ddpp", "Prefered downmix", "comboBoxStereoDownmix", kxunwritten::R,
     "it applies to configurations of more than two channels", kxunwritten::kOtherConfigurations},
    {"ddpp", "Dolby Surround EX", "comboBoxSurroundEX", kxunwritten::R,
     "it applies to configurations with two surround channels", kxunwritten::kOtherConfigurations},

    // Dolby Digital Professional: FFmpeg's AC-3 encoder.
    {"ddp", "Sample rate", "lineEditSampleRate", kxunwritten::P, "its Samplerate"},
    {"ddp", "Input channels", "lineEditInputChs", kxunwritten::P, "the channels of the stream's source"},
    {"ddp", "Digital deemphasis", "checkBoxDeemphasis", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddp", "DC filter", "checkDCfilter", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddp", "Bandwidth filter", "checkBoxBandFIlter", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddp", "LFE lowpass filter", "checkLowpass", kxunwritten::E, kxunwritten::kDolbyFilters, nullptr, nullptr, nullptr, "off"},
    {"ddp", "90 degree phase shift", "checkBox90Degree", kxunwritten::E, kxunwritten::kDolbySurround, nullptr, nullptr, nullptr, "off"},
    {"ddp", "3 dB attenuation", "checkBox3dBAtt", kxunwritten::E, kxunwritten::kDolbySurround, nullptr, nullptr, nullptr, "off"},
    {"ddp", "Line mode compression", "comboBoxLineCompression", kxunwritten::E, kxunwritten::kDolbyCompression},
    {"ddp", "Rf mode compression", "comboBoxRFCompression", kxunwritten::E, kxunwritten::kDolbyCompression},
    {"ddp", "A/D converter", "comboBoxAD", kxunwritten::R, "it is written with the extended bit-stream information",
     "Extended bitstream parameters off"},
    {"ddp", "Mixing level and room type", "slideMix|comboBoxRoom", kxunwritten::R,
     "they are written with the audio production information", "Mixing level / Room type off"},
    {"ddp", "Dolby Headphone and Surround mode", "comboBoxHead|comboBoxSurroundMode", kxunwritten::R,
     "they apply to 2/0 stereo", kxunwritten::kOtherConfigurations},
    {"ddp", "Center mix levels", "comboBoxCenterT|comboBoxCenterO", kxunwritten::R,
     "they apply to configurations with a centre channel, with Extended bitstream parameters",
     "other channel configurations and Extended bitstream parameters off"},
    {"ddp", "Surround mix levels", "comboBoxSurroundT|comboBoxSurroundO", kxunwritten::R,
     "they apply to configurations with surround channels, with Extended bitstream parameters",
     "other channel configurations and Extended bitstream parameters off"},
    {"ddp", "Prefered downmix", "comboBoxStereoDownmix", kxunwritten::R,
     "it applies to configurations of more than two channels, with Extended bitstream parameters",
     "other channel configurations and Extended bitstream parameters off"},
    {"ddp", "Dolby Surround EX", "comboBoxSurroundEX", kxunwritten::R,
     "it applies to configurations with two surround channels, with Extended bitstream parameters",
     "other channel configurations and Extended bitstream parameters off"},

    // MPEG-1/2 multiplexer: FFmpeg's program-stream and transport-stream multiplexers.
    {"mp2m", "VBR Muxing", nullptr, kxunwritten::M, "FFmpeg's multiplexer chooses its rate itself",
     kxunwritten::kProgramStreams, "VBR_multiplex", "mpegpsmux"},
    {"mp2m", "Align Sequence Headers", nullptr, kxunwritten::M,
     "FFmpeg's multiplexer does not start packets at sequence headers", kxunwritten::kProgramStreams,
     "align_sequence_headers", "mpegpsmux"},
    {"mp2m", "Pad VCD Audio", nullptr, kxunwritten::M, "FFmpeg's multiplexer pads VideoCD audio its own way",
     kxunwritten::kProgramStreams, "vcd_audio_pad", "mpegpsmux"},
    {"mp2m", "Add SVCD Scan Offsets", nullptr, kxunwritten::M, "FFmpeg's multiplexer writes no scan offsets",
     kxunwritten::kProgramStreams, "mux_SVCD_scan_offsets", "mpegpsmux", "off"},
    {"mp2m", "Sector Delay", nullptr, kxunwritten::M, "FFmpeg's transport-stream multiplexer has no start delay",
     "transport streams", "sectors_delay", "mpegtsmux", "0"},
    {"mp2m", "Packets Per Pack", nullptr, kxunwritten::M, "FFmpeg's multiplexers fill a pack their own way",
     kxunwritten::kBothStreams, "packets_per_pack", kxunwritten::kBothMuxers},
    {"mp2m", "Extra Padding Packets", nullptr, kxunwritten::M, "FFmpeg's multiplexers add no padding packets",
     kxunwritten::kBothStreams, "extra_padding_packs", kxunwritten::kBothMuxers, "0"},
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
    // The dialog's own rules and what the output page sets.
    {"mp2m", "Preset", "presetList", kxunwritten::P, "its preset"},
    {"mp2m", "Align Sequence Headers", nullptr, kxunwritten::R,
     "the dialog offers it for MPEG-1 and MPEG-2 program streams only", kxunwritten::kOtherTypes},
    {"mp2m", "Write Program End Code", nullptr, kxunwritten::R, "only a program stream ends with a program end code",
     kxunwritten::kTransportStreams},
    {"mp2m", "Pad VCD Audio", nullptr, kxunwritten::R, "it applies to VideoCD", kxunwritten::kOtherTypes},
    {"mp2m", "Add SVCD Scan Offsets", nullptr, kxunwritten::R, "it applies to SuperVCD", kxunwritten::kOtherTypes},
    {"mp2m", "Sector Size", nullptr, kxunwritten::R, "only a program stream is written in sectors",
     kxunwritten::kTransportStreams},
    {"mp2m", "Packets Per Pack", nullptr, kxunwritten::R, "only a program stream has packs",
     kxunwritten::kTransportStreams},
    {"mp2m", "Extra Padding Packets", nullptr, kxunwritten::R, "only a transport stream takes padding packets",
     kxunwritten::kProgramStreams},

    // MP4 multiplexer: FFmpeg's MP4 writer.
    {"mp4", "Audio/Video interleave", "groupBox_2|avinterleave", kxunwritten::M,
     "FFmpeg's MP4 writer interleaves its own way", "MP4 files", "av_interleave", "mp4mux stdmp4mux"},
    {"mp4", "Title", "title", kxunwritten::R, "a title is written for the Sony PSP compatibility only",
     "the other compatibilities"},

    // The program's elementary-stream settings.
    {"rawmux", "Compress raw frames to PNG", "png", kxunwritten::R, "PNG frames are written one file per frame",
     "Split video to frames off"},
};

// The tooltip of a row's controls: "Not written by this encoder: <why>." (or multiplexer),
// "Set on the output page: <why>." or "Not used with these settings: <why>.".
inline std::string kxUnwrittenTip(const KxUnwrittenField& row)
{
    const char* lead = "Not written by this encoder: ";
    switch (row.by) {
    case KxNotWrittenBy::Encoder: break;
    case KxNotWrittenBy::Multiplexer: lead = "Not written by this multiplexer: "; break;
    case KxNotWrittenBy::OutputPage: lead = "Set on the output page: "; break;
    case KxNotWrittenBy::Rule: lead = "Not used with these settings: "; break;
    }
    return std::string(lead) + row.why + ".";
}

// Whether the row's field is one the engine does not write (its encoder's or multiplexer's),
// as opposed to one set on the output page or left by the dialog's rule.
inline bool kxUnwrittenByEngine(const KxUnwrittenField& row)
{
    return row.by == KxNotWrittenBy::Encoder || row.by == KxNotWrittenBy::Multiplexer;
}

// Whether a row holds whenever its dialog edits the engine's codec: an encoder's row without
// a `when` (a multiplexer's rows hold where the multiplexer names their field; the others
// where the dialog disables their controls).
inline bool kxUnwrittenAlways(const KxUnwrittenField& row)
{
    return row.by == KxNotWrittenBy::Encoder && !row.when;
}

// The name docs/limits.md gives a dialog (its folder when the table does not name it).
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

// The multiplexer's row of the dialog for the block field `block` (its "unappliedFields"
// name); null when none is.
inline const KxUnwrittenField* kxUnwrittenBlockRow(const char* dialog, const char* block)
{
    for (const KxUnwrittenField& row : kKxUnwrittenFields)
        if (row.by == KxNotWrittenBy::Multiplexer && row.block && std::strcmp(row.dialog, dialog) == 0 &&
            std::strcmp(row.block, block) == 0)
            return &row;
    return nullptr;
}

// The dialog's row of an encoder's field the engine never writes (one that always holds)
// whose field or one of whose controls is `name`; null when none is.
inline const KxUnwrittenField* kxUnwrittenAlwaysRow(const char* dialog, const char* name)
{
    for (const KxUnwrittenField& row : kKxUnwrittenFields) {
        if (std::strcmp(row.dialog, dialog) != 0 || !kxUnwrittenAlways(row))
            continue;
        const std::string names = "|" + kxUnwrittenControlNames(row) + "|";
        if (std::strcmp(row.field, name) == 0 || names.find(std::string("|") + name + "|") != std::string::npos)
            return &row;
    }
    return nullptr;
}

// Whether an encoder's dialog edits `name` for the engine as a field the engine writes:
// false for a row that holds always (a row with a `when` is the dialog's own rule).
inline bool kxEngineWrites(const char* dialog, const char* name)
{
    return kxUnwrittenAlwaysRow(dialog, name) == nullptr;
}

// Whether the multiplexer module `module` is one of the row's (blank-separated) modules.
inline bool kxUnwrittenInModule(const KxUnwrittenField& row, const char* module)
{
    if (!row.modules || !module)
        return false;
    const std::string list = std::string(" ") + row.modules + " ";
    return list.find(std::string(" ") + module + " ") != std::string::npos;
}

// Whether a row's field is written, as docs/limits.md says it: "no", where it is not ("not
// for VideoCD and SuperVCD", "not in program streams"), or "set on the output page".
inline std::string kxUnwrittenWhere(const KxUnwrittenField& row)
{
    if (row.by == KxNotWrittenBy::OutputPage)
        return "set on the output page";
    if (!row.when)
        return "no";
    return std::string(row.by == KxNotWrittenBy::Multiplexer ? "not in " : "not for ") + row.when;
}

// The dialogs' sections of docs/limits.md as far as the table makes them, in the order of
// kKxUnwrittenDialogs: each dialog's heading ("### <title>") and, when it has rows, a
// Markdown table of them (field, whether it is written, why not). Every line ends in "\n";
// a blank line follows each heading and each table.
inline std::string kxUnwrittenMarkdown()
{
    std::string out;
    for (const KxUnwrittenDialog& d : kKxUnwrittenDialogs) {
        out += std::string("### ") + d.title + "\n\n";
        std::string rows;
        for (const KxUnwrittenField& row : kKxUnwrittenFields)
            if (std::strcmp(row.dialog, d.dialog) == 0)
                rows += std::string("| ") + row.field + " | " + kxUnwrittenWhere(row) + " | " + row.why + " |\n";
        if (!rows.empty())
            out += "| Field | Written | Why not |\n|---|---|---|\n" + rows + "\n";
    }
    return out;
}
