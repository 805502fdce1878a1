#pragma once
// One capture of the GrabHost stand-in: a capture thread that reads the chosen sources and
// talks to the program only through the block's two buffer streams and its event callback.
//
// Order of the requests (all through the video stream's notify, data through the stream
// of its kind): select preset, output file, video and audio wanted or not wanted, the
// formats, the frame-rate question when the preset's menu entry has rates, start; then for
// every picture or chunk request, copy, commit, notify; stop. The time limit counts the
// media time delivered (pictures, or samples without video): when it is reached nothing
// more is delivered and the time-elapsed event is sent. A source that stops delivering
// sends the device-lost event.
//
// Raw mode (the dialog's "None"): no request at all; pictures go to <base>.yuv and samples
// to <base>.wav.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kxcapture/grabhost.h"
#include "sources.h"

namespace grabhost {

class CaptureRun {
public:
    struct Config {
        KxCaptureSelection selection{};
        bool raw = false;
        std::string rawBase; // raw mode: output path without extension
        // When set, the output file is this path with the preset's (first) extension.
        std::string outputBase;
    };

    CaptureRun(KxCaptureSettings* block, Config config);
    ~CaptureRun();

    // Opens the sources and starts the thread; 0 once the start request was answered 0
    // (raw mode: once the files are open), else non-zero with error().
    int start();
    // Sends stop (through the thread) and waits for it.
    void stop();
    // True once the time limit was reached or the source was lost.
    bool finished() const { return m_finished; }
    double mediaSeconds() const;
    const std::string& error() const { return m_error; }
    const VideoFormat& videoFormat() const { return m_vfmt; }
    bool hasVideo() const { return m_video != nullptr; }
    bool hasAudio() const { return m_audio != nullptr; }
    // The extension text the select-preset request answered (UTF-8).
    const std::string& extension() const { return m_extension; }
    // The files the run wrote (after stop): raw mode the .yuv and .wav, else the output file
    // and, for presets writing one file per stream, the others.
    std::vector<std::string> files() const;

private:
    void run();
    int setup();
    bool deliverVideo();
    bool deliverAudio(int samples);
    intptr_t control(int32_t code, void* record = nullptr, int32_t size = 0);
    void event(int32_t code);
    // Waits until `at` seconds after the start or until stop; false on stop.
    bool waitUntil(double at);

    KxCaptureSettings* m_block;
    Config m_cfg;
    std::unique_ptr<VideoSource> m_video;
    std::unique_ptr<AudioSource> m_audio;
    VideoFormat m_vfmt;
    AudioFormat m_afmt;
    std::thread m_thread;
    std::chrono::steady_clock::time_point m_t0;
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_started = false;
    int m_startResult = 0;
    std::atomic<bool> m_finished{false};
    std::atomic<int64_t> m_frames{0};
    std::atomic<int64_t> m_samples{0};
    std::string m_error;
    std::string m_extension;
    std::string m_output;
    std::FILE* m_rawVideo = nullptr;
    std::FILE* m_rawAudio = nullptr;
    std::vector<uint8_t> m_scratch;
};

// Writes the block's bytes to the file named by KX_GRABHOST_DUMP (for the tests).
void dumpBlock(const KxCaptureSettings* block);
// Fills the block's device table.
void fillDeviceTable(KxCaptureSettings* block);

} // namespace grabhost
