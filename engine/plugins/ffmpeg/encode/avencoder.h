#pragma once
// Encoders over libavcodec: the common video and audio encoder bases.
//
// Every encoder keeps its settings block (the "settings" parameter, exact size) and reads
// its named parameters ("width", "framerate", "bitrate", "samplerate", ...) from the block
// and writes them back into it, so block and named parameters always agree. open() maps
// the block onto an AVCodecContext and its options; writeFrame() encodes into the attached
// buffer stream. Output times come from the frames' media times (KxFrame::pts) in the
// codec's time base: every picture's own (a time that does not move on becomes the next
// frame), the audio's from its first samples on, the rest following without gaps. A
// picture of another display aspect than the output's is fitted in with black bars; an
// interlaced picture (KxFrame::fieldOrder) whose field order is not the output's is moved
// to the output's order (fieldorder.h).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kxplugcore/avptr.h"
#include "kxplugcore/blockfields.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/muxer.h"
#include "kxplugcore/picturefit.h"

struct SwsContext;
struct SwrContext;
struct AVAudioFifo;

namespace kxff {

// The values the named parameters of a video encoder show.
struct VideoModel {
    int width = 720;
    int height = 576;
    KxFramerate framerate{25, 1};
    KxBitrate bitrate{KxBitrate::Constant, 0, 0, 8000000, 6000000};
    int type = 0;
    int gop = 12;
    int bframes = 2;
    int closedGop = 0;
    double frameAspect = 4.0 / 3.0; // display aspect; 0 = square pixels
};

struct AudioModel {
    int samplerate = 48000;
    int channels = 2;
    KxBitrate bitrate{KxBitrate::Constant, 0, 0, 0, 192000};
    int type = 0;
    int bitsPerSample = 16;
};

using kxblocks::BlockField;
using kxblocks::blockFieldFault;
using kxblocks::blockKind;

// One default of a settings block: `count` elements of a field from `offset` on (every
// element of an array field, or the one KX_DEFAULT_AT names) take the value of the norm,
// `pal` for PAL and `ntsc` for NTSC; a type row takes the code of the type asked for.
struct DefaultRow {
    size_t offset;
    BlockField::Kind kind;
    int count;
    double pal, ntsc;
    bool type;
};

#define KX_DEFAULT_ROW(S, f, first, n, palValue, ntscValue, isType) \
    ::kxff::DefaultRow { offsetof(S, f) + sizeof(std::remove_extent_t<decltype(S::f)>) * (first), \
                         ::kxff::blockKind<decltype(S::f)>(), n, static_cast<double>(palValue), \
                         static_cast<double>(ntscValue), isType }
#define KX_FIELD_COUNT(S, f) static_cast<int>(std::max<size_t>(1, std::extent_v<decltype(S::f)>))
// Field `f` of S (each element of an array) is `v`.
#define KX_DEFAULT(S, f, v) KX_DEFAULT_ROW(S, f, 0, KX_FIELD_COUNT(S, f), v, v, false)
// Field `f` is `pal` under PAL norms and `ntsc` under NTSC ones.
#define KX_DEFAULT_NORM(S, f, pal, ntsc) KX_DEFAULT_ROW(S, f, 0, KX_FIELD_COUNT(S, f), pal, ntsc, false)
// Element `i` of array field `f` is `v`.
#define KX_DEFAULT_AT(S, f, i, v) KX_DEFAULT_ROW(S, f, i, 1, v, v, false)
// Field `f` holds the code of the type.
#define KX_DEFAULT_TYPE(S, f) KX_DEFAULT_ROW(S, f, 0, 1, 0, 0, true)

// Writes the rows, in order, into `block` (`size` bytes; a row beyond it is left out) for
// `type` and norm `pal` (1 PAL, 0 NTSC); the fields no row names stay as they are.
void setDefaultRows(void* block, size_t size, const DefaultRow* rows, size_t count, int type, int pal);
template <size_t N>
void setDefaultRows(void* block, size_t size, const DefaultRow (&rows)[N], int type, int pal)
{
    setDefaultRows(block, size, rows, N, type, pal);
}

// Where the defaults of a codec's block come from: its table of default rows over a block
// of zeros, or, for a codec whose encoder library keeps the defaults, that library's
// function.
class BlockDefaults {
public:
    using Fill = void (*)(void* block, int type, int pal);
    template <size_t N>
    constexpr BlockDefaults(const DefaultRow (&rows)[N]) : m_rows(rows), m_count(N) {}
    constexpr BlockDefaults(Fill fill) : m_fill(fill) {}
    // Fills `block` (`size` bytes) with the defaults of `type` under norm `pal`.
    void apply(void* block, size_t size, int type, int pal) const;

private:
    const DefaultRow* m_rows = nullptr;
    size_t m_count = 0;
    Fill m_fill = nullptr;
};

// Shared by video and audio encoders: the codec context and the packet drain.
class AvEncoderBase : public KxEncoder {
public:
    ~AvEncoderBase() override;
    // Ends the stream where no null frame did (writeFrame(nullptr)), then frees the codec.
    int close() override;

protected:
    // The FFmpeg encoder to use now (by name), or null.
    virtual const char* avCodecName() const = 0;
    // A text naming the capability FFmpeg lacks for the current settings, or a setting its
    // encoder refuses (by the name the settings show, with its value); "" = can encode.
    virtual std::string missingCapability() const { return {}; }
    // Extra options from the settings block (called after the common set-up).
    virtual void configure(AVCodecContext* ctx, AVDictionary** opts) {}
    // Bytes that end the coded stream, added to its last packet (none by default).
    virtual std::vector<uint8_t> streamEndCode() const { return {}; }
    // Marks a coded packet before it is handed on (header flags FFmpeg's encoder cannot
    // set); nothing by default.
    virtual void markPacket(AVPacket* pkt) const {}
    // Common checks before open: state, refusal, output stream. 0 = go on.
    int preOpen();
    // Opens the context with the options `opts` (freed here, whatever the outcome) and
    // publishes the stream format. 0 = ok.
    int openContext(AVDictionary* opts);
    // The end of the stream, once: `pending` (when given) hands on what the encoder still
    // holds ahead of the codec, then the codec gives up its last packets and the buffer
    // stream is ended. 0 or the first error.
    int endStream(const std::function<int()>& pending = {});
    AnyVector ffmpegArgs(const AVDictionary* opts) const;
    bool onGetParam(const char* name, Any& value) override;
    // A "settings" block is checked before it is taken, so a damaged one is refused by
    // field and leaves the encoder as it was.
    bool onSetParam(const char* name, const Any& value, int& rc) override;
    int restore(const AnyDict& state) override;
    // The numbers of the settings block that must be usable (none: nothing is packed in it).
    virtual std::vector<BlockField> checkedFields() const { return {}; }
    // Those of a block handed in (`size` bytes), whose ranges may hang on other fields of it.
    virtual std::vector<BlockField> checkedFieldsOf(const void* block, size_t size) const { return checkedFields(); }
    // 0 when `block` may be taken; otherwise the error is set.
    int checkSettingsBlock(const Any& block);
    // Sends a frame (null: flush) and moves every finished packet to the buffer stream.
    int encodeAndDrain(AVFrame* f);
    void freeContext();

