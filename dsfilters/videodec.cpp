// The video decoder's output-format table, media types, connection and format change.

#include "videodec.h"

#include <cstdlib>
#include <cstring>

#include "filtercommon.h"
#include "regaccess.h"

// CreateInstance fills this in; selectOutputFormat stores the last used format below it.
char g_szVideoDecoderKey[128] = "";

namespace kxds {

// The row order is the order in which GetMediaType offers the formats, and g_outputFormatEnabled
// uses the same index. The second value is the clamping variant, 0 where there is none. The flag
// after the name tells whether the row can be used at half size, which rules out YV12. The masks
// matter just for the BI_BITFIELDS rows.
const OutputFormat kOutputFormatTable[kOutputFormats] = {
    {MAKEFOURCC('Y', 'V', '1', '2'), 0, "YV12", false, 12, MAKEFOURCC('Y', 'V', '1', '2'), {0, 0, 0}, &MEDIASUBTYPE_YV12},
    {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('Y', 'u', 'Y', 'v'), "YUY2", true, 16, MAKEFOURCC('Y', 'U', 'Y', '2'), {0, 0, 0}, &MEDIASUBTYPE_YUY2},
    {MAKEFOURCC('U', 'Y', 'V', 'Y'), 0, "UYVY", true, 16, MAKEFOURCC('U', 'Y', 'V', 'Y'), {0, 0, 0}, &MEDIASUBTYPE_UYVY},
    {MAKEFOURCC('B', 'G', 'R', '3'), 0, "BGR3", true, 24, BI_RGB, {0, 0, 0}, &MEDIASUBTYPE_RGB24},
    {MAKEFOURCC('R', '5', '6', '5'), 0, "R565", true, 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F}, &MEDIASUBTYPE_RGB565},
    {MAKEFOURCC('R', '5', '5', '5'), 0, "R555", true, 16, BI_BITFIELDS, {0x7C00, 0x03E0, 0x001F}, &MEDIASUBTYPE_RGB555},
    {MAKEFOURCC('B', 'G', 'R', '4'), MAKEFOURCC('R', '3', '2', 'C'), "BGR4", true, 32, BI_RGB, {0, 0, 0}, &MEDIASUBTYPE_RGB32},
};

// One switch per table row. They are global, so a change affects all video decoder filters in the
// process.
std::atomic<int> g_outputFormatEnabled[kOutputFormats] = {1, 1, 1, 1, 1, 1, 1};

// Frame duration in 27 MHz ticks for an MPEG frame rate code: code 3 is 25 frames a second,
// 27,000,000 / 25 = 1,080,000. Codes without an entry give 0.
int64_t framePeriod(int code)
{
    static const int64_t periods[16] = {0, 1126125, 1125000, 1080000, 900900, 900000, 540000, 450450, 450000};
    return code >= 0 && code < 16 ? periods[code] : 0;
}

// Divisions by 2.7 are done as × 10 / 27 so that whole multiples stay whole.
REFERENCE_TIME periodToTime(int64_t period)
{
    // Turns 27 MHz ticks into 100 ns units, rounded to the nearest: 1,080,000 gives 400,000 (40
    // ms), and 900,900 gives 333,667.
    return static_cast<REFERENCE_TIME>(static_cast<double>(period) * 10.0 / 27.0 + 0.5);
}

} // namespace kxds

using namespace kxds;

