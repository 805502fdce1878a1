// The MPEG video decoder filter streaming through the test graph: pictures against
// ffmpeg's decode, time stamps, reordering, frame skipping, stream changes, damaged input
// and the diagnostic files.

#include <fstream>
#include <limits>
#include <thread>

#include "ds_test_util.h"
#include "ds_videodec_util.h"
#include "videodec.h"

namespace {

using namespace kxdstest;

// YV12 holds the planes as Y, V, U and I420 as Y, U, V, so the result is a copy with the two
// chroma planes exchanged. For 352x288, y is 101376 and c is 25344: the bytes from 101376 move to
// 126720 and the other way round. Width and height must be even, or c would not be the size of a
// chroma plane.
std::vector<BYTE> yv12ToI420(const std::vector<BYTE>& p, int w, int h)
{
    std::vector<BYTE> out(p);
    const size_t y = static_cast<size_t>(w * h), c = y / 4;
    std::copy(p.begin() + static_cast<long>(y), p.begin() + static_cast<long>(y + c), out.begin() + static_cast<long>(y + c));
    std::copy(p.begin() + static_cast<long>(y + c), p.begin() + static_cast<long>(y + 2 * c), out.begin() + static_cast<long>(y));
    return out;
}

// Picture i of a raw dump in which the pictures follow each other without headers. There is no
// range check: the caller makes sure that (i + 1) * size lies within the dump.
std::vector<BYTE> frameOf(const std::vector<BYTE>& all, size_t i, size_t size)
{
    return std::vector<BYTE>(all.begin() + static_cast<long>(i * size), all.begin() + static_cast<long>((i + 1) * size));
}

// Wraps an elementary stream into MPEG-1 system packets without time stamps.
std::vector<std::vector<BYTE>> packetsOf(const std::vector<BYTE>& es, size_t payload)
{
    std::vector<std::vector<BYTE>> out;
    for (size_t pos = 0; pos < es.size(); pos += payload) {
        // The last packet takes what is left and may be shorter than payload.
        const size_t n = std::min(payload, es.size() - pos);
        // The length field counts the bytes after itself, which are the 0x0F byte and the payload,
        // hence n + 1. With 2000 bytes that is 2001, stored as 0x07 0xD1. The 0x0F byte is the
        // MPEG-1 mark for a packet without time stamps. The field has 16 bits, so payload may be
        // at most 65534.
        std::vector<BYTE> p = {0, 0, 1, 0xE0, static_cast<BYTE>((n + 1) >> 8), static_cast<BYTE>((n + 1) & 0xFF), 0x0F};
        p.insert(p.end(), es.begin() + static_cast<long>(pos), es.begin() + static_cast<long>(pos + n));
        out.push_back(std::move(p));
    }
    return out;
}

// The folder is a member, so it exists before the test body writes its first setting and lives
// until the body has ended.
struct StreamTest : ::testing::Test {
    ConfigFolder config;
};

// Decodes `file` through a graph with a YV12 sink; the sink's samples.
std::vector<CTestSink::Received> decodeYv12(const std::vector<BYTE>& es, bool mixer)
{
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
    // With one accepted subtype the negotiation can only end in YV12, so callers can rely on the
    // plane order that yv12ToI420 expects.
    g.sink->acceptSubtypes = {MEDIASUBTYPE_YV12};
    g.sink->mixerPinConfig = mixer;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns the samples.
    EXPECT_EQ(g.connectInput(), S_OK);
    EXPECT_EQ(g.connectOutput(), S_OK);
    EXPECT_EQ(g.graph->Run(), S_OK);
    EXPECT_EQ(g.source->pushAll(es, 4096), S_OK);
    // The end of the stream must come before Stop and before the samples are read, as a decoder
    // that reorders pictures still holds the last ones back until then.
    EXPECT_EQ(g.source->endOfStream(), S_OK);
    EXPECT_EQ(g.sink->endOfStreams(), 1);
    g.graph->Stop();
    return g.sink->samples();
}

// Runs the same stream four times, with forced output off and on and with the sink in display
// order and in reorder mode, and wants the same 50 pictures, bit for bit, from each run.
TEST_F(StreamTest, PicturesEqualFfmpegWithTimeStamps)
{
    const std::string file = kxfix::m2v352();
    const auto es = kxfix::wholeFileBytes(file);
    const auto ref = kxfix::ffmpegDecode(file, "v352.yuv", {"-pix_fmt", "yuv420p", "-f", "rawvideo"});
    // 4:2:0 takes one and a half bytes per pixel: 352 * 288 * 3 / 2 is 152064 bytes.
    const size_t frame = 352 * 288 * 3 / 2;
    // "ForceFrameOutput" adds decode steps without data after every sample: the decoder
    // must take them as "nothing more yet", not as the end, so that P and B pictures still
    // find the pictures they refer to.
    for (DWORD force : {0, 1})
        for (bool mixer : {false, true}) {
            SCOPED_TRACE(force ? "ForceFrameOutput" : "plain");
            // Each round has a folder of its own, created before the setting is written and before
            // decodeYv12 builds the filter that is to see it.
            ConfigFolder folder;
            setNumber("ForceFrameOutput", force);
            const auto samples = decodeYv12(es, mixer);
            ASSERT_EQ(samples.size(), 50u) << (mixer ? "reorder mode" : "display order");
            for (size_t i = 0; i < samples.size(); ++i) {
                ASSERT_TRUE(samples[i].start.has_value());
                // Times are in units of 100 ns, so 400000 is 40 ms, one picture at 25 Hz. Picture
                // 49 runs from 19600000 to 20000000. Equality also shows that no rounding error
                // adds up along the stream.
                EXPECT_EQ(*samples[i].start, static_cast<REFERENCE_TIME>(i) * 400000) << i;
                EXPECT_EQ(*samples[i].stop, static_cast<REFERENCE_TIME>(i + 1) * 400000);
                EXPECT_TRUE(samples[i].sync);
                ASSERT_EQ(samples[i].data.size(), frame);
                // The comparison sits inside ASSERT_TRUE, so that a mismatch prints the picture
                // number and not two vectors of 152064 bytes.
                ASSERT_TRUE(yv12ToI420(samples[i].data, 352, 288) == frameOf(ref, i, frame)) << "picture " << i;
            }
        }
}

// Sends MPEG-1 system packets where only the first sample has a time, so the later times must come
// from the picture rate. With "DecrementStopTime" each picture stops one unit before the next one
// starts.
TEST_F(StreamTest, MpegOnePacketsAndDecrementedStops)
{
    setNumber("DecrementStopTime", 1);
    const std::string file = kxfix::m1v352();
    const auto es = kxfix::wholeFileBytes(file);
    // The expected number of pictures is the size of ffmpeg's raw output divided by the 152064
    // bytes of one picture.
    const auto count = kxfix::ffmpegDecode(file, "v352m1.yuv", {"-pix_fmt", "yuv420p", "-f", "rawvideo"}).size() /
                       (352 * 288 * 3 / 2);
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(sequenceHeaderOf(es), MEDIASUBTYPE_MPEG1Packet));
    ASSERT_EQ(g.start(), S_OK);
    bool first = true;
    for (const auto& p : packetsOf(es, 2000)) {
        CTestSource::Sample s;
        s.data = p.data();
        s.size = p.size();
        // Only the first packet carries a start time and the sync mark; the others leave the
        // Sample fields at their defaults.
        if (first) {
            s.start = 0;
            s.sync = true;
            first = false;
        }
        ASSERT_EQ(g.source->push(s), S_OK);
    }
    g.source->endOfStream();
    const auto samples = g.sink->samples();
    ASSERT_EQ(samples.size(), count);
    // The last picture has no successor to compare with, so the loop ends one before it. Writing i
    // + 1 on the left avoids the wrap-around that size() - 1 would give for an empty list.
    for (size_t i = 0; i + 1 < samples.size(); ++i)
        EXPECT_EQ(*samples[i].stop, *samples[i + 1].start - 1);
    // None of the well-formed packets may be reported as damaged.
    EXPECT_TRUE(g.eventsOf(EC_STREAM_ERROR_STILLPLAYING).empty());
}

