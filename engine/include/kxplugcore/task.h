#pragma once
// The task state: a saved transcode job as one "TranscodeTask" dictionary.
//
//   "__version__" "2.0", "__class__" "TranscodeTask", "filename" (output), "encoder" (the
//   encode pipe's stored state; its "streams" hold one entry per output stream in pipe
//   order), optional "presetName", "muxerName", "videoInfo", "audioInfo", "streams" (one
//   record per output stream, same order: {"type", "sources": [source records]}), "files"
//   ({"filename", "decoder"} per input file), "postProcess".
//
// Segments: a job may read its input from several source segments in turn; segment k of a
// job is the k-th entry of every stream record's "sources". A segment record handed in
// or out is {"streams": one source record per output stream, "files": the file records
// they need}. Enable flags live in "#enabled" (the task) and "#segmentsEnabled" (one int
// per segment); both default to enabled. "#activeSegment" (int) names the segment a
// restore reads.

#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxutil/kxcontainers.h"
#include "kxplugcore/kxdefs.h"
#include "kxplugcore/readcheck.h"
#include "kxplugcore/transcoder.h"

// Stored state of one stream of an encode pipe, seen through the codec information.
class KXCORE_API KxEncodePipeStreamState : public AnyDict {
public:
    KxEncodePipeStreamState() = default;
    explicit KxEncodePipeStreamState(const AnyDict& d) : AnyDict(d) {}
    int type() const;
    // The encoder's stored state.
    const AnyDict& codecState() const;
    // The encoder's format read back from an encoder restored from that state: "name",
    // "displayName" and, as far as the encoder has them, "width", "height", "framerate",
    // "bitrate", "samplerate", "channels". Empty when the stream state is empty.
    AnyDict codecInfo() const;
    std::string codecName() const;
    // The encoder module's display name (the module name when it is not registered).
    std::string codecDisplayName() const;
    int width() const;      // -1 unknown
    int height() const;     // -1 unknown
    Any framerate() const;  // KxFramerate, or invalid
    Any bitrate() const;    // KxBitrate, or invalid
    int samplerate() const; // -1 unknown
    int channels() const;   // -1 unknown
    // Multiplexer parameters of the stream ("PID", ...).
    const AnyDict& streamParams() const;
    // Codec display name and its format, e.g. "MPEG-2 Video, 720x576, 25 fps, CBR 6000 kbps".
    AnyVector description() const;
};

// Stored state of an encode pipe (KxEncodePipe::store).
class KXCORE_API KxEncodePipeState : public AnyDict {
public:
    KxEncodePipeState() = default;
    explicit KxEncodePipeState(const AnyDict& d) : AnyDict(d) {}
    // The preset name, "None" when there is none.
    std::string presetName() const;
    // The multiplexer's module name and display name.
    std::string muxerName() const;
    std::string muxerDisplayName() const;
    int nrStreams(int typeMask = 255) const;
    // Stream `index` among those of `type`; empty when there is none.
    KxEncodePipeStreamState stream(int type, int index) const;
    // Stream at pipe index i.
    KxEncodePipeStreamState streamAt(int i) const;
};

class KXCORE_API KxTaskState : public AnyDict {
public:
    // A source record: "file", "stream" (type, number), "process", "info".
    class KXCORE_API Source : public AnyDict {
    public:
        Source() = default;
        explicit Source(const AnyDict& d) : AnyDict(d) {}
        Any file() const { return get("file"); }
        int type() const;
        int number() const;
        ProcessParams process() const;
        const AnyDict& info() const;
        bool isValid() const { return get("file").isText(); }
    };

    KxTaskState() = default;
    KxTaskState(const AnyDict& d) : AnyDict(d) {}
    KxTaskState& operator=(const AnyDict& d)
    {
        AnyDict::operator=(d);
        return *this;
    }

    // "__class__" is "TranscodeTask", "encoder" a dictionary, and every other value the
    // engine reads from a task has its kind and range (check(), without the message).
    bool isValid() const;
    // Every value the engine reads from a task has its kind and range: true, or false with
    // the fault recorded in `check` (naming the key).
    bool check(KxReadCheck& check) const;

    // ---- output
    Any outputFilename() const;
    void setOutputFilename(const Any& name);
    const AnyDict& encoder() const;
    KxEncodePipeState encoderState() const { return KxEncodePipeState(encoder()); }

    // ---- streams
    // Output streams (stream records); counts per type into `counts` when given.
    int nrStreams(KxAVS3plet<int>* counts = nullptr) const;
    // Output streams with at least one source.
    int nrValidStreams(KxAVS3plet<int>* counts = nullptr) const;
    // Stream record i (empty when out of range).
    const AnyDict& stream_in(int i) const;
    int streamType(int i) const;
    // Source of stream `index` of `type` in `segment` (empty when none).
    Source source(int type, int index, int segment = 0) const;
    Source sourceAt(int streamIndex, int segment) const;

    // ---- segments
    int nrSegments() const;
    // {"streams", "files"} of segment k; empty for an index out of range.
    AnyDict getSegment(int k) const;
    // Adds a segment: one source record per output stream (in stream order) and the file
    // records they need; s = -1 appends, else it is inserted before segment s. 0, or -1 when
    // the record count does not match the streams or s is out of range.
    int addSegment(const AnyVector& streams, const AnyVector& files, int s = -1);
    int removeSegment(int s);
    int swapSegments(int a, int b);
    bool isSegmentEnabled(int s) const;
    void setSegmentEnabled(int s, bool on);
    // The segment read by a restore: "#activeSegment" when it is an int, else 0.
    int activeSegment() const;

    // ---- files
    // Every input file name in first-use order (all segments).
    AnyVector inputFiles() const;
    AnyVector inputFilenames() const { return inputFiles(); }
    // File names of one segment; 0, or -1 for a segment out of range.
    int getFilesForSegment(int segment, AnyVector& files) const;
    // The file record of a name (empty when none).
    const AnyDict& fileRecord(const Any& filename) const;
    // The files a task reads, as file records in first-use order: each file its sources
    // name, with the task's "files" record of it where there is one (its "decoder"), else
    // {"filename"} alone (a task written by hand). Every segment with -1, else that one
    // (none for a segment out of range). What a run opens, and what a project reopens.
    AnyVector sourceFileRecords(int segment = -1) const;

    // ---- enable
    bool isEnabled() const;
    void setEnabled(bool on);

    // ---- updates from a fresh state of the same output
    // Output settings (encoder, file name, informational entries, post-process command)
    // and segment v's sources replaced by those of the fresh state's segment 0.
    int update(const KxTaskState& fresh, int v);
    // Output settings only; sources kept.
    int updateOutput(const KxTaskState& fresh);

private:
    AnyVector& streamsMut();
    AnyVector& filesMut();
    AnyVector segmentFlags() const;
    void setSegmentFlags(const AnyVector& flags);
    void pruneFiles();
    void takeOutput(const KxTaskState& fresh);
};
