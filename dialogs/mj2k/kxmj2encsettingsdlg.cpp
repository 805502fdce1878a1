/*
 * Edits a working copy of a JPEG 2000 encoder settings block in a dialog. The constructor copies
 * the caller's block and setSettings brings copy and controls into agreement, replacing values the
 * controls cannot show. While the user works, some slots update the copy at once, but the typed
 * rates and most other choices are read only when OK is clicked. OK writes the controls into the
 * copy, checks the combination and sets m_result to Accepted only if it passes. The "Set" button
 * lets the encoder library refill the copy and then shows it again.
 */
#include "kxmj2encsettingsdlg.h"

#include <QMessageBox>

#include <climits>
#include <cmath>
#include <cstring>

#include "kx_enc_j2k.h"
#include "kxdlg/librarybinding.h"
#include "kxdlg/unwrittenwidgets.h"
#include "kxprompt.h"
#include "mj2kplugin.h"
#include "ui_kxmj2encsettingsdlg.h"

// The plug-in's resources live in a static library: register them before the form needs them.
static void initMj2kResources()
{
    // Qt requires this macro outside any namespace, which is why the function is not in the
    // anonymous one below.
    Q_INIT_RESOURCE(mj2k);
}

namespace {

// Indexed by combo box position, so the order has to match the items and the indexes that
// setSettings selects.
const int kPrecinctExps[] = {7, 8, 15};
const int kCodeblockExps[] = {5, 6};
constexpr int kMaxLayers = 6;

// A double as an int, clamped to the int range (never undefined for huge values).
int clampToInt(double v)
{
    // Infinity gives 0 like NaN does; only finite values are clamped to the limits.
    if (!std::isfinite(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

// The text of a rate field as a number; text that does not read as a finite number is 0.
float parseRate(const QString& text)
{
    bool ok = false;
    // QString::toFloat reads the C locale, so a decimal comma makes the text unreadable and the
    // rate 0. The "--" of an unused layer gives 0 as well.
    const float v = text.toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

} // namespace

KXMJ2EncSettingsDlg::KXMJ2EncSettingsDlg(const void* block, int profile, int /*reserved*/,
                                         unsigned flags, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::test_qt_appClass>())
{
    initMj2kResources();
    ui->setupUi(this);
    for (const J2kProfile& p : kJ2kProfiles)
        ui->comboBox_PresetProfile->addItem(QString::fromLatin1(p.name));
    // The controls of values FFmpeg's encoder cannot write stay disabled, saying why; those
    // of values it fixes show the value it writes.
    kxShowUnwritten(this, "mj2k");
    m_result = Cancelled;
    if (block)
        std::memcpy(&m_s, block, sizeof m_s);
    else
        std::memset(&m_s, 0, sizeof m_s);
    setSettings(profile, flags);
    setFixedSize(size());
}

KXMJ2EncSettingsDlg::~KXMJ2EncSettingsDlg() = default;

int KXMJ2EncSettingsDlg::profileCode(int index)
{
    // An index of -1, as a combo box without a selection has, gives -1 here too, and the Set
    // handler then stops.
    return index >= 0 && index < int(std::size(kJ2kProfiles)) ? kJ2kProfiles[index].code : -1;
}

int KXMJ2EncSettingsDlg::profileIndex(int code)
{
    for (int i = 0; i < int(std::size(kJ2kProfiles)); ++i)
        if (kJ2kProfiles[i].code == code)
            return i;
    return -1;
}

// The layer counts from 0 and is not checked; callers have to stay below kMaxLayers.
QLineEdit* KXMJ2EncSettingsDlg::rateEdit(int layer) const
{
    QLineEdit* const edits[] = {ui->lineEdit_rate1, ui->lineEdit_rate2, ui->lineEdit_rate3,
                                ui->lineEdit_rate4, ui->lineEdit_rate5, ui->lineEdit_rate6};
    return edits[layer];
}

QLabel* KXMJ2EncSettingsDlg::layerLabel(int layer) const
{
    QLabel* const labels[] = {ui->label_lyr1, ui->label_lyr2, ui->label_lyr3,
                              ui->label_lyr4, ui->label_lyr5, ui->label_lyr6};
    return labels[layer];
}

void KXMJ2EncSettingsDlg::setProgressionEnabled(bool enabled)
{
    ui->comboBox_Progression->setEnabled(enabled);
    // Subsampling belongs to CPRL, the second entry, so it stays disabled for LRCP even when the
    // progression itself is enabled.
    const bool sub = enabled && ui->comboBox_Progression->currentIndex() == 1;
    ui->comboBox_Subsampling->setEnabled(sub);
    ui->label_CPRL_subsampling->setEnabled(sub);
}

// Every control change below may run the form's slots, which keep the working copy in
// step; values the controls cannot show are put right in the working copy first.
void KXMJ2EncSettingsDlg::setSettings(int profile, unsigned flags)
{
    const int profileIdx = profileIndex(profile);
    // An unknown profile code leaves the selection as it is.
    if (profileIdx >= 0)
        ui->comboBox_PresetProfile->setCurrentIndex(profileIdx);
    if (flags & MJ2K_DLG_LOCK_PROFILE) {
        ui->comboBox_PresetProfile->setEnabled(false);
        ui->pushButton_Set->setEnabled(false);
    }

    // Wrapping: the bare codestream wins; neither bit means the codestream.
    if (m_s.flags & J2K_FLAG_JPC) {
        ui->comboBox_Wrapping->setCurrentIndex(0);
    } else if (m_s.flags & J2K_FLAG_JP2) {
        ui->comboBox_Wrapping->setCurrentIndex(1);
    } else {
        ui->comboBox_Wrapping->setCurrentIndex(0);
        m_s.flags = m_s.flags | J2K_FLAG_JPC;
    }

    if (m_s.acceleration < 0 || m_s.acceleration > 3)
        m_s.acceleration = 2;
    ui->comboBox_Acceleration->setCurrentIndex(m_s.acceleration);

    // Only the width exponent decides the entry; a value other than 7 or 8 sets both exponents to
    // 15, the last entry.
    if (m_s.precinct_width_exp == 7) {
        ui->comboBox_Precinct->setCurrentIndex(0);
    } else if (m_s.precinct_width_exp == 8) {
        ui->comboBox_Precinct->setCurrentIndex(1);
    } else {
        m_s.precinct_width_exp = m_s.precinct_height_exp = 15;
        ui->comboBox_Precinct->setCurrentIndex(2);
    }
    if (m_s.codeblock_width_exp == 5) {
        ui->comboBox_Codeblock->setCurrentIndex(0);
    } else {
        m_s.codeblock_width_exp = m_s.codeblock_height_exp = 6;
        ui->comboBox_Codeblock->setCurrentIndex(1);
    }

    // 5/3 wins if both wavelet bits are set, and 9/7 is taken if neither is.
    if (m_s.flags & J2K_FLAG_WAVELET_53) {
        ui->comboBox_DWTType->setCurrentIndex(0);
    } else {
        m_s.flags = m_s.flags | J2K_FLAG_WAVELET_97;
        ui->comboBox_DWTType->setCurrentIndex(1);
    }

    if (m_s.dwt_levels < 1 || m_s.dwt_levels > 6)
        m_s.dwt_levels = 3;
    // Levels 1 to 6 sit at indexes 0 to 5; the OK handler adds the 1 again.
    ui->comboBox_DWTLevels->setCurrentIndex(m_s.dwt_levels - 1);
    if (m_s.max_bit_depth < 4)
        m_s.max_bit_depth = 16;
    ui->spinBox_BitDepth->setValue(m_s.max_bit_depth); // the box stops at 16

    // Read after the wavelet choice, because switching that box to 9/7 runs a slot that clears the
    // lossless bit in the copy.
    ui->checkBox_Lossless->setChecked(m_s.flags & J2K_FLAG_LOSSLESS);
    ui->checkBox_xyz2rgb->setChecked(m_s.flags & J2K_FLAG_XYZ);

    if (!(m_s.flags & (J2K_FLAG_LRCP | J2K_FLAG_CPRL)))
        m_s.flags = m_s.flags | J2K_FLAG_LRCP;
    if (m_s.flags & J2K_FLAG_LRCP) {
        ui->comboBox_Progression->setCurrentIndex(0);
        // -1 shows an empty box, as LRCP has no subsampling factor; the OK handler stores 0 for
        // it.
        ui->comboBox_Subsampling->setCurrentIndex(-1);
        ui->comboBox_Subsampling->setEnabled(false);
        ui->label_CPRL_subsampling->setEnabled(false);
    } else {
        ui->comboBox_Progression->setCurrentIndex(1);
        ui->comboBox_Subsampling->setEnabled(true);
        ui->label_CPRL_subsampling->setEnabled(true);
        if (m_s.cprl_subsampling < 0 || m_s.cprl_subsampling > 4)
            m_s.cprl_subsampling = 0;
        // Has to follow the progression change, whose slot resets the subsampling box to its first
        // entry.
        ui->comboBox_Subsampling->setCurrentIndex(m_s.cprl_subsampling);
    }

    // D-Cinema fixes the progression and the code-stream structure.
    const bool cinema2k = m_s.flags & J2K_FLAG_DCI_2K;
    // 2K wins if a block carries both cinema bits, so at most one of the two boxes is checked
    // here.
    const bool cinema4k = !cinema2k && (m_s.flags & J2K_FLAG_DCI_4K);
    QWidget* const structure[] = {ui->comboBox_Precinct, ui->comboBox_Codeblock, ui->comboBox_DWTType,
                                  ui->comboBox_Wrapping};
    if (cinema2k || cinema4k) {
        ui->checkBox_2k->setChecked(cinema2k);
        ui->checkBox_4k->setChecked(cinema4k);
        setProgressionEnabled(false);
        for (QWidget* w : structure)
            w->setEnabled(false);
    } else {
        ui->checkBox_2k->setChecked(false);
        ui->checkBox_4k->setChecked(false);
        m_s.flags = m_s.flags & ~uint32_t(J2K_FLAG_DCI_2K | J2K_FLAG_DCI_4K);
        // Also after a D-Cinema profile the progression can be chosen again.
        setProgressionEnabled(true);
        for (QWidget* w : structure)
            w->setEnabled(true);
    }

    // Has to come before showRates, since a change of this box runs a slot that fills the rate
    // fields with defaults.
    ui->comboBox_BitRateType->setCurrentIndex((m_s.flags & J2K_FLAG_ABSOLUTE_RATES) ? 1 : 0);

    int layers = m_s.num_layers;
    if (layers < 1 || layers > kMaxLayers) {
        layers = 1;
        m_s.num_layers = 1;
        ui->spinBox_NumLayers->setValue(layers);
        setDefaultRates();
    }
    // The same holds for the layer count: its slot overwrites the rate fields, and showRates then
    // puts the stored rates back.
    ui->spinBox_NumLayers->setValue(layers);
    showRates(layers);

    ui->checkBox_CBR->setChecked(m_s.flags & J2K_FLAG_CBR);
}

void KXMJ2EncSettingsDlg::showRates(int count)
{
    const bool absolute = m_s.flags & J2K_FLAG_ABSOLUTE_RATES;
    for (int i = 0; i < kMaxLayers; ++i) {
        QLineEdit* edit = rateEdit(i);
        QLabel* label = layerLabel(i);
        if (i >= count) {
            // The marker is display only; the stored rate of an unused layer is left alone here.
            edit->setText(QStringLiteral("--"));
            edit->setEnabled(false);
            label->setEnabled(false);
            continue;
        }
        double rate = m_s.layer_rates[i];
        if (absolute) {
            // A rate that is not finite or is too large becomes 0 in the copy as well, so that
            // copy and field agree.
            if (!std::isfinite(rate) || rate > 1e9)
                m_s.layer_rates[i] = rate = 0.0;
            edit->setText(QString::number(clampToInt(rate)));
        } else {
            if (!std::isfinite(rate) || rate / 100.0 > 1e9)
                m_s.layer_rates[i] = rate = 0.0;
            // Relative rates are stored as hundredths of a percent: a stored 600 is shown as 6,
            // and the OK handler multiplies by 100 again.
            edit->setText(QString::asprintf("%.0f", rate / 100.0));
        }
        edit->setEnabled(true);
        label->setEnabled(true);
    }
}

void KXMJ2EncSettingsDlg::setDefaultRates()
{
    // The count comes from the spin box and not from the copy. Only the fields are filled; the
    // rates reach the copy when OK is clicked.
    int count = ui->spinBox_NumLayers->value();
    if (count < 1 || count > kMaxLayers) {
        count = 1;
        // This may run the method once more through the spin box's slot, then with a count in
        // range; the loop below writes the same texts again.
        ui->spinBox_NumLayers->setValue(count);
    }
    const bool absolute = m_s.flags & J2K_FLAG_ABSOLUTE_RATES;
    for (int i = 0; i < kMaxLayers; ++i) {
        QLineEdit* edit = rateEdit(i);
        const bool used = i < count;
        edit->setEnabled(used);
        layerLabel(i)->setEnabled(used);
        // Layer i + 1 of `count`: the top layer gets 6 (percent) or 60,000 bytes, each
        // layer below one step less.
        const int step = i + 1 - count + 6;
        // Three layers get 4, 5 and 6, or 40000, 50000 and 60000 as absolute rates. With at most
        // six layers the lowest step is 1, so the defaults rise and pass the order check in the OK
        // handler.
        edit->setText(used ? QString::number(absolute ? step * 10000 : step) : QStringLiteral("--"));
    }
}

void KXMJ2EncSettingsDlg::on_comboBox_Progression_currentIndexChanged(int index)
{
    if (index == 1) {
        // Switching to CPRL starts at the first factor. The copy's progression bits and factor are
        // not changed here but when OK is clicked.
        ui->comboBox_Subsampling->setCurrentIndex(0);
        ui->comboBox_Subsampling->setEnabled(true);
        ui->label_CPRL_subsampling->setEnabled(true);
    } else {
        ui->comboBox_Subsampling->setCurrentIndex(-1);
        ui->comboBox_Subsampling->setEnabled(false);
        ui->label_CPRL_subsampling->setEnabled(false);
    }
}

void KXMJ2EncSettingsDlg::on_pushButton_Set_clicked()
{
    const int code = profileCode(ui->comboBox_PresetProfile->currentIndex());
    if (code < 0)
        return;
    // The encoder library gives the profiles' defaults; it is bound for this call only.
    using ProfileDefaultsFn = int (*)(void* block, int32_t profile, int32_t reserved);
    ProfileDefaultsFn profileDefaults = nullptr;
    KxBinding library;
    if (!kxBindLibrary(library, {"kx_enc_j2k"},
                       {{"kxj2k_profile_defaults", reinterpret_cast<void**>(&profileDefaults)}})) {
        // Without the library the settings stay as they are.
        KxPrompt::warning(this, windowTitle(),
                          QStringLiteral("The defaults of the profile cannot be loaded.\n%1").arg(library.message),
                          QMessageBox::Ok);
        return;
    }
    // The library's answer is not needed: the controls show what it left in the copy.
    (void)profileDefaults(&m_s, code, 0);
    // The function pointer is invalid from here on; the filled copy is plain data and stays
    // usable.
    kxUnbindLibrary(library);
    // No flags are needed: a locked profile disables the Set button, so this handler then does not
    // run.
    setSettings(code, 0);
}

void KXMJ2EncSettingsDlg::on_comboBox_DWTType_currentIndexChanged(int index)
{
    if (index != 0) {
        // Lossless needs the 5/3 wavelet, so choosing 9/7 drops the lossless bit and blocks its
        // box. Going back to 5/3 frees the box but does not check it again.
        m_s.flags = (m_s.flags | J2K_FLAG_WAVELET_97) & ~uint32_t(J2K_FLAG_WAVELET_53 | J2K_FLAG_LOSSLESS);
        ui->checkBox_Lossless->setChecked(false);
        ui->checkBox_Lossless->setEnabled(false);
    } else {
        m_s.flags = (m_s.flags | J2K_FLAG_WAVELET_53) & ~uint32_t(J2K_FLAG_WAVELET_97);
        ui->checkBox_Lossless->setEnabled(true);
    }
}

void KXMJ2EncSettingsDlg::on_comboBox_PresetProfile_currentIndexChanged(int)
{
    // Choosing a profile does nothing until "Set".
}

void KXMJ2EncSettingsDlg::on_comboBox_BitRateType_currentIndexChanged(int index)
{
    if (index == 1)
        m_s.flags = m_s.flags | J2K_FLAG_ABSOLUTE_RATES;
    else
        m_s.flags = m_s.flags & ~uint32_t(J2K_FLAG_ABSOLUTE_RATES);
    // The old numbers would mean something else in the new unit, 6 percent against 6 bytes, so
    // typed rates are replaced by defaults.
    setDefaultRates();
}

void KXMJ2EncSettingsDlg::on_spinBox_NumLayers_valueChanged(int count)
{
    // The copy follows at once, and each change of the count replaces typed rates by the defaults
    // for that count.
    m_s.num_layers = count;
    setDefaultRates();
}

void KXMJ2EncSettingsDlg::on_pushButton_Cancel_clicked()
{
    m_result = Cancelled;
    done(Cancelled);
}

void KXMJ2EncSettingsDlg::reject()
{
    // Escape and closing the window arrive here and end like the Cancel button.
    m_result = Cancelled;
    done(Cancelled);
}

void KXMJ2EncSettingsDlg::on_pushButton_OK_clicked()
{
    // Accepted only once the values pass the checks: a dialog that ends any other way after
    // a refused OK (its window closed, the application quitting) is no acceptance.
    m_result = Cancelled;
    QString message;
    bool error = false;
    // A failing check does not stop the ones after it, and each failure overwrites the message, so
    // the user sees the last one.
    auto fail = [&](const char* text) {
        message = QString::fromUtf8(text);
        error = true;
    };

    // A control of a value FFmpeg's encoder fixes shows the value it writes, not the block's:
    // the block keeps its own.
    auto writes = [](const char* control) {
        const KxUnwrittenField* row = kxUnwrittenAlwaysRow("mj2k", control);
        // True as well for a control without a row; only a row that shows a fixed value keeps the
        // control from being stored.
        return !row || !row->shows;
    };
    // Sets `bit` in `flags` as `on` says.
    auto setBit = [](uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; };

    // The flags are gathered in a local and stored in one step further down. Bits that no control
    // here covers keep their value from the copy.
    uint32_t f = m_s.flags;
    if (ui->comboBox_DWTType->currentIndex() == 0)
        f = (f | J2K_FLAG_WAVELET_53) & ~uint32_t(J2K_FLAG_WAVELET_97);
    else
        f = (f | J2K_FLAG_WAVELET_97) & ~uint32_t(J2K_FLAG_WAVELET_53);
    if (writes("comboBox_DWTLevels"))
        m_s.dwt_levels = ui->comboBox_DWTLevels->currentIndex() + 1;
    // Taken from the copy and not from the control, so the checks below judge the value the block
    // will really hold. Acceleration and bit depth are handled alike.
    const int levels = m_s.dwt_levels;
    if (writes("comboBox_Acceleration"))
        m_s.acceleration = ui->comboBox_Acceleration->currentIndex();
    const int acceleration = m_s.acceleration;
    if (writes("spinBox_BitDepth"))
        m_s.max_bit_depth = ui->spinBox_BitDepth->value();
    const int bitDepth = m_s.max_bit_depth;

    if (writes("checkBox_2k"))
        setBit(f, J2K_FLAG_DCI_2K, ui->checkBox_2k->isChecked());
    if (writes("checkBox_4k"))
        setBit(f, J2K_FLAG_DCI_4K, ui->checkBox_4k->isChecked());
    if (writes("checkBox_xyz2rgb"))
        setBit(f, J2K_FLAG_XYZ, ui->checkBox_xyz2rgb->isChecked());

    const int precinct = ui->comboBox_Precinct->currentIndex();
    // An index outside the list falls back to exponent 15, the same choice setSettings makes for
    // an unknown value.
    if (writes("comboBox_Precinct"))
        m_s.precinct_width_exp = m_s.precinct_height_exp = kPrecinctExps[precinct >= 0 && precinct < 3 ? precinct : 2];
    if (writes("comboBox_Codeblock"))
        m_s.codeblock_width_exp = m_s.codeblock_height_exp =
            kCodeblockExps[ui->comboBox_Codeblock->currentIndex() == 0 ? 0 : 1];

    // Both bits are cleared first so that exactly one is set afterwards; the wrapping bits further
    // down follow the same pattern.
    f &= ~uint32_t(J2K_FLAG_LRCP | J2K_FLAG_CPRL);
    f |= ui->comboBox_Progression->currentIndex() == 1 ? J2K_FLAG_CPRL : J2K_FLAG_LRCP;
    int subsampling = ui->comboBox_Subsampling->currentIndex();
    // Turns the -1 of an empty box, as LRCP leaves it, into 0, which also lets the check against
    // the DWT levels pass.
    if (subsampling < 0 || subsampling > 5)
        subsampling = 0;
    m_s.cprl_subsampling = subsampling;

    const bool absolute = ui->comboBox_BitRateType->currentIndex() == 1;
    if (absolute)
        f |= J2K_FLAG_ABSOLUTE_RATES;
    else
        f &= ~uint32_t(J2K_FLAG_ABSOLUTE_RATES);
    const int layers = ui->spinBox_NumLayers->value();
    m_s.num_layers = layers;

    setBit(f, J2K_FLAG_LOSSLESS, ui->checkBox_Lossless->isChecked());
    if (writes("checkBox_CBR"))
        setBit(f, J2K_FLAG_CBR, ui->checkBox_CBR->isChecked());

    f &= ~uint32_t(J2K_FLAG_JP2 | J2K_FLAG_JPC);
    f |= ui->comboBox_Wrapping->currentIndex() == 1 ? J2K_FLAG_JP2 : J2K_FLAG_JPC;
    // The copy is written before the checks, so after a refused OK it already holds the entered
    // values; m_result tells whether they were accepted.
    m_s.flags = f;

    // Layer rates: each layer at least as large as the one below it.
    float previous = 0.0f;
    for (int i = 0; i < layers && i < kMaxLayers; ++i) {
        const float typed = parseRate(rateEdit(i)->text());
        // A typed 6 is stored as 600 when relative and as 6 when absolute.
        const double stored = absolute ? double(typed) : double(typed) * 100.0;
        m_s.layer_rates[i] = stored;
        // Equal neighbours pass. The comparison starts from 0, so a negative rate in the first
        // layer is refused too.
        if (previous > float(stored))
            fail(absolute ? "Layer 2 through 6 must be larger then their predecessor"
                          : "Each consecutive layer must be larger then the previous one");
        previous = float(stored);
    }
    // -1 marks the layers not in use, so no rates from an earlier, larger count remain.
    for (int i = layers; i < kMaxLayers; ++i)
        m_s.layer_rates[i] = -1.0;
    // After the loop this is the rate of the top layer in stored units, which the lossless check
    // compares.
    const int maxRate = clampToInt(previous);

    // The two boxes are independent here: with both checked, the rules for 2K and 4K both apply.
    // Six levels are then refused because of 2K.
    if (f & (J2K_FLAG_DCI_2K | J2K_FLAG_DCI_4K)) {
        if (layers > 1)
            fail("Only one layer allowed by D-cinema specification");
        if ((f & J2K_FLAG_DCI_2K) && levels > 5)
            fail("For 2K D-cinema, number of DWT levels must be between 0 and 5");
        if ((f & J2K_FLAG_DCI_4K) && (levels < 1 || levels > 6))
            fail("For 4K D-cinema, number of DWT levels must be between 1 and 6");
    }

    if (f & J2K_FLAG_LOSSLESS) {
        if (f & J2K_FLAG_WAVELET_97)
            fail("Lossless encoding is possible only with 5/3 transform");
        if (acceleration != 0)
            fail("Lossless encoding is ensured  only with \"Acceleration\" set to \"None\"");
        if (bitDepth < 16)
            fail("Lossless encoding is ensured only with \"Max. bit depth\" set to 16");
        if (absolute)
            fail("Lossless encoding is possible only with \"bit-rate format\" set to \"relative\"");
        else if (maxRate < 20000)
            fail("Lossless encoding is possible only with \"Max bit rate\" set to >= 200");
    }

    // A factor of 3 with 2 levels is refused, for example; equal numbers pass.
    if (subsampling > levels)
        fail("CPRL Subsampling factor must be <= of number of DWT levels");

    if (error) {
        KxPrompt::critical(this, QStringLiteral("Error: wrong parameter value"), message, QMessageBox::Ok);
        // The dialog stays open with the entries as typed, so the user can correct them.
        return;
    }
    // Set before done(), which emits finished() and ends a modal run, so that whoever is told of
    // the end finds the right result.
    m_result = Accepted;
    done(Accepted);
}

#include "moc_kxmj2encsettingsdlg.cpp"