// Decodes to RGB32 and decides the line order by comparing one picture with ffmpeg's upright
// picture twice, once line for line and once turned upside down.
TEST_F(StreamTest, RgbPicturesAreBottomUp)
{
    const std::string file = kxfix::m2v352();
    const auto es = kxfix::wholeFileBytes(file);
    const auto ref = kxfix::ffmpegDecode(file, "v352.bgr0", {"-pix_fmt", "bgr0", "-f", "rawvideo"});
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
    g.sink->acceptSubtypes = {MEDIASUBTYPE_RGB32};
    ASSERT_EQ(g.start(), S_OK);
    ASSERT_EQ(g.source->pushAll(es, 4096), S_OK);
    g.source->endOfStream();
    const auto samples = g.sink->samples();
    ASSERT_EQ(samples.size(), 50u);
    // Four bytes per pixel make a row of 1408 bytes and a picture of 405504 bytes, the same layout
    // as ffmpeg's bgr0.
    const size_t row = 352 * 4, frame = row * 288;
    // The first stored line is the bottom of the picture; colours within a few steps of
    // ffmpeg's own conversion.
    const auto want = frameOf(ref, 10, frame);
    const auto& got = samples[10].data;
    ASSERT_EQ(got.size(), frame);
    // Sums of absolute differences over a sparse grid: every line, but only the first byte, blue,
    // of every seventh pixel. That is 51 values per line and 14688 for the picture.
    double diffFlipped = 0, diffUpright = 0;
    for (size_t y = 0; y < 288; ++y)
        for (size_t x = 0; x < row; x += 4 * 7) {
            diffFlipped += std::abs(got[y * row + x] - want[(287 - y) * row + x]);
            diffUpright += std::abs(got[y * row + x] - want[y * row + x]);
        }
    // A ratio is used because the colour conversions differ slightly, so even the right
    // orientation leaves a small sum. The wrong orientation has to be more than four times worse,
    // which needs a picture whose halves are not mirror images.
    EXPECT_LT(diffFlipped, diffUpright / 4);
}

