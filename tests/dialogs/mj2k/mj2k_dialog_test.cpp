// The Motion JPEG 2000 settings dialog: what it shows of a block, how its controls
// react, what OK checks and writes into its copy, and the preset profiles.

#include <QGroupBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kx_enc_j2k.h"
#include "kxdlg/librarybinding.h"
#include "kxmj2encsettingsdlg.h"
#include "kxprompt.h"
#include "mj2k_test_helpers.h"

using namespace mj2ktest;

// The block's layout as the encoder library and the dialog agree on it.
static_assert(sizeof(j2k_v_settings) == 4096);
// An alignment of 1 in a struct that holds doubles means it is packed, so no padding can shift the
// offsets below and a block may start at any address.
static_assert(alignof(j2k_v_settings) == 1);
static_assert(offsetof(j2k_v_settings, codeblock_width_exp) == 0x00);
static_assert(offsetof(j2k_v_settings, codeblock_height_exp) == 0x04);
static_assert(offsetof(j2k_v_settings, precinct_width_exp) == 0x08);
static_assert(offsetof(j2k_v_settings, precinct_height_exp) == 0x0C);
static_assert(offsetof(j2k_v_settings, num_layers) == 0x10);
static_assert(offsetof(j2k_v_settings, max_bit_depth) == 0x14);
static_assert(offsetof(j2k_v_settings, dwt_levels) == 0x18);
static_assert(offsetof(j2k_v_settings, cprl_subsampling) == 0x1C);
static_assert(offsetof(j2k_v_settings, flags) == 0x20);
static_assert(offsetof(j2k_v_settings, acceleration) == 0x34);
// Six doubles from 0x38 take 48 bytes and end at 0x68, so most of the 4096 bytes lie behind the
// fields checked here.
static_assert(offsetof(j2k_v_settings, layer_rates) == 0x38);
static_assert(sizeof(j2k_v_settings::layer_rates) == 6 * sizeof(double));

