#pragma once
// The entry object of kxaac_dlg: runs the AAC encoder's settings dialog on a codec.

#include "kxdlg/dlgapi.h"

class AacEncSettings : public SettingsDlg {
public:
    // Shows AacEncDlg modally on the codec's "settings" block; on OK writes "settings"
    // and "samplerate" back. 0 when the dialog ran; -1 (nothing shown, nothing written)
    // when the codec is null or has no 256-byte "settings" block.
    int edit(KxCodec* codec, QWidget* parent) override;
};
