// The MPEG audio decoder filter: MPEG audio, DVD LPCM and AC-3 through the test graph,
// against ffmpeg's decode of the same streams; input types and damaged packets.

#include <dlfcn.h>

#include <limits>
#include <random>

#include "audiodec.h"
#include "ds_test_util.h"

namespace {

using namespace kxdstest;

// The factory's object starts with a reference count of zero, as CUnknown objects do, so one
// reference is taken here. The caller owns it: Graph's constructor passes it on to the test graph,
// while a test that uses the filter without a graph has to release it itself.
CMpegAudioDecoder* newDecoder()
{
    HRESULT hr = S_OK;
    auto* d = static_cast<CMpegAudioDecoder*>(static_cast<CUnknown*>(CMpegAudioDecoder::CreateInstance(nullptr, &hr)));
    d->NonDelegatingAddRef();
    return d;
}

// Rate, channels and length are all part of the file name, so streams with different parameters
// get different files: mp2(44100, 1) is a44100_1_2.mp2, and its one-second form is a44100_1_1.mp2.
std::string mp2(int rate, int channels, int seconds = 2)
{
    const std::string name = "a" + std::to_string(rate) + "_" + std::to_string(channels) + "_" + std::to_string(seconds) + ".mp2";
    return kxfix::make(name, {"-f", "lavfi", "-i",
                              "sine=frequency=997:sample_rate=" + std::to_string(rate) + ":duration=" + std::to_string(seconds),
                              "-ac", std::to_string(channels), "-c:a", "mp2", "-f", "mp2"});
}

// The reference has no header, only interleaved little-endian samples, so stereo sample frame n
// starts at byte 4n. The channel count must match what the filter puts out, or the sizes can't be
// compared.
std::vector<BYTE> s16(const std::string& file, const std::string& name, int channels)
{
    return kxfix::ffmpegDecode(file, name, {"-ac", std::to_string(channels), "-f", "s16le", "-c:a", "pcm_s16le"});
}

// The layer reaches the filter only when size goes past 18; with the default the block is a plain
// WAVEFORMATEX and says nothing about layers. Block align and byte rate are worked out as for
// 16-bit PCM whatever the tag: stereo at 48000 gives 4 and 192000.
CMediaType waveType(const GUID& major, const GUID& subtype, WORD tag, WORD channels, DWORD rate, ULONG size = 18,
                    WORD layer = 0)
{
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    BYTE* p = mt.AllocFormatBuffer(size);
    MPEG1WAVEFORMAT f{};
    f.wfx.wFormatTag = tag;
    f.wfx.nChannels = channels;
    f.wfx.nSamplesPerSec = rate;
    f.wfx.wBitsPerSample = 16;
    f.wfx.nBlockAlign = static_cast<WORD>(2 * channels);
    f.wfx.nAvgBytesPerSec = rate * 2 * channels;
    f.fwHeadLayer = layer;
    // Taking the smaller size allows blocks that are cut short: 12 bytes end just before
    // nBlockAlign, 18 bytes end after cbSize, and 40 bytes hold the whole MPEG1WAVEFORMAT.
    std::memcpy(p, &f, std::min<size_t>(size, sizeof f));
    return mt;
}

// The bytes in pcm are the data of samples joined in delivery order; samples keeps the times and
// format changes that joining loses.
struct Decoded {
    std::vector<BYTE> pcm;
    std::vector<CTestSink::Received> samples;
    std::vector<CTestGraph::Event> events;
};

// Pushes each buffer as one media sample and collects what reached the sink. The library folder is
// set before the filter is created, and sourceBuffer is handed to the test source as its buffer
// size.
Decoded run(const CMediaType& input, const std::vector<std::vector<BYTE>>& samples, const std::string& folder = "",
            LONG sourceBuffer = 65536)
{
    CMpegAudioDecoder::SetLibraryFolder(folder);
    Graph<CMpegAudioDecoder> g(newDecoder(), input, GUID_NULL, sourceBuffer);
    Decoded d;
    // These are EXPECT checks because the ASSERT macros return without a value and so can't be
    // used in a function that returns Decoded. After a failure here the pushes still run and may
    // report further failures.
    EXPECT_EQ(g.connectInput(), S_OK);
    EXPECT_EQ(g.connectOutput(), S_OK);
    EXPECT_EQ(g.graph->Run(), S_OK);
    bool first = true;
    for (const auto& s : samples) {
        CTestSource::Sample x;
        x.data = s.data();
        x.size = s.size();
        // Only the first buffer carries a time and a sync point. The times of later output
        // therefore have to come from the amount of sound decoded, which is what the contiguity
        // checks rely on.
        if (first) {
            x.start = 0;
            x.sync = true;
            first = false;
        }
        EXPECT_EQ(g.source->push(x), S_OK);
    }
    // The stream is ended before the sink is read, so that sound the filter holds back until then
    // is counted too.
    g.source->endOfStream();
    d.samples = g.sink->samples();
    for (const auto& r : d.samples)
        d.pcm.insert(d.pcm.end(), r.data.begin(), r.data.end());
    d.events = g.graph->events();
    // The folder is static state shared by all decoders in the process; without this reset the
    // next test would inherit it.
    CMpegAudioDecoder::SetLibraryFolder("");
    return d;
}

// Cuts without regard to frame borders, so frames get split across samples. The last piece holds
// the rest: 2500 bytes with n = 1000 give 1000, 1000 and 500. Empty data gives no pieces, and n
// must not be 0 or the loop would not advance.
std::vector<std::vector<BYTE>> chunks(const std::vector<BYTE>& data, size_t n)
{
    std::vector<std::vector<BYTE>> out;
    for (size_t pos = 0; pos < data.size(); pos += n)
        out.emplace_back(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(std::min(data.size(), pos + n)));
    return out;
}

// Allows a difference of one step per 16-bit value, since two decoders may round differently. A
// size mismatch ends only this function; the calling test goes on.
void expectPcmClose(const std::vector<BYTE>& got, const std::vector<BYTE>& want)
{
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i + 1 < got.size(); i += 2) {
        // The cast to int16_t brings back the sign: bytes FF FF join to 65535 and become -1.
        // Without it, -1 against 0 would count as a difference of 65535.
        const int a = static_cast<int16_t>(got[i] | got[i + 1] << 8);
        const int b = static_cast<int16_t>(want[i] | want[i + 1] << 8);
        worst = std::max(worst, std::abs(a - b));
    }
    EXPECT_LE(worst, 1);
}

