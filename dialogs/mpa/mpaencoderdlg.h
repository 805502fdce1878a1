#pragma once
// The MPEG audio encoder's settings dialog: the framework's audio window on an
// mpa_param_set, with the "Basic Settings" tab of the MPEG audio page and the encoder
// library's check (or the local one) run for the set's audio type and sample rate.

#include <memory>

#include "kxdlg/audiodialog.h"
#include "mpaplugin.h"

class BasicPage;

namespace Ui {
class IMPAEncoderDlg;
}

class MPAEncoderDlg : public KxAudioEncoderDialog {
    Q_OBJECT
public:
    MPAEncoderDlg(mpa_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~MPAEncoderDlg() override;

    const mpa_param_set& working() const { return *reinterpret_cast<const mpa_param_set*>(workingSettings()); }
    BasicPage* mpaBasicPage() const;
    Ui::IMPAEncoderDlg* form() const { return ui.get(); }

protected:
    ConfigState wholeState() override;
    void applyToSet(const ConfigState& state) override;
    KxConfigPage* makeBasicPage() override;
    int runCheck() override;
    int loadParamSet(void* set, const char* path) override;
    int saveParamSet(void* set, const char* path) override;

private:
    mpa_param_set& set() { return *reinterpret_cast<mpa_param_set*>(workingSettings()); }

    std::unique_ptr<Ui::IMPAEncoderDlg> ui;
};
