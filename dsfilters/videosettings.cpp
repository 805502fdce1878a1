// The video decoder's registry values, settings interfaces, option word and persistence.

#include <cstring>

#include "regaccess.h"
#include "videodec.h"

using namespace kxds;

namespace {

// One registry value: its default, whether it is written back, its option key (0: none)
// and its place in the settings record (0: none).
struct SettingRow {
    const char* name;
    int VideoSettings::*field;
    int def;
    bool written;
    DWORD key;
    DWORD offset;
};

// The defaults repeat the initialisers of VideoSettings. A row with key 0 cannot be reached
// through GetOption or SetOption, and one with offset 0 is left out of the settings record, so
// ForceFrameOutput can be set by key only.
constexpr SettingRow kSettings[] = {
    {"MaxSkipFrames", &VideoSettings::maxSkipFrames, 2, true, 0, 0},
    {"MinSkipFrames", &VideoSettings::minSkipFrames, 0, false, 0, 0},
    {"ForceOverlayMixer", &VideoSettings::forceOverlayMixer, 0, true, 16, 4},
    {"SuppressVideoInfo2", &VideoSettings::suppressVideoInfo2, 0, true, 0, 0},
    {"AllowReordering", &VideoSettings::allowReordering, 1, true, 32, 8},
    {"ForceOwnSplitter", &VideoSettings::forceOwnSplitter, 0, true, 17, 12},
    {"Deinterlacing", &VideoSettings::deinterlacing, 0, true, 64, 16},
    {"ShowErrorFrames", &VideoSettings::showErrorFrames, 0, true, 48, 20},
    {"ExportInterlaced", &VideoSettings::exportInterlaced, 0, true, 65, 24},
    {"SkipBFrames", &VideoSettings::skipBFrames, 0, true, 80, 28},
    {"SkipPFrames", &VideoSettings::skipPFrames, 0, true, 81, 32},
    {"ForceFrameOutput", &VideoSettings::forceFrameOutput, 0, false, 49, 0},
    {"DecrementStopTime", &VideoSettings::decrementStopTime, 0, false, 50, 0},
    {"DecodeHalfSize", &VideoSettings::decodeHalfSize, 0, true, 96, 36},
    {"UseClampFormats", &VideoSettings::useClampFormats, 0, true, 112, 40},
    {"OSDPictureTimeCode", &VideoSettings::osdPictureTimeCode, 0, true, 128, 44},
    {"OSDPictureType", &VideoSettings::osdPictureType, 0, true, 129, 48},
    {"OSDGopMarkerBit", &VideoSettings::osdGopMarkerBit, 0, true, 130, 52},
    {"OSDGopDropFrameFlag", &VideoSettings::osdGopDropFrameFlag, 0, true, 131, 56},
    {"OSDAutoScale", &VideoSettings::osdAutoScale, 1, true, 144, 60},
    {"OSDTextSizeScale", &VideoSettings::osdTextSizeScale, 0, true, 145, 64},
};

// Key 0 would match the first row without a key, MaxSkipFrames, so callers have to rule it out
// themselves.
const SettingRow* rowOfKey(DWORD key)
{
    for (const SettingRow& r : kSettings)
        if (r.key == key)
            return &r;
    return nullptr;
}

int rowOfFourcc(DWORD fourcc)
{
    for (int i = 0; i < kOutputFormats; ++i)
        if (kOutputFormatTable[i].fourcc == fourcc)
            return i;
    return -1;
}

// ForceOverlayMixer, AllowReordering and ExportInterlaced: these may not change while the output
// pin is connected.
bool isOutputSideKey(DWORD key)
{
    return key == 16 || key == 32 || key == 65;
}

} // namespace

void CMpegVideoDecoder::readSettings()
{
    // The flags are process-wide, so reading them here also replaces what another filter instance
    // has set.
    for (int i = 0; i < kOutputFormats; ++i)
        g_outputFormatEnabled[i] = readNumber(g_szVideoDecoderKey, kOutputFormatTable[i].name, 1);
    for (const SettingRow& r : kSettings)
        m_set.*r.field = readNumber(g_szVideoDecoderKey, r.name, r.def);
    // The overlay mixer setting wins over SuppressVideoInfo2. That row is a written one, so the
    // next writeSettings stores the 0 as well.
    if (m_set.forceOverlayMixer)
        m_set.suppressVideoInfo2 = 0;
    m_skipLevel = 0;
}

