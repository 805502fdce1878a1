// The MPEG video decoder library on its own, against ffmpeg's decode of the same streams.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kx_mpeg_fixtures.h"
#include "kxmpgvdec.h"

namespace {

// The characters Y, V, 1, 2 as a little-endian number: 0x59, the Y, is the lowest byte.
constexpr uint32_t kYV12 = 0x32315659;

// Owns one decoder for the length of a test. Pass it by reference, as start does: a copy would
// release the same decoder a second time.
struct Dec {
    KxMpgVDecoder* d = kxmpgvdec_create();
    ~Dec()
    {
        // The order matters: done still works on the decoder, and release gives it up, so nothing
        // may touch d after that.
        d->fn->done(d, 1);
        d->fn->release(d);
    }
    // Puts the code first so that the remaining arguments can have defaults; the library's own
    // request takes the value before the code.
    intptr_t req(uint32_t code, intptr_t value = 0, void* p = nullptr, int size = 0)
    {
        return d->fn->request(d, value, code, p, size);
    }
    // Returns how many bytes were taken, which may be fewer than offered. Callers advance by that
    // amount and read the state after every call.
    int copy(const uint8_t* p, int n) { return d->fn->copybytes(d, p, n); }
    uint32_t state() { return static_cast<uint32_t>(req(KXV_PARSE_STATE)); }
};

struct Picture {
    std::vector<uint8_t> bytes;
    int32_t number = -1, type = 0;
};

// Describes buf as one YV12 picture and zeroes it. For 352 x 288 the buffer has 152064 bytes, with
// the chroma planes at 101376 and 126720. The result points into buf, so buf must outlive it and
// must not be resized meanwhile. Width and height are expected to be even.
KxVideoOutput yv12(std::vector<uint8_t>& buf, int w, int h)
{
    buf.assign(static_cast<size_t>(w * h * 3 / 2), 0);
    KxVideoOutput o{};
    o.width = w;
    o.height = h;
    o.fourcc = kYV12;
    o.plane[0] = buf.data();
    o.plane[1] = buf.data() + w * h;
    o.plane[2] = buf.data() + w * h + (w / 2) * (h / 2);
    o.pitch[0] = w;
    o.pitch[1] = o.pitch[2] = w / 2;
    return o;
}

// Finds the sequence header and starts decoding; the bytes taken are skipped.
size_t start(Dec& dec, const std::vector<uint8_t>& data, KxSequenceInfo& info)
{
    // The sequence comes first: reset, stop at the sequence header, read its information, and only
    // then begin. Options are set by the callers before this reset, and the tests rely on them
    // surviving it.
    dec.req(KXV_RESET);
    dec.req(KXV_SEQ_ONLY);
    size_t pos = 0;
    while (pos < data.size()) {
        pos += static_cast<size_t>(dec.copy(data.data() + pos, static_cast<int>(data.size() - pos)));
        if (dec.state() & KXV_PS_SEQUENCE)
            break;
    }
    EXPECT_EQ(dec.req(KXV_SEQ_INFO, 0, &info, sizeof info), 0);
    EXPECT_EQ(dec.req(KXV_BEGIN), 0);
    // The caller carries on from here, just after the bytes already taken.
    return pos;
}

// Decodes a whole stream in 4096-byte pieces; display order copies each ready picture,
// coded order hands a fresh buffer before each step.
std::vector<Picture> decodeAll(const std::vector<uint8_t>& data, bool displayOrder)
{
    Dec dec;
    KxSequenceInfo info{};
    dec.req(KXV_OPTIONS, displayOrder ? KXV_OPT_DISPLAY_ORDER : 0);
    size_t pos = start(dec, data, info);
    std::vector<Picture> out;
    // The picture being filled. Moving it into the result keeps the vector's storage, so the bytes
    // stay put when the Picture object moves.
    auto next = std::make_unique<Picture>();
    auto handOver = [&] {
        if (!displayOrder) {
            // In coded order the decoder needs its target before it decodes, so the buffer is
            // handed over ahead of the data.
            KxVideoOutput o = yv12(next->bytes, info.width, info.height);
            dec.req(KXV_OUTPUT, 0, &o, sizeof o);
        }
    };
    auto onReady = [&] {
        uint8_t rec[KXV_PICINFO_SIZE] = {};
        dec.req(KXV_PIC_INFO, 0, rec, sizeof rec);
        // The record starts with the number and then the type, four bytes each; memcpy reads them
        // without assuming that the byte array is aligned.
        std::memcpy(&next->number, rec, 4);
        std::memcpy(&next->type, rec + 4, 4);
        if (displayOrder) {
            KxVideoOutput o = yv12(next->bytes, info.width, info.height);
            EXPECT_EQ(dec.req(KXV_COPY, 0, &o, sizeof o), 0);
        }
        // The finished picture is stored and a new one handed over before any more data goes in;
        // otherwise the next picture would be decoded over this one.
        out.push_back(std::move(*next));
        next = std::make_unique<Picture>();
        handOver();
    };
    handOver();
    while (pos < data.size()) {
        // The next multiple of 4096 after pos, capped at the end of the data: pos 5000 gives 8192,
        // and so does 4096 itself. It is always beyond pos, so the inner loop gets something to
        // offer.
        const size_t end = std::min(data.size(), (pos / 4096 + 1) * 4096);
        while (pos < end) {
            pos += static_cast<size_t>(dec.copy(data.data() + pos, static_cast<int>(end - pos)));
            const uint32_t st = dec.state();
            // A header met again within the stream needs no action here; pos has already moved
            // past the bytes taken.
            if (st & KXV_PS_SEQUENCE)
                continue;
            if (st & KXV_PS_PICTURE)
                onReady();
        }
    }
    // Empty calls at the end of the data draw out pictures the decoder still holds. The bound of
    // 100 keeps a decoder that goes on reporting pictures from hanging the test.
    for (int guard = 0; guard < 100; ++guard) {
        dec.copy(nullptr, 0);
        if (!(dec.state() & KXV_PS_PICTURE))
            break;
        onReady();
    }
    return out;
}

// YV12 stores V before U, while ffmpeg's yuv420p has U first, so the two chroma planes trade
// places before comparing. For 352 x 288, the 25344 bytes at 101376 and those at 126720 are
// exchanged. Luma is already right in the copy.
std::vector<uint8_t> swapChroma(const std::vector<uint8_t>& yv12, int w, int h)
{
    std::vector<uint8_t> out(yv12);
    const size_t y = static_cast<size_t>(w * h), c = y / 4;
    std::copy(yv12.begin() + static_cast<long>(y), yv12.begin() + static_cast<long>(y + c),
              out.begin() + static_cast<long>(y + c));
    std::copy(yv12.begin() + static_cast<long>(y + c), yv12.begin() + static_cast<long>(y + 2 * c),
              out.begin() + static_cast<long>(y));
    return out;
}

TEST(KxMpgVDec, SequenceInformation)
{
    const auto data = kxfix::wholeFileBytes(kxfix::m2v704());
    ASSERT_FALSE(data.empty());
    Dec dec;
    KxSequenceInfo info{};
    start(dec, data, info);
    EXPECT_EQ(info.width, 704);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.aspectCode, 3);
    EXPECT_EQ(info.frameRateCode, 4);
}

