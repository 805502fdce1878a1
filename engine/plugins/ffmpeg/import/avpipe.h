#pragma once
// Decode pipes over libavformat/libavcodec: the general import module, raw video
// ("rawdec") and Motion JPEG 2000 ("mj2kdec").

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "displayturn.h"
#include "kxplugcore/avptr.h"
#include "streampipe.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVCodecParserContext;
struct AVPacket;
struct AVFrame;
struct AVDictionary;
struct AVInputFormat;
struct AVRational;
struct AVAudioFifo;
struct AVSubtitle;
struct SwrContext;

namespace kxff {

struct AvParserCloser {
    void operator()(AVCodecParserContext* p) const;
};

// A file descriptor closed with its owner.
class OwnFd {
public:
    OwnFd() = default;
    ~OwnFd() { reset(); }
    OwnFd(const OwnFd&) = delete;
    OwnFd& operator=(const OwnFd&) = delete;
    void reset(int fd = -1);
    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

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
    // Besides the stream table's values: "leftOut", what the decoder refused (decodepipe.h).
    void getStreamParam(int type, int number, const char* name, Any& value) override;
    int setStreamParam(int type, int number, const char* name, const Any& value) override;

protected:
    struct AvStream {
        int kxType = 0;
        int kxNumber = -1;
        KxAvCodecContext dec;
        std::deque<KxAvPacket> queue;
        bool flushSent = false;
        int64_t firstPts = 0; // pts of the first picture (stream time base)
        double fps = 0;
        int64_t lastPos = -1;           // position of the last frame handed out
        int64_t skipBefore = INT64_MIN; // frames ending before this pts are dropped
        bool needKey = false;           // after a time seek: drop pictures until a key one
        // Data the decoder refused: the time and length of the last packet sent to it
        // (stream time base; INT64_MIN: no time), the refusals written to the user log, and
        // those since the last packet was sent. What was left out, by the time of the packet
        // that brought it (one entry for data refused again, in a second pass say), and how
        // long it lasted.
        int64_t sentTime = INT64_MIN;
        int64_t sentDuration = 0;
        int refusalsNoted = 0;
        int refusalsInARow = 0;
        std::map<int64_t, int64_t> leftOut;
        int untimedRefusals = 0;
        // Joined mono streams ("joinMonoStreams"): the first of them lists every member
        // (itself first); each member names the first.
        std::vector<int> joined;
        int joinedInto = -1;
        AVAudioFifo* fifo = nullptr; // member: decoded samples not handed out yet
        bool audioEof = false;
        int64_t headTs = INT64_MIN; // first: time of the oldest buffered sample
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

        // Frame-exact seeking (video). The clean key pictures met so far, by presentation
        // time: where their packet lies and, once read past, the time of the next one.
        // (Elementary streams give decoding times only: those stand in, at or before the
        // picture's own.)
        struct KeyPicture {
            int64_t dts;
            int64_t pos;
            int64_t next;
            bool ptsKnown;
        };
        std::map<int64_t, KeyPicture> keys;
        int64_t keySpan = 0;     // the longest stretch between two key pictures read in a row
        int64_t lastKeyRead = 0; // the last clean key read since the demuxer moved (valid: keyRead)
        bool keyRead = false;
        // The last pictures the decoder gave in a row, oldest first (kept once seekFrame ran,
        // for steps back and forward again).
        struct HeldPicture {
            int64_t pos;
            KxAvFrame frame;
        };
        std::deque<HeldPicture> held;
        bool holding = false;
        int64_t decPos = -1;              // position of the last picture the decoder gave (-1: none yet)
        bool decExact = false;            // its pictures are those of a sequential decode
        bool decEnded = false;            // it gave its last picture
        int64_t nonRefBefore = INT64_MIN; // pictures shown before this time that nothing refers to are not decoded
        bool untimed = false;             // pictures came without their time: none is left out
        bool timesSeen = false;           // a picture came with its time
        bool skipped = false;             // a picture was left out in this decode
        // Picture types of key packets (H.264, HEVC).
        std::unique_ptr<AVCodecParserContext, AvParserCloser> parser;
        KxAvCodecContext parserCtx;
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
    // The time of a decoded frame from the start of the file; a video picture without one
    // is placed by its position `pos` (-1: none, the time is invalid).
    MediaTime frameTime(int index, const AVFrame* f, int64_t pos = -1) const;
    // Next picture of a video stream for sequential reading, and its position.
    int decodeVideoTo(StreamEntry& s, AVFrame* f, int64_t& pos);
    // Sends a packet to its decoder; a video picture shown before the stream's
    // nonRefBefore is not decoded when nothing refers to it.
    int sendPacket(AvStream& s, const AVPacket* p);
    // The decoder of `s` refused the data it was given last (FFmpeg's code `r`, or a bare
    // code of the decoder's own): damaged data, which is left out, with a note naming the
    // time; true to read on. False (the error set) when reading cannot go on: out of
    // memory, or a decoder that refuses again and again without new data.
    bool skipRefused(AvStream& s, int r);

