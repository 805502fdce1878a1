#pragma once
// The watch-folder settings and status panel of one folder processor: the watched folder,
// the file-name wildcard, the output folder, what becomes of a processed input file, the
// output format, the pending and done files, the current file's progress and the Start,
// Pause and Stop buttons. The watch window gives it its processor; the input panel keeps a
// hidden instance that never gets one, and without a processor every slot does nothing.
//
// GUI thread only. The processor is not owned; its owner clears it here (setProcessor with
// null) before deleting it. The processor's signals arrive directly.

#include <QPointer>
#include <QWidget>

#include <memory>

#include "kxplugcore/any.h"

class FolderProcessor;
namespace Ui {
class WatchFolderSettingsClass;
}

class WatchFolderSettings : public QWidget {
    Q_OBJECT

public:
    explicit WatchFolderSettings(QWidget* parent = nullptr);
    ~WatchFolderSettings() override;

    // Shows the processor's settings and follows it from now on (null: none).
    void setProcessor(FolderProcessor* processor);
    FolderProcessor* processor() const;

    // Rich text of a task template's output format: the profile with the multiplexer and a
    // line per video and audio stream; empty when the template holds no encoder profile.
    static QString outputFormatSummary(const AnyDict& taskState);

public slots:
    void _applySettings();
    void _readSettings();
    void onProgress(double percent);
    void onBrowseMove();
    void onBrowseFolder();
    void onBrowseOutFolder();
    void onInToggle(bool on);
    void onStart();
    void onPause();
    void onStop();
    void onEditedMoveFolder();
    void onEditedWatchFolder();
    void onEditedOutFolder();
    void onFilenameFinished();

private:
    void refreshStatus();
    // Watches an existing folder afresh (processing must be started again); with "Move it
    // to" chosen, not the move folder (refused with a box). False when refused.
    bool setWatchFolder(const QString& path);
    void applyOutFolder(const QString& folder);
    // A move folder that is the watch or the output folder is refused with a box.
    bool acceptMoveFolder(const QString& folder);
    // Whether `moveFolder` clashes with the watch of `watch` (and its output folder): the
    // refusal, naming `named`, is shown then.
    bool refuseClash(const QString& moveFolder, const QString& watch, const QString& named);
    void setMoveFolder(const QString& folder);
    QString browse(const QString& caption);

    std::unique_ptr<Ui::WatchFolderSettingsClass> ui;
    QPointer<FolderProcessor> m_processor;
    bool updating = false;
};
