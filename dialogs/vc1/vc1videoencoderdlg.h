#pragma once
// The VC-1 encoder's settings dialog: the framework's encoder window on a vc1_param_set,
// with the VC-1 presets and profiles, the levels of the current profile (rebuilt with
// every pass of the fields), the Basic and Advanced tabs and the rules of the VC-1 fields
// that the field table cannot say (exact frame rates, the pixel-aspect pair, field order,
// a profile change with the level of the previous profile).

#include "kxdlg/videodialog.h"
#include "ui_ivc1videoencoderdlg.h"
#include "vc1pages.h"
#include "vc1plugin.h"
#include "vc1settings.h"

// Where each field lives in vc1_v_settings and how it travels.
extern const KxFieldTable kVc1Fields;

class VC1VideoEncoderDlg
    : public KxVideoEncoderDialogOf<Vc1Entry, vc1_v_settings, Ui::IVC1VideoEncoderDlg, BasicPage, AdvancedPage, 1> {
    Q_OBJECT
public:
    VC1VideoEncoderDlg(vc1_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~VC1VideoEncoderDlg() override;

    const vc1_v_settings& working() const { return *reinterpret_cast<const vc1_v_settings*>(workingSettings()); }
    vc1_v_settings& working() { return *block(); }
    BasicPage* vc1BasicPage() const { return typedBasicPage(); }
    AdvancedPage* vc1AdvancedPage() const { return typedAdvancedPage(); }

    // The level names and ids of a profile (none for an unknown profile).
    static QMap<QString, int> levelTable(int profile);

protected:
    void fillNameTables() override;
    bool sendField(const KxFieldRow& row, ConfigState& state) override;
    bool receiveField(const KxFieldRow& row, const ConfigState& state) override;
    void beforeBatch(KxFieldBatch batch) override;
};