// Counts the skip levels handed to the decoder with each output description.
std::vector<int> g_levels;
// The decoder object keeps only a pointer to its function table, so the changed table needs static
// storage to outlive recordingCreate.
KxMpgVDecoderFunctions g_wrapped;
// The decoder's own table, set by recordingCreate before the replaced entry can be called.
const KxMpgVDecoderFunctions* g_real = nullptr;

// A decoder factory that returns the usual decoder with one entry of its function table replaced.
// The whole table is copied first, so the other entries still lead straight to the real functions.
KxMpgVDecoder* recordingCreate()
{
    KxMpgVDecoder* d = kxmpgvdec_create();
    g_real = d->fn;
    g_wrapped = *d->fn;
    // The lambda captures nothing, as it must convert to a plain function pointer; that is why the
    // real table and the recorded levels are globals.
    g_wrapped.request = [](KxMpgVDecoder* o, intptr_t v, uint32_t code, void* p, int s) {
        if (code == KXV_OUTPUT)
            g_levels.push_back(static_cast<int>(v));
        // The call is passed on unchanged, so recording does not alter what is decoded.
        return g_real->request(o, v, code, p, s);
    };
    d->fn = &g_wrapped;
    return d;
}

// Sends one quality message to a filter that is connected but not running, so no picture can
// change the level or the countdown before they are read.
TEST_F(StreamTest, QualityMessagesSetTheSkipLevel)
{
    struct Case {
        std::vector<std::pair<const char*, DWORD>> settings;
        QualityMessageType type;
        REFERENCE_TIME late;
        int level, countdown;
    };
    // The lateness is in 100 ns units, so 1000000 is 100 ms. "MaxSkipFrames" is a ceiling: 3300000
    // gives level 3 with a maximum of 3 but level 2 with a maximum of 2. The two Flood rows show a
    // floor: level 1 stays although nothing is late.
    const Case cases[] = {
        {{{"MaxSkipFrames", 3}}, Famine, 700000, 0, 0},
        {{{"MaxSkipFrames", 3}}, Famine, 1000000, 1, 0},
        {{{"MaxSkipFrames", 3}}, Famine, 2000000, 2, 0},
        {{{"MaxSkipFrames", 3}}, Famine, 2400000, 3, 1},
        {{{"MaxSkipFrames", 3}}, Famine, 3300000, 3, 4},
        {{{"MaxSkipFrames", 2}}, Famine, 3300000, 2, -1},
        {{{"SkipPFrames", 1}}, Famine, 1000000, 2, 0},
        {{{"SkipBFrames", 1}}, Flood, 0, 1, 0},
        {{{"MinSkipFrames", 1}}, Flood, 0, 1, 0},
    };
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    for (const Case& c : cases) {
        ConfigFolder folder;
        for (const auto& [name, v] : c.settings)
            setNumber(name, v);
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
        ASSERT_EQ(g.connectInput(), S_OK);
        ASSERT_EQ(g.connectOutput(), S_OK);
        ASSERT_EQ(g.sink->sendQuality(c.type, c.late), S_OK);
        EXPECT_EQ(g.filter->skipLevel(), c.level) << c.late;
        // A countdown of -1 in the table means that the value is not checked for that case.
        if (c.countdown >= 0) {
            EXPECT_EQ(g.filter->skipCountdown(), c.countdown) << c.late;
        }
    }
}