namespace {

// One row of the table: setup alters a valid block, and expect looks at the dialog built from it.
// The name becomes part of the test name, so it must be unique and hold only characters that
// GoogleTest accepts.
struct ShowCase {
    const char* name;
    std::function<void(j2k_v_settings&)> setup;
    std::function<void(KXMJ2EncSettingsDlg&)> expect;
};

class Mj2kShowTest : public ::testing::TestWithParam<ShowCase> {};

// The dialog is built but not shown, so the cases can ask for isEnabled, texts and the copy, but
// not for isVisible.
TEST_P(Mj2kShowTest, BlockIsShownInTheControls)
{
    j2k_v_settings s = validBlock();
    GetParam().setup(s);
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    GetParam().expect(dlg);
}

const ShowCase kShowCases[] = {
    {"PrecinctAndCodeblockExponents",
     [](j2k_v_settings& s) {
         s.precinct_width_exp = 8;
         s.codeblock_width_exp = 5;
     },
     [](KXMJ2EncSettingsDlg& d) {
         // FFmpeg's encoder writes maximal precincts and 16 x 16 code-blocks whatever the
         // block holds: the controls show those, the copy keeps the block's.
         EXPECT_EQ(combo(&d, "comboBox_Precinct")->currentText(), "Maximal");
         EXPECT_EQ(combo(&d, "comboBox_Codeblock")->currentText(), "16 x 16");
         // As powers of two, 8 means 256 and 5 means 32. Neither is on display, but both must
         // survive in the copy.
         EXPECT_EQ(d.settings().precinct_width_exp, 8);
         EXPECT_EQ(d.settings().codeblock_width_exp, 5);
     }},
    {"UnknownExponentsBecomeMaximalAnd64",
     [](j2k_v_settings& s) {
         // 9 and 7 would mean 512 and 128, which the lists do not offer. Unlike the case above,
         // the copy itself is changed here, to 15 for maximal and 6 for 64.
         s.precinct_width_exp = s.precinct_height_exp = 9;
         s.codeblock_width_exp = s.codeblock_height_exp = 7;
     },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(d.settings().precinct_width_exp, 15);
         EXPECT_EQ(d.settings().precinct_height_exp, 15);
         EXPECT_EQ(d.settings().codeblock_width_exp, 6);
         EXPECT_EQ(d.settings().codeblock_height_exp, 6);
     }},
    {"Jp2Wrapping",
     [](j2k_v_settings& s) { s.flags = (s.flags & ~J2K_FLAG_JPC) | J2K_FLAG_JP2; },
     [](KXMJ2EncSettingsDlg& d) { EXPECT_EQ(combo(&d, "comboBox_Wrapping")->currentText(), "JP2"); }},
    {"NoWrappingBitMeansCodestream",
     [](j2k_v_settings& s) { s.flags &= ~(J2K_FLAG_JPC | J2K_FLAG_JP2); },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_Wrapping")->currentText(), "JPC");
         // The fallback is also written into the copy, so a block without either wrapping bit
         // leaves the dialog with one.
         EXPECT_TRUE(d.settings().flags & J2K_FLAG_JPC);
     }},
    {"OutOfRangeValuesTakeDefaults",
     [](j2k_v_settings& s) {
         // Each value lies outside what the dialog accepts: acceleration has the indexes 0 to 3,
         // levels start at 1 and the bit depth at 4. They become 2 (Normal), 3 and 16.
         s.acceleration = 7;
         s.dwt_levels = 0;
         s.max_bit_depth = 2;
     },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_Acceleration")->currentText(), "Normal");
         EXPECT_EQ(d.settings().dwt_levels, 3);
         EXPECT_EQ(d.settings().max_bit_depth, 16);
         // What FFmpeg's encoder writes.
         EXPECT_EQ(combo(&d, "comboBox_DWTLevels")->currentText(), "6");
         // The display is independent of the corrected copy: it reads 6 and 8 while the copy holds
         // 3 and 16.
         EXPECT_EQ(spin(&d, "spinBox_BitDepth")->value(), 8);
     }},
    {"BitDepthAbove16IsKeptAndThe8BitsWrittenShown",
     [](j2k_v_settings& s) { s.max_bit_depth = 20; },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(spin(&d, "spinBox_BitDepth")->value(), 8);
         // The two ends are treated differently: a depth of 2 is replaced by 16, while 20 stays in
         // the copy.
         EXPECT_EQ(d.settings().max_bit_depth, 20);
     }},
    {"ReversibleWaveletEnablesLossless",
     [](j2k_v_settings& s) { s.flags = (s.flags & ~J2K_FLAG_WAVELET_97) | J2K_FLAG_WAVELET_53 | J2K_FLAG_LOSSLESS; },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_DWTType")->currentText(), "5/3");
         // Force Lossless is available only with the 5/3 wavelet, so the setup swaps the wavelet
         // bits as well as setting the lossless one.
         EXPECT_TRUE(check(&d, "checkBox_Lossless")->isEnabled());
         EXPECT_TRUE(check(&d, "checkBox_Lossless")->isChecked());
     }},
    {"LrcpEmptiesTheSubsampling",
     [](j2k_v_settings& s) { s.flags &= ~(J2K_FLAG_LRCP | J2K_FLAG_CPRL); },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_Progression")->currentText(), "LRCP");
         // An index of -1 leaves the box blank, since subsampling has no meaning without CPRL.
         EXPECT_EQ(combo(&d, "comboBox_Subsampling")->currentIndex(), -1);
         EXPECT_FALSE(combo(&d, "comboBox_Subsampling")->isEnabled());
         // With neither progression bit set the dialog settles on LRCP and records it in the copy.
         EXPECT_TRUE(d.settings().flags & J2K_FLAG_LRCP);
     }},
    {"CprlShowsItsSubsampling",
     [](j2k_v_settings& s) {
         s.flags = (s.flags & ~J2K_FLAG_LRCP) | J2K_FLAG_CPRL;
         s.cprl_subsampling = 2;
     },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_Progression")->currentText(), "CPRL");
         EXPECT_EQ(combo(&d, "comboBox_Subsampling")->currentIndex(), 2);
         // Shown, but not offered: the encoder has no CPRL subsampling.
         EXPECT_FALSE(combo(&d, "comboBox_Subsampling")->isEnabled());
         EXPECT_FALSE(child<QLabel>(&d, "label_CPRL_subsampling")->isEnabled());
     }},
    {"CprlSubsamplingOutOfRangeBecomes0",
     [](j2k_v_settings& s) {
         s.flags = (s.flags & ~J2K_FLAG_LRCP) | J2K_FLAG_CPRL;
         // The list has the indexes 0 to 4, so 9 has no entry and falls back to the first.
         s.cprl_subsampling = 9;
     },
     [](KXMJ2EncSettingsDlg& d) { EXPECT_EQ(combo(&d, "comboBox_Subsampling")->currentIndex(), 0); }},
    {"DCinemaLocksTheStructure",
     [](j2k_v_settings& s) { s.flags |= J2K_FLAG_DCI_2K | J2K_FLAG_XYZ; },
     [](KXMJ2EncSettingsDlg& d) {
         // FFmpeg's encoder writes no D-Cinema profile and takes no XYZ pictures: the
         // switches show that, the copy keeps the block's bits.
         EXPECT_FALSE(check(&d, "checkBox_2k")->isChecked());
         EXPECT_FALSE(check(&d, "checkBox_4k")->isChecked());
         EXPECT_FALSE(check(&d, "checkBox_xyz2rgb")->isChecked());
         EXPECT_EQ(d.settings().flags & (J2K_FLAG_DCI_2K | J2K_FLAG_DCI_4K | J2K_FLAG_XYZ),
                   uint32_t(J2K_FLAG_DCI_2K | J2K_FLAG_XYZ));
         // The lock follows the D-Cinema bits of the copy and not the check boxes, which stay
         // unchecked here.
         for (const char* n : {"comboBox_Progression", "comboBox_Subsampling", "comboBox_Precinct",
                               "comboBox_Codeblock", "comboBox_DWTType", "comboBox_Wrapping"})
             EXPECT_FALSE(combo(&d, n)->isEnabled()) << n;
     }},
    {"FourKCinema",
     [](j2k_v_settings& s) { s.flags |= J2K_FLAG_DCI_4K; },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_FALSE(check(&d, "checkBox_4k")->isChecked());
         EXPECT_FALSE(check(&d, "checkBox_2k")->isChecked());
         // Only the 4K bit may be there; the dialog must not add or swap in the 2K one.
         EXPECT_EQ(d.settings().flags & (J2K_FLAG_DCI_2K | J2K_FLAG_DCI_4K), uint32_t(J2K_FLAG_DCI_4K));
         EXPECT_FALSE(combo(&d, "comboBox_Wrapping")->isEnabled());
     }},
    {"RelativeRatesInPercent",
     [](j2k_v_settings& s) {
         s.num_layers = 3;
         // Relative rates are stored as hundredths of a percent: 1000 shows as 10, 2550 is 25.5
         // and rounds to 26, and 4000 shows as 40. Layers past the count show "--".
         s.layer_rates[0] = 1000.0;
         s.layer_rates[1] = 2550.0;
         s.layer_rates[2] = 4000.0;
     },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(rateTexts(&d), (QStringList{"10", "26", "40", "--", "--", "--"}));
         EXPECT_TRUE(layerLabel(&d, 3)->isEnabled());
         // The helpers count layers from 1, so with three layers the fourth is the first one
         // disabled.
         EXPECT_FALSE(layerLabel(&d, 4)->isEnabled());
         EXPECT_FALSE(rate(&d, 4)->isEnabled());
     }},
    {"AbsoluteRatesInBytesAndHugeOnesBecome0",
     [](j2k_v_settings& s) {
         s.flags |= J2K_FLAG_ABSOLUTE_RATES;
         s.num_layers = 2;
         // In absolute mode the value is shown without scaling and without its fraction, so
         // 1302083.4 reads 1302083. 5e9 is taken as too large and becomes 0, in the copy as well
         // as on display.
         s.layer_rates[0] = 1302083.4;
         s.layer_rates[1] = 5e9;
     },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_BitRateType")->currentIndex(), 1);
         EXPECT_EQ(rateTexts(&d), (QStringList{"1302083", "0", "--", "--", "--", "--"}));
         EXPECT_EQ(d.settings().layer_rates[1], 0.0);
     }},
    {"LayerCountOutOfRangeBecomesOne",
     [](j2k_v_settings& s) { s.num_layers = 9; },
     [](KXMJ2EncSettingsDlg& d) {
         // 9 is above the six layers a block can hold. The count falls back to 1 instead of being
         // cut to 6, so the second rate is blank.
         EXPECT_EQ(spin(&d, "spinBox_NumLayers")->value(), 1);
         EXPECT_EQ(d.settings().num_layers, 1);
         EXPECT_EQ(rate(&d, 2)->text(), "--");
     }},
    {"CbrFlagIsKeptAndTheVariableRateWrittenShown",
     [](j2k_v_settings& s) { s.flags |= J2K_FLAG_CBR; },
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_FALSE(check(&d, "checkBox_CBR")->isChecked());
         EXPECT_TRUE(d.settings().flags & J2K_FLAG_CBR);
     }},
};

