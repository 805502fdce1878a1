#pragma once
// The project's output target: one encode pipe and one OutputStream per stream of that
// pipe, each recording what feeds it (its sources and, for video, a subtitle overlay).
//
// The encode pipe is the master of which streams exist: after every pipe operation that
// may add, drop or reorder streams the list is brought back in line with the pipe, so the
// pipe's count per type always equals the list's.

#include "kxplugcore/any.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/presets.h"
#include "inputfile.h"
#include "kxutil/kxcontainers.h"

class KxBufStream;
class KxCodec;
class KxEncodePipe;
class KxEncoder;
class KxTranscoder;
struct ProgramInfo;
class OutputFile;

class OutputStream {
public:
    // A stream without source, mirroring engine stream `engineNumber` of the type.
    OutputStream(OutputFile* owner, int type, int engineNumber);
    // A stream fed by `source` (linked through a clone's stream).
    OutputStream(OutputFile* owner, InputStream* source, int engineNumber);
    // Releases every source and overlay.
    virtual ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    int type() const { return m_type; }
    OutputFile* owner() const { return m_owner; }
    // The encoder of the engine stream (null for streams without one).
    KxEncoder* encoder() const;
    // The buffer stream the encoder writes into (null when the multiplexer has none).
    KxBufStream* bufStream() const;
    // The engine stream's number within its type (what the pipe addresses it by).
    int engineNumber() const { return m_engineNumber; }
    // Position among the output streams of the same type.
    int number() const;
    InputStream* source(int i) const { return m_sources.at(i); }
    InputStream* overlay(int i) const { return m_overlays.at(i); }
    const InputStreamList& sources() const { return m_sources; }
    const InputStreamList& overlays() const { return m_overlays; }
    int nrSources() const { return m_sources.count(); }
    int nrOverlays() const { return m_overlays.count(); }
    // Audio: the encoder's "channels", -1 when it is not an int.
    int channels() const;

    const FiltersState& filters() const { return m_filters; }
    void setFilters(const AnyDict& f) { m_filters = f; }

    int setSource(InputStream* source);
    int addSource(InputStream* source);
    void clearSources();
    int setOverlay(InputStream* subtitle, int index);
    void removeOverlay(int index);
    void clearOverlays();

    // Multiplexer parameters of this stream.
    int muxerStreamParams(AnyDict& out) const;
    Any muxerStreamParam(const char* name) const;
    int setPid(int pid);
    int pid() const;

private:
    friend class OutputFile;
    void init();
    // Takes a source as a link: a root file's stream becomes a clone's, the pipe is told,
    // the stream is counted and appended.
    InputStream* link(InputStream* source);
    void setBufEnabled(bool on);
    KxEncodePipe* pipe() const;

    int m_type;
    OutputFile* m_owner;
    InputStreamList m_sources;
    int m_engineNumber;
    InputStreamList m_overlays;
    FiltersState m_filters;
};

// Output streams; never deletes its elements.
class OutputStreamList : public TPtrList<OutputStream> {
};

class OutputFile {
public:
    OutputFile();
    virtual ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    KxEncodePipe* encodePipe() const { return m_pipe; }

    Any filename() const;
    int setFilename(const Any& name);
    Any extension() const;

    int canAddStreams(int type) const;
    OutputStream* addStream(int type);
    OutputStream* addStream(InputStream* source);
    void removeStream(OutputStream* os);
    void ensureFreeStreams();
    void clearStreams();
    bool clearSources();

    OutputStreamList* streams() { return &m_streams; }
    const OutputStreamList* streams() const { return &m_streams; }
    int nrStreams(int typeMask = 255) const;
    int nrStreamsPerType(KxAVS3plet<int>* counts) const;
    int nrUnlinkedStreams(int type) const;
    int nrUnlinkedStreamsPerType(KxAVS3plet<int>* counts) const;
    int nrLinkedStreams(KxAVS3plet<int>* counts, OutputStreamList* out) const;
    int indexOf(const OutputStream* os) const { return m_streams.indexOf(os); }
    int typeIndexOf(const OutputStream* os) const;
    OutputStream* streamAt(int i) const { return m_streams.at(i); }
    OutputStream* stream(int type, int n) const;
    void streamsOfType(OutputStreamList& out, int type) const;
    OutputStream* firstUnlinkedStream(int type) const;
    int inputFilenames(AnyVector& names) const;

