// User-preset modes: listing a preset file and transcoding one input with one preset.

#include <QTextStream>

#include <memory>

#include "climodes.h"
#include "clirun.h"
#include "clitext.h"
#include "clitranscoder.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/registry.h"

namespace KxCli {

namespace {

// Every type but video reads as "audio", so only these two stream types should be passed.
const char* typeWord(int type)
{
    return type == KX_STREAM_VIDEO ? "video" : "audio";
}

// Matches the encode pipe's streams of one type to the input's: surplus preset streams
// are removed from the pipe, surplus input streams are simply not linked.
void matchStreams(QTextStream& out, KxEncodePipe* pipe, int type, int nIn, int& nOut)
{
    const char* w = typeWord(type);
    if (nIn < nOut) {
        out << "Warning. Number of " << w << " streams in input file is smaller (" << nIn
            << ") than the number of " << w << " streams in preset (" << nOut
            << "). Discarding surplus stream(s) from preset.\n";
        // Streams go from the end, so those that stay keep their indexes, which runUserPreset
        // links by. With 3 in the preset and 1 in the input, index 2 goes, then index 1. A refused
        // removal ends the loop.
        while (nOut > nIn && pipe->removeStream(type, nOut - 1) >= 0)
            nOut = pipe->nrStreams(type);
        // Counted again because the loop may have stopped early: the caller links this many
        // streams.
        nOut = pipe->nrStreams(type);
    }
    // Nothing is removed here. The caller's link loop runs up to nOut, so the input streams from
    // that index on stay unused.
    if (nOut < nIn) {
        out << "Warning. Number of " << w << " streams in preset is smaller (" << nOut
            << ") than the number of " << w << " streams in input file (" << nIn
            << "). Discarding surplus stream(s) from input file.\n";
    }
}

// A preset file may hold several presets of one name: a pick by that name takes the first,
// which the console says wherever the name is shown.
void warnRepeatedName(const Any& file, const Any& name, int count)
{
    warningLine(toQString(file) + QStringLiteral(" holds %1 presets named '").arg(count) + messageText(textOf(name)) +
                QStringLiteral("': a pick by that name takes the first of them"));
}

// A result that a shell would read as success (its low byte 0) becomes -1.
int exitCodeOf(int result)
{
    // A shell sees the low byte alone: 256 would arrive as 0 and so becomes -1, while -3 arrives
    // as 253 and is kept.
    return (result & 0xff) == 0 ? -1 : result;
}

} // namespace

int listUserPresets(const Any& path, QTextStream& out)
{
    out << "Opening preset file " << toQString(path) << "\n";
    KxUserPresets presets;
    if (presets.load(path, 0, nullptr) != 0) {
        out << "Fail. Can not open user preset file, aborting.\n";
        errorLine(messageText(KxReadCheck::lastError()));
        return -1;
    }
    for (int i = 0; i < presets.count(); ++i) {
        const KxPreset& p = presets.at(i);
        out << "User preset '" << messageText(p.name()) << "'\n";
        if (isTrue(p.info()))
            out << "\t" << valueText(p.info()) << "\n";
        out << "---\n";
    }
    // The warnings do not go through this stream, so the listing is flushed first to keep them
    // after it.
    out.flush();
    for (const Any& name : presets.repeatedNames())
        warnRepeatedName(path, name, presets.countOf(name));
    return 0;
}

// Loads the preset, opens the input, applies the preset to a new encode pipe, evens out the stream
// counts, links the streams and runs. Each step needs the one before it, and a failure returns a
// nonzero code before the transcoding starts.
int runUserPreset(const AnyDict& user, QTextStream& out)
{
    const Any& presetFile = user["presetFile"];
    const Any& presetName = user["presetName"];
    const Any& inFile = user["inFile"];
    const Any& outFile = user["outFile"];

    out << "Opening preset file " << toQString(presetFile) << "\n";
    KxUserPresets presets;
    if (presets.load(presetFile, 0, nullptr) != 0) {
        out << "Fail. Can not open user preset file, aborting.\n";
        errorLine(messageText(KxReadCheck::lastError()));
        return -1;
    }
    out << "Loaded\n";
    const int index = presets.indexOf(presetName);
    if (index < 0) {
        out << "Fail. Can not locate preset '" << toQString(presetName) << "' "
            << "from " << toQString(presetFile) << ", aborting.\n";
        errorLine(toQString(presetFile) + QStringLiteral(": no preset named '") + toQString(presetName) +
                  QLatin1Char('\''));
        return -1;
    }
    // A reference into presets, which therefore has to stay alive and unchanged until the preset's
    // name and info are printed below.
    const KxPreset& preset = presets.at(index);
    if (const int same = presets.countOf(presetName); same > 1)
        warnRepeatedName(presetFile, presetName, same);

    out << "Opening input file " << toQString(inFile) << "\n";
    out.flush();
    // Declared before the encode pipe and the transcoder, so it is destroyed after them: the
    // transcoder is linked to its streams.
    std::unique_ptr<KxDecodePipe> decoder(KxDecFactory::decodePipe(inFile, Any(), nullptr));
    if (!decoder) {
        out << "Fail. Can not open aborting.\n";
        const std::string why = KxDecFactory::lastError();
        errorLine(QStringLiteral("cannot open ") + toQString(inFile) +
                  (why.empty() ? QString() : QStringLiteral(": ") + messageText(why)));
        return -1;
    }
    const int vIn = decoder->nrStreams(KX_STREAM_VIDEO);
    const int aIn = decoder->nrStreams(KX_STREAM_AUDIO);

    const std::unique_ptr<KxEncodePipe> codec = kxNewCodec<KxEncodePipe>("encpipe");
    KxEncodePipe* pipe = codec.get();
    if (!pipe) {
        out << "Fail. Can not apply preset '" << toQString(presetName) << "', aborting \n";
        return -1;
    }
    if (const int rc = preset.apply(pipe, 1); rc != 0) {
        out << "Fail. Can not apply preset '" << toQString(presetName) << "', aborting \n";
        // The reason comes from the pipe if it has one, then from the preset's own error, and last
        // from a fixed sentence, so the error line is never left without one.
        QString why = messageText(pipe->errorDesc());
        if (why.isEmpty())
            why = preset.error().isText() ? valueText(preset.error()) : QStringLiteral("the preset cannot be used");
        errorLine(toQString(presetName) + QStringLiteral(": ") + why);
        return exitCodeOf(rc);
    }
    // Set after the preset is applied, so the file name asked for wins over one the preset might
    // bring.
    pipe->setParam("filename", outFile);
    // These counts are the preset's streams, so they can be read only once it has been applied.
    // matchStreams may lower them.
    int vOut = pipe->nrStreams(KX_STREAM_VIDEO);
    int aOut = pipe->nrStreams(KX_STREAM_AUDIO);
    matchStreams(out, pipe, 1, vIn, vOut);
    matchStreams(out, pipe, 2, aIn, aOut);
    out.flush();

    CliTranscoder transcoder(out, nullptr);
    transcoder.setEncoder(pipe);
    AnyDict progress;
    progress.set("frames", Any(100));
    transcoder.setParam("progress", Any(progress));
    // The preset file is read by this run: it is no place for the output.
    transcoder.setParam("readFiles", Any(AnyVector{presetFile}));
    // Both switches are set only when asked for; otherwise the transcoder keeps its own defaults.
    if (isTrue(user["twopass"]))
        transcoder.setParam("twoPass", Any(1));
    if (isTrue(user["smart"]))
        transcoder.setParam("smartRender", Any(1));

    // Stream i of the input feeds stream i of the same type in the preset. One video and two audio
    // streams give the links video 0 to 0, audio 0 to 0 and audio 1 to 1. A negative result from
    // link ends the run.
    for (int type : {KX_STREAM_VIDEO, KX_STREAM_AUDIO}) {
        const int n = type == KX_STREAM_VIDEO ? vOut : aOut;
        for (int i = 0; i < n; ++i) {
            decoder->enableStream(type, i);
            if (transcoder.link(decoder.get(), type, i, i, ProcessParams()) < 0) {
                out << "Fail, can not link " << i << ". " << typeWord(type)
                    << " stream, aborting.\n";
                errorLine(messageText(transcoder.errorDesc()));
                return -1;
            }
        }
    }

    out << "Transcoding " << toQString(inFile) << "->" << toQString(outFile) << " " << vOut
        << " video stream(s), " << aOut << " audio stream(s).\n";
    out << "Preset: '" << messageText(preset.name()) << "'\n";
    if (isTrue(preset.info()))
        out << valueText(preset.info()) << "\n";
    out.flush();

    // The result becomes the program's exit code, as kxCliMain returns it unchanged.
    return transcoder.runToEnd(" secods.");
}

} // namespace KxCli
