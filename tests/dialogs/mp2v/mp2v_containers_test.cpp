// The three tab pages: their sections, relaying and the profile and level combos.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include "bitratepage.h"
#include "containerpages.h"
#include "gopstructurepage.h"
#include "kx_dialog_test_helpers.h"
#include "kxdlg/toolbox.h"
#include "miscsections.h"
#include "motionestimationpage.h"
#include "mp2v_page_helpers.h"
#include "picturecodingpage.h"
#include "quantmatrices.h"
#include "ui_advancedpage.h"
#include "ui_gopstructurepage.h"
#include "ui_picturecodingpage.h"
#include "ui_quantmatpage.h"
#include "ui_streamstructurepage.h"
#include "videoformatpage.h"

using mp2vtest::Emitted;
using mp2vtest::stateOf;

namespace {

// QMap iterates in key order, not in the order written here, so the combos are filled as "4:2:2",
// "High", "Main", "Simple". The index checks in the last test rest on that sorting.
const QMap<QString, int> kProfiles{{"Simple", 5}, {"Main", 4}, {"High", 1}, {"4:2:2", 7}};
const QMap<QString, int> kLevels{{"Low", 10}, {"Main", 8}, {"High 1440", 6}, {"High", 4}};

// The sections of a container in the order its tool box shows them, with their titles.
std::vector<std::pair<QWidget*, QString>> sectionsOf(KxContainerPage& page)
{
    std::vector<std::pair<QWidget*, QString>> out;
    QGridLayout* grid = page.toolBox()->grid();
    // Each section takes two grid rows: a title row with the button in column 0 and the label in
    // column 1, then the page in column 0 of the row below. The bound `row + 1` leaves out a last
    // row that has no partner.
    for (int row = 0; row + 1 < grid->rowCount(); row += 2) {
        auto* title = qobject_cast<QLabel*>(grid->itemAtPosition(row, 1)->widget());
        // A title cell that holds something other than a QLabel gives an empty string, so the
        // comparison fails with a readable difference instead of a null dereference.
        out.emplace_back(grid->itemAtPosition(row + 1, 0)->widget(), title ? title->text() : QString());
    }
    return out;
}

} // namespace

