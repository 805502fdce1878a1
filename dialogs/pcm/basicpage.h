#pragma once
// The "Basic Settings" tab of the PCM dialog: a tool box with the one section
// "Audio Format" holding the PCM audio page, whose stateChanged leaves as the tab's own.

#include "kxdlg/basicpages.h"
#include "pcmaudiopage.h"

extern const KxSectionLook kPcmSections;

using BasicPage = KxAudioBasicPage<PCMAudioPage, kPcmSections>;
