#pragma once
// The plug-in's pictures and skins under ":/res_vc1/" live in the static part of the
// plug-in and are registered while a dialog exists.

void vc1InitResources();
void vc1CleanupResources();