    KxAvCodecContext m_ctx;
    const AVCodec* m_codec = nullptr;
    bool m_flushed = false;
    int m_pass = 0;        // 0 single pass, 1 first pass, 2 second pass
    std::string m_passLog; // statistics file of two-pass runs
    std::string m_stats;   // first-pass statistics collected so far
    AnyVector m_ffArgs;    // "_ffmpegArgs": the last open()'s settings as ffmpeg arguments

private:
    int openContextWith(AVDictionary** opts);
};

class AvVideoEncoder : public AvEncoderBase {
public:
    AvVideoEncoder();
    ~AvVideoEncoder() override;
    int init() override;
    int open() override;
    int close() override;
    int writeFrame(const KxFrame* frame) override;

protected:
    // Block access (subclasses): the model read from the block and written into it.
    virtual VideoModel model() const = 0;
    virtual void setModel(const VideoModel& m) = 0;
    // Fills the block with the defaults of a type (video_type / profile id).
    virtual void applyTypeDefaults(int type) = 0;
    virtual AnyVector allowedTypes() const = 0;
    // The block itself: subclasses declare it in declareBlock().
    virtual void declareBlock() = 0;
    virtual int pixFmt() const;
    virtual AnyVector framerates() const;
    virtual Any bitrateRange() const;
    virtual Any sizeRange() const;
    // The frame aspects offered ("aspectRange"): 4:3, 16:9 and the one written now when it
    // is neither (0 for square pixels), so a page always shows the shape of the file.
    virtual Any aspectRange() const;
    virtual bool twoPassPossible() const { return false; }
    virtual int muxMediatype() const { return 0; }
    virtual AnyVector fourccs() const;

    bool onGetParam(const char* name, Any& value) override;
    bool onSetParam(const char* name, const Any& value, int& rc) override;

