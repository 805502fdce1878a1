#pragma once
// Project files (.kpj) of the main window: save in place and save as, open (menu, recent
// list, command line) and close, the load chain, the project state and the window title.
//
// A load is a chain, not one call: after the check of the file it waits until the input
// panel has ended the opens asked for before it (a file the user is still opening stays
// out of the project), then aboutToLoadProject empties the project and the input files are
// reopened one after another through the input panel's restoreFile; the report of each of
// these opens (restoreFile's own completion, never another open's openFinished) starts the
// next one, and after the last the output target is restored. The report can come before
// restoreFile returns (a file set up from its saved decoder state), so the chain nests one
// level per file: the index is advanced before the call and no reference into the project
// dictionary is held across it.
//
// The dictionary of a refused file is cleared at once, so no key of it can make a later
// file look valid. GUI thread only; boxes and file choosers go through the prompt layer.

#include <QObject>
#include <QString>

#include <functional>

#include "kxplugcore/any.h"

class Encode;
class InputSelector;
class QWidget;

// The window title of a project file ("movie - Corvanta Halvex"; "movie* - ..." when
// modified); the base name is the file name up to its first dot. Without a path, the
// program's plain title.
QString projectWindowTitle(const QString& projectPath, bool modified = false);

class ProjectFiles : public QObject {
    Q_OBJECT

public:
    // What the window does for the project roads.
    struct Hooks {
        std::function<void()> enableMenu;
        std::function<void(const QString& path)> addRecentProject;
        // The end of a load the command line asked to transcode: loaded is true when the
        // project and its output settings were restored (the window knows whether its start
        // action is enabled), false when the file was refused or the output could not be
        // restored, so nothing may be started.
        std::function<void(bool loaded)> startTranscode;
    };

    // window: parent of the boxes and whose title is set; inputs and page: the window's
    // input panel and output page (the page may be null where no page exists).
    ProjectFiles(QWidget* window, InputSelector* inputs, Encode* page, Hooks hooks);

    bool hasProjectFile() const { return m_hasProjectFile; }
    bool projectLoading() const { return m_projectLoading; }
    // The file of the open project: the one last opened or saved.
    const QString& projectPath() const { return m_projectPath; }
    void setTranscodeAfterLoad(bool on) { m_transcodeAfterLoad = on; }
    bool transcodeAfterLoad() const { return m_transcodeAfterLoad; }

    // The input panel's openFinished, for whatever open: true while a load runs (the load
    // follows its own opens, and the open does not mark the project changed).
    bool onOpenFileFinished(bool ok);
    // Marks the project changed (state saved -> modified, title with "*").
    void markProjectChanged();

public slots:
    void onSaveProject();
    void onSaveProjectAs();
    void onOpenProject();
    void openProject(const QString& path);
    void onCloseProject();

signals:
    // The load chain ended (after the title and state are set).
    void projectLoadFinished();

private:
    void saveProject(const QString& path);
    // After the opens that were running when the load was asked for.
    void startProjectLoad();
    void openNextProjectFile();
    // The report of the load's own open of m_restoringFile.
    void projectFileOpened(bool ok);
    void finishProjectLoad();
    // False when the output settings could not be restored (after the box).
    bool restoreProjectTarget();
    // Hands a pending transcode-after-load to the window, once.
    void endTranscodeAfterLoad(bool loaded);
    bool confirmOldProject();
    // Without changes true; else asks the question (%1 = the project file) and tells
    // whether the answer was Yes.
    bool confirmDiscard(const QString& question);
    // Refuses the file the user chose, saying so (with `why` the reader refused it, when it
    // did).
    void refuse(const QString& path, const QString& why = QString());
    void enableMenu();

    QWidget* m_window;
    InputSelector* m_inputs;
    Encode* m_page;
    Hooks m_hooks;

    bool m_hasProjectFile = false;
    bool m_projectLoading = false;
    AnyDict m_projectDict;
    bool m_restoresTarget = false; // the project being opened has a target to restore
    int m_nextProjectFile = 0;
    Any m_restoringFile;
    QString m_projectPath;
    bool m_transcodeAfterLoad = false;
};
