/*
 * A bare QWidget subclass; the constructor only hands on the parent.
 */
#include "watchfoldersettings.h"

WatchFolderSettings::WatchFolderSettings(QWidget* parent)
    : QWidget(parent)
{
}

WatchFolderSettings::~WatchFolderSettings() = default;
