#pragma once
// Export of output settings: the settings blocks of the output's multiplexer and of its
// streams' encoders, one INI file per codec, written by the settings-dialog plug-in that
// serves the codec (DialogPluginRegistry::configApi). Codecs whose plug-in cannot export
// (the built-in "rawmux" among them) are left out without a word.
//
// File names: <folder>/<base><suffix> with ".muxer.ini" for the multiplexer and
// ".<type word><n>.ini" for a stream encoder ("video", "audio", "subpic"); n, the stream's
// position among the output streams of its type, is written only when the output has more
// than one video or more than one audio stream and more than one stream is exported.
//
// GUI thread only; the file chooser and boxes go through the prompt layer; each file is
// logged in the user log; the outcome is shown in the status bar.

#include <QString>
#include <QStringList>

class DialogPluginRegistry;
class KxCodec;
class KxConfigApi;
class OutputFile;
class OutputStream;
class QWidget;

// One codec to export and the file name suffix it takes.
struct ExportSettingsItem {
    KxConfigApi* api = nullptr;
    KxCodec* codec = nullptr;
    QString suffix;
};

// The exportable codecs of target: with all, the multiplexer then every stream's encoder
// in stream order; else the given stream's encoder only (no numbering), or the
// multiplexer only when stream is null.
QList<ExportSettingsItem> exportableCodecs(const OutputFile* target, const DialogPluginRegistry* registry,
                                           bool all, const OutputStream* stream);

// The folder the file chooser starts in: the output file's folder when it exists, else
// "path/destination" when set and existing, else the per-user settings folder.
QString exportStartFolder(const OutputFile* target);

// The whole export: collect, ask for the base file name, write each file. Returns the
// number of failed files (0 also when nothing was exported or the chooser was cancelled).
int exportOutputSettings(QWidget* parent, const OutputFile* target, const DialogPluginRegistry* registry,
                         bool all = true, const OutputStream* stream = nullptr);
