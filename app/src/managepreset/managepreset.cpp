/*
 * Lets the user edit a working copy of a preset container and commits it when the dialog closes.
 * startContainer settles which file is shown; the new, load, import, rename and remove actions
 * then change m_working, and refresh rebuilds the tree from it after changes to the list itself.
 * The tree rows are given addresses of presets inside m_working, so the two must be kept in step.
 * Only done passes the path and the presets to the application, while exports and new empty
 * containers are written to disk at once.
 */
#include "managepreset.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSet>

#include <set>

#include "halvexapp/appsettings.h"
#include "halvexapp/halvexapp.h"
#include "halvexapp/helpers.h"
#include "icons/kxicons.h"
#include "kxplugcore/exceptions.h"
#include "kxplugcore/kxhelpers.h"
#include "presettree.h"
#include "kxprompt.h"
#include "ui_managepreset.h"

namespace {

const QString kPresetFilter = QStringLiteral("Preset files (*.kps)");

// The form of a path that two spellings of one file share.
QString fileKey(const QString& path)
{
    // canonicalFilePath resolves links but is empty for a file that does not exist. The cleaned
    // absolute path then serves as the key, so "/a/x/../b.kps" becomes "/a/b.kps" even before that
    // file is written.
    if (path.isEmpty())
        return QString();
    const QFileInfo fi(path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
}

bool samePath(const QString& a, const QString& b)
{
    // An empty path matches nothing, not even another empty path.
    return !a.isEmpty() && fileKey(a) == fileKey(b);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

ManagePreset::ManagePreset(QWidget* parent, Construct)
    : QDialog(parent), ui(std::make_unique<Ui::ManagePresetClass>())
{
    kxInitIcons();
    ui->setupUi(this);
    setWindowTitle(tr("Preset Manager"));
    setUpTree();

    connect(ui->close, SIGNAL(clicked()), this, SLOT(accept()));
    connect(ui->newFile, SIGNAL(clicked()), this, SLOT(onNewFile()));
    connect(ui->loadFile, SIGNAL(clicked()), this, SLOT(onExistingFile()));
    connect(ui->import, SIGNAL(clicked()), this, SLOT(onImport()));
    connect(ui->exportp, SIGNAL(clicked()), this, SLOT(onExport()));
    connect(ui->remove, SIGNAL(clicked()), this, SLOT(onRemove()));
    // Qt emits itemChanged for changes made by the program as well as by the user, so code that
    // fills or corrects rows must hold the updating flag.
    connect(ui->presets, SIGNAL(itemChanged(QTreeWidgetItem*, int)), this,
            SLOT(onItemChanged(QTreeWidgetItem*, int)));

    // Without a usable container the tree stays empty and the extended names are not read; the
    // buttons are already connected at this point.
    if (!startContainer())
        return;
    m_extendedNames = kxPresetMgr()->extendedPresets().getNames();
    refresh();
}

ManagePreset::~ManagePreset() = default;

PresetTree* ManagePreset::tree() const
{
    return ui->presets;
}

void ManagePreset::setUpTree()
{
    PresetTree* t = ui->presets;
    t->setColumnCount(2);
    t->setHeaderLabels({tr("Preset"), tr("Description")});
    t->setRootIsDecorated(false);
    t->setAllColumnsShowFocus(true);
    t->setAlternatingRowColors(true);
    t->header()->setMinimumSectionSize(160);
    t->setIconSize(QSize(4, 4));
    // Several rows can be selected at once; onRemove and onExport both work on the whole
    // selection.
    t->setSelectionMode(QAbstractItemView::ExtendedSelection);
    t->setItemDelegateForColumn(1, new QLabelDelegate(t));
}

// Tries the application's container first, then a file the user picks, then the default one. False
// is returned only when an empty default file could not be created; true means a path is settled,
// not that presets were loaded.
bool ManagePreset::startContainer()
{
    m_containerPath = app()->userPresetFile();
    const QString defaultPath = KxHalvexApp::defaultUserPresetFile();
    if (QFileInfo::exists(m_containerPath)) {
        // The presets are copied from the application's memory, not read from disk again. Edits
        // stay in this copy until done.
        m_working = *app()->userPresets();
        m_hasContainer = true;
        return true;
    }
    // A missing file at the default location is not worth a question: an empty one is created in
    // its place.
    if (samePath(m_containerPath, defaultPath)) {
        if (!createEmptyContainer(m_containerPath)) {
            kxAssertFail("src\\managepreset(201)", "User settings folder not writable!");
            return false;
        }
        m_hasContainer = true;
        return true;
    }
    const QMessageBox::StandardButton answer = KxPrompt::messageBox(
        KxPrompt::Kind::Question, this, tr("Invalid preset file"),
        tr("Cannot read preset file '%1', do you want to select other file or use default?").arg(m_containerPath),
        QMessageBox::Yes | QMessageBox::No,
        {{QMessageBox::Yes, QStringLiteral("Browse")}, {QMessageBox::No, QStringLiteral("Use default")}});
    // Cancelling the chooser, or picking a file that openContainer refuses, falls through to the
    // default container just like the "Use default" button.
    if (answer == QMessageBox::Yes && openContainer())
        return true;
    m_containerPath = defaultPath;
    if (!QFileInfo::exists(defaultPath)) {
        if (!createEmptyContainer(defaultPath)) {
            kxAssertFail("src\\managepreset(225)", "User settings folder not writable!");
            return false;
        }
        m_working.clear();
        m_hasContainer = true;
        return true;
    }
    // A default container that cannot be read is shown by its path only; it is neither
    // replaced nor committed unless the user loads or adds presets.
    int version = 0;
    // Loaded into a local object first, so that a failed load leaves m_working untouched.
    KxUserPresets loaded;
    if (loadContainer(defaultPath, loaded, &version)) {
        m_working = loaded;
        m_hasContainer = true;
    }
    return true;
}

void ManagePreset::refresh()
{
    // While the flag is set, onItemChanged ignores the signals raised by filling the rows, which
    // would otherwise be taken for renames by the user.
    updating = true;
    updateDisplay();
    updating = false;
}

void ManagePreset::updateDisplay()
{
    KxTimer timer;
    // The label gets a shortened path; the full one appears as a tooltip only when the two differ.
    const QString shown = shortenPath(m_containerPath, 85);
    ui->presetFile->setText(shown);
    ui->presetFile->setToolTip(shown != m_containerPath ? m_containerPath : QString());

    PresetTree* t = ui->presets;
    t->clear();
    // With sorting on, each row would be moved to its sorted place as it is filled. Switching it
    // on after the loop sorts once, and from then on a row's position says nothing about its index
    // in m_working.
    t->setSortingEnabled(false);
    for (int i = 0; i < m_working.count(); ++i) {
        auto* row = new PresetTreeItem(t);
        // The row is given the address of the entry itself, and onItemChanged edits the preset
        // through it. Any code that replaces, adds or removes entries of m_working has to call
        // refresh before the rows are used again.
        row->setPreset(&m_working.at(i));
    }
    t->setSortingEnabled(true);
    t->resizeColumnToContents(0);
    ui->errMsg->setVisible(m_working.count() == 0);
    qDebug() << "ManagePreset::updateDisplay:" << timer.stop();
}

// Reads a file into presets and reports a failure to the user itself, so callers just return. The
// file's format version comes back through version, where callers treat 1 as the older format.
// Pass a local object, not m_working, to keep the current presets when the load fails.
bool ManagePreset::loadContainer(const QString& path, KxUserPresets& presets, int* version)
{
    KxTimer timer;
    if (presets.load(qStringToAny(path), 0, version) != 0) {
        KxPrompt::critical(this, tr("File open failed"), tr("Can not open %1. Not a valid preset file.").arg(path));
        return false;
    }
    qDebug() << "KxUserProfiles::load" << timer.stop();
    timer.start();
    presets.checkPresets(5);
    qDebug() << "KxUserProfiles::checkPresets" << timer.stop();
    return true;
}

bool ManagePreset::createEmptyContainer(const QString& path)
{
    KxUserPresets empty;
    empty.save(qStringToAny(path));
    return QFileInfo::exists(path);
}

// Compares through samePath, so a link to an extended preset file or another spelling of its path
// is recognised too.
bool ManagePreset::isExtendedPresetFile(const QString& path) const
{
    for (const QString& f : app()->extendedPresetFiles)
        if (samePath(f, path))
            return true;
    return false;
}

// The comparison is exact and case-sensitive. It uses the names collected once in the constructor.
bool ManagePreset::isExtendedName(const std::string& name) const
{
    for (const Any& n : m_extendedNames)
        if (n.isText() && n.asString() == name)
            return true;
    return false;
}

void ManagePreset::reportSaveFailure(const QString& path)
{
    KxPrompt::critical(this, tr("Failed to save preset file"),
                       tr("Can not save preset file to %1, please check that it is writable.").arg(path));
}

// ---- new and existing containers ---------------------------------------------------------

bool ManagePreset::newContainer()
{
    const QString file = KxPrompt::getSaveFileName(this, tr("Create new Presets Container File."),
                                                   folderOf(m_containerPath), tr("Preset files (*.kps)"));
    if (file.isEmpty())
        return false;
    // This test has to come before createEmptyContainer, which would replace the extended presets
    // with an empty file.
    if (isExtendedPresetFile(file)) {
        KxPrompt::critical(this, QStringLiteral("Read-only file"),
                           QStringLiteral("Selected file can't be used as preset container."));
        return false;
    }
    // The empty file is written straight away, not at commit. The path and the working copy change
    // only after that succeeded, so a false result leaves the current container in place.
    if (!createEmptyContainer(file))
        return false;
    m_containerPath = file;
    m_working.clear();
    m_hasContainer = true;
    return true;
}

void ManagePreset::onNewFile()
{
    if (newContainer())
        refresh();
}

// Used by onExistingFile and, before the tree is first filled, by startContainer; refreshing is
// therefore left to the caller. Every check runs before a member is changed, so a false result
// keeps the previous container.
bool ManagePreset::openContainer()
{
    const QString file = KxPrompt::getOpenFileName(this, tr("Load existing Presets Container File."),
                                                   folderOf(m_containerPath), kPresetFilter);
    if (file.isEmpty())
        return false;
    if (!QFileInfo::exists(file)) {
        KxPrompt::critical(this, QStringLiteral("File open error"), QStringLiteral("Selected file does not exist"));
        return false;
    }
    if (isExtendedPresetFile(file)) {
        KxPrompt::critical(this, QStringLiteral("Read-only file"),
                           QStringLiteral("Selected file can't be used as preset container, use 'Import' "
                                          "option to load presets from this file."));
        return false;
    }
    KxUserPresets loaded;
    int version = 0;
    if (!loadContainer(file, loaded, &version))
        return false;
    // Older files cannot become the container; onImport accepts them and adds their presets to the
    // current one instead.
    if (version == 1) {
        KxPrompt::information(this, QStringLiteral("Incorrect preset file version..."),
                              QStringLiteral("Preset file %1 is from older Halvex version. Please use 'Import...' to "
                                             "convert it to current Halvex preset format.")
                                  .arg(file));
        return false;
    }
    m_working = loaded;
    m_containerPath = file;
    m_hasContainer = true;
    return true;
}

void ManagePreset::onExistingFile()
{
    if (openContainer())
        refresh();
}

// ---- rows --------------------------------------------------------------------------------

void ManagePreset::onItemChanged(QTreeWidgetItem* item, int column)
{
    // Skips changes made by the program itself and rows that are not preset rows, for which the
    // cast below would be invalid.
    if (updating || !item || item->type() != PresetTreeItem::kType)
        return;
    KxPreset* preset = static_cast<PresetTreeItem*>(item)->preset();
    if (!preset)
        return;
    if (column == 0) {
        // Outer blanks are dropped before the name is checked and stored: " Film " is treated as
        // "Film".
        const QString name = item->text(0).trimmed();
        const Any newName = qStringToAny(name);
        QString message;
        // Extended names are tested first, so a name present in both places is reported as
        // builtin.
        if (isExtendedName(newName.asString()))
            message = QStringLiteral("Builtin preset with name '%1' already exists. Name not changed.");
        else if (m_working.contains(newName))
            message = QStringLiteral("Custom preset with name '%1' already exists. Name not changed.");
        if (!message.isEmpty()) {
            KxPrompt::warning(this, tr("Preset name conflict..."), message.arg(name));
            // Restoring the old text raises itemChanged again; the flag keeps that from
            // re-entering this method.
            updating = true;
            item->setText(0, anyToQString(Any(preset->name())));
            updating = false;
            return;
        }
        // The preset is changed through its pointer, so the container is marked as modified
        // separately. When the path is unchanged, done commits on the strength of that mark alone.
        preset->setName(newName);
        m_working.setModified(true);
    } else if (column == 1) {
        // Descriptions need not be unique, so they are stored without a conflict check or
        // trimming.
        preset->setInfo(qStringToAny(item->text(1)));
        m_working.setModified(true);
    }
}

void ManagePreset::selectedIndexes(AnyVector& indexes) const
{
    // The tree is sorted, so a row number cannot serve as an index; the selected rows are matched
    // to entries by name. The result follows the order of m_working: selecting the rows of entry 4
    // and then entry 1 gives 1, 4.
    QSet<QString> names;
    const QList<QTreeWidgetItem*> rows = ui->presets->selectedItems();
    for (const QTreeWidgetItem* row : rows)
        if (row->type() == PresetTreeItem::kType && static_cast<const PresetTreeItem*>(row)->preset())
            names.insert(anyToQString(Any(static_cast<const PresetTreeItem*>(row)->preset()->name())));
    for (int i = 0; i < m_working.count(); ++i)
        if (names.contains(anyToQString(Any(m_working.at(i).name()))))
            indexes.append(Any(i));
}

void ManagePreset::onRemove()
{
    const QList<QTreeWidgetItem*> rows = ui->presets->selectedItems();
    if (rows.isEmpty()) {
        KxPrompt::information(this, tr("No item selected."), tr("Please select presets to remove from file."));
        return;
    }
    if (KxPrompt::question(this, tr("Confirm remove"), tr("Are you sure you want to delete selected presets?"),
                           QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    // The names are copied out before anything is removed, because the rows refer to entries of
    // the very container that remove changes.
    std::vector<std::string> names;
    for (const QTreeWidgetItem* row : rows)
        if (row->type() == PresetTreeItem::kType && static_cast<const PresetTreeItem*>(row)->preset())
            names.push_back(static_cast<const PresetTreeItem*>(row)->preset()->name());
    for (const std::string& name : names)
        m_working.remove(Any(name));
    m_working.setModified(true);
    refresh();
}

// ---- import and export -------------------------------------------------------------------

void ManagePreset::onImport()
{
    const QString file =
        KxPrompt::getOpenFileName(this, tr("Open presets"), appSettings()->presetImportDir(), kPresetFilter);
    if (file.isEmpty())
        return;
    if (samePath(file, app()->userPresetFile())) {
        KxPrompt::critical(this, QStringLiteral("Import failed"),
                           tr("Selected file '%1' is already the active presets file.").arg(file));
        return;
    }
    KxUserPresets imported;
    int version = 0;
    if (!loadContainer(file, imported, &version))
        return;
    if (version == 1)
        KxPrompt::information(this, QStringLiteral("Older version preset file detected"),
                              QStringLiteral("Preset file %1 is from older Halvex version.It will be converted "
                                             "to Halvex 2 format.")
                                  .arg(file));
    // The folder is remembered only once a file from it has loaded.
    appSettings()->setPresetImportDir(folderOf(file));

    // Every name stored during the import is taken at once, so no two imported presets
    // can end up under one name.
    std::set<std::string> taken;
    for (int i = 0; i < m_working.count(); ++i)
        taken.insert(m_working.at(i).name());
    for (const Any& n : m_extendedNames)
        if (n.isText())
            taken.insert(n.asString());

    // The user is asked at the first conflict at most, and the answer holds for all later ones in
    // this import.
    bool asked = false;
    bool rename = false;
    bool added = false;
    QStringList conflicts;
    for (int i = 0; i < imported.count(); ++i) {
        KxPreset preset = imported.at(i);
        const std::string name = preset.name();
        // Names added earlier in this loop are in the set as well, so the second of two presets
        // called "Film" in one file counts as a conflict even if the first was free.
        if (!taken.count(name)) {
            m_working.append(preset);
            taken.insert(name);
            added = true;
            continue;
        }
        if (!asked) {
            asked = true;
            rename = KxPrompt::messageBox(
                         KxPrompt::Kind::Question, this, tr("Name conflict..."),
                         tr("One or more presets in file being imported have the same name as existing builtin or "
                            "user preset.\nDo you want to skip such presets or rename them by appending a number "
                            "to duplicate preset name?"),
                         QMessageBox::Yes | QMessageBox::No,
                         {{QMessageBox::Yes, QStringLiteral("Rename")}, {QMessageBox::No, QStringLiteral("Skip")}}) == QMessageBox::Yes;
        }
        // The name recorded is the one from the file, also when the preset is then renamed.
        conflicts << anyToQString(Any(name));
        if (!rename)
            continue;
        std::string newName;
        // Takes the lowest free number from 1 up. With "Film" and "Film (1)" taken, n = 1 is
        // rejected and n = 2 gives "Film (2)".
        for (int n = 1;; ++n) {
            newName = KxUtil::format("%s (%d)", name.c_str(), n);
            if (!taken.count(newName))
                break;
        }
        preset.setName(Any(newName));
        // The new name was just found to be free, so storing under it replaces no existing preset.
        m_working.set(Any(newName), preset);
        taken.insert(newName);
        added = true;
    }
    if (!conflicts.isEmpty())
        KxPrompt::warning(this, tr("Duplicate names"),
                          tr("Following presets were %1 because of a name conflict with existing presets:\n%2")
                              .arg(rename ? QStringLiteral("renamed") : QStringLiteral("not imported"),
                                   conflicts.join(QLatin1Char('\n'))));
    // An import whose presets were all skipped does not mark the container as modified.
    if (added)
        m_working.setModified(true);
    refresh();
}

void ManagePreset::onExport()
{
    AnyVector selected;
    selectedIndexes(selected);
    // With nothing selected, everything is exported without asking. Otherwise any answer except
    // "Selected only" also means everything.
    bool exportAll = true;
    if (!selected.empty()) {
        exportAll = KxPrompt::messageBox(KxPrompt::Kind::Question, nullptr, tr("Export all?"),
                                         tr("Do you wish to export all presets from this file?"),
                                         QMessageBox::Yes | QMessageBox::No,
                                         {{QMessageBox::Yes, tr("Export all")}, {QMessageBox::No, tr("Selected only")}}) != QMessageBox::No;
    }
    QString file = KxPrompt::getSaveFileName(this, tr("Export presets"), appSettings()->presetExportDir(),
                                             tr("Preset files (*.kps)"));
    if (file.isEmpty())
        return;
    // The extension is added before the path checks, so they see the name that is really written:
    // "list" becomes "list.kps", while "LIST.KPS" stays as it is.
    if (!file.endsWith(QStringLiteral(".kps"), Qt::CaseInsensitive))
        file += QStringLiteral(".kps");
    // Writing over the active or the shown container would drop the presets left out of
    // the export from disk while the program keeps them.
    if (samePath(file, app()->userPresetFile()) || samePath(file, m_containerPath)) {
        KxPrompt::critical(this, QStringLiteral("Export failed"),
                           tr("Selected file '%1' is already the active presets file.").arg(file));
        return;
    }
    // Unlike newContainer, which refuses such a file outright, an export may replace it after an
    // explicit Yes.
    if (isExtendedPresetFile(file) && KxPrompt::warning(this, tr("Confirm action"),
                                                        QStringLiteral("This file contains Halvex extended presets, are you sure you want to "
                                                                       "replace this file (not recommended, extended presets from this file "
                                                                       "will no longer be available)"),
                                                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    KxUserPresets out;
    if (exportAll) {
        out = m_working;
    } else {
        // Indexes come in ascending order and are walked backwards, so for 1, 4 entry 4 is
        // appended first.
        for (int i = selected.size() - 1; i >= 0; --i)
            out.append(m_working.at(selected.at(i).asInt()));
    }
    if (out.save(qStringToAny(file)) != 0)
        reportSaveFailure(file);
    appSettings()->setValue(QStringLiteral("path/presetExportDir"), folderOf(file));
}

// ---- commit ------------------------------------------------------------------------------

void ManagePreset::done(int result)
{
    // Runs however the dialog is closed, since QDialog's accept and reject both end here, and
    // result plays no part in the decision. Loading another container commits even without edits
    // because the path differs; the active container commits only when modified. A default
    // container that could not be read and was not edited fails the first condition and is left
    // alone.
    const bool commit = (m_hasContainer || m_working.modified()) && (!samePath(m_containerPath, app()->userPresetFile()) || m_working.modified());
    if (commit) {
        m_presetsChanged = true;
        // saveUserPresets takes no arguments, so the application must be given the path and the
        // presets before it is called.
        app()->setUserPresetFile(m_containerPath);
        *app()->userPresets() = m_working;
        if (app()->saveUserPresets() != 0)
            reportSaveFailure(m_containerPath);
        m_working.setModified(false);
    }
    QDialog::done(result);
}

#include "moc_managepreset.cpp"
