#include "bitratepage.h"

#include <climits>

#include <QSignalBlocker>

#include "avclabels.h"
#include "ui_bitratepage.h"

BitratePage::BitratePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IBitratePage>())
{
    ui->setupUi(this);
    m_units.addButton(ui->units1Radio, 0);
    m_units.addButton(ui->units2Radio, 1);
    m_units.addButton(ui->units3Radio, 2);
    m_units.setExclusive(true);

    const struct {
        QObject* control;
        const char* field;
    } fields[] = {
        {ui->bitrateModeList, "Bitrate Mode"}, {ui->targetRateSpin, "Target Bitrate"},
        {ui->maxRateSpin, "Max Bitrate"},      {ui->bitrateBufferSpin, "Bitrate Buffer"},
        {ui->iSizeSpin, "I Size"},             {ui->pSizeSpin, "P Size"},
        {ui->bSizeSpin, "B Size"},             {ui->brSizeSpin, "Br Size"},
        {ui->quantISpin, "I Quantizer"},       {ui->quantPSpin, "P Quantizer"},
        {ui->quantBSpin, "B Quantizer"},       {ui->maxQuantSpin, "Max Quantizer"},
        {ui->minQuantSpin, "Min Quantizer"},   {ui->hrdCheck, "HRD"},
        {ui->vbvInitialSpin, "VBV Initial"},   {ui->vbvTargetSpin, "VBV Target"},
        {&m_units, "Units"},
    };
    for (const auto& f : fields)
        registerControl(f.control, QString::fromLatin1(f.field));

    connect(ui->bitrateModeList, &QComboBox::textActivated, this, &BitratePage::slotChangeBitrateMode);
    const struct {
        QSpinBox* spin;
        void (BitratePage::*slot)(int);
    } spins[] = {
        {ui->targetRateSpin, &BitratePage::slotChangeTargetRate}, {ui->maxRateSpin, &BitratePage::slotChangeMaxRate},
        {ui->bitrateBufferSpin, &BitratePage::slotChangeBuffer},  {ui->iSizeSpin, &BitratePage::slotChangeISize},
        {ui->pSizeSpin, &BitratePage::slotChangePSize},           {ui->bSizeSpin, &BitratePage::slotChangeBSize},
        {ui->brSizeSpin, &BitratePage::slotChangeBrSize},         {ui->quantISpin, &BitratePage::slotChangeQuantI},
        {ui->quantPSpin, &BitratePage::slotChangeQuantP},         {ui->quantBSpin, &BitratePage::slotChangeQuantB},
        {ui->maxQuantSpin, &BitratePage::slotChangeQuantMax},     {ui->minQuantSpin, &BitratePage::slotChangeQuantMin},
    };
    for (const auto& s : spins)
        connect(s.spin, &QSpinBox::valueChanged, this, s.slot);
    connect(ui->hrdCheck, &QCheckBox::toggled, this, &BitratePage::slotChangeHRD);
    connect(ui->vbvInitialSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeVBVInitial);
    connect(ui->vbvTargetSpin, &QSpinBox::valueChanged, this, &BitratePage::slotChangeVBVTarget);
    connect(&m_units, &QButtonGroup::buttonClicked, this, &BitratePage::slotChangeUnits);
    connect(ui->onesecCheck, &QCheckBox::toggled, this, &BitratePage::slotChangeOneSec);
}

BitratePage::~BitratePage() = default;

void BitratePage::fillModeList()
{
    ui->bitrateModeList->clear();
    appendItems(ui->bitrateModeList, kxChoiceTexts(kAvcBitrateModes, KX_COUNT(kAvcBitrateModes)), "BitratePage");
}

void BitratePage::applyUnitsState(QButtonGroup* group, const ConfigState& state)
{
    applyControl(group, state.entry(fieldOf(group)));
}

void BitratePage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    showRows(state.fieldValue(fieldOf(ui->bitrateModeList)).toString(),
             state.fieldValue(fieldOf(ui->hrdCheck)).toInt());
    bool ok = false;
    const int units = state.fieldValue(fieldOf(&m_units)).toInt(&ok);
    if (ok)
        applyUnits(units);
    ui->bitrateBufferSpin->setEnabled(!ui->onesecCheck->isChecked());
}

void BitratePage::showRows(const QString& mode, int hrd)
{
    const auto modeText = [](int value) {
        return kxChoiceText(kAvcBitrateModes, KX_COUNT(kAvcBitrateModes), value);
    };
    const bool cbr = mode == modeText(0);
    const bool vbr = mode == modeText(2);
    const bool cq = mode == modeText(1);
    const bool aq = mode == modeText(3);
    const bool rate = cbr || vbr;
    ui->targetRateLabel->setVisible(rate);
    ui->targetRateSpin->setVisible(rate);
    ui->maxRateLabel->setVisible(vbr && hrd == 1);
    ui->maxRateSpin->setVisible(vbr && hrd == 1);
    ui->groupBoxBuffers->setVisible(rate && hrd == 1);
    ui->bitrateBufferSpin->setVisible(rate && hrd == 1);
    for (QWidget* w : {static_cast<QWidget*>(ui->quantILabel), static_cast<QWidget*>(ui->quantISpin),
                       static_cast<QWidget*>(ui->quantPLabel), static_cast<QWidget*>(ui->quantPSpin),
                       static_cast<QWidget*>(ui->quantBLabel), static_cast<QWidget*>(ui->quantBSpin),
                       static_cast<QWidget*>(ui->maxQuantLabel), static_cast<QWidget*>(ui->maxQuantSpin),
                       static_cast<QWidget*>(ui->minQuantLabel), static_cast<QWidget*>(ui->minQuantSpin)})
        w->setVisible(cq || aq);
    for (QWidget* w : {static_cast<QWidget*>(ui->iSizeLabel), static_cast<QWidget*>(ui->iSizeSpin),
                       static_cast<QWidget*>(ui->pSizeLabel), static_cast<QWidget*>(ui->pSizeSpin),
                       static_cast<QWidget*>(ui->bSizeLabel), static_cast<QWidget*>(ui->bSizeSpin),
                       static_cast<QWidget*>(ui->brSizeLabel), static_cast<QWidget*>(ui->brSizeSpin)})
        w->setVisible(!cq);
}