TEST(KxMpgVDec, DisplayOrderEqualsFfmpeg)
{
    const std::string file = kxfix::m2v704();
    const auto data = kxfix::wholeFileBytes(file);
    const auto ref = kxfix::ffmpegDecode(file, "v704.yuv", {"-pix_fmt", "yuv420p", "-f", "rawvideo"});
    const size_t frame = 704 * 480 * 3 / 2;
    ASSERT_GT(ref.size(), 0u);
    const auto pics = decodeAll(data, true);
    // Must hold before the loop, which slices the reference by picture index and would run past
    // its end if there were more pictures than frames.
    ASSERT_EQ(pics.size(), ref.size() / frame);
    for (size_t i = 0; i < pics.size(); ++i) {
        const std::vector<uint8_t> want(ref.begin() + static_cast<long>(i * frame),
                                        ref.begin() + static_cast<long>((i + 1) * frame));
        // Compared as a plain truth value, so a failure names the picture and does not print half
        // a million bytes.
        ASSERT_TRUE(swapChroma(pics[i].bytes, 704, 480) == want) << "picture " << i;
    }
}

TEST(KxMpgVDec, CodedOrderWithoutDisplayOption)
{
    const std::string file = kxfix::m2v352();
    const auto data = kxfix::wholeFileBytes(file);
    const auto ref = kxfix::ffmpegDecode(file, "v352.yuv", {"-pix_fmt", "yuv420p", "-f", "rawvideo"});
    const size_t frame = 352 * 288 * 3 / 2;
    const auto pics = decodeAll(data, false);
    ASSERT_EQ(pics.size(), 50u);
    ASSERT_EQ(ref.size(), 50 * frame);
    // Coded order: each anchor comes before the B pictures shown ahead of it.
    size_t gopBase = 0, inGop = 0;
    bool sawB = false;
    for (size_t i = 0; i < pics.size(); ++i) {
        if (pics[i].type == 1 && i > 0) {
            gopBase += inGop;
            inGop = 0;
        }
        ++inGop;
        // Without B pictures coded and display order would be the same and the test would prove
        // little, so at least one is required at the end.
        sawB = sawB || pics[i].type == 3;
        const size_t display = gopBase + static_cast<size_t>(pics[i].number);
        ASSERT_LT(display, 50u);
        const std::vector<uint8_t> want(ref.begin() + static_cast<long>(display * frame),
                                        ref.begin() + static_cast<long>((display + 1) * frame));
        ASSERT_TRUE(swapChroma(pics[i].bytes, 352, 288) == want) << "coded picture " << i << " shown " << display;
    }
    EXPECT_TRUE(sawB);
    EXPECT_EQ(pics[0].type, 1);
    EXPECT_EQ(pics[1].type, 2); // the first P comes before the B pictures it precedes on screen
}

