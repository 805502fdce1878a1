// The "TranscodeTask" dictionary: the output side of the project with the input streams
// that feed it, as the batch list, the watch folder and the project file keep it.

#include <algorithm>
#include <vector>

#include "inputfile.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/log.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/registry.h"
#include "kxplugcore/kxhelpers.h"
#include "kxplugcore/transcoder.h"
#include "modelutil.h"
#include "outputfile.h"

namespace {

// A filter chain with nothing in it but an empty "customFilters".
bool chainEmpty(const AnyDict& chain)
{
    for (const auto& [k, v] : chain) {
        if (k == "customFilters" && (v.type() != Any::Vector || v.asVector().empty()))
            continue;
        // Any other key makes the chain count as filled, whatever its value. InputStream::save
        // leaves "filters" out only when this point is not reached.
        return false;
    }
    return true;
}

// The stream information of a source record ("info").
AnyDict sourceInfo(KxDecodePipe* pipe, int type, int number)
{
    AnyDict info;
    if (!pipe)
        return info;
    auto param = [&](const char* n) { return pipe->streamParam(type, number, n); };
    // The duration is set even when the pipe has no value for it, while the type name and the
    // codec appear only when valid. A subtitle stream gets no more than duration and type name.
    info.set("duration", param("duration"));
    const Any typeName = pipe->getParam("typeName");
    if (typeName.isValid())
        info.set("typeName", typeName);
    if (type == KX_STREAM_VIDEO || type == KX_STREAM_AUDIO) {
        const Any codec = param("codec");
        if (codec.isValid())
            info.set("codecName", codec);
    }
    if (type == KX_STREAM_VIDEO) {
        info.set("framerate", param("framerate"));
        info.set("frames", param("frames"));
        const Any w = param("width"), h = param("height");
        // A dimension that is no number becomes 0, so a reader finds a pair of ints in either
        // case, such as (720, 0).
        info.set("resolution", Any::pair(w.isNumber() ? w.asInt() : 0, h.isNumber() ? h.asInt() : 0));
        info.set("bitrate", param("vBitrate"));
    } else if (type == KX_STREAM_AUDIO) {
        info.set("samples", param("samples"));
        info.set("samplerate", param("samplerate"));
        info.set("channels", param("channels"));
        info.set("bitrate", param("aBitrate"));
    }
    return info;
}

// The description of an output stream's format, e.g. "MPEG-1/2 Video, 720x576, 25.000 fps,
// CBR 6000 kbps".
std::string streamDesc(KxEncoder* e)
{
    // One function serves video and audio, because a parameter that is absent or of another type
    // simply adds no part. An encoder without a picture size, at 48000 Hz with 2 channels and no
    // bitrate, gives its name followed by "48000 Hz, 2 ch".
    AnyVector parts;
    if (!e)
        return std::string();
    const Any dn = e->attrs().get("displayName");
    parts.append(dn.isText() ? dn : Any(e->name()));
    const Any w = e->getParam("width"), h = e->getParam("height");
    if (w.isNumber() && h.isNumber() && w.asInt() > 0 && h.asInt() > 0)
        parts.append(Any(KxUtil::format("%dx%d", w.asInt(), h.asInt())));
    const Any fr = e->getParam("framerate");
    if (fr.type() == Any::Framerate)
        parts.append(Any(fr.asFramerate().desc(true, true)));
    const Any sr = e->getParam("samplerate");
    if (sr.isNumber() && sr.asInt() > 0)
        parts.append(Any(KxUtil::format("%d Hz", sr.asInt())));
    const Any ch = e->getParam("channels");
    if (ch.isNumber() && ch.asInt() > 0)
        parts.append(Any(KxUtil::format("%d ch", ch.asInt())));
    const Any br = e->getParam("bitrate");
    if (br.type() == Any::Bitrate)
        parts.append(Any(br.asBitrate().desc()));
    return parts.join(", ");
}

std::string muxerDisplayName(KxEncodePipe* pipe)
{
    KxMuxer* m = pipe ? pipe->muxer() : nullptr;
    if (!m)
        return std::string();
    const Any dn = m->attrs().get("displayName");
    // The plain muxer name stands in when the attributes hold no display text.
    return dn.isText() ? dn.asString() : std::string(m->name());
}

} // namespace