void CMpegVideoDecoder::writeSettings()
{
    for (int i = 0; i < kOutputFormats; ++i)
        writeNumber(g_szVideoDecoderKey, kOutputFormatTable[i].name, g_outputFormatEnabled[i]);
    for (const SettingRow& r : kSettings)
        if (r.written)
            writeNumber(g_szVideoDecoderKey, r.name, m_set.*r.field);
}

// Turns a wanted skip level into the one in force. With skipPFrames set, level 0 becomes 2 while 3
// stays 3; a maxSkipFrames of 1 then cuts either to 1. The minimum is applied last, so it wins if
// it exceeds the maximum.
void CMpegVideoDecoder::applySkipRule(int level)
{
    if (m_set.skipPFrames && level != 3)
        level = 2;
    else if (m_set.skipBFrames && level != 2 && level != 3)
        level = 1;
    level = std::min(m_set.maxSkipFrames, level);
    level = std::max(m_set.minSkipFrames, level);
    m_skipLevel = level;
}

DWORD CMpegVideoDecoder::optionWord() const
{
    DWORD w = static_cast<DWORD>(m_set.deinterlacing) << 8;
    // Clears bits 13 to 16 for the OSD flags below; a deinterlacing value of 32, shifted to
    // 0x2000, would otherwise switch on the picture time code.
    w &= ~0x1E000u;
    if (m_set.osdPictureTimeCode)
        w |= 0x2000;
    if (m_set.osdPictureType)
        w |= 0x4000;
    if (m_set.osdGopMarkerBit)
        w |= 0x8000;
    if (m_set.osdGopDropFrameFlag)
        w |= 0x10000;
    // A fixed text size sets bit 17 and puts the scale in bits 18 to 20: scale 3 gives 0xE0000.
    // Only the low three bits count, so 9 acts as 1.
    if (m_set.osdAutoScale == 0) {
        w &= ~(7u << 18);
        w |= 0x20000 | (static_cast<DWORD>(m_set.osdTextSizeScale & 7) << 18);
    }
    if (!m_reorder)
        w |= KXV_OPT_DISPLAY_ORDER;
    return w;
}

// Needs an existing decoder, since m_decoder is used unchecked; ApplyOptions calls ensureDecoder
// first for that reason.
void CMpegVideoDecoder::applyDecoderOptions()
{
    m_decoder->fn->request(m_decoder, static_cast<intptr_t>(optionWord()), KXV_OPTIONS, nullptr, 0);
    m_decoder->fn->request(m_decoder, 0, KXV_RESET, nullptr, 0);
}

