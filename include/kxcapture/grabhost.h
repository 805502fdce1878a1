#pragma once
// The binary interface between kxhvxcapture and the capture library GrabHost.
//
// Everything here is handed across the library boundary as it lies in memory: the
// settings block, the selection record, the preset menu, the device table and the two
// buffer streams with their function tables. Integers are 32-bit little-endian, texts
// zero-terminated UTF-16 (char16_t), pointers 8 bytes wide at 8-byte offsets; the sizes
// and offsets are pinned by static_asserts below and by a test.
//
// Threads: the library calls the event callback and the streams' functions from its own
// capture thread; the program answers without taking a lock (one writer, one reader).

#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------------ codes

// Requests the library sends through a stream's notify (hexadecimal by tradition).
enum KxCaptureRequest : int32_t {
    KX_CAP_AUDIO_FORMAT = 0x10101010,
    KX_CAP_VIDEO_FORMAT = 0x10101011,
    KX_CAP_NOP_12 = 0x10101012,
    KX_CAP_START = 0x10101013,
    KX_CAP_STOP = 0x10101014,
    KX_CAP_OUTPUT_FILE = 0x10101015,
    KX_CAP_SELECT_PRESET = 0x10101016,
    KX_CAP_AUDIO_WANTED = 0x10101017,
    KX_CAP_AUDIO_NOT_WANTED = 0x10101018,
    KX_CAP_VIDEO_WANTED = 0x10101019,
    KX_CAP_VIDEO_NOT_WANTED = 0x1010101A,
    KX_CAP_RUNNING = 0x1010101B,
    KX_CAP_NOP_1C = 0x1010101C,
    KX_CAP_FRAMERATE_ALLOWED = 0x1010101D,
    KX_CAP_VIDEO_DATA = 0xF0001,
    KX_CAP_AUDIO_DATA = 0xF0002,
};

// Answers of the data callback besides 0.
enum KxCaptureAnswer : int32_t {
    KX_CAP_ERR_OPEN = 0x8601,   // the push encoder did not open
    KX_CAP_ERR_START = 0x8602,  // the push encoder did not start
    KX_CAP_ERR_FORMAT = 0x8603, // no input frame for the video format
};

// Events the library reports through the event callback (decimal by tradition).
enum KxCaptureEvent : int32_t {
    KX_CAP_EVT_DEVICE_LOST = 5123,
    KX_CAP_EVT_TIME_ELAPSED = 5125,
    KX_CAP_EVT_SIZE_REACHED = 5126,
    KX_CAP_EVT_4GB_REACHED = 5127,
    KX_CAP_EVT_DISK_FULL = 5128,
};

// First arguments of the library's calls.
constexpr int KX_CAP_CL_MODE = 66;      // CLCaptureStart / CLCaptureStop
constexpr int KX_CAP_DIALOG = 30;       // DisplayCaptureDialog: the library's own dialog
constexpr int KX_CAP_LIST_DEVICES = 34; // DisplayCaptureDialog: fill the device table

// Profile codes the capture looks at.
constexpr int32_t KX_CAP_PROFILE_USER = 0x10000C8;
constexpr int32_t KX_CAP_PROFILE_CAPTURE = 0x216000F;

// ------------------------------------------------------------------ buffer streams

struct KxStreamTable;
struct KxRingBuffer;

// Data callback: (user data, reader table, a, code, record, size) -> answer. An address
// is a possible answer (select preset), hence intptr_t.
using KxCaptureDataFn = intptr_t (*)(void* user, KxStreamTable* reader, intptr_t a, int32_t code,
                                     void* record, int32_t size);