// Both times must be present on the samples, as the optionals are read without a test. Writing i +
// 1 < size() keeps an empty list out of the loop, where size() - 1 would wrap around.
void expectContiguous(const std::vector<CTestSink::Received>& samples)
{
    for (size_t i = 0; i + 1 < samples.size(); ++i)
        ASSERT_EQ(*samples[i].stop, *samples[i + 1].start) << i;
}

struct AudioTest : ::testing::Test {
    ConfigFolder config;
};

TEST_F(AudioTest, MpegAudioEqualsFfmpeg)
{
    const std::string file = mp2(48000, 2);
    const auto es = kxfix::wholeFileBytes(file);
    const auto want = s16(file, "a48.s16", 2);
    // The first type states rate, channels and layer; the second is a bare byte stream without a
    // format block, so the filter has to learn them from the frame headers. Both must give the
    // same sound.
    const CMediaType types[] = {
        waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 48000, 40, ACM_MPEG_LAYER2),
        streamType(MEDIASUBTYPE_MPEG1Audio),
    };
    for (const CMediaType& t : types) {
        const Decoded d = run(t, chunks(es, 20000));
        expectPcmClose(d.pcm, want);
        expectContiguous(d.samples);
        ASSERT_FALSE(d.samples.empty());
        // Four Layer II frames go into one output sample: 4 × 1152 sample frames × 2 channels × 2
        // bytes = 18432. At 48 kHz these 4608 sample frames last 0.096 s, or 960000 units of 100
        // ns.
        EXPECT_EQ(d.samples[0].data.size(), 18432u);
        EXPECT_EQ(*d.samples[0].stop - *d.samples[0].start, 960000);
        // A sample carries a type only where the format changes, so w stays null when the
        // connection's format still holds.
        const auto* w = d.samples[0].type ? reinterpret_cast<const WAVEFORMATEX*>(d.samples[0].type->pbFormat) : nullptr;
        if (t.majortype == MEDIATYPE_Stream) {
            ASSERT_TRUE(w); // the defaults said 44.1 kHz
            EXPECT_EQ(w->nSamplesPerSec, 48000u);
        }
    }
}

