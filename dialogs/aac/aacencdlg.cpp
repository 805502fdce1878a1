/*
 * Shows an AAC settings block in a dialog and edits a private copy of it. setSettings() copies the
 * block in, sets the controls and then connects the signals; from there the slots write each
 * change straight into m_s, and getSettings() copies the result out. The engine profile code
 * decides which controls are free and how far the bitrate list goes. As m_s changes while the user
 * works, Cancel does not restore it: the caller must check the dialog result before taking the
 * block.
 */
#include "aacencdlg.h"

#include <cstring>
#include <initializer_list>

#include "kxdlg/titlefit.h"
#include "kxdlg/unwrittenwidgets.h"
#include "ui_aacencdlg.h"

namespace {

struct ProfileSpan {
    int first;
    int last;
};

bool inSpans(int profile, std::initializer_list<ProfileSpan> spans)
{
    // Both ends of a span count, so a span with equal ends matches a single code.
    for (const ProfileSpan& s : spans)
        if (profile >= s.first && profile <= s.last)
            return true;
    return false;
}

} // namespace

const char* const AacEncDlg::kBitrateModeNames[AAC_RATE_TRANSCODING + 1] = {
    "Constant",
    "Tape",
    "Radio",
    "Internet",
    "Streaming",
    "Normal",
    "CD",
    "Extreme",
    "Audiophile",
    "Transcoding",
};

bool AacEncDlg::headerSelectable(int profile)
{
    return inSpans(profile, {{0x2140001, 0x2140004}, {0x2160000, 0x2160064}});
}

bool AacEncDlg::mpegVersionLocked(int profile)
{
    // The two profile tables overlap without being equal: 0x2140003 may choose its header but not
    // its MPEG version, while 0x2140001 may choose both.
    return inSpans(profile, {{0x2010001, 0x2010006}, {0x2020001, 0x2020004}, {0x20a0001, 0x20a0004}, {0x20c0001, 0x20c0001}, {0x100001f, 0x100001f}, {0x1000020, 0x1000020}, {0x1000024, 0x1000027}, {0x1000048, 0x100004a}, {0x100004c, 0x100004c}, {0x2110001, 0x2110003}, {0x2130001, 0x2130002}, {0x2140003, 0x2140004}, {0x2160011, 0x2160011}});
}

// The first match returns, so a cap set by the profile wins over the sample rate: 0x1000049 gives
// 19 even at 96000 Hz. A profile in none of the lists gives 27 at 48000 Hz, which is not below
// 44100 but is below 64000. A rate equal to a limit belongs to the next step, so 44100 also gives
// 27.
int AacEncDlg::lastBitrateIndex(int profile, int samplerate)
{
    if (inSpans(profile, {{0x1000024, 0x1000024}, {0x1000048, 0x1000048}, {0x100004c, 0x100004c}, {0x2110001, 0x2110003}}))
        return 15; // 64 kbit/s
    if (inSpans(profile, {{0x100001f, 0x100001f}, {0x1000049, 0x1000049}, {0x2010001, 0x2010006}}))
        return 19; // 128
    if (inSpans(profile, {{0x1000020, 0x1000020}, {0x100004a, 0x100004a}, {0x2020001, 0x2020004}}))
        return 20; // 160
    if (samplerate < 22050)
        return 21; // 192
    if (samplerate < 32000)
        return 23; // 256
    if (samplerate < 44100)
        return 25; // 384
    if (samplerate < 64000)
        return 27; // 512
    if (samplerate < 80000)
        return 29; // 768
    return 31;     // 1024
}

AacEncDlg::AacEncDlg(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AacEncDlgClass>())
{
    // The block has no initializer of its own; zeroing it gives getSettings() defined bytes even
    // before setSettings() has run.
    std::memset(&m_s, 0, sizeof m_s);
    ui->setupUi(this);
    setWindowTitle(tr("Corvanta AAC Audio Encoder Settings"));
    // Wide enough for the whole title in a window manager's title bar.
    kxFitTitle(this);
    kxShowUnwritten(this, "aac");
}

