// The "Loaded Plugins" dialog over the engine's real plug-ins (and a plug-in of test
// modules): the rows of every view, the check boxes of import modules, configuration of a
// module, and what reaches the engine's choice of import module and the overrides file.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "decoderconfig.h"
#include "halvexapp.h"
#include "kx_app_fixtures.h"
#include "kxplugcore/decodepipe.h"
#include "kxprompt.h"
#include "../decoderconf/kxtest_module_settings.h"
#include "../decoderconf/kxtest_modules.h"
#include "plugindlg.h"
#include "ui_decoderconfig.h"
#include "ui_plugindlg.h"

namespace {

// Column numbers of the tree, used as plain ints in the Qt calls. Their order must match the
// header texts checked in ListsTheLoadedPluginsWithTheirModules, and ColName, ColType and ColDesc
// must stay adjacent because the colour checks loop from ColName to ColDesc.
enum { ColName,
       ColType,
       ColDesc,
       ColDisable,
       ColPriority,
       ColExts };

QTreeWidget* treeOf(PluginDlg& dlg)
{
    return dlg.form()->treeWidget;
}

// Compares the whole name and returns the first match, or null. Hidden rows are found as well,
// since hiding an item does not take it out of the tree; EachViewShowsItsModuleTypes needs that
// for the built-in plug-in.
QTreeWidgetItem* pluginRow(PluginDlg& dlg, const QString& name)
{
    QTreeWidget* tree = treeOf(dlg);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(ColName) == name)
            return tree->topLevelItem(i);
    return nullptr;
}

// Looks through the children of every plug-in row, so the caller need not know which plug-in owns
// the module. The item belongs to the tree; after a configuration the tests look the row up again
// instead of keeping the old pointer.
QTreeWidgetItem* moduleRow(PluginDlg& dlg, const QString& name)
{
    QTreeWidget* tree = treeOf(dlg);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* p = tree->topLevelItem(i);
        for (int j = 0; j < p->childCount(); ++j)
            if (p->child(j)->text(ColName) == name)
                return p->child(j);
    }
    return nullptr;
}

// A set, so the order of the rows plays no part in the comparison with registryModules().
std::set<std::string> shownModules(PluginDlg& dlg)
{
    std::set<std::string> names;
    QTreeWidget* tree = treeOf(dlg);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            names.insert(tree->topLevelItem(i)->child(j)->text(ColName).toStdString());
    return names;
}

// The union over the given type codes, read from the registry and not from the dialog, which makes
// it an independent expectation for shownModules(). The All view passes the single code 0.
std::set<std::string> registryModules(std::initializer_list<int> types)
{
    std::set<std::string> names;
    for (int t : types)
        for (const Any& m : kx_registry()->modules(t))
            names.insert(m.asDict().get("name").asString());
    return names;
}

// QColor::name() gives the "#rrggbb" form, "#ff0000" for red, so an expected colour name has to go
// through QColor(...).name() before it is compared.
QString colourOf(QTreeWidgetItem* item, int column)
{
    return item->foreground(column).color().name();
}

// The import module the engine picks for a file: the module of the decode pipe it opens.
std::string openingModule(const std::string& file)
{
    // The pipe is owned here and destroyed on return, so repeated calls within one test do not
    // pile up open pipes on the same clip.
    std::unique_ptr<KxDecodePipe> pipe(KxDecFactory::decodePipe(Any(file)));
    // A failed open becomes a text that no module name equals, so the failing assertion prints the
    // engine's reason.
    if (!pipe)
        return "(none: " + KxDecFactory::lastError() + ")";
    return pipe->module() ? pipe->module()->name() : "(no module)";
}

using kxtest::stored;

class PluginDlgTest : public kxtest::ModuleSettingsTest {
protected:
    // Clears first, so that at most the given row is selected. A null item leaves nothing
    // selected, which the Configure test uses on purpose.
    static void select(PluginDlg& dlg, QTreeWidgetItem* item)
    {
        treeOf(dlg)->clearSelection();
        if (item)
            item->setSelected(true);
    }

    // Stands in for the user at prompts and modal dialogs: a test installs a fallback that
    // receives the dialog and returns its result, or reads records() to see which prompts came up.
    KxPrompt::Script script;
};

// ---- rows ------------------------------------------------------------------------------

