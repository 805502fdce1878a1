#include "gopstructurepage.h"

#include "mp2vlabels.h"
#include "ui_gopstructurepage.h"

GOPStructurePage::GOPStructurePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IGOPStructurePage>())
{
    ui->setupUi(this);
    registerControl(ui->minIDistanceSpin, "Min. I-Frame Distance");
    registerControl(ui->maxIDistanceSpin, "Max. I-Frame Distance");
    registerControl(ui->maxPDistanceSpin, "Max. P-Frame Distance");
    registerControl(ui->closedGOPSpin, "Closed GOP");
    registerControl(ui->leadingBList, "Leading Bs");
    registerControl(ui->autoGOPList, "Auto GOP Placement");

    connect(ui->minIDistanceSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeMinIDistance);
    connect(ui->maxIDistanceSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeMaxIDistance);
    connect(ui->maxPDistanceSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeMaxPDistance);
    connect(ui->closedGOPSpin, &QSpinBox::valueChanged, this, &GOPStructurePage::slotChangeClosedGOP);
    connect(ui->leadingBList, &QComboBox::textActivated, this, &GOPStructurePage::slotChangeLeadingBs);
    connect(ui->autoGOPList, &QComboBox::textActivated, this, &GOPStructurePage::slotChangeAutoGOPMode);
}

GOPStructurePage::~GOPStructurePage() = default;

void GOPStructurePage::fillLists()
{
    mp2vFillCombo(ui->leadingBList, leadingBLabels, "GOPStructurePage");
    mp2vFillCombo(ui->autoGOPList, autoGOPLabels, "GOPStructurePage");
}

void GOPStructurePage::slotChangeMinIDistance(int frames) { emitChange(ui->minIDistanceSpin, frames); }
void GOPStructurePage::slotChangeMaxIDistance(int frames) { emitChange(ui->maxIDistanceSpin, frames); }
void GOPStructurePage::slotChangeMaxPDistance(int frames) { emitChange(ui->maxPDistanceSpin, frames); }
void GOPStructurePage::slotChangeClosedGOP(int interval) { emitChange(ui->closedGOPSpin, interval); }
void GOPStructurePage::slotChangeLeadingBs(const QString& text) { emitChange(ui->leadingBList, text); }
void GOPStructurePage::slotChangeAutoGOPMode(const QString& text) { emitChange(ui->autoGOPList, text); }

#include "moc_gopstructurepage.cpp"
