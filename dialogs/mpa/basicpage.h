#pragma once
// The "Basic Settings" tab of the MPEG audio dialog: a tool box with the one section
// "Audio Format" holding the MPEG audio page, whose stateChanged leaves as the tab's own.

#include "kxdlg/basicpages.h"
#include "mpegaudiopage.h"

extern const KxSectionLook kMpaSections;

using BasicPage = KxAudioBasicPage<MPEGAudioPage, kMpaSections>;