HRESULT CMpegVideoDecoder::GetColorSpace(int index, DWORD* fourcc)
{
    if (index < 0)
        return E_INVALIDARG;
    // This is a success code, so a caller listing the formats must compare for it; SUCCEEDED alone
    // would not end the loop, and fourcc is left unwritten.
    if (index > 6)
        return VFW_S_NO_MORE_ITEMS;
    if (!fourcc)
        return E_POINTER;
    *fourcc = kOutputFormatTable[index].fourcc;
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetColorSpaceEnabled(DWORD fourcc, int* enabled)
{
    const int row = rowOfFourcc(fourcc);
    if (row < 0)
        return E_INVALIDARG;
    if (!enabled)
        return E_POINTER;
    *enabled = g_outputFormatEnabled[row];
    return S_OK;
}

HRESULT CMpegVideoDecoder::SetColorSpaceEnabled(DWORD fourcc, int enabled)
{
    if (IsActive())
        return E_UNEXPECTED;
    const int row = rowOfFourcc(fourcc);
    if (row < 0)
        return E_INVALIDARG;
    g_outputFormatEnabled[row] = enabled;
    // Reconnecting negotiates the output type again under the new flag. Only this filter's pin is
    // reconnected, although the flag holds for the whole process.
    if (outputConnected())
        ReconnectPin(m_pOutput, nullptr);
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetSettings(KxMpegVideoDecoderSettings* s)
{
    if (!s)
        return E_POINTER;
    BYTE* rec = reinterpret_cast<BYTE*>(s);
    // The caller's cbSize decides how much is filled in: with 20, the fields at offsets 4 to 16
    // are written and the one at 20 is not.
    for (const SettingRow& r : kSettings)
        if (r.offset && s->cbSize >= r.offset + 4)
            std::memcpy(rec + r.offset, &(m_set.*r.field), 4);
    return S_OK;
}

// Applies what it can: a field locked by a connection is skipped, even if its value is unchanged,
// and the others are still stored.
HRESULT CMpegVideoDecoder::SetSettings(const KxMpegVideoDecoderSettings* s)
{
    if (!s)
        return E_POINTER;
    const BYTE* rec = reinterpret_cast<const BYTE*>(s);
    bool outRefused = false, inRefused = false;
    for (const SettingRow& r : kSettings) {
        if (!r.offset || s->cbSize < r.offset + 4)
            continue;
        if (isOutputSideKey(r.key) && outputConnected()) {
            outRefused = true;
            continue;
        }
        if (r.key == 17 && inputConnected()) {
            inRefused = true;
            continue;
        }
        std::memcpy(&(m_set.*r.field), rec + r.offset, 4);
    }
    if (outputConnected())
        ReconnectPin(m_pOutput, nullptr);
    // The skip switches may just have changed; turning on skipBFrames at level 0 raises the level
    // to 1 here, within the configured limits.
    applySkipRule(m_skipLevel);
    if (outRefused && inRefused)
        return E_UNEXPECTED;
    // 0x11 and 0x10 are positive, so SUCCEEDED accepts them; they report a partial update. Even
    // E_UNEXPECTED above does not mean that nothing was stored.
    if (outRefused)
        return 0x11;
    if (inRefused)
        return 0x10;
    return S_OK;
}

HRESULT CMpegVideoDecoder::GetOption(DWORD key, int* value)
{
    if (!value)
        return E_POINTER;
    if (key == KX_OPTION_INPUT_CONNECTED) {
        *value = inputConnected() ? 1 : 0;
        return S_OK;
    }
    if (key == KX_OPTION_OUTPUT_CONNECTED) {
        *value = outputConnected() ? 1 : 0;
        return S_OK;
    }
    const SettingRow* r = rowOfKey(key);
    if (!r || key == 0)
        return E_INVALIDARG;
    *value = m_set.*r->field;
    return S_OK;
}

HRESULT CMpegVideoDecoder::SetOption(DWORD key, int value)
{
    const SettingRow* r = key ? rowOfKey(key) : nullptr;
    if (!r)
        return E_INVALIDARG;
    // A missing pin is refused just like a connected one.
    if (isOutputSideKey(key) && (!m_pOutput || m_pOutput->IsConnected()))
        return E_UNEXPECTED;
    if (key == 17 && (!m_pInput || m_pInput->IsConnected()))
        return E_UNEXPECTED;
    // Only the setting changes here; the deinterlacing and OSD values reach the decoder when
    // applyDecoderOptions next sends the option word.
    m_set.*r->field = value;
    // DecodeHalfSize and UseClampFormats are accepted while connected, at the price of a
    // reconnection.
    if ((key == 96 || key == 112) && outputConnected())
        ReconnectPin(m_pOutput, nullptr);
    return S_OK;
}

HRESULT CMpegVideoDecoder::ApplyOptions()
{
    if (!ensureDecoder())
        return E_FAIL;
    applyDecoderOptions();
    return S_OK;
}

HRESULT CMpegVideoDecoder::WriteToStream(IStream* stream)
{
    // Only the enable flags are saved, not the VideoSettings values. They carry no names, so the
    // order of the format table is part of the stored layout. SizeMax allows 24 bytes for each of
    // the 7 rows, 168 in all.
    for (int i = 0; i < kOutputFormats; ++i) {
        const HRESULT hr = WriteInt(stream, g_outputFormatEnabled[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CMpegVideoDecoder::ReadFromStream(IStream* stream)
{
    // Must follow the order of WriteToStream. If a read fails midway, the rows already read keep
    // their new values.
    for (int i = 0; i < kOutputFormats; ++i) {
        HRESULT hr = S_OK;
        g_outputFormatEnabled[i] = ReadInt(stream, hr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
