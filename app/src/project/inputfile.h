#pragma once
// Input files and their streams: one opened media file (its decode pipe) with one
// InputStream per elementary stream, its clones, and the lists that hold them.
//
// Output streams never link to a stream of a root file (the file the input panel opened)
// but to the same stream of a clone: a shallow clone shares the root's decode pipe, a
// deep clone (dup) has a pipe of its own. Use counts tell how many output links use a
// file and a stream.

#include <memory>
#include <string>
#include <vector>

#include "kxplugcore/any.h"
#include "kxplugcore/filters.h"
#include "kxplugcore/kxtypes.h"
#include "kxutil/kxcontainers.h"

class KxDecodePipe;
class InputFile;
class InputStream;

// Streams of one or more files; never owns its elements.
class InputStreamList : public TPtrList<InputStream> {
public:
    // True when an element is the same stream (or a clone's counterpart of it).
    bool contains(const InputStream* s) const { return find(s) != nullptr; }
    // The first element that isSame as the stream, or null.
    InputStream* find(const InputStream* s) const;
    // The n-th element of the type, or null.
    InputStream* stream(int type, int n) const;
    // Adds each element to its type's count (counts are not zeroed) and returns the sum of
    // the three counts.
    int nrStreamsPerType(KxAVS3plet<int>* counts) const;
};

// A list of input files. The project's list owns its files (remove and the destructor
// delete them); a root file's clone list does not.
class InputFileList : public TPtrList<InputFile> {
public:
    explicit InputFileList(bool ownsItems = false) : TPtrList<InputFile>(ownsItems) {}
    ~InputFileList();
    InputFileList(const InputFileList&) = delete;
    InputFileList& operator=(const InputFileList&) = delete;

    // Takes the file out of the list and, when the list owns it, deletes it. A file that
    // is not listed is a broken invariant; nothing is removed.
    void remove(InputFile* file);
    // Removes the file whose decode pipe is `pipe` (the way the input panel closes a
    // file); false when no listed file reads that pipe.
    bool removeByDecoder(const KxDecodePipe* pipe);
    // Deletes (when owning) and drops every file.
    void clearAll();

    InputFile* findByDecoder(const KxDecodePipe* pipe) const;
    // The first file whose filename() equals `name`, or null.
    InputFile* findByFilename(const Any& name) const;
    // Appends one input file record {"filename", "decoder"} per file; returns the count.
    int save(AnyVector& records) const;

    // Opens every file of the records that the list does not hold yet (from its stored
    // decoder state, in the calling thread; a record without a "decoder" entry, as a task
    // written by hand has, with the import module the file's kind picks) and appends it.
    // Files that cannot be opened are
    // skipped. Returns the number of files opened; each one is also appended to `opened`
    // (when given) and recorded for takeRestoredFiles(), so that the input panel can show
    // the files a restored task opened.
    int restoreMissing(const AnyVector& records, std::vector<InputFile*>* opened = nullptr);
    // The files opened by restoreMissing since the last call (the record is cleared).
    std::vector<InputFile*> takeRestoredFiles();
    const std::vector<InputFile*>& restoredFiles() const { return m_restored; }

private:
    std::vector<InputFile*> m_restored;
};

// Audio channel maps per encoder and channel counts, as an input stream keeps them: key
// "<encoder>_<in>_to_<out>".
std::string channelMapKey(const char* encoderName, int inChannels, int outChannels);
void storeChannelMap(AnyDict& maps, const char* encoderName, int outChannels, int inChannels,
                     const AnyVector& map);
// The stored map, or AnyVector::null() when none is stored.
const AnyVector& lookupChannelMap(const AnyDict& maps, const char* encoderName,
                                  int outChannels, int inChannels);

class InputStream {
public:
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Decoder parameters of this stream.
    Any param(const char* name) const;
    int setParam(const char* name, const Any& value);

    KxDecodePipe* decodePipe() const;
    InputFile* file() const { return m_file; }
    Any filename() const;
    bool isCloned() const;
    int type() const { return m_type; }
    int number() const { return m_number; }
    int useCount() const { return m_useCount; }
    // "video", "audio" or "subpic".
    const char* typeName() const;

    const FiltersState& filters() const { return m_filters; }
    void setFilters(const AnyDict& filters) { m_filters = filters; }
    const AnyVector& chapterPoints() const { return m_chapters; }
    void setChapterPoints(const AnyVector& points) { m_chapters = points; }
    // A panel's state dictionary for this stream (an empty one is made when missing).
    AnyDict& viewState(const char* name);
    void setViewState(const char* name, const AnyDict& state);
    const AnyDict& streamInfo() const { return m_info; }