TEST_F(PluginDlgTest, ListsTheLoadedPluginsWithTheirModules)
{
    PluginDlg dlg(nullptr, 0);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Loaded Plugins"));
    EXPECT_EQ(dlg.currentView(), 0);
    QTreeWidget* tree = treeOf(dlg);
    ASSERT_EQ(tree->columnCount(), 6);
    const QStringList headers = {QStringLiteral("plugin/module"), QStringLiteral("type"), QStringLiteral("description"),
                                 QStringLiteral("disable"), QStringLiteral("prio."), QStringLiteral("extensions")};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(tree->headerItem()->text(c), headers[c]);
    // Holds for the All view even if a plug-in has no modules, because such a row would be hidden
    // but still counted.
    EXPECT_EQ(tree->topLevelItemCount(), kx_registry()->nrPlugins());

    KxRegistry* reg = kx_registry();
    KxPlugin* ffmpeg = nullptr;
    // Found by file name, so that the row's name and description can be checked against what the
    // plug-in itself reports.
    for (int i = 0; i < reg->nrPlugins(); ++i)
        if (QString::fromUtf8(reg->plugin(i)->getAttr("filename").asString()).endsWith(QStringLiteral("libkxffmpeg_plugin.so")))
            ffmpeg = reg->plugin(i);
    ASSERT_NE(ffmpeg, nullptr);

    QTreeWidgetItem* ext = pluginRow(dlg, QString::fromUtf8(ffmpeg->name()));
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->text(ColType), QStringLiteral("external"));
    EXPECT_EQ(ext->text(ColDesc), QString::fromUtf8(ffmpeg->description()));
    EXPECT_TRUE(ext->toolTip(ColName).endsWith(QStringLiteral("/plugins/libkxffmpeg_plugin.so")));
    EXPECT_EQ(colourOf(ext, ColName), QColor(QStringLiteral("black")).name());
    EXPECT_TRUE(ext->isExpanded());
    // The argument 0 counts modules of every type, which is what view 0 lists.
    EXPECT_EQ(ext->childCount(), ffmpeg->nrModules(0));

    QTreeWidgetItem* core = pluginRow(dlg, QString::fromUtf8(reg->builtinPlugin()->name()));
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->text(ColType), QStringLiteral("builtin"));
    EXPECT_EQ(core->toolTip(ColName), QStringLiteral("builtin"));
    for (int c = ColName; c <= ColDesc; ++c)
        EXPECT_EQ(colourOf(core, c), QColor(QStringLiteral("gray")).name());

    // Sorted by name.
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        EXPECT_LE(tree->topLevelItem(i - 1)->text(ColName), tree->topLevelItem(i)->text(ColName));

    EXPECT_EQ(dlg.form()->total->text(), QStringLiteral("Loaded %1 plugins with %2 modules")
                                             .arg(reg->nrPlugins())
                                             .arg(reg->nrModules(0)));
    // Nothing is selected in a fresh dialog, so there is no module to configure.
    EXPECT_FALSE(dlg.form()->configure->isEnabled());
}

TEST_F(PluginDlgTest, ModuleRowsShowTypeColourAndImportColumns)
{
    // The code is the module's numeric type, and checkable tells whether the row has a disable box
    // along with a priority.
    struct Case {
        const char* module;
        const char* typeName;
        const char* colour;
        int code;
        bool checkable;
    };
    // The type alone does not decide about the check box: four of these rows have code 2, but only
    // avimport and mj2kdec get one. The last two rows cover modules whose type has no name in the
    // table.
    const Case cases[] = {
        {"avimport", "Stream decoder", "blueviolet", 2, true},
        {"mj2kdec", "Stream decoder", "blueviolet", 2, true},
        {"testgen", "Stream decoder", "blueviolet", 2, false},
        {"kxt_internal", "Stream decoder", "blueviolet", 2, false},
        {"cropper", "Video filter", "red", 12, false},
        {"kxt_type15", "UNDEFINED!", "black", 15, false},
        {"kxt_texttype", "UNDEFINED!", "black", 1, false},
    };
    PluginDlg dlg(nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        QTreeWidgetItem* row = moduleRow(dlg, QString::fromLatin1(c.module));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->text(ColType), QString::fromLatin1(c.typeName));
        for (int col = ColName; col <= ColDesc; ++col)
            EXPECT_EQ(colourOf(row, col), QColor(QString::fromLatin1(c.colour)).name());
        // Each module row carries its data under Qt::UserRole: the type code in the name column
        // and the module name in the type column.
        EXPECT_EQ(row->data(ColName, Qt::UserRole).toInt(), c.code);
        EXPECT_EQ(row->data(ColType, Qt::UserRole).toString(), QString::fromLatin1(c.module));
        EXPECT_EQ(row->text(ColDesc), QString::fromUtf8(kx_registry()->module(c.module)->desc()));
        EXPECT_EQ(bool(row->flags() & Qt::ItemIsUserCheckable), c.checkable);
        // checkState() returns Unchecked for an item without a box too, so only the validity of
        // the role data shows that no box is there.
        EXPECT_EQ(row->data(ColDisable, Qt::CheckStateRole).isValid(), c.checkable);
        EXPECT_EQ(row->text(ColPriority).isEmpty(), !c.checkable);
        if (!c.checkable) {
            EXPECT_TRUE(row->text(ColExts).isEmpty());
        }
    }
    QTreeWidgetItem* mj2 = moduleRow(dlg, QStringLiteral("mj2kdec"));
    // The extension list is joined with a comma and a space for display.
    EXPECT_EQ(mj2->text(ColPriority), QStringLiteral("40"));
    EXPECT_EQ(mj2->text(ColExts), QStringLiteral("mj2, mjp2"));
    EXPECT_EQ(mj2->checkState(ColDisable), Qt::Unchecked);
}

