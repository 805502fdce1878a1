#include "bitratepage.h"

#include "mp2vlabels.h"
#include "ui_bitratepage.h"

BitratePage::BitratePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IBitratePage>())
{
    ui->setupUi(this);
    registerControl(ui->brModeList, "Bitrate Mode");
    registerControl(ui->targetRateSpin, "Target Bitrate");
    registerControl(ui->maxRateSpin, "Max Bitrate");
    registerControl(ui->bufferSizeSpin, "Buffer Size");
    registerControl(ui->iQuantSpin, "IQuant");
    registerControl(ui->pQuantSpin, "PQuant");
    registerControl(ui->bQuantSpin, "BQuant");

    connect(ui->brModeList, &QComboBox::textActivated, this, &BitratePage::slotChangeMode);
    connect(ui->targetRateSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeTargetRate);
    connect(ui->maxRateSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeMaxRate);
    connect(ui->bufferSizeSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeBufferSize);
    connect(ui->iQuantSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeIQuant);
    connect(ui->pQuantSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangePQuant);
    connect(ui->bQuantSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeBQuant);
}

BitratePage::~BitratePage() = default;

void BitratePage::fillLists()
{
    mp2vFillCombo(ui->brModeList, brModeLabels, "BitratePage");
}

void BitratePage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    showRowsFor(state.fieldValue(fieldOf(ui->brModeList)).toString());
}

void BitratePage::showRowsFor(const QString& mode)
{
    const bool cbr = mode == mp2vLabel(brModeLabels, 0);
    const bool vbr = mode == mp2vLabel(brModeLabels, 1);
    const bool cq = mode == mp2vLabel(brModeLabels, 2) || mode == mp2vLabel(brModeLabels, 3);
    const bool rate = !mode.isEmpty() && (cbr || vbr);
    ui->targetRateLabel->setVisible(rate);
    ui->targetRateSpin->setVisible(rate);
    ui->maxRateLabel->setVisible(!mode.isEmpty() && vbr);
    ui->maxRateSpin->setVisible(!mode.isEmpty() && vbr);
    ui->bufferSizeLabel->setVisible(rate);
    ui->bufferSizeSpin->setVisible(rate);
    for (QWidget* w : {static_cast<QWidget*>(ui->iQuantLabel), static_cast<QWidget*>(ui->iQuantSpin),
                       static_cast<QWidget*>(ui->pQuantLabel), static_cast<QWidget*>(ui->pQuantSpin),
                       static_cast<QWidget*>(ui->bQuantLabel), static_cast<QWidget*>(ui->bQuantSpin)})
        w->setVisible(!mode.isEmpty() && cq);
}

void BitratePage::slotChangeMode(const QString& mode)
{
    emitChange(ui->brModeList, mode);
    showRowsFor(mode);
}

void BitratePage::slotChangeTargetRate(int kbps)
{
    ConfigState raised;
    if (kbps > ui->maxRateSpin->value()) {
        raised.insert(fieldOf(ui->maxRateSpin), kbps, true);
        applyControl(ui->maxRateSpin, raised.entry(fieldOf(ui->maxRateSpin)));
    }
    emitChange(ui->targetRateSpin, kbps, raised);
}

void BitratePage::slotChangeMaxRate(int kbps)
{
    ConfigState lowered;
    if (kbps < ui->targetRateSpin->value()) {
        lowered.insert(fieldOf(ui->targetRateSpin), kbps, true);
        applyControl(ui->targetRateSpin, lowered.entry(fieldOf(ui->targetRateSpin)));
    }
    emitChange(ui->maxRateSpin, kbps, lowered);
}

void BitratePage::slotChangeBufferSize(int units) { emitChange(ui->bufferSizeSpin, units); }
void BitratePage::slotChangeIQuant(int q) { emitChange(ui->iQuantSpin, q); }
void BitratePage::slotChangePQuant(int q) { emitChange(ui->pQuantSpin, q); }
void BitratePage::slotChangeBQuant(int q) { emitChange(ui->bQuantSpin, q); }

#include "moc_bitratepage.cpp"