namespace {

KxMpgVCreateFn g_createDecoder = kxmpgvdec_create;

// Translates the aspect code of a sequence header, whose meaning depends on the MPEG version. An
// unknown code returns false and leaves x and y alone, so the caller keeps what it had.
bool aspectOf(int code, int version, DWORD& x, DWORD& y)
{
    if (version == 2) {
        switch (code) {
        case 2: x = 4, y = 3; return true;
        case 3: x = 16, y = 9; return true;
        case 4: x = 221, y = 100; return true;
        default: return false;
        }
    }
    if (code == 3 || code == 6) {
        x = 16, y = 9;
        return true;
    }
    if (code == 8 || code == 12) {
        x = 4, y = 3;
        return true;
    }
    return false;
}

int rowOfSubtype(const GUID& subtype)
{
    for (int i = 0; i < kOutputFormats; ++i)
        if (*kOutputFormatTable[i].subtype == subtype)
            return i;
    return -1;
}

// Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, which become 4 units or
// 16 bytes. The height may be negative in a top-down bitmap, hence the absolute value.
DWORD sizeImage(int bits, LONG width, LONG height)
{
    return static_cast<DWORD>(((bits * width + 31) / 32) * 4 * std::abs(height));
}

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type, or null when the
// format block is too short for it.
BITMAPINFOHEADER* bitmapOf(const CMediaType& mt)
{
    // The result points into the type's own format block, so writing through it changes the type,
    // and it is valid no longer than that block.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

} // namespace

void CMpegVideoDecoder::SetDecoderFactory(KxMpgVCreateFn create)
{
    // Null brings back the built-in decoder. Decoders that already exist are not replaced.
    g_createDecoder = create ? create : kxmpgvdec_create;
}

CMpegVideoDecoder::CMpegVideoDecoder(const char* name, IUnknown* outer, HRESULT* hr)
    : CTransformFilter(name, outer, CLSID_KxMpegVideoDecoder), CPersistStream(outer, hr)
{
    readSettings();
}

CMpegVideoDecoder::~CMpegVideoDecoder()
{
    releaseSamples();
    closeLogFiles();
    releaseDecoder();
    // The counterpart of readSettings in the constructor: settings are written back when the
    // filter is destroyed.
    writeSettings();
}

INonDelegatingUnknown* CMpegVideoDecoder::CreateInstance(IUnknown* outer, HRESULT* hr)
{
    // Formatted before the object is created, because its constructor already reads the settings.
    std::snprintf(g_szVideoDecoderKey, sizeof g_szVideoDecoderKey, "Software\\%s\\DirectShow\\MPEGVideoDecoder",
                  "Corvanta");
    return kxds::createObject<CMpegVideoDecoder>(outer, hr);
}

HRESULT CMpegVideoDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // Each cast selects the base class whose method table the caller expects; a plain `this` would
    // not tell the bases apart. Other interfaces are left to the transform filter.
    if (riid == IID_IKXMpegVideoDecoderSettings)
        return GetInterface(static_cast<IKXMpegVideoDecoderSettings*>(this), ppv);
    if (riid == IID_IKXMpegVideoDecoderFilter)
        return GetInterface(static_cast<IKXMpegVideoDecoderFilter*>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_IPersistStream)
        return GetInterface(static_cast<IPersistStream*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CMpegVideoDecoder::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KxMpegVideoDecoder;
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetPages(CAUUID* pages)
{
    return kxds::onePropertyPage(pages, CLSID_KxVideoDecoderProperties);
}

CBasePin* CMpegVideoDecoder::GetPin(int n)
{
    return kxds::transformPin(this, n, u"Video In", u"Video Out");
}

KxMpgVDecoder* CMpegVideoDecoder::createDecoder() const
{
    // The caller owns the result and has to end it with done and release. ensureDecoder keeps one
    // in m_decoder for the filter's use.
    return g_createDecoder ? g_createDecoder() : nullptr;
}

bool CMpegVideoDecoder::ensureDecoder()
{
    if (!m_decoder)
        m_decoder = createDecoder();
    return m_decoder != nullptr;
}

// Clearing the pointer lets ensureDecoder create a fresh decoder later; a call without a decoder
// does nothing.
void CMpegVideoDecoder::releaseDecoder()
{
    if (m_decoder) {
        m_decoder->fn->done(m_decoder, 1);
        m_decoder->fn->release(m_decoder);
        m_decoder = nullptr;
    }
}

// Copies a parsed sequence header into m_fmt. Each flag marks a group of fields as known, and
// CheckInputType then fills just the groups still missing from the media type.
void CMpegVideoDecoder::applySequenceInfo(const KxSequenceInfo& info, int mpegVersion)
{
    m_fmt.codedWidth = info.width;
    m_fmt.codedHeight = info.height;
    m_fmt.flags |= StreamFormat::Coded;
    m_fmt.period = framePeriod(info.frameRateCode);
    m_fmt.film = false;
    m_fmt.flags |= StreamFormat::Period;
    // The rate is counted in units of 400 bits per second, so 3750 means 1,500,000. The value with
    // all 18 bits set marks a variable rate and is stored as 0.
    m_fmt.bitRate = info.bitRate == 0x3FFFF ? 0 : static_cast<DWORD>(info.bitRate) * 400;
    m_fmt.flags |= StreamFormat::BitRate;
    m_fmt.bufferSize = static_cast<DWORD>(info.vbvBufferSize) * 16384;
    // Rounds up to whole 64 KB blocks: a size code of 21 is 344,064 bytes and becomes 393,216.
    m_fmt.bufferSizeRounded = (m_fmt.bufferSize + 65535) / 65536 * 65536;
    m_fmt.flags |= StreamFormat::Buffers;
    DWORD x = 0, y = 0;
    if (aspectOf(info.aspectCode, mpegVersion, x, y)) {
        m_fmt.aspectX = x;
        m_fmt.aspectY = y;
        m_fmt.flags |= StreamFormat::Aspect;
    }
}

// Feeds data to a decoder until it reports a sequence header and takes the format from it. Returns
// 0 when one was found, 1 when not, 4 without data and 6 without a decoder. With a null `decoder`
// a temporary one is created and ended again here. A decoder passed in is reset and loses its
// stream state.
int CMpegVideoDecoder::parseSequenceHeader(const BYTE* data, size_t length, KxMpgVDecoder* decoder, size_t* taken)
{
    if (!data || length == 0)
        return 4;
    KxMpgVDecoder* d = decoder;
    if (!d) {
        d = createDecoder();
        if (!d)
            return 6;
    }
    d->fn->request(d, 0, KXV_RESET, nullptr, 0);
    d->fn->request(d, 0, KXV_SEQ_ONLY, nullptr, 0);
    size_t pos = 0;
    bool found = false;
    while (pos < length) {
        const int n = d->fn->copybytes(d, data + pos, static_cast<int>(length - pos));
        if (n < 0)
            break;
        pos += static_cast<size_t>(n);
        // Tested before the check for n == 0, because the header may be complete although this
        // call took no bytes.
        if (d->fn->request(d, 0, KXV_PARSE_STATE, nullptr, 0) & KXV_PS_SEQUENCE) {
            found = true;
            break;
        }
        if (n == 0)
            break;
    }
    // Counts the bytes the decoder accepted, whether or not a header was found.
    if (taken)
        *taken = pos;
    if (found) {
        KxSequenceInfo info{};
        if (d->fn->request(d, 0, KXV_SEQ_INFO, &info, sizeof info) == 0)
            applySequenceInfo(info, m_mpegVersion == 2 || decoder ? m_mpegVersion : 0);
        else
            found = false;
    }
    if (!decoder) {
        d->fn->done(d, 1);
        d->fn->release(d);
    }
    return found ? 0 : 1;
}

// Does more than check: an accepted type with a format block also fills m_fmt, first from the
// sequence header in the block and then, for what is still unknown, from the block's other fields.
// CheckTransform relies on the picture size found here.
HRESULT CMpegVideoDecoder::CheckInputType(const CMediaType* mt)
{
    const bool stream = mt->majortype == MEDIATYPE_Stream &&
                        (mt->subtype == MEDIASUBTYPE_MPEG1Video || mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO);
    if (stream) {
        // A raw stream may come without a format block; nothing is learned from it then.
        if (mt->cbFormat == 0)
            return S_OK;
    } else {
        if (!(mt->formattype == FORMAT_MPEGVideo || mt->formattype == FORMAT_MPEG2Video) ||
            !(mt->majortype == MEDIATYPE_Video) ||
            !(mt->subtype == MEDIASUBTYPE_MPEG1Packet || mt->subtype == MEDIASUBTYPE_MPEG1Payload ||
              mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO))
            return E_INVALIDARG;
    }
    // After changeOutputFormat the values in m_fmt come from the running stream and must not be
    // replaced by those of the media type.
    if (m_formatChange)
        return S_OK;
    ensureDecoder();
    // A stopped filter starts from nothing, so no value of an earlier type survives. While it is
    // active, known values stay and just the gaps are filled.
    if (!IsActive())
        m_fmt.flags = 0;
    // The streaming decoder keeps its state while the filter runs.
    KxMpgVDecoder* parser = IsActive() ? nullptr : m_decoder;
    const BYTE* block = mt->pbFormat;
    // A null block counts as size 0 and is refused by the size tests below.
    const size_t size = block ? mt->cbFormat : 0;
    auto dword = [&](size_t offset) {
        DWORD v;
        // Copied byte by byte, since the block need not be aligned for a DWORD.
        std::memcpy(&v, block + offset, sizeof v);
        return v;
    };
    // The sequence header after the MPEG-1 (96) or MPEG-2 (132) layout; its length must
    // fit the block.
    auto readLayout = [&](size_t headerOffset, size_t lengthOffset, int version) {
        const DWORD cb = dword(lengthOffset);
        // Both callers make sure that size is at least headerOffset, so the subtraction cannot
        // wrap. A block of 140 bytes in the 132 layout leaves room for a header of 8.
        if (cb > size - headerOffset)
            return false;
        const int saved = m_mpegVersion;
        // parseSequenceHeader takes the version from the member, so it is switched for the call
        // and restored; the lasting value is set in SetMediaType. The parse result is not used,
        // since a header that cannot be read just leaves its flags unset.
        m_mpegVersion = version;
        if (cb > 0)
            parseSequenceHeader(block + headerOffset, cb, parser, nullptr);
        m_mpegVersion = saved;
        return true;
    };
    // An MPEG-2 type whose block is too short for this layout is tried with the MPEG-1 layout
    // below.
    if (mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO && size >= kMpeg2SeqHeaderOffset) {
        if (!readLayout(kMpeg2SeqHeaderOffset, offsetof(MPEG2VIDEOINFO, cbSequenceHeader), 2))
            return E_INVALIDARG;
        VIDEOINFOHEADER2 v2;
        std::memcpy(&v2, block, sizeof v2);
        // The header's aspect takes precedence; the one in the block is used when the header gave
        // none.
        if (!(m_fmt.flags & StreamFormat::Aspect)) {
            m_fmt.aspectX = v2.dwPictAspectRatioX;
            m_fmt.aspectY = v2.dwPictAspectRatioY;
            m_fmt.flags |= StreamFormat::Aspect;
        }
        if (!(m_fmt.flags & StreamFormat::Interlace)) {
            m_fmt.interlace = v2.dwInterlaceFlags;
            m_fmt.flags |= StreamFormat::Interlace;
        }
    } else if (size < kMpeg1SeqHeaderOffset ||
               !readLayout(kMpeg1SeqHeaderOffset, offsetof(MPEG1VIDEOINFO, cbSequenceHeader), 0)) {
        return E_INVALIDARG;
    }
    // Both layouts start with rcSource and AvgTimePerFrame at the same places.
    VIDEOINFOHEADER vih;
    // Copies just the part before bmiHeader, so the rest of vih stays unset and must not be read.
    std::memcpy(&vih, block, offsetof(VIDEOINFOHEADER, bmiHeader));
    if (!(m_fmt.flags & StreamFormat::Coded)) {
        m_fmt.codedWidth = vih.rcSource.right - vih.rcSource.left;
        m_fmt.codedHeight = vih.rcSource.bottom - vih.rcSource.top;
        // An empty or inverted source rectangle gives no usable size, so 720 x 576 stands in for
        // it.
        if (m_fmt.codedWidth <= 0 || m_fmt.codedHeight <= 0) {
            m_fmt.codedWidth = 720;
            m_fmt.codedHeight = 576;
        }
        m_fmt.flags |= StreamFormat::Coded;
    }
    if (!(m_fmt.flags & StreamFormat::Period) && vih.AvgTimePerFrame > 0) {
        // The reverse of periodToTime: 400,000 units of 100 ns become 1,080,000 ticks.
        m_fmt.period = vih.AvgTimePerFrame * 27 / 10;
        m_fmt.film = false;
        m_fmt.flags |= StreamFormat::Period;
    }
    if ((m_fmt.flags & StreamFormat::Buffers) != StreamFormat::Buffers) {
        // Defaults of 3.25 MB and 4 MB for streams whose header was not read.
        m_fmt.bufferSize = 0x340000;
        m_fmt.bufferSizeRounded = 0x400000;
        m_fmt.flags |= StreamFormat::Buffers;
    }
    return S_OK;
}

bool CMpegVideoDecoder::rowOffered(int row) const
{
    const OutputFormat& f = kOutputFormatTable[row];
    if (!g_outputFormatEnabled[row])
        return false;
    // With bit 0 set, rows that cannot be used at half size drop out; with clamping, just YUY2 and
    // BGR4 remain. Both conditions can apply together.
    if ((m_set.decodeHalfSize & 1) && !f.halfSize)
        return false;
    if (m_set.useClampFormats && !f.clampFourcc)
        return false;
    return true;
}

// The picture size: the coded size, halved at half size.
void CMpegVideoDecoder::pictureSize(LONG& width, LONG& height) const
{
    width = m_fmt.codedWidth;
    height = m_fmt.codedHeight;
    if (m_set.decodeHalfSize & 1) {
        width >>= 1;
        height >>= 1;
    }
}

// Builds a complete media type for one table row. The size is that of the selected output type if
// there is one, otherwise the picture size of the stream.
HRESULT CMpegVideoDecoder::buildOutputType(int row, bool videoInfo2, CMediaType* mt)
{
    const OutputFormat& f = kOutputFormatTable[row];
    LONG width, height;
    if (m_fmt.flags & StreamFormat::Output) {
        width = m_fmt.outWidth;
        height = m_fmt.outHeight;
    } else {
        pictureSize(width, height);
    }
    const bool masks = f.compression == BI_BITFIELDS;
    // The three colour masks of a BI_BITFIELDS format follow directly after the header, so the
    // block grows by 12 bytes.
    const ULONG size = static_cast<ULONG>(sizeof(VIDEOINFOHEADER) + (masks ? 3 * sizeof(DWORD) : 0));
    mt->InitMediaType();
    BYTE* block = mt->AllocFormatBuffer(size);
    if (!block)
        return E_OUTOFMEMORY;
    VIDEOINFOHEADER vih{};
    vih.rcSource = vih.rcTarget = RECT{0, 0, width, height};
    vih.AvgTimePerFrame = periodToTime(m_fmt.period);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = f.bits;
    vih.bmiHeader.biCompression = f.compression;
    vih.bmiHeader.biSizeImage = sizeImage(f.bits, width, height);
    // Bytes times 8 bits times 10,000,000 units a second, divided by the frame time. A 720 x 576
    // YUY2 picture has 829,440 bytes, which at 400,000 gives 165,888,000 bits a second. MulDiv
    // keeps the product in 64 bits.
    vih.dwBitRate = static_cast<DWORD>(MulDiv(static_cast<int>(vih.bmiHeader.biSizeImage), 80000000,
                                              static_cast<int>(vih.AvgTimePerFrame)));
    vih.dwBitErrorRate = 0;
    std::memcpy(block, &vih, sizeof vih);
    if (masks)
        std::memcpy(block + sizeof vih, f.masks, sizeof f.masks);
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(f.subtype);
    mt->SetFormatType(&FORMAT_VideoInfo);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(vih.bmiHeader.biSizeImage);
    // The conversion replaces the format block, so its address is taken again afterwards. If it
    // fails, the type stays a VIDEOINFOHEADER type and is still returned.
    if (videoInfo2 && SUCCEEDED(ConvertVideoInfoToVideoInfo2(mt))) {
        auto* v2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt->pbFormat);
        writeAspectAndInterlace(v2);
    }
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetMediaType(int position, CMediaType* mt)
{
    if (position < 0)
        return E_INVALIDARG;
    int offered[kOutputFormats];
    int n = 0;
    for (int i = 0; i < kOutputFormats; ++i)
        if (rowOffered(i))
            offered[n++] = i;
    // The list normally holds the offered rows twice, first with VIDEOINFOHEADER2 and then with
    // VIDEOINFOHEADER. Either setting leaves one half: the first for the overlay mixer, the second
    // when VIDEOINFOHEADER2 is suppressed. With 7 rows, position 9 is row 2 (UYVY) with the older
    // header.
    const bool oneHalf = m_set.suppressVideoInfo2 || m_set.forceOverlayMixer;
    const int total = oneHalf ? n : 2 * n;
    // Also covers the case of no offered row, so the remainder below never divides by 0.
    if (position >= total)
        return VFW_S_NO_MORE_ITEMS;
    return buildOutputType(offered[position % n], position < n && !m_set.suppressVideoInfo2, mt);
}

HRESULT CMpegVideoDecoder::CheckTransform(const CMediaType* in, const CMediaType* out)
{
    // Comes first because it brings m_fmt, and with it the picture size used below, up to date.
    const HRESULT hr = CheckInputType(in);
    if (FAILED(hr))
        return hr;
    if (!(out->majortype == MEDIATYPE_Video))
        return VFW_E_TYPE_NOT_ACCEPTED;
    const int row = rowOfSubtype(out->subtype);
    if (row < 0 || !g_outputFormatEnabled[row])
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = bitmapOf(*out);
    if (!bmi)
        return VFW_E_TYPE_NOT_ACCEPTED;
    RECT target;
    // rcTarget lies at the same offset in both header types, so one read serves both.
    std::memcpy(&target, out->pbFormat + offsetof(VIDEOINFOHEADER, rcTarget), sizeof target);
    LONG w, h;
    pictureSize(w, h);
    // The bitmap may be larger than the picture, but the target must have exactly its width. For
    // 720 x 576, a bitmap 768 wide with a target 720 wide is accepted.
    if (std::abs(bmi->biHeight) < h || bmi->biWidth < w || target.right - target.left != w)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CMpegVideoDecoder::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt)
{
    if (dir == PINDIR_INPUT) {
        // Records how the data arrives: wrapped in MPEG-1 packets or not, and as MPEG-2 or
        // otherwise.
        m_packetised = mt->subtype == MEDIASUBTYPE_MPEG1Packet;
        m_mpegVersion = mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO ? 2 : 0;
    } else {
        selectOutputFormat(mt);
    }
    return S_OK;
}

// Makes `type` the current output format. A type with an unknown subtype or a short block changes
// nothing, so the previous choice stays.
void CMpegVideoDecoder::selectOutputFormat(const CMediaType* type)
{
    const int row = rowOfSubtype(type->subtype);
    if (row < 0)
        return;
    // Works on a copy: aspect and interlace flags go into m_outputType, not into the caller's
    // type.
    CMediaType mt(*type);
    BITMAPINFOHEADER* bmi = bitmapOf(mt);
    if (!bmi)
        return;
    if (mt.formattype == FORMAT_VideoInfo2) {
        auto* v2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat);
        writeAspectAndInterlace(v2);
    }
    // The bitmap's size, which may be larger than the picture; buildOutputType offers it from now
    // on.
    m_fmt.outWidth = bmi->biWidth;
    m_fmt.outHeight = bmi->biHeight;
    m_fmt.flags |= StreamFormat::Output;
    m_outputType = mt;
    m_outputTypeSet = true;
    const OutputFormat& f = kOutputFormatTable[row];
    // The clamping variant is taken when the setting asks for it and the row has one; otherwise
    // the plain format is used.
    m_outFourcc = m_set.useClampFormats && f.clampFourcc ? f.clampFourcc : f.fourcc;
    writeText(g_szVideoDecoderKey, "LastUsedColorSpace", f.name);
}

HRESULT CMpegVideoDecoder::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props)
{
    if (!allocator || !props)
        return E_POINTER;
    HRESULT hr = allocator->GetProperties(props);
    if (FAILED(hr))
        return hr;
    // Reordering needs a second buffer; without it a single one is enough.
    props->cBuffers = m_reorder ? 2 : 1;
    props->cbBuffer = static_cast<LONG>(m_pOutput->CurrentMediaType().lSampleSize);
    props->cbAlign = 1;
    props->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    hr = allocator->SetProperties(props, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may report success and still grant less than was asked, so the granted values
    // are compared.
    if (actual.cBuffers < props->cBuffers || actual.cbBuffer < props->cbBuffer)
        return E_INVALIDARG;
    return S_OK;
}

// The aspect (when known) and, with "ExportInterlaced", the interlace flags (when known).
void CMpegVideoDecoder::writeAspectAndInterlace(VIDEOINFOHEADER2* v2) const
{
    // Unknown values are not written, so the type keeps what it held before.
    if (m_fmt.flags & StreamFormat::Aspect) {
        v2->dwPictAspectRatioX = m_fmt.aspectX;
        v2->dwPictAspectRatioY = m_fmt.aspectY;
    }
    if (m_set.exportInterlaced && (m_fmt.flags & StreamFormat::Interlace))
        v2->dwInterlaceFlags = m_fmt.interlace;
}

// Rewrites a connection type's picture fields from the stream: size (halved at half size),
// image size, rectangles, frame time and bit rate; with `allFields` also aspect and
// interlace flags of a VIDEOINFOHEADER2.
void CMpegVideoDecoder::writeStreamIntoType(CMediaType& mt, bool allFields)
{
    BITMAPINFOHEADER* bmi = bitmapOf(mt);
    if (!bmi)
        return;
    LONG w, h;
    pictureSize(w, h);
    bmi->biWidth = w;
    bmi->biHeight = h;
    // Without `allFields` just width and height change; image size, rectangles, frame time and
    // rates stay as they were.
    if (!allFields)
        return;
    bmi->biSizeImage = sizeImage(bmi->biBitCount, w, h);
    mt.SetSampleSize(bmi->biSizeImage);
    const REFERENCE_TIME avg = periodToTime(m_fmt.period);
    const DWORD rate = static_cast<DWORD>(MulDiv(static_cast<int>(bmi->biSizeImage), 80000000, static_cast<int>(avg)));
    const RECT r{0, 0, w, h};
    // The fields up to AvgTimePerFrame have the same offsets in both header types, so these writes
    // need no distinction.
    std::memcpy(mt.pbFormat + offsetof(VIDEOINFOHEADER, rcSource), &r, sizeof r);
    std::memcpy(mt.pbFormat + offsetof(VIDEOINFOHEADER, rcTarget), &r, sizeof r);
    std::memcpy(mt.pbFormat + offsetof(VIDEOINFOHEADER, dwBitRate), &rate, sizeof rate);
    const DWORD zero = 0;
    std::memcpy(mt.pbFormat + offsetof(VIDEOINFOHEADER, dwBitErrorRate), &zero, sizeof zero);
    std::memcpy(mt.pbFormat + offsetof(VIDEOINFOHEADER, AvgTimePerFrame), &avg, sizeof avg);
    if (mt.formattype == FORMAT_VideoInfo2) {
        auto* v2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat);
        writeAspectAndInterlace(v2);
    }
}