// ------------------------------------------------------------------ source records

void InputStream::save(AnyDict& record, int flags) const
{
    record.set("file", filename());
    // Type and number within the file are what restoreSources uses to find the stream again,
    // together with the file name.
    record.set("stream", Any::pair(m_type, m_number));
    ProcessParams p;
    // The points belong to the file object, so each saved stream of it repeats them. Disabled
    // points are not written, which is why restoreProcess can enable whatever it finds.
    if (m_file->inOutPointsEnabled())
        p.setInOutPoints(m_file->inOutPoints());
    if (!chainEmpty(m_filters))
        p.setFilters(m_filters);
    if (!m_chapters.empty())
        p.setChapterPoints(m_chapters);
    // Written even when nothing was set; restoreProcess ignores an empty dictionary.
    // OutputFile::save may still add an audio channel map to it.
    record.set("process", Any(static_cast<const AnyDict&>(p)));
    if (flags & OutputFile::SaveInfo)
        record.set("info", Any(sourceInfo(decodePipe(), m_type, m_number)));
}

void InputStream::restoreProcess(const AnyDict& source)
{
    const Any& pv = source.get("process");
    if (pv.type() != Any::Dict || pv.asDict().empty())
        return;
    // Only the settings present in the record are taken over, the others keep their values. An
    // audio channel map is not handled here, since it has to be checked against the output
    // encoder, which restoreSources does.
    const ProcessParams p(pv.asDict());
    if (p.hasFilters())
        m_filters = p.filters();
    if (p.hasInOutPoints()) {
        // Set on the file object the stream belongs to, not on the stream itself.
        m_file->setInOutPoints(p.inOutPoints());
        m_file->setInOutPointsEnabled(true);
    }
    if (p.hasChapterPoints())
        m_chapters = p.chapterPoints();
}

// ------------------------------------------------------------------ OutputFile::save

