#pragma once
// The AAC encoder's settings dialog: edits its own copy of the 256-byte settings block.

#include <QDialog>

#include <memory>

#include "kxblocks/aac_a_settings.h"

namespace Ui {
class AacEncDlgClass;
}

class AacEncDlg : public QDialog {
    Q_OBJECT

public:
    explicit AacEncDlg(QWidget* parent = nullptr);
    ~AacEncDlg() override;

    // Takes a copy of the 256 bytes at `block` with the encoder's sample rate and engine
    // profile code, and sets the controls from them. With `lockBitrate` the bitrate and
    // its mode are shown but cannot be changed.
    void setSettings(const void* block, int samplerate, int profile, bool lockBitrate);
    // Copies the edited block (256 bytes) to `out` and hands out the sample rate.
    void getSettings(void* out, int* samplerate) const;

    // The names of the bitrate modes, indexed by mode (kxb_aac_rate_mode).
    static const char* const kBitrateModeNames[AAC_RATE_TRANSCODING + 1];
    // True when `profile` has its header kind chosen by the user (ADTS or LATM).
    static bool headerSelectable(int profile);
    // True when the profile fixes the MPEG version.
    static bool mpegVersionLocked(int profile);
    // The highest bitrate index offered in constant bit rate mode.
    static int lastBitrateIndex(int profile, int samplerate);

private slots:
    void onCutoff(bool checked);
    void onCustomCutoff(int value);
    void onBitrateMode(int item);
    void onBitrate(int item);
    void onMpegVer();
    void onHeader();
    void onCrc(int state);

private:
    void fillBitrates();

    std::unique_ptr<Ui::AacEncDlgClass> ui;
    aac_a_settings m_s;
    int m_profile = 0;
    int m_samplerate = 0;
};