// Function shapes of the table slots; every function takes its own table first.
using KxStreamCountFn = uint32_t (*)(KxStreamTable*);
using KxStreamRegionFn = void* (*)(KxStreamTable*, uint32_t count);
using KxStreamMoveFn = uint32_t (*)(KxStreamTable*, uint32_t count);
using KxStreamWriteFn = uint32_t (*)(KxStreamTable*, const void* src, uint32_t count);
using KxStreamReadFn = uint32_t (*)(KxStreamTable*, void* dst, uint32_t count);
using KxStreamNotifyFn = intptr_t (*)(KxStreamTable*, intptr_t a, int32_t code, void* record,
                                      int32_t size);
using KxStreamZeroFn = intptr_t (*)(KxStreamTable*, intptr_t, int32_t, void*, int32_t);
using KxStreamVoidFn = void (*)(KxStreamTable*);

// 14 slots. Writer: 0 free count, 1 request, 2 commit, 3 write, 4 margin, 5 notify,
// 7 no-op, 11 = 1 (writer mark). Reader: 0 readable count, 1 peek, 2 consume, 3 read,
// 4 margin, 5 returns 0, 7 no-op, 11 = 0. Slot 13 is the stream object.
struct KxStreamTable {
    void* slot[14];

    uint32_t count() { return reinterpret_cast<KxStreamCountFn>(slot[0])(this); }
    void* region(uint32_t n) { return reinterpret_cast<KxStreamRegionFn>(slot[1])(this, n); }
    uint32_t move(uint32_t n) { return reinterpret_cast<KxStreamMoveFn>(slot[2])(this, n); }
    uint32_t margin() { return reinterpret_cast<KxStreamCountFn>(slot[4])(this); }
    // Writer only.
    uint32_t write(const void* src, uint32_t n)
    {
        return reinterpret_cast<KxStreamWriteFn>(slot[3])(this, src, n);
    }
    intptr_t notify(intptr_t a, int32_t code, void* record, int32_t size)
    {
        return reinterpret_cast<KxStreamNotifyFn>(slot[5])(this, a, code, record, size);
    }
    // Reader only.
    uint32_t read(void* dst, uint32_t n)
    {
        return reinterpret_cast<KxStreamReadFn>(slot[3])(this, dst, n);
    }
    bool isWriter() const { return reinterpret_cast<intptr_t>(slot[11]) == 1; }
};

struct KxBufferStream {
    KxStreamTable writer;     // 0
    KxStreamTable reader;     // 112
    KxRingBuffer* ring;       // 224
    KxCaptureDataFn callback; // 232
    void* user;               // 240
};

// ------------------------------------------------------------------ records

constexpr int KX_CAP_TEXT_UNITS = 260; // 520-byte texts of the block
constexpr int KX_CAP_NAME_UNITS = 256; // 255 characters and the terminator

struct KxCaptureSelection {
    int32_t videoDevice; // -1 none
    int32_t audioDevice; // -1 none
    int32_t preset;
    int32_t captureTime; // seconds, -1 unlimited
    char16_t output[KX_CAP_NAME_UNITS];
};

struct KxPresetMenu;

using KxCaptureEventFn = void (*)(int32_t code, int32_t, int32_t, int32_t);

struct KxCaptureSettings {
    int32_t size;                        // 4992
    char16_t text[4][KX_CAP_TEXT_UNITS]; // "Corvanta", "CapTest", "Capture", ""
    int32_t zero0;
    KxBufferStream* videoStream; // 0 when listing devices
    KxBufferStream* audioStream;
    int32_t parentWindow; // "-hwnd" or 123456
    int32_t pad0;
    KxPresetMenu* presetMenu;
    uint8_t* deviceTable; // only when listing devices
    KxCaptureSelection selection;
    uint8_t sdiFlag;
    uint8_t reserved[2319];
    KxCaptureEventFn eventCallback; // capture runs only
    int32_t zero1;
    int32_t pad1;
};

constexpr int KX_MENU_ENTRIES = 512;
constexpr int KX_MENU_TEXT_BYTES = 512;