void OutputFile::save(AnyDict& task, int flags, const KxAVS3plet<int>* maxPerType) const
{
    // Starts from an empty dictionary, so keys the caller had in it are lost.
    task.clear();
    task.set("__version__", Any("2.0"));
    task.set("__class__", Any("TranscodeTask"));
    task.set("filename", filename());
    // Without a pipe this stays empty, and restore refuses a task with an empty encoder state.
    AnyDict encState;
    if (m_pipe)
        m_pipe->store(encState);
    task.set("encoder", Any(encState));
    if (flags & SaveInfo) {
        if (m_hasPreset)
            task.set("presetName", Any(m_pipePreset.name()));
        task.set("muxerName", Any(muxerDisplayName(m_pipe)));
        if (m_pipe && m_pipe->nrStreams(KX_STREAM_VIDEO) > 0)
            task.set("videoInfo", Any(streamDesc(m_pipe->encoder(KX_STREAM_VIDEO, 0))));
        if (m_pipe && m_pipe->nrStreams(KX_STREAM_AUDIO) > 0)
            task.set("audioInfo", Any(streamDesc(m_pipe->encoder(KX_STREAM_AUDIO, 0))));
    }

    AnyVector streams;
    // Positions in the pipe's stream order that get no record. The same positions are cut from the
    // encoder state after the loop, so that record i still describes encoder stream i; restore
    // pairs them by position alone.
    std::vector<int> dropped;
    std::vector<const InputFile*> files;
    auto addFile = [&files](const InputFile* f) {
        // Keeps the files in the order of their first use and lists each one once, however many
        // streams it feeds.
        if (std::find(files.begin(), files.end(), f) == files.end())
            files.push_back(f);
    };
    // Counts the pipe's streams but reads the list at the same index, which works because the list
    // is kept in the pipe's order.
    const int total = m_pipe ? m_pipe->nrStreams(KX_STREAM_ALL) : 0;
    for (int i = 0; i < total; ++i) {
        const OutputStream* os = m_streams.at(i);
        if (!os)
            continue;
        // The limit applies to the number within the type. With a limit of 1 for each type and the
        // streams video #0, audio #0, audio #1, only the last is left out and dropped becomes {2}.
        if (maxPerType && os->number() >= maxPerType->get(os->type())) {
            dropped.push_back(i);
            continue;
        }
        AnyDict rec{{"type", Any(os->type())}};
        // An unused stream normally keeps a record holding just its type, as a placeholder for its
        // position. With SaveSkipEmptyStreams it leaves both the records and the encoder state
        // instead.
        if (os->sources().isEmpty() && os->overlays().isEmpty()) {
            if (flags & SaveSkipEmptyStreams)
                dropped.push_back(i);
            else
                streams.append(Any(std::move(rec)));
            continue;
        }
        AnyVector sources;
        for (InputStream* s : os->sources()) {
            // Linked sources are streams of clones; going to the root gives one file record for
            // all clones of a file.
            addFile(s->file()->root());
            AnyDict sr;
            s->save(sr, flags);
            if (os->type() == KX_STREAM_AUDIO && s->type() == KX_STREAM_AUDIO) {
                KxEncoder* enc = os->encoder();
                // A map is kept per encoder name, output channel count and source channel count,
                // so only the one matching the present encoder settings is stored. An empty result
                // means that no map is set for this combination.
                const AnyVector& map = lookupChannelMap(*s->audioChannelMaps(), enc ? enc->name() : "",
                                                        os->channels(), s->channels());
                if (!map.empty()) {
                    Any& pv = sr["process"];
                    if (pv.type() != Any::Dict)
                        pv = Any(AnyDict());
                    // The dictionary written by InputStream::save goes through ProcessParams and
                    // back, so the filters, in/out points and chapters already in it survive the
                    // addition of the map.
                    ProcessParams p(pv.asDict());
                    p.setAudioChannelMap(map);
                    pv = Any(static_cast<const AnyDict&>(p));
                }
            }
            sources.append(Any(std::move(sr)));
        }
        AnyVector overlays;
        for (InputStream* o : os->overlays()) {
            addFile(o->file()->root());
            AnyDict orec;
            o->save(orec, flags);
            overlays.append(Any(std::move(orec)));
        }
        if (!sources.empty())
            rec.set("sources", Any(std::move(sources)));
        if (!overlays.empty())
            rec.set("overlays", Any(std::move(overlays)));
        streams.append(Any(std::move(rec)));
    }
    // Done after the loop because the collected indices refer to the full, unshortened stream list
    // of the encoder state. The loop gathers them in ascending order.
    if (!dropped.empty()) {
        Any& enc = task["encoder"];
        if (enc.type() == Any::Dict) {
            Any& sv = enc.asDict()["streams"];
            if (sv.type() == Any::Vector)
                sv.asVector().removeMany(dropped);
        }
    }
    task.set("streams", Any(std::move(streams)));
    AnyVector fileRecords;
    // These records let restore open the files before it links any stream to them.
    for (const InputFile* f : files) {
        AnyDict fr;
        f->save(fr);
        fileRecords.append(Any(std::move(fr)));
    }
    task.set("files", Any(std::move(fileRecords)));
    task.set("postProcess", m_postProcess);
}

// ------------------------------------------------------------------ OutputFile::restore

// Why sources of a restored task were left out, for the text of the failure.
struct OutputFile::RestoreFaults {
    // Input files that are not open, each with the output streams it was to feed.
    std::vector<std::pair<std::string, std::vector<std::string>>> closed;
    // Complete phrases for sources whose file is open but whose stream has the wrong type or does
    // not exist.
    std::vector<std::string> other;

