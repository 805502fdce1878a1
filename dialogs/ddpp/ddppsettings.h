#pragma once
// The entry object of kxddpp_dlg: edits the "settings" block of the Dolby Digital Plus
// encoder ("ddplusproaenc") in DdppEncDlg.

#include "kxdlg/dlgapi.h"

class DdppEncSettings : public SettingsDlg {
public:
    // Runs the dialog modally over the codec's 127-byte "settings" block; on OK the whole
    // block goes back to the codec, on Cancel nothing does. 0 after the dialog ran, -1
    // (no dialog) when the codec has no readable block of at least 127 bytes.
    int edit(KxCodec* codec, QWidget* parent) override;
};

// The codec names kxddpp_dlg serves: "ddplusproaenc" only, compared whole.
extern const char* const kDdppCodecNames[];

// The plug-in's codec_supported: 0 for exactly "ddplusproaenc", -1 for any other name and
// for null.
int ddppCodecSupported(const char* name);