// Names the tests after their case instead of a number, so a failure or a filter points straight
// at a row.
INSTANTIATE_TEST_SUITE_P(Cases, Mj2kShowTest, ::testing::ValuesIn(kShowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mj2kDialog, FormHasItsTitleAndFixedSize)
{
    const j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    EXPECT_EQ(dlg.windowTitle(), "MJ2 Encoder Advanced Settings");
    EXPECT_EQ(dlg.objectName(), "test_qt_appClass");
    // Equal minimum and maximum sizes are what keep the user from resizing the form.
    EXPECT_EQ(dlg.minimumSize(), QSize(673, 591));
    EXPECT_EQ(dlg.maximumSize(), QSize(673, 591));
    // The code starts at 1, not accepted, so a dialog that ends without a successful OK needs no
    // further handling.
    EXPECT_EQ(dlg.resultCode(), 1);
    EXPECT_FALSE(child<QLabel>(&dlg, "label_banner")->pixmap().isNull());
    EXPECT_FALSE(child<QWidget>(&dlg, "groupBox_6")->isEnabled());
}

// The order of the items matters as much as their texts, because the other tests choose entries by
// index.
TEST(Mj2kDialog, ChoicesAndTexts)
{
    const j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    const struct {
        const char* combo;
        QStringList items;
    } combos[] = {
        {"comboBox_DWTLevels", {"1", "2", "3", "4", "5", "6"}},
        {"comboBox_DWTType", {"5/3", "9/7"}},
        {"comboBox_Precinct", {"128 x 128", "256 x 256", "Maximal"}},
        {"comboBox_Acceleration", {"None", "Light", "Normal", "Strong"}},
        // The size FFmpeg's encoder writes besides the two of the block.
        {"comboBox_Codeblock", {"32 x 32", "64 x 64", "16 x 16"}},
        {"comboBox_Wrapping", {"JPC", "JP2"}},
        {"comboBox_Subsampling", {"0  (1x)", "1  (2x)", "2  (4x)", "3  (8x)", "4  (16x)"}},
        {"comboBox_Progression", {"LRCP", "CPRL"}},
        {"comboBox_BitRateType", {"relative   [%]", "absolute [bytes]"}},
        // The profiles by the names the user knows, never the library's constants.
        {"comboBox_PresetProfile", {"JPEG 2000", "JPEG 2000 Lossless", "JPEG 2000 Lossy", "D-Cinema 2K", "D-Cinema 4K"}},
    };
    // Reads the items one by one, so a missing, extra or moved entry fails the comparison.
    for (const auto& c : combos) {
        QStringList items;
        for (int i = 0; i < combo(&dlg, c.combo)->count(); ++i)
            items << combo(&dlg, c.combo)->itemText(i);
        EXPECT_EQ(items, c.items) << c.combo;
    }
    const struct {
        const char* widget;
        const char* text;
    } texts[] = {{"groupBox_3", "Wavelet transform"}, {"groupBox_7", "Precinct size"}, {"groupBox_2", "Acceleration"}, {"groupBox_10", "Code-block size"}, {"groupBox_6", "D-Cinema"}, {"groupBox_4", "Max bit-depth"}, {"groupBox", "Wrapping"}, {"groupBox_5", "Progression"}, {"groupBox_9", "Quality"}, {"groupBox_8", "Preset profile"}};
    for (const auto& t : texts)
        EXPECT_EQ(child<QGroupBox>(&dlg, t.widget)->title(), t.text) << t.widget;
    EXPECT_EQ(check(&dlg, "checkBox_Lossless")->text(), "Force Lossless");
    EXPECT_EQ(child<QLabel>(&dlg, "label_4")->text(), "XYZ->RGB");
    EXPECT_EQ(child<QLabel>(&dlg, "label_CPRL_subsampling")->text(), "CPRL subsampling");
    EXPECT_EQ(spin(&dlg, "spinBox_BitDepth")->minimum(), 4);
    // Six is also the number of rate fields and of entries in layer_rates; raising one means
    // raising all of them.
    EXPECT_EQ(spin(&dlg, "spinBox_NumLayers")->maximum(), 6);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(layerLabel(&dlg, i)->text(), QStringLiteral("Layer %1").arg(i));
}

// The second constructor argument chooses the profile shown, and a last argument of 1 locks both
// the list and the Set button. With 0x7100 the list stands on "D-Cinema 2K" either way; a code it
// does not know, such as 0x1234, selects the first entry.
TEST(Mj2kDialog, ProfileShownAndLockedByFlag)
{
    const j2k_v_settings s = validBlock();
    for (unsigned flags : {0u, 1u}) {
        KXMJ2EncSettingsDlg dlg(&s, 0x7100, 0, flags);
        EXPECT_EQ(combo(&dlg, "comboBox_PresetProfile")->currentText(), "D-Cinema 2K");
        EXPECT_EQ(combo(&dlg, "comboBox_PresetProfile")->isEnabled(), flags == 0);
        EXPECT_EQ(button(&dlg, "pushButton_Set")->isEnabled(), flags == 0);
    }
    KXMJ2EncSettingsDlg unknown(&s, 0x1234, 0, 0);
    EXPECT_EQ(combo(&unknown, "comboBox_PresetProfile")->currentIndex(), 0);
}

// Index 1 is 9/7 and index 0 is 5/3. Moving to 9/7 unchecks and disables Force Lossless and clears
// its bit at once, without waiting for OK.
TEST(Mj2kDialog, WaveletChoiceDrivesForceLossless)
{
    j2k_v_settings s = validBlock();
    s.flags = (s.flags & ~J2K_FLAG_WAVELET_97) | J2K_FLAG_WAVELET_53 | J2K_FLAG_LOSSLESS;
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    QCheckBox* lossless = check(&dlg, "checkBox_Lossless");
    ASSERT_TRUE(lossless->isChecked());
    combo(&dlg, "comboBox_DWTType")->setCurrentIndex(1);
    EXPECT_FALSE(lossless->isChecked());
    EXPECT_FALSE(lossless->isEnabled());
    EXPECT_FALSE(dlg.settings().flags & J2K_FLAG_LOSSLESS);
    // Exactly one wavelet bit may remain; setting the new one without clearing the old would fail
    // here.
    EXPECT_EQ(dlg.settings().flags & (J2K_FLAG_WAVELET_53 | J2K_FLAG_WAVELET_97), unsigned(J2K_FLAG_WAVELET_97));
    combo(&dlg, "comboBox_DWTType")->setCurrentIndex(0);
    EXPECT_TRUE(lossless->isEnabled());
    // Going back to 5/3 makes the box available again but does not restore the earlier check mark.
    EXPECT_FALSE(lossless->isChecked());
}

// A change of the layer count or of the rate type replaces all rates by defaults, so texts typed
// before it are lost.
TEST(Mj2kDialog, LayerCountAndFormatResetTheRates)
{
    const j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    QSpinBox* layers = spin(&dlg, "spinBox_NumLayers");
    layers->setValue(3);
    // The last layer in use gets 6 and each one before it one less, so three layers give 4, 5, 6
    // and two give 5, 6. The defaults therefore always rise.
    EXPECT_EQ(rateTexts(&dlg), (QStringList{"4", "5", "6", "--", "--", "--"}));
    layers->setValue(2);
    EXPECT_EQ(rateTexts(&dlg), (QStringList{"5", "6", "--", "--", "--", "--"}));
    EXPECT_TRUE(rate(&dlg, 2)->isEnabled());
    EXPECT_FALSE(rate(&dlg, 3)->isEnabled());
    EXPECT_EQ(dlg.settings().num_layers, 2);
    combo(&dlg, "comboBox_BitRateType")->setCurrentIndex(1);
    // The absolute defaults are the relative ones times 10000: 5 and 6 become 50000 and 60000.
    EXPECT_EQ(rateTexts(&dlg), (QStringList{"50000", "60000", "--", "--", "--", "--"}));
    EXPECT_TRUE(dlg.settings().flags & J2K_FLAG_ABSOLUTE_RATES);
}

// Choosing CPRL moves the subsampling from blank to its first entry, and LRCP blanks it again. The
// box stays disabled both ways, and its five entries remain in the list.
TEST(Mj2kDialog, ProgressionChoiceDrivesSubsampling)
{
    const j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    QComboBox* sub = combo(&dlg, "comboBox_Subsampling");
    combo(&dlg, "comboBox_Progression")->setCurrentIndex(1);
    EXPECT_FALSE(sub->isEnabled()) << "the encoder has no CPRL subsampling";
    EXPECT_EQ(sub->currentIndex(), 0);
    EXPECT_EQ(sub->count(), 5);
    combo(&dlg, "comboBox_Progression")->setCurrentIndex(0);
    EXPECT_FALSE(sub->isEnabled());
    EXPECT_EQ(sub->currentIndex(), -1);
}

// ---- OK

struct OkCase {
    const char* name;
    std::function<void(j2k_v_settings&)> block; // the block the dialog starts from
    std::function<void(QWidget*)> edit;         // what the user does before OK
    const char* message;                        // null: accepted
};

class Mj2kOkTest : public ::testing::TestWithParam<OkCase> {};

// Builds the dialog from the altered block, applies the user's edits, then clicks OK with a script
// in place that records the prompts.
TEST_P(Mj2kOkTest, ChecksOnOk)
{
    const OkCase& c = GetParam();
    j2k_v_settings s = validBlock();
    if (c.block)
        c.block(s);
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    // The dialog has to be shown first, since the checks at the end tell from its visibility
    // whether OK closed it.
    dlg.show();
    if (c.edit)
        c.edit(&dlg);
    KxPrompt::Script script;
    button(&dlg, "pushButton_OK")->click();
    // 0 means accepted and 1 not, the reverse of Qt's own QDialog codes.
    EXPECT_EQ(dlg.resultCode(), c.message ? 1 : 0) << "only an OK that passes the checks accepts";
    if (!c.message) {
        EXPECT_TRUE(script.records().isEmpty());
        EXPECT_FALSE(dlg.isVisible());
        return;
    }
    // One message is expected even when several rules fail.
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Critical);
    EXPECT_EQ(script.records()[0].title, "Error: wrong parameter value");
    EXPECT_EQ(script.records()[0].text, QString::fromUtf8(c.message));
    EXPECT_TRUE(dlg.isVisible()) << "a failed check keeps the dialog open";
}

