// The MPEG video decoder filter: input types, output types, connection, settings
// interfaces, registry values and persistence.

#include <sys/stat.h>

#include "ds_test_util.h"
#include "ds_videodec_util.h"
#include "videodec.h"

namespace {

using namespace kxdstest;

// The sequence header of the 704-wide MPEG-2 stream, read from disk on first use and then kept for
// the whole run. An empty result means the fixture had no header to find.
const std::vector<BYTE>& seq704()
{
    static const std::vector<BYTE> s = sequenceHeaderOf(kxfix::wholeFileBytes(kxfix::m2v704()));
    return s;
}

// The same for the 352-wide MPEG-1 stream.
const std::vector<BYTE>& seq352()
{
    static const std::vector<BYTE> s = sequenceHeaderOf(kxfix::wholeFileBytes(kxfix::m1v352()));
    return s;
}

// Copies the format block into a struct, which avoids reading it through a pointer of unproven
// alignment. The caller must have made sure that the block is of type T and at least that long.
template <class T>
T format(const CMediaType& mt)
{
    T v;
    std::memcpy(&v, mt.pbFormat, sizeof v);
    return v;
}

// Each test starts with an empty store, so a decoder sees the default settings unless the test
// writes some first.
struct VideoTest : ::testing::Test {
    ConfigFolder config;
};

TEST_F(VideoTest, SequenceHeaderInTheTypeGivesTheOutputTypes)
{
    ASSERT_FALSE(seq704().empty());
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg2Type(seq704(), 0, 0, 0));
    ASSERT_EQ(g.connectInput(), S_OK);
    CMediaType mt;
    ASSERT_EQ(g.filter->GetMediaType(0, &mt), S_OK); // YV12 as VIDEOINFOHEADER2
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_YV12);
    // A hard stop, because the block is read as VIDEOINFOHEADER2 next.
    ASSERT_TRUE(mt.formattype == FORMAT_VideoInfo2);
    const auto v2 = format<VIDEOINFOHEADER2>(mt);
    EXPECT_EQ(v2.bmiHeader.biWidth, 704);
    EXPECT_EQ(v2.bmiHeader.biHeight, 480);
    // In units of 100 ns: 10000000 * 1001 / 30000 = 333666.67, rounded up to 333667.
    EXPECT_EQ(v2.AvgTimePerFrame, 333667);
    EXPECT_EQ(v2.dwPictAspectRatioX, 16u);
    EXPECT_EQ(v2.dwPictAspectRatioY, 9u);
    // YV12 takes 12 bits per pixel: 704 * 480 * 3 / 2 = 506880.
    EXPECT_EQ(v2.bmiHeader.biSizeImage, 506880u);
    // The rate of the uncompressed output, not of the MPEG stream: 506880 * 8 bits * 10000000 /
    // 333667 = 121529548.9, rounded to the nearest integer.
    EXPECT_EQ(v2.dwBitRate, 121529549u);
    EXPECT_EQ(mt.lSampleSize, 506880u);
}

