// The test program's application object (offscreen), a main window with a status bar for
// the view's messages, and the engine plug-ins.
#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>

#include <gtest/gtest.h>

#include "kx_media_fixtures.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow main;
    main.setObjectName(QStringLiteral("transcoderClass"));
    main.statusBar();
    kxfix::loadPlugins();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