HRESULT CMpegVideoDecoder::CompleteConnect(PIN_DIRECTION dir, IPin* pin)
{
    if (dir == PINDIR_INPUT) {
        // A new input ends the state set by changeOutputFormat, and CheckInputType examines types
        // in full again.
        m_formatChange = false;
        if (m_set.forceOwnSplitter) {
            PIN_INFO info{};
            if (SUCCEEDED(pin->QueryPinInfo(&info)) && info.pFilter) {
                CLSID clsid = GUID_NULL;
                const HRESULT hr = info.pFilter->GetClassID(&clsid);
                // QueryPinInfo hands out a counted reference to the filter, which has to be given
                // back.
                info.pFilter->Release();
                // Just a peer that names a different class is refused; one that cannot tell its
                // class is let through.
                if (SUCCEEDED(hr) && !(clsid == CLSID_KxMpegSplitter))
                    return E_INVALIDARG;
            }
        }
        // Forgets the old output size, so the types offered next follow the new stream.
        m_fmt.flags &= ~StreamFormat::Output;
        if (outputConnected()) {
            CMediaType t(m_pOutput->CurrentMediaType());
            writeStreamIntoType(t, false);
            // An output that is already connected has to be renegotiated, because the new input
            // may have another picture size.
            const HRESULT hr = ReconnectPin(m_pOutput, &t);
            if (FAILED(hr))
                return hr;
        }
    }
    if (outputConnected()) {
        IMixerPinConfig* mixer = nullptr;
        // Runs for either pin. The interface is requested just to learn whether the peer has it
        // and is released at once; reordering needs both such a peer and the setting.
        m_mixer = SUCCEEDED(m_pOutput->GetConnected()->QueryInterface(IID_IMixerPinConfig,
                                                                      reinterpret_cast<void**>(&mixer)));
        if (mixer)
            mixer->Release();
        m_reorder = m_mixer && m_set.allowReordering;
    }
    return S_OK;
}