// Samples whose data ends where their buffer ends: the decoder reads nothing past them (the
// sanitizer build would stop at the first byte).
TEST_F(AudioTest, DataEndingAtTheEndOfItsBuffer)
{
    // With 997 bytes for both piece and buffer, each full piece fills its buffer to the last byte,
    // and as 997 is prime the cuts keep moving through the frames.
    const std::string file = mp2(48000, 2);
    const Decoded d = run(waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 48000, 40, 2),
                          chunks(kxfix::wholeFileBytes(file), 997), "", 997);
    expectPcmClose(d.pcm, s16(file, "a48.s16", 2));
    expectContiguous(d.samples);
}

TEST_F(AudioTest, OtherRatesAndMonoUnderAStereoType)
{
    {
        const std::string file = mp2(22050, 2);
        const Decoded d = run(waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 22050, 40, 2),
                              chunks(kxfix::wholeFileBytes(file), 20000));
        expectPcmClose(d.pcm, s16(file, "a22.s16", 2));
        ASSERT_FALSE(d.samples.empty());
        EXPECT_EQ(d.samples[0].data.size(), 18432u);
        // 4608 sample frames at 22050 Hz last 2089795.9 units, so the expected value also shows
        // that durations are rounded to the nearest unit and not cut off.
        EXPECT_EQ(*d.samples[0].stop - *d.samples[0].start, 2089796);
    }
    const std::string file = mp2(44100, 1);
    // The block claims stereo while the stream is mono. The frame headers win: the first sample
    // has to carry a one-channel type, and later samples must not repeat it, since a type on a
    // sample means a change.
    const Decoded d = run(waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 44100, 40, 2),
                          chunks(kxfix::wholeFileBytes(file), 2000));
    ASSERT_FALSE(d.samples.empty());
    ASSERT_TRUE(d.samples[0].type.has_value());
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(d.samples[0].type->pbFormat)->nChannels, 1);
    for (size_t i = 1; i < d.samples.size(); ++i)
        EXPECT_FALSE(d.samples[i].type.has_value());
    expectPcmClose(d.pcm, s16(file, "a44m.s16", 1));
    expectContiguous(d.samples);
}

// The delivered sound cut where its format changes: each run of samples under one output
// format (the connection's, then each type a sample carries).
struct FormatRun {
    int channels, rate;
    std::vector<BYTE> pcm;
    REFERENCE_TIME start = 0, stop = 0;
};

// Channels and rate are those of the output connection and hold until a sample brings its own
// type. A type equal to the current format doesn't open a new run, and a change on the very first
// sample leaves no empty run behind.
std::vector<FormatRun> formatRuns(const Decoded& d, int channels, int rate)
{
    std::vector<FormatRun> runs;
    FormatRun cur{channels, rate, {}};
    for (const auto& s : d.samples) {
        if (s.type) {
            const auto* w = reinterpret_cast<const WAVEFORMATEX*>(s.type->pbFormat);
            if (w->nChannels != cur.channels || static_cast<int>(w->nSamplesPerSec) != cur.rate) {
                if (!cur.pcm.empty())
                    runs.push_back(cur);
                cur = FormatRun{w->nChannels, static_cast<int>(w->nSamplesPerSec), {}};
            }
        }
        // The start is taken only while the run is still empty, the stop from each sample in turn,
        // so the run spans its first start to its last stop. A missing time shows up as -1.
        if (cur.pcm.empty())
            cur.start = s.start.value_or(-1);
        cur.stop = s.stop.value_or(-1);
        cur.pcm.insert(cur.pcm.end(), s.data.begin(), s.data.end());
    }
    if (!cur.pcm.empty())
        runs.push_back(cur);
    return runs;
}

// Largest difference between the 16-bit values of two byte ranges of the same length.
int worstDifference(const BYTE* a, const BYTE* b, size_t bytes)
{
    int worst = 0;
    for (size_t i = 0; i + 1 < bytes; i += 2)
        worst = std::max(worst, std::abs(static_cast<int16_t>(a[i] | a[i + 1] << 8) - static_cast<int16_t>(b[i] | b[i + 1] << 8)));
    return worst;
}