// Units outside 0-2 leave the labels, maxima and steps as they are.
void BitratePage::applyUnits(int units)
{
    const struct {
        const char* buffer;
        const char* initial;
        const char* target;
        int maxInitial;
        int stepBuffer;
        int stepVbv;
    } table[] = {
        {"Bitrate buffer (bytes)", "VBV buffer initial (%)", "VBV buffer target (%)", 100, 1024, 1},
        {"Bitrate buffer (bits)", "VBV buffer initial (bits)", "VBV buffer target (bits)", INT_MAX, 8192, 8192},
        {"Bitrate buffer (bits)", "VBV buffer initial (90 kHz)", "VBV buffer target (90 kHz)", INT_MAX, 8192, 1},
    };
    if (units < 0 || units > 2)
        return;
    const auto& u = table[units];
    ui->bitrateBufferLabel->setText(QString::fromLatin1(u.buffer));
    ui->vbvInitialLabel->setText(QString::fromLatin1(u.initial));
    ui->vbvTargetLabel->setText(QString::fromLatin1(u.target));
    // Signals stay live: a VBV value cut by its new maximum is sent as a change.
    ui->bitrateBufferSpin->setMaximum(INT_MAX);
    ui->vbvInitialSpin->setMaximum(u.maxInitial);
    ui->vbvTargetSpin->setMaximum(u.maxInitial);
    ui->bitrateBufferSpin->setSingleStep(u.stepBuffer);
    ui->vbvInitialSpin->setSingleStep(u.stepVbv);
    ui->vbvTargetSpin->setSingleStep(u.stepVbv);
}

void BitratePage::applyOneSecondBuffer(ConfigState& state, int rate)
{
    if (!ui->onesecCheck->isChecked())
        return;
    const int size = m_units.checkedId() == 0 ? rate / 8 : rate;
    state.insert(fieldOf(ui->bitrateBufferSpin), size, true);
    // Shown at once; the box stays disabled while the check is on.
    const QSignalBlocker blocker(ui->bitrateBufferSpin);
    ui->bitrateBufferSpin->setValue(size);
}

void BitratePage::raiseMaximum(ConfigState& state, int v)
{
    if (v <= ui->maxRateSpin->value())
        return;
    setAlong(ui->maxRateSpin, v, state);
}

void BitratePage::slotChangeBitrateMode(const QString& mode) { emitChange(ui->bitrateModeList, mode); }

void BitratePage::slotChangeTargetRate(int v)
{
    ConfigState state;
    raiseMaximum(state, v);
    applyOneSecondBuffer(state, v);
    emitChange(ui->targetRateSpin, v, state);
}

void BitratePage::slotChangeMaxRate(int v)
{
    ConfigState state;
    if (v < ui->targetRateSpin->value()) {
        setAlong(ui->targetRateSpin, v, state);
        applyOneSecondBuffer(state, v);
    }
    emitChange(ui->maxRateSpin, v, state);
}

void BitratePage::slotChangeUnits(QAbstractButton* button)
{
    ConfigState state;
    applyOneSecondBuffer(state, ui->targetRateSpin->value());
    emitChange(&m_units, m_units.id(button), state);
}

void BitratePage::slotChangeOneSec(bool checked)
{
    ui->bitrateBufferSpin->setEnabled(!checked);
    const int v = ui->targetRateSpin->value();
    ConfigState state;
    raiseMaximum(state, v);
    applyOneSecondBuffer(state, v);
    emit stateChanged(state);
}

void BitratePage::slotChangeHRD(bool on) { emitChange(ui->hrdCheck, on); }
void BitratePage::slotChangeBuffer(int v) { emitChange(ui->bitrateBufferSpin, v); }
void BitratePage::slotChangeISize(int v) { emitChange(ui->iSizeSpin, v); }
void BitratePage::slotChangePSize(int v) { emitChange(ui->pSizeSpin, v); }
void BitratePage::slotChangeBSize(int v) { emitChange(ui->bSizeSpin, v); }
void BitratePage::slotChangeBrSize(int v) { emitChange(ui->brSizeSpin, v); }
void BitratePage::slotChangeQuantI(int v) { emitChange(ui->quantISpin, v); }
void BitratePage::slotChangeQuantP(int v) { emitChange(ui->quantPSpin, v); }
void BitratePage::slotChangeQuantB(int v) { emitChange(ui->quantBSpin, v); }
void BitratePage::slotChangeQuantMax(int v) { emitChange(ui->maxQuantSpin, v); }
void BitratePage::slotChangeQuantMin(int v) { emitChange(ui->minQuantSpin, v); }
void BitratePage::slotChangeVBVInitial(int v) { emitChange(ui->vbvInitialSpin, v); }
void BitratePage::slotChangeVBVTarget(int v) { emitChange(ui->vbvTargetSpin, v); }

#include "moc_bitratepage.cpp"
