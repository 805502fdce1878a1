#pragma once
// The MPEG-4 part 2 / H.263 encoder's settings dialog: the framework's encoder window on
// an mp4v_param_set, with the MPEG-4 presets, profiles and levels, the Basic and Advanced
// tabs (and an empty "Miscellaneous" tab on request) and the rules of the MPEG-4 fields
// that the field table cannot say (frame rates only as listed, field order enabled for
// interlaced pictures, switches kept as 0 or 1). Built without a parameter set it has its
// preset list and nothing else.

#include <memory>

#include "kxdlg/encoderdialog.h"
#include "mp4vpages.h"
#include "mp4vsettings.h"

namespace Ui {
class IMPEG4VideoEncoderDlg;
}

// Where each field lives in m4_v_settings and how it travels.
extern const KxFieldTable kMp4vFields;

class MPEG4VideoEncoderDlg : public KxEncoderDialog {
    Q_OBJECT
public:
    MPEG4VideoEncoderDlg(mp4v_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~MPEG4VideoEncoderDlg() override;

    // A copy of the working block (its double frame rate is not 8-aligned).
    m4_v_settings working() const;
    BasicPage* mp4vBasicPage() const;
    AdvancedPage* mp4vAdvancedPage() const;
    Ui::IMPEG4VideoEncoderDlg* form() const { return ui.get(); }

protected:
    void fillNameTables() override;
    KxConfigPage* makeBasicPage() override;
    KxAdvancedPage* makeAdvancedPage() override;
    void applyDefaults(int videoType, int pal) override;
    int runCheck() override;
    int palFlag() const override;
    int loadParamSet(void* set, const char* path) override;
    int saveParamSet(void* set, const char* path) override;
    bool sendField(const KxFieldRow& row, ConfigState& state) override;
    bool receiveField(const KxFieldRow& row, const ConfigState& state) override;

private:
    std::unique_ptr<Ui::IMPEG4VideoEncoderDlg> ui;
};

// The run's dialog (the plug-in's descriptor).
QDialog* mp4vMakeDialog(void* set, unsigned flags, QWidget* parent);
