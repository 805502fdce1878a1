/*
 * Shows the registry's plug-ins as top-level rows with their modules as child rows. The view index
 * picks a list of module types; fillTree() asks the registry for modules of those types and
 * collects their names, and addModuleItems() adds the modules whose name is among them. Module
 * rows carry the type code and the name as user-role data, from which onItemSelected() decides
 * whether Configure is enabled. A toggled check box goes straight to its module through
 * onDisableToggle(), unless trackChanges is off, as it is while rows are built. OK then stores the
 * overrides.
 */
#include "plugindlg.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidgetItem>

#include <vector>

#include "decoderconfig.h"
#include "helpers.h"
#include "kxplugcore/registry.h"
#include "kxprompt.h"
#include "moduleoverrides.h"
#include "ui_plugindlg.h"

namespace {

// The header labels in the constructor follow this order, and setRowColour() relies on ColName to
// ColDesc being adjacent.
enum Column { ColName,
              ColType,
              ColDesc,
              ColDisable,
              ColPriority,
              ColExts,
              NrColumns };

// Type code of the modules that can be configured and, unless internal, disabled.
const int kStreamDecoder = 2;

struct TypeInfo {
    int code;
    const char* name;
    const char* colour;
};

// A code with no row here, such as 1 or 15, is shown as "UNDEFINED!" in black.
const TypeInfo kTypes[] = {
    {2, "Stream decoder", "blueviolet"},
    {3, "Stream encoder", "darkslategray"},
    {4, "Source", "lightseagreen"},
    {5, "Sink", "darkseagreen"},
    {6, "Audio encoder", "darkblue"},
    {7, "Video encoder", "crimson"},
    {8, "Audio Decoder", "dodgerblue"},
    {9, "Video decoder", "tomato"},
    {10, "Multiplexer", "orange"},
    {11, "Demultiplexer", "goldenrod"},
    {12, "Video filter", "red"},
    {13, "Audio Filter", "mediumblue"},
    {14, "Video Processing pipe", "darkred"},
    {16, "Audio Processing pipe", "dodgerblue"},
};

// The module types each view asks the registry for (none: every module).
const std::vector<int>& viewTypes(int view)
{
    // The lists stand in the order of PluginDlg::View, so a new view needs a list here and a label
    // in the constructor. Codes 8 and 9 are in no list: modules of these types are asked for only
    // through the empty list of All.
    static const std::vector<int> types[PluginDlg::NrViews] = {
        {},
        {2},
        {7},
        {6},
        {10, 11},
        {12, 13},
        {3, 4, 5, 14, 16},
    };
    return types[view >= 0 && view < PluginDlg::NrViews ? view : 0];
}

bool isInt32(const Any& v)
{
    return v.type() == Any::Int32;
}

// Accepts a number of any width; a missing or non-numeric value counts as off.
bool isOn(const Any& v)
{
    return v.isNumber() && v.asInt64() != 0;
}

// Takes a list or a single text: a vector of "avi" and "mpg" gives "avi, mpg", and a value of
// another kind gives an empty string.
QString extsText(const Any& exts)
{
    QStringList texts;
    if (exts.type() == Any::Vector) {
        for (const Any& e : exts.asVector())
            texts << anyToQString(e);
    } else if (exts.isText()) {
        texts << anyToQString(exts);
    }
    return texts.join(QStringLiteral(", "));
}

// Colours name, type and description; the columns after them keep the default text colour.
void setRowColour(QTreeWidgetItem* item, const QString& colour)
{
    const QBrush brush{QColor(colour)};
    for (int c = ColName; c <= ColDesc; ++c)
        item->setForeground(c, brush);
}

// Puts the numbers into a "%d ... %d" text in order.
QString fillNumbers(QString text, std::initializer_list<int> numbers)
{
    // The search resumes behind the number just inserted. With 3 and 12, "Loaded %d plugins with
    // %d modules" has its first mark at 7, which becomes "3", and the next search starts at 8. A
    // translation with fewer marks drops the numbers left over.
    int from = 0;
    for (int n : numbers) {
        const int at = text.indexOf(QLatin1String("%d"), from);
        if (at < 0)
            break;
        const QString s = QString::number(n);
        text.replace(at, 2, s);
        from = at + s.size();
    }
    return text;
}

} // namespace

