#pragma once
// The AVC encoder's settings dialog: the framework's encoder window on an avc_param_set,
// with the AVC presets, profiles and levels, the Basic and Advanced tabs and the rules of
// the AVC fields that the field table cannot say (frame rates outside the list, field
// order, chroma format, B frames, slices, threads).

#include "avcpages.h"
#include "avcplugin.h"
#include "avcsettings.h"
#include "kxdlg/videodialog.h"
#include "ui_iavcvideoencoderdlg.h"

// Where each field lives in h264_v_settings and how it travels.
extern const KxFieldTable kAvcFields;

class AVCVideoEncoderDlg
    : public KxVideoEncoderDialogOf<AvcEntry, h264_v_settings, Ui::IAVCVideoEncoderDlg, BasicPage, AdvancedPage, 3> {
    Q_OBJECT
public:
    AVCVideoEncoderDlg(avc_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~AVCVideoEncoderDlg() override;

    const h264_v_settings& working() const { return *reinterpret_cast<const h264_v_settings*>(workingSettings()); }
    h264_v_settings& working() { return *block(); }
    bool broadcast() const { return m_broadcast; }
    BasicPage* avcBasicPage() const { return typedBasicPage(); }
    AdvancedPage* avcAdvancedPage() const { return typedAdvancedPage(); }

protected:
    void fillNameTables() override;
    bool sendField(const KxFieldRow& row, ConfigState& state) override;
    void sendFields(KxFieldBatch batch, ConfigState& state) override;
    bool receiveField(const KxFieldRow& row, const ConfigState& state) override;
    void afterReceive(const ConfigState& state) override;
    void frameRateOutsideTable(const QString& text) override;

private:
    bool m_broadcast = false;
};