// Every delivered sample holds whole sample frames of its format and lasts as long as they
// do; the samples follow each other without gaps.
void expectConsistentTiming(const Decoded& d, int channels, int rate)
{
    for (size_t i = 0; i < d.samples.size(); ++i) {
        const auto& s = d.samples[i];
        if (s.type) {
            const auto* w = reinterpret_cast<const WAVEFORMATEX*>(s.type->pbFormat);
            channels = w->nChannels;
            rate = static_cast<int>(w->nSamplesPerSec);
        }
        // Zero channels or a zero rate would make the divisions below undefined, so these checks
        // must come first and must end the function.
        ASSERT_GT(channels, 0);
        ASSERT_GT(rate, 0);
        ASSERT_EQ(s.data.size() % static_cast<size_t>(2 * channels), 0u) << i;
        ASSERT_TRUE(s.start && s.stop) << i;
        // MulDiv keeps a 64-bit product and rounds to nearest: 18432 stereo bytes at 48 kHz are
        // 4608 sample frames, and 4608 × 10000000 / 48000 = 960000. The product alone would
        // overflow 32 bits.
        EXPECT_EQ(*s.stop - *s.start, MulDiv(static_cast<int>(s.data.size()) / (2 * channels), 10000000, rate)) << i;
    }
    expectContiguous(d.samples);
}

// Broadcast MPEG audio changes mode and sampling rate between programmes: the output type
// follows each change from the first sample of the new format on, the time stamps run on
// without a gap, and the whole lasts as long as its parts.
TEST_F(AudioTest, ModeAndRateChangesInTheStreamAreFollowed)
{
    struct Case {
        const char* name;
        int rateA, channelsA, rateB, channelsB;
    };
    const Case cases[] = {
        {"mono then stereo", 44100, 1, 44100, 2},
        {"44.1 then 48 kHz", 44100, 2, 48000, 2},
        {"stereo then mono", 44100, 2, 44100, 1},
        {"48 kHz mono then 32 kHz stereo", 48000, 1, 32000, 2},
    };
    // Each case on its own (a failed assertion ends only its case).
    auto check = [](const Case& c) {
        const std::string a = mp2(c.rateA, c.channelsA, 1), b = mp2(c.rateB, c.channelsB, 1);
        const auto wantA = s16(a, "part" + std::to_string(c.rateA) + std::to_string(c.channelsA) + ".s16", c.channelsA);
        const auto wantB = s16(b, "part" + std::to_string(c.rateB) + std::to_string(c.channelsB) + ".s16", c.channelsB);
        auto es = kxfix::wholeFileBytes(a);
        const auto esB = kxfix::wholeFileBytes(b);
        // The two streams are joined without any marker between them, so only the frame headers
        // tell the decoder that the format has changed.
        es.insert(es.end(), esB.begin(), esB.end());
        // The input type describes the first part only, and pieces of 3000 bytes let the change
        // fall in the middle of a sample.
        const Decoded d = run(waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, static_cast<WORD>(c.channelsA),
                                       static_cast<DWORD>(c.rateA), 40, ACM_MPEG_LAYER2),
                              chunks(es, 3000));
        // Runs before the checks on the format runs, because it also verifies that the times they
        // use are present.
        expectConsistentTiming(d, c.channelsA, c.rateA);
        const auto runs = formatRuns(d, c.channelsA, c.rateA);
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].channels, c.channelsA);
        EXPECT_EQ(runs[0].rate, c.rateA);
        EXPECT_EQ(runs[1].channels, c.channelsB);
        EXPECT_EQ(runs[1].rate, c.rateB);
        // Each part as long as ffmpeg decodes it alone, give or take one frame.
        const size_t frameA = 1152u * 2 * c.channelsA, frameB = 1152u * 2 * c.channelsB;
        EXPECT_LE(std::max(runs[0].pcm.size(), wantA.size()) - std::min(runs[0].pcm.size(), wantA.size()), frameA);
        EXPECT_LE(std::max(runs[1].pcm.size(), wantB.size()) - std::min(runs[1].pcm.size(), wantB.size()), frameB);
        const double seconds = static_cast<double>(wantA.size()) / (2.0 * c.channelsA * c.rateA) +
                               static_cast<double>(wantB.size()) / (2.0 * c.channelsB * c.rateB);
        // The tolerance is one frame at the slower of the two rates, in 100 ns units: 1152e7 /
        // 44100 is about 261224, or 26 ms.
        EXPECT_NEAR(static_cast<double>(runs[1].stop), seconds * 1e7, 1152e7 / std::min(c.rateA, c.rateB));
        EXPECT_EQ(runs[1].start, runs[0].stop);
        // The sound itself, no stale bytes: the first part as ffmpeg decodes it, the second
        // from its second frame on (its first still carries the filter bank's memory of the
        // first part).
        const size_t na = std::min(runs[0].pcm.size(), wantA.size());
        EXPECT_LE(worstDifference(runs[0].pcm.data(), wantA.data(), na), 1);
        // Guards the subtraction in the next line, which would wrap if the second part were no
        // longer than one frame.
        ASSERT_GT(std::min(runs[1].pcm.size(), wantB.size()), frameB);
        const size_t nb = std::min(runs[1].pcm.size(), wantB.size()) - frameB;
        EXPECT_LE(worstDifference(runs[1].pcm.data() + frameB, wantB.data() + frameB, nb), 1);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}