TEST_F(PluginDlgTest, TypeInfoTable)
{
    // Besides the named types this covers the edges: 0 and 17 lie just outside the range, and 15
    // is a gap between two named types.
    const std::pair<int, const char*> names[] = {
        {2, "Stream decoder"},
        {3, "Stream encoder"},
        {4, "Source"},
        {5, "Sink"},
        {6, "Audio encoder"},
        {7, "Video encoder"},
        {8, "Audio Decoder"},
        {9, "Video decoder"},
        {10, "Multiplexer"},
        {11, "Demultiplexer"},
        {12, "Video filter"},
        {13, "Audio Filter"},
        {14, "Video Processing pipe"},
        {15, "UNDEFINED!"},
        {16, "Audio Processing pipe"},
        {0, "UNDEFINED!"},
        {17, "UNDEFINED!"},
    };
    AnyDict attrs;
    kxtest::TestModule m("kxt_probe", "probe", attrs);
    for (const auto& [code, name] : names) {
        // One module is reused with its type attribute changed each time, so moduleTypeInfo() has
        // to read the attribute on every call.
        m.setAttr("type", Any(code));
        QString typeName, colour;
        PluginDlg::moduleTypeInfo(&m, typeName, colour);
        EXPECT_EQ(typeName, QString::fromLatin1(name)) << code;
        if (typeName == QStringLiteral("UNDEFINED!")) {
            EXPECT_EQ(colour, QStringLiteral("black"));
        }
    }
    // The two audio types 8 and 16 have different names but must share one colour.
    m.setAttr("type", Any(8));
    QString t8, c8, t16, c16;
    PluginDlg::moduleTypeInfo(&m, t8, c8);
    m.setAttr("type", Any(16));
    PluginDlg::moduleTypeInfo(&m, t16, c16);
    EXPECT_EQ(c8, QStringLiteral("dodgerblue"));
    EXPECT_EQ(c16, c8);
    // An empty value instead of a number must also count as undefined. t8 still holds "Audio
    // Decoder" from the call above, so this also proves that the output argument is overwritten.
    m.setAttr("type", Any());
    PluginDlg::moduleTypeInfo(&m, t8, c8);
    EXPECT_EQ(t8, QStringLiteral("UNDEFINED!"));
}

