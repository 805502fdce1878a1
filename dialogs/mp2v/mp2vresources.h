#pragma once
// The plug-in's pictures under ":/res_mp2/" live in the static part of the plug-in and
// are registered while a dialog exists.

void mp2vInitResources();
void mp2vCleanupResources();