AacEncDlg::~AacEncDlg() = default;

void AacEncDlg::setSettings(const void* block, int samplerate, int profile, bool lockBitrate)
{
    std::memcpy(&m_s, block, sizeof m_s);
    m_profile = profile;
    m_samplerate = samplerate;

    ui->bitrateMode->clear();
    for (int mode = AAC_RATE_CONSTANT; mode <= AAC_RATE_TRANSCODING; ++mode)
        ui->bitrateMode->addItem(tr(kBitrateModeNames[mode]), mode);

    // The AAC type is shown, not chosen here.
    ui->heOff->setEnabled(false);
    ui->heV1->setEnabled(false);
    ui->heV2->setEnabled(false);
    if (m_s.aac_type == 2)
        ui->heV2->setChecked(true);
    else if (m_s.aac_type == 1)
        ui->heV1->setChecked(true);
    else
        ui->heOff->setChecked(true);

    // In cutoff, 0 and 1 are markers for "default" and "not used"; other values are custom ones
    // and go to the spin box.
    if (m_s.cutoff == 0 || m_s.cutoff == 1) {
        (m_s.cutoff == 0 ? ui->hfDefault : ui->hfNotUsed)->setChecked(true);
        ui->hfText->setEnabled(false);
    } else {
        ui->hfCustom->setChecked(true);
        ui->hfText->setValue(m_s.cutoff);
        ui->hfText->setEnabled(true);
    }

    if (m_s.header == 1)
        ui->hdAdts->setChecked(true);
    else if (m_s.header == 0)
        ui->hdNone->setChecked(true);
    else if (m_s.header == 2)
        ui->hdLatm->setChecked(true);
    // For header 0 this hidden button is the checked one, so neither ADTS nor LATM looks chosen;
    // onHeader() likewise stores 0 when neither of them is checked.
    ui->hdNone->setEnabled(false);
    ui->hdNone->setVisible(false);
    const bool headerFree = headerSelectable(profile);
    ui->hdAdts->setEnabled(headerFree);
    ui->hdLatm->setEnabled(headerFree);

    ui->bitrateMode->setCurrentIndex(ui->bitrateMode->findData(int(m_s.bitrate_mode)));
    fillBitrates();
    if (m_s.bitrate_mode != AAC_RATE_CONSTANT)
        ui->bitrate->setEnabled(false);
    // Has to come after fillBitrates(), which enables the bitrate box in constant mode.
    if (lockBitrate) {
        ui->bitrate->setEnabled(false);
        ui->bitrateMode->setEnabled(false);
    }

    (m_s.mpeg_version == 6 ? ui->mpeg2 : ui->mpeg4)->setChecked(true);
    // The engine's ADTS writer writes no CRC: the check box, disabled for good (see the
    // constructor), shows none; the block keeps its choice.
    ui->CRCcheck->setChecked(m_s.header == 1 && m_s.crc == 1);
    const bool versionFree = !mpegVersionLocked(profile);
    ui->mpeg2->setEnabled(versionFree);
    ui->mpeg4->setEnabled(versionFree);

    // Connected only now, so setting the controls above leaves the block as it came.
    const auto unique = Qt::UniqueConnection;
    // The unique flag keeps a second setSettings() on the same dialog from connecting a slot
    // twice.
    connect(ui->ok, &QPushButton::clicked, this, &QDialog::accept, unique);
    connect(ui->cancel, &QPushButton::clicked, this, &QDialog::reject, unique);
    for (QRadioButton* b : {ui->hfDefault, ui->hfNotUsed, ui->hfCustom})
        connect(b, &QRadioButton::toggled, this, &AacEncDlg::onCutoff, unique);
    connect(ui->hfText, &QSpinBox::valueChanged, this, &AacEncDlg::onCustomCutoff, unique);
    connect(ui->bitrateMode, &QComboBox::activated, this, &AacEncDlg::onBitrateMode, unique);
    connect(ui->bitrate, &QComboBox::activated, this, &AacEncDlg::onBitrate, unique);
    for (QRadioButton* b : {ui->mpeg2, ui->mpeg4})
        connect(b, &QRadioButton::toggled, this, &AacEncDlg::onMpegVer, unique);
    for (QRadioButton* b : {ui->hdNone, ui->hdAdts, ui->hdLatm})
        connect(b, &QRadioButton::toggled, this, &AacEncDlg::onHeader, unique);
    connect(ui->CRCcheck, &QCheckBox::stateChanged, this, &AacEncDlg::onCrc, unique);
}