    void notOpen(const Any& file, const OutputStream* os)
    {
        const std::string name = kxmodel::text(file);
        // Faults are grouped by file: if "a.mp4" should feed video #0 and audio #0, it gets one
        // entry with two streams. A second source from that file for the same stream adds nothing.
        auto it = std::find_if(closed.begin(), closed.end(), [&](const auto& c) { return c.first == name; });
        if (it == closed.end())
            it = closed.insert(closed.end(), {name, {}});
        const std::string stream = streamName(os);
        if (std::find(it->second.begin(), it->second.end(), stream) == it->second.end())
            it->second.push_back(stream);
    }
    static std::string streamName(const OutputStream* os)
    {
        return std::string(kxmodel::typeName(os->type())) + " #" + std::to_string(os->number());
    }
    static std::string joined(const std::vector<std::string>& parts, const char* separator)
    {
        std::string out;
        // The separator goes in front of a part once there is text before it, so none is left at
        // the end.
        for (const std::string& p : parts)
            out += (out.empty() ? "" : separator) + p;
        return out;
    }
    // "the input file "a.mp4" is not open (it feeds video #0, audio #0); ..."
    std::string text() const
    {
        std::vector<std::string> parts;
        for (const auto& [file, streams] : closed)
            parts.push_back("the input file \"" + file + "\" is not open (it feeds " + joined(streams, ", ") + ")");
        // The files that are not open come first, then the other faults, all in one line of text.
        parts.insert(parts.end(), other.begin(), other.end());
        return joined(parts, "; ");
    }
};

int OutputFile::restore(const AnyDict& task, int flags, InputFileList* files)
{
    const Any& cls = task.get("__class__");
    if (cls.type() != Any::String) {
        KX_MODEL_FAIL("[OutputFile] restore: invalid data structure, no __class__.");
    } else if (cls != "TranscodeTask") {
        kx_dbg()->log(KX_DBG_VERBOSE, "%s", cls.asString().c_str());
        KX_MODEL_FAIL("[OutputFile] restore: invalid data structure, invalid __class__.");
    }
    kx_dbg()->log(KX_DBG_PROGRESS, "OutputFile: Restoring encoder...");
    const Any& enc = task.get("encoder");
    // An encoder state is needed in every mode, and this check comes before the pipe is touched,
    // so a task without one leaves the current streams as they are.
    if (enc.type() != Any::Dict || enc.asDict().empty())
        return setError(-13, "%s", "Invalid structure format");
    const int r = m_pipe->restore(enc.asDict());
    if (r < 0) {
        // The pipe may have dropped its streams before it refused: keep the list in line.
        rebuildStreams();
        return setError(r, "%s", m_pipe->errorDesc());
    }
    // The task's own output name where the encoder's state names none (a task written by
    // hand): the file the console transcoder writes for it.
    const Any& name = task.get("filename");
    // Applied after the pipe's restore, so that the restore cannot replace it. A name in the
    // encoder state wins over the task's.
    if (!enc.asDict().get("filename").isText() && name.isText() && name.size() > 0)
        m_pipe->setParam("filename", name);
    // The pipe now carries the stored settings, and with them the preset of the profile they
    // were made with (a user preset they came from is put back by the caller); settings
    // stored without a profile leave the preset as it was.
    const Any profile = m_pipe->getParam("profile");
    if (profile.type() == Any::Int32 && profile.asInt() != 0)
        presetOfProfile(profile.asInt());
    // The stream records further down are matched with m_streams by position, so the list must
    // mirror the restored pipe first.
    rebuildStreams();
    // Taken over with RestoreEncoderOnly as well, since it comes before that flag is tested.
    m_postProcess = task.get("postProcess");

    if (!(flags & RestoreEncoderOnly)) {
        // Files have to be open before the sources are restored, because restoreSources only
        // searches the list and opens nothing. With RestoreNoMissingFiles, a source whose file is
        // not open is reported as a fault instead.
        if (!(flags & RestoreNoMissingFiles)) {
            kx_dbg()->log(KX_DBG_PROGRESS, "OutputFile: Restoring input files...");
            const Any& fv = task.get("files");
            if (files && fv.type() == Any::Vector) {
                const int n = files->restoreMissing(fv.asVector());
                if (n > 0)
                    kx_dbg()->log(KX_DBG_WARNING, "*** OutputFile.restore opened %d file(s) InputSelector knows nothing about",
                                  n);
            }
        }
        const Any& sv = task.get("streams");
        if (sv.type() != Any::Vector) {
            KX_MODEL_FAIL("OutputFile.restore: \"streams\" is no vector");
        } else {
            kx_dbg()->log(KX_DBG_PROGRESS, "OutputFile: Restoring input streams...");
            const AnyVector& records = sv.asVector();
            if (records.empty())
                return 0;
            const Any& as = task.get("#activeSegment");
            // An int selects one source by index for every stream, anything else gives -1 for all
            // of them. With segment 1 and the sources a, b, c, only b is linked.
            const int segment = as.type() == Any::Int32 ? as.asInt() : -1;
            int failed = 0;
            RestoreFaults faults;
            for (int i = 0; i < records.size(); ++i) {
                const Any& rv = records[i];
                // A record without content leaves its stream unlinked but still uses up its
                // position, so the following records keep their partners.
                if (rv.type() != Any::Dict || rv.asDict().empty())
                    continue;
                OutputStream* os = m_streams.at(i);
                if (!os)
                    continue;
                const AnyDict& rec = rv.asDict();
                const Any& t = rec.get("type");
                if (t.type() != Any::Int32 || t.asInt() == 0 || t.asInt() != os->type())
                    KX_MODEL_FAIL("OutputFile.restore: stream record of another type");
                // Counts streams, not sources. The loop goes on after a failure, so when the
                // function returns RestoreSourcesMissing, the sources that could be found are
                // linked.
                if (restoreSources(os, rec, segment, files, faults) != 0)
                    ++failed;
                // Runs after the sources because an overlay needs the video source in place. Its
                // result is not counted: a skipped overlay is logged and does not fail the task.
                restoreOverlays(os, rec, files);
            }
            if (failed) {
                kx_dbg()->log(KX_DBG_ERROR, "*** Failed to restore %d streams", failed);
                return setError(RestoreSourcesMissing, "%s", faults.text().c_str());
            }
            return 0;
        }
    }
    kx_dbg()->log(KX_DBG_PROGRESS, "OutputFile: restore done.");
    return 0;
}

