/*
 * Produces pictures and a tone by calculation, through the same stream interface as a file
 * decoder. Opening creates one video and one audio stream, whose separate positions advance with
 * reads and move together in a timed seek. The length is shared by both.
 */
#pragma once

#include "streampipe.h"

namespace kxff {

class TestGenPipe : public StreamPipe {
public:
    TestGenPipe();

    int open() override;
    int enableStream(int type, int number) override;
    int decodeFrame(int number) override;
    int seekFrame(int64_t frame, int number) override;
    int readFrame(int type, int number, KxFrame& out) override;
    int seekTime(const MediaTime& t) override;

protected:
    int openFile() override;
    StreamPipe* makeEmpty() const override { return new TestGenPipe(); }
    std::string typeName() const override { return "Test generator"; }
    AnyVector settableKeys(const StreamEntry& s) const override
    {
        // Only the duration can be overridden, since the other values follow from the pipe's
        // parameters.
        return s.type == KX_STREAM_SUBPIC ? AnyVector() : AnyVector{Any("duration")};
    }
    void overrideChanged(StreamEntry& s, const std::string& key) override;
    void paramChanged(const char* name) override;

private:
    void describe();
    void makePicture(int64_t pos, KxFrame& out);
    double duration() const;
    KxFramerate rate() const;
    int64_t totalFrames() const;
    int64_t totalSamples() const;

    int64_t m_videoPos = 0;
    int64_t m_audioPos = 0;
};

} // namespace kxff
