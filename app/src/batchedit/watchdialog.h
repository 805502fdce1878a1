#pragma once
// The "Watch Folder Processing" window: one watched folder with its own folder processor,
// which transcodes every new file with the output settings the window was opened with,
// shown and controlled through the watch-folder settings panel.
//
// GUI thread only. The window owns its processor. When the window finishes (closed,
// Escape) it tells the main window (imDone) and ends its processor at once: a running job
// is stopped before the call returns, and no report of it arrives afterwards.

#include <QDialog>
#include <QString>

#include <memory>

#include "kxplugcore/any.h"

class FolderProcessor;
class WatchFolderSettings;
namespace Ui {
class WatchDialogClass;
}

class WatchDialog : public QDialog {
    Q_OBJECT

public:
    // Watches `folder` with the task template (none when null): the project output's
    // "TranscodeTask" record. A folder that does not exist leaves the processor without a
    // folder; the panel then takes a valid one.
    WatchDialog(const QString& folder, const AnyDict* taskState, QWidget* parent = nullptr);
    WatchDialog(const QString& folder, const AnyDict& taskState, QWidget* parent = nullptr)
        : WatchDialog(folder, &taskState, parent)
    {
    }
    ~WatchDialog() override;

    // The folder and the template the window was opened with.
    const QString& folder() const { return m_folder; }
    const AnyDict& taskTemplate() const { return m_template; }
    // Null once the window has finished.
    FolderProcessor* processor() const { return m_processor; }
    WatchFolderSettings* settings() const;

signals:
    void imDone(WatchDialog* dialog);

public slots:
    void onFinished();

private:
    void endProcessor();

    std::unique_ptr<Ui::WatchDialogClass> ui;
    QString m_folder;
    AnyDict m_template;
    FolderProcessor* m_processor = nullptr;
};
