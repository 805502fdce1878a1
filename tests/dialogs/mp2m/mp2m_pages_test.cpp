// The "Basic Settings" tab: what its five sections send on a user's edit, and how they
// show a state the dialog hands them.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "basicpage.h"
#include "kx_dialog_test_helpers.h"
#include "mp2mtexts.h"
#include "optionpages.h"
#include "ui_miscpage.h"
#include "ui_packoptionpage.h"
#include "ui_videooptionpage.h"

namespace {

// Drives a shown BasicPage through its child controls and records each stateChanged signal in a
// spy, so a test can check both what an edit sends and that an applied state sends nothing. The
// page is declared before the spy because members are built in that order and the spy attaches to
// the page. Reading a sent state also empties the spy, so every edit is counted from zero.
class Mp2mPagesTest : public ::testing::Test {
protected:
    // The page must be shown, since isVisible() on a child is false while its parent is hidden.
    Mp2mPagesTest() : spy(&page, &KxConfigPage::stateChanged) { page.show(); }

    // The one state sent since the last look.
    ConfigState sent()
    {
        EXPECT_EQ(spy.count(), 1);
        // EXPECT_EQ does not end the test, so an empty spy yields an empty state here and the
        // caller's comparison fails without reading a missing entry.
        const ConfigState s = spy.isEmpty() ? ConfigState() : spy.takeFirst().at(0).value<ConfigState>();
        spy.clear();
        return s;
    }

    template <class W>
    W* control(const char* name) { return kxdlgtest::control<W>(&page, name); }

    BasicPage page;
    QSignalSpy spy;
};

} // namespace

TEST_F(Mp2mPagesTest, UserEditsLeaveAsOneFieldStates)
{
    // In each ConfigValue the first argument is the value and the second is whether the control is
    // enabled.
    control<QCheckBox>("vcdAudioCheck")->click();
    EXPECT_EQ(sent(), (ConfigState{{"Pad VCD Audio", ConfigValue(true, true)}}));

    // Starts the box at a known 2048, so that one step up must send 2049.
    page.applyState(ConfigState{{"Sector Size", ConfigValue(2048, true)}});
    EXPECT_EQ(spy.count(), 0);
    QSpinBox* size = control<QSpinBox>("sizeSpin");
    size->stepUp();
    EXPECT_EQ(sent(), (ConfigState{{"Sector Size", ConfigValue(2049, true)}}));

    QComboBox* timestamps = control<QComboBox>("timestampList");
    page.applyState(ConfigState{{"Timestamp Mode", ConfigValue(QStringLiteral("All frames"), true)}});
    ASSERT_EQ(timestamps->currentIndex(), 0);
    QTest::keyClick(timestamps, Qt::Key_Home); // the item already shown, chosen again
    EXPECT_EQ(spy.count(), 0) << "a key on the first item changes nothing";
    // Emitted by hand to stand for picking the item already shown. The index does not change, yet
    // the page is expected to send the field.
    emit timestamps->textActivated(timestamps->currentText());
    EXPECT_EQ(sent(), (ConfigState{{"Timestamp Mode", ConfigValue(QStringLiteral("All frames"), true)}}));

    struct SpinCase {
        const char* control;
        const char* field;
    } const spins[] = {{"sectorDelaySpin", "Sector Delay"}, {"videoDelaySpin", "Video Delay"}, {"audioDelaySpin", "Audio Delay"}, {"packetsSpin", "Packets Per Pack"}, {"rateSpin", "Mux Rate"}, {"paddingSpin", "Extra Padding Packets"}, {"pcrLimitSpin", "PCR Limit"}, {"psiLimitSpin", "PSI Limit"}, {"networkSpin", "Network ID"}, {"transportSpin", "Transport ID"}};
    for (const SpinCase& c : spins) {
        // A spin box signals only a real change, so 7 has to differ from the value already shown.
        // It also has to fit the narrow range of packetsSpin, which ends at 29.
        control<QSpinBox>(c.control)->setValue(7);
        EXPECT_EQ(sent(), (ConfigState{{c.field, ConfigValue(7, true)}})) << c.control;
    }
}