int OutputFile::restoreSources(OutputStream* os, const AnyDict& record, int segment, InputFileList* files,
                               RestoreFaults& faults)
{
    // Becomes -1 as soon as one source cannot be found, while the rest are still tried, so that
    // the faults name all of them. An entry that is no dictionary is passed over without counting
    // as a failure.
    int result = 0;
    const Any& sv = record.get("sources");
    if (sv.type() == Any::Vector) {
        const AnyVector& sources = sv.asVector();
        std::vector<int> chosen;
        // Collecting the indices first lets one loop handle both cases: with three sources, -1
        // gives 0, 1, 2, and segment 2 gives just 2.
        if (segment == -1) {
            for (int k = 0; k < sources.size(); ++k)
                chosen.push_back(k);
        } else if (segment >= 0 && segment < sources.size()) {
            chosen.push_back(segment);
        } else {
            KX_MODEL_FAIL("OutputFile.restore: segment index beyond the sources");
        }
        for (int k : chosen) {
            if (sources[k].type() != Any::Dict)
                continue;
            const AnyDict& src = sources[k].asDict();
            const Any& name = src.get("file");
            // Without a file list each source ends up as not open.
            InputFile* f = files ? files->findByFilename(name) : nullptr;
            if (!f) {
                kx_dbg()->log(KX_DBG_ERROR, "*** Cannot restore source %s", kxmodel::text(name).c_str());
                faults.notOpen(name, os);
                result = -1;
                continue;
            }
            const Any& st = src.get("stream");
            // A value that is no pair turns into type 0 and number -1, so it is caught by the same
            // checks as a wrong stream.
            const int type = st.type() == Any::Pair ? st.asPair().first : 0;
            const int number = st.type() == Any::Pair ? st.asPair().second : -1;
            if (type != os->type()) {
                KX_MODEL_FAIL("OutputFile.restore: source of another type");
                faults.other.push_back("the source of " + RestoreFaults::streamName(os) + " in \"" +
                                       kxmodel::text(name) + "\" is a " + kxmodel::typeName(type) + " stream");
                result = -1;
                continue;
            }
            // The number is tested against the file's count for this type before the stream is
            // fetched: a file with two audio streams accepts 0 and 1.
            InputStream* s = number >= 0 && number < f->nrStreams(type) ? f->stream(type, number) : nullptr;
            if (!s) {
                KX_MODEL_FAIL("OutputFile.restore: stream number beyond the file's streams");
                faults.other.push_back("the input file \"" + kxmodel::text(name) + "\" has no " +
                                       kxmodel::typeName(type) + " #" + std::to_string(number) + " (it feeds " +
                                       RestoreFaults::streamName(os) + ")");
                result = -1;
                continue;
            }
            const int before = os->nrSources();
            os->addSource(s);
            // Only a grown source list shows that a link was made. Without this test, last() could
            // return an earlier source, and the settings of this record would overwrite that
            // one's.
            if (os->nrSources() == before)
                continue;
            InputStream* linked = os->m_sources.last();
            // The settings go to the linked stream, which belongs to a clone, and not to s, so the
            // root file's stream keeps its own.
            linked->restoreProcess(src);
            const Any& pv = src.get("process");
            if (pv.type() == Any::Dict) {
                const ProcessParams p(pv.asDict());
                const AnyVector map = p.audioChannelMap();
                if (p.hasAudioChannelMap() && !map.empty() && linked->type() == KX_STREAM_AUDIO) {
                    KxEncoder* enc = os->encoder();
                    const Any chv = enc ? enc->getParam("channels") : Any();
                    const int ch = chv.type() == Any::Int32 ? chv.asInt() : 0;
                    // A map needs one entry per output channel: an encoder set to 2 channels takes
                    // a map of 2 entries, not one of 6. The count is 0 without an encoder, so the
                    // test against 0 also guards the use of enc in the next call.
                    if (ch != 0 && ch == map.size())
                        linked->setAudioChannelMap(enc->name(), ch, map);
                    else
                        KX_MODEL_FAIL("OutputFile.restore: channel map does not fit the output encoder");
                }
            }
        }
    }
    // These would be the output stream's own filters, separate from the source's filters under
    // "process". OutputFile::save writes no such entry into a stream record.
    const Any& fv = record.get("filters");
    if (fv.type() == Any::Dict) {
        KX_MODEL_FAIL("umm, waa?");
        os->m_filters = fv.asDict();
    }
    return result;
}