// Damaged headers in the middle of the stream (0.2 % of the bytes changed) may announce
// other modes and rates at any frame: whatever comes out is consistent and nothing breaks.
TEST_F(AudioTest, DamagedHeadersNeverBreakTheOutput)
{
    const std::string file = mp2(44100, 2, 1);
    const auto good = kxfix::wholeFileBytes(file);
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced by
    // its number in the trace.
    std::mt19937 random(2024);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        auto es = good;
        // One write per 500 bytes gives the 0.2 %. It is an upper limit, since two writes may hit
        // the same byte or put back the value it had.
        for (size_t n = es.size() / 500; n > 0; --n)
            es[random() % es.size()] = static_cast<BYTE>(random());
        const Decoded d = run(waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 44100, 40, 2),
                              chunks(es, 1000 + 97 * static_cast<size_t>(round)));
        expectConsistentTiming(d, 2, 44100);
        ASSERT_FALSE(d.samples.empty());
    }
}

// Sample times at the ends of the 64-bit range (an upstream filter's nonsense): the sound
// still goes out whole, in samples whose times follow each other and only grow.
TEST_F(AudioTest, TimesAtTheEndsOfTheRangeStayInOrder)
{
    const std::string file = mp2(48000, 2, 1);
    const auto es = kxfix::wholeFileBytes(file);
    const auto want = s16(file, "part480002.s16", 2);
    for (REFERENCE_TIME t : {std::numeric_limits<REFERENCE_TIME>::max(), std::numeric_limits<REFERENCE_TIME>::min()}) {
        SCOPED_TRACE(t);
        // The graph is driven by hand here because run() puts a time on the first sample only,
        // while this test needs the extreme time on each one.
        Graph<CMpegAudioDecoder> g(newDecoder(), waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2,
                                                          48000, 40, 2));
        ASSERT_EQ(g.start(), S_OK);
        const auto pieces = chunks(es, 3000);
        for (size_t i = 0; i < pieces.size(); ++i) {
            CTestSource::Sample s;
            s.data = pieces[i].data();
            s.size = pieces[i].size();
            s.sync = true; // every piece: its time is the time base
            s.start = t;
            s.discontinuity = i == 0;
            ASSERT_EQ(g.source->push(s), S_OK);
        }
        g.source->endOfStream();
        const auto samples = g.sink->samples();
        size_t bytes = 0;
        for (size_t i = 0; i < samples.size(); ++i) {
            bytes += samples[i].data.size();
            ASSERT_TRUE(samples[i].start && samples[i].stop);
            // Adding a duration to the largest 64-bit time would overflow and could put the stop
            // before the start; this check catches such a wrap.
            EXPECT_LT(*samples[i].start, *samples[i].stop) << i;
        }
        EXPECT_EQ(bytes, want.size());
    }
}

// Layer I, mono, 44.1 kHz, 32 kbit/s: 32-byte frames of silence (nothing allocated).
std::vector<BYTE> layerOneFrames(int count)
{
    std::vector<BYTE> out;
    for (int i = 0; i < count; ++i) {
        const BYTE header[4] = {0xFF, 0xFF, 0x10, 0xC0};
        out.insert(out.end(), header, header + 4);
        out.insert(out.end(), 28, 0);
    }
    return out;
}

TEST_F(AudioTest, LayerOneFramesUnderAnMpegBlockWithoutLayer)
{
    const Decoded d = run(waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 44100),
                          {layerOneFrames(10)});
    ASSERT_FALSE(d.samples.empty());
    ASSERT_TRUE(d.samples[0].type.has_value());
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(d.samples[0].type->pbFormat)->nChannels, 1);
    size_t bytes = 0;
    for (const auto& s : d.samples)
        bytes += s.data.size();
    EXPECT_EQ(bytes, 10u * 384 * 2);
    EXPECT_EQ(*d.samples.back().stop, MulDiv(10 * 384, 10000000, 44100));
    for (BYTE b : d.pcm)
        ASSERT_EQ(b, 0);
    expectContiguous(d.samples);
}

