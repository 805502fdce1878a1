#pragma once
// Decode pipes over libavformat/libavcodec: the general import module, raw video
// ("rawdec") and Motion JPEG 2000 ("mj2kdec").

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "displayturn.h"
#include "kxplugcore/avptr.h"
#include "streampipe.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct AVDictionary;
struct AVInputFormat;
struct AVRational;
struct AVAudioFifo;
struct AVSubtitle;
struct SwrContext;

namespace kxff {

class AvPipe : public StreamPipe {
public:
    AvPipe();
    ~AvPipe() override;

    int close() override;
    int enableStream(int type, int number) override;
    int decodeFrame(int number) override;
    int seekFrame(int64_t frame, int number) override;
    int readFrame(int type, int number, KxFrame& out) override;
    int seekTime(const MediaTime& t) override;
    std::vector<KxSubtitleEvent> subtitleEvents(int number) override;

protected:
    struct AvStream {
        int kxType = 0;
        int kxNumber = -1;
        KxAvCodecContext dec;
        std::deque<KxAvPacket> queue;
        bool flushSent = false;
        int64_t firstPts = 0;          // pts of the first picture (stream time base)
        double fps = 0;
        int64_t lastPos = -1;          // position of the last frame handed out
        int64_t skipBefore = INT64_MIN;  // frames ending before this pts are dropped
        bool needKey = false;            // after a time seek: drop pictures until a key one
        // Joined mono streams ("joinMonoStreams"): the first of them lists every member
        // (itself first); each member names the first.
        std::vector<int> joined;
        int joinedInto = -1;
        AVAudioFifo* fifo = nullptr;     // member: decoded samples not handed out yet
        bool audioEof = false;
        int64_t headTs = INT64_MIN;      // first: time of the oldest buffered sample
        // Subpictures: those decoded and not finished yet (times in ms from the start).
        struct SubPicture {
            int64_t start;
            int64_t end;
            std::shared_ptr<AVSubtitle> sub;
        };
        std::vector<SubPicture> pictures;
        // Delivery in the module's "preferredSampleFormat".
        KxSwrContext swr;
        int swrFrom = -1;
        // Video: how the pictures are turned for display (the stream's display matrix).
        PictureTurn turn;
    };

    int openFile() override;
    StreamPipe* makeEmpty() const override { return new AvPipe(); }
    std::string typeName() const override;
    AnyVector fileInfo() const override;
    Any tsStructure() const override;
    bool instantSeek() const override;
    void overrideChanged(StreamEntry& s, const std::string& key) override;
    std::string channelName(int number, int channel) const override;

    // Subclasses: the demuxer to force and its options (null: probe).
    virtual const AVInputFormat* forcedFormat() const { return nullptr; }
    virtual void formatOptions(AVDictionary** opts) const {}
    // A chance to refuse a file after probing (e.g. a codec the module does not serve).
    virtual int checkFile() { return 0; }
    // Post-processing of a decoded picture (rawdec: FOURCC swap, vertical flip).
    virtual void adjustPicture(AVFrame* f);

    AVFormatContext* fmt() const { return m_fmt.get(); }

private:
    void closeAll();
    void describeStreams();
    void scanSubtitles();
    int openDecoder(int index);
    void flushAll();
    // Back to the start of the file (decoders flushed); negative when it cannot.
    int rewind();
    // Next decoded frame of backend stream `index`: 0 frame, 1 end, <0 error.
    int receive(int index, AVFrame* out);
    int64_t framePos(const AvStream& s, const AVFrame* f) const;
    MediaTime frameTime(int index, const AVFrame* f) const;
    int decodeVideoTo(StreamEntry& s, AVFrame* f);
    // A decoded picture made ready to hand out: the module's adjustments, the stream's
    // display turn, the subpictures drawn in.
    void finishPicture(StreamEntry& e, AVFrame* f);
    // Next audio frame of backend stream `index` from the position sought (samples before
    // it dropped): 0 frame, 1 end, <0 error.
    int receiveAudio(int index, AVFrame* f);
    // Next frame of a stream of joined mono streams (one channel per member).
    int receiveJoined(AvStream& s, AVFrame* f);
    // Draws the subpictures of the video stream's "subpicOverlay" stream that show at
    // the picture's time into it.
    void overlaySubpictures(StreamEntry& e, AVFrame* f);
    // Joins the mono audio streams of equal rate and sample format into one stream.
    void joinMonoStreams();
    // Converts a decoded audio frame to the "preferredSampleFormat"; <0 on failure.
    int convertSamples(AvStream& s, AVFrame* f);
    int preferredSampleFormat() const;
    // Drops the first `samples` samples of an audio frame.
    static void trimAudioFront(AVFrame* f, int64_t samples, AVRational tb);

    struct TextEvent {
        int64_t start;      // stream time base, from the start of the file
        int64_t end;
        std::string bytes;  // as stored in the file
    };
    std::vector<std::vector<TextEvent>> m_textEvents;  // by backend stream index

    KxAvInputContext m_fmt;
    std::vector<AvStream> m_av;
    KxAvPacket m_pkt;
    bool m_demuxEof = false;
    std::string m_typeName;
    bool m_imxCrop = false;
};

class RawPipe : public AvPipe {
public:
    RawPipe();

protected:
    StreamPipe* makeEmpty() const override { return new RawPipe(); }
    std::string typeName() const override { return "Raw video"; }
    const AVInputFormat* forcedFormat() const override;
    void formatOptions(AVDictionary** opts) const override;
    int checkFile() override;
    void adjustPicture(AVFrame* f) override;
    bool onGetParam(const char* name, Any& value) override;
    bool onSetParam(const char* name, const Any& value, int& rc) override;
    AnyVector settableKeys(const StreamEntry& s) const override;

public:
    int setParam(const char* name, const Any& value) override;
    int setParamDict(const AnyDict& params) override;

private:
    int64_t frameBytes() const;
    double framesFloat() const;
    // "describe" mode: reads the file again with the current picture description.
    void reread();
    bool m_lostOpen = false;   // describe mode: a re-read failed; the next change tries again
};

class Mj2kPipe : public AvPipe {
protected:
    StreamPipe* makeEmpty() const override { return new Mj2kPipe(); }
    std::string typeName() const override { return "Motion JPEG 2000"; }
    int checkFile() override;
};

}  // namespace kxff
