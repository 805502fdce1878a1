#pragma once
// The test program's surroundings: a QApplication on the offscreen platform, the settings
// store's names, and HOME / XDG folders in a temporary folder, so nothing a test writes
// reaches the real user's files.

#include <QString>

namespace kxtest {
// The temporary home folder of this test program.
QString tempHome();
// Empties the settings store and removes its file.
void clearSettingsStore();
}
