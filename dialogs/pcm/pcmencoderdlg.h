#pragma once
// The PCM encoder's settings dialog: the framework's audio window on an
// pcm_param_set, with the "Basic Settings" tab of the PCM audio page and the encoder
// library's check (or the local one) run for the set's audio type and sample rate.

#include "basicpage.h"
#include "kxdlg/audiodialog.h"
#include "pcmplugin.h"
#include "pcmstate.h"
#include "ui_ipcmencoderdlg.h"

class PCMEncoderDlg
    : public KxAudioEncoderDialogOf<PcmEntry, pcm_param_set, Ui::IPCMEncoderDlg, BasicPage, &pcmStateOf, &pcmApplyState> {
    Q_OBJECT
public:
    PCMEncoderDlg(pcm_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~PCMEncoderDlg() override;

    BasicPage* pcmBasicPage() const { return typedBasicPage(); }
};
