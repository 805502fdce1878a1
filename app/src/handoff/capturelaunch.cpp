/*
 * Starts the capture program and converts what it sends back into input files. The window number
 * given on its command line is the one CaptureHandoffServer::listen builds its socket path from,
 * so both must get the same value. Received paths go straight to the input panel, while raw-video
 * records first pass through rawCaptureEntries, which pairs the file with decoder settings.
 */
#include "capturelaunch.h"

#include <QCoreApplication>
#include <QProcess>

#include <memory>

#include "capturehandoffserver.h"
#include "halvexapp/helpers.h"
#include "inputselector.h"
#include "kxplugcore/codec.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/log.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"

namespace {

// Free functions have no tr() of their own, so the texts are looked up in the "TranscoderMain"
// translation context.
QString tr(const char* text)
{
    return QCoreApplication::translate("TranscoderMain", text);
}

// The record's path, up to its first zero unit and never beyond its 512 units.
QString recordPath(const CaptureHandoff& record)
{
    int n = 0;
    while (n < 512 && record.path[n])
        ++n;
    return QString::fromUtf16(record.path, n);
}

QString& programOverride()
{
    static QString path;
    return path;
}

} // namespace

QString captureProgramPath()
{
    if (!programOverride().isEmpty())
        return programOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kxhvxcapture");
}

void setCaptureProgramPath(const QString& path)
{
    programOverride() = path;
}

QStringList captureArguments(qint32 window)
{
    return {QStringLiteral("-hwnd"), QString::number(window)};
}

bool startCaptureProgram(QWidget* parent, qint32 window)
{
    const QString program = captureProgramPath();
    const QStringList args = captureArguments(window);
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Success means only that the process was started; a later failure inside it is not seen here.
    if (process.startDetached())
        return true;
    // Both values go into a single arg call, so a "%2" inside the program path is not taken for a
    // placeholder.
    KxPrompt::critical(parent, tr("Failed to execute capture application"),
                       tr("Failed to start %1 %2").arg(program, args.join(QLatin1Char(' '))));
    return false;
}

AnyVector rawCaptureEntries(const CaptureHandoff& record)
{
    const Any path = qStringToAny(recordPath(record));
    // This decoder never decodes: it takes the record's fields as parameters and gives them back
    // as the "store" dictionary, then is deleted on return.
    std::unique_ptr<KxCodec> codec(kx_registry()->newCodec("rawdec"));
    if (!codec)
        return {};
    AnyDict state;
    try {
        codec->setParam("FOURCC", Any(static_cast<int>(record.fourcc)));
        codec->setParam("width", Any(static_cast<int>(record.width)));
        codec->setParam("height", Any(static_cast<int>(record.height)));
        codec->setParam("framerate", Any(record.frameRate));
        // Field order 2 becomes flag 1, 3 becomes 2, and any other value becomes 0.
        codec->setParam("interlacedFlag", Any(record.fieldOrder == 2 ? 1 : record.fieldOrder == 3 ? 2
                                                                                                  : 0));
        const Any stored = codec->getParam("store");
        if (stored.type() == Any::Dict)
            state = stored.asDict();
    } catch (const std::exception& e) {
        // One rejected parameter drops the whole record, as an empty list makes
        // connectCaptureHandoff open nothing.
        kx_dbg()->log(KX_DBG_ERROR, "Capture hand-off: raw decoder refused the record: %s", e.what());
        return {};
    }
    AnyVector entries;
    AnyDict raw;
    raw.set("filename", path);
    raw.set("decoder", Any(std::move(state)));
    entries.push_back(Any(std::move(raw)));
    // For "clip.raw" this looks for "clip.wav" in the same folder.
    const std::string wav = KxFile::changeExt(path.asString(), "wav");
    if (KxFile::isFile(wav))
        entries.push_back(qStringToAny(QString::fromStdString(wav)));
    return entries;
}

void connectCaptureHandoff(CaptureHandoffServer* server, InputSelector* inputs)
{
    // With the panel as context object, Qt drops the connection when the panel is destroyed, so
    // the captured pointer is not used after that.
    QObject::connect(server, &CaptureHandoffServer::pathReceived, inputs,
                     [inputs](const QString& path) { inputs->restoreFile(qStringToAny(path), AnyDict()); });
    QObject::connect(server, &CaptureHandoffServer::rawVideoReceived, inputs, [inputs](const CaptureHandoff& record) {
        const AnyVector entries = rawCaptureEntries(record);
        if (!entries.empty())
            inputs->openFiles(entries, 0);
    });
}