TEST_F(StreamTest, SkipLevelsReachTheDecoder)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    // The factory has to be in place before the filter is built and creates its decoder. The inner
    // block then ends the graph's life before the factory is taken back.
    CMpegVideoDecoder::SetDecoderFactory(recordingCreate);
    {
        setNumber("MaxSkipFrames", 3);
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
        ASSERT_EQ(g.start(), S_OK);
        // Drops what was recorded while connecting and starting, so that front() below is the
        // first level sent after the quality message.
        g_levels.clear();
        ASSERT_EQ(g.sink->sendQuality(Famine, 1000000), S_OK);
        ASSERT_EQ(g.source->pushAll(es, 4096), S_OK);
        g.source->endOfStream();
        ASSERT_FALSE(g_levels.empty());
        EXPECT_EQ(g_levels.front(), 1);
        // Level 1: no B picture reaches the sink; I and P pictures do (GOP 12, 2 B).
        EXPECT_EQ(g.sink->samples().size(), 18u);
        // Level 3 with a countdown of one: the next I picture brings level 2.
        g.graph->Stop();
        // A second run over the same connection; the message comes after the restart, so the level
        // it sets belongs to this run.
        g.graph->Run();
        ASSERT_EQ(g.sink->sendQuality(Famine, 2400000), S_OK);
        EXPECT_EQ(g.filter->skipLevel(), 3);
        g_levels.clear();
        g.source->pushAll(es, 4096);
        EXPECT_EQ(g.filter->skipLevel(), 2);
        ASSERT_FALSE(g_levels.empty());
        EXPECT_EQ(g_levels.back(), 2);
    }
    // The factory is a static setting and would otherwise stay in force for the tests that follow
    // in the same process.
    CMpegVideoDecoder::SetDecoderFactory(nullptr);
}

// Joins a 352x288 and a 320x240 stream into one, while the input type describes only the first.
// The filter has to notice the second sequence header, agree on a new output type and lose no
// picture of either stream.
TEST_F(StreamTest, StreamChangeRenegotiatesTheOutput)
{
    const std::string a = kxfix::m2v352(), b = kxfix::m2v320();
    auto es = kxfix::wholeFileBytes(a);
    const auto second = kxfix::wholeFileBytes(b);
    const size_t countA = kxfix::ffmpegDecode(a, "v352.yuv", {"-pix_fmt", "yuv420p", "-f", "rawvideo"}).size() / (352 * 288 * 3 / 2);
    const size_t countB = kxfix::ffmpegDecode(b, "v320.yuv", {"-pix_fmt", "yuv420p", "-f", "rawvideo"}).size() / (320 * 240 * 3 / 2);
    es.insert(es.end(), second.begin(), second.end());
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
    ASSERT_EQ(g.start(), S_OK);
    ASSERT_EQ(g.source->pushAll(es, 4096), S_OK);
    g.source->endOfStream();
    const auto samples = g.sink->samples();
    EXPECT_EQ(samples.size(), countA + countB);
    size_t typed = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Samples without an attached type keep the type in force; only the first sample after a
        // change carries a new one.
        if (!samples[i].type)
            continue;
        ++typed;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(samples[i].type->pbFormat);
        EXPECT_EQ(v->bmiHeader.biWidth, 320);
        EXPECT_EQ(v->bmiHeader.biHeight, 240);
        // Indexes start at 0, so countA is the first picture of the second stream. An earlier
        // index would mean that the type changed before the last old picture was out.
        EXPECT_EQ(i, countA);
        EXPECT_EQ(samples[i].data.size(), 320u * 240 * 3 / 2);
    }
    EXPECT_EQ(typed, 1u);
    EXPECT_EQ(g.sink->dynamicTypes().size(), 1u);
    EXPECT_TRUE(g.eventsOf(EC_ERRORABORT).empty());
}

