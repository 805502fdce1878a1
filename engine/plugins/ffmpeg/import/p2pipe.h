#pragma once
// "p2import": a P2 clip (CONTENTS/CLIP/<id>.XML) opened as one decode pipe over its video
// essence file and its audio essence files (one pipe of the general module per file).

#include <memory>
#include <vector>

#include "streampipe.h"

struct AVAudioFifo;

namespace kxff {

class P2Pipe : public StreamPipe {
public:
    P2Pipe();
    ~P2Pipe() override;

    int close() override;
    void getStreamParam(int type, int number, const char* name, Any& value) override;
    int setStreamParam(int type, int number, const char* name, const Any& value) override;
    int enableStream(int type, int number) override;
    int decodeFrame(int number) override;
    int seekFrame(int64_t frame, int number) override;
    int readFrame(int type, int number, KxFrame& out) override;
    int seekTime(const MediaTime& t) override;

protected:
    int openFile() override;
    StreamPipe* makeEmpty() const override { return new P2Pipe(); }
    std::string typeName() const override { return "P2 clip"; }
    AnyVector fileInfo() const override;
    bool instantSeek() const override;
    void overrideChanged(StreamEntry& s, const std::string& key) override;
    std::string channelName(int number, int channel) const override;

private:
    // The essence pipe of a stream and the stream's number in it (null when none).
    KxDecodePipe* part(const StreamEntry& e, int& number) const;
    // Takes the essence pipe's current picture over as this pipe's current picture.
    void takeCurrent(StreamEntry& e);
    void closeParts();

    // "joinMonoStreams": the mono audio files of one rate as one audio stream.
    void joinAudio();
    int readJoined(KxFrame& out);
    void resetJoined();

    std::vector<std::unique_ptr<KxDecodePipe>> m_parts;
    std::vector<std::string> m_files;
    int m_joinedNumber = -1;      // audio number of the joined stream
    std::vector<int> m_joinParts; // its parts, one channel each
    std::vector<AVAudioFifo*> m_fifos;
    std::vector<bool> m_eof;
    int m_fifoFormat = -1;
    MediaTime m_headPts;
    int64_t m_headPos = 0;
};

} // namespace kxff
