#pragma once
// The "Loaded Plugins" dialog: every engine plug-in the registry loaded with its modules,
// filtered by a category view. Import modules can be disabled with a check box and
// configured (DecoderConfig); OK stores the registry's module overrides.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class PluginDlgClass;
}
class KxModule;
class KxPlugin;
class QTreeWidgetItem;

class PluginDlg : public QDialog {
    Q_OBJECT
public:
    // The views of the category list, by index.
    enum View { All,
                ImportModules,
                VideoEncoders,
                AudioEncoders,
                MuxersDemuxers,
                Filters,
                Misc,
                NrViews };

    PluginDlg(QWidget* parent, int view);
    ~PluginDlg() override;

    // The index of the view shown; the main window passes it to the next dialog.
    int currentView() const;

    // Type name and text colour (a named colour) of a module, from its "type" attribute.
    static void moduleTypeInfo(KxModule* module, QString& typeName, QString& colourName);

    // Runs the dialog modally (through the prompt layer) with `lastView`, then keeps the
    // view that was shown when it closed in `lastView`. Returns the exec() result.
    static int showModal(QWidget* parent, int& lastView);

    Ui::PluginDlgClass* form() const { return ui.get(); }

public slots:
    void onOk();
    void onViewChanged();
    void onItemSelected();
    void onConfigure();
    void onDisableToggle(QTreeWidgetItem* item, int column);

private:
    void fillTree(int view);
    void addModuleItems(QTreeWidgetItem* pluginItem, KxPlugin* plugin, const QStringList& names);
    int viewData() const;

    std::unique_ptr<Ui::PluginDlgClass> ui;
    // While true, a change of a check box is written to its module.
    bool trackChanges = false;
};
