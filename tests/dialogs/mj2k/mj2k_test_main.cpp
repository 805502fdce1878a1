// A widget application for the dialog tests (offscreen under ctest). The dialog code is
// linked into the test program, so it is told where the program folder with the encoder
// library is.

#include <QApplication>

#include <gtest/gtest.h>

#include "kxdlg/librarybinding.h"

#include "../common/kx_qt_warnings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kxdlgtest::installQtWarningCheck();
    kxSetLibraryFolder(QString::fromUtf8(KX_TEST_BIN_DIR));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
