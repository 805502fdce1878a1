#pragma once
// The MPEG audio section of the "Basic Settings" tab: layer, channel mode, bitrate,
// psychoacoustic model and emphasis as combo boxes, the four header bits as check boxes.
// It knows nothing of the settings block: each user change leaves as a one-field
// ConfigState, and applyState shows the dialog's whole state (the bitrate list follows
// the state's "Audio Frequency" and "Layer").

#include <memory>

#include "kxdlg/configpage.h"

class QComboBox;

namespace Ui {
class IMPEGAudioPage;
}

class MPEGAudioPage : public KxConfigPage {
    Q_OBJECT
public:
    explicit MPEGAudioPage(QWidget* parent = nullptr);
    ~MPEGAudioPage() override;
    Ui::IMPEGAudioPage* form() const { return ui.get(); }

    // Rebuilds the bitrate list, then sets every control (exact text match for the
    // combo boxes) with its signals blocked.
    void applyState(const ConfigState& state) override;
    // Fills the layer, mode, psychoacoustic model and emphasis lists; the bitrate list
    // stays empty until a state arrives.
    void fillLists();
    // The fourteen bitrates of the state's "Audio Frequency" (0 when absent) and "Layer".
    void fillBitrateList(const ConfigState& state);

public slots:
    void slotChangeLayer(const QString& text);
    void slotChangeMode(const QString& text);
    void slotChangeBitrate(const QString& text);
    void slotChangePsychModel(const QString& text);
    void slotChangeEmphasis(const QString& text);
    void slotTogglePrivateBit(bool on);
    void slotToggleCopyrightBit(bool on);
    void slotToggleErrorProtectionBit(bool on);
    void slotToggleOriginalBit(bool on);

private:
    std::unique_ptr<Ui::IMPEGAudioPage> ui;
};
