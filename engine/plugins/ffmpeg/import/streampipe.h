#pragma once
// The common part of our import modules: the stream table with the decoder's own values
// and the user's overrides, the pipe-level parameters read by the input panel, the
// current frame of each video stream, and store/restore/clone.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "kxplugcore/decodepipe.h"

namespace kxff {

struct StreamEntry {
    int type = 0;      // 1 video, 2 audio, 4 subtitle
    int number = 0;    // number within its type
    int index = -1;    // backend's own stream index
    AnyDict info;      // the decoder's own values
    AnyDict overrides; // the user's values
    bool enabled = false;
    KxFrame current; // video: the current frame (guarded by the frame lock)
    bool hasCurrent = false;
    AnyDict native; // the decoder's values as first described (derived values follow overrides)
};

class StreamPipe : public KxDecodePipe {
public:
    StreamPipe();
    ~StreamPipe() override;

    int nrStreams(int type) const override;
    void getStreamParam(int type, int number, const char* name, Any& value) override;
    int setStreamParam(int type, int number, const char* name, const Any& value) override;
    int getStreamInfo(int type, int number, AnyDict& info) override;
    AnyVector settableStreamParams(int type, int number) override;
    bool isStreamEnabled(int type, int number) const override;
    KxFrame* currentFrame(int number) override;
    int64_t nrFrames(int number) override;

    int store(AnyDict& state) override;
    int restore(const AnyDict& state) override;
    KxDecodePipe* clone() override;

    int open() override;

protected:
    // Backend: opens the file named by "filename" and fills the stream table.
    virtual int openFile() = 0;
    // A new, unopened pipe of the same kind (used by clone() when no module made us).
    virtual StreamPipe* makeEmpty() const = 0;
    // Pipe-level texts.
    virtual std::string typeName() const = 0;
    virtual AnyVector fileInfo() const { return AnyVector(); }
    virtual Any tsStructure() const { return Any(); }
    virtual bool instantSeek() const { return true; }
    // The keys the user may override on a stream.
    virtual AnyVector settableKeys(const StreamEntry& s) const;
    // After an override changed (derived values may follow).
    virtual void overrideChanged(StreamEntry& s, const std::string& key) {}
    // Name of channel `channel` of audio stream `number` ("" when unknown).
    virtual std::string channelName(int number, int channel) const;

    bool onGetParam(const char* name, Any& value) override;
    bool onSetParam(const char* name, const Any& value, int& rc) override;

    // Set through the parameter "interrupt" (1: a blocking open or read gives up, 0: reads
    // go on); asked by FFmpeg's interrupt callback from any thread.
    bool interrupted() const { return m_interrupt.load(); }
    static int interruptCallback(void* self);

    StreamEntry* stream(int type, int number);
    const StreamEntry* stream(int type, int number) const;
    StreamEntry& addStream(int type, int index);
    void clearStreams() { m_streams.clear(); }
    std::vector<std::unique_ptr<StreamEntry>>& streams() { return m_streams; }

    // Swaps a new picture into the current frame of a video stream under the frame lock.
    void setCurrent(StreamEntry& s, const KxFrame& f);

    std::string filename() const;
    static Any coerceStreamValue(const std::string& key, const Any& v, bool& ok);
    // Applies the overrides kept from restore() once the streams exist.
    void applyPendingOverrides();

private:
    std::atomic<bool> m_interrupt{false};
    std::vector<std::unique_ptr<StreamEntry>> m_streams;
    AnyDict m_pendingOverrides;
};

// Printable name of a subtitle or stream kind.
const char* streamKey(int type);

} // namespace kxff
