#pragma once
// The plug-in's pictures and skins under ":/dlg_mp2m/" live in the static part of the
// plug-in and are registered while a dialog exists.

void mp2mInitResources();
void mp2mCleanupResources();
