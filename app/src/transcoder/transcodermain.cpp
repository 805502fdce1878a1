#include "transcodermain.h"

#include <QStatusBar>

TranscoderMain::TranscoderMain(const QString& pluginsDir, const QString& styleSheet, QWidget* parent,
                               Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_pluginsDir(pluginsDir)
{
    setObjectName(QStringLiteral("transcoderClass"));
    setWindowTitle(QStringLiteral("KXHalvex"));
    setStatusBar(new QStatusBar(this));
    if (!styleSheet.isEmpty())
        setStyleSheet(styleSheet);
    resize(1024, 720);
}

TranscoderMain::~TranscoderMain() = default;
