/*
 * Names the down and right section pictures of the MPEG audio tab; the paths resolve only while
 * the mpa resources are registered.
 */
#include "basicpage.h"

const KxSectionLook kMpaSections{":/dlg_mpa/icons/down.png", ":/dlg_mpa/icons/right.png"};
