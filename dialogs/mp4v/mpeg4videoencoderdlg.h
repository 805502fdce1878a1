#pragma once
// The MPEG-4 part 2 / H.263 encoder's settings dialog: the framework's encoder window on
// an mp4v_param_set, with the MPEG-4 presets, profiles and levels, the Basic and Advanced
// tabs (and an empty "Miscellaneous" tab on request) and the rules of the MPEG-4 fields
// that the field table cannot say (frame rates only as listed, field order enabled for
// interlaced pictures, switches kept as 0 or 1). Built without a parameter set it has its
// preset list and nothing else.

#include "kxdlg/videodialog.h"
#include "mp4vpages.h"
#include "mp4vplugin.h"
#include "mp4vsettings.h"
#include "ui_impeg4videoencoderdlg.h"

// Where each field lives in m4_v_settings and how it travels.
extern const KxFieldTable kMp4vFields;

class MPEG4VideoEncoderDlg : public KxVideoEncoderDialogOf<Mp4vEntry, m4_v_settings, Ui::IMPEG4VideoEncoderDlg,
                                                           BasicPage, AdvancedPage, 0> {
    Q_OBJECT
public:
    MPEG4VideoEncoderDlg(mp4v_param_set* set, unsigned flags, QWidget* parent = nullptr);
    ~MPEG4VideoEncoderDlg() override;

    // A copy of the working block (its double frame rate is not 8-aligned).
    m4_v_settings working() const;
    BasicPage* mp4vBasicPage() const { return typedBasicPage(); }
    AdvancedPage* mp4vAdvancedPage() const { return typedAdvancedPage(); }

protected:
    void fillNameTables() override;
    bool sendField(const KxFieldRow& row, ConfigState& state) override;
    bool receiveField(const KxFieldRow& row, const ConfigState& state) override;
};