struct KxPresetMenu {
    int32_t count;
    int32_t builtinMark;              // entry count after the last built-in group
    int32_t kind[KX_MENU_ENTRIES];    // 1 heading, 0 preset
    int32_t user[KX_MENU_ENTRIES];    // 1 for a user preset
    int32_t number[KX_MENU_ENTRIES];  // -1 for a heading
    char16_t* text[KX_MENU_ENTRIES];  // 512-byte buffers
    void* container[KX_MENU_ENTRIES]; // the user-preset container (KxUserPresets)
    int32_t profile[KX_MENU_ENTRIES];
    void* rates[KX_MENU_ENTRIES]; // AnyVector of KxFramerate, or null
};

// The device table: raw bytes with fixed positions.
constexpr int KX_DEVTAB_BYTES = 123136;
constexpr int KX_DEVTAB_MAX = 20;
constexpr int KX_DEVTAB_VIDEO_COUNT = 8;
constexpr int KX_DEVTAB_VIDEO_NAME = 2068;
constexpr int KX_DEVTAB_VIDEO_STRIDE = 3080;
constexpr int KX_DEVTAB_AUDIO_COUNT = 61612;
constexpr int KX_DEVTAB_AUDIO_NAME = 63668;
constexpr int KX_DEVTAB_AUDIO_STRIDE = 3076;

// Records of the requests.
constexpr int KX_CAP_FORMAT_RECORD = 20; // audio and video format
constexpr int KX_CAP_VIDEO_DATA_RECORD = 32;
constexpr int KX_CAP_AUDIO_DATA_RECORD = 16;
constexpr int KX_CAP_RATE_QUERY_RECORD = 24; // double duration at 8, vector address at 16
constexpr int KX_CAP_OUTPUT_UNITS = 1024;    // output-file record: up to 1023 units

// The two streams of a capture run: capacity and margin in bytes.
constexpr uint32_t KX_CAP_AUDIO_CAPACITY = 1048576;
constexpr uint32_t KX_CAP_VIDEO_CAPACITY = 6635520; // 1920 x 1152 x 3

static_assert(sizeof(KxStreamTable) == 112);
static_assert(sizeof(KxBufferStream) == 248);
static_assert(offsetof(KxBufferStream, reader) == 112);
static_assert(offsetof(KxBufferStream, ring) == 224);
static_assert(offsetof(KxBufferStream, callback) == 232);
static_assert(offsetof(KxBufferStream, user) == 240);
static_assert(sizeof(KxCaptureSelection) == 528);
static_assert(sizeof(KxCaptureSettings) == 4992);
static_assert(offsetof(KxCaptureSettings, videoStream) == 2088);
static_assert(offsetof(KxCaptureSettings, parentWindow) == 2104);
static_assert(offsetof(KxCaptureSettings, presetMenu) == 2112);
static_assert(offsetof(KxCaptureSettings, selection) == 2128);
static_assert(offsetof(KxCaptureSettings, sdiFlag) == 2656);
static_assert(offsetof(KxCaptureSettings, eventCallback) == 4976);
static_assert(sizeof(KxPresetMenu) == 20488);
static_assert(offsetof(KxPresetMenu, text) == 6152);
static_assert(offsetof(KxPresetMenu, profile) == 14344);
static_assert(offsetof(KxPresetMenu, rates) == 16392);

// ------------------------------------------------------------------ the library's calls

extern "C" {
// Starts a command-line capture with the block's selection; 0 = started (the start
// request was answered 0). The capture goes on in the library's thread.
int CLCaptureStart(int mode, KxCaptureSettings* block);
// Stops it: sends stop and waits for the capture thread.
void CLCaptureStop(int mode, KxCaptureSettings* block);
// 30: the library's own capture dialog (returns when it closes); 34: fills the device
// table of the block.
int DisplayCaptureDialog(int mode, KxCaptureSettings* block);
}

// The optional SDI library "wiregrab": WireGrabGetCaps() == 2 means an SDI device.
using KxWireGrabGetCapsFn = int (*)();
