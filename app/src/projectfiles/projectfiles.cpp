/*
 * Carries a project through its life as a file: writes it to XML, reads it back, closes it, and
 * keeps window title, stored settings and project state in step. Both save commands end in
 * saveProject, which touches that shared state only after the write has succeeded. Opening checks
 * the file first, then runs as a chain of callbacks: openNextProjectFile and projectFileOpened
 * take turns until the input records run out, and finishProjectLoad restores the output target and
 * publishes the result. m_projectLoading marks a running load, while m_projectDict and
 * m_inputRecords hold the file's content until the load ends or is refused.
 */
#include "projectfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "encode.h"
#include "halvexapp/appsettings.h"
#include "halvexapp/eventmapper.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "inputselector.h"
#include "kxplugcore/log.h"
#include "kxplugcore/presets.h"
#include "kxplugcore/xmlparser.h"
#include "kxprompt.h"
#include "log.h"
#include "project/project.h"

namespace {

const char kLastProjectFile[] = "files/lastProjectFile";
const char kBatchPath[] = "path/batch";
const char kProjectFilter[] = "Projects (*.kpj)";

// Serves projectWindowTitle, a free function without a QObject tr of its own; texts are looked up
// in the TranscoderMain context.
QString tr(const char* text)
{
    return QCoreApplication::translate("TranscoderMain", text);
}

// Returned as a QVariant so that callers can tell a setting that was never stored (invalid) from a
// stored path. Closing a project leaves the setting in place, so it alone does not prove that a
// project is open.
QVariant lastProjectFile()
{
    return appSettings()->value(QString::fromLatin1(kLastProjectFile));
}

// The absolute folder of the last project file, empty when none was stored.
QString lastProjectFolder()
{
    const QVariant last = lastProjectFile();
    return last.isValid() ? QFileInfo(last.toString()).absolutePath() : QString();
}

} // namespace

// For "/a/movie.v2.kpj" with modified set, baseName gives "movie" and the title becomes "movie* -
// Corvanta Halvex".
QString projectWindowTitle(const QString& projectPath, bool modified)
{
    if (projectPath.isEmpty())
        return QStringLiteral("Corvanta Halvex");
    const QString base = QFileInfo(projectPath).baseName();
    return (modified ? tr("%1* - Corvanta Halvex") : tr("%1 - Corvanta Halvex")).arg(base);
}

// The window is also the QObject parent, so it deletes this object along with itself.
ProjectFiles::ProjectFiles(QWidget* window, InputSelector* inputs, Encode* page, Hooks hooks)
    : QObject(window), m_window(window), m_inputs(inputs), m_page(page), m_hooks(std::move(hooks))
{
}

// A hook may be left unset: calling an empty std::function would throw, hence the test here and
// before the other hooks.
void ProjectFiles::enableMenu()
{
    if (m_hooks.enableMenu)
        m_hooks.enableMenu();
}

// Acts only on the step from saved to modified. Without a project, in state none or when already
// modified it returns early, so repeated change reports cost nothing and the title is set once.
void ProjectFiles::markProjectChanged()
{
    Project* p = project();
    if (!p || p->state() != ProjectSaved)
        return;
    const QString last = lastProjectFile().toString();
    if (!last.isEmpty())
        m_window->setWindowTitle(projectWindowTitle(last, true));
    p->setState(ProjectModified);
}

