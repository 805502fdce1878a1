// The main window's project files, capture hand-off and export of output settings: the
// window owns the project-file roads (ProjectFiles) and the hand-off receiver, and wires
// them to its actions; the work itself lives in those modules.
#include <QCoreApplication>
#include "transcodermain.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

#include "capturehandoffserver.h"
#include "capturelaunch.h"
#include "commandline.h"
#include "dialogpluginregistry.h"
#include "encode.h"
#include "exportsettings.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "batchedit/batchedit.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector.h"
#include "process/process.h"
#include "project/project.h"
#include "projectfiles.h"
#include "ui_transcodermain.h"

void TranscoderMain::connectProjectActions()
{
    m_projectFiles = new ProjectFiles(this, ui->inputSelector, ui->outputBox,
                                      {[this] { enableMenu(); }, [this](const QString& p) { addRecentProject(p); },
                                       [this](bool loaded) { startAfterProjectLoad(loaded); }});
    // The window's own files are no place for a transcode's output: its open project, the
    // preset files the output page reads and the batch list the batch window loaded.
    ui->process->setReadFiles([this] {
        QStringList files;
        if (m_projectFiles->hasProjectFile())
            files << m_projectFiles->projectPath();
        files << ui->outputBox->customPresetFile();
        if (KxHalvexApp* a = app())
            files << a->userPresetFile();
        if (batchWindow)
            files << anyToQString(Any(batchWindow->batchList().sourceFile()));
        return files;
    });
    connect(ui->actionOpenProject, &QAction::triggered, this, &TranscoderMain::onOpenProject);
    connect(ui->actionCloseProject, &QAction::triggered, this, &TranscoderMain::onCloseProject);
    connect(ui->actionSaveProject, &QAction::triggered, this, &TranscoderMain::onSaveProject);
    connect(ui->actionSaveProjectAs, &QAction::triggered, this, &TranscoderMain::onSaveProjectAs);
    connect(ui->menuRecentProjects, &QMenu::triggered, this, &TranscoderMain::onRecentProject, Qt::QueuedConnection);
    connect(ui->actionStartCapture, &QAction::triggered, this, &TranscoderMain::onStartCapture);
    connect(ui->actionExportTargetSettings, &QAction::triggered, this, [this] { onExportOutputSettings(); });
    connect(eventMapper(), &EventMapper::exportOutputSettings, this, &TranscoderMain::onExportOutputSettings);
    connect(ui->inputSelector, &InputSelector::lastFileOpened, this, &TranscoderMain::onLastFileOpened);
    // Copy-backs asked for during a project load start after it.
    connect(m_projectFiles, &ProjectFiles::projectLoadFinished, this, &TranscoderMain::startWaitingBatchTask);

    m_handoff = new CaptureHandoffServer(this);
    connectCaptureHandoff(m_handoff, ui->inputSelector);
}

qint32 TranscoderMain::handoffNumber()
{
    return static_cast<qint32>(QCoreApplication::applicationPid());
}

// ---- project files ---------------------------------------------------------------------

void TranscoderMain::onSaveProject()
{
    m_projectFiles->onSaveProject();
}

void TranscoderMain::onSaveProjectAs()
{
    m_projectFiles->onSaveProjectAs();
}

void TranscoderMain::onOpenProject()
{
    m_projectFiles->onOpenProject();
}

void TranscoderMain::openProject(const QString& path)
{
    m_projectFiles->openProject(path);
}

void TranscoderMain::onCloseProject()
{
    m_projectFiles->onCloseProject();
}

void TranscoderMain::onRecentProject(QAction* action)
{
    bool isNumber = false;
    const int index = action ? action->data().toInt(&isNumber) : -1;
    if (!isNumber)
        return;
    if (index < 0) {
        recentProjects.clear();
        appSettings()->setRecentProjects(recentProjects);
    } else if (index < recentProjects.size()) {
        openProject(recentProjects.at(index));
    }
    enableMenu();
}

void TranscoderMain::onLastFileOpened(bool)
{
    // A batch task copied back into the window finishes from its own run's end
    // (onEditBatchTask); a project load follows its own opens.
    if (!editingBatchTask && !m_projectFiles->projectLoading())
        markProjectChanged();
}

void TranscoderMain::startAfterProjectLoad(bool loaded)
{
    const QString path = m_projectFiles->projectPath();
    if (!loaded) {
        endCommandLineRun(CliNotStarted, tr("Project %1 was not loaded; nothing transcoded").arg(path));
        return;
    }
    if (!ui->actionStart->isEnabled()) {
        endCommandLineRun(CliNotStarted, tr("Project %1 has nothing to transcode").arg(path));
        return;
    }
    ui->process->setSkipOverwriteQuestion(true);
    startCommandLineJob([this] { ui->actionStart->trigger(); });
}

// ---- capture and export ----------------------------------------------------------------

void TranscoderMain::onStartCapture()
{
    startCaptureProgram(this, handoffNumber());
}

void TranscoderMain::onExportOutputSettings(bool all, OutputStream* stream)
{
    exportOutputSettings(this, project()->target(), dialogPluginRegistry(), all, stream);
}
