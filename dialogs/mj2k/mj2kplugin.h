#pragma once
// The entry of kxmj2k_dlg: the editing interface for "mj2kvenc" and the dialog entry
// that runs the settings dialog on a 4,096-byte j2k_v_settings block.

#include "kxdlg/dlgapi.h"

class QApplication;
class KXMJ2EncSettingsDlg;

// Flags of the dialog entry.
enum Mj2kDialogFlags : unsigned {
    MJ2K_DLG_LOCK_PROFILE = 0x1, // the profile choice and "Set" are disabled
    MJ2K_DLG_MODAL = 0x2,        // run modally inside the caller's Qt application
};

// Result codes of the dialog entry.
enum Mj2kDialogResult {
    MJ2K_DLG_ACCEPTED = 0,
    MJ2K_DLG_CANCELLED = 1,
    MJ2K_DLG_NO_APPLICATION = 3,
};

// The flags edit passes: modal in the host, profile locked.
constexpr unsigned kMj2kEditFlags = MJ2K_DLG_LOCK_PROFILE | MJ2K_DLG_MODAL;

class Mj2kSettings : public SettingsDlg {
public:
    // Runs the dialog on the codec's "settings" block with its "type" as the profile;
    // 0 when accepted (the block is written back), -1 when cancelled or when the codec
    // has no 4,096-byte block (the codec is not touched).
    int edit(KxCodec* codec, QWidget* parent) override;
};

// Runs the settings dialog on `block` (4,096 bytes) and copies the dialog's copy back
// when it ends accepted. With MJ2K_DLG_MODAL the dialog runs modally in `app` (null: 3,
// nothing shown); without it the dialog runs in an application of its own, or, when
// one exists already, modally in that one. Returns the dialog's result code.
int showMj2kDialog(void* block, int profile, int reserved, unsigned flags, QApplication* app);

// Called with each dialog shown without MJ2K_DLG_MODAL, before its event loop runs; for
// tests, which have no other way into that loop. Null by default.
extern void (*kxMj2kStandaloneHook)(KXMJ2EncSettingsDlg* dialog);
