/*
 * Plays the capture library's side of a session without any device, so that tests can send single
 * requests in whatever order they like. Requests are packed into small byte records and go out
 * through the notify of the video stream, whose callback leads into the session. Media data first
 * goes into the buffer of its own stream and is then announced there. The session has to outlive
 * this object, because both streams keep its address.
 */
#pragma once
// A stand-in for the capture library in tests: two buffer streams on a capture session,
// requests sent through the video stream's notify, data written and committed first.

#include <cstring>
#include <string>
#include <vector>

#include "capturesession.h"
#include "kxplugcore/any.h"
#include "ringbuffer.h"

namespace captest {

// The type of v decides how many bytes are written, and memcpy allows offsets that are not aligned
// for it.
template <class T>
void put(uint8_t* rec, int offset, T v)
{
    std::memcpy(rec + offset, &v, sizeof v);
}

class TestLibrary {
public:
    explicit TestLibrary(kxcap::CaptureSession& s)
    {
        video = createBufferStream(KX_CAP_VIDEO_CAPACITY, KX_CAP_VIDEO_CAPACITY, &kxcap::CaptureSession::dataCallback, &s);
        audio = createBufferStream(KX_CAP_AUDIO_CAPACITY, KX_CAP_AUDIO_CAPACITY, &kxcap::CaptureSession::dataCallback, &s);
    }
    ~TestLibrary()
    {
        freeBufferStream(video);
        freeBufferStream(audio);
    }
    intptr_t send(int32_t code, void* record = nullptr, int32_t size = 0)
    {
        return video->writer.notify(0, code, record, size);
    }
    intptr_t selectPreset(int n) { return send(KX_CAP_SELECT_PRESET, reinterpret_cast<void*>(intptr_t{n})); }
    // The size counts bytes and includes the closing zero: "o.mpg" gives 6 units, so 12. The
    // buffer is local and valid during the call alone.
    intptr_t output(const std::string& utf8)
    {
        std::u16string name = Any(utf8).asWString();
        name.push_back(0);
        return send(KX_CAP_OUTPUT_FILE, name.data(), static_cast<int32_t>(name.size() * 2));
    }
    intptr_t videoFormat(uint32_t fourcc, int w, int h, int32_t duration)
    {
        uint8_t rec[20] = {};
        put(rec, 0, fourcc);
        put(rec, 4, w);
        put(rec, 8, h);
        put(rec, 12, duration);
        return send(KX_CAP_VIDEO_FORMAT, rec, 20);
    }
    // The widths are spelled out because a plain int would write four bytes and run over the
    // neighbouring field. Bytes 8 to 13 and 16 to 19 stay zero.
    intptr_t audioFormat(int rate, int channels, int bits)
    {
        uint8_t rec[20] = {};
        put<uint16_t>(rec, 0, 1);
        put<uint16_t>(rec, 2, static_cast<uint16_t>(channels));
        put<uint32_t>(rec, 4, static_cast<uint32_t>(rate));
        put<uint16_t>(rec, 14, static_cast<uint16_t>(bits));
        return send(KX_CAP_AUDIO_FORMAT, rec, 20);
    }
    // Writes and commits the bytes, then notifies with `count` (which may differ).
    intptr_t videoData(const std::vector<uint8_t>& bytes, uint32_t count)
    {
        return data(video, KX_CAP_VIDEO_DATA, bytes, count, KX_CAP_VIDEO_DATA_RECORD);
    }
    intptr_t audioData(const std::vector<uint8_t>& bytes)
    {
        return data(audio, KX_CAP_AUDIO_DATA, bytes, static_cast<uint32_t>(bytes.size()), KX_CAP_AUDIO_DATA_RECORD);
    }

    KxBufferStream* video = nullptr;
    KxBufferStream* audio = nullptr;

private:
    // The bytes are committed with move before notify, so the session can read them inside the
    // callback. Without room in the buffer nothing is sent and the result is -100.
    static intptr_t data(KxBufferStream* s, int32_t code, const std::vector<uint8_t>& bytes, uint32_t count, int recSize)
    {
        void* region = s->writer.region(static_cast<uint32_t>(bytes.size()));
        if (!region)
            return -100;
        std::memcpy(region, bytes.data(), bytes.size());
        s->writer.move(static_cast<uint32_t>(bytes.size()));
        uint8_t rec[32] = {};
        put(rec, 0, count);
        return s->writer.notify(0, code, rec, recSize);
    }
};

} // namespace captest