    MediaTime duration() const;
    KxFramerate framerate() const;
    int samplerate() const;
    int channels() const;

    // In/out points of the stream's file (shared by every stream of that file).
    MediaTime inPoint() const;
    MediaTime outPoint() const;
    const InOutPoints& inOutPoints() const;
    void setInOutPoints(const InOutPoints& points);
    bool inOutPointsEnabled() const;
    void setInOutPointsEnabled(bool on);

    // Video only: the subpicture stream shown over the picture (-1 none).
    void setSubpicOverlay(int index);
    int subpicOverlay() const;
    // Video only: the text subtitle stream drawn by the "subtitle" filter (null none).
    void setTextSubtitle(InputStream* subtitle);
    InputStream* textSubtitle() const;
    // Subtitle streams: 1 text, 2 MPEG subpictures (the stream information's "type").
    int subtitleType() const;

    // Audio channel maps keyed by encoder and channel counts.
    AnyDict* audioChannelMaps() { return m_channelMaps.get(); }
    const AnyDict* audioChannelMaps() const { return m_channelMaps.get(); }
    void setAudioChannelMaps(const AnyDict& maps) { *m_channelMaps = maps; }
    void setAudioChannelMap(const char* encoderName, int outChannels, const AnyVector& map);

    // The stream at the same position in the clone parent (itself for a root file).
    InputStream* original() const;
    bool isSame(const InputStream* other) const;

    void ref();
    void unref();

    // The source record of a task (flags: OutputFile::SaveInfo adds "info").
    void save(AnyDict& record, int flags) const;
    // Takes the processing of a source record ("process"): filters, in/out points (which
    // switch the file's trimming on) and chapter points.
    void restoreProcess(const AnyDict& source);

private:
    friend class InputFile;
    InputStream(InputFile* file, int type, int number);
    void resetCropper();
    const char* where() const;

    // Video: subpicture overlay index and attached text subtitle.
    int m_subpicOverlay = -1;
    InputStream* m_textSubtitle = nullptr;
    InputFile* m_file;
    int m_type;
    int m_number;
    int m_useCount = 0;
    FiltersState m_filters;
    AnyVector m_chapters;
    AnyDict m_viewState;
    AnyDict m_info;
    std::unique_ptr<AnyDict> m_channelMaps;
};

class InputFile {
public:
    // Takes the pipe over.
    explicit InputFile(KxDecodePipe* pipe);
    virtual ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Any filename() const;
    KxDecodePipe* decodePipe() const { return m_pipe; }
    int nrStreams(int typeMask = 0) const;
    int nrStreamsPerType(KxAVS3plet<int>* counts) const;
    InputStream* stream(int type, int number) const;
    const InputStreamList& streams() const { return m_streams; }
    InputFile* cloneParent() const { return m_parent; }
    // The root file: the clone parent, or this file.
    InputFile* root() { return m_parent ? m_parent : this; }
    const InputFile* root() const { return m_parent ? m_parent : this; }
    const InputFileList& clones() const { return m_clones; }

    // The input file record {"filename", "decoder"}.
    void save(AnyDict& record) const;

    void ref();
    void unref();
    int useCount() const { return m_useCount; }
    bool isDeepClone() const;
    bool isSameFile(const InputFile* other) const;
    int cloneIndex(const InputFile* clone) const;
    bool isUnreferenced() const;

    InputFile* makeClone();
    InputStream* cloneStreamFor(InputStream* stream, InputFile* preferredClone);
    int dup();

    const InOutPoints& inOutPoints() const { return m_inOut; }
    void setInOutPoints(const InOutPoints& points) { m_inOut = points; }
    bool inOutPointsEnabled() const { return m_inOutEnabled; }
    void setInOutPointsEnabled(bool on) { m_inOutEnabled = on; }

private:
    InputFile(KxDecodePipe* pipe, InputFile* parent);
    void buildStreams();
    // The file whose count a link through this file changes.
    InputFile* countingFile();
    // Tells the pipe that a stream will be read.
    static void prepare(KxDecodePipe* pipe, const InputStream* s);

    int m_useCount = 0;
    KxDecodePipe* m_pipe;
    InputStreamList m_streams;
    InputFile* m_parent = nullptr;
    InputFileList m_clones;
    InOutPoints m_inOut;
    bool m_inOutEnabled = false;
};