TEST(Containers, SectionsInOrderOpenWithBoldTitlesOnly)
{
    BasicPage basic;
    MiscPage misc;
    AdvancedPage advanced;
    EXPECT_EQ(basic.objectName(), "IBasicPage");
    EXPECT_EQ(basic.size(), QSize(410, 328));
    struct Case {
        KxContainerPage* page;
        std::vector<std::pair<QWidget*, QString>> expected;
    };
    // Pairs compare by widget pointer and title, so one equality check covers identity, order and
    // number of sections.
    const Case cases[] = {
        {&basic, {{basic.videoFormatPage(), "Video Format"}, {basic.bitratePage(), "Bitrate"}}},
        {&misc, {{misc.inputFormatPage(), "Input Format"}, {misc.streamStructurePage(), "Stream Structure"}}},
        {&advanced, {{advanced.gopStructurePage(), "GOP Structure"}, {advanced.pictureCodingPage(), "Picture Coding Style"}, {advanced.motionEstimationPage(), "Motion Estimation"}, {advanced.matrixCollection(), "Quantization Matrices"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sectionsOf(*c.page), c.expected);
        EXPECT_EQ(c.page->toolBox()->font().weight(), QFont::Bold);
        for (const auto& [section, title] : c.expected) {
            // isHidden() reports the widget's own hidden state, which is usable here although the
            // container itself is never shown; isVisible() would be false throughout.
            EXPECT_FALSE(section->isHidden()) << title.toStdString();
            // Qt passes a parent's font on to its children, so the bold tool box would make the
            // sections bold too unless their weight is set back.
            EXPECT_EQ(section->font().weight(), QFont::Normal) << title.toStdString();
        }
        // Closing the first section hides its page only.
        auto* button = qobject_cast<QToolButton*>(c.page->toolBox()->grid()->itemAtPosition(0, 0)->widget());
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->icon().isNull());
        button->click();
        EXPECT_TRUE(c.expected[0].first->isHidden());
        EXPECT_FALSE(c.expected[1].first->isHidden());
    }
}

TEST(Containers, SectionStatesPassUnchangedAndStatesReachEverySection)
{
    MiscPage misc;
    Emitted fromMisc(&misc);
    // click() toggles the box from unchecked to checked and emits as a user action does, hence the
    // expected value true.
    misc.streamStructurePage()->form()->writeSECCheck->click();
    EXPECT_EQ(fromMisc.only(), stateOf({{"Write Sequence End Code", true}}));

    AdvancedPage advanced;
    // The lists are filled before the recorder is attached, so nothing emitted during filling can
    // reach the check below.
    advanced.setProfileLevelLists(kProfiles, kLevels);
    Emitted fromAdvanced(&advanced);
    advanced.gopStructurePage()->form()->closedGOPSpin->setValue(7);
    EXPECT_EQ(fromAdvanced.only(), stateOf({{"Closed GOP", 7}}));

    // No "Profile" or "Level": the sections are still set, nothing is emitted.
    fromAdvanced.clear();
    // Each of the four keys belongs to a different section, which shows that the state is handed
    // to all four and not just to the first.
    advanced.applyState(stateOf({{"Closed GOP", 3}, {"Chroma Format", "4:2:2"}, {"Search Range", 9}, {"Use Intra Matrix", true}}));
    EXPECT_EQ(advanced.gopStructurePage()->form()->closedGOPSpin->value(), 3);
    EXPECT_EQ(advanced.pictureCodingPage()->form()->chromaFormatList->currentIndex(), 1);
    EXPECT_EQ(advanced.motionEstimationPage()->findChild<QSpinBox*>("searchRangeSpin")->value(), 9);
    EXPECT_TRUE(advanced.matrixCollection()->page(0)->form()->matrixCheck->isChecked());
    // The matrix page's check box acts like a click, so that one field comes back.
    EXPECT_EQ(fromAdvanced.only(), stateOf({{"Use Intra Matrix", true}}));
}

TEST(Containers, ProfileAndLevelCombos)
{
    AdvancedPage advanced;
    advanced.setProfileLevelLists(kProfiles, kLevels);
    // The second call checks that the lists are replaced, not appended to: the combos must still
    // hold four entries, not eight.
    advanced.setProfileLevelLists(kProfiles, kLevels);
    auto* f = advanced.form();
    EXPECT_EQ(kxdlgtest::itemTexts(f->profileList), (std::vector<std::string>{"4:2:2", "High", "Main", "Simple"}));
    EXPECT_EQ(kxdlgtest::itemTexts(f->levelList), (std::vector<std::string>{"High", "High 1440", "Low", "Main"}));

    Emitted emitted(&advanced);
    // Row 1 of the sorted level list is "High 1440".
    kxdlgtest::pickItem(f->levelList, 1);
    EXPECT_EQ(emitted.only(), stateOf({{"Level", "High 1440"}}));

    emitted.clear();
    // An empty value clears the selection but leaves the combo enabled, while the false after
    // "Main" disables the level combo and still selects row 3.
    advanced.applyState(stateOf({{"Profile", ""}, {"Level", "Main", false}}));
    EXPECT_EQ(f->profileList->currentIndex(), -1);
    EXPECT_EQ(f->levelList->currentIndex(), 3);
    EXPECT_FALSE(f->levelList->isEnabled());
    EXPECT_TRUE(f->profileList->isEnabled());
    // Disabling the level combo must not spread to the sections, and setting combos from a state
    // must not emit.
    EXPECT_TRUE(advanced.gopStructurePage()->isEnabled());
    EXPECT_EQ(emitted.count(), 0);
}
