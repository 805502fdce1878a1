/*
 * Runs the tests under one QApplication, with the warning check and the dialog's resources set up
 * beforehand.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "mp2vresources.h"

#include "../common/kx_qt_warnings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kxdlgtest::installQtWarningCheck();
    mp2vInitResources();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    mp2vCleanupResources();
    return rc;
}
