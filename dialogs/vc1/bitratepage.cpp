#include "bitratepage.h"

#include "kxdlg/vbvrange.h"
#include "ui_bitratepage.h"
#include "vc1labels.h"

BitratePage::BitratePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IBitratePage>())
{
    ui->setupUi(this);
    m_units.addButton(ui->unitsPercentRadio, 0);
    m_units.addButton(ui->unitsBitsRadio, 1);
    m_units.addButton(ui->unitsTimeRadio, 2);
    m_units.setExclusive(true);

    const struct {
        QObject* control;
        const char* field;
    } fields[] = {
        {ui->brModeList, "Bitrate Mode"},        {ui->targetRateSpin, "Target Bitrate"},
        {ui->maxRateSpin, "Max Bitrate"},        {ui->bitrateBufferSpin, "Bitrate Buffer"},
        {&m_units, "Units"},                     {ui->vbvBufferSpin, "VBV Buffer"},
        {ui->vbvInitialSpin, "VBV Initial"},     {ui->quantISpin, "Quantizer I"},
        {ui->quantPSpin, "Quantizer P"},         {ui->quantBSpin, "Quantizer B"},
        {ui->maxQuantSpin, "Quantizer Max"},
    };
    for (const auto& f : fields)
        registerControl(f.control, QString::fromLatin1(f.field));

    connect(ui->brModeList, &QComboBox::textActivated, this, &BitratePage::slotChangeMode);
    connect(ui->targetRateSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeTargetRate);
    connect(ui->maxRateSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeMaxRate);
    connect(ui->bitrateBufferSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeBitrateBuffer);
    connect(&m_units, &QButtonGroup::buttonClicked, this, &BitratePage::slotChangeUnits);
    connect(ui->vbvBufferSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeVBVBuffer);
    connect(ui->vbvInitialSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeVBVInitial);
    connect(ui->quantISpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeQuantI);
    connect(ui->quantPSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeQuantP);
    connect(ui->quantBSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeQuantB);
    connect(ui->maxQuantSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeMaxQuant);
}

BitratePage::~BitratePage() = default;

void BitratePage::fillModeList()
{
    ui->brModeList->clear();
    appendItems(ui->brModeList, kxChoiceTexts(kVc1BitrateModes, KX_COUNT(kVc1BitrateModes)), "BitratePage");
}

void BitratePage::applyComboState(QComboBox* combo, const ConfigState& state)
{
    applyControl(combo, state.entry(fieldOf(combo)));
}

void BitratePage::applySpinState(QSpinBox* spin, const ConfigState& state)
{
    applyControl(spin, state.entry(fieldOf(spin)));
}

void BitratePage::applyUnitsState(QButtonGroup* group, const ConfigState& state)
{
    applyControl(group, state.entry(fieldOf(group)));
}

void BitratePage::applyState(const ConfigState& given)
{
    // A state without units counts as per cent.
    ConfigState state = given;
    const QString unitsField = fieldOf(&m_units);
    if (!state.contains(unitsField))
        state.insert(unitsField, 0, true);
    KxConfigPage::applyState(state);
    showRows(state.fieldValue(fieldOf(ui->brModeList)).toString());
    kxApplyVbvRange(kxVbvRange(state.fieldValue(unitsField).toInt(), ui->bitrateBufferSpin->value(),
                               ui->maxRateSpin->value()),
                    {ui->vbvBufferSpin, ui->vbvInitialSpin});
}

void BitratePage::showRows(const QString& mode)
{
    const auto modeText = [](int value) {
        return kxChoiceText(kVc1BitrateModes, KX_COUNT(kVc1BitrateModes), value);
    };
    const bool rate = mode == modeText(2) || mode == modeText(1);
    const bool quantizer = mode == modeText(0);
    for (QWidget* w : {static_cast<QWidget*>(ui->targetRateLabel), static_cast<QWidget*>(ui->targetRateSpin),
                       static_cast<QWidget*>(ui->maxRateLabel), static_cast<QWidget*>(ui->maxRateSpin),
                       static_cast<QWidget*>(ui->bitrateBufferLabel), static_cast<QWidget*>(ui->bitrateBufferSpin),
                       static_cast<QWidget*>(ui->vbvGroup)})
        w->setVisible(rate);
    for (QWidget* w : {static_cast<QWidget*>(ui->quantILabel), static_cast<QWidget*>(ui->quantISpin),
                       static_cast<QWidget*>(ui->quantPLabel), static_cast<QWidget*>(ui->quantPSpin),
                       static_cast<QWidget*>(ui->quantBLabel), static_cast<QWidget*>(ui->quantBSpin),
                       static_cast<QWidget*>(ui->maxQuantLabel), static_cast<QWidget*>(ui->maxQuantSpin)})
        w->setVisible(quantizer);
}

void BitratePage::slotChangeMode(const QString& mode) { emitChange(ui->brModeList, mode); }

void BitratePage::slotChangeTargetRate(int v)
{
    ConfigState state;
    if (v > ui->maxRateSpin->value())
        setAlong(ui->maxRateSpin, v, state);
    emitChange(ui->targetRateSpin, v, state);
}

void BitratePage::slotChangeMaxRate(int v)
{
    ConfigState state;
    if (v < ui->targetRateSpin->value())
        setAlong(ui->targetRateSpin, v, state);
    emitChange(ui->maxRateSpin, v, state);
}

void BitratePage::slotChangeUnits(QAbstractButton* button) { emitChange(&m_units, m_units.id(button)); }
void BitratePage::slotChangeBitrateBuffer(int v) { emitChange(ui->bitrateBufferSpin, v); }
void BitratePage::slotChangeVBVBuffer(int v) { emitChange(ui->vbvBufferSpin, v); }
void BitratePage::slotChangeVBVInitial(int v) { emitChange(ui->vbvInitialSpin, v); }
void BitratePage::slotChangeQuantI(int v) { emitChange(ui->quantISpin, v); }
void BitratePage::slotChangeQuantP(int v) { emitChange(ui->quantPSpin, v); }
void BitratePage::slotChangeQuantB(int v) { emitChange(ui->quantBSpin, v); }
void BitratePage::slotChangeMaxQuant(int v) { emitChange(ui->maxQuantSpin, v); }

#include "moc_bitratepage.cpp"