TEST_F(AudioTest, InputTypes)
{
    // Set before the decoder is created, so that the AC-3 case meets a folder without the library.
    CMpegAudioDecoder::SetLibraryFolder(config.dir()); // no AC-3 library here
    CMpegAudioDecoder* f = newDecoder();
    f->GetPin(0);
    struct Case {
        const char* what;
        CMediaType mt;
        HRESULT want;
    };
    const Case cases[] = {
        {"layer III", waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 48000, 40, ACM_MPEG_LAYER3), E_INVALIDARG},
        {"no channels", waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 0, 48000, 40, 2), E_INVALIDARG},
        {"no rate", waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 0, 40, 2), E_INVALIDARG},
        {"6-channel LPCM", waveType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 6, 48000), E_INVALIDARG},
        {"short block", waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 48000, 12), E_INVALIDARG},
        {"AC-3 without its library", waveType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_DOLBY_AC3, 6, 48000), E_INVALIDARG},
        {"18-byte MPEG block", waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 48000), S_OK},
        {"stereo LPCM", waveType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 2, 48000), S_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f->CheckInputType(&c.mt), c.want) << c.what;
    // No graph took this filter, so the reference from newDecoder() is given back here.
    static_cast<IBaseFilter*>(f)->Release();
    CMpegAudioDecoder::SetLibraryFolder("");

    for (WORD layer : {WORD(0), WORD(1)}) {
        const CMediaType in = layer ? waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 48000, 40, layer)
                                    : waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG, 2, 48000);
        Graph<CMpegAudioDecoder> g(newDecoder(), in);
        ASSERT_EQ(g.connectInput(), S_OK);
        ASSERT_EQ(g.connectOutput(), S_OK);
        // Room for four stereo frames of the stated layer: 4 × 384 × 4 = 6144 bytes for Layer I.
        // With no layer stated the larger Layer II size applies, 4 × 1152 × 4 = 18432.
        const ULONG want = layer == 1 ? 6144 : 18432;
        EXPECT_EQ(g.sink->connectionType().lSampleSize, want);
        CMediaType again;
        ASSERT_EQ(g.filter->GetMediaType(0, &again), S_OK);
        EXPECT_EQ(again.lSampleSize, want); // the layer survives the output connection
        EXPECT_EQ(g.sink->allocatorRequests().back().cBuffers, 8);
    }
}

// The PES packets of stream 0xBD in an MPEG-2 program stream.
std::vector<std::vector<BYTE>> privateStreamPackets(const std::vector<BYTE>& ps)
{
    std::vector<std::vector<BYTE>> out;
    size_t i = 0;
    while (i + 6 <= ps.size()) {
        // Without a start code at this place the search moves on by one byte until it finds one.
        if (ps[i] != 0 || ps[i + 1] != 0 || ps[i + 2] != 1) {
            ++i;
            continue;
        }
        const BYTE id = ps[i + 3];
        if (id == 0xBA) {
            i += 14 + (ps[i + 13] & 7);
            continue;
        }
        if (id == 0xB9)
            break;
        // The length field counts the bytes after itself, so the six bytes before them are added:
        // 07 EC is 2028 and the packet takes 2034. Stepping over whole packets keeps payload that
        // looks like a start code from being taken for one.
        const size_t len = 6 + (static_cast<size_t>(ps[i + 4]) << 8 | ps[i + 5]);
        if (id == 0xBD && i + len <= ps.size())
            out.emplace_back(ps.begin() + static_cast<long>(i), ps.begin() + static_cast<long>(i + len));
        i += len;
    }
    return out;
}

// The payload follows 21 header bytes. Its pattern makes neighbouring bytes differ, so a missing
// or doubled byte swap would show.
std::vector<BYTE> lpcmPacket(size_t payload)
{
    std::vector<BYTE> p = {0, 0, 1, 0xBD, 0, 0, 0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01,
                           0xA0, 0x01, 0x00, 0x04, 0x00, 0x01, 0x80};
    for (size_t i = 0; i < payload; ++i)
        p.push_back(static_cast<BYTE>(i * 7));
    // The length leaves out the first six bytes and is stored high byte first: a payload of 2016
    // gives 2037 - 6 = 2031, stored as 07 EF.
    const size_t len = p.size() - 6;
    p[4] = static_cast<BYTE>(len >> 8);
    p[5] = static_cast<BYTE>(len & 0xFF);
    return p;
}

