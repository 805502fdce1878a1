#pragma once
// The entry object of kxmp4_dlg: runs the MP4 multiplexer's settings dialog on a codec.

#include "kxdlg/dlgapi.h"

class Mp4Settings : public SettingsDlg {
public:
    // Shows Mp4Dlg modally on the codec's "settings" block and "title"; on OK writes
    // "settings" and "title" (invalid when there is none) back. 0 when the dialog ran;
    // -1 (nothing shown, nothing written) when the codec is null or has no 4,096-byte
    // "settings" block.
    int edit(KxCodec* codec, QWidget* parent) override;
};