// Type and layer count go first because changing either resets the rates; the texts would be
// overwritten in any other order. The list's length is the layer count, so it must have one to six
// entries.
void setRates(QWidget* d, bool absolute, const QStringList& texts)
{
    combo(d, "comboBox_BitRateType")->setCurrentIndex(absolute ? 1 : 0);
    spin(d, "spinBox_NumLayers")->setValue(int(texts.size()));
    for (int i = 0; i < texts.size(); ++i)
        rate(d, i + 1)->setText(texts[i]);
}

// Meets the lossless rules together with what validBlock supplies: 5/3, no acceleration, and 20000
// hundredths, which is 200 percent. The lossless cases then break one rule each.
void makeLossless(j2k_v_settings& s)
{
    s.flags = (s.flags & ~J2K_FLAG_WAVELET_97) | J2K_FLAG_WAVELET_53 | J2K_FLAG_LOSSLESS;
    s.acceleration = 0;
    s.layer_rates[0] = 20000.0;
}

// A null block keeps validBlock as it is, a null edit goes straight to OK, and a null message
// means acceptance. Equal neighbouring rates pass. In the last case "abc" and "nan" are read as 0,
// which gives 0, 0, 3 and so does not fall.
const OkCase kOkCases[] = {
    {"ValidDefaults", nullptr, nullptr, nullptr},
    {"EqualConsecutiveRatesPass", nullptr, [](QWidget* d) { setRates(d, false, {"10", "10", "20"}); }, nullptr},
    {"RelativeRatesMustGrow", nullptr, [](QWidget* d) { setRates(d, false, {"10", "5", "20"}); },
     "Each consecutive layer must be larger then the previous one"},
    {"AbsoluteRatesMustGrow", nullptr, [](QWidget* d) { setRates(d, true, {"30000", "20000"}); },
     "Layer 2 through 6 must be larger then their predecessor"},
    {"LosslessNeedsMaxRate200", makeLossless, [](QWidget* d) { rate(d, 1)->setText("150"); },
     "Lossless encoding is possible only with \"Max bit rate\" set to >= 200"},
    {"LosslessValid", makeLossless, nullptr, nullptr},
    {"LosslessNeeds53",
     [](j2k_v_settings& s) {
         // The 9/7 bit has to come from the block: choosing 9/7 in the list would clear Force
         // Lossless, and the rule would have nothing to refuse.
         makeLossless(s);
         s.flags = (s.flags & ~J2K_FLAG_WAVELET_53) | J2K_FLAG_WAVELET_97;
     },
     nullptr, "Lossless encoding is possible only with 5/3 transform"},
    {"LosslessNeedsNoAcceleration", makeLossless,
     [](QWidget* d) { combo(d, "comboBox_Acceleration")->setCurrentIndex(1); },
     "Lossless encoding is ensured  only with \"Acceleration\" set to \"None\""},
    // The bit depth and the levels FFmpeg's encoder fixes are the block's: their controls
    // show what the encoder writes.
    {"LosslessNeedsDepth16",
     [](j2k_v_settings& s) {
         makeLossless(s);
         s.max_bit_depth = 12;
     },
     nullptr, "Lossless encoding is ensured only with \"Max. bit depth\" set to 16"},
    {"LosslessNeedsRelativeRates", makeLossless, [](QWidget* d) { setRates(d, true, {"900000"}); },
     "Lossless encoding is possible only with \"bit-rate format\" set to \"relative\""},
    {"CinemaOneLayerOnly", [](j2k_v_settings& s) { s.flags |= J2K_FLAG_DCI_4K; },
     [](QWidget* d) { setRates(d, false, {"10", "20"}); }, "Only one layer allowed by D-cinema specification"},
    {"Cinema2kLastFailingRuleWins",
     [](j2k_v_settings& s) {
         // Two rules fail at once: there are two layers, and 6 levels exceed the 5 allowed for 2K.
         // Only the message about the levels appears, so the order of the checks decides what the
         // user reads.
         s.flags |= J2K_FLAG_DCI_2K;
         s.dwt_levels = 6;
     },
     [](QWidget* d) { setRates(d, false, {"10", "20"}); },
     "For 2K D-cinema, number of DWT levels must be between 0 and 5"},
    {"Cinema4kSixLevelsPass",
     [](j2k_v_settings& s) {
         // The same 6 levels that 2K refuses are valid for 4K.
         s.flags |= J2K_FLAG_DCI_4K;
         s.dwt_levels = 6;
     },
     nullptr, nullptr},
    {"SubsamplingAtMostTheLevels",
     [](j2k_v_settings& s) { s.dwt_levels = 3; },
     [](QWidget* d) {
         // Index 4 exceeds the 3 levels of the block. The box is disabled for the user, but
         // setCurrentIndex still works on it from code.
         combo(d, "comboBox_Progression")->setCurrentIndex(1);
         combo(d, "comboBox_Subsampling")->setCurrentIndex(4);
     },
     "CPRL Subsampling factor must be <= of number of DWT levels"},
    {"UnreadableRateCountsAs0", nullptr, [](QWidget* d) { setRates(d, false, {"abc", "nan", "3"}); }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, Mj2kOkTest, ::testing::ValuesIn(kOkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Moves nearly every control to a value unlike the block's, then compares the copy field by field.
// Some of these edits must arrive and others must have no effect.
TEST(Mj2kDialog, OkWritesTheControlsIntoTheCopy)
{
    j2k_v_settings s = validBlock();
    // 9 is no size the dialog offers, so it is turned into 15 on loading and has to be still 15
    // after OK.
    s.precinct_width_exp = s.precinct_height_exp = 9;
    s.flags |= 0x40000000u; // a bit the dialog does not know
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    combo(&dlg, "comboBox_Wrapping")->setCurrentIndex(1);
    combo(&dlg, "comboBox_Codeblock")->setCurrentIndex(0);
    combo(&dlg, "comboBox_Acceleration")->setCurrentIndex(3);
    // Index 4 is the entry "5", yet the copy is expected to keep 3 levels.
    combo(&dlg, "comboBox_DWTLevels")->setCurrentIndex(4);
    combo(&dlg, "comboBox_Progression")->setCurrentIndex(1);
    // A subsampling of 2 does not exceed the 3 levels in the copy, so OK passes.
    combo(&dlg, "comboBox_Subsampling")->setCurrentIndex(2);
    spin(&dlg, "spinBox_BitDepth")->setValue(10);
    check(&dlg, "checkBox_CBR")->setChecked(true);
    setRates(&dlg, false, {"12.5", "30"});
    KxPrompt::Script script;
    button(&dlg, "pushButton_OK")->click();
    ASSERT_TRUE(script.records().isEmpty());
    ASSERT_EQ(dlg.resultCode(), 0);

    const j2k_v_settings& out = dlg.settings();
    EXPECT_EQ(out.precinct_width_exp, 15);
    EXPECT_EQ(out.precinct_height_exp, 15);
    // The code-block size, levels, bit depth and CBR FFmpeg's encoder fixes: their controls
    // show what it writes whatever sets them, and the copy keeps the block's.
    EXPECT_EQ(out.codeblock_width_exp, 6);
    EXPECT_EQ(out.codeblock_height_exp, 6);
    EXPECT_EQ(out.acceleration, 3);
    EXPECT_EQ(out.dwt_levels, 3);
    EXPECT_EQ(out.cprl_subsampling, 2);
    EXPECT_EQ(out.max_bit_depth, 16);
    EXPECT_EQ(out.num_layers, 2);
    // Choosing JP2 and CPRL must clear JPC and LRCP, the other halves of their pairs. The CBR bit
    // is absent although its box was set, and the unknown bit is carried through.
    EXPECT_EQ(out.flags, J2K_FLAG_JP2 | J2K_FLAG_CPRL | J2K_FLAG_WAVELET_97 | 0x40000000u);
    // Percent become hundredths again: 12.5 times 100 is 1250. Fractions typed by the user
    // survive, although loading shows rates as whole numbers.
    EXPECT_DOUBLE_EQ(out.layer_rates[0], 1250.0);
    EXPECT_DOUBLE_EQ(out.layer_rates[1], 3000.0);
    // Layers past the count are marked with -1, not left at an old rate or set to 0, which could
    // pass for a real rate.
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(out.layer_rates[i], -1.0) << i;
    // Bytes of the block that no field names must come through OK unchanged.
    EXPECT_TRUE(unnamedBytesKept(out));
}

// Cancel closes with 1 in both codes. That equals QDialog::Accepted in value, so a caller must not
// read result() of this dialog in Qt's usual sense.
TEST(Mj2kDialog, CancelEndsWith1)
{
    const j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    dlg.show();
    button(&dlg, "pushButton_Cancel")->click();
    EXPECT_EQ(dlg.resultCode(), 1);
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_FALSE(dlg.isVisible());
}

// The refused OK must not leave an accepting code behind that closing the window would then
// report.
TEST(Mj2kDialog, ClosingAfterAFailedOkIsNoAcceptance)
{
    const j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    dlg.show();
    setRates(&dlg, false, {"10", "5"});
    KxPrompt::Script script;
    button(&dlg, "pushButton_OK")->click();
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(dlg.resultCode(), 1);
    dlg.close();
    EXPECT_EQ(dlg.resultCode(), 1);
}

// A refusal leaves nothing that blocks a second try: after 5 is corrected to 15, the rates 10 and
// 15 rise and OK goes through.
TEST(Mj2kDialog, AnOkThatPassesAfterARefusedOneAccepts)
{
    const j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    dlg.show();
    setRates(&dlg, false, {"10", "5"});
    KxPrompt::Script script;
    button(&dlg, "pushButton_OK")->click();
    ASSERT_EQ(script.records().size(), 1);
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.resultCode(), 1);
    rate(&dlg, 2)->setText("15");
    button(&dlg, "pushButton_OK")->click();
    // The count is still 1 from the refused OK, so the second one raised no message.
    EXPECT_EQ(script.records().size(), 1);
    EXPECT_EQ(dlg.resultCode(), 0);
    EXPECT_FALSE(dlg.isVisible());
    // The copy must hold the corrected text, 15 times 100, and not the refused 5.
    EXPECT_DOUBLE_EQ(dlg.settings().layer_rates[1], 1500.0);
}

// ---- preset profiles

struct ProfileCase {
    // Position in the profile list; profileCode has to turn it into the code beside it, which is
    // what the encoder library is asked for.
    int index;
    int code;
    std::function<void(KXMJ2EncSettingsDlg&)> expect;
};

class Mj2kProfileTest : public ::testing::TestWithParam<ProfileCase> {};

// Presses Set on a block unlike the profiles, compares the copy with what the library itself gives
// for that profile, and then expects OK to accept it without any edit.
TEST_P(Mj2kProfileTest, SetLoadsTheProfileAndItPassesTheChecks)
{
    const ProfileCase& c = GetParam();
    EXPECT_EQ(KXMJ2EncSettingsDlg::profileCode(c.index), c.code);
    j2k_v_settings s = validBlock();
    // Start from something far from every profile.
    s.num_layers = 5;
    // Assigns the flags instead of adding to them, so nothing of validBlock's choice is left to
    // make a profile look loaded.
    s.flags = J2K_FLAG_JP2 | J2K_FLAG_LRCP | J2K_FLAG_WAVELET_97 | J2K_FLAG_ABSOLUTE_RATES;
    for (int i = 0; i < 5; ++i)
        s.layer_rates[i] = 1000.0 * (i + 1);
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    combo(&dlg, "comboBox_PresetProfile")->setCurrentIndex(c.index);
    button(&dlg, "pushButton_Set")->click();

    j2k_v_settings want;
    // The library starts from the same bytes as the dialog, so the two results can be compared.
    std::memcpy(&want, &s, sizeof want);
    kxj2k_profile_defaults(&want, c.code, 0);
    EXPECT_EQ(dlg.settings().num_layers, want.num_layers);
    EXPECT_EQ(dlg.settings().dwt_levels, want.dwt_levels);
    EXPECT_TRUE(unnamedBytesKept(dlg.settings()));
    c.expect(dlg);

    // A profile that its own dialog refused would be useless to the user, so OK has to pass with
    // no prompt.
    KxPrompt::Script script;
    button(&dlg, "pushButton_OK")->click();
    // Prints the text of the prompt on failure, since the bare condition would not tell which rule
    // refused the profile.
    EXPECT_TRUE(script.records().isEmpty()) << (script.records().isEmpty() ? "" : qPrintable(script.records()[0].text));
    EXPECT_EQ(dlg.resultCode(), 0);
}

// The rows follow the order of the profile list, as index is used to select the entry.
const ProfileCase kProfiles[] = {
    {0, KXPROFILE_DEFAULT,
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_Wrapping")->currentText(), "JPC");
         EXPECT_EQ(rateTexts(&d), (QStringList{"20", "--", "--", "--", "--", "--"}));
     }},
    {1, KXPROFILE_JP2K_LOSSLESS,
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_EQ(combo(&d, "comboBox_DWTType")->currentText(), "5/3");
         EXPECT_TRUE(check(&d, "checkBox_Lossless")->isChecked());
         EXPECT_TRUE(check(&d, "checkBox_Lossless")->isEnabled());
         EXPECT_EQ(combo(&d, "comboBox_Acceleration")->currentText(), "None");
         // 200 is the lowest rate the lossless check accepts, and acceleration "None" is demanded
         // by it as well.
         EXPECT_EQ(rate(&d, 1)->text(), "200");
     }},
    {2, KXPROFILE_JP2K_LOSSY,
     [](KXMJ2EncSettingsDlg& d) { EXPECT_EQ(rateTexts(&d), (QStringList{"5", "10", "20", "--", "--", "--"})); }},
    {3, KXPROFILE_JP2K_DCI_2K,
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_TRUE(d.settings().flags & J2K_FLAG_DCI_2K);
         EXPECT_FALSE(check(&d, "checkBox_2k")->isChecked()) << "FFmpeg's encoder writes no D-Cinema profile";
         // The D-Cinema bit in the copy locks the structure after Set just as it does when a block
         // is loaded.
         EXPECT_FALSE(combo(&d, "comboBox_Precinct")->isEnabled());
         // The D-Cinema rate is given in bytes, so the rate type has to change along with the
         // number.
         EXPECT_EQ(combo(&d, "comboBox_BitRateType")->currentIndex(), 1);
         EXPECT_EQ(rate(&d, 1)->text(), "1302083");
     }},
    {4, KXPROFILE_JP2K_DCI_4K,
     [](KXMJ2EncSettingsDlg& d) {
         EXPECT_TRUE(d.settings().flags & J2K_FLAG_DCI_4K);
         EXPECT_FALSE(check(&d, "checkBox_4k")->isChecked());
         EXPECT_EQ(combo(&d, "comboBox_DWTLevels")->currentText(), "6");
     }},
};

