#pragma once
// The watch-folder settings and status panel of the input panel's form. The input panel
// keeps it hidden; the watch-folder windows bring their own.

#include <QWidget>

class WatchFolderSettings : public QWidget {
    Q_OBJECT

public:
    explicit WatchFolderSettings(QWidget* parent = nullptr);
    ~WatchFolderSettings() override;
};
