#pragma once
// The PCM encoder's settings dialog: the framework's audio window on an
// pcm_param_set, with the "Basic Settings" tab of the PCM audio page and the encoder
// library's check (or the local one) run for the set's audio type and sample rate.

#include <memory>

#include "kxdlg/audiodialog.h"
#include "pcmplugin.h"

class BasicPage;

namespace Ui {
class IPCMEncoderDlg;
}

class PCMEncoderDlg : public KxAudioEncoderDialog {
    Q_OBJECT
public:
    PCMEncoderDlg(pcm_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~PCMEncoderDlg() override;

    const pcm_param_set& working() const { return *reinterpret_cast<const pcm_param_set*>(workingSettings()); }
    BasicPage* pcmBasicPage() const;
    Ui::IPCMEncoderDlg* form() const { return ui.get(); }

protected:
    ConfigState wholeState() override;
    void applyToSet(const ConfigState& state) override;
    KxConfigPage* makeBasicPage() override;
    int runCheck() override;
    int loadParamSet(void* set, const char* path) override;
    int saveParamSet(void* set, const char* path) override;

private:
    pcm_param_set& set() { return *reinterpret_cast<pcm_param_set*>(workingSettings()); }

    std::unique_ptr<Ui::IPCMEncoderDlg> ui;
};