    int m_pal = 1;
    int m_blockPal = 1; // the norm of the block's last type defaults
    int m_getOut = 0;
    int m_tsAdjust = 0;
    KxFrame m_lastOut;
    std::mutex m_outLock;
    KxPictureFitter m_fit; // pictures to the coded size and format
    int64_t m_lastPts = 0; // of the picture encoded last (codec time base)

private:
    // Opens the codec for the settings as they are.
    int openCoded();
    // The picture in the coded size and pixel format; a picture of another display aspect
    // is fitted inside with black bars (kxFitPicture); `byField`: its fields are scaled one
    // by one. Null when out of memory.
    KxAvFrame convert(const AVFrame* in, bool byField);
};

class AvAudioEncoder : public AvEncoderBase {
public:
    AvAudioEncoder();
    ~AvAudioEncoder() override;
    int init() override;
    int open() override;
    int close() override;
    int writeFrame(const KxFrame* frame) override;

protected:
    virtual AudioModel model() const = 0;
    virtual void setModel(const AudioModel& m) = 0;
    virtual void declareBlock() = 0;
    virtual AnyVector samplerates() const;
    virtual AnyVector channelCounts() const;
    virtual Any bitrateRange() const;
    virtual AnyVector bitsPerSampleRange() const { return {16}; }
    virtual int preferredSampleFmt() const { return -1; }
    // The speaker positions (AV_CH_* bits) the coded channels stand for, where the settings
    // name them; 0 leaves the layout to the channel count.
    virtual uint64_t channelMask() const { return 0; }
    // The input channel (0-based) each channel of `out` (the encoder's layout, in its
    // order) takes from an input of `inChannels` channels; empty for the conversion by
    // speaker names.
    virtual std::vector<int> inputRouting(const AVChannelLayout& out, int inChannels) const { return {}; }
    // Samples per frame when the codec leaves it free (PCM).
    virtual int pcmFrameSize() const { return 1152; }
    virtual int muxMediatype() const { return 0; }
    virtual void typeChanged(int type) {}

    bool onGetParam(const char* name, Any& value) override;
    bool onSetParam(const char* name, const Any& value, int& rc) override;

    int sendFifo(bool final);
    // Moves the samples the resampler still holds into the queue (at the end, and before a
    // change of the input's format: rate, sample format or channel layout). 0 or an error.
    int drainResampler();

    KxSwrContext m_swr;
    AVAudioFifo* m_fifo = nullptr;
    int64_t m_samplesOut = 0;
    int64_t m_ptsBase = 0; // output time of the first sample (codec time base)
    int m_inRate = 0;
    int m_inFmt = -1;
    int m_inChannels = 0;
    AVChannelLayout m_inLayout{}; // of the resampler's input (unspecified: by channel count)
};

// One "type" an encoder offers ("allowedTypes"): its name and code.
struct EncoderType {
    const char* name;
    int code;
};
Any typeRow(const EncoderType& row);
AnyVector typeList(const EncoderType* rows, size_t count);

// An encoder whose settings are one block of type S, kept as the parameter "settings" and
// filled from the codec's defaults: the defaults of a type (a video_type, a preset id) for
// PAL (1) or NTSC (0) norms. New encoders start with type 0, PAL. Base is AvVideoEncoder
// or AvAudioEncoder; the video form also applies a type's defaults and answers the types
// offered, from the codec's table of type rows.
template <class Base, class S>
class BlockEncoder : public Base {
protected:
    explicit BlockEncoder(BlockDefaults defaults) : m_defaults(defaults) { defaults.apply(&m_s, sizeof m_s, 0, 1); }
    void declareBlock() override { this->declareBlockParam("settings", &m_s, sizeof m_s); }
    void applyDefaults(int type, int pal) { m_defaults.apply(&m_s, sizeof m_s, type, pal); }

    const BlockDefaults m_defaults;
    S m_s;
};

template <class S>
class VideoBlockEncoder : public BlockEncoder<AvVideoEncoder, S> {
protected:
    template <size_t N>
    VideoBlockEncoder(BlockDefaults defaults, const EncoderType (&types)[N])
        : BlockEncoder<AvVideoEncoder, S>(defaults), m_types(types), m_typeCount(N)
    {
    }
    void applyTypeDefaults(int type) override { this->applyDefaults(type, this->m_pal); }
    AnyVector allowedTypes() const override { return typeList(m_types, m_typeCount); }

private:
    const EncoderType* m_types;
    size_t m_typeCount;
};

// Transport-stream rate adjustment ("tsAdjust" 1 on a video encoder): a constant-rate
// stream is encoded at a rate that leaves room for its transport-stream packetisation (4
// header bytes in every 188-byte packet and one PES header per picture), so the stream with
// that overhead keeps the rate that was set. "bitrate" still answers the rate set.
constexpr int kTsPacketBytes = 188;
constexpr int kTsHeaderBytes = 4;
constexpr int kPesHeaderBytes = 19;
int64_t tsAdjustedBitrate(int64_t rate, double fps);

// Texts of the channels of an n-channel layout ("left", "right", "center", ...).
std::string channelName(int channels, int index);

} // namespace kxff
