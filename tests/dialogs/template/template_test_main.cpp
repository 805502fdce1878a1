/*
 * Runs the suite under a QApplication, which must exist before any widget.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "../common/kx_qt_warnings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kxdlgtest::installQtWarningCheck();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
