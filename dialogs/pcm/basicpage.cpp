/*
 * Defines the two icon resource paths for the PCM tab's sections.
 */
#include "basicpage.h"

const KxSectionLook kPcmSections{":/dlg_pcm/icons/down.png", ":/dlg_pcm/icons/right.png"};
