#pragma once
// The entry object of kxddp_dlg: edits the "settings" block of the Dolby Digital
// Professional encoder ("ddproaenc") in DdpEncDlg.

#include "kxdlg/dlgapi.h"

class DdpEncSettings : public SettingsDlg {
public:
    // Runs the dialog modally over the codec's 75-byte "settings" block; on OK the whole
    // block goes back to the codec, on Cancel nothing does. 0 after the dialog ran, -1
    // (no dialog, codec untouched) when "settings" is not a block of exactly 75 bytes.
    int edit(KxCodec* codec, QWidget* parent) override;
};

// The codec names kxddp_dlg serves: "ddproaenc" only, compared whole.
extern const char* const kDdpCodecNames[];