TEST_F(VideoTest, InputTypesAndTheirBlocks)
{
    // One decoder serves the whole test. streamFormat() tells what the last accepted type was read
    // as, so it is looked at right after each check.
    CMpegVideoDecoder* d = newDecoder();
    // A stream type without a block connects at once.
    CMediaType stream = streamType(MEDIASUBTYPE_MPEG1Video);
    EXPECT_EQ(d->CheckInputType(&stream), S_OK);
    // No sequence header and an empty source rectangle: 720 x 576.
    CMediaType bare = mpeg1Type({});
    EXPECT_EQ(d->CheckInputType(&bare), S_OK);
    EXPECT_EQ(d->streamFormat().codedWidth, 720);
    EXPECT_EQ(d->streamFormat().codedHeight, 576);
    // An MPEG-1 header: its own size.
    CMediaType m1 = mpeg1Type(seq352());
    EXPECT_EQ(d->CheckInputType(&m1), S_OK);
    EXPECT_EQ(d->streamFormat().codedWidth, 352);
    EXPECT_EQ(d->streamFormat().period, 1080000);

    // Blocks that must be refused, each with a label for the failure message. The vector holds
    // copies, so every case can be built in its own scope.
    struct Bad {
        const char* what;
        CMediaType mt;
    };
    std::vector<Bad> bad;
    {
        CMediaType t = mpeg1Type({});
        // In MPEG1VIDEOINFO the header length field ends at byte 96, so 95 bytes cut off its last
        // byte.
        t.ReallocFormatBuffer(95);
        bad.push_back({"95-byte block", t});
    }
    {
        CMediaType t = mpeg1Type(seq352());
        // A length close to the 32-bit limit. Adding the 96 bytes before the header would wrap
        // round to 0x50, which looks as if it fits, so the check must not be done with a 32-bit
        // sum.
        const DWORD huge = 0xFFFFFFF0;
        std::memcpy(t.pbFormat + offsetof(MPEG1VIDEOINFO, cbSequenceHeader), &huge, 4);
        bad.push_back({"MPEG-1 header length past the block", t});
    }
    {
        CMediaType t = mpeg2Type(seq704());
        // The same for the longer MPEG-2 block, where the length field lies at another offset.
        const DWORD huge = 0xFFFFFFF0;
        std::memcpy(t.pbFormat + offsetof(MPEG2VIDEOINFO, cbSequenceHeader), &huge, 4);
        bad.push_back({"MPEG-2 header length past the block", t});
    }
    {
        CMediaType t = mpeg1Type({});
        // The block itself is in order here, so only the major type can cause the refusal.
        t.SetType(&MEDIATYPE_Audio);
        bad.push_back({"audio major type", t});
    }
    for (Bad& b : bad)
        EXPECT_EQ(d->CheckInputType(&b.mt), E_INVALIDARG) << b.what;
    // A short MPEG-2 block is read as MPEG-1.
    CMediaType shortM2 = mpeg1Type(seq352(), MEDIASUBTYPE_MPEG2_VIDEO);
    // Changes the label only; the bytes stay an MPEG-1 block, which is shorter than
    // MPEG2VIDEOINFO.
    shortM2.SetFormatType(&FORMAT_MPEG2Video);
    EXPECT_EQ(d->CheckInputType(&shortM2), S_OK);
    static_cast<IBaseFilter*>(d)->Release();
}

// Collects the output types in the order of preference the decoder offers them. The end is
// reported as VFW_S_NO_MORE_ITEMS, which is a success code, so the loop compares with S_OK; a
// FAILED test would never stop it.
std::vector<CMediaType> offered(CMpegVideoDecoder* d)
{
    std::vector<CMediaType> out;
    for (int i = 0;; ++i) {
        CMediaType mt;
        const HRESULT hr = d->GetMediaType(i, &mt);
        if (hr != S_OK)
            break;
        out.push_back(mt);
    }
    return out;
}

TEST_F(VideoTest, OfferedOutputTypesFollowTheSettings)
{
    // Registry values to set, the number of types expected, and for each position whether it is a
    // VIDEOINFOHEADER2. An empty last list leaves the format types unchecked.
    struct Case {
        std::vector<std::pair<const char*, DWORD>> values;
        size_t count;
        std::vector<bool> videoInfo2; // per position
    };
    const std::vector<std::pair<const char*, DWORD>> no16 = {{"R565", 0}, {"R555", 0}};
    auto with = [&](std::pair<const char*, DWORD> extra) {
        auto v = no16;
        v.push_back(extra);
        return v;
    };
    // There are seven colour spaces, each offered once per format block: 7 * 2 = 14. Without the
    // two 16-bit ones it is 5 * 2 = 10, with the VIDEOINFOHEADER2 half first. Suppressing that
    // block, or forcing the overlay mixer, leaves one half, 5. With all seven off nothing is left.
    const Case cases[] = {
        {no16, 10, {true, true, true, true, true, false, false, false, false, false}},
        {with({"SuppressVideoInfo2", 1}), 5, {false, false, false, false, false}},
        {with({"ForceOverlayMixer", 1}), 5, {true, true, true, true, true}},
        {{}, 14, {}},
        {{{"YV12", 0}, {"YUY2", 0}, {"UYVY", 0}, {"BGR3", 0}, {"R565", 0}, {"R555", 0}, {"BGR4", 0}}, 0, {}},
    };
    for (const Case& c : cases) {
        // A folder of its own keeps one case's values from reaching the next. The values are
        // written before the decoder is made, because it takes its settings from the store.
        ConfigFolder folder;
        for (const auto& [name, v] : c.values)
            setNumber(name, v);
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()));
        ASSERT_EQ(g.connectInput(), S_OK);
        const auto types = offered(g.filter);
        // A hard stop, since the loop below indexes the list by position.
        ASSERT_EQ(types.size(), c.count);
        for (size_t i = 0; i < c.videoInfo2.size(); ++i)
            EXPECT_EQ(types[i].formattype == FORMAT_VideoInfo2, c.videoInfo2[i]) << i;
        if (c.count == 0) {
            CMediaType mt;
            // An empty list is not an error for the caller of GetMediaType, but no output
            // connection can come of it.
            EXPECT_EQ(g.filter->GetMediaType(0, &mt), VFW_S_NO_MORE_ITEMS);
            EXPECT_NE(g.connectOutput(), S_OK);
        }
    }
}