// Without a name generator these tests are numbered 0 to 4, matching the profile index.
INSTANTIATE_TEST_SUITE_P(Profiles, Mj2kProfileTest, ::testing::ValuesIn(kProfiles));

// Set has to work out the locks anew from the profile's flags; otherwise controls disabled by the
// old D-Cinema bit would stay so.
TEST(Mj2kDialog, LeavingDCinemaFreesTheProgressionAgain)
{
    j2k_v_settings s = validBlock();
    s.flags |= J2K_FLAG_DCI_2K;
    KXMJ2EncSettingsDlg dlg(&s, 0x7100, 0, 0);
    // Confirms the lock is there at first, since the checks after Set would prove nothing without
    // it.
    ASSERT_FALSE(combo(&dlg, "comboBox_Progression")->isEnabled());
    combo(&dlg, "comboBox_PresetProfile")->setCurrentIndex(0);
    button(&dlg, "pushButton_Set")->click();
    EXPECT_FALSE(check(&dlg, "checkBox_2k")->isChecked());
    EXPECT_TRUE(combo(&dlg, "comboBox_Progression")->isEnabled());
    EXPECT_TRUE(combo(&dlg, "comboBox_DWTType")->isEnabled());
    EXPECT_TRUE(combo(&dlg, "comboBox_Wrapping")->isEnabled());
}

