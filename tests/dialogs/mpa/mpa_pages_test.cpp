// The MPEG audio page and the dialog's mapping: bitrate lists by rate and layer,
// emphasis codes, what a state selects, and that showing a state emits nothing.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>

#include "basicpage.h"
#include "mpa_test_helpers.h"
#include "mpastate.h"
#include "mpegaudiopage.h"
#include "ui_mpegaudiopage.h"

using namespace mpatest;

namespace {

const QMap<QString, int>& types()
{
    // Built on first use and shared by all tests here; it maps a type's name to its code.
    static const QMap<QString, int> t = kxAudioTypeTable("MPAEncoderDlg");
    return t;
}

// Takes the place of the encoder's defaults function in mpaApplyState(). It ignores the type and
// gives an all-zero block, so no encoder library is needed.
int zeroDefaults(mpeg_a_settings* s, int)
{
    std::memset(static_cast<void*>(s), 0, sizeof *s);
    return 0;
}

} // namespace

TEST(MpaPage, BitrateTextOfTheIndexForRateAndLayer)
{
    struct Case {
        int rate;
        int layer;
        int index;
        const char* text; // empty: no item selected
    } const cases[] = {
        {48000, 1, 14, "448"},
        {48000, 2, 14, "384"},
        {44100, 1, 9, "288"},
        {24000, 1, 9, "144"},
        {22050, 1, 1, "32"},
        {16000, 2, 1, "8"},
        {11025, 2, 14, "384"},
        {0, 2, 1, "32"},
        {48000, 2, 0, ""},
        {48000, 2, 15, ""},
    };
    // One page serves all cases, so each state has to replace the list left by the one before.
    MPEGAudioPage page;
    QSignalSpy emitted(&page, &KxConfigPage::stateChanged);
    for (const Case& c : cases) {
        mpa_param_set set = setOf(0, c.rate);
        set.settings.audio_layer = c.layer;
        set.settings.audio_bitrate = c.index;
        const ConfigState state = mpaStateOf(set, types(), 0);
        EXPECT_EQ(state.fieldValue("Bitrate").toString(), QString::fromLatin1(c.text)) << c.rate << " " << c.index;
        page.applyState(state);
        QComboBox* bitrates = page.form()->bitrateList;
        // The list stays full even when the index selects nothing.
        EXPECT_EQ(bitrates->count(), 14);
        EXPECT_EQ(bitrates->currentText(), QString::fromLatin1(c.text));
        // Rows count from 0 and bitrate indexes from 1, so index 9 is row 8.
        EXPECT_EQ(bitrates->currentIndex(), c.text[0] ? c.index - 1 : -1);
    }
    EXPECT_EQ(emitted.count(), 0) << "showing a state emits nothing";
}

TEST(MpaPage, EmphasisAndLayerCodes)
{
    mpa_param_set set = setOf(0, 48000);
    // "Off" comes last, so its 0 has to overwrite the 3 stored just before.
    for (const auto& [text, code] : {std::pair<const char*, int>{"50/15 µs", 1}, {"CCITT J.17", 3}, {"Off", 0}}) {
        ConfigState change;
        change.insert("Emphasis", QString::fromUtf8(text), true);
        mpaApplyState(set, change, types(), &zeroDefaults);
        EXPECT_EQ(set.settings.emphasis, code) << text;
    }
    // 2 shows "Off" and stays 2 until an emphasis is chosen.
    set.settings.emphasis = 2;
    // Only the layer is in this state. Fields that a state does not name must keep their codes,
    // even one like emphasis 2 that has no text of its own.
    ConfigState layer;
    layer.insert("Layer", QStringLiteral("Layer 1"), true);
    mpaApplyState(set, layer, types(), &zeroDefaults);
    EXPECT_EQ(mpaStateOf(set, types(), 0).fieldValue("Emphasis").toString(), "Off");
    EXPECT_EQ(set.settings.emphasis, 2);
    EXPECT_EQ(set.settings.audio_layer, 1);

    // A layer change keeps the index: 14 is 448 in Layer I and 384 in Layer II.
    set.settings.audio_bitrate = 14;
    EXPECT_EQ(mpaStateOf(set, types(), 0).fieldValue("Bitrate").toString(), "448");
    // Inserting under the same name replaces the value. Any text other than "Layer 1" tried here
    // ends as layer 2.
    layer.insert("Layer", QStringLiteral("anything else"), true);
    mpaApplyState(set, layer, types(), &zeroDefaults);
    EXPECT_EQ(set.settings.audio_layer, 2);
    EXPECT_EQ(mpaStateOf(set, types(), 0).fieldValue("Bitrate").toString(), "384");
}

TEST(MpaPage, StatesSelectByExactTextAndChangesLeaveAsOneField)
{
    BasicPage basic;
    MPEGAudioPage* page = basic.audioPage();
    mpa_param_set set = setOf(4, 48000);
    ConfigState state = mpaStateOf(set, types(), 0);
    // Differs from the list's "Layer 2" in case only, which is enough to select nothing.
    state.insert("Layer", QStringLiteral("layer 2"), true);
    // The last argument says whether the control is enabled.
    state.insert("Mode", QStringLiteral("Mono"), false);
    basic.applyState(state);
    EXPECT_EQ(page->form()->layerList->currentIndex(), -1) << "matching is exact here";
    EXPECT_EQ(page->form()->modeList->currentText(), "Mono");
    EXPECT_FALSE(page->form()->modeList->isEnabled());
    EXPECT_TRUE(page->form()->originalCheck->isChecked());

    // Attached to the container and only after applyState(), so it counts what the inner page
    // passes outwards for the two changes below.
    QSignalSpy emitted(&basic, &KxContainerPage::stateChanged);
    kxdlgtest::choose(page->form()->psychList, QStringLiteral("Model 1"));
    // A check box signals only when its state changes, so the count of 2 also relies on this box
    // being off before.
    page->form()->crcCheck->setChecked(true);
    ASSERT_EQ(emitted.count(), 2);
    const auto first = emitted.at(0).at(0).value<ConfigState>();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.fieldValue("Psych Model").toString(), "Model 1");
    const auto second = emitted.at(1).at(0).value<ConfigState>();
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second.fieldValue("Error Protection").toBool(), true);

    // A new layer shows its MPEG-1 list at once, before the dialog answers.
    kxdlgtest::choose(page->form()->layerList, QStringLiteral("Layer 1"));
    // Row 13 is bitrate index 14. No dialog is connected in this test, so the page itself must
    // have switched from the Layer II list, where that row is 384.
    EXPECT_EQ(page->form()->bitrateList->itemText(13), "448");
}
