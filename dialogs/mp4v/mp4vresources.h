#pragma once
// The plug-in's pictures and skins under ":/res_mp4/" live in the static part of the
// plug-in and are registered while a dialog exists.

void mp4vInitResources();
void mp4vCleanupResources();