TEST(KxMpgVDec, DamagedBytesNeverCrash)
{
    auto data = kxfix::wholeFileBytes(kxfix::m2v352());
    // Also guarantees that the damage loop has bytes to hit and that cutting 1234 off cannot wrap
    // the size below zero.
    ASSERT_GT(data.size(), 20000u);
    // Starts at 3000 to leave the sequence header intact, as start needs it. The XOR value is not
    // zero, so every byte visited really changes.
    for (size_t i = 3000; i < data.size(); i += 997)
        data[i] ^= 0x5A;
    data.resize(data.size() - 1234);
    const auto pics = decodeAll(data, true);
    // The undamaged stream gives 50 pictures; some may be lost here, but decoding has to recover
    // after the errors.
    EXPECT_GT(pics.size(), 10u);
}

// Two sequence headers of other shapes in one piece of data, as the filter hands them over:
// each report is followed by a start and the same piece offered again. Each header is
// reported once, and the pictures after them come out.
TEST(KxMpgVDec, TwoNewHeadersInOnePieceAreReportedOnceEach)
{
    const auto a = kxfix::wholeFileBytes(kxfix::m2v320()), b = kxfix::wholeFileBytes(kxfix::m2v352());
    std::vector<uint8_t> headerA; // a's sequence header and its extension
    // Searches for the first group (0xB8) or picture (0x00) start code and keeps everything before
    // it. Beginning at 4 skips the start code the file opens with.
    for (size_t i = 4; i + 3 < a.size() && headerA.empty(); ++i)
        if (a[i] == 0 && a[i + 1] == 0 && a[i + 2] == 1 && (a[i + 3] == 0xB8 || a[i + 3] == 0x00))
            headerA.assign(a.begin(), a.begin() + static_cast<long>(i));
    ASSERT_FALSE(headerA.empty());
    Dec dec;
    KxSequenceInfo info{};
    dec.req(KXV_OPTIONS, KXV_OPT_DISPLAY_ORDER);
    // With b's shape active, a's header is one change and b's header after it is another, which
    // makes the two reports expected below.
    start(dec, b, info); // decoding b's shape
    std::vector<uint8_t> data = headerA;
    data.insert(data.end(), b.begin(), b.end());
    size_t pos = 0;
    int reports = 0, pictures = 0, steps = 0;
    std::vector<uint8_t> buf;
    // The step limit ends the loop if the decoder keeps reporting a header without moving on; the
    // assertion after the loop then names the cause.
    while (pos < data.size() && ++steps < 20000) {
        const size_t end = std::min(data.size(), pos + 16384);
        const int n = dec.copy(data.data() + pos, static_cast<int>(end - pos));
        const uint32_t st = dec.state();
        if (st & KXV_PS_SEQUENCE) {
            ++reports;
            // pos stays where it is, so the count in n is dropped and the same piece is offered
            // again. The decoder has to remember that it reported this header.
            dec.req(KXV_BEGIN); // and the same bytes again
            continue;
        }
        pos += static_cast<size_t>(n);
        if (st & KXV_PS_PICTURE) {
            // Always b's size, since a contributes only its header and no pictures.
            KxVideoOutput o = yv12(buf, 352, 288);
            dec.req(KXV_COPY, 0, &o, sizeof o);
            ++pictures;
        }
    }
    ASSERT_LT(steps, 20000) << "the decoder took the same bytes over and over";
    EXPECT_EQ(reports, 2);
    // Fewer than the 50 that b holds, because this loop does not draw out the pictures still held
    // at the end.
    EXPECT_GT(pictures, 40);
}

