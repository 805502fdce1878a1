#pragma once
// The program's main window. This first form only carries what the start-up and the
// application object rely on: the object name "transcoderClass", the status bar and the
// start-up style sheet.

#include <QMainWindow>
#include <QString>

class TranscoderMain : public QMainWindow {
    Q_OBJECT

public:
    TranscoderMain(const QString& pluginsDir, const QString& styleSheet, QWidget* parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~TranscoderMain() override;

    const QString& pluginsDir() const { return m_pluginsDir; }

private:
    QString m_pluginsDir;
};
