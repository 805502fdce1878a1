#pragma once
// Capture sources of the GrabHost stand-in: video4linux2 and ALSA devices through
// libavdevice, and the built-in test source (a moving colour pattern and a sine tone).
//
// Environment switches:
//   KX_GRABHOST_TESTSOURCE  "on": list the test source always, "off": never, else only
//                           where no device of its kind exists
//   KX_GRABHOST_TESTFORMAT  "<w>x<h>@<rate>:<FOURCC>" of the test pattern (default
//                           "320x240@25:I420"; the rate may be a fraction, "30000/1001")
//   KX_GRABHOST_FAIL_AFTER  the test pattern stops delivering after that many pictures

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace grabhost {

struct VideoFormat {
    uint32_t fourcc = 0;
    int width = 0;
    int height = 0;
    int rateNum = 25;
    int rateDen = 1;
    // One picture packed line after line, every plane after the other.
    uint32_t pictureBytes() const;
    // Frame duration in units of 100 ns.
    int32_t duration() const;
};

struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
    int bitsPerSample = 16;
    int blockAlign() const { return channels * bitsPerSample / 8; }
};

class VideoSource {
public:
    virtual ~VideoSource() = default;
    const VideoFormat& format() const { return m_format; }
    // A device paces itself (reads block); the test source is paced by the caller.
    virtual bool live() const { return false; }
    // Fills one packed picture; false when the source has stopped delivering.
    virtual bool next(uint8_t* dst) = 0;

protected:
    VideoFormat m_format;
};

class AudioSource {
public:
    virtual ~AudioSource() = default;
    const AudioFormat& format() const { return m_format; }
    virtual bool live() const { return false; }
    // Fills `samples` interleaved samples; false when the source has stopped.
    virtual bool next(uint8_t* dst, int samples) = 0;

protected:
    AudioFormat m_format;
};

struct Device {
    std::string name; // as listed
    std::string url;  // device path; empty for the test source
};

// Devices in list order: real devices first, then (where the switch says) the test source.
std::vector<Device> videoDevices();
std::vector<Device> audioDevices();

std::unique_ptr<VideoSource> openVideo(const Device& d, std::string& error);
std::unique_ptr<AudioSource> openAudio(const Device& d, std::string& error);

// The test pattern's picture `n` in a format, as the source delivers it ('BGR3' bottom
// line first). A red band lies on top of the upright picture, a blue one at its bottom.
std::vector<uint8_t> testPicture(const VideoFormat& f, int64_t n);
VideoFormat testPatternFormat();

} // namespace grabhost
