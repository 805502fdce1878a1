#pragma once
// The capture program's side of a capture run, without Qt: the preset menu, the preset
// query, the encoder state fed through the buffer streams, and the run itself.
//
// Threads: the menu and the preset query belong to the main thread before a run. During a
// run the capture library calls onCaptureData (through the streams' notify) and
// onCaptureEvent from its capture thread; the only state shared with the waiting main
// thread is the two marks, which are atomic. No lock is taken here.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "kxcapture/grabhost.h"
#include "kxplugcore/frame.h"
#include "kxplugcore/kxtypes.h"

class AnyVector;
class KxEncodePipe;
class KxPushEncoder;
class KxUserPresets;

namespace kxcap {

// Frames per second of a frame duration in units of 100 ns (0 for a duration of 0).
double fpsFromDuration(double duration);

class CaptureSession {
public:
    CaptureSession();
    ~CaptureSession();

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // ---- the preset menu (handed to the library as it lies in memory)
    KxPresetMenu& menu() { return m_menu; }
    // Appends an entry; false when the menu is full (512 entries). The text is cut at
    // 255 characters.
    bool addMenuEntry(int kind, int user, int number, const std::u16string& text, void* container,
                      int profile);
    void setBuiltinMark() { m_menu.builtinMark = m_menu.count; }
    // The user-preset container the menu's user entries point to (owned here).
    KxUserPresets* userPresets();
    // Queries every selectable entry (frame-rate slots); headings get a null slot.
    void queryAllPresets();

    // ---- preset state
    int currentPreset() const { return m_presetNumber; }
    void setCurrentPreset(int n) { m_presetNumber = n; }
    // Applies the current preset to the encode pipe; 0, or -1 for an invalid built-in
    // number (the pipe is then gone). `slot` receives the allowed frame rates.
    int queryPreset(void** slot);
    // Clears the encoder marks and makes a fresh encode pipe; 0, or -1 when the registry
    // has no encode pipe.
    int openEncodePipe();
    // Deletes the push encoder and the encode pipe.
    void releaseEncoders();
    KxEncodePipe* encodePipe() const { return m_pipe; }
    const char16_t* extensionText() const { return m_extension; }
    int profile() const { return m_profile; }

    // ---- the data callback
    intptr_t onCaptureData(KxStreamTable* reader, intptr_t a, int32_t code, void* record,
                           int32_t size);
    static intptr_t dataCallback(void* user, KxStreamTable* reader, intptr_t a, int32_t code,
                                 void* record, int32_t size);
    bool running() const { return m_running; }
    // The push encoder of the current capture (null before an output file was given).
    const KxPushEncoder* pushEncoder() const { return m_push; }
    // The text of the last failure of the encoding (empty when none).
    std::string lastError() const { return m_lastError; }
    // Output file name of the current capture (UTF-16).
    const std::u16string& outputFile() const { return m_outputFile; }
    int64_t frameCounter() const { return m_frameCounter; }

    // ---- the run
    // One capture run: with a selection a command-line capture (0 when it started and
    // ran, else the library's start result), without one the library's dialog.
    int runCapture(const KxCaptureSelection* selection);
    void setParentWindow(int32_t value) { m_parentWindow = value; }
    int32_t parentWindow() const { return m_parentWindow; }
    // Where libwiregrab.so is looked for (the program's folder).
    void setWireGrabFolder(const std::string& folder) { m_wireGrabFolder = folder; }
    // SDI flag of the optional wiregrab library: 1 when it reports an SDI device.
    uint8_t sdiFlag() const;
    // Fills `block` as a run does (texts, parent window); no streams, menu or callback.
    void fillBlock(KxCaptureSettings& block) const;

    // The library's event callback and the two marks it sets.
    static void onCaptureEvent(int32_t code, int32_t, int32_t, int32_t);
    static std::atomic<bool> stopRequested;
    static std::atomic<bool> timeElapsed;

    // Seams: the console messages go to `out` (standard output by default); the key wait
    // reads `fd` (standard input by default).
    static void setConsole(std::FILE* out);
    static void setKeyInput(int fd);

private:
    int selectPreset(int number);
    int wantStream(int type);
    int dropStream(int type);
    int videoFormat(const uint8_t* rec);
    int audioFormat(const uint8_t* rec);
    int startEncoding();
    int stopEncoding();
    int videoData(KxStreamTable* reader, uint32_t count);
    int audioData(KxStreamTable* reader, uint32_t count);
    int addPipeStream(int type);
    void waitForStop(int captureTime);

    KxPresetMenu m_menu{};
    std::unique_ptr<KxUserPresets> m_userPresets;
    int32_t m_parentWindow = 123456;
    std::string m_wireGrabFolder;

    // Preset state.
    int m_presetNumber = -1;
    KxEncodePipe* m_pipe = nullptr;
    bool m_pipeOpen = false;
    int m_profile = 0;
    char16_t m_extension[128] = {};
    std::string m_presetError; // why the engine refused the current preset
    bool m_videoAdded = false, m_audioAdded = false;

    // Encoder state.
    KxPushEncoder* m_push = nullptr;
    bool m_pushMade = false;
    bool m_videoWanted = false, m_audioWanted = false, m_running = false;
    bool m_videoInEncoder = false, m_audioInEncoder = false;
    int64_t m_frameCounter = 0;
    std::u16string m_outputFile;
    uint32_t m_fourcc = 0;
    int m_width = 0, m_height = 0;
    KxFramerate m_rate{24, 1};
    double m_fps = 0;
    int m_sampleRate = 0, m_channels = 0, m_bitsPerSample = 0, m_bytesPerSample = 0;
    KxFrame m_inFrame, m_outFrame;
    KxPcm m_pcm;
    std::string m_lastError;
};

} // namespace kxcap
