#pragma once
// The MPEG audio encoder's settings dialog: the framework's audio window on an
// mpa_param_set, with the "Basic Settings" tab of the MPEG audio page and the encoder
// library's check (or the local one) run for the set's audio type and sample rate.

#include "basicpage.h"
#include "kxdlg/audiodialog.h"
#include "mpaplugin.h"
#include "mpastate.h"
#include "ui_impaencoderdlg.h"

class MPAEncoderDlg
    : public KxAudioEncoderDialogOf<MpaEntry, mpa_param_set, Ui::IMPAEncoderDlg, BasicPage, &mpaStateOf, &mpaApplyState> {
    Q_OBJECT
public:
    MPAEncoderDlg(mpa_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~MPAEncoderDlg() override;

    BasicPage* mpaBasicPage() const { return typedBasicPage(); }
};
