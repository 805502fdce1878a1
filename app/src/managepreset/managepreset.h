#pragma once
// The "Preset Manager" dialog over a user-preset container file (.kps). It lists the
// container's presets, renames them and edits their descriptions in place, removes them,
// imports presets from another container (converting older files, settling name
// conflicts by renaming or skipping), exports all or the selected presets, creates a new
// empty container or switches to another existing one.
//
// The dialog works on a copy of the application's container, the working container, and
// commits it in done(), however the dialog is closed (there is no cancel): the shown file
// becomes the application's preset file ("files/userPresetFile"), the copy replaces the
// application's live container, and that is saved. presetsChanged() then reports true,
// and the main window announces EventMapper::userPresetsChanged(). Nothing reaches the
// application before done().
//
// Two paths name the same container when their absolute, cleaned forms (canonical where
// the file exists) are equal. GUI thread only; the dialog is modal.

#include <QDialog>
#include <QString>

#include <memory>
#include <string>
#include <type_traits>

#include "kxplugcore/any.h"
#include "kxplugcore/presets.h"

class PresetTree;
class QTreeWidgetItem;
class TranscoderMain;

namespace Ui {
class ManagePresetClass;
}

class ManagePreset : public QDialog {
    Q_OBJECT

public:
    // The main window is the parent (it is converted where its class is known).
    template <class MainWindow, std::enable_if_t<std::is_same_v<MainWindow, TranscoderMain>, int> = 0>
    explicit ManagePreset(MainWindow* mainWindow)
        : ManagePreset(static_cast<QWidget*>(mainWindow), Construct{})
    {
    }
    ~ManagePreset() override;

    // Whether done() committed the working container.
    bool presetsChanged() const { return m_presetsChanged; }

    // What the dialog shows: the working container and its file.
    const KxUserPresets& workingContainer() const { return m_working; }
    const QString& containerPath() const { return m_containerPath; }
    PresetTree* tree() const;

public slots:
    void onNewFile();
    void onExistingFile();
    void onImport();
    void onExport();
    void onRemove();
    void onItemChanged(QTreeWidgetItem* item, int column);
    // Commits the working container when its file or its contents changed, then closes.
    void done(int result) override;

private:
    struct Construct {};
    ManagePreset(QWidget* parent, Construct);

    void setUpTree();
    // Picks the container to show at start; false when none could be loaded or made.
    bool startContainer();
    void updateDisplay();
    // Fills the tree again with `updating` set.
    void refresh();
    bool loadContainer(const QString& path, KxUserPresets& presets, int* version);
    bool createEmptyContainer(const QString& path);
    bool newContainer();
    bool openContainer();
    void selectedIndexes(AnyVector& indexes) const;
    bool isExtendedPresetFile(const QString& path) const;
    bool isExtendedName(const std::string& name) const;
    void reportSaveFailure(const QString& path);

    std::unique_ptr<Ui::ManagePresetClass> ui;
    bool updating = false;
    AnyVector m_extendedNames;
    KxUserPresets m_working;
    QString m_containerPath;
    bool m_presetsChanged = false;
    // A container was loaded, copied or made (false when even the default one could not
    // be made or read).
    bool m_hasContainer = false;
};