PluginDlg::PluginDlg(QWidget* parent, int view) : QDialog(parent), ui(std::make_unique<Ui::PluginDlgClass>())
{
    ui->setupUi(this);
    connect(ui->okButton, &QPushButton::clicked, this, &PluginDlg::onOk);
    connect(ui->configure, &QPushButton::clicked, this, &PluginDlg::onConfigure);
    connect(ui->view, &QComboBox::currentIndexChanged, this, &PluginDlg::onViewChanged);
    connect(ui->treeWidget, &QTreeWidget::itemSelectionChanged, this, &PluginDlg::onItemSelected);

    // The columns must exist before the view list is filled below, because a change of its index
    // already runs onViewChanged() and fills the tree.
    ui->treeWidget->setColumnCount(NrColumns);
    ui->treeWidget->setHeaderLabels({tr("plugin/module"), tr("type"), tr("description"), tr("disable"),
                                     tr("prio."), tr("extensions")});
    ui->treeWidget->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    const char* const views[NrViews] = {
        QT_TR_NOOP("All"),
        QT_TR_NOOP("Import Modules"),
        QT_TR_NOOP("Video Encoders"),
        QT_TR_NOOP("Audio Encoders"),
        QT_TR_NOOP("Muxers/Demuxers"),
        QT_TR_NOOP("Filters"),
        QT_TR_NOOP("Misc"),
    };
    // The view number is stored as item data, which viewData() reads back.
    for (int i = 0; i < NrViews; ++i)
        ui->view->addItem(tr(views[i]), i);
    ui->view->setCurrentIndex(view >= 0 && view < NrViews ? view : 0);

    ui->configure->setEnabled(false);
    ui->treeWidget->setAlternatingRowColors(true);
    // Tracking starts only after the list has been set up. Until then fillTree() finds the flag
    // off and leaves it off, so the first fill cannot write to the modules.
    trackChanges = true;
    connect(ui->treeWidget, &QTreeWidget::itemChanged, this, &PluginDlg::onDisableToggle);
    setWindowTitle(tr("Loaded Plugins"));
}

PluginDlg::~PluginDlg() = default;

int PluginDlg::currentView() const
{
    return ui->view->currentIndex();
}

// The view is written back whether the dialog was accepted or cancelled.
int PluginDlg::showModal(QWidget* parent, int& lastView)
{
    PluginDlg dlg(parent, lastView);
    const int result = KxPrompt::execDialog(&dlg, dlg.windowTitle());
    lastView = dlg.currentView();
    return result;
}

void PluginDlg::moduleTypeInfo(KxModule* module, QString& typeName, QString& colourName)
{
    // The defaults are set first, so both strings are filled on each early return: no module, a
    // type that is not an Int32, or an unknown code.
    typeName = QStringLiteral("UNDEFINED!");
    colourName = QStringLiteral("black");
    if (!module)
        return;
    const Any type = module->getAttr("type");
    if (!isInt32(type))
        return;
    for (const TypeInfo& t : kTypes)
        if (t.code == type.asInt()) {
            typeName = QString::fromLatin1(t.name);
            colourName = QString::fromLatin1(t.colour);
            return;
        }
}

// With no current entry the first one is used. The result is -1 when the entry's data is not a
// number: onViewChanged() then leaves the tree alone, and onConfigure() falls back to the index.
int PluginDlg::viewData() const
{
    int index = ui->view->currentIndex();
    if (index < 0)
        index = 0;
    bool ok = false;
    const int view = ui->view->itemData(index).toInt(&ok);
    return ok ? view : -1;
}

void PluginDlg::fillTree(int view)
{
    // Setting texts and check states emits itemChanged, which would write the shown state back to
    // the modules. The previous value is restored at the end instead of true, since the
    // constructor may fill the tree before tracking starts.
    const bool tracking = trackChanges;
    trackChanges = false;

    KxRegistry* reg = kx_registry();
    QStringList names;
    const std::vector<int>& types = viewTypes(view);
    // Type 0 asks the registry for modules of every type.
    const std::vector<int> asked = types.empty() ? std::vector<int>{0} : types;
    for (int type : asked) {
        const AnyVector modules = reg->modules(type);
        for (const Any& m : modules)
            if (m.type() == Any::Dict)
                names << anyToQString(m.asDict().get("name"));
    }

    QTreeWidget* tree = ui->treeWidget;
    tree->clear();
    // With sorting on, rows would be moved while they are still being filled.
    tree->setSortingEnabled(false);

    for (int i = 0, n = reg->nrPlugins(); i < n; ++i) {
        KxPlugin* plugin = reg->plugin(i);
        if (!plugin)
            continue;
        auto* item = new QTreeWidgetItem();
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        const Any filename = plugin->getAttr("filename");
        const bool builtin = filename.isText() && filename.asString() == "builtin";
        item->setText(ColName, QString::fromUtf8(plugin->name()));
        item->setToolTip(ColName, anyToQString(filename));
        item->setText(ColType, builtin ? QStringLiteral("builtin") : QStringLiteral("external"));
        item->setText(ColDesc, QString::fromUtf8(plugin->description()));
        setRowColour(item, builtin ? QStringLiteral("gray") : QStringLiteral("black"));
        // The row has to be in the tree before it is expanded or hidden below; both act through
        // the tree widget.
        tree->addTopLevelItem(item);
        addModuleItems(item, plugin, names);
        // A plug-in without a module in this view keeps its row, but hidden.
        if (item->childCount() > 0)
            item->setExpanded(true);
        else
            item->setHidden(true);
    }

    tree->setSortingEnabled(true);
    tree->sortByColumn(ColName, Qt::AscendingOrder);

    // These totals come from the registry and do not depend on the view.
    ui->total->setText(fillNumbers(tr("Loaded %d plugins with %d modules"), {reg->nrPlugins(), reg->nrModules(0)}));

    trackChanges = tracking;
    // clear() removed the selected row, so the state of Configure is worked out again.
    onItemSelected();
}