// The question arrives with its %1 still open and gets the stored project path here. Yes is the
// default button; any other answer keeps the project.
bool ProjectFiles::confirmDiscard(const QString& question)
{
    if (project()->state() != ProjectModified)
        return true;
    return KxPrompt::question(m_window, tr("Discard project changes?"), question.arg(lastProjectFile().toString()),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// ---- save ------------------------------------------------------------------------------

void ProjectFiles::onSaveProject()
{
    // The stored path outlives the session, so it may name a file that is not the open project.
    // m_hasProjectFile must confirm it before that file is overwritten; otherwise the user is
    // asked for a name.
    const QVariant last = lastProjectFile();
    if (last.isValid() && m_hasProjectFile)
        saveProject(last.toString());
    else
        onSaveProjectAs();
}

void ProjectFiles::onSaveProjectAs()
{
    QString path = KxPrompt::getSaveFileName(m_window, tr("Save as"), lastProjectFolder(), tr(kProjectFilter));
    // A cancelled chooser gives an empty path, which ends here along with names too short to be
    // useful.
    if (path.size() < 3)
        return;
    // Only the part after the last dot counts as suffix: "movie" becomes "movie.kpj" and
    // "movie.v2" becomes "movie.v2.kpj".
    if (QFileInfo(path).suffix() != QLatin1String("kpj"))
        path += QLatin1String(".kpj");
    saveProject(path);
}

void ProjectFiles::saveProject(const QString& path)
{
    AnyDict dict;
    project()->save(dict);
    // Zero means written. On failure the method leaves before title, path, setting and state
    // change, so a modified project stays modified and still asks before it is discarded.
    if (storeXmlDict(path, dict, "HalvexProject") != 0) {
        KxPrompt::critical(m_window, tr("Save project failed"),
                           tr("Can not save project %1. Please check permissions").arg(path));
        return;
    }
    showStatusMessage(tr("Saved project %1.").arg(path));
    appSettings()->setValue(QString::fromLatin1(kLastProjectFile), path);
    m_window->setWindowTitle(projectWindowTitle(path));
    m_projectPath = path;
    m_hasProjectFile = true;
    // From here on the output name belongs to the saved project, as it does after a load.
    if (m_page)
        m_page->enableOutNameChange(false);
    // Turns a modified project back into a saved one, which also arms markProjectChanged for the
    // next change.
    project()->setState(ProjectSaved);
    if (m_hooks.addRecentProject)
        m_hooks.addRecentProject(path);
    enableMenu();
}

// ---- open ------------------------------------------------------------------------------

void ProjectFiles::onOpenProject()
{
    if (!confirmDiscard(tr("Project %1 has been changed. Opening new project will discard changes. Do you wish "
                           "to open anyway?")))
        return;
    const QString path = KxPrompt::getOpenFileName(m_window, tr("Open project"), lastProjectFolder(),
                                                   tr(kProjectFilter));
    if (path.size() >= 3)
        openProject(path);
}

void ProjectFiles::openProject(const QString& path)
{
    // The flag is already set while a load waits for the input panel, so a second request is
    // refused in that phase too.
    if (m_projectLoading) {
        // One load at a time: a second one would pull the files from under the first.
        kx_dbg()->log(KX_DBG_WARNING, "Project load of %s refused: a load is running", qPrintable(path));
        return;
    }
    m_projectPath = path;
    appSettings()->setValue(QString::fromLatin1(kBatchPath), QFileInfo(path).absolutePath());
    m_projectDict.clear();
    Any root;
    // Where a file that cannot be read stops making sense, or the value it refuses.
    const std::string readFault =
        restoreXmlDict(path, m_projectDict, root) == 0 ? std::string() : XmlParser::lastFault().text();
    // A root that is no text leaves the tag empty; the Project helpers below judge the dictionary
    // together with this tag.
    const std::string rootTag = root.isText() ? anyToQString(root).toStdString() : std::string();
    m_restoresTarget = Project::restoresTarget(m_projectDict, rootTag);
    m_inputRecords = Project::inputFileRecords(m_projectDict, rootTag);
    std::string why;
    bool accepted = false;
    // A full project passes at once, one with inputs only needs the user's consent, and an invalid
    // one is refused with the reason collected in why.
    switch (Project::dictForm(m_projectDict, rootTag, &why)) {
    case ProjectDictForm::Full:
        accepted = true;
        break;
    case ProjectDictForm::InputsOnly:
        accepted = confirmOldProject();
        break;
    case ProjectDictForm::Invalid:
        // An old-format file without inputs is refused without a question.
        break;
    }
    if (!accepted) {
        // A file the reader refused is read as no dictionary: say why it refused it.
        if (!readFault.empty())
            why = "No XML dictionary could be read from it: " + readFault + ".";
        refuse(path, QString::fromStdString(why));
        return;
    }
    // Set before whenIdle, since the callback may run at once or much later. The guarded pointer
    // covers the second case: if this object is gone by then, the callback does nothing.
    m_projectLoading = true;
    // A file still opening (or waiting to) would land in the emptied project, and its
    // report would pass for one of the project's own: the load waits for it.
    QPointer<ProjectFiles> self(this);
    m_inputs->whenIdle([self] {
        if (self)
            self->startProjectLoad();
    });
}

// aboutToLoadProject has to go out before the first file is opened, because its receivers empty
// the project.
void ProjectFiles::startProjectLoad()
{
    emit eventMapper()->aboutToLoadProject();
    m_nextProjectFile = 0;
    openNextProjectFile();
}

// Runs before m_projectLoading is set, so there is no load to end, only the content read from the
// file to drop.
void ProjectFiles::refuse(const QString& path, const QString& why)
{
    m_projectDict.clear();
    m_inputRecords.clear();
    QString text = tr("Can not open %1. Not a valid project file").arg(path);
    if (!why.isEmpty())
        text += QLatin1Char('\n') + why;
    KxPrompt::critical(m_window, tr("Open project failed"), text);
    showStatusMessage(tr("Opening project %1 failed.").arg(path));
    // A transcode asked for this file must not wait for a later load.
    endTranscodeAfterLoad(false);
}

// Asks only when there is something to reopen: without an "inputFiles" key the answer is false and
// no box appears.
bool ProjectFiles::confirmOldProject()
{
    if (!m_projectDict.isSet("inputFiles"))
        return false;
    return KxPrompt::question(m_window, tr("Load project warning"),
                              tr("This project is from an older version of Halvex and cannot be fully restored. "
                                 "Only input files will be reopened if possible. Do you wish to continue?"),
                              QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

// One step of the chain. With two records the index goes 0, 1, 2: the first two calls each open a
// file and return, the third finds 2 < 2 false and finishes the load.
void ProjectFiles::openNextProjectFile()
{
    const int count = static_cast<int>(m_inputRecords.size());
    if (m_nextProjectFile < count) {
        const Any& entry = m_inputRecords.at(m_nextProjectFile);
        if (entry.type() == Any::Dict) {
            ++m_nextProjectFile;
            // Copies: the open may report (and the chain move on, or end and clear the
            // dictionary) before restoreFile returns.
            const AnyDict& record = entry.asDict();
            m_restoringFile = record.get("filename");
            const Any& decoder = record.get("decoder");
            const AnyDict state = decoder.type() == Any::Dict ? decoder.asDict() : AnyDict();
            // A local copy, because a report arriving inside restoreFile starts the next step,
            // which overwrites m_restoringFile while this call is still running.
            const Any file = m_restoringFile;
            QPointer<ProjectFiles> self(this);
            m_inputs->restoreFile(file, state, true, [self](bool ok) {
                if (self)
                    self->projectFileOpened(ok);
            });
            return;
        }
        // A record that is no dictionary ends the chain: the records after it are skipped, and the
        // load is finished with the files opened so far.
        KxPrompt::critical(m_window, tr("Invalid file"), tr("Invalid project file"));
    }
    finishProjectLoad();
}

bool ProjectFiles::onOpenFileFinished(bool)
{
    return m_projectLoading;
}

// A file that fails to open is reported but does not stop the load; the next record follows either
// way.
void ProjectFiles::projectFileOpened(bool ok)
{
    if (!m_projectLoading)
        return;
    if (!ok)
        KxPrompt::critical(m_window, tr("File open failed"),
                           tr("Can not open file %1.").arg(anyToQString(m_restoringFile)));
    openNextProjectFile();
}

// Order matters: the target is restored while m_projectDict still holds its entry, and the
// dictionary is cleared afterwards. A target that could not be restored still leaves the project
// open, with title, setting and recent entry; only the pending transcode hears of the failure.
void ProjectFiles::finishProjectLoad()
{
    m_projectLoading = false;
    bool restored = true;
    if (m_restoresTarget) {
        restored = restoreProjectTarget();
    } else {
        project()->target()->ensureFreeStreams();
        project()->validateSelection();
        emit eventMapper()->projectLoaded();
        emit eventMapper()->outputStreamsChanged();
    }
    if (m_hooks.addRecentProject)
        m_hooks.addRecentProject(m_projectPath);
    enableMenu();
    m_projectDict.clear();
    m_inputRecords.clear();

    showStatusMessage(tr("Opened project %1.").arg(m_projectPath));
    m_window->setWindowTitle(projectWindowTitle(m_projectPath));
    appSettings()->setValue(QString::fromLatin1(kLastProjectFile), m_projectPath);
    m_hasProjectFile = true;

    endTranscodeAfterLoad(restored);
    // Set after the restoring steps, so that whatever state they left behind is replaced and the
    // project starts out unmodified. The menu is refreshed once more because the state has changed
    // since the first call.
    project()->setState(ProjectSaved);
    enableMenu();
    emit projectLoadFinished();
}

void ProjectFiles::endTranscodeAfterLoad(bool loaded)
{
    if (!m_transcodeAfterLoad)
        return;
    // Cleared before the hook runs, so a call made from within the hook finds nothing pending.
    m_transcodeAfterLoad = false;
    if (m_hooks.startTranscode)
        m_hooks.startTranscode(loaded);
}

bool ProjectFiles::restoreProjectTarget()
{
    m_projectLoading = false;
    OutputFile* target = project()->target();
    // The restored name stands; it is not derived anew from the reopened files.
    if (m_page)
        m_page->enableOutNameChange(false);
    const Any& task = m_projectDict.get("target");
    // The input files must be open by now, as the target is linked to them. -13 stands in for a
    // missing or mistyped entry, so that it takes the general failure branch below.
    const int rc = task.type() == Any::Dict ? target->restore(task.asDict(), 0, project()->inputFiles()) : -13;
    if (rc == OutputFile::RestoreSourcesMissing) {
        // The output settings stand; what is missing are inputs.
        KxPrompt::critical(m_window, tr("Failed to load project..."),
                           tr("Some output streams could not be linked to their sources: %1.")
                               .arg(QString::fromUtf8(target->errorText())));
    } else if (rc != 0) {
        QString text = tr("Output settings could not be restored.");
        if (task.type() != Any::Dict)
            text += QLatin1Char('\n') + tr("The \"target\" entry is no task.");
        else if (*target->errorText())
            text += QLatin1Char('\n') + QString::fromUtf8(target->errorText());
        KxPrompt::critical(m_window, tr("Failed to load project..."), text);
    }

    KxPreset preset;
    std::string error;
    // Negative is an error that is only logged, zero needs no action, and positive means preset
    // was filled. None of these outcomes changes the method's return value.
    const int saved = Project::savedUserPreset(m_projectDict, preset, &error);
    if (saved < 0) {
        kx_dbg()->log(KX_DBG_WARNING, "*** %s", error.c_str());
    } else if (saved > 0) {
        const QString name = QString::fromStdString(preset.name());
        if (kxPresetMgr()->findByProfile(preset.profile()) == -1) {
            KxPrompt::warning(m_window, tr("Loading project..."),
                              tr("This project contains user preset '%1' which cannot be loaded because some of the "
                                 "required codec modules are not loaded. It will be ignored.")
                                  .arg(name));
        } else {
            // Looked up by name: a preset the user already has is not added again, yet the target
            // is switched to the one from the project in both cases.
            if (!app()->userPresets()->contains(Any(preset.name()))) {
                KxPrompt::information(m_window, tr("Loading project..."),
                                      tr("This project requires preset '%1' which does not exist in current user "
                                         "presets file. It will be recreated.")
                                          .arg(name));
                if (m_page)
                    m_page->addUserPreset(preset);
            }
            target->switchToUser(preset);
        }
    }
    // Selection and signals come last, so receivers see the target with its preset already
    // applied.
    project()->validateSelection();
    emit eventMapper()->projectLoaded();
    emit eventMapper()->outputStreamsChanged();
    // Missing sources also count as not restored, although the output settings themselves stand.
    return rc == 0;
}

// ---- close -----------------------------------------------------------------------------

void ProjectFiles::onCloseProject()
{
    if (!confirmDiscard(tr("Project %1 has been changed. Closing will discard changes. Do you wish to close it "
                           "anyway?")))
        return;
    m_window->setWindowTitle(projectWindowTitle(QString()));
    // The state leaves "saved" before the inputs are closed: markProjectChanged acts on a saved
    // project only, so changes reported during closing cannot mark it modified.
    project()->setState(ProjectNone);
    // Sends the next save to the file chooser, although the last path is still stored.
    m_hasProjectFile = false;
    markProjectChanged();
    if (m_inputs)
        m_inputs->closeAll(true);
    enableMenu();
}

#include "moc_projectfiles.cpp"