TEST_F(VideoTest, OutputFormatsAndTheOutputCheck)
{
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()));
    ASSERT_EQ(g.connectInput(), S_OK);
    const auto types = offered(g.filter);
    ASSERT_EQ(types.size(), 14u);
    const CMediaType* rgb565 = nullptr;
    const CMediaType* rgb24 = nullptr;
    // The first seven types carry VIDEOINFOHEADER2. Starting at 7 finds the plain VIDEOINFOHEADER
    // ones, which the casts below rely on.
    for (size_t i = 7; i < types.size(); ++i) {
        if (types[i].subtype == MEDIASUBTYPE_RGB565)
            rgb565 = &types[i];
        if (types[i].subtype == MEDIASUBTYPE_RGB24)
            rgb24 = &types[i];
    }
    ASSERT_TRUE(rgb565 && rgb24);
    // 88 bytes of VIDEOINFOHEADER plus three 4-byte colour masks. The masks follow the header
    // directly and split the 16 bits into 5 red, 6 green and 5 blue.
    EXPECT_EQ(rgb565->cbFormat, 100u);
    DWORD masks[3];
    std::memcpy(masks, rgb565->pbFormat + sizeof(VIDEOINFOHEADER), sizeof masks);
    EXPECT_EQ(masks[0], 0xF800u);
    EXPECT_EQ(masks[1], 0x07E0u);
    EXPECT_EQ(masks[2], 0x001Fu);
    // Three bytes per pixel: 352 * 288 * 3 = 304128.
    EXPECT_EQ(format<VIDEOINFOHEADER>(*rgb24).bmiHeader.biSizeImage, 304128u);

    const CMediaType& in = g.source->type;
    EXPECT_EQ(g.filter->CheckTransform(&in, rgb24), S_OK);
    // Changes are made on copies, so the offered type stays usable for the next case. Here the
    // target rectangle is wider than the 352-pixel picture, and a buffer of matching width does
    // not help.
    CMediaType wide = *rgb24;
    reinterpret_cast<VIDEOINFOHEADER*>(wide.pbFormat)->rcTarget.right = 400;
    reinterpret_cast<VIDEOINFOHEADER*>(wide.pbFormat)->bmiHeader.biWidth = 400;
    EXPECT_EQ(g.filter->CheckTransform(&in, &wide), VFW_E_TYPE_NOT_ACCEPTED);
    // A buffer narrower than the picture cannot hold a row of it.
    CMediaType narrow = *rgb24;
    reinterpret_cast<VIDEOINFOHEADER*>(narrow.pbFormat)->bmiHeader.biWidth = 320;
    EXPECT_EQ(g.filter->CheckTransform(&in, &narrow), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType stride = *rgb24; // a wider buffer with the picture's target is fine
    reinterpret_cast<VIDEOINFOHEADER*>(stride.pbFormat)->bmiHeader.biWidth = 384;
    EXPECT_EQ(g.filter->CheckTransform(&in, &stride), S_OK);
    // The type accepted above is refused once its colour space is off, so the check follows the
    // current setting and not the list offered earlier. The number is that of
    // VFW_E_TYPE_NOT_ACCEPTED.
    ASSERT_EQ(g.filter->SetColorSpaceEnabled(MAKEFOURCC('B', 'G', 'R', '3'), 0), S_OK);
    EXPECT_EQ(static_cast<uint32_t>(g.filter->CheckTransform(&in, rgb24)), 0x8004022Au);
}

