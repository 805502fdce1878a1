#pragma once
// The modal dialog that edits one multiplexer parameter set, on the framework's settings
// window: the muxer type bar (type list and restore button), the "Basic Settings" tab,
// the Info window with the library check's messages, load and save buttons, OK and
// Cancel. It edits a private copy of the two blocks (settings and transport-stream
// extension, side by side at the start of the set) and writes both into the caller's set
// only when OK passes the check.
//
// Unlike the video encoders' windows, choosing a type in the bar changes only the type
// (the other values stay); the restore button applies the library's defaults of the
// shown type. A file the load refuses changes nothing and shows nothing.
//
// Flags (DialogFlags): 0x1 the "Basic Settings" tab; 0x10 the load and save buttons
// (and, without 0x20, a check at start); 0x40 distinct error and warning colours;
// 0x1000 no banner; 0x2000 the muxer type locked. GUI thread only.

#include <memory>

#include "kxdlg/encoderdialog.h"
#include "mp2msettings.h"

class BasicPage;

namespace Ui {
class IMPEG2MuxerDlg;
}

class MPEG2MuxerDlg : public KxEncoderDialog {
    Q_OBJECT
public:
    MPEG2MuxerDlg(mp2m_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~MPEG2MuxerDlg() override;

    const mp2muxer_set_struct& settings() const;
    const mp2muxer_ext_struct& ext() const;
    const QMap<QString, int>& muxerTypes() const { return videoTypes(); }
    BasicPage* muxBasicPage() const;
    Ui::IMPEG2MuxerDlg* form() const { return ui.get(); }

protected:
    void fillNameTables() override;
    KxConfigPage* makeBasicPage() override;
    KxAdvancedPage* makeAdvancedPage() override;
    void adoptSettings() override;
    void applyPreset(const QString& field, const QString& name) override;
    int runCheck() override;
    int loadParamSet(void* set, const char* path) override;
    int saveParamSet(void* set, const char* path) override;
    void sendFields(KxFieldBatch batch, ConfigState& state) override;
    void afterReceive(const ConfigState& state) override;
    QStringList unappliedFields() const override;

private:
    mp2muxer_set_struct& working();
    mp2muxer_ext_struct& workingExt();

    std::unique_ptr<Ui::IMPEG2MuxerDlg> ui;
};