HRESULT CMpegVideoDecoder::BreakConnect(PIN_DIRECTION dir)
{
    if (dir == PINDIR_OUTPUT) {
        // The output size no longer binds, so the next connection is offered the stream's own
        // size.
        m_fmt.flags &= ~StreamFormat::Output;
        m_outputTypeSet = false;
        return S_OK;
    }
    // Without an input there is nothing to decode: the decoder goes, and the output side is
    // disconnected as well.
    releaseDecoder();
    m_started = false;
    if (outputConnected()) {
        IPin* peer = m_pOutput->GetConnected();
        // Disconnecting drops the pin's own reference, so an extra one keeps the peer alive until
        // both ends are done.
        peer->AddRef();
        peer->Disconnect();
        m_pOutput->Disconnect();
        peer->Release();
    }
    return S_OK;
}

// The stream changed: the output connection gets the new picture format on the fly.
HRESULT CMpegVideoDecoder::changeOutputFormat()
{
    // The connection cannot change while samples flow: its type is read without the pin's
    // lock, which belongs to the filter lock (taken before the receive lock elsewhere).
    if (!outputConnected())
        return S_OK;
    CMediaType mt(m_pOutput->CurrentMediaType());
    writeStreamIntoType(mt, true);
    // Set before the peer is asked, so type checks from here on leave the stream values in m_fmt
    // alone.
    m_formatChange = true;
    IPin* peer = m_pOutput->GetConnected();
    HRESULT hr = peer->QueryAccept(&mt);
    if (FAILED(hr))
        return E_FAIL;
    // The peer takes the new type on the existing connection, without a disconnect first.
    hr = peer->ReceiveConnection(m_pOutput, &mt);
    if (FAILED(hr))
        return E_FAIL;
    IMemInputPin* memIn = nullptr;
    if (FAILED(peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&memIn))))
        return E_FAIL;
    IMemAllocator* allocator = nullptr;
    hr = memIn->GetAllocator(&allocator);
    if (SUCCEEDED(hr)) {
        ALLOCATOR_PROPERTIES props{}, actual{};
        // An allocator refuses new properties while it is committed, so the order is decommit,
        // change, notify the peer, commit. Each step runs just when the one before succeeded.
        hr = allocator->Decommit();
        if (SUCCEEDED(hr))
            hr = allocator->GetProperties(&props);
        if (SUCCEEDED(hr)) {
            // The buffer size alone changes; count, alignment and prefix keep the values read from
            // the allocator.
            props.cbBuffer = static_cast<LONG>(mt.lSampleSize);
            hr = allocator->SetProperties(&props, &actual);
        }
        // Buffers too small for the new pictures are refused, as when connecting.
        if (SUCCEEDED(hr) && (actual.cBuffers < props.cBuffers || actual.cbBuffer < props.cbBuffer))
            hr = E_INVALIDARG;
        if (SUCCEEDED(hr))
            hr = memIn->NotifyAllocator(allocator, FALSE);
        if (SUCCEEDED(hr))
            hr = allocator->Commit();
        allocator->Release();
    }
    memIn->Release();
    // The peer has accepted the type by now, so it is recorded even if an allocator step failed;
    // hr still reports that failure to the caller.
    m_pOutput->CurrentMediaType() = mt;
    selectOutputFormat(&mt);
    m_attachType = true;
    return hr;
}
