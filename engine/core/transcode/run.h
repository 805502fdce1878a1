#pragma once
// The state of one transcoder run and the stages of one pass over it (engine-internal).
//
// A run holds one Run::Link per linked stream. Each link has one or more ranges (its in
// and out points); the ranges follow each other on the output's time line. A pass reads
// the links side by side (the one furthest behind reads next), places each frame on the
// output's time line and hands it to the encode pipe; when every link left has finished
// its range, the pipes seek to the next one. Two-pass encoding runs the same pass twice.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "audioslice.h"
#include "encodestage.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxtypes.h"
#include "kxplugcore/process.h"
#include "kxplugcore/transcoder.h"
#include "readahead.h"
#include "timeline.h"

struct AVFrame;
class KxDecodePipe;
class KxEncodePipe;

namespace kxtl {

using Clock = std::chrono::steady_clock;
constexpr int64_t kOpenEnd = std::numeric_limits<int64_t>::max();

// When progress is reported: every `frames` frames, or else every `seconds` seconds (and
// always when forced). The fraction reported never goes back.
class ProgressClock {
public:
    // The "progress" parameter: {"frames": n} or {"absoluteTime": seconds}.
    void configure(const Any& progress);
    // A pass starts: from nothing.
    void restart();
    // The fraction to report for `frac` after `frames` frames of the pass, or a negative
    // value when no report is due yet.
    double due(double frac, int64_t frames, bool force);
    void complete() { m_reported = 1.0; }

private:
    int m_everyFrames = 0;
    double m_everySeconds = 0.2;
    Clock::time_point m_last;
    int64_t m_framesAtLast = 0;
    double m_reported = 0;
};

} // namespace kxtl

struct KxTranscoder::Run {
    struct Range {
        MediaTime in;
        int64_t out = kxtl::kOpenEnd; // ticks, kOpenEnd: to the end of the stream
    };
    struct Link {
        // The state of stream link `l` before its first pass: its ranges and their places
        // on the output's time line, its expected length, channel map and source rate.
        explicit Link(KxLink& l);

        KxLink* link = nullptr;
        std::vector<Range> ranges;
        std::vector<MediaTime> rangeStarts; // output time of each in point (-1: after the one before)
        kxtl::AudioSlicer slicer;           // audio: the channels each output channel takes
        int range = 0;
        MediaTime offset;  // output time where the current range starts
        MediaTime outTime; // output time written so far
        double total = 0;  // expected output, seconds
        bool done = false;
        bool waiting = false; // finished its range, waits for the pipe to move on
        int64_t frames = 0;
        int64_t samples = 0; // audio: samples written from the start of the output
        int sampleRate = 0;  // audio: the rate `samples` counts in (that of the samples written last)
        KxFramerate rate;
        double frameAspect = 0; // video: the source's display aspect (its overrides included)
        std::unique_ptr<KxProcessPipe> proc;
        kxtl::StreamClock clock;
        kxtl::VideoRetimer retimer;
        kxtl::AudioSink sink;
        KxFrame lastAudio; // audio: the samples written last (their format pads the end)

        // Audio: `samples` counts at `rate` from here on. A source whose sample rate changes
        // (joined segments, a broadcast that switches) goes on from the same time, not from
        // the same sample number.
        void countSamplesAt(int rate);
        bool isVideo() const { return link->type == KX_STREAM_VIDEO; }
        bool lastRange() const { return range + 1 >= static_cast<int>(ranges.size()); }

    private:
        void setRanges(double duration);
        void setChannelMap();
    };
    KxEncodePipe* enc = nullptr;
    std::vector<std::unique_ptr<Link>> links;
    std::string output;
    std::string input;
    int64_t framesWritten = 0;
    kxtl::ProgressClock progress;
    kxtl::Clock::time_point started;
};

// One pass over the run's links, stage by stage. The pass runs as three stages on their
// own threads: the decode pipes read ahead (kxtl::ReadAhead, one thread), the pass's
// own thread places and processes the frames, and the encoders encode them
// (kxtl::EncodeStage, a thread per output stream); small queues join them. A stop or a
// failure in any stage ends the others before the pass closes the output.
class KxTranscoder::Pass {
public:
    Pass(KxTranscoder& owner, Run& run) : m_t(owner), m_run(run), m_enc(run.enc) {}
    // 0 done, 1 stopped, negative: failed (the reason set on the transcoder).
    int run(int pass);

private:
    using Link = Run::Link;
    using Range = Run::Range;

    int open(int pass);
    void leaveOutUnlinkedStreams(bool say);
    void announceFieldOrders();
    void endUnlinkedStreams();
    int setUpChains();
    int seekToInPoints();
    int loop();
    Link* nextLink(bool& anyLeft);
    int startNextRanges();
    int readFrom(Link* l);
    void endRange(Link* l);
    int writeVideo(Link* l, const Range& range);
    int writeAudio(Link* l, const Range& range);
    int writePicture(Link* l, const KxFrame& picture, int64_t index, const MediaTime& t);
    kxtl::VideoRetimer::Writer pictureWriter(Link* l);
    int fillSilence(Link* l, const AVFrame* like, int64_t upTo);
    int endTogether();
    void startEncoders();
    void stopStages(int& result);
    int close(int result);
    void report(bool force);

    KxTranscoder& m_t;
    Run& m_run;
    KxEncodePipe* m_enc;
    std::vector<KxDecodePipe*> m_pipes; // each linked pipe once
    kxtl::ReadAhead m_reader;
    std::unique_ptr<kxtl::EncodeStage> m_encoders;
    int64_t m_frames = 0; // frames of this pass (progress)
    KxFrame m_frame;
};

// The post-process command of a run (command.cpp), in two steps so that a stop can reach it.
// kxSpawnCommand splits and expands the command (kxSplitCommand, kxExpandCommandArgs) and
// starts it without a shell (the program found as the shell finds it), with every signal at
// its default action and none blocked, in a process group of its own (its id `pid`): 0
// with its process in `pid`, 1 for an empty command, -1 with `error`. kxWaitCommand waits
// for its end: its exit status, or -1 with `error` (ended by a signal); with reap false the
// process stays to be reaped (so its id is not reused meanwhile).
int kxSpawnCommand(const std::string& command, const std::string& output, const std::string& input, pid_t& pid,
                   std::string& error);
int kxWaitCommand(pid_t pid, bool reap, std::string& error);