TEST_F(PluginDlgTest, EachViewShowsItsModuleTypes)
{
    // The view number serves as combo box index, as item data and as the value of currentView();
    // all three are checked to agree.
    struct Case {
        int view;
        const char* text;
        std::initializer_list<int> types;
    };
    // Types 8 and 9 appear in no view except All, and so do modules of an undefined type such as
    // kxt_type15.
    const Case cases[] = {
        {0, "All", {0}},
        {1, "Import Modules", {2}},
        {2, "Video Encoders", {7}},
        {3, "Audio Encoders", {6}},
        {4, "Muxers/Demuxers", {10, 11}},
        {5, "Filters", {12, 13}},
        {6, "Misc", {3, 4, 5, 14, 16}},
    };
    PluginDlg dlg(nullptr, 0);
    // Taken before the first switch, as the reference for every view.
    const QString total = dlg.form()->total->text();
    ASSERT_EQ(dlg.form()->view->count(), 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dlg.form()->view->itemText(c.view), QString::fromLatin1(c.text));
        EXPECT_EQ(dlg.form()->view->itemData(c.view).toInt(), c.view);
        // The change of index refills the tree within this call, so the checks below need no event
        // loop.
        dlg.form()->view->setCurrentIndex(c.view);
        EXPECT_EQ(dlg.currentView(), c.view);
        EXPECT_EQ(shownModules(dlg), registryModules(c.types));
        EXPECT_EQ(dlg.form()->total->text(), total) << "the totals do not depend on the view";
        QTreeWidget* tree = treeOf(dlg);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* p = tree->topLevelItem(i);
            // A plug-in row is hidden exactly when the current view leaves it without children.
            EXPECT_EQ(p->isHidden(), p->childCount() == 0) << p->text(ColName).toStdString();
        }
    }
    // Import modules: the core's own plug-in has none, so its row is hidden.
    dlg.form()->view->setCurrentIndex(1);
    QTreeWidgetItem* core = pluginRow(dlg, QString::fromUtf8(kx_registry()->builtinPlugin()->name()));
    ASSERT_NE(core, nullptr);
    EXPECT_TRUE(core->isHidden());
    EXPECT_FALSE(shownModules(dlg).empty());
}

TEST_F(PluginDlgTest, ConfigureIsEnabledForStreamDecodersButTestgen)
{
    struct Case {
        const char* row;
        bool plugin;
        bool enabled;
    };
    // Being configurable is not the same as having a check box: kxt_internal has no box but can be
    // configured. Testgen is the one stream decoder here that cannot, and a plug-in row never
    // enables the button in this table.
    const Case cases[] = {
        {"avimport", false, true},
        {"mj2kdec", false, true},
        {"kxt_internal", false, true},
        {"testgen", false, false},
        {"cropper", false, false},
        {"kxt_type15", false, false},
        {"kxtestmodules", true, false},
    };
    PluginDlg dlg(nullptr, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        QTreeWidgetItem* item = c.plugin ? pluginRow(dlg, QString::fromLatin1(c.row))
                                         : moduleRow(dlg, QString::fromLatin1(c.row));
        ASSERT_NE(item, nullptr);
        select(dlg, item);
        EXPECT_EQ(dlg.form()->configure->isEnabled(), c.enabled);
    }
    // The button was last set for a plug-in row; an empty selection must leave it disabled as
    // well.
    select(dlg, nullptr);
    EXPECT_FALSE(dlg.form()->configure->isEnabled());
}

// ---- disabling -----------------------------------------------------------------------------