    // Frame-exact seeking.
    // Whether a packet flagged as key starts a clean decode of the pictures shown from it on;
    // a clean one is noted in its stream's key table (and linked to the one read before).
    bool noteKey(const AVPacket* p);
    // Whether the pipe keeps the packets of backend stream `index` for a reader.
    bool keepsPackets(int index) const;
    // Program and transport streams: packets carry their times and byte positions, and the
    // demuxer's search by time only lands near it.
    bool seeksByBytes() const;
    // The demuxer was moved: key pictures read from now on follow no earlier one.
    void demuxerMoved();
    // Where a search for a key picture put the demuxer.
    struct KeyFound {
        bool fromStart = true;    // at the start of the file: no key picture before the time
        int64_t time = INT64_MIN; // the key picture's time in the key table
        bool ptsKnown = false;    // that is its presentation time
    };
    // Puts the demuxer where the next packets read start at the last clean key picture of
    // stream `index` shown at or before `before`, or at the start of the file when no such
    // picture is found. Reads packets, does not decode. 0 done, <0 error.
    int findKey(int index, int64_t before, KeyFound& key);
    // Reads packets from where the demuxer stands and keeps them from the last clean key
    // picture shown at or before `before` on; stops past it, at the first one found when
    // `first`, or at byte position `end`. Gives the key picture (when `found`) and the byte
    // position and decoding time of the first packet read.
    struct Scan {
        bool found = false;
        KeyFound key;
        int64_t firstPos = -1;
        int64_t firstDts = INT64_MIN;
        bool timed = false; // a packet of the stream carried a time
        bool ended = false;
        int endCode = 0; // ended: FFmpeg's code for it
        std::vector<KxAvPacket> kept;
    };
    int scanForKey(int index, int64_t before, bool first, int64_t end, Scan& scan);
    // Queues the packets a scan kept for their readers.
    void queueKept(Scan& scan);
    // Decodes from where the demuxer stands to picture `frame` and makes it the current one.
    // From a key picture (`key`), the pictures shown before it are left out and it must come
    // first, whole, at or before the target; decoding on or from the start, every picture
    // counts. 0 done, 1 past the end (the last picture becomes the current one), 2 the key
    // picture does not start the decode at or before the target, 3 pictures were left out
    // where one comes without its time (decode again with none left out), <0 error.
    int decodeTo(StreamEntry& e, int64_t frame, const KeyFound& key);
    // A picture the decoder gave already: picture `frame`, or the first after a hole in the
    // timestamps that `frame` falls in.
    const AvStream::HeldPicture* heldPicture(const AvStream& s, int64_t frame) const;
    // Keeps a picture the decoder gave, at position `pos` (while the stream keeps them).
    void hold(AvStream& s, int64_t pos, const AVFrame* f);
    // Makes a decoded picture the current one of its stream, at position `pos`.
    void makeCurrent(StreamEntry& e, const AVFrame* decoded, int64_t pos);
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
        int64_t start; // stream time base, from the start of the file
        int64_t end;
        std::string bytes; // as stored in the file
    };
    std::vector<std::vector<TextEvent>> m_textEvents; // by backend stream index

    // readFrame() without the naming of its failures.
    int readNextFrame(int type, int number, KxFrame& out);
    // What changed in the file since it was opened ("" nothing seen): it is gone, or shorter
    // (it was cut or written anew while being read).
    std::string inputChange() const;
    // Why a read ended with FFmpeg's code `r` (< 0), for the error text.
    std::string readFailure(int r) const;
    // The demuxer gave its last packet with FFmpeg's code `r`: why the file's end is no end
    // of its media ("" when it is): the file ends before what its own index or headers
    // promise, or reading stopped on an error.
    std::string endFault(int r) const;
    // The demuxer gave its last packet with FFmpeg's code `r` (< 0).
    void demuxEnded(int r);
    // Why a playlist cannot be read: the entries it names that are no local files ("" when
    // the file is no playlist, or names none).
    std::string foreignEntriesNote() const;
    // What the user log says of a stream ("Audio stream 1 of \"clip.ts\"").
    std::string streamLabel(const AvStream& s) const;
    // What was left out of a stream (the "leftOut" parameter).
    AnyDict leftOutReport(const AvStream& s) const;

    KxAvInputContext m_fmt;
    std::vector<AvStream> m_av;
    KxAvPacket m_pkt;
    bool m_demuxEof = false;
    // The file as it was opened, held open beside the demuxer's own handle: its size then
    // (-1: not a file), and a descriptor that reads it whatever becomes of its name.
    int64_t m_openSize = -1;
    OwnFd m_file;
    bool m_lastPacketCut = false; // the last packet read was flagged as incomplete
    std::string m_endFault;       // endFault() when the demuxer gave its last packet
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
    bool m_lostOpen = false; // describe mode: a re-read failed; the next change tries again
};

class Mj2kPipe : public AvPipe {
protected:
    StreamPipe* makeEmpty() const override { return new Mj2kPipe(); }
    std::string typeName() const override { return "Motion JPEG 2000"; }
    int checkFile() override;
};

} // namespace kxff