TEST_F(VideoTest, ClampAndHalfSizeRows)
{
    // Clamp formats leave two colour spaces, YUY2 and RGB32, in two format blocks each, so four
    // types.
    setNumber("UseClampFormats", 1);
    {
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()));
        ASSERT_EQ(g.connectInput(), S_OK);
        const auto types = offered(g.filter);
        ASSERT_EQ(types.size(), 4u);
        EXPECT_TRUE(types[0].subtype == MEDIASUBTYPE_YUY2);
        EXPECT_TRUE(types[1].subtype == MEDIASUBTYPE_RGB32);
        // Makes the sink pass over YUY2, so the connection lands on RGB32. The decoder then has to
        // report the clamped variant's own code and not the ordinary 32-bit one, though the media
        // subtype is the same.
        g.sink->acceptSubtypes = {MEDIASUBTYPE_RGB32};
        ASSERT_EQ(g.connectOutput(), S_OK);
        EXPECT_EQ(g.filter->outputFourcc(), static_cast<DWORD>(MAKEFOURCC('R', '3', '2', 'C')));
    }
    // Switched off again before the second decoder is made, so that only the half size setting is
    // at work.
    setNumber("UseClampFormats", 0);
    setNumber("DecodeHalfSize", 1);
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type({}));
    ASSERT_EQ(g.connectInput(), S_OK);
    const auto types = offered(g.filter);
    // YV12 is not offered at half size: six colour spaces in two format blocks make 12.
    ASSERT_EQ(types.size(), 12u);
    for (const auto& t : types)
        EXPECT_FALSE(t.subtype == MEDIASUBTYPE_YV12);
    const auto v = format<VIDEOINFOHEADER2>(types[0]);
    // A type without a sequence header counts as 720 x 576, and half of that is 360 x 288.
    EXPECT_EQ(v.bmiHeader.biWidth, 360);
    EXPECT_EQ(v.bmiHeader.biHeight, 288);
}

TEST_F(VideoTest, AllocatorRequestsAndOwnSplitter)
{
    for (bool mixer : {false, true}) {
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()));
        // Set before connecting, because the decoder looks for a mixer at the other end while the
        // output connects. With one it asks for two buffers and goes into reorder mode; without,
        // it asks for a single buffer.
        g.sink->mixerPinConfig = mixer;
        ASSERT_EQ(g.connectInput(), S_OK);
        ASSERT_EQ(g.connectOutput(), S_OK);
        const auto req = g.sink->allocatorRequests();
        ASSERT_FALSE(req.empty());
        // The last request is the one that stood when the connection was made.
        EXPECT_EQ(req.back().cBuffers, mixer ? 2 : 1);
        EXPECT_EQ(g.filter->reorderMode(), mixer);
        // An allocator granting fewer buffers than asked is refused.
        g.sink->maxBuffers = mixer ? 1 : 0;
        // Only the case of two buffers is tried: the sink now grants 1, one short of the request.
        if (mixer) {
            IMemAllocator* a = nullptr;
            IMemInputPin* mem = nullptr;
            ASSERT_EQ(g.sink->pin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mem)), S_OK);
            mem->GetAllocator(&a);
            // A committed allocator takes no new properties, and that error would hide the one
            // looked for here.
            a->Decommit();
            ALLOCATOR_PROPERTIES props{};
            EXPECT_EQ(g.filter->DecideBufferSize(a, &props), E_INVALIDARG);
            a->Release();
            mem->Release();
        }
    }
    // With this setting the input pin accepts only the decoder's own splitter upstream. The same
    // media type is refused from another class and accepted from CLSID_KxMpegSplitter.
    setNumber("ForceOwnSplitter", 1);
    {
        Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()), KX_MPEG_GUID(0x7A91C621));
        EXPECT_EQ(g.connectInput(), E_INVALIDARG);
    }
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()), CLSID_KxMpegSplitter);
    EXPECT_EQ(g.connectInput(), S_OK);
    g.sink->acceptSubtypes = {MEDIASUBTYPE_UYVY};
    ASSERT_EQ(g.connectOutput(), S_OK);
    // Connecting the output stores the colour space's four letters as text.
    EXPECT_EQ(valueText("LastUsedColorSpace"), "UYVY");
}

