/*
 * Binds the widgets of the MPEG audio form to named configuration fields and moves values both
 * ways. A user's choice runs from a widget signal through its slot and leaves as a change holding
 * that one field. A state coming in goes through applyState, which rebuilds the bitrate list
 * before the base class sets the controls. That list depends on other fields, so it is kept apart
 * from the four fixed ones.
 */
#include "mpegaudiopage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

#include "mpatexts.h"
#include "ui_mpegaudiopage.h"

MPEGAudioPage::MPEGAudioPage(QWidget* parent)
    : KxConfigPage(parent), ui(std::make_unique<Ui::IMPEGAudioPage>())
{
    ui->setupUi(this);
    fillLists();
    registerControl(ui->layerList, QStringLiteral("Layer"));
    registerControl(ui->modeList, QStringLiteral("Mode"));
    registerControl(ui->bitrateList, QStringLiteral("Bitrate"));
    registerControl(ui->psychList, QStringLiteral("Psych Model"));
    registerControl(ui->emphasisList, QStringLiteral("Emphasis"));
    registerControl(ui->privateCheck, QStringLiteral("Private"));
    registerControl(ui->copyrightCheck, QStringLiteral("Copyright"));
    registerControl(ui->crcCheck, QStringLiteral("Error Protection"));
    registerControl(ui->originalCheck, QStringLiteral("Original"));
    // textActivated reports only the user's own choice, so filling a list or selecting an entry in
    // code sends no change.
    connect(ui->layerList, &QComboBox::textActivated, this, &MPEGAudioPage::slotChangeLayer);
    connect(ui->modeList, &QComboBox::textActivated, this, &MPEGAudioPage::slotChangeMode);
    connect(ui->bitrateList, &QComboBox::textActivated, this, &MPEGAudioPage::slotChangeBitrate);
    connect(ui->psychList, &QComboBox::textActivated, this, &MPEGAudioPage::slotChangePsychModel);
    connect(ui->emphasisList, &QComboBox::textActivated, this, &MPEGAudioPage::slotChangeEmphasis);
    // toggled also fires when code sets the box, so these four rely on the signals being blocked
    // while a state is applied.
    connect(ui->privateCheck, &QCheckBox::toggled, this, &MPEGAudioPage::slotTogglePrivateBit);
    connect(ui->copyrightCheck, &QCheckBox::toggled, this, &MPEGAudioPage::slotToggleCopyrightBit);
    connect(ui->crcCheck, &QCheckBox::toggled, this, &MPEGAudioPage::slotToggleErrorProtectionBit);
    connect(ui->originalCheck, &QCheckBox::toggled, this, &MPEGAudioPage::slotToggleOriginalBit);
}

// Defaulted here because the header only forward-declares the form class, and unique_ptr needs the
// complete type to delete it.
MPEGAudioPage::~MPEGAudioPage() = default;

void MPEGAudioPage::fillLists()
{
    const std::pair<QComboBox*, const char* const*> lists[] = {
        {ui->layerList, kMpaLayerTexts},
        {ui->modeList, kMpaModeTexts},
        {ui->psychList, kMpaPsychTexts},
        {ui->emphasisList, kMpaEmphasisTexts},
    };
    ui->bitrateList->clear();
    for (const auto& [combo, texts] : lists) {
        // Clearing first lets the method run again without doubling the entries.
        combo->clear();
        combo->addItems(mpaTexts(texts));
    }
}

void MPEGAudioPage::fillBitrateList(const ConfigState& state)
{
    // Clearing and refilling move the current index; the blocker keeps those signals in until the
    // method returns.
    const QSignalBlocker blocker(ui->bitrateList);
    ui->bitrateList->clear();
    const int rate = state.value(QStringLiteral("Audio Frequency"), 0).toInt();
    ui->bitrateList->addItems(mpaBitrateTexts(rate, mpaIsLayer1(state.fieldValue(QStringLiteral("Layer")).toString())));
}

void MPEGAudioPage::applyState(const ConfigState& state)
{
    // The list must hold the texts for the new rate and layer first, as the base class selects the
    // bitrate by exact text.
    fillBitrateList(state);
    KxConfigPage::applyState(state);
}

void MPEGAudioPage::slotChangeLayer(const QString& text)
{
    // The list of the new layer until the dialog's answer brings the real sample rate.
    ConfigState change;
    change.insert(fieldOf(ui->layerList), text, true);
    // Filled before the emit: a receiver may answer at once through applyState, and filling
    // afterwards would replace its list with the one for rate 0.
    fillBitrateList(change);
    emit stateChanged(change);
}

void MPEGAudioPage::slotChangeMode(const QString& text) { emitChange(ui->modeList, text); }
void MPEGAudioPage::slotChangeBitrate(const QString& text) { emitChange(ui->bitrateList, text); }
void MPEGAudioPage::slotChangePsychModel(const QString& text) { emitChange(ui->psychList, text); }
void MPEGAudioPage::slotChangeEmphasis(const QString& text) { emitChange(ui->emphasisList, text); }
void MPEGAudioPage::slotTogglePrivateBit(bool on) { emitChange(ui->privateCheck, on); }
void MPEGAudioPage::slotToggleCopyrightBit(bool on) { emitChange(ui->copyrightCheck, on); }
void MPEGAudioPage::slotToggleErrorProtectionBit(bool on) { emitChange(ui->crcCheck, on); }
void MPEGAudioPage::slotToggleOriginalBit(bool on) { emitChange(ui->originalCheck, on); }

#include "moc_mpegaudiopage.cpp"
