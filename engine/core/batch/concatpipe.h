#pragma once
// A decode pipe that reads one stream of several pipes one after the other, as one stream
// whose time stamps go on without a gap: the source segments of a batch task joined.

#include <memory>
#include <vector>

#include "kxplugcore/decodepipe.h"
#include "kxplugcore/filters.h"

class KxConcatPipe : public KxDecodePipe {
public:
    struct Segment {
        KxDecodePipe* pipe = nullptr; // not owned (unless the concat pipe is a clone)
        int number = 0;
        InOutPoints points; // kept ranges of the segment; empty: all of it
    };
    // One stream of `type`, number 0.
    KxConcatPipe(int type, std::vector<Segment> segments);
    ~KxConcatPipe() override;

    // The segment the last frame read came from, and where each segment starts on the
    // joined time line (seconds).
    int currentSegment() const { return m_seg; }
    std::vector<double> segmentStarts() const;

    int nrStreams(int type) const override { return type == m_type || type == 255 ? 1 : 0; }
    void getStreamParam(int type, int number, const char* name, Any& value) override;
    int setStreamParam(int type, int number, const char* name, const Any& value) override;
    int getStreamInfo(int type, int number, AnyDict& info) override;
    AnyVector settableStreamParams(int, int) override { return {}; }
    bool isStreamEnabled(int type, int number) const override;
    int enableStream(int type, int number) override;
    int64_t nrFrames(int number) override;
    int decodeFrame(int) override { return -1; }
    int seekFrame(int64_t, int) override { return -1; }
    KxFrame* currentFrame(int) override { return nullptr; }
    int readFrame(int type, int number, KxFrame& out) override;
    int seekTime(const MediaTime& t) override;
    KxDecodePipe* clone() override;

protected:
    bool onGetParam(const char* name, Any& value) override;

private:
    double segmentLength(int k) const;
    int m_type;
    std::vector<Segment> m_segs;
    std::vector<std::unique_ptr<KxDecodePipe>> m_own;
    int m_seg = 0;
    MediaTime m_offset; // joined time of the current segment's start
    MediaTime m_end;    // end of the last frame handed out
    bool m_any = false;
};
