// The PCM page and the dialog's mapping: the dynamic-range-control parts and the gain
// text, the stream format codes, one-field changes, and combo boxes that take a state's
// text without regard to letter case.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>

#include "basicpage.h"
#include "pcm_test_helpers.h"
#include "pcmaudiopage.h"
#include "pcmstate.h"
#include "ui_pcmaudiopage.h"

using namespace pcmtest;

namespace {

// Checks the way between a pcm_param_set and the PCM page in both directions, without opening the
// dialog. pcmStateOf turns the set into named fields, BasicPage shows them through applyState, and
// pcmApplyState writes a changed field back into the set. The page reports a user's change as a
// state holding just that field, and the tests build such states by hand to see that the rest of
// the set stays as it was.
const QMap<QString, int>& types()
{
    static const QMap<QString, int> t = kxAudioTypeTable("PCMEncoderDlg");
    return t;
}

// Passed where pcmApplyState wants a source of defaults; it leaves the block alone, so only the
// field under test can change it.
int noDefaults(pcm_a_settings*, int) { return 0; }

// Builds a state with a single enabled field, the form in which the page reports a change.
ConfigState one(const char* field, const QVariant& value)
{
    ConfigState s;
    s.insert(QString::fromLatin1(field), value, true);
    return s;
}

} // namespace

TEST(PcmPage, DynamicRangeControlPartsAndGain)
{
    pcm_param_set set = setOf(4, 48000);
    // The steps work on one set, so a row with a field starts from the byte the row before it
    // left.
    struct Step {
        const char* field; // null: the starting byte in `value`
        int value;
        int drc, x, y;
        // The figures follow 24.082 - 6.0206 * X - 0.2007 * Y: X 3 with Y 4 gives 5.2174. X 4 with
        // Y 0 comes to almost nothing and is shown as "No".
        const char* gain;
    } const steps[] = {
        {nullptr, 0, 0, 0, 0, "24.082"},
        {nullptr, 100, 100, 3, 4, "5.2174"},
        {"Dynamic Range Y", 0, 96, 3, 0, "6.0202"},
        {"Dynamic Range X", 1, 32, 1, 0, "18.0614"},
        {nullptr, 128, 128, 4, 0, "No"},
        {"Dynamic Range Y", 5, 133, 4, 5, "-1.0039"},
        {"Dynamic Range X", 0, 5, 0, 5, "23.0785"},
        {nullptr, 255, 255, 7, 31, "-24.2839"},
    };
    BasicPage basic;
    Ui::IPCMAudioPage* form = basic.audioPage()->form();
    for (const Step& s : steps) {
        if (s.field)
            pcmApplyState(set, one(s.field, s.value), types(), &noDefaults);
        else
            set.settings.pcm_dynamic_range_control = s.value;
        EXPECT_EQ(set.settings.pcm_dynamic_range_control, s.drc);
        basic.applyState(pcmStateOf(set, types(), 0));
        EXPECT_EQ(form->drcXSpin->value(), s.x) << s.drc;
        EXPECT_EQ(form->drcYSpin->value(), s.y) << s.drc;
        EXPECT_EQ(form->gainDB->text(), QString::fromLatin1(s.gain)) << s.drc;
    }
}

TEST(PcmPage, StreamFormatShownAndStoredOnlyWhenChanged)
{
    // Codes without a list entry are shown as DVD LPCM but stay stored through a change to another
    // field; only a change of the layer itself replaces them with 4.
    for (int code : {0, 1, 99}) {
        pcm_param_set set = setOf(4, 48000);
        set.settings.audio_layer = code;
        EXPECT_EQ(pcmStateOf(set, types(), 0).fieldValue("Layer").toString(), "DVD  (LPCM)") << code;
        pcmApplyState(set, one("Quantization", QStringLiteral("24 bit")), types(), &noDefaults);
        EXPECT_EQ(set.settings.audio_layer, code);
        pcmApplyState(set, one("Layer", QStringLiteral("DVD  (LPCM)")), types(), &noDefaults);
        EXPECT_EQ(set.settings.audio_layer, 4);
    }
    // The last text has one space where the list has two, and it must still give code 4.
    const std::pair<const char*, int> formats[] = {
        {"HDMV (LPCM)", 13}, {"AES3 (302M)", 10}, {"AES3 (331M)", 11}, {"AES3 (382M)", 12}, {"DVD (LPCM)", 4}};
    for (const auto& [text, code] : formats) {
        pcm_param_set set = setOf(4, 48000);
        pcmApplyState(set, one("Layer", QString::fromLatin1(text)), types(), &noDefaults);
        EXPECT_EQ(set.settings.audio_layer, code) << text;
    }
}

TEST(PcmPage, ListsChangesAndCaseInsensitiveSelection)
{
    BasicPage basic;
    Ui::IPCMAudioPage* form = basic.audioPage()->form();
    EXPECT_EQ(kxdlgtest::comboTexts(form->layerList),
              (QStringList{"DVD  (LPCM)", "HDMV (LPCM)", "AES3 (302M)", "AES3 (331M)", "AES3 (382M)"}));
    EXPECT_EQ(form->modeList->count(), 8);
    EXPECT_EQ(form->drcXSpin->maximum(), 7);
    EXPECT_EQ(form->drcYSpin->maximum(), 31);

    // Attached before the state is applied, so a signal sent while merely showing it would be
    // counted.
    QSignalSpy emitted(&basic, &KxContainerPage::stateChanged);
    pcm_param_set set = setOf(4, 48000);
    ConfigState state = pcmStateOf(set, types(), 0);
    state.insert("Quantization", QStringLiteral("24 BIT"), true);
    // Text that matches no entry clears the selection instead of leaving the earlier one standing.
    state.insert("Mode", QStringLiteral("9 channels"), true);
    state.insert("Mute", QStringLiteral("on"), false);
    basic.applyState(state);
    EXPECT_EQ(form->quantList->currentText(), "24 bit");
    EXPECT_EQ(form->modeList->currentIndex(), -1);
    EXPECT_EQ(form->muteList->currentText(), "On");
    EXPECT_FALSE(form->muteList->isEnabled());
    EXPECT_EQ(emitted.count(), 0) << "showing a state emits nothing";

    // The list already shows 24 bit, so 20 bit is chosen first to make the second choice a real
    // change. That puts 24 bit at index 1 of the spy and the spin box at index 2.
    kxdlgtest::choose(form->quantList, QStringLiteral("20 bit"));
    kxdlgtest::choose(form->quantList, QStringLiteral("24 bit"));
    form->drcXSpin->setValue(5);
    ASSERT_EQ(emitted.count(), 3);
    const auto quant = emitted.at(1).at(0).value<ConfigState>();
    EXPECT_EQ(quant.size(), 1);
    EXPECT_EQ(quant.fieldValue("Quantization").toString(), "24 bit");
    EXPECT_TRUE(quant.isEnabled("Quantization"));
    const auto x = emitted.at(2).at(0).value<ConfigState>();
    EXPECT_EQ(x.size(), 1);
    EXPECT_EQ(x.fieldValue("Dynamic Range X").toInt(), 5);
}
