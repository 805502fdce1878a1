#include "bitratepage.h"

#include "mp4vlabels.h"
#include "ui_bitratepage.h"

namespace {
const char kBitratePageContext[] = "BitratePage";
}

BitratePage::BitratePage(QWidget* parent)
    : KxConfigPage(parent)
    , ui(std::make_unique<Ui::IBitratePage>())
{
    ui->setupUi(this);
    registerControl(ui->brModeList, QStringLiteral("Bitrate Mode"));
    registerControl(ui->targetRateSpin, QStringLiteral("Target Bitrate"));
    registerControl(ui->maxRateSpin, QStringLiteral("Max Bitrate"));
    registerControl(ui->vbvBufferSpin, QStringLiteral("VBV Buffer"));
    registerControl(ui->limitBitrateCheck, QStringLiteral("Limit Bitrate"));
    registerControl(ui->quantizerSpin, QStringLiteral("Quantizer"));
    registerControl(ui->quantISpin, QStringLiteral("Quantizer I"));
    registerControl(ui->quantPSpin, QStringLiteral("Quantizer P"));
    registerControl(ui->quantBSpin, QStringLiteral("Quantizer B"));
    registerControl(ui->minQuantSpin, QStringLiteral("Quantizer Min"));
    registerControl(ui->maxQuantSpin, QStringLiteral("Quantizer Max"));

    connect(ui->brModeList, &QComboBox::textActivated, this, &BitratePage::slotChangeMode);
    const struct {
        QSpinBox* spin;
        void (BitratePage::*slot)(int);
    } spins[] = {
        {ui->targetRateSpin, &BitratePage::slotChangeTargetRate}, {ui->maxRateSpin, &BitratePage::slotChangeMaxRate},
        {ui->vbvBufferSpin, &BitratePage::slotChangeVBVBuffer},   {ui->quantizerSpin, &BitratePage::slotChangeQuantizer},
        {ui->quantISpin, &BitratePage::slotChangeQuantI},         {ui->quantPSpin, &BitratePage::slotChangeQuantP},
        {ui->quantBSpin, &BitratePage::slotChangeQuantB},         {ui->minQuantSpin, &BitratePage::slotChangeMinQuant},
        {ui->maxQuantSpin, &BitratePage::slotChangeMaxQuant},
    };
    for (const auto& s : spins)
        connect(s.spin, &QSpinBox::valueChanged, this, s.slot);
    connect(ui->limitBitrateCheck, &QCheckBox::toggled, this, &BitratePage::slotChangeLimitBitrate);
}

BitratePage::~BitratePage() = default;

void BitratePage::fillModeList()
{
    ui->brModeList->clear();
    appendItems(ui->brModeList, kxChoiceTexts(kMp4vBitrateModes, KX_COUNT(kMp4vBitrateModes)), kBitratePageContext);
}

void BitratePage::applyState(const ConfigState& state)
{
    KxConfigPage::applyState(state);
    const QString mode = state.fieldValue(QStringLiteral("Bitrate Mode")).toString();
    const bool cbr = mode == QLatin1String(kMp4vBitrateModes[0].text);
    const bool vbr = mode == QLatin1String(kMp4vBitrateModes[1].text);
    const bool quality = mode == QLatin1String(kMp4vBitrateModes[2].text);
    const bool quantizer = mode == QLatin1String(kMp4vBitrateModes[3].text);
    const struct {
        QWidget* label;
        QWidget* control;
        bool enabled;
    } rows[] = {
        {ui->targetRateLabel, ui->targetRateSpin, cbr || vbr},
        {ui->maxRateLabel, ui->maxRateSpin, vbr},
        {ui->vbvBufferLabel, ui->vbvBufferSpin, cbr || vbr},
        {ui->quantizerLabel, ui->quantizerSpin, quality},
        {ui->quantILabel, ui->quantISpin, quantizer},
        {ui->quantPLabel, ui->quantPSpin, quantizer},
        {ui->quantBLabel, ui->quantBSpin, quantizer},
        {ui->minQuantLabel, ui->minQuantSpin, quantizer},
        {ui->maxQuantLabel, ui->maxQuantSpin, quantizer},
    };
    for (const auto& r : rows) {
        r.label->setEnabled(r.enabled);
        r.control->setEnabled(r.enabled);
    }
}

void BitratePage::slotChangeMode(const QString& text) { emitChange(ui->brModeList, text); }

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

void BitratePage::slotChangeVBVBuffer(int v) { emitChange(ui->vbvBufferSpin, v); }
void BitratePage::slotChangeLimitBitrate(bool on) { emitChange(ui->limitBitrateCheck, on); }
void BitratePage::slotChangeQuantizer(int v) { emitChange(ui->quantizerSpin, v); }
void BitratePage::slotChangeQuantI(int v) { emitChange(ui->quantISpin, v); }
void BitratePage::slotChangeQuantP(int v) { emitChange(ui->quantPSpin, v); }
void BitratePage::slotChangeQuantB(int v) { emitChange(ui->quantBSpin, v); }
void BitratePage::slotChangeMinQuant(int v) { emitChange(ui->minQuantSpin, v); }
void BitratePage::slotChangeMaxQuant(int v) { emitChange(ui->maxQuantSpin, v); }

#include "moc_bitratepage.cpp"