    // Links every output stream that has a source to that source in the transcoder (its
    // previous links are dropped first), with the source's filters, in/out points, chapter
    // points and audio channel map, and hands it the post-process command. A clone that
    // would share its decode pipe with another link of the same input stream gets a pipe
    // of its own first. 0 when everything was linked (also when nothing has a source);
    // otherwise the failing link's negative result, with the transcoder left unlinked.
    int makeTranscoderLinks(KxTranscoder* transcoder);

    // Presets and formats.
    KxPreset* preset() { return &m_preset; }
    const KxPreset* preset() const { return &m_preset; }
    // True once a preset has been applied or switched to.
    bool hasPreset() const { return m_hasPreset; }
    int setBuiltinPreset(int profile, int pal);
    int setUserPreset(const KxPreset* preset, int pal);
    void switchToBuiltin(int profile);
    void switchToUser(const KxPreset& preset);
    int setMuxer(const char* name);
    int setCodec(OutputStream* os, const char* codecName, int pal);
    bool setPal(int pal, OutputStream* os);
    bool addFreeStreams() const { return m_addFreeStreams; }
    void setAddFreeStreams(bool on) { m_addFreeStreams = on; }

    // Programs of a multiplexer that carries several.
    bool hasPrograms() const;
    int nrPrograms() const;
    int addProgram(ProgramInfo* info);
    int program(int i, ProgramInfo* info) const;
    void removeProgram(int i);
    int addToProgram(int program, OutputStream* os);
    void programStreams(OutputStreamList& out, int program) const;

    Any* postProcess() { return &m_postProcess; }
    const Any* postProcess() const { return &m_postProcess; }
    void setPostProcess(const Any& command) { m_postProcess = command; }

    MediaTime duration() const;

    // Bits of the flag word of save (SaveFlag) and of restore (RestoreFlag).
    enum SaveFlag {
        SaveInfo = 1,             // informational entries ("presetName", "videoInfo", a source's "info", ...)
        SaveSkipEmptyStreams = 4, // leave out streams with neither sources nor overlays
    };
    enum RestoreFlag {
        RestoreEncoderOnly = 1,    // the encoder state alone, no input streams
        RestoreNoMissingFiles = 2, // open no input file the task names and the list lacks
    };
    // The "TranscodeTask" dictionary, with SaveFlag bits; maxPerType keeps only streams
    // whose number() lies below the limit of their type.
    void save(AnyDict& task, int flags, const KxAVS3plet<int>* maxPerType) const;
    // Restores a task with RestoreFlag bits. 0 ok, -13 no encoder state, a negative pipe
    // result (errorText gives the pipe's reason, such as an encoder it does not know),
    // RestoreSourcesMissing when sources of some streams were not restored (errorText names
    // the input files that are not open and the streams they feed).
    int restore(const AnyDict& task, int flags, InputFileList* files);
    static constexpr int RestoreSourcesMissing = -14;

    // The last failure: the text (at most 511 characters) and its code.
    int setError(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const char* errorText() const { return m_errorText; }
    int errorCode() const { return m_errorCode; }

    // Brings the list back in line with the pipe (after pipe operations).
    void resyncStreams();
    void rebuildStreams();

private:
    friend class OutputStream;
    struct RestoreFaults;
    int restoreSources(OutputStream* os, const AnyDict& record, int segment, InputFileList* files,
                       RestoreFaults& faults);
    int restoreOverlays(OutputStream* os, const AnyDict& record, InputFileList* files);
    void debugDump() const;
    // Refreshes the kept copy of the pipe's preset.
    void keepPreset();
    // The pipe's preset after it took stored settings: the built-in preset of the profile
    // the settings were stored with.
    void presetOfProfile(int profile);

    OutputStreamList m_streams;
    KxEncodePipe* m_pipe;
    bool m_addFreeStreams = true;
    Any m_postProcess;
    char m_errorText[512] = {0};
    int m_errorCode = 0;
    KxPreset m_preset;
    // The pipe's current preset (the engine pipe keeps none of its own).
    KxPreset m_pipePreset;
    bool m_hasPreset = false;
};