TEST_F(Mp2mPagesTest, StatesAreShownWithoutEcho)
{
    ConfigState state;
    state.insert("Mux Rate", 12000, false);
    state.insert("Timestamp Mode", QStringLiteral("Only I"), true);
    // Deliberately above the box's maximum of 29: the spin box clamps it, and the clamping must
    // not send a state back either.
    state.insert("Packets Per Pack", 40, true);
    // The top of this box's range, still below the 32-bit int limit of 2147483647.
    state.insert("Sector Delay", 2000000000, true);
    state.insert("VBR Muxing", true, false);
    page.applyState(state);
    EXPECT_EQ(spy.count(), 0);
    QSpinBox* rate = control<QSpinBox>("rateSpin");
    EXPECT_EQ(rate->value(), 12000);
    EXPECT_FALSE(rate->isEnabled());
    EXPECT_EQ(control<QComboBox>("timestampList")->currentIndex(), 2);
    EXPECT_EQ(control<QSpinBox>("packetsSpin")->value(), 29);
    EXPECT_EQ(control<QSpinBox>("sectorDelaySpin")->value(), 2000000000);
    EXPECT_TRUE(control<QCheckBox>("vbrCheck")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("vbrCheck")->isEnabled());
    // The state has no "PCR Limit", so the box falls back to 0, its minimum, where a spin box
    // shows its special text instead of the number.
    QSpinBox* pcr = control<QSpinBox>("pcrLimitSpin");
    EXPECT_EQ(pcr->value(), 0);
    EXPECT_EQ(pcr->text(), "Auto");
    EXPECT_TRUE(pcr->isEnabled());

    // Item texts are matched with regard to case, so "only i" selects nothing. This state also
    // omits "Mux Rate", which must clear the earlier 12000 and its disabled look.
    page.applyState(ConfigState{{"Timestamp Mode", ConfigValue(QStringLiteral("only i"), true)}});
    EXPECT_EQ(control<QComboBox>("timestampList")->currentIndex(), -1);
    EXPECT_TRUE(rate->isEnabled()) << "a field missing from the state leaves its control enabled";
    EXPECT_EQ(rate->value(), 0);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(Mp2mPagesTest, ControlsTheirRangesAndTheVideoSection)
{
    struct Range {
        const char* control;
        int max;
        // True where the minimum, 0, is displayed as "Auto"; the other boxes have no special text
        // and show a plain 0.
        bool autoText;
    } const ranges[] = {{"sectorDelaySpin", 2000000000, false}, {"sizeSpin", 4096, false}, {"packetsSpin", 29, false}, {"rateSpin", 999999, false}, {"paddingSpin", 9999, false}, {"pcrLimitSpin", 1000, true}, {"psiLimitSpin", 1000, true}, {"networkSpin", 65535, true}, {"transportSpin", 65535, true}};
    for (const Range& r : ranges) {
        QSpinBox* spin = control<QSpinBox>(r.control);
        EXPECT_EQ(spin->minimum(), 0) << r.control;
        EXPECT_EQ(spin->maximum(), r.max) << r.control;
        EXPECT_EQ(spin->size(), QSize(100, 20)) << r.control;
        EXPECT_EQ(spin->specialValueText(), r.autoText ? "Auto" : "") << r.control;
    }
    QComboBox* timestamps = control<QComboBox>("timestampList");
    EXPECT_EQ(kxdlgtest::itemTexts(timestamps),
              (std::vector<std::string>{"All frames", "Only I and P", "Only I"}));
    // Ties the list entry to the shared text constant, so the two cannot drift apart.
    EXPECT_EQ(timestamps->itemText(1), onlyIAndPText);
    EXPECT_TRUE(timestamps->isVisible());
    // These controls exist in the form and can be found by name, but this page keeps them hidden.
    EXPECT_FALSE(control<QSpinBox>("bufferSizeSpin")->isVisible());
    EXPECT_FALSE(control<QComboBox>("telecineList")->isVisible());
    EXPECT_EQ(control<QComboBox>("telecineList")->count(), 0);
    VideoOptionPage* video = page.videoPage();
    // Only the middle one of these three labels stays visible in the video section.
    EXPECT_FALSE(video->form()->label->isVisible());
    EXPECT_TRUE(video->form()->label_2->isVisible());
    EXPECT_FALSE(video->form()->label_3->isVisible());
    EXPECT_EQ(page.sections().size(), 5);
}
