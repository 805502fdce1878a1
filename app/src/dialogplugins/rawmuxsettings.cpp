/*
 * Loads the muxer's options into a stack-built dialog, then blocks until it closes.
 */
#include "rawmuxsettings.h"

#include "kxprompt.h"
#include "rawmuxdlg.h"

int RawMuxSettings::edit(KxCodec* muxer, QWidget* parent)
{
    if (!muxer)
        return -1;
    RawMuxDlg dlg(parent);
    dlg.load(muxer);
    KxPrompt::execDialog(&dlg, dlg.windowTitle());
    return 0;
}
