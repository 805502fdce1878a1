/*
 * Writes the settings of an output's codecs to INI files and reports how many failed.
 * exportOutputSettings() drives it: it first collects the codecs with exportableCodecs(), and an
 * empty list ends the export with a warning before a file name is asked for. exportStartFolder()
 * then supplies the folder for the chooser, and the chosen name is cut down to a stem that each
 * codec's suffix is added to. The plug-in interface found while collecting travels in the item and
 * does the writing.
 */
#include "exportsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "dialogpluginregistry.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "kxdlg/dlgapi.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "log.h"
#include "project/outputfile.h"

namespace {

QString tr(const char* text)
{
    // Free functions have no tr() of their own, so the texts are looked up in the "TranscoderMain"
    // context.
    return QCoreApplication::translate("TranscoderMain", text);
}

// Null for any other type; exportableCodecs() leaves such a stream out.
const char* typeWord(int type)
{
    switch (type) {
    case 1:
        return "video";
    case 2:
        return "audio";
    case 4:
        return "subpic";
    default:
        return nullptr;
    }
}

// The plug-in interface of a codec that can export, else null.
KxConfigApi* exportApi(const DialogPluginRegistry* registry, const KxCodec* codec)
{
    // Takes a null codec, so callers can pass a missing multiplexer or encoder without a test of
    // their own.
    if (!registry || !codec)
        return nullptr;
    KxConfigApi* api = registry->configApi(codec->name());
    return api && api->canExportSettings() ? api : nullptr;
}

QString displayName(const KxCodec* codec)
{
    const KxModule* m = codec->module();
    return QString::fromUtf8(m ? m->displayName() : codec->name());
}

} // namespace

QList<ExportSettingsItem> exportableCodecs(const OutputFile* target, const DialogPluginRegistry* registry,
                                           bool all, const OutputStream* stream)
{
    QList<ExportSettingsItem> items;
    const KxEncodePipe* pipe = target ? target->encodePipe() : nullptr;
    if (!pipe)
        return items;
    if (all || !stream) {
        KxCodec* muxer = pipe->muxer();
        if (KxConfigApi* api = exportApi(registry, muxer))
            items.append({api, muxer, QStringLiteral(".muxer.ini")});
    }
    // Without a stream, a single export means the multiplexer, which was handled above.
    if (!all && !stream)
        return items;
    // One decision for the whole export: with one video and two audio streams the video file gets
    // a number too. Subpicture streams do not turn numbering on.
    const bool numbered = all && (target->nrStreams(KX_STREAM_VIDEO) > 1 || target->nrStreams(KX_STREAM_AUDIO) > 1);
    for (int i = 0; i < target->nrStreams(); ++i) {
        const OutputStream* os = target->streamAt(i);
        if (!all && os != stream)
            continue;
        const char* word = typeWord(os->type());
        KxCodec* encoder = os->encoder();
        KxConfigApi* api = exportApi(registry, encoder);
        if (!word || !api)
            continue;
        const QString n = numbered ? QString::number(os->number()) : QString();
        items.append({api, encoder, QStringLiteral(".%1%2.ini").arg(QLatin1String(word), n)});
    }
    return items;
}

QString exportStartFolder(const OutputFile* target)
{
    const Any name = target ? target->filename() : Any();
    // The file name is an Any and may hold something other than text; then the destination setting
    // decides.
    if (name.isText()) {
        const QString file = anyToQString(name);
        if (!file.isEmpty()) {
            const QDir dir = QFileInfo(file).absoluteDir();
            if (dir.exists())
                return dir.absolutePath();
        }
    }
    const QString destination = appSettings()->destination();
    if (!destination.isEmpty() && QDir(destination).exists())
        return destination;
    return KxHalvexApp::userSettingsDir();
}

int exportOutputSettings(QWidget* parent, const OutputFile* target, const DialogPluginRegistry* registry, bool all,
                         const OutputStream* stream)
{
    const QList<ExportSettingsItem> items = exportableCodecs(target, registry, all, stream);
    if (items.isEmpty()) {
        const QString text =
            all ? tr("None of the current codecs nor multiplexer supports export of settings structure.")
                : tr("%1 does not support export of settings structure.")
                      .arg(stream ? tr("Codec") : tr("Multiplexer"));
        KxPrompt::warning(parent, tr("Cannot export settings"), text);
        // Nothing was written, so no file failed.
        return 0;
    }
    // The target cannot be null here, since exportableCodecs() returns an empty list for a null
    // one.
    const QString base = QString::fromStdString(kxProfileToSym(target->preset()->profile()));
    const QString start = exportStartFolder(target) + QLatin1Char('/') + base + QStringLiteral(".ini");
    const QString chosen =
        KxPrompt::getSaveFileName(parent, tr("Save settings as..."), start, tr("Settings file (*.ini)"));
    if (chosen.isEmpty())
        return 0;
    const QFileInfo info(chosen);
    // baseName() ends at the first dot, so an earlier export can be picked again: "dvd.ini" and
    // "dvd.muxer.ini" both give the stem "dvd", and the multiplexer's file becomes
    // "dvd.muxer.ini".
    const QString stem = info.absolutePath() + QLatin1Char('/') + info.baseName();

    int failed = 0;
    for (const ExportSettingsItem& item : items) {
        const QString path = stem + item.suffix;
        // The interface takes a char pointer, so the path is converted to the encoding used for
        // file names. Both byte arrays are named variables to keep their data alive through the
        // calls below.
        const QByteArray local = QFile::encodeName(path);
        const QByteArray shown = displayName(item.codec).toUtf8();
        // A failure is counted and logged, and the remaining codecs are still written.
        if (item.api->exportSettings(item.codec, local.constData()) != 0) {
            kx_log()->error("Failed to export settings for %s to %s", shown.constData(), local.constData());
            ++failed;
        } else {
            kx_log()->info("Exported settings for %s to %s", shown.constData(), local.constData());
        }
    }
    if (failed)
        showStatusMessage(tr("Failed to export settings. See log for details."));
    else
        showStatusMessage(tr("Settings exported to %1")
                              .arg(stem + (items.size() == 1 ? items.first().suffix : QStringLiteral(".*.ini"))));
    // One file is named in full in the message; several are shown as a pattern such as
    // "dvd.*.ini".
    return failed;
}
