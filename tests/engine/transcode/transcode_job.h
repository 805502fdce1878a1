#pragma once
// Transcode jobs over generated clips for the timing tests: one source, one built-in
// profile, the first video and audio stream linked.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kx_media_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxplugcore/encodepipe.h"
#include "kxplugcore/transcoder.h"

namespace kxjob {

constexpr int kMpeg1Ps = 0x1000001;   // MPEG-1 program stream, 25 fps
constexpr int kMpeg2Ts = 0x100000a;   // MPEG-2 transport stream (the suite's multiplexer)
constexpr int kAvcMp4 = 0x1000030;    // AVC/AAC in MP4
constexpr int kDvdPs = 0x1000002;     // DVD program stream (needs video)
constexpr int kDvdLpcmPs = 0x1000003; // DVD program stream with LPCM
constexpr int kHdv720 = 0x2150001;    // HDV HD1 720p transport stream
constexpr int kBluRayTs = 0x2030001;  // Blu-ray transport stream, multiplex type 27
constexpr double kSyncLimit = 0.040;

using kxfix::freshDir;

struct Job {
    std::unique_ptr<KxDecodePipe> in;
    std::unique_ptr<KxEncodePipe> out;
};

inline Job openJob(const std::string& src, int profile, const std::string& output)
{
    kxfix::loadPlugins();
    Job j;
    j.in.reset(KxDecFactory::decodePipe(Any(src)));
    EXPECT_TRUE(j.in) << KxDecFactory::lastError();
    j.out.reset(KxEncodePipe::create());
    EXPECT_EQ(j.out->applyProfile(profile, 1), 0) << j.out->errorDesc();
    j.out->setParam("filename", Any(output));
    return j;
}

// Transcodes the first video and audio stream of `j` (those the output has); "" or the error.
inline std::string run(Job& j, const ProcessParams& p = ProcessParams(), bool video = true, bool audio = true)
{
    if (!j.in || !j.out)
        return "no job";
    KxTranscoder t;
    t.setEncoder(j.out.get());
    if (video && j.out->nrStreams(KX_STREAM_VIDEO) > 0 && t.link(j.in.get(), KX_STREAM_VIDEO, 0, 0, p) != 0)
        return t.errorDesc();
    if (audio && j.out->nrStreams(KX_STREAM_AUDIO) > 0 && t.link(j.in.get(), KX_STREAM_AUDIO, 0, 0, p) != 0)
        return t.errorDesc();
    return t.transcode(true) == 0 ? std::string() : std::string(t.errorDesc());
}

} // namespace kxjob
