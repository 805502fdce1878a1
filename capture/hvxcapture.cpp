#include "hvxcapture.h"

#include <QCoreApplication>

HvxCapture::HvxCapture(QWidget* parent) : QDialog(parent)
{
    // The SDI library is looked for beside the program, never through the search path.
    m_session.setWireGrabFolder(QCoreApplication::applicationDirPath().toStdString());
}

HvxCapture::~HvxCapture() = default;

#include "moc_hvxcapture.cpp"