// A change to larger pictures that the downstream allocator grants no larger buffers for:
// the filter refuses it as a failed output re-negotiation and no picture is written into
// the small buffers (the sanitizer build would stop at the first byte past one). Found in
// the stream while decoding, and at the first data, whose sequence header differs from the
// connection type.
TEST_F(StreamTest, FormatChangeRefusedWhenTheBuffersStaySmall)
{
    const std::string a = kxfix::m2v352(), b = kxfix::m2v704();
    const auto small = kxfix::wholeFileBytes(a);
    const auto large = kxfix::wholeFileBytes(b);
    const size_t countA = kxfix::ffmpegDecode(a, "v352.yuv", {"-pix_fmt", "yuv420p", "-f", "rawvideo"}).size() / (352 * 288 * 3 / 2);
    auto both = small;
    both.insert(both.end(), large.begin(), large.end());
    // 152064 bytes, the size of one 352x288 picture in YV12 and the limit that the sink's
    // allocator keeps to after a type change.
    const LONG smallPicture = 352 * 288 * 3 / 2;
    struct Case {
        const char* name;
        CMediaType input;
        const std::vector<BYTE>* es;
        size_t delivered;
    };
    // In the first case the pictures before the change still arrive. In the second the input type
    // announces 352x288 without a sequence header and the data is the large stream from its first
    // byte, so nothing arrives.
    const Case cases[] = {
        {"in the stream", mpeg2Type(sequenceHeaderOf(small)), &both, countA},
        {"at the first data", mpeg2Type({}, 352, 288, 400000), &large, 0},
    };
    for (const Case& c : cases)
        for (bool mixer : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (mixer ? ", reorder mode" : ""));
            Graph<CMpegVideoDecoder> g(newDecoder(), c.input);
            g.sink->acceptSubtypes = {MEDIASUBTYPE_YV12};
            g.sink->mixerPinConfig = mixer;
            g.sink->maxBytesAfterTypeChange = smallPicture;
            ASSERT_EQ(g.start(), S_OK);
            // The refusal must also reach the source as a failed push, so that the upstream side
            // stops sending.
            EXPECT_TRUE(FAILED(g.source->pushAll(*c.es, 4096)));
            g.source->endOfStream();
            g.graph->Stop();
            const auto samples = g.sink->samples();
            EXPECT_EQ(samples.size(), c.delivered);
            for (const auto& s : samples) {
                EXPECT_EQ(s.data.size(), static_cast<size_t>(smallPicture));
                // A sample with an attached type would mean that the refused format had been
                // announced downstream after all.
                EXPECT_FALSE(s.type.has_value());
            }
            const auto aborts = g.eventsOf(EC_ERRORABORT);
            ASSERT_FALSE(aborts.empty());
            EXPECT_EQ(aborts[0].p1, E_INVALIDARG);
        }
}

