/*
 * Matches codec names against a null-terminated list and runs the shared block editor with
 * DdppEncDlg, accepting a block longer than the dialog's own size.
 */
#include "ddppsettings.h"

#include "ddppencdlg.h"
#include "dolbyentry.h"
#include "kxdlg/exports.h"

const char* const kDdppCodecNames[] = {"ddplusproaenc", nullptr};

int ddppCodecSupported(const char* name)
{
    return kxMatchModuleName(kDdppCodecNames, name);
}

int DdppEncSettings::edit(KxCodec* codec, QWidget* parent)
{
    return kxdolby::editSettingsBlock<DdppEncDlg>(codec, parent, DDPLUS_A_SETTINGS_SIZE,
                                                  kxdolby::BlockSize::AtLeast);
}