// Modules are matched by name, not by type, so the names gathered in fillTree() decide which rows
// appear.
void PluginDlg::addModuleItems(QTreeWidgetItem* pluginItem, KxPlugin* plugin, const QStringList& names)
{
    for (int i = 0, n = plugin->nrModules(0); i < n; ++i) {
        KxModule* module = plugin->module(i);
        if (!module)
            continue;
        const QString name = QString::fromUtf8(module->name());
        if (!names.contains(name))
            continue;
        AnyDict attrs;
        module->getAttrs(attrs);
        const Any& type = attrs.get("type");
        // A type that is not an Int32 becomes code 1, which is not kStreamDecoder, so such a row
        // gets no check box and cannot be configured.
        const int code = isInt32(type) ? type.asInt() : 1;

        QString typeName, colour;
        moduleTypeInfo(module, typeName, colour);

        auto* item = new QTreeWidgetItem(pluginItem);
        item->setText(ColName, name);
        // onItemSelected() reads this code, and the name stored under ColType, instead of the
        // visible texts.
        item->setData(ColName, Qt::UserRole, code);
        item->setText(ColType, typeName);
        item->setData(ColType, Qt::UserRole, name);
        item->setText(ColDesc, QString::fromUtf8(module->desc()));
        setRowColour(item, colour);

        // Internal stream decoders get no check box, priority or extensions, yet onItemSelected()
        // still lets them be configured.
        const bool importModule = code == kStreamDecoder && !isOn(attrs.get("internal"));
        if (importModule) {
            // onDisableToggle() uses this flag to tell rows it may act on. Tree items are
            // user-checkable by default, so the other rows have it cleared.
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            const Any& disabled = attrs.get("disabled");
            item->setCheckState(ColDisable, isInt32(disabled) && disabled.asInt() != 0 ? Qt::Checked : Qt::Unchecked);
            const Any& prio = attrs.get("priority");
            if (prio.isNumber())
                item->setText(ColPriority, QString::number(prio.asInt64()));
            item->setText(ColExts, extsText(attrs.get("exts")));
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
    }
}

// Check box changes are already in the modules by now; what OK adds is storing them.
void PluginDlg::onOk()
{
    storeModuleOverrides(this);
    done(QDialog::Accepted);
}

void PluginDlg::onViewChanged()
{
    const int view = viewData();
    if (view >= 0)
        fillTree(view);
}

void PluginDlg::onItemSelected()
{
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    bool enable = false;
    if (!selected.isEmpty()) {
        const QTreeWidgetItem* item = selected.first();
        // Plug-in rows hold no user data, so the conversion fails and Configure stays disabled for
        // them.
        bool ok = false;
        const int code = item->data(ColName, Qt::UserRole).toInt(&ok);
        enable = ok && code == kStreamDecoder &&
                 item->data(ColType, Qt::UserRole).toString() != QLatin1String("testgen");
    }
    ui->configure->setEnabled(enable);
}

void PluginDlg::onConfigure()
{
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    // The name is copied because fillTree() below deletes the selected row.
    const QByteArray name = selected.first()->text(ColName).toUtf8();
    auto* dlg = new DecoderConfig(this);
    if (dlg->init(name.constData())) {
        KxPrompt::execDialog(dlg, dlg->windowTitle());
        delete dlg;
        // The rows are rebuilt because the configuration may have changed the values they show.
        // This also drops the selection.
        const int view = viewData();
        fillTree(view >= 0 ? view : currentView());
    } else {
        delete dlg;
    }
}

void PluginDlg::onDisableToggle(QTreeWidgetItem* item, int column)
{
    if (!trackChanges || column != ColDisable || !item)
        return;
    if (!(item->flags() & Qt::ItemIsUserCheckable))
        return;
    // The module is looked up by the text of its name column, so that column must hold the bare
    // module name.
    KxModule* module = kx_registry()->module(item->text(ColName).toUtf8().constData());
    if (module)
        module->setAttr("disabled", Any(item->checkState(ColDisable) == Qt::Checked ? 1 : 0));
}

#include "moc_plugindlg.cpp"