// Sample times at the ends of the 64-bit range (an upstream filter's nonsense): the time
// arithmetic never overflows (the sanitizer build would stop at the first). Late times: every
// picture goes out, with times that only grow; times far before 0: no picture goes out, as
// for any picture that ends before 0.
TEST_F(StreamTest, TimesAtTheEndsOfTheRangeStayInOrder)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    struct Case {
        REFERENCE_TIME start;
        size_t delivered;
    };
    // Fifty pictures of 400000 need 20000000 units beyond the start. The largest value has no room
    // for that; a tenth of it, about 9.2e17, has room for sums but overflows when it is multiplied
    // by more than ten.
    const Case cases[] = {
        {std::numeric_limits<REFERENCE_TIME>::max(), 50},
        {std::numeric_limits<REFERENCE_TIME>::max() / 10, 50},
        {std::numeric_limits<REFERENCE_TIME>::min(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
        ASSERT_EQ(g.start(), S_OK);
        for (size_t pos = 0; pos < es.size(); pos += 4096) {
            CTestSource::Sample s;
            s.data = es.data() + pos;
            s.size = std::min<size_t>(4096, es.size() - pos);
            if (pos == 0) {
                s.sync = true;
                s.start = c.start;
            }
            ASSERT_EQ(g.source->push(s), S_OK);
        }
        g.source->endOfStream();
        const auto samples = g.sink->samples();
        ASSERT_EQ(samples.size(), c.delivered);
        for (size_t i = 0; i < samples.size(); ++i) {
            ASSERT_TRUE(samples[i].start && samples[i].stop);
            // Strictly less: each picture keeps a duration above zero even where the times are
            // pressed against the end of the range.
            EXPECT_LT(*samples[i].start, *samples[i].stop) << i;
            if (i) {
                EXPECT_LT(*samples[i - 1].start, *samples[i].start) << i;
            }
        }
    }
}

// Starts in the middle of a GOP with an input type that names only the subtype, so the filter can
// learn the picture size from nothing but the next sequence header.
TEST_F(StreamTest, BytesBeforeTheFirstSequenceHeaderDeliverNothing)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    // Cut after the first GOP's sequence header: the stream resumes with the next one.
    size_t cut = 0;
    // Looks for 00 00 01 00, the start code of a picture. The search begins at byte 100 to pass
    // the headers at the front. A cut of 0 afterwards means that none was found.
    for (size_t i = 100; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0x00) {
            cut = i;
            break;
        }
    ASSERT_GT(cut, 0u);
    const std::vector<BYTE> tail(es.begin() + static_cast<long>(cut), es.end());
    Graph<CMpegVideoDecoder> g(newDecoder(), streamType(MEDIASUBTYPE_MPEG2_VIDEO));
    ASSERT_EQ(g.start(), S_OK);
    // Only pictures without a sequence header: nothing comes out.
    const std::vector<BYTE> noHeader(tail.begin(), tail.begin() + 8000);
    ASSERT_EQ(g.source->pushAll(noHeader, 4096, false), S_OK);
    EXPECT_TRUE(g.sink->samples().empty());
    g.source->pushAll(tail, 4096, false);
    g.source->endOfStream();
    // The limits are loose on purpose. One GOP of 12 lost out of 50 pictures leaves about 38, and
    // the exact number depends on the B pictures at the cut.
    EXPECT_GT(g.sink->samples().size(), 20u);
    EXPECT_LT(g.sink->samples().size(), 50u);
    EXPECT_EQ(g.sink->connectionType().cbFormat >= sizeof(VIDEOINFOHEADER2), true);
}

// Sends three malformed packets and then the whole intact stream. Each bad packet is accepted with
// S_OK and reported by an event, and none leaves anything behind that costs a picture later.
TEST_F(StreamTest, DamagedPacketsAreReportedAndSkipped)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m1v352());
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(sequenceHeaderOf(es), MEDIASUBTYPE_MPEG1Packet));
    ASSERT_EQ(g.start(), S_OK);
    const auto packets = packetsOf(es, 2000);
    std::vector<BYTE> longer = packets[1];
    // This turns the length 0x07D1 into 0x7FD1, 32721 bytes, while the sample has only 2007.
    longer[4] = 0x7F; // length far past the sample
    // The packet ends in the middle of its length field.
    std::vector<BYTE> tiny = {0, 0, 1, 0xE0, 0};
    // The length of 8 is right, but all eight bytes are stuffing, so the header runs to the end of
    // the packet without a payload.
    std::vector<BYTE> stuffed = {0, 0, 1, 0xE0, 0x00, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const std::vector<BYTE>* bad : {&longer, &tiny, &stuffed}) {
        CTestSource::Sample s;
        s.data = bad->data();
        s.size = bad->size();
        ASSERT_EQ(g.source->push(s), S_OK);
    }
    const auto errors = g.eventsOf(EC_STREAM_ERROR_STILLPLAYING);
    ASSERT_EQ(errors.size(), 3u);
    for (const auto& e : errors)
        EXPECT_EQ(e.p1, E_INVALIDARG);
    for (const auto& p : packets) {
        CTestSource::Sample s;
        s.data = p.data();
        s.size = p.size();
        ASSERT_EQ(g.source->push(s), S_OK);
    }
    g.source->endOfStream();
    EXPECT_EQ(g.sink->samples().size(), 50u);
}

