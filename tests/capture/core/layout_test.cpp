// The binary layouts handed to the capture library.

#include <gtest/gtest.h>

#include "kxcapture/grabhost.h"

namespace {

// One row of the table. The offset member also carries the sizes of whole structures, so both
// kinds of check share one loop.
struct Field {
    const char* name;
    size_t offset;
    size_t expected;
};

TEST(CaptureLayout, SizesAndOffsets)
{
    // The numbers fit together, which helps when a field has to change. The selection starts at
    // 2128 and is 528 bytes long, so sdiFlag follows at 2656. In a stream the two tables of 112
    // bytes put the reader at 112 and the ring at 224. In the menu, kind, user and number are 2048
    // bytes apart and text, container and rates take 4096 each, as 512 entries of four and of
    // eight bytes do. A member inserted in the middle moves everything behind it.
    const Field fields[] = {
        {"block", sizeof(KxCaptureSettings), 4992},
        {"block.text[1]", offsetof(KxCaptureSettings, text[1]), 524},
        {"block.text[3]", offsetof(KxCaptureSettings, text[3]), 1564},
        {"block.videoStream", offsetof(KxCaptureSettings, videoStream), 2088},
        {"block.audioStream", offsetof(KxCaptureSettings, audioStream), 2096},
        {"block.parentWindow", offsetof(KxCaptureSettings, parentWindow), 2104},
        {"block.presetMenu", offsetof(KxCaptureSettings, presetMenu), 2112},
        {"block.deviceTable", offsetof(KxCaptureSettings, deviceTable), 2120},
        {"block.selection", offsetof(KxCaptureSettings, selection), 2128},
        {"block.sdiFlag", offsetof(KxCaptureSettings, sdiFlag), 2656},
        {"block.eventCallback", offsetof(KxCaptureSettings, eventCallback), 4976},
        {"selection", sizeof(KxCaptureSelection), 528},
        {"selection.captureTime", offsetof(KxCaptureSelection, captureTime), 12},
        {"selection.output", offsetof(KxCaptureSelection, output), 16},
        {"menu", sizeof(KxPresetMenu), 20488},
        {"menu.kind", offsetof(KxPresetMenu, kind), 8},
        {"menu.user", offsetof(KxPresetMenu, user), 2056},
        {"menu.number", offsetof(KxPresetMenu, number), 4104},
        {"menu.text", offsetof(KxPresetMenu, text), 6152},
        {"menu.container", offsetof(KxPresetMenu, container), 10248},
        {"menu.profile", offsetof(KxPresetMenu, profile), 14344},
        {"menu.rates", offsetof(KxPresetMenu, rates), 16392},
        {"stream", sizeof(KxBufferStream), 248},
        {"stream.reader", offsetof(KxBufferStream, reader), 112},
        {"stream.ring", offsetof(KxBufferStream, ring), 224},
        {"stream.callback", offsetof(KxBufferStream, callback), 232},
        {"stream.user", offsetof(KxBufferStream, user), 240},
        {"table", sizeof(KxStreamTable), 112},
        {"table.slot[11]", offsetof(KxStreamTable, slot[11]), 88},
        {"table.slot[13]", offsetof(KxStreamTable, slot[13]), 104},
    };
    // EXPECT rather than ASSERT lets the loop go on, so one run names all the rows that moved.
    for (const Field& f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.name;
    // Pointer fields lie at 8-byte offsets.
    for (size_t o : {offsetof(KxCaptureSettings, videoStream), offsetof(KxCaptureSettings, presetMenu),
                     offsetof(KxCaptureSettings, deviceTable), offsetof(KxCaptureSettings, eventCallback),
                     offsetof(KxPresetMenu, text), offsetof(KxPresetMenu, container), offsetof(KxPresetMenu, rates)})
        EXPECT_EQ(o % 8, 0u);
    // The last name of each kind (256 units) still lies inside its part of the table.
    EXPECT_LE(KX_DEVTAB_VIDEO_NAME + KX_DEVTAB_VIDEO_STRIDE * (KX_DEVTAB_MAX - 1) + 512, KX_DEVTAB_AUDIO_COUNT);
    // 256 units of two bytes are the 512 added here. The audio names are measured against the size
    // of the whole table, the video names against the start of the audio part.
    EXPECT_LE(KX_DEVTAB_AUDIO_NAME + KX_DEVTAB_AUDIO_STRIDE * (KX_DEVTAB_MAX - 1) + 512, KX_DEVTAB_BYTES);
}

} // namespace
