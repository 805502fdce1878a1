/*
 * Fills the tree once, in the constructor, and ties two buttons to opening and closing all its
 * branches, so the dialog shows the dictionary as it was when it was made.
 */
#include "anytreedlg.h"

#include "anytree.h"
#include "kxprompt.h"
#include "ui_anytreedlg.h"

AnyTreeDlg::AnyTreeDlg(const AnyDict& dict, QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AnyTreeDlg>())
{
    ui->setupUi(this);
    connect(ui->expandBtn, SIGNAL(clicked()), this, SLOT(onExpand()));
    connect(ui->collapseBtn, SIGNAL(clicked()), this, SLOT(onCollapse()));
    ui->tree->setDict(dict);
}

// Deleting ui needs the complete Ui::AnyTreeDlg, which is known here.
AnyTreeDlg::~AnyTreeDlg() = default;

AnyTree* AnyTreeDlg::tree() const
{
    return ui->tree;
}

void AnyTreeDlg::onExpand()
{
    ui->tree->expandAll();
}

void AnyTreeDlg::onCollapse()
{
    ui->tree->collapseAll();
}

int AnyTreeDlg::showModal(const AnyDict& dict, QWidget* parent)
{
    AnyTreeDlg dlg(dict, parent);
    return KxPrompt::execDialog(&dlg, dlg.windowTitle());
}

#include "moc_anytreedlg.cpp"