TEST_F(VideoTest, SettingsInterface)
{
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()));
    IKXMpegVideoDecoderSettings* s = g.filter;
    // A marker value: asking past the last row, index 7, must leave it alone. That answer is again
    // a success code, so a caller has to compare with S_OK before using the result.
    DWORD fourcc = 0x12345678;
    EXPECT_EQ(s->GetColorSpace(-1, &fourcc), E_INVALIDARG);
    EXPECT_EQ(s->GetColorSpace(7, &fourcc), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(fourcc, 0x12345678u);
    EXPECT_EQ(s->GetColorSpace(4, &fourcc), S_OK);
    EXPECT_EQ(fourcc, static_cast<DWORD>(MAKEFOURCC('R', '5', '6', '5')));
    int enabled = 0;
    EXPECT_EQ(s->GetColorSpaceEnabled(MAKEFOURCC('I', '4', '2', '0'), &enabled), E_INVALIDARG);
    EXPECT_EQ(s->SetColorSpaceEnabled(MAKEFOURCC('I', '4', '2', '0'), 1), E_INVALIDARG);

    ASSERT_EQ(g.connectInput(), S_OK);
    ASSERT_EQ(g.connectOutput(), S_OK);
    EXPECT_TRUE(g.sink->connectionType().subtype == MEDIASUBTYPE_YV12);
    // Stopped and connected: the output reconnects without the row.
    ASSERT_EQ(s->SetColorSpaceEnabled(MAKEFOURCC('Y', 'V', '1', '2'), 0), S_OK);
    // With the first choice gone, the reconnection settles on the next row.
    EXPECT_TRUE(g.sink->connectionType().subtype == MEDIASUBTYPE_YUY2);
    ASSERT_EQ(g.graph->Run(), S_OK);
    // While running, the output cannot be renegotiated, so the change is refused.
    EXPECT_EQ(s->SetColorSpaceEnabled(MAKEFOURCC('Y', 'V', '1', '2'), 1), E_UNEXPECTED);
    ASSERT_EQ(g.graph->Stop(), S_OK);

    KxMpegVideoDecoderSettings rec{};
    // The caller's cbSize says how much of the record may be written. allowReordering lies within
    // the first 20 bytes and gets its default of 1; the 77 marks a field past them.
    rec.cbSize = 20;
    rec.osdAutoScale = 77;
    ASSERT_EQ(s->GetSettings(&rec), S_OK);
    EXPECT_EQ(rec.allowReordering, 1);
    EXPECT_EQ(rec.osdAutoScale, 77); // beyond cbSize: untouched

    // Full records: the refused side's fields stay, the others are taken.
    auto full = [] {
        KxMpegVideoDecoderSettings r{};
        r.cbSize = sizeof r;
        r.forceOverlayMixer = 1;
        r.forceOwnSplitter = 1;
        r.showErrorFrames = 1;
        r.osdPictureType = 1;
        r.allowReordering = 1;
        r.osdAutoScale = 1;
        return r;
    }();
    // The call reports failure and still takes part of the record, so an error here does not mean
    // that nothing has changed.
    EXPECT_EQ(s->SetSettings(&full), E_UNEXPECTED); // both pins connected
    EXPECT_EQ(g.filter->settings().showErrorFrames, 1);
    EXPECT_EQ(g.filter->settings().osdPictureType, 1);
    EXPECT_EQ(g.filter->settings().forceOverlayMixer, 0);
    EXPECT_EQ(g.filter->settings().forceOwnSplitter, 0);
    // Disconnect works on one pin, so both ends of the connection have to be named.
    g.graph->Disconnect(g.out());
    g.graph->Disconnect(g.sink->pin());
    // A success code other than S_OK: the output side is free and its fields are taken, while the
    // splitter switch stays locked by the connected input.
    EXPECT_EQ(s->SetSettings(&full), 0x10); // only the input is connected
    EXPECT_EQ(g.filter->settings().forceOverlayMixer, 1);
    EXPECT_EQ(g.filter->settings().forceOwnSplitter, 0);
    // The input going takes the output connection along.
    ASSERT_EQ(g.connectOutput(), S_OK);
    g.graph->Disconnect(g.in());
    g.graph->Disconnect(g.source->pin());
    // Both ends are checked, as the sink must not be left believing it is still connected.
    EXPECT_FALSE(g.filter->GetPin(1)->IsConnected());
    EXPECT_FALSE(g.sink->GetPin(0)->IsConnected());
}