TEST(Mj2kDialog, SetWithoutTheEncoderLibraryKeepsTheSettings)
{
    QTemporaryDir emptyFolder;
    ASSERT_TRUE(emptyFolder.isValid());
    // The folder setting is shared by the whole test program. Pointing it at an empty directory
    // makes the library impossible to find when Set asks for it.
    kxSetLibraryFolder(emptyFolder.path());
    j2k_v_settings s = validBlock();
    KXMJ2EncSettingsDlg dlg(&s, 0, 0, 0);
    combo(&dlg, "comboBox_PresetProfile")->setCurrentIndex(1);
    KxPrompt::Script script;
    button(&dlg, "pushButton_Set")->click();
    // Restored right after the click and before any ASSERT, which would leave the function early
    // and let later tests run without the library.
    kxSetLibraryFolder(QString::fromUtf8(KX_TEST_BIN_DIR));
    ASSERT_EQ(script.records().size(), 1);
    EXPECT_EQ(script.records()[0].kind, KxPrompt::Kind::Warning);
    EXPECT_TRUE(script.records()[0].text.contains("libkx_enc_j2k.so")) << qPrintable(script.records()[0].text);
    // The whole block is compared, so neither a half-loaded profile nor a changed unnamed byte
    // would pass.
    EXPECT_EQ(std::memcmp(&dlg.settings(), &s, sizeof s), 0);
    // Entry 1 is the lossless profile, which would have checked this box had it been loaded.
    EXPECT_FALSE(check(&dlg, "checkBox_Lossless")->isChecked());
}

// A null block is only refused. An unknown profile also returns -1 but still fills the block, so
// the 4 layers become the default's 1; a caller must not take -1 to mean that the block is
// unchanged.
TEST(Mj2kProfileLibrary, RefusesNullBlockAndUnknownProfile)
{
    EXPECT_EQ(kxj2k_profile_defaults(nullptr, 0, 0), -1);
    j2k_v_settings s = validBlock();
    s.num_layers = 4;
    EXPECT_EQ(kxj2k_profile_defaults(&s, 0x1234, 0), -1);
    EXPECT_EQ(s.num_layers, 1) << "an unknown profile gets the default profile's values";
    EXPECT_TRUE(unnamedBytesKept(s));
}

} // namespace
