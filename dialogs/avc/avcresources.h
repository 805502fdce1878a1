#pragma once
// The plug-in's pictures and skins under ":/res_avc/" live in the static part of the
// plug-in and are registered while a dialog exists.

void avcInitResources();
void avcCleanupResources();