// Pictures copied into descriptions of small and odd sizes and bottom-up RGB descriptions
// (the first line last, a negative pitch), scaled from the coded size: nothing is written
// outside the lines and planes described, so guard bytes around the buffer stay as they
// were.
TEST(KxMpgVDec, CopiesStayInTheirBuffers)
{
    const auto data = kxfix::wholeFileBytes(kxfix::m2v352());
    Dec dec;
    KxSequenceInfo info{};
    dec.req(KXV_OPTIONS, KXV_OPT_DISPLAY_ORDER);
    size_t pos = start(dec, data, info);
    // Stops at the first ready picture and feeds nothing after it, so every format and size below
    // copies that same picture.
    while (pos < data.size() && !(dec.state() & KXV_PS_PICTURE))
        pos += static_cast<size_t>(dec.copy(data.data() + pos, static_cast<int>(std::min<size_t>(4096, data.size() - pos))));
    ASSERT_TRUE(dec.state() & KXV_PS_PICTURE);
    constexpr size_t kGuard = 4096;
    struct Format {
        const char* name;
        int bytesPerPixel; // 0: planar 4:2:0
        int pitchOf(int w) const
        {
            // Line lengths are rounded up to a multiple of 4: width 9 gives 28 bytes at three per
            // pixel and 20 at two. Adding 2 is enough in the second case because 2 * w is even.
            return bytesPerPixel == 3 ? (3 * w + 3) & ~3 : bytesPerPixel == 2 ? (2 * w + 2) & ~3
                                                                              : 4 * w;
        }
    };
    const Format formats[] = {{"YV12", 0}, {"I420", 0}, {"BGR3", 3}, {"R565", 2}, {"R555", 2}, {"BGR4", 4}, {"R32C", 4}};
    const struct {
        int w, h;
    } sizes[] = {{6, 6}, {9, 14}, {9, 13}, {8, 13}, {2, 2}, {10, 4}, {28, 83}, {44, 96}, {175, 143}, {351, 287}, {1, 1}};
    for (const Format& f : formats)
        for (const auto& sz : sizes) {
            const int w = sz.w, h = sz.h;
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(w) + "x" + std::to_string(h));
            // Chroma sizes round down, as the planes below do: 9 x 13 takes 117 + 2 * 24 = 165
            // bytes. For 1 x 1 the chroma planes are empty and their pointers lie at the rear
            // guard, so a single chroma byte written would be noticed.
            const size_t bytes = f.bytesPerPixel ? static_cast<size_t>(f.pitchOf(w)) * static_cast<size_t>(h)
                                                 : static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2));
            std::vector<uint8_t> buf(bytes + 2 * kGuard, 0xA5);
            uint8_t* p = buf.data() + kGuard;
            KxVideoOutput o{};
            o.width = w;
            o.height = h;
            std::memcpy(&o.fourcc, f.name, 4);
            if (f.bytesPerPixel) {
                o.pitch[0] = -f.pitchOf(w);
                // The first picture line sits at the end of the memory, and the negative pitch
                // walks back from it. For 9 x 14 at three bytes per pixel it starts 13 * 28 = 364
                // bytes in, and the last line lands exactly at p.
                o.plane[0] = p + static_cast<ptrdiff_t>(h - 1) * f.pitchOf(w);
            } else {
                o.plane[0] = p;
                o.plane[1] = p + w * h;
                o.plane[2] = p + w * h + (w / 2) * (h / 2);
                o.pitch[0] = w;
                o.pitch[1] = o.pitch[2] = w / 2;
            }
            EXPECT_EQ(dec.req(KXV_COPY, 0, &o, sizeof o), 0);
            for (size_t i = 0; i < kGuard; ++i) {
                ASSERT_EQ(buf[i], 0xA5) << "before the buffer, at " << i;
                ASSERT_EQ(buf[kGuard + bytes + i], 0xA5) << "after the buffer, at " << i;
            }
            // Confirms that a picture really arrived: a buffer left alone would have w equal bytes
            // at its start. Sizes under 64 pixels are exempt, since so few samples may well be
            // equal.
            if (w * h >= 64) {
                EXPECT_NE(std::count(p, p + w, p[0]), w) << "no picture written";
            }
        }
}

} // namespace