TEST_F(VideoTest, SettingsRecordSizesAndSides)
{
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()));
    IKXMpegVideoDecoderSettings* s = g.filter;
    // The pins come into being with the first GetPin, and settings cannot be changed before they
    // exist.
    g.filter->GetPin(0);
    KxMpegVideoDecoderSettings rec{};
    // Eight bytes cover cbSize itself and the one field after it, so the 0 given for
    // allowReordering must be ignored and its default of 1 stays.
    rec.cbSize = 8;
    rec.forceOverlayMixer = 1;
    rec.allowReordering = 0; // beyond cbSize
    ASSERT_EQ(s->SetSettings(&rec), S_OK);
    EXPECT_EQ(g.filter->settings().forceOverlayMixer, 1);
    EXPECT_EQ(g.filter->settings().allowReordering, 1);
    // Both pins connected: the output-side fields and the splitter switch are refused,
    // the others taken.
    ASSERT_EQ(g.connectInput(), S_OK);
    ASSERT_EQ(g.connectOutput(), S_OK);
    // The fields not set are 0 and count as requested values too. Of the two set here,
    // exportInterlaced belongs to the output side and keeps its 0, while skipBFrames gets through.
    KxMpegVideoDecoderSettings r{};
    r.cbSize = sizeof r;
    r.exportInterlaced = 1;
    r.skipBFrames = 1;
    EXPECT_EQ(s->SetSettings(&r), E_UNEXPECTED);
    EXPECT_EQ(g.filter->settings().exportInterlaced, 0);
    EXPECT_EQ(g.filter->settings().skipBFrames, 1);
}

TEST_F(VideoTest, OptionsByKey)
{
    Graph<CMpegVideoDecoder> g(newDecoder(), mpeg1Type(seq352()));
    IKXMpegVideoDecoderFilter* f = g.filter;
    // A value no option gives, so a result of 0 is known to have been written.
    int v = -5;
    EXPECT_EQ(f->SetOption(16, 1), E_UNEXPECTED); // no pins yet
    g.filter->GetPin(0);
    EXPECT_EQ(f->GetOption(KX_OPTION_INPUT_CONNECTED, &v), S_OK);
    EXPECT_EQ(v, 0);
    // An unknown key fails for reading as well as for writing.
    EXPECT_EQ(f->GetOption(0x1234, &v), E_INVALIDARG);
    EXPECT_EQ(f->SetOption(0x8000, 1), E_INVALIDARG);
    EXPECT_EQ(f->SetOption(0x1234, 1), E_INVALIDARG);
    EXPECT_EQ(f->SetOption(16, 1), S_OK);
    EXPECT_EQ(f->GetOption(16, &v), S_OK);
    EXPECT_EQ(v, 1);
    // Put back to 0 so that the connections below start from the default.
    EXPECT_EQ(f->SetOption(16, 0), S_OK);
    ASSERT_EQ(g.connectInput(), S_OK);
    EXPECT_EQ(f->GetOption(KX_OPTION_INPUT_CONNECTED, &v), S_OK);
    EXPECT_EQ(v, 1);
    // The input connection alone is enough to lock this option.
    EXPECT_EQ(f->SetOption(17, 1), E_UNEXPECTED);
    ASSERT_EQ(g.connectOutput(), S_OK);
    EXPECT_EQ(f->GetOption(KX_OPTION_OUTPUT_CONNECTED, &v), S_OK);
    EXPECT_EQ(v, 1);
    // These are locked by the finished connection, while option 49 below can still be changed.
    for (DWORD key : {16u, 32u, 65u})
        EXPECT_EQ(f->SetOption(key, 1), E_UNEXPECTED) << key;
    EXPECT_EQ(f->SetOption(49, 1), S_OK);
    EXPECT_EQ(f->GetOption(49, &v), S_OK);
    EXPECT_EQ(v, 1);

    EXPECT_EQ(f->SetOption(64, 1), S_OK);
    EXPECT_EQ(f->SetOption(129, 1), S_OK);
    EXPECT_EQ(f->SetOption(144, 0), S_OK);
    EXPECT_EQ(f->SetOption(145, 5), S_OK);
    // The packed word is compared as a whole, so the mode is pinned down first.
    ASSERT_FALSE(g.filter->reorderMode());
    EXPECT_EQ(g.filter->optionWord(), 0x164110u);
    EXPECT_EQ(f->ApplyOptions(), S_OK);
}