TEST_F(StreamTest, DiagnosticFiles)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    // 20000 bytes in pushes of 4096 are four full samples and one of 3616, the five lines expected
    // in the .chk file.
    const std::vector<BYTE> part(es.begin(), es.begin() + 20000);
    const std::string base = config.dir() + "/dump.m2v";
    setText("DataLogFile", base);
    size_t withFiles = 0;
    {
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
        ASSERT_EQ(g.start(), S_OK);
        g.source->pushAll(part, 4096);
        g.graph->Stop();
        // The number of pictures with the files being written; the runs without files below must
        // give the same.
        withFiles = g.sink->samples().size();
    }
    const auto data = kxfix::wholeFileBytes(base);
    // Everything after the header the first buffer took reached the decoder.
    ASSERT_GT(data.size(), 10000u);
    // The dump is compared with the end of the input, as its first bytes may be missing but the
    // rest must be there without gaps.
    EXPECT_TRUE(std::equal(data.begin(), data.end(), part.end() - static_cast<long>(data.size())));
    std::ifstream log(base + ".log");
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_EQ(line.rfind("copybyte call with ", 0), 0u);
    EXPECT_NE(line.find(", processed: "), std::string::npos);
    EXPECT_NE(line.find(", Parse state: "), std::string::npos);
    // getline removes only the line feed, so a carriage return left at the end shows that lines
    // end in CR LF.
    EXPECT_EQ(line.back(), '\r');
    std::ifstream chk(base + ".log.chk");
    int lines = 0;
    while (std::getline(chk, line))
        ++lines;
    EXPECT_EQ(lines, 5); // one per sample

    // A folder that does not exist, and a name longer than the value may be: no files, the
    // same pictures.
    const std::string longName = config.dir() + "/" + std::string(300, 'x');
    for (const std::string& name : {config.dir() + "/missing/dump.m2v", longName}) {
        setText("DataLogFile", name);
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
        ASSERT_EQ(g.start(), S_OK);
        g.source->pushAll(part, 4096);
        g.graph->Stop();
        EXPECT_EQ(g.sink->samples().size(), withFiles);
    }
    EXPECT_FALSE(std::filesystem::exists(config.dir() + "/missing"));
    // A path cut to a maximum length would still point into this folder and create a file whose
    // name is a shorter run of x.
    for (const auto& entry : std::filesystem::directory_iterator(config.dir()))
        EXPECT_NE(entry.path().filename().string()[0], 'x') << "a file from a cut name";
}

TEST_F(StreamTest, RepeatedFirstFieldsSwitchToFilmRate)
{
    // The 29.97 Hz stream with every picture marked repeat-first-field.
    auto es = kxfix::wholeFileBytes(kxfix::m2v704());
    int marked = 0;
    for (size_t i = 0; i + 8 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0xB5 && (es[i + 4] >> 4) == 8) {
            es[i + 7] |= 0x02;
            ++marked;
        }
    ASSERT_GT(marked, 20);
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
    ASSERT_EQ(g.start(), S_OK);
    ASSERT_EQ(g.source->pushAll(es, 4096), S_OK);
    g.source->endOfStream();
    const auto samples = g.sink->samples();
    ASSERT_GT(samples.size(), 20u);
    // The period counts ticks of 27 MHz: 900900 for 29.97 Hz, and 5/4 of it, 1126125, for film.
    // Divided by 2.7 this gives 417083.33 units of 100 ns. Sample times are whole numbers, so a
    // step may be off by up to one.
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_NEAR(static_cast<double>(*samples[i].start - *samples[i - 1].start), 1126125 / 2.7, 1.0) << i;
    EXPECT_EQ(g.filter->streamFormat().period, 1126125);
    EXPECT_TRUE(g.filter->streamFormat().film);
}

// A second thread sends quality messages without a pause while this one streams, so the skip level
// changes in the middle of decoding.
TEST_F(StreamTest, QualityMessagesWhileStreaming)
{
    const auto es = kxfix::wholeFileBytes(kxfix::m2v352());
    setNumber("MaxSkipFrames", 3);
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(sequenceHeaderOf(es)));
    ASSERT_EQ(g.start(), S_OK);
    std::atomic<bool> done{false};
    std::thread downstream([&] {
        const REFERENCE_TIME lates[] = {700000, 1000000, 2400000, 0};
        // Every fifth message is a Flood, which lets the level fall again. The list of four times
        // and the cycle of five drift against each other, so the pattern repeats only after 20
        // messages.
        for (int i = 0; !done; ++i)
            g.sink->sendQuality(i % 5 == 4 ? Flood : Famine, lates[i % 4]);
    });
    // The result is not asserted: a fatal assertion would leave the function with the thread still
    // joinable, and its destructor would end the process.
    g.source->pushAll(es, 4096);
    g.source->endOfStream();
    // Must come before join, as the thread's loop ends only when it sees this flag.
    done = true;
    downstream.join();
    // However deep the skipping goes, no I picture is skipped: every 12th of the 50 comes out.
    EXPECT_GE(g.sink->samples().size(), 5u);
}

} // namespace