void AacEncDlg::getSettings(void* out, int* samplerate) const
{
    aac_a_settings s = m_s;
    // The type is read from the buttons, not from m_s: a value other than 0, 1 or 2 was shown as
    // heOff and so leaves as 0.
    s.aac_type = ui->heOff->isChecked() ? 0 : ui->heV1->isChecked() ? 1
                                                                    : 2;
    if (samplerate)
        *samplerate = m_samplerate;
    std::memcpy(out, &s, sizeof s);
}

void AacEncDlg::fillBitrates()
{
    QComboBox* box = ui->bitrate;
    box->clear();
    if (m_s.bitrate_mode != AAC_RATE_CONSTANT) {
        box->addItem(tr("N/A"));
        box->setEnabled(false);
        return;
    }
    const int last = lastBitrateIndex(m_profile, m_samplerate);
    // The list starts at index 1, so positions and indexes differ by one; the index travels as
    // item data, which onBitrate() reads back.
    for (int i = 1; i <= last; ++i)
        box->addItem(QString::number(kxb_aac_kbps[i]), i);
    // A stored index that is not on offer, such as 25 at 16000 Hz where the list ends at 21 or
    // lower, makes findData() give -1. The box then shows no choice and m_s keeps the index until
    // the user picks one.
    box->setCurrentIndex(box->findData(int(m_s.bitrate_index)));
    box->setEnabled(true);
}

// A change of choice toggles two buttons, the released one and the pressed one. The slot ignores
// the flag and reads the buttons, so both calls store the same value.
void AacEncDlg::onCutoff(bool)
{
    if (ui->hfDefault->isChecked()) {
        m_s.cutoff = 0;
        ui->hfText->setEnabled(false);
    } else if (ui->hfNotUsed->isChecked()) {
        m_s.cutoff = 1;
        ui->hfText->setEnabled(false);
    } else {
        m_s.cutoff = ui->hfText->value();
        ui->hfText->setEnabled(true);
    }
}

void AacEncDlg::onCustomCutoff(int value)
{
    m_s.cutoff = value;
}

void AacEncDlg::onBitrateMode(int item)
{
    const QVariant mode = ui->bitrateMode->itemData(item);
    if (!mode.isValid())
        return;
    m_s.bitrate_mode = mode.toInt();
    fillBitrates();
}

void AacEncDlg::onBitrate(int item)
{
    const QVariant index = ui->bitrate->itemData(item);
    if (index.isValid()) // "N/A" carries no index
        m_s.bitrate_index = index.toInt();
}

void AacEncDlg::onMpegVer()
{
    m_s.mpeg_version = ui->mpeg2->isChecked() ? 6 : 7;
}

void AacEncDlg::onHeader()
{
    m_s.header = ui->hdAdts->isChecked() ? 1 : ui->hdLatm->isChecked() ? 2
                                                                       : 0;
    // Without ADTS there is no CRC (the box shows none whatever it holds: the engine
    // writes none).
    if (m_s.header != 1) {
        ui->CRCcheck->setChecked(false);
        // Not covered by the line above: when the box is already clear, setChecked() sends no
        // signal and onCrc() does not run. A block that came with header 2 and crc 1 would
        // otherwise keep the 1 after a switch to ADTS and back.
        m_s.crc = 0;
    }
}

void AacEncDlg::onCrc(int)
{
    m_s.crc = ui->CRCcheck->isChecked() ? 1 : 0;
}

#include "moc_aacencdlg.cpp"
