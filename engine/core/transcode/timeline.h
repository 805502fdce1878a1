#pragma once
// Placing the frames of one linked stream on the output's time line (engine-internal).
//
// The transcoder reads each stream in its own time and hands the encoders a stream that
// is continuous from the output's start: StreamClock keeps the source times in order,
// VideoRetimer turns the pictures into one picture per output frame (repeating or dropping
// pictures), and the audio side fills holes with silence (silenceLike). All times here are
// output times (MediaTime, from the start of the output). Not thread-safe: one per link.

#include <functional>
#include <string>

#include "kxplugcore/avptr.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxtypes.h"

struct AVFrame;
struct SwrContext;
class KxProcessPipe;

namespace kxtl {

class EncodeStage;

// Keeps a stream's times in order. A time that goes back (or repeats), or jumps ahead by
// more than kMaxJump, is taken as following the previous frame instead; the stream is
// corrected from there on, and the first correction is logged once as a warning naming
// the stream and the time. A time of its own that goes back by no more than kMaxOverlap
// from the end of the frames before is an overlap, as where two recordings were joined:
// the frame keeps its time, and the caller leaves out what was given already (samples
// before the output's end, pictures of output frames written), so that the streams of a
// join stay together.
class StreamClock {
public:
    static constexpr double kMaxJumpSeconds = 60.0;
    static constexpr double kMaxOverlapSeconds = 0.5;

    explicit StreamClock(std::string label = {}) : m_label(std::move(label)) {}
    // Forgets the previous frame (after a seek); a correction in force is dropped too.
    void reset();
    // The time to use for a frame stamped `t` that lasts `duration`. `overlap`: how far
    // before the end of the previous frame a frame may start and still count as following
    // it (audio: the part already given is trimmed by the caller).
    MediaTime place(const MediaTime& t, const MediaTime& duration, const MediaTime& overlap = MediaTime());
    bool corrected() const { return m_warned; }

private:
    std::string m_label;
    bool m_any = false;
    bool m_warned = false;
    MediaTime m_stamp; // the previous frame's own time
    MediaTime m_shift;
    MediaTime m_end;  // end of the previous frame, corrected
    MediaTime m_last; // start of the previous frame, corrected
};

// One picture per output frame at a fixed output rate: every frame shows the picture
// nearest its time (the later of two equally near), so a frame is written only once the
// picture after it is known. Pictures nearest to no frame are dropped; frames between
// pictures far apart repeat the nearer one (a stream that starts late repeats its first
// picture back to the start, the last picture fills up to the end).
class VideoRetimer {
public:
    // Writes one picture as output frame `index` at time `t`; non-zero stops the run.
    using Writer = std::function<int(const KxFrame& picture, int64_t index, const MediaTime& t)>;

    // rate: the output frame rate; an invalid rate passes every picture through at its time.
    void reset(const KxFramerate& rate);
    // A picture shown from output time `t` on.
    int push(const KxFrame& picture, const MediaTime& t, const Writer& write);
    // The stream ends at output time `end`: the last picture fills the frames up to it.
    int finish(const MediaTime& end, const Writer& write);
    int64_t written() const { return m_next; }
    bool converting() const { return m_rate.isValid(); }

private:
    int fillTo(int64_t index, const Writer& write);
    MediaTime slotTime(int64_t index) const { return MediaTime(index, m_rate); }

    KxFramerate m_rate{0, 0};
    int64_t m_next = 0; // next output frame
    KxFrame m_last;     // the latest picture, shown by the frames nearer to it than to the next
    MediaTime m_lastTime;
};

// The last step of an audio link: the samples go through the link's filters (which take
// interleaved 16-bit samples), if it has any, and on to one audio stream of the output.
class AudioSink {
public:
    AudioSink() = default;
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;
    ~AudioSink();

    // Writes `piece` (its pts is its output time; `position` its first sample in the
    // output) to audio stream `index` through `enc`. 0, or non-zero with the reason in `err`.
    int write(EncodeStage& enc, int index, KxProcessPipe* proc, const KxFrame& piece,
              int64_t position, std::string& err);
    // The link ended: the filters give what they still hold.
    int finish(EncodeStage& enc, int index, KxProcessPipe* proc, std::string& err);

private:
    KxSwrContext m_swr;
    int m_rate = 0, m_fmt = -1, m_channels = 0;
};

// `count` samples of silence in the format, rate and channel layout of `like`; null when
// out of memory.
KxAvFrame silenceLike(const AVFrame* like, int count);

} // namespace kxtl