TEST_F(PluginDlgTest, DisablingAnImportModuleChangesTheEnginesChoiceAndIsStoredOnOk)
{
    // Both mj2kdec and avimport can open this clip, and mj2kdec comes first by default. That makes
    // openingModule() show directly whether a disabled module is skipped.
    const std::string clip = kxfix::mj2();
    ASSERT_EQ(openingModule(clip), "mj2kdec");

    PluginDlg dlg(nullptr, 1);
    QTreeWidgetItem* row = moduleRow(dlg, QStringLiteral("mj2kdec"));
    ASSERT_NE(row, nullptr);
    row->setCheckState(ColDisable, Qt::Checked);
    // The check box writes straight to the registry's module, so the engine's choice changes while
    // the dialog is still open.
    EXPECT_EQ(kx_registry()->module("mj2kdec")->getAttr("disabled"), Any(1)) << "at once";
    EXPECT_EQ(openingModule(clip), "avimport");
    EXPECT_FALSE(QFile::exists(KxHalvexApp::moduleSettingsFile())) << "stored only by OK";

    dlg.form()->okButton->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const AnyDict file = stored();
    EXPECT_EQ(file.get("mj2kdec").asDict().get("disabled"), Any(1));

    // The next start reads it back and the choice stays.
    kx_registry()->setModuleOverrides(AnyDict());
    // Empty overrides put the module back to its default. Without this check the result after
    // loading the file could simply be left over from the click above.
    ASSERT_EQ(openingModule(clip), "mj2kdec");
    kx_registry()->setModuleOverrides(stored());
    EXPECT_EQ(openingModule(clip), "avimport");

    // Enabling again.
    PluginDlg again(nullptr, 1);
    // A new dialog, so the checked box must come from the module's attribute and not from the
    // state of the first dialog.
    QTreeWidgetItem* back = moduleRow(again, QStringLiteral("mj2kdec"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->checkState(ColDisable), Qt::Checked);
    back->setCheckState(ColDisable, Qt::Unchecked);
    EXPECT_EQ(openingModule(clip), "mj2kdec");
    again.onOk();
    // A module that is back at its defaults loses its whole entry in the file; it is not stored
    // with a disabled value of 0.
    EXPECT_FALSE(stored().isSet("mj2kdec"));
    EXPECT_TRUE(script.records().isEmpty());
}

TEST_F(PluginDlgTest, ClosingWithoutOkKeepsTheChangeButStoresNothing)
{
    PluginDlg dlg(nullptr, 1);
    moduleRow(dlg, QStringLiteral("avimport"))->setCheckState(ColDisable, Qt::Checked);
    // Rejecting does not roll back: the attribute stays set in the running engine, and only the
    // file is left alone.
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(kx_registry()->module("avimport")->getAttr("disabled"), Any(1));
    EXPECT_FALSE(QFile::exists(KxHalvexApp::moduleSettingsFile()));
}

TEST_F(PluginDlgTest, SwitchingViewsChangesNoDisabledAttribute)
{
    // Set directly on the module before the dialog exists, so the dialog has a checked row to
    // display that no click has produced.
    kx_registry()->module("rawdec")->setAttr("disabled", Any(1));
    AnyVector before;
    // The values are collected in registry order, so the two vectors can be compared element by
    // element.
    for (const Any& m : kx_registry()->modules(2))
        before.append(m.asDict().get("disabled"));
    PluginDlg dlg(nullptr, 0);
    // Leaves and re-enters the import view several times. Qt reports a check state set by code the
    // same way as a click, so refilling the tree could write attributes if the dialog took those
    // reports for user input. The sequence ends in view 1, where the rawdec row can be found.
    for (int v : {1, 0, 2, 1, 6, 1})
        dlg.form()->view->setCurrentIndex(v);
    EXPECT_EQ(moduleRow(dlg, QStringLiteral("rawdec"))->checkState(ColDisable), Qt::Checked);
    AnyVector after;
    for (const Any& m : kx_registry()->modules(2))
        after.append(m.asDict().get("disabled"));
    EXPECT_EQ(after, before);
}

// ---- configuring ---------------------------------------------------------------------------

TEST_F(PluginDlgTest, ConfiguringPriorityAndExtensionsShowsInTheRowAndTheEnginesChoice)
{
    // Starts from the default choice, so that the later switch to avimport can only come from the
    // new settings.
    const std::string clip = kxfix::mj2();
    ASSERT_EQ(openingModule(clip), "mj2kdec");

    PluginDlg dlg(nullptr, 1);
    select(dlg, moduleRow(dlg, QStringLiteral("avimport")));
    ASSERT_TRUE(dlg.form()->configure->isEnabled());
    QString title;
    // Runs while the click on Configure below is still waiting for the modal dialog, and plays the
    // user in it. Any other dialog gets the default answer. The title is captured by reference and
    // checked after the click returns.
    script.setFallback([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        auto* conf = qobject_cast<DecoderConfig*>(r.dialog);
        if (!conf)
            return a;
        title = conf->windowTitle();
        // avimport claims .mj2 by name too and goes before mj2kdec (40).
        conf->form()->priority->setValue(10);
        // Added in upper case on purpose: the row and the stored list must both show it as "mj2".
        conf->form()->extensions->setPlainText(conf->form()->extensions->toPlainText() + QStringLiteral(",MJ2"));
        conf->form()->ok->click();
        // The answer passes on the result that the dialog reached through its own button, so the
        // caller sees a real OK.
        a.result = conf->result();
        return a;
    });
    dlg.form()->configure->click();
    EXPECT_EQ(title, QStringLiteral("Configure import module avimport"));

    QTreeWidgetItem* row = moduleRow(dlg, QStringLiteral("avimport"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(ColPriority), QStringLiteral("10"));
    EXPECT_TRUE(row->text(ColExts).endsWith(QStringLiteral(", *, mj2"))) << row->text(ColExts).toStdString();
    EXPECT_EQ(openingModule(clip), "avimport");

    // Stored by the configuration dialog's OK already.
    const AnyDict o = stored().get("avimport").asDict();
    // The plug-in dialog's own OK has not been pressed at this point.
    EXPECT_EQ(o.get("priority"), Any(10));
    EXPECT_TRUE(o.get("exts").asVector().contains(Any("mj2")));

    // A priority behind mj2kdec's gives the file back to it.
    script.setFallback([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (auto* conf = qobject_cast<DecoderConfig*>(r.dialog)) {
            // The lower number goes first: 10 put avimport before mj2kdec's 40, and 45 puts it
            // behind. The extension added above stays, so the priority alone decides here.
            conf->form()->priority->setValue(45);
            conf->accept();
            a.result = conf->result();
        }
        return a;
    });
    select(dlg, moduleRow(dlg, QStringLiteral("avimport")));
    // Calls the slot directly instead of clicking the button; it works on the selected row, hence
    // the selection just before.
    dlg.onConfigure();
    EXPECT_EQ(moduleRow(dlg, QStringLiteral("avimport"))->text(ColPriority), QStringLiteral("45"));
    EXPECT_EQ(openingModule(clip), "mj2kdec");
    EXPECT_EQ(stored().get("avimport").asDict().get("priority"), Any(45));
}

TEST_F(PluginDlgTest, CancelledConfigurationChangesNothing)
{
    PluginDlg dlg(nullptr, 1);
    select(dlg, moduleRow(dlg, QStringLiteral("mj2kdec")));
    // Copies all attributes of the module, so a change to any of them is noticed and not just one
    // to the two fields edited below.
    AnyDict before;
    kx_registry()->module("mj2kdec")->getAttrs(before);
    script.setFallback([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (auto* conf = qobject_cast<DecoderConfig*>(r.dialog)) {
            // Both edits would be visible if they leaked: the priority would no longer be 40, and
            // "mov" would replace the extension list.
            conf->form()->priority->setValue(2);
            conf->form()->extensions->setPlainText(QStringLiteral("mov"));
            conf->form()->cancel->click();
            a.result = conf->result();
        }
        return a;
    });
    dlg.onConfigure();
    AnyDict after;
    kx_registry()->module("mj2kdec")->getAttrs(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(moduleRow(dlg, QStringLiteral("mj2kdec"))->text(ColPriority), QStringLiteral("40"));
    EXPECT_FALSE(QFile::exists(KxHalvexApp::moduleSettingsFile()));
}

TEST_F(PluginDlgTest, ADamagedOverridesFileIsKeptAsideOnOk)
{
    // The inner dict is closed but the root element is not, so this is not well-formed XML
    // although it contains a readable entry.
    const QByteArray damaged("<ModuleSettings version=\"1\"><dict k=\"mj2kdec\"><int k=\"disabled\">1</int>");
    {
        // The block ends the file object's life, which flushes and closes it before the dialog
        // touches the same path.
        QFile f(KxHalvexApp::moduleSettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    PluginDlg dlg(nullptr, 1);
    moduleRow(dlg, QStringLiteral("rawdec"))->setCheckState(ColDisable, Qt::Checked);
    dlg.onOk();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);

    const QString aside = KxHalvexApp::moduleSettingsFile() + QStringLiteral(".damaged");
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The old content must survive byte for byte under the new name, while the regular file is
    // written afresh with the rawdec change.
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(stored().get("rawdec").asDict().get("disabled"), Any(1));
    // Exactly one prompt, a warning that names the copy so the user can find it. OK still accepts
    // the dialog.
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records().first().kind, KxPrompt::Kind::Warning);
    EXPECT_TRUE(script.records().first().text.contains(aside));
}

// ---- the main window's use ---------------------------------------------------------------

TEST_F(PluginDlgTest, ShowModalKeepsTheLastView)
{
    // Passed by reference to showModal(), which reads the starting view from it and writes the
    // last one back.
    int lastView = 0;
    int seen = -1;
    script.setFallback([&](const KxPrompt::Request& r) {
        KxPrompt::Answer a;
        if (auto* dlg = qobject_cast<PluginDlg*>(r.dialog)) {
            seen = dlg->currentView();
            // The view is switched but no button is pressed, so the default answer ends the dialog
            // as rejected.
            dlg->form()->view->setCurrentIndex(4);
        }
        return a;
    });
    EXPECT_EQ(PluginDlg::showModal(nullptr, lastView), QDialog::Rejected);
    EXPECT_EQ(seen, 0);
    // The view is handed back even though the dialog was rejected; the next call then opens with 4
    // instead of 0.
    EXPECT_EQ(lastView, 4);
    PluginDlg::showModal(nullptr, lastView);
    EXPECT_EQ(seen, 4);

    // The views run from 0 to 6, so 42 falls back to the All view.
    PluginDlg outOfRange(nullptr, 42);
    EXPECT_EQ(outOfRange.currentView(), 0);
}

} // namespace
