/*
 * Serves one codec name and hands its settings block to the shared editor, which runs the dialog.
 */
#include "ddpsettings.h"

#include "ddpencdlg.h"
#include "dolbyentry.h"

const char* const kDdpCodecNames[] = {"ddproaenc", nullptr};

int DdpEncSettings::edit(KxCodec* codec, QWidget* parent)
{
    return kxdolby::editSettingsBlock<DdpEncDlg>(codec, parent, DDPRO_A_SETTINGS_SIZE,
                                                 kxdolby::BlockSize::Exactly);
}