TEST_F(VideoTest, SettingsReachTheRegistryAndTheNextInstance)
{
    {
        // The first decoder is released before the store is read, so the values must outlast the
        // instance that set them.
        CMpegVideoDecoder* d = newDecoder();
        d->GetPin(0);
        d->SetOption(80, 1);
        d->SetOption(49, 1);
        d->SetOption(50, 1);
        d->SetColorSpaceEnabled(MAKEFOURCC('U', 'Y', 'V', 'Y'), 0);
        static_cast<IBaseFilter*>(d)->Release();
    }
    EXPECT_EQ(valueText("SkipBFrames"), "1");
    EXPECT_EQ(valueText("UYVY"), "0");
    EXPECT_EQ(valueText("MaxSkipFrames"), "2");
    // Names that must not turn up in the store at all, even after options were set; valueText
    // gives an empty string for an absent value.
    for (const char* never : {"MinSkipFrames", "ForceFrameOutput", "DecrementStopTime"})
        EXPECT_EQ(valueText(never), "") << never;
    CMpegVideoDecoder* d = newDecoder();
    EXPECT_EQ(d->settings().skipBFrames, 1);
    // Starts as the opposite of the expected result, so a call that writes nothing is noticed.
    int enabled = 1;
    d->GetColorSpaceEnabled(MAKEFOURCC('U', 'Y', 'V', 'Y'), &enabled);
    EXPECT_EQ(enabled, 0);
    // Colour space switches are shared by the decoders of a process, so the off state must not
    // reach later tests.
    d->SetColorSpaceEnabled(MAKEFOURCC('U', 'Y', 'V', 'Y'), 1);
    static_cast<IBaseFilter*>(d)->Release();
}

TEST_F(VideoTest, PersistedFlagsComeBackProcessWide)
{
    CMpegVideoDecoder* a = newDecoder();
    CMpegVideoDecoder* b = newDecoder();
    IPersistStream* pa = a;
    uint64_t max = 0;
    pa->GetSizeMax(&max);
    // Eight integers, a version and one flag for each of the seven colour spaces. Each is written
    // as text of 11 digits and a space, 12 UTF-16 characters or 24 bytes: 8 * 24 = 192.
    EXPECT_EQ(max, 192u);
    a->SetColorSpaceEnabled(MAKEFOURCC('B', 'G', 'R', '3'), 0);
    auto* stream = kxNewRef<CMemStream>();
    ASSERT_EQ(pa->Save(stream, TRUE), S_OK);
    ASSERT_EQ(stream->bytes.size(), 192u);
    // Skips the version and three flags, so this is the fourth colour space, BGR3, stored as 0.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(stream->bytes.data() + 24 * 4), 12), u"00000000000 ");
    // Switched on again, so the 0 read below can only come from the stream.
    a->SetColorSpaceEnabled(MAKEFOURCC('B', 'G', 'R', '3'), 1);
    ASSERT_EQ(static_cast<IPersistStream*>(b)->Load(stream), S_OK);
    int enabled = 1;
    a->GetColorSpaceEnabled(MAKEFOURCC('B', 'G', 'R', '3'), &enabled);
    EXPECT_EQ(enabled, 0); // loaded through b, seen by a

    // A stream that ends early: the failure, and no more read.
    auto* cut = kxNewRef<CMemStream>();
    // 77 bytes: three whole integers and 5 bytes of the fourth. Loading has to fail there, with
    // the read position at the very end.
    cut->bytes.assign(stream->bytes.begin(), stream->bytes.begin() + 24 * 3 + 5);
    EXPECT_TRUE(FAILED(static_cast<IPersistStream*>(b)->Load(cut)));
    EXPECT_EQ(cut->readPos, cut->bytes.size());
    // A write failing at the third integer of the data.
    auto* failing = kxNewRef<CMemStream>();
    // The version is the first write, so the fourth is the third flag. The three before it have
    // gone through, 3 * 24 = 72 bytes, and the medium's error comes back as it is, with no further
    // write tried.
    failing->failAtWrite = 4;
    EXPECT_EQ(pa->Save(failing, TRUE), STG_E_MEDIUMFULL);
    EXPECT_EQ(failing->writes, 4);
    EXPECT_EQ(failing->bytes.size(), 72u);
    for (auto* s : {stream, cut, failing})
        s->Release();
    // Restores the shared flag, which would otherwise stay off for the tests that follow in this
    // process.
    a->SetColorSpaceEnabled(MAKEFOURCC('B', 'G', 'R', '3'), 1);
    static_cast<IBaseFilter*>(a)->Release();
    static_cast<IBaseFilter*>(b)->Release();
}

} // namespace