int OutputFile::restoreOverlays(OutputStream* os, const AnyDict& record, InputFileList* files)
{
    const Any& ov = record.get("overlays");
    if (ov.type() != Any::Vector)
        return 0;
    // Counts the overlays that were linked, not the failures; each one that cannot be used is
    // logged and passed over.
    int restored = 0;
    for (const Any& e : ov.asVector()) {
        if (e.type() != Any::Dict)
            continue;
        const AnyDict& o = e.asDict();
        const Any& name = o.get("file");
        const Any& st = o.get("stream");
        const int type = st.type() == Any::Pair ? st.asPair().first : 0;
        const int number = st.type() == Any::Pair ? st.asPair().second : -1;
        InputFile* f = files ? files->findByFilename(name) : nullptr;
        // Serves as both the reason for the log and the mark to skip. The order of the tests
        // matters, as each guards the next: the file must exist before its streams are counted,
        // and source 0 must exist before its file is compared.
        const char* why = nullptr;
        InputStream* s = nullptr;
        if (!f)
            why = "file not open";
        else if (type != KX_STREAM_SUBPIC || number < 0 || number >= f->nrStreams(KX_STREAM_SUBPIC))
            why = "no such subtitle stream";
        else if (os->type() != KX_STREAM_VIDEO)
            why = "output stream is not video";
        else if (!os->source(0))
            why = "no video source";
        else {
            // Reached only with a subtitle number inside the file's range and a video stream that
            // has a source. Bitmap subtitles must come from the same file as that video; other
            // kinds may come from another file.
            s = f->stream(KX_STREAM_SUBPIC, number);
            if (!s)
                why = "no such subtitle stream";
            else if (s->subtitleType() == KX_SUBTITLE_BITMAP && !os->source(0)->file()->isSameFile(f))
                why = "subpicture of another file than the video";
        }
        if (why) {
            kx_dbg()->log(KX_DBG_WARNING, "OutputFile.restore: overlay %s #%d skipped: %s",
                          kxmodel::text(name).c_str(), number, why);
            continue;
        }
        const int before = os->nrOverlays();
        os->setOverlay(s, 0);
        // As with the sources, the stored settings are applied only when the list grew, and then
        // to the linked overlay rather than to s.
        if (os->nrOverlays() > before) {
            os->m_overlays.last()->restoreProcess(o);
            ++restored;
        }
    }
    return restored;
}