TEST_F(AudioTest, DvdLpcm)
{
    const std::string file = kxfix::make("lpcm.vob", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2",
                                                      "-c:a", "pcm_dvd", "-f", "vob"});
    const auto packets = privateStreamPackets(kxfix::wholeFileBytes(file));
    ASSERT_GT(packets.size(), 10u);
    const CMediaType type = waveType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 2, 48000);
    const Decoded d = run(type, packets);
    // Exact equality is asked for here: LPCM is not compressed, so decoding only reorders bytes
    // and leaves nothing to round.
    EXPECT_TRUE(d.pcm == s16(file, "lpcm.s16", 2));
    expectContiguous(d.samples);

    const Decoded whole = run(type, {lpcmPacket(2016)});
    ASSERT_EQ(whole.samples.size(), 1u);
    EXPECT_EQ(whole.samples[0].data.size(), 2016u);
    // A stereo sample frame takes 4 bytes, so of 2018 bytes only 2016 can go out and 2 wait for
    // the next packet, whose 2 bytes complete the frame.
    const auto odd = lpcmPacket(2018);
    const Decoded split = run(type, {odd, lpcmPacket(2)});
    ASSERT_EQ(split.samples.size(), 2u);
    EXPECT_EQ(split.samples[0].data.size(), 2016u);
    ASSERT_EQ(split.samples[1].data.size(), 4u);
    // The carried bytes open the next sample, swapped.
    EXPECT_EQ(split.samples[1].data[0], odd[odd.size() - 1]);
    EXPECT_EQ(split.samples[1].data[1], odd[odd.size() - 2]);
}

TEST_F(AudioTest, DamagedPacketsAreReported)
{
    const CMediaType lpcm = waveType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DVD_LPCM_AUDIO, 1, 2, 48000);
    auto longHeader = lpcmPacket(8);
    // Byte 8 gives the length of the optional header data. 0xF0 puts the payload at 9 + 240 = 249,
    // while the packet has just 29 bytes.
    longHeader[8] = 0xF0; // header data runs past the sample
    const std::vector<BYTE> fiveBytes = {0, 0, 1, 0xBD, 0};
    // run() expects S_OK from each push, damaged packets included, so the errors can be seen only
    // as graph events. The good packet at the end shows that the stream goes on after them.
    const Decoded d = run(lpcm, {longHeader, fiveBytes, lpcmPacket(400)});
    int errors = 0;
    for (const auto& e : d.events)
        if (e.code == EC_STREAM_ERROR_STILLPLAYING && e.p1 == E_INVALIDARG)
            ++errors;
    EXPECT_EQ(errors, 2);
    ASSERT_FALSE(d.samples.empty());

    // MPEG-1 packets: a length past the sample and a 5-byte sample are unreadable.
    const std::string file = mp2(48000, 2);
    const auto es = kxfix::wholeFileBytes(file);
    std::vector<std::vector<BYTE>> packets;
    for (const auto& c : chunks(es, 2000)) {
        // The 0x0F byte stands for a packet without time stamps and belongs to the packet length,
        // hence size + 1: a piece of 2000 bytes gives 2001, or 07 D1.
        std::vector<BYTE> p = {0, 0, 1, 0xC0, static_cast<BYTE>((c.size() + 1) >> 8), static_cast<BYTE>((c.size() + 1) & 0xFF), 0x0F};
        p.insert(p.end(), c.begin(), c.end());
        packets.push_back(p);
    }
    auto past = packets[0];
    // Turns the length into 0xFFD1 = 65489, far beyond the 2007 bytes of the packet. The intact
    // first packet is still sent later, so no sound is lost and the whole can be compared.
    past[4] = 0xFF;
    std::vector<std::vector<BYTE>> all = {past, {0, 0, 1, 0xC0, 0}};
    all.insert(all.end(), packets.begin(), packets.end());
    const Decoded m = run(waveType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet, WAVE_FORMAT_MPEG, 2, 48000, 40, 2), all);
    errors = 0;
    for (const auto& e : m.events)
        if (e.code == EC_STREAM_ERROR_STILLPLAYING && e.p1 == E_INVALIDARG)
            ++errors;
    EXPECT_EQ(errors, 2);
    expectPcmClose(m.pcm, s16(file, "a48.s16", 2));
}

