#pragma once
// The five sections of the multiplexer's "Basic Settings" tab. They know nothing of the
// settings block: each user edit leaves as a one-field ConfigState, and applyState sets
// every control (value and enabled flag) with its signals blocked. Which controls are
// enabled is the dialog's decision; the video section hides its buffer-size and
// telecine rows for good.

#include <memory>

#include "kxdlg/configpage.h"

namespace Ui {
class IGeneralOptionPage;
class IDelayOptionPage;
class IPackOptionPage;
class IVideoOptionPage;
class IMiscPage;
}

// "VBR Muxing", "Align Sequence Headers", "Write Program End Code", "Pad VCD Audio",
// "Add SVCD Scan Offsets" (bools).
class GeneralOptionPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit GeneralOptionPage(QWidget* parent = nullptr);
    ~GeneralOptionPage() override;
    Ui::IGeneralOptionPage* form() const { return ui.get(); }

public slots:
    void slotToggleVBRMuxing(bool on);
    void slotToggleSeqHeaders(bool on);
    void slotToggleProgEndCode(bool on);
    void slotToggleVCDAudioPad(bool on);
    void slotToggleSVCDScanOffsets(bool on);

private:
    std::unique_ptr<Ui::IGeneralOptionPage> ui;
};

// "Sector Delay", "Video Delay", "Audio Delay" in milliseconds (0 to 2,000,000,000).
class DelayOptionPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit DelayOptionPage(QWidget* parent = nullptr);
    ~DelayOptionPage() override;
    Ui::IDelayOptionPage* form() const { return ui.get(); }

public slots:
    void slotChangeSectorDelay(int ms);
    void slotChangeVideoDelay(int ms);
    void slotChangeAudioDelay(int ms);

private:
    std::unique_ptr<Ui::IDelayOptionPage> ui;
};

// "Sector Size" (bytes), "Packets Per Pack", "Mux Rate" (kbit/s), "Extra Padding
// Packets" (per second).
class PackOptionPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit PackOptionPage(QWidget* parent = nullptr);
    ~PackOptionPage() override;
    Ui::IPackOptionPage* form() const { return ui.get(); }

public slots:
    void slotChangeSectorSize(int bytes);
    void slotChangePacketsPerPack(int packets);
    void slotChangeMuxRate(int kbps);
    void slotChangePaddingPackets(int packets);

private:
    std::unique_ptr<Ui::IPackOptionPage> ui;
};

// "Timestamp Mode" (one of the timestamp names), and the hidden "Video Buffer Size" and
// "Telecine Mode".
class VideoOptionPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit VideoOptionPage(QWidget* parent = nullptr);
    ~VideoOptionPage() override;
    Ui::IVideoOptionPage* form() const { return ui.get(); }

    // Fills the timestamp list (translated in this page's context), leaves the telecine
    // list empty and hides the buffer-size and telecine rows.
    void initLists();

public slots:
    void slotChangeBufferSize(int kbytes);
    void slotChangeTimestampMode(const QString& text);
    void slotChangeTelecineMode(const QString& text);

private:
    std::unique_ptr<Ui::IVideoOptionPage> ui;
};

// "PCR Limit", "PSI Limit" (ms, 0 to 1,000), "Network ID", "Transport ID" (0 to 65,535);
// 0 shows as "Auto".
class MiscPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit MiscPage(QWidget* parent = nullptr);
    ~MiscPage() override;
    Ui::IMiscPage* form() const { return ui.get(); }

public slots:
    void slotChangePCRlimit(int ms);
    void slotChangePSIlimit(int ms);
    void slotChangeNetwork(int id);
    void slotChangeTransport(int id);

private:
    std::unique_ptr<Ui::IMiscPage> ui;
};
