/*
 * Binds the PCM form's combo boxes, spin boxes and gain label to named fields. Each user change
 * goes out through a slot under its control's field name, and the gain label only receives values,
 * through applyCustom. The constructor does not call fillLists, so the lists stay as setupUi made
 * them until that separate call.
 */
#include "pcmaudiopage.h"

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>

#include "pcmtexts.h"
#include "ui_pcmaudiopage.h"

PCMAudioPage::PCMAudioPage(QWidget* parent)
    : KxConfigPage(parent), ui(std::make_unique<Ui::IPCMAudioPage>())
{
    ui->setupUi(this);
    const std::pair<QComboBox*, const char*> combos[] = {
        {ui->layerList, "Layer"},
        {ui->modeList, "Mode"},
        {ui->quantList, "Quantization"},
        {ui->emphasisList, "Emphasis"},
        {ui->muteList, "Mute"},
    };
    for (const auto& [combo, field] : combos) {
        registerControl(combo, QString::fromLatin1(field));
        setCaseInsensitiveText(combo);
    }
    registerControl(ui->drcXSpin, QStringLiteral("Dynamic Range X"));
    registerControl(ui->drcYSpin, QStringLiteral("Dynamic Range Y"));
    registerControl(ui->gainDB, QStringLiteral("Gain DB"));
    connect(ui->layerList, &QComboBox::textActivated, this, &PCMAudioPage::slotChangeLayer);
    connect(ui->modeList, &QComboBox::textActivated, this, &PCMAudioPage::slotChangeMode);
    connect(ui->quantList, &QComboBox::textActivated, this, &PCMAudioPage::slotChangeQuantization);
    connect(ui->emphasisList, &QComboBox::textActivated, this, &PCMAudioPage::slotChangeEmphasis);
    connect(ui->muteList, &QComboBox::textActivated, this, &PCMAudioPage::slotChangeMute);
    // valueChanged also fires for values set in code, so without blocked signals an applied state
    // would come back as a user change.
    connect(ui->drcXSpin, &QSpinBox::valueChanged, this, &PCMAudioPage::slotChangeDRCX);
    connect(ui->drcYSpin, &QSpinBox::valueChanged, this, &PCMAudioPage::slotChangeDRCY);
}

PCMAudioPage::~PCMAudioPage() = default;

void PCMAudioPage::fillLists()
{
    // Emphasis and mute share the Off/On texts; pcmstate.cpp compares against the same tables, so
    // shown and expected texts agree.
    const std::pair<QComboBox*, QStringList> lists[] = {
        {ui->layerList, pcmFormatTexts()},
        {ui->modeList, pcmTexts(kPcmModeTexts)},
        {ui->quantList, pcmTexts(kPcmQuantTexts)},
        {ui->emphasisList, pcmTexts(kPcmOffOnTexts)},
        {ui->muteList, pcmTexts(kPcmOffOnTexts)},
    };
    for (const auto& [combo, texts] : lists) {
        combo->clear();
        combo->addItems(texts);
    }
}

void PCMAudioPage::applyCustom(QObject* control, const ConfigValue& entry)
{
    // The gain label is the one control handled here; others are left untouched.
    if (control != ui->gainDB)
        return;
    ui->gainDB->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The text arrives ready made from pcmGainText: 128 gives "No", 64 gives 24.082 - 2 * 6.0206 =
    // 12.0408.
    ui->gainDB->setText(entry.value.toString());
}

void PCMAudioPage::slotChangeLayer(const QString& text) { emitChange(ui->layerList, text); }
void PCMAudioPage::slotChangeMode(const QString& text) { emitChange(ui->modeList, text); }
void PCMAudioPage::slotChangeQuantization(const QString& text) { emitChange(ui->quantList, text); }
void PCMAudioPage::slotChangeEmphasis(const QString& text) { emitChange(ui->emphasisList, text); }
void PCMAudioPage::slotChangeMute(const QString& text) { emitChange(ui->muteList, text); }
// Sends the X part alone; pcmApplyState joins it with the stored Y. With 133 stored (X 4, Y 5), a
// new X of 3 gives 3 * 32 + 5 = 101.
void PCMAudioPage::slotChangeDRCX(int x) { emitChange(ui->drcXSpin, x); }
void PCMAudioPage::slotChangeDRCY(int y) { emitChange(ui->drcYSpin, y); }

#include "moc_pcmaudiopage.cpp"