// The AC-3 library's look for the first frame header: an E-AC-3 header with the reserved
// rate code is no header (no rate is made up for it); the header after it is found.
TEST_F(AudioTest, Ac3ProbeSkipsAReservedRateCode)
{
    void* lib = dlopen((std::string(KX_TEST_BIN_DIR) + "/libkxdddec.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    const auto open = reinterpret_cast<KxDDOpenFn>(dlsym(lib, "open_DDin_Audio_stream"));
    ASSERT_NE(open, nullptr);
    KxAudioDecoder* d = open(0, 0, 0);
    ASSERT_NE(d, nullptr);
    // bsid 16; fscod 3 with fscod2 3 (reserved), then fscod 0 (48 kHz) with acmod 2 (stereo).
    const std::vector<BYTE> reserved = {0x0B, 0x77, 0x00, 0x10, 0xF4, 0x80, 0x00, 0x00};
    const std::vector<BYTE> valid = {0x0B, 0x77, 0x00, 0x10, 0x04, 0x80, 0x00, 0x00};
    auto probe = [&](const std::vector<BYTE>& bytes) {
        // The probe request comes before each feed so that the second call starts a new search and
        // doesn't depend on bytes from the first.
        d->fn->request(d, 0, KXA_PROBE, nullptr, 0);
        d->fn->copybytes(d, bytes.data(), static_cast<int>(bytes.size()));
        return (d->fn->request(d, 0, KXA_PARSE_STATE, nullptr, 0) & KXA_PS_FRAME) != 0;
    };
    EXPECT_FALSE(probe(reserved));
    auto both = reserved;
    both.insert(both.end(), valid.begin(), valid.end());
    EXPECT_TRUE(probe(both));
    KxAudioInfo info{};
    EXPECT_EQ(d->fn->request(d, 0, KXA_INFO, &info, sizeof info), 0);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 2);
    // The decoder has to go before dlclose, as the code its function table points to lies in the
    // library.
    d->fn->release(d);
    dlclose(lib);
}

TEST_F(AudioTest, Ac3NeedsItsLibrary)
{
    const std::string file = kxfix::make("six.ac3", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-ac", "6",
                                                     "-c:a", "ac3", "-f", "ac3"});
    const CMediaType type = waveType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, WAVE_FORMAT_DOLBY_AC3, 6, 48000);
    {
        // The inner scope destroys this graph and its filter before the folder is changed for the
        // second half of the test.
        CMpegAudioDecoder::SetLibraryFolder(config.dir());
        Graph<CMpegAudioDecoder> g(newDecoder(), type);
        EXPECT_FALSE(g.filter->hasAc3Library());
        EXPECT_NE(g.connectInput(), S_OK);
        CMpegAudioDecoder::SetLibraryFolder("");
    }
    CMpegAudioDecoder::SetLibraryFolder(KX_TEST_BIN_DIR);
    Graph<CMpegAudioDecoder> g(newDecoder(), type);
    ASSERT_TRUE(g.filter->hasAc3Library());
    ASSERT_EQ(g.connectInput(), S_OK);
    ASSERT_EQ(g.connectOutput(), S_OK);
    const CMediaType out = g.sink->connectionType();
    // Six channels go in and two come out, so the reference below is made with two channels as
    // well.
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(out.pbFormat)->nChannels, 2);
    ASSERT_EQ(g.graph->Run(), S_OK);
    const auto es = kxfix::wholeFileBytes(file);
    bool first = true;
    for (const auto& c : chunks(es, 3000)) {
        CTestSource::Sample s;
        s.data = c.data();
        s.size = c.size();
        s.sync = first;
        if (first)
            s.start = 0;
        first = false;
        ASSERT_EQ(g.source->push(s), S_OK);
    }
    // No end of stream is sent in this test, so the byte count also shows that the last push
    // already brought out the whole sound.
    const auto samples = g.sink->samples();
    size_t bytes = 0;
    for (const auto& s : samples)
        bytes += s.data.size();
    const auto want = s16(file, "six.s16", 2);
    EXPECT_EQ(bytes, want.size());
    ASSERT_FALSE(samples.empty());
    // Four bytes make one stereo sample frame, so 96000 frames would end at 20000000. The cast
    // comes before the multiplication to keep the product in 64 bits.
    EXPECT_EQ(*samples.back().stop, static_cast<REFERENCE_TIME>(want.size() / 4) * 10000000 / 48000);
    CMpegAudioDecoder::SetLibraryFolder("");
}

} // namespace
